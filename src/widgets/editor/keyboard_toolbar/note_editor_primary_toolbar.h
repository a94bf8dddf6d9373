#pragma once

#include "widgets/editor/engine/footnote_task.h"
#include "widgets/editor/keyboard_toolbar/primary_toolbar_right_action.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class EditorCommandManager;
class NoteEditorToolbarNotifier;
class QToolButton;
class QVariantAnimation;

// Where the paged strip of the primary toolbar stands; kept by the editor for its life so the
// page survives the toolbar's rebuilds.
class ToolbarScrollPosition final : public QObject {
    Q_OBJECT

public:
    double offset() const { return m_offset; }
    void setOffset(double offset);
    void jumpToFirstPage() { setOffset(0); }

signals:
    void changed();

private:
    double m_offset = 0;
};

// One button of the centre strip. `action` is "dispatch:<editor command id>", or one of
// "copy", "cut", "paste", "undo", "redo", "cursorPanel".
struct KeyboardToolButtonSpec {
    QString action;
    QString tooltip;
    QString svg;
    bool enabled = true;
    bool accent = false;
};

// What the centre strip shows at one moment.
struct PrimaryToolbarContext {
    bool templateActive = false;
    bool canTemplatePrev = false;
    bool canTemplateNext = false;
    TaskState task;
    FootnoteContextKind footnote = FootnoteContextKind::None;
    PrimaryToolbarRightAction rightAction = PrimaryToolbarRightAction::undo;
    bool canUndo = false;
    bool canRedo = false;
};

// The centre strip's buttons in their order: the context buttons (template, task, footnote)
// first, then the fixed editing moves; undo only when the right end does not offer it.
QList<KeyboardToolButtonSpec> primaryToolbarButtons(const PrimaryToolbarContext& context);

// The horizontally paged strip of 40-pixel buttons. A touch drag moves it and its release
// snaps to a page (farther on a fast fling); a wheel turns one page. Taps on a button work by
// mouse and by touch.
class PagedToolbarStrip final : public QWidget {
    Q_OBJECT

public:
    // Tolerances of the snap: below these the strip does not move.
    static constexpr double kToleranceVelocity = 20;
    static constexpr double kToleranceDistance = 1;
    static constexpr int kSnapDurationMs = 250;

    PagedToolbarStrip(ToolbarScrollPosition* position, QWidget* parent = nullptr);

    void setButtons(const QList<KeyboardToolButtonSpec>& entries,
                    const std::function<void(const QString&)>& onAction);
    const QList<QToolButton*>& buttons() const { return m_buttons; }
    int buttonsPerPage() const;
    int pageCount() const;
    int currentPage() const;
    // Settles on the page a release at the current offset with `velocity` (px/s) reaches.
    void settle(double velocity);
    bool isSettling() const;

signals:
    void pageMetricsChanged(int page, int count);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();
    double maxOffset() const;

    QPointer<ToolbarScrollPosition> m_position;
    QList<QToolButton*> m_buttons;
    QVariantAnimation* m_snap;
    std::pair<int, int> m_lastMetrics{-1, -1};
    // The touch drag in progress.
    bool m_dragging = false;
    double m_dragStartX = 0;
    double m_dragStartOffset = 0;
    double m_lastX = 0;
    qint64 m_lastMs = 0;
    double m_velocity = 0;
    double m_travel = 0;
    QElapsedTimer m_clock;
};

// The 48-pixel toolbar on top of the soft keyboard (or of the secondary panel): the
// command-panel button on the left, the paged strip in the middle, copy, paste or undo on the
// right, and a page indicator 2 pixels high along its top edge.
class NoteEditorPrimaryToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    struct Inputs {
        EditorCommandManager* commands = nullptr;
        NoteEditorToolbarNotifier* notifier = nullptr;
        std::function<void(const QString&)> dispatch;
        ToolbarScrollPosition* scrollPosition = nullptr;
        PrimaryToolbarRightActionController* rightAction = nullptr;
    };

    explicit NoteEditorPrimaryToolbar(Inputs inputs, QWidget* parent = nullptr);

    // Reads the editor again (cursor context, undo history, right action).
    void refresh();

    PagedToolbarStrip* strip() const { return m_strip; }
    QToolButton* commandPanelButton() const { return m_left; }
    QToolButton* rightButton() const { return m_right; }
    PrimaryToolbarRightAction rightAction() const { return m_action; }
    std::pair<int, int> pageMetrics() const { return {m_page, m_pageCount}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void runAction(const QString& action);
    void runRightAction();

    Inputs m_inputs;
    QToolButton* m_left;
    PagedToolbarStrip* m_strip;
    QToolButton* m_right;
    PrimaryToolbarRightAction m_action = PrimaryToolbarRightAction::undo;
    std::optional<PrimaryToolbarRightAction> m_shownAction;
    QVariantAnimation* m_rightFade;
    int m_page = 0;
    int m_pageCount = 1;
    // The indicator's segments change colour over 220 ms.
    int m_previousPage = -1;
    QVariantAnimation* m_indicator;
};
