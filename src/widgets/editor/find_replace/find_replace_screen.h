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
//
// Where the window leaves room beside the note (`keepVisible`, the editor), the card stands in
// that room under a light backdrop, so the note with its marked matches stays readable beside
// the panel; without that room it stands at the right edge over the ends of the note's lines
// while most of the note stays in view; otherwise it is centred over a dark backdrop.
class FindReplaceOverlayHost final : public QWidget {
    Q_OBJECT
public:
    // Room narrower than this beside the note is not used: the card goes over the note.
    static constexpr int kMinBesideWidth = 360;
    // The card's width at the window's edge, over the note.
    static constexpr int kEdgeWidth = 420;
    static constexpr double kCentredScrimOpacity = 0.45;
    static constexpr double kBesideScrimOpacity = 0.12;

    explicit FindReplaceOverlayHost(FindReplacePanel::Options options,
                                    QPointer<QWidget> keepVisible = {}, QWidget* parent = nullptr);
    ~FindReplaceOverlayHost() override;

    FindReplacePanel* panel() const { return m_panel; }
    QWidget* card() const { return m_card; }
    void close();
    bool isClosing() const { return m_closing; }
    // The card's place in a host of `size`, centred.
    static QRect cardGeometry(QSize size);
    // Beside `keep` (in host coordinates) when the larger side of it has room, else at the right
    // edge when at least 60 percent of `keep`'s width stays uncovered, else centred.
    static QRect cardGeometryBeside(QSize size, QRect keep);
    bool isBesideNote() const { return m_beside; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();

    QWidget* m_card = nullptr;
    FindReplacePanel* m_panel = nullptr;
    QPointer<QWidget> m_keepVisible;
    bool m_beside = false;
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
