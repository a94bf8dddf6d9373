#pragma once

#include "bridge/publishing.h"
#include "bridge/spaces.h"

#include <QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class ProviderContainer;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
struct PublishSiteListState;

enum class PublishSiteListAction { edit, remove };

struct PublishSiteSpaceMapping {
    // The inbox label for an inbox id; the space's name; else "space-" and the id's first 8
    // characters.
    static QString displayLabelForSpaceId(const QString& inboxLabel, const QString& spaceId,
                                          const QList<SpaceItem>& spaces);
};

// One site of the list: title (with a deploy badge while a deploy runs) over "space · theme ·
// root tag". Tap starts its preview; a long press (and a right click on a wide window) opens
// its actions.
class PublishSiteTile final : public QWidget {
    Q_OBJECT

public:
    explicit PublishSiteTile(QWidget* parent = nullptr);

    void setItem(const PublishSiteListItem& item, const QString& spaceLabel);
    void setHighlighted(bool highlighted);
    void setActionMenuOpen(bool open);
    void setDeployRunning(bool running);
    const PublishSiteListItem& item() const { return m_item; }
    QString subtitle() const;
    // Title and subtitle as drawn, cut to the tile's width.
    QString shownTitle() const;
    QString shownSubtitle() const;
    bool isHighlighted() const { return m_highlighted; }
    bool isActionMenuOpen() const { return m_actionMenuOpen; }
    QWidget* deployBadge() const { return m_badge; }

Q_SIGNALS:
    void tapped();
    // A position in global coordinates, or none.
    void actionsRequested(std::optional<QPoint> globalPosition, bool fromSecondaryClick);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    PublishSiteListItem m_item;
    ElidedLabel* m_title;
    ElidedLabel* m_subtitle;
    QWidget* m_badge;
    QTimer* m_longPress;
    bool m_highlighted = false;
    bool m_actionMenuOpen = false;
    bool m_pressed = false;
    bool m_longPressed = false;
};

// The publish-site list: a header with "+" on wide windows, the error line, and the tiles (a
// progress ring during the first load, a hint when there are none).
class PublishSiteListView final : public QWidget {
    Q_OBJECT

public:
    // Answers whether a site may be deleted; by default a dialog asks the user.
    using DeleteConfirmer =
        std::function<void(const QString& title, const QString& message, std::function<void(bool)>)>;

    explicit PublishSiteListView(ProviderContainer& container, QWidget* parent = nullptr);

    QList<PublishSiteTile*> tiles() const;
    PublishSiteTile* tileFor(qint32 siteId) const;
    QWidget* header() const { return m_header; }
    QToolButton* addButton() const { return m_add; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* emptyLabel() const { return m_empty; }
    QWidget* progress() const { return m_progress; }
    std::optional<qint32> actionMenuSiteId() const { return m_actionMenuSiteId; }

    void setDeleteConfirmer(DeleteConfirmer confirmer) { m_confirmDelete = std::move(confirmer); }
    // The actions of a site as the user opens them (wide: the context menu at `position`).
    QCoro::Task<void> showSiteActions(PublishSiteListItem item, std::optional<QPoint> position);
    // The running menu or sheet, for tests.
    QMenu* openMenu() const { return m_menu; }

    static bool isWide(const QWidget* widget);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render(const PublishSiteListState& state);
    void renderTiles(const PublishSiteListState& state);
    void updateHeaderVisibility();
    void retranslateUi();
    void startPreview(qint32 siteId);
    QString spaceLabel(const QString& spaceId) const;
    QCoro::Task<std::optional<PublishSiteListAction>> showContextMenu(QPoint globalPosition);
    QCoro::Task<std::optional<PublishSiteListAction>> showActionsSheet(PublishSiteListItem item);
    void dispatch(PublishSiteListAction action, const PublishSiteListItem& item);
    void confirmDelete(const PublishSiteListItem& item);

    ProviderContainer& m_container;
    QWidget* m_header = nullptr;
    QLabel* m_headerTitle = nullptr;
    QToolButton* m_add = nullptr;
    QLabel* m_error = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_tileLayout = nullptr;
    QList<PublishSiteTile*> m_tiles;
    std::optional<qint32> m_actionMenuSiteId;
    QPointer<QMenu> m_menu;
    DeleteConfirmer m_confirmDelete;
    bool m_firstShown = false;
    QPointer<QWidget> m_watchedWindow;
};
