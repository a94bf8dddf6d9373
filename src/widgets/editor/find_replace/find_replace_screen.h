#pragma once

#include "widgets/editor/find_replace/find_replace_panel.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;
class QLabel;
class QToolButton;

enum class FindReplacePresentation { route, overlay };

// What the editor hands the find and replace screen.
struct FindReplaceScreenArgs {
    QWidget* context = nullptr;
    ProviderContainer* container = nullptr;
    std::optional<QString> initialQuery;
    bool isReadOnly = false;
    std::function<void(const QSet<QString>&)> onMatchesSelected;
    // The overlay has closed (gives the editor its focus back).
    std::function<void()> onOverlayClosed;
    FindReplacePanel::SessionChanged onSessionChanged;
    QPointer<NoteEditorSearchIndicatorNotifier> indicator;
    TextTarget* target = nullptr;
    QPointer<QObject> targetGuard;
};

// The find and replace panel as an overlay card over the editor on a wide window (at least
// 600 wide), else as a page pushed on the window's navigator.
class FindReplaceScreen {
public:
    static constexpr int kOverlayMinWidth = 600;

    static FindReplacePresentation presentationFor(int windowWidth) {
        return windowWidth >= kOverlayMinWidth ? FindReplacePresentation::overlay
                                               : FindReplacePresentation::route;
    }
    static FindReplacePanel::Options panelOptions(const FindReplaceScreenArgs& args);
    // Completes when the panel has closed.
    static QCoro::Task<void> push(FindReplaceScreenArgs args);
};

// The overlay: a dimmed backdrop (a click on it closes) and a card with a close button, the
// title and Reset over the panel. Escape closes it; it closes at most once.
class FindReplaceOverlayHost final : public QWidget {
    Q_OBJECT
public:
    explicit FindReplaceOverlayHost(FindReplacePanel::Options options, QWidget* parent = nullptr);
    ~FindReplaceOverlayHost() override;

    FindReplacePanel* panel() const { return m_panel; }
    QWidget* card() const { return m_card; }
    void close();
    bool isClosing() const { return m_closing; }
    // The card's place in a host of `size`.
    static QRect cardGeometry(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_card = nullptr;
    FindReplacePanel* m_panel = nullptr;
    bool m_closing = false;
};

// The page: Back, the title and Reset over the panel.
class FindReplacePage final : public QWidget {
    Q_OBJECT
public:
    explicit FindReplacePage(FindReplacePanel::Options options, QWidget* parent = nullptr);

    FindReplacePanel* panel() const { return m_panel; }
    void close();

private:
    FindReplacePanel* m_panel = nullptr;
    bool m_closing = false;
};
