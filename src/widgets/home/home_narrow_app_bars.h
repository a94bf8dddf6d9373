#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class ProviderContainer;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;
class RoutePageAppBar;
struct FilterState;
struct SpaceListWithCountOut;
template <typename T> class AsyncValue;

// The narrow home layout's three app bars (the list's with the view title and its tag, the
// selection's, the publish tab's), made once at the top of the layout; the one that fits the
// state shows and is brought up to date only when what it shows changed.
class HomeNarrowAppBars final {
    Q_DECLARE_TR_FUNCTIONS(HomeNarrowAppBars)

public:
    HomeNarrowAppBars(ProviderContainer& container, QWidget* screen, QVBoxLayout* layout,
                      std::function<void()> openDrawer);

    // Shows the bar that fits (none over a site preview).
    void show(bool publishTab, bool previewSurface);
    // The bar shown, or null.
    QWidget* shown() const { return m_shown; }
    // The language or the palette changed: the next show() draws the bar again.
    void invalidate() { m_key.clear(); }

    // The list bar's title for the view (no tag line).
    static QString title(const FilterState& filter,
                         const AsyncValue<SpaceListWithCountOut>& spaces);

private:
    QWidget* buildTitleWithTag();
    void update();
    void updateTitleWithTag(const FilterState& filter);
    // Everything the shown bar draws; it is updated only when this changes.
    QString key(bool publishTab) const;

    ProviderContainer& m_container;
    QWidget* m_screen;
    RoutePageAppBar* m_listAppBar = nullptr;
    RoutePageAppBar* m_selectionAppBar = nullptr;
    RoutePageAppBar* m_publishAppBar = nullptr;
    QWidget* m_shown = nullptr;
    QString m_key;
    QToolButton* m_menuButton = nullptr;
    QToolButton* m_newNoteButton = nullptr;
    QToolButton* m_exitSelectionButton = nullptr;
    QToolButton* m_selectAllButton = nullptr;
    QToolButton* m_newSiteButton = nullptr;
    QLabel* m_titleText = nullptr;
    QLabel* m_titleArrow = nullptr;
    QLabel* m_tagLine = nullptr;
};
