#pragma once

#include <QEvent>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class QVariantAnimation;

// Around the note list's body on a narrow window: dragging it to the left with a finger slides
// the list aside over a panel that says what letting go will do (continue the open or selected
// note, or start a new one); let go far enough and the note page opens, otherwise the list
// slides back. Only touch input drives it; the list keeps its own scrolling, taps and mouse
// behaviour. Off on a wide window, in selection mode and in the trash.
class LeftFlingOpenEditorWrapper final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPanelWidth = 124;
    static constexpr double kOpenThreshold = 120;
    static constexpr double kOverdragFactor = 0.35;
    static constexpr double kHorizontalRatio = 1.2;
    static constexpr int kSlideBackMs = 180;
    static constexpr int kResetAfterOpenMs = 260;

    // `searchField` loses the focus when the gesture opens a note.
    LeftFlingOpenEditorWrapper(ProviderContainer& container, QWidget* child,
                               QWidget* searchField = nullptr, QWidget* parent = nullptr);
    ~LeftFlingOpenEditorWrapper() override;

    // The reveal for a pointer `dx` to the right of where it went down (dx < 0): one to one up
    // to the panel's width, at 0.35 beyond.
    static double revealForDrag(double dx);

    bool isGestureEnabled() const;
    // How far the list is shifted to the left, in logical pixels.
    double reveal() const { return m_reveal; }
    bool isHorizontalDrag() const { return m_isHorizontalDrag; }
    bool isOpening() const { return m_isOpening; }
    bool isSlidingBack() const;
    // What the panel offers: "Continue editing" or "New Note" (localised).
    QString panelLabel() const;
    QWidget* child() const { return m_child; }

    // The raw pointer handlers, in global coordinates; touch events arrive here.
    void pointerDown(QPointF position);
    void pointerMove(QPointF position);
    void pointerUp();
    void pointerCancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setReveal(double reveal);
    void resetDrag();
    void animateBack();
    void triggerOpen();
    std::optional<QString> openTarget() const;

    ProviderContainer& m_container;
    QWidget* m_child;
    QPointer<QWidget> m_searchField;
    QVariantAnimation* m_animation;
    double m_reveal = 0;
    std::optional<QPointF> m_dragStart;
    bool m_isHorizontalDrag = false;
    bool m_isOpening = false;
    struct SeenEvent {
        const QEvent* event = nullptr;
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        bool operator==(const SeenEvent&) const = default;
    };
    SeenEvent m_lastSeen;
    bool m_lastSeenConsumed = false;
};
