#include "widgets/settings/settings_action_tiles.h"

#include "platform/app_error.h"
#include "platform/app_version.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/search_index_rebuild_status_notifier.h"
#include "providers/update/app_update_controller.h"
#include "providers/update/update_manager.h"
#include "theme/app_theme.h"
#include "update/update_settings.h"
#include "utils/show_toast.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/settings/settings_tiles.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

QWidget* wrap(QWidget* owner, SettingsListTile* tile) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tile);
    return owner;
}

} // namespace

// ---- SettingsRebuildSearchIndexTile ---------------------------------------------------------------

SettingsRebuildSearchIndexTile::SettingsRebuildSearchIndexTile(ProviderContainer& container,
                                                               QWidget* parent)
    : QWidget(parent), m_container(container),
      m_tile(new SettingsListTile(SettingsIcons::searchIndex())) {
    setObjectName(QStringLiteral("settingsRebuildSearchIndexTile"));
    wrap(this, m_tile);
    m_tile->setTappable(true);
    connect(m_tile, &SettingsListTile::tapped, this, [this] {
        fireAndForget(_onTapRebuild(), QStringLiteral("[Settings] rebuild search index"));
    });
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { refreshStatus(); });
    container.listen(searchIndexRebuildStatusProvider, this,
                     [this](const auto&, const auto&) { render(); });
    render();
}

void SettingsRebuildSearchIndexTile::render() {
    const bool rebuilding = m_container.read(searchIndexRebuildStatusProvider).state().isRebuilding;
    m_tile->setTitle(tr("Rebuild search index"));
    m_tile->setSubtitle(rebuilding ? tr("Rebuilding search index…")
                                   : tr("Full rebuild from local notes for full-text search"));
    m_tile->setSubtitleColor(rebuilding ? std::optional<QColor>(AppTheme::current().colors.primary)
                                        : std::nullopt);
    m_tile->setTileEnabled(!rebuilding);
    const bool showsBusy = qobject_cast<SettingsListTileBusyIndicator*>(m_tile->trailing());
    if (rebuilding && !showsBusy)
        m_tile->setTrailing(new SettingsListTileBusyIndicator);
    else if (!rebuilding && (showsBusy || !m_tile->trailing()))
        m_tile->setTrailing(new SettingsListTileTrailingPlaceholder);
}

void SettingsRebuildSearchIndexTile::refreshStatus() {
    // Ticks do not wait for each other; the holder keeps the last answer that differs.
    fireAndForget(m_container.read(searchIndexRebuildStatusProvider).refreshFromCore(),
                  QStringLiteral("[Settings] search index status"));
}

void SettingsRebuildSearchIndexTile::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_poll.isActive()) {
        refreshStatus();
        m_poll.start();
    }
}

void SettingsRebuildSearchIndexTile::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_poll.stop();
}

void SettingsRebuildSearchIndexTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
}

QCoro::Task<void> SettingsRebuildSearchIndexTile::_onTapRebuild() {
    QPointer<SettingsRebuildSearchIndexTile> self(this);
    auto& status = m_container.read(searchIndexRebuildStatusProvider);
    QPointer<SearchIndexRebuildStatusNotifier> holder(&status);
    co_await status.refreshFromCore();
    if (!self || !holder)
        co_return;
    // A rebuild the row has not heard of yet (no poll answered) is caught here.
    if (status.state().isRebuilding) {
        showToast(tr("Search index is rebuilding, please wait"), ToastType::Info);
        co_return;
    }
    try {
        const quint32 count = co_await status.rebuild();
        if (!self || !holder)
            co_return;
        co_await status.refreshFromCore();
        if (!self)
            co_return;
        showToast(tr("Search index rebuilt (%1 notes)").arg(count), ToastType::Success);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("rebuilding the search index failed: "), error);
        if (self)
            showToast(tr("The search index could not be rebuilt. Try again later."),
                      ToastType::Error);
    }
}

// ---- SettingsCheckForUpdatesTile ------------------------------------------------------------------

SettingsCheckForUpdatesTile::SettingsCheckForUpdatesTile(ProviderContainer& container,
                                                         QWidget* parent)
    : QWidget(parent), m_container(container),
      m_tile(new SettingsListTile(SettingsIcons::updateTray())) {
    setObjectName(QStringLiteral("settingsCheckForUpdatesTile"));
    wrap(this, m_tile);
    m_tile->setTappable(true);
    connect(m_tile, &SettingsListTile::tapped, this, [this] {
        fireAndForget(_onTap(), QStringLiteral("[Settings] check for updates"));
    });
    m_container.select(
        appUpdateControllerProvider, this,
        [](const AppUpdateSessionState& s) { return s.manualCheckBusy; },
        [this](bool, bool) { render(); });
    render();
}

bool SettingsCheckForUpdatesTile::busy() const {
    return m_container.read(appUpdateControllerProvider).state().manualCheckBusy;
}

bool SettingsCheckForUpdatesTile::available() const {
    return m_container.read(updateSettingsProvider).isConfigured();
}

QString SettingsCheckForUpdatesTile::versionSubtitle() {
    return formatSettingsVersionSubtitle(app_version::version(),
                                         app_version::buildNumber());
}

void SettingsCheckForUpdatesTile::render() {
    m_tile->setTitle(tr("Check for updates"));
    const QString version = versionSubtitle();
    const bool offered = available();
    const bool checking = busy();
    // The copy button keeps copying the bare version.
    m_tile->setSubtitle(offered ? version
                                : version + QStringLiteral(" · ") +
                                      tr("Updates are not available in this build"));
    m_tile->setTileEnabled(offered && !checking);
    if (checking) {
        if (!qobject_cast<SettingsListTileBusyIndicator*>(m_tile->trailing()))
            m_tile->setTrailing(new SettingsListTileBusyIndicator);
    } else if (auto* copy = qobject_cast<SettingsCopyTrailing*>(m_tile->trailing())) {
        copy->setText(version);
    } else {
        m_tile->setTrailing(new SettingsCopyTrailing(version, tr("Version info copied")));
    }
}

void SettingsCheckForUpdatesTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The copy button's message is fixed when it is made: make it again.
        if (!busy())
            m_tile->setTrailing(nullptr);
        render();
    }
}

QCoro::Task<void> SettingsCheckForUpdatesTile::_onTap() {
    if (busy() || !available())
        co_return;
    QPointer<SettingsCheckForUpdatesTile> self(this);
    const ManualUpdateCheckOutcome outcome =
        co_await m_container.read(updateManagerProvider).checkForUpdatesManually();
    if (!self)
        co_return;
    switch (outcome) {
    case ManualUpdateCheckOutcome::metadataIncomplete:
        showToast(tr("Update metadata is incomplete (missing app store link and install package). "
                     "Please try again later."),
                  ToastType::Error);
        break;
    case ManualUpdateCheckOutcome::alreadyLatest:
        showToast(tr("You are on the latest version"), ToastType::Info);
        break;
    case ManualUpdateCheckOutcome::failed:
        showToast(tr("Update check failed. Check your internet connection and try again."),
                  ToastType::Error);
        break;
    case ManualUpdateCheckOutcome::updatePresented:
        break;
    }
}
