#include "widgets/publish/deploy_modal.h"

#include "l10n/app_localizations.h"
#include "models/publish/deploy_error_text.h"
#include "models/publish/deploy_format.h"
#include "models/publish/deploy_progress_view.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/publish/deploy_settings_notifier.h"
#include "providers/publish/publish_deploy_registry.h"
#include "providers/router_provider.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/open_surface_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/progress_ring.h"
#include "widgets/publish/deploy_settings_screen.h"
#include "widgets/publish/publish_log_viewer.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

const QColor kErrorColor(0xd3, 0x2f, 0x2f);

QLabel* label(const QString& text, QWidget* parent, std::optional<QColor> color = std::nullopt,
              bool wrap = true) {
    auto* l = new QLabel(parent);
    // Messages come from platforms and the core: an HTML error page is shown as text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(wrap);
    if (color) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, *color);
        l->setPalette(p);
    }
    return l;
}

QColor mutedColor(const QWidget* w) {
    return w->palette().color(QPalette::PlaceholderText);
}

DeploySettings currentSettings(ProviderContainer& container) {
    const DeploySettings* settings = container.read(deploySettingsProvider).state().value();
    return settings ? *settings : DeploySettings{};
}

QString remoteSiteLabel(const RemoteSite& site) {
    return site.name.isEmpty() ? site.id : site.name;
}

// Open link and Copy link under a finished deploy.
QWidget* urlActions(const QString& url, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* open = new QPushButton(QCoreApplication::translate("DeployModal", "Open link"), row);
    open->setObjectName(QStringLiteral("deployOpenLink"));
    open->setFlat(true);
    auto* copy = new QPushButton(QCoreApplication::translate("DeployModal", "Copy link"), row);
    copy->setObjectName(QStringLiteral("deployCopyLink"));
    copy->setFlat(true);
    QObject::connect(open, &QPushButton::clicked, row, [url] { openDeployUrl(url); });
    QObject::connect(copy, &QPushButton::clicked, row, [url, row] {
        QApplication::clipboard()->setText(url);
        showToast(QCoreApplication::translate("DeployModal", "Link copied"), ToastType::Info);
    });
    layout->addWidget(open);
    layout->addWidget(copy);
    layout->addStretch(1);
    return row;
}

} // namespace

bool openDeployUrl(const QString& text) {
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    if (!QDesktopServices::openUrl(url)) {
        Logger::instance().error(QStringLiteral("[Deploy] cannot open ") + url.toDisplayString());
        return false;
    }
    return true;
}

// ---- the form ----

DeployMainPage::DeployMainPage(ProviderContainer& container, int32_t siteId, QString siteTitle,
                               QString theme, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_container(container), m_siteId(siteId), m_siteTitle(std::move(siteTitle)),
      m_theme(std::move(theme)), m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("DeployMainPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_platformLabel = label({}, this);
    column->addWidget(m_platformLabel);
    m_platformField = new AppAnchoredDropdownField(this);
    m_platformField->setObjectName(QStringLiteral("deployPlatformField"));
    m_platformField->setOnChanged([this](const QVariant& value) {
        selectPlatform(value.isValid() ? std::optional(DeployPlatformKind(value.toInt()))
                                       : std::nullopt);
    });
    column->addWidget(m_platformField);
    column->addSpacing(16);

    m_projectRow = new QWidget(this);
    auto* projectColumn = new QVBoxLayout(m_projectRow);
    projectColumn->setContentsMargins(0, 0, 0, 0);
    m_projectLabel = label({}, m_projectRow);
    projectColumn->addWidget(m_projectLabel);
    column->addWidget(m_projectRow);

    m_notConfigured = new QWidget(this);
    auto* hint = new QVBoxLayout(m_notConfigured);
    hint->setContentsMargins(0, 0, 0, 0);
    m_notConfiguredText = label({}, m_notConfigured, mutedColor(this));
    m_openSettings = new QPushButton(m_notConfigured);
    m_openSettings->setObjectName(QStringLiteral("deployOpenSettings"));
    hint->addWidget(m_notConfiguredText);
    hint->addWidget(m_openSettings, 0, Qt::AlignLeft);
    column->addWidget(m_notConfigured);
    column->addSpacing(16);

    m_reExportBox = new QCheckBox(this);
    m_reExportBox->setObjectName(QStringLiteral("deployReExport"));
    column->addWidget(m_reExportBox);
    m_reExportHint = label({}, this, mutedColor(this));
    column->addWidget(m_reExportHint);
    column->addSpacing(8);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1")
                               .arg(AppTheme::current().colors.outlineVariant.name()));
    column->addWidget(divider);
    column->addSpacing(8);
    m_summary = label({}, this, mutedColor(this));
    m_summary->setObjectName(QStringLiteral("deploySummary"));
    column->addWidget(m_summary);
    // The form keeps its rows together at the top; the actions stay at the bottom.
    column->addStretch(1);

    auto* bottom = new QHBoxLayout;
    m_history = new QPushButton(this);
    m_history->setObjectName(QStringLiteral("deployHistoryButton"));
    m_history->setFlat(true);
    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("deployStartButton"));
    m_start->setDefault(true);
    m_startSpinner = new ProgressRing(18, 2, m_start);
    m_startSpinner->setObjectName(QStringLiteral("deployStartSpinner"));
    m_startSpinner->setColor(AppTheme::current().colors.onPrimary);
    m_startSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_startSpinner->hide();
    m_start->installEventFilter(this);
    setAppButtonKind(m_history, AppButtonKind::Text);
    setAppButtonKind(m_start, AppButtonKind::Filled);
    setAppButtonKind(m_openSettings, AppButtonKind::Text);
    bottom->addWidget(m_history);
    bottom->addStretch(1);
    bottom->addWidget(m_start);
    column->addLayout(bottom);

    connect(m_reExportBox, &QCheckBox::toggled, this, [this](bool on) {
        m_reExport = on;
    });
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onOpenSettings)
            m_callbacks.onOpenSettings();
    });
    connect(m_history, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onOpenHistory)
            m_callbacks.onOpenHistory();
    });
    connect(m_start, &QPushButton::clicked, this,
            [this] { fireAndForget(start(), QStringLiteral("[Deploy] start")); });

    container.listen(deploySettingsProvider, this,
                     [this](const AsyncValue<DeploySettings>&, const AsyncValue<DeploySettings>&) { rebuild(); });
    container.listen(publishDeployRegistryProvider, this,
                     [this](const PublishDeployRegistryState& a, const PublishDeployRegistryState& b) {
                         if (a.sessionFor(m_siteId).phase != b.sessionFor(m_siteId).phase)
                             updateStartButton();
                     });
    retranslateUi();
    QTimer::singleShot(0, this, [this] {
        fireAndForget(loadLastDefaults(), QStringLiteral("[Deploy] last deploy defaults"));
    });
}

void DeployMainPage::selectPlatform(std::optional<DeployPlatformKind> kind) {
    ++m_remoteSitesGeneration;
    m_platform = kind;
    m_remoteSiteId.reset();
    m_remoteSiteLabel.reset();
    m_remoteSites.clear();
    rebuild();
}

QCoro::Task<void> DeployMainPage::loadLastDefaults() {
    QPointer<DeployMainPage> self(this);
    QList<DeployLogEntry> history;
    try {
        history = co_await m_container.read(publishDeployRegistryProvider).history(m_siteId);
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] reading the deploy history failed: "), e);
        co_return;
    }
    if (!self || history.isEmpty())
        co_return;
    const DeployLogEntry& newest = history.first();
    m_platform = tryParseDeployPlatform(newest.platform);
    if (!newest.remoteSiteId.trimmed().isEmpty()) {
        m_remoteSiteId = newest.remoteSiteId.trimmed();
        const QString label = newest.remoteSiteLabel.trimmed();
        m_remoteSiteLabel = label.isEmpty() ? std::nullopt : std::optional<QString>(label);
    }
    rebuild();
}

QCoro::Task<QList<AppRemoteDropdownField::Entry>> DeployMainPage::fetchRemoteSiteEntries() {
    if (!m_platform)
        co_return {};
    QPointer<DeployMainPage> self(this);
    const int generation = m_remoteSitesGeneration;
    const DeployPlatformKind platform = *m_platform;
    const auto stale = [&] {
        return !self || self->m_remoteSitesGeneration != generation || self->m_platform != platform;
    };
    QList<RemoteSite> sites;
    try {
        sites = co_await m_container.read(deploySettingsProvider)
                    .fetchRemoteSites(platform, currentSettings(m_container));
    } catch (const std::exception& e) {
        if (stale())
            co_return {};
        Logger::instance().error(QStringLiteral("[Deploy] listing the remote projects failed: "), e);
        showToast(deployErrorSentence(deployErrorDetail(e)), ToastType::Error);
        // The list stops loading and stays closed; the entries loaded before stay.
        throw;
    }
    if (stale())
        co_return {};
    m_remoteSites = sites;
    if (sites.isEmpty())
        showToast(QCoreApplication::translate("DeployModal", "No remote sites found"), ToastType::Info);
    rebuild();
    QList<AppRemoteDropdownField::Entry> entries;
    for (const RemoteSite& site : sites)
        entries.append({site.id, remoteSiteLabel(site)});
    co_return entries;
}

void DeployMainPage::selectRemoteSite(const QString& id) {
    m_remoteSiteId = id;
    m_remoteSiteLabel.reset();
    for (const RemoteSite& site : m_remoteSites)
        if (site.id == id)
            m_remoteSiteLabel = remoteSiteLabel(site);
    rebuildProjects();
    updateStartButton();
}

QCoro::Task<void> DeployMainPage::start() {
    if (!m_platform || !m_remoteSiteId)
        co_return;
    QPointer<DeployMainPage> self(this);
    QString label = m_remoteSiteLabel.value_or(QString());
    if (label.isEmpty())
        for (const RemoteSite& site : m_remoteSites)
            if (site.id == *m_remoteSiteId)
                label = site.name;
    if (label.isEmpty())
        label = *m_remoteSiteId;
    const bool started = co_await m_container.read(publishDeployRegistryProvider)
                             .startDeploy(*m_platform, m_siteId, m_reExport, *m_remoteSiteId, label,
                                          currentSettings(m_container));
    if (!self)
        co_return;
    if (started) {
        if (m_callbacks.onDeployStarted)
            m_callbacks.onDeployStarted();
    } else {
        showToast(QCoreApplication::translate("DeployModal", "A deploy is already in progress for this site."),
                  ToastType::Warning);
    }
}

void DeployMainPage::rebuild() {
    rebuildPlatforms();
    rebuildProjects();
    updateStartButton();
}

void DeployMainPage::rebuildPlatforms() {
    const DeploySettings settings = currentSettings(m_container);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    QList<AppAnchoredDropdownField::Entry> entries;
    for (const DeployPlatformKind kind : kDeployPlatformKinds) {
        QString text = deployPlatformDisplayName(l10n, kind);
        if (!settings.isConfiguredFor(kind))
            text += QStringLiteral(" (") + QCoreApplication::translate("DeployModal", "Not configured") + u')';
        entries.append({int(kind), text});
    }
    m_platformField->setHintText(QCoreApplication::translate("DeployModal", "Select a platform"));
    m_platformField->setEntries(entries);
    m_platformField->setValue(m_platform ? QVariant(int(*m_platform)) : QVariant());
    const bool configured = m_platform && settings.isConfiguredFor(*m_platform);
    m_projectRow->setVisible(m_platform && configured);
    m_notConfigured->setVisible(m_platform && !configured);
}

void DeployMainPage::rebuildProjects() {
    if (!m_projectField || m_projectFieldPlatform != m_platform) {
        // A new platform gets a new field: one still loading for the old platform goes with it.
        if (m_projectField) {
            m_projectField->hide();
            m_projectRow->layout()->removeWidget(m_projectField);
            m_projectField->deleteLater();
        }
        m_projectField = new AppRemoteDropdownField(
            [this] { return fetchRemoteSiteEntries(); },
            [this](const QVariant& value) { selectRemoteSite(value.toString()); }, m_projectRow);
        m_projectField->setObjectName(QStringLiteral("deployProjectField"));
        m_projectFieldPlatform = m_platform;
        m_projectRow->layout()->addWidget(m_projectField);
        setTabOrder(m_platformField, m_projectField);
    }
    const QString select = QCoreApplication::translate("DeployModal", "Select a project");
    m_projectField->setHintText(select);
    m_projectField->setPlaceholderText(select);
    m_projectField->setTooltipText(select);
    m_projectField->setLoadingText(QCoreApplication::translate("DeployModal", "Loading…"));
    QList<AppRemoteDropdownField::Entry> known;
    for (const RemoteSite& site : m_remoteSites)
        known.append({site.id, remoteSiteLabel(site)});
    m_projectField->setKnownEntries(known);
    m_projectField->setValue(m_remoteSiteId ? std::optional<QVariant>(*m_remoteSiteId) : std::nullopt);
    m_projectField->setValueLabel(m_remoteSiteLabel.value_or(QString()));
}

void DeployMainPage::updateStartButton() {
    const DeploySettings settings = currentSettings(m_container);
    const bool configured = m_platform && settings.isConfiguredFor(*m_platform);
    const bool running = m_container.read(publishDeployRegistryProvider).state().sessionFor(m_siteId).phase ==
                         DeploySessionPhase::running;
    m_start->setEnabled(!running && configured && m_remoteSiteId.has_value());
    // While a run goes the button turns a spinner instead of a text; its width stays.
    m_start->setText(running ? QString() : QCoreApplication::translate("DeployModal", "Start deploy"));
    m_start->setMinimumWidth(running ? m_start->width() : 0);
    m_startSpinner->setVisible(running);
    m_startSpinner->move((m_start->width() - m_startSpinner->width()) / 2,
                         (m_start->height() - m_startSpinner->height()) / 2);
}

bool DeployMainPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_start && event->type() == QEvent::Resize)
        m_startSpinner->move((m_start->width() - m_startSpinner->width()) / 2,
                             (m_start->height() - m_startSpinner->height()) / 2);
    return QWidget::eventFilter(watched, event);
}

void DeployMainPage::retranslateUi() {
    m_platformLabel->setText(QCoreApplication::translate("DeployModal", "Platform"));
    m_projectLabel->setText(QCoreApplication::translate("DeployModal", "Project name"));
    m_notConfiguredText->setText(
        QCoreApplication::translate("DeployModal", "Configure platform credentials in Settings first."));
    m_openSettings->setText(QCoreApplication::translate("DeployModal", "Open settings"));
    m_reExportBox->setText(QCoreApplication::translate("DeployModal", "Re-export site"));
    m_reExportHint->setText(QCoreApplication::translate("DeployModal", "Run a full site export before deploying"));
    m_summary->setText(QCoreApplication::translate("DeployModal", "Site: %1 · Theme: %2").arg(m_siteTitle, m_theme));
    m_history->setText(QCoreApplication::translate("DeployModal", "Deploy history"));
    rebuild();
}

void DeployMainPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

// ---- progress ----

namespace {

// The body of one progress view.
QWidget* progressBody(const DeployProgressView& v, QWidget* parent,
                      const std::function<void(const QString& path, bool running)>& onViewLog) {
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* title = label(v.title, body);
    title->setObjectName(QStringLiteral("deployProgressTitle"));
    QFont f = title->font();
    f = scaledFont(f, 1.15);
    f.setWeight(QFont::Medium);
    title->setFont(f);
    column->addWidget(title);

    // The steps: active in the primary colour, completed muted and bolder, the rest muted.
    auto* steps = new QHBoxLayout;
    const std::pair<DeployRunPhase, const char*> names[] = {
        {DeployRunPhase::exporting, QT_TRANSLATE_NOOP("DeployModal", "Export")},
        {DeployRunPhase::preparing, QT_TRANSLATE_NOOP("DeployModal", "Prepare")},
        {DeployRunPhase::uploading, QT_TRANSLATE_NOOP("DeployModal", "Upload")},
        {DeployRunPhase::deploying, QT_TRANSLATE_NOOP("DeployModal", "Deploy")},
    };
    bool first = true;
    for (const auto& [phase, text] : names) {
        if (!first)
            steps->addWidget(label(QStringLiteral(" → "), body, mutedColor(parent), false));
        first = false;
        const auto state = v.step(phase);
        auto* step = label(QCoreApplication::translate("DeployModal", text), body,
                           state == DeployProgressView::StepState::active
                               ? parent->palette().color(QPalette::Highlight)
                               : mutedColor(parent),
                           false);
        step->setObjectName(QStringLiteral("deployStep_%1").arg(int(phase)));
        step->setProperty("stepState", int(state));
        QFont sf = step->font();
        sf.setWeight(state == DeployProgressView::StepState::active      ? QFont::DemiBold
                     : state == DeployProgressView::StepState::completed ? QFont::Medium
                                                                         : QFont::Normal);
        step->setFont(sf);
        steps->addWidget(step);
    }
    steps->addStretch(1);
    column->addLayout(steps);
    column->addSpacing(16);

    QStringList lines;
    const auto addLine = [&](const QString& text, std::optional<QColor> color = std::nullopt) {
        auto* l = label(text, body, color);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(l);
    };
    const auto addViewLog = [&](const QString& path, bool running) {
        column->addSpacing(4);
        auto* button = new QPushButton(QCoreApplication::translate("DeployModal", "View export log"), body);
        button->setObjectName(QStringLiteral("deployViewExportLog"));
        button->setToolTip(path);
        setAppButtonKind(button, AppButtonKind::Text);
        QObject::connect(button, &QPushButton::clicked, body, [onViewLog, path, running] {
            if (onViewLog)
                onViewLog(path, running);
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    };
    switch (v.kind) {
    case DeployProgressView::Kind::running: {
        const DeployRunPhase phase = v.runPhase.value_or(DeployRunPhase::preparing);
        if (phase == DeployRunPhase::exporting || phase == DeployRunPhase::uploading) {
            auto* bar = new QProgressBar(body);
            bar->setTextVisible(false);
            bar->setRange(0, phase == DeployRunPhase::exporting ? 0 : 100);
            if (phase == DeployRunPhase::uploading)
                bar->setValue(v.percent);
            column->addWidget(bar);
        }
        if (phase == DeployRunPhase::exporting) {
            addLine(QCoreApplication::translate("DeployModal", "Downloaded %1 · Pending %2 · Discovered %3")
                        .arg(v.exportDownloaded)
                        .arg(v.exportPending)
                        .arg(v.exportDiscovered));
            if (v.exportFailedCount > 0) {
                // Worked out before the call: lupdate loops on a cast inside the arguments.
                const int failed = int(std::min<int64_t>(v.exportFailedCount, INT_MAX));
                addLine(QCoreApplication::translate("DeployModal", "%n page(s) failed", nullptr,
                                                    failed),
                        kErrorColor);
            }
        } else if (phase == DeployRunPhase::uploading) {
            addLine(formatDeployUploadProgress(v.bytesSent, v.totalBytes, v.percent));
        } else {
            auto* row = new QHBoxLayout;
            row->addWidget(new ProgressRing(24, 2, body));
            row->addWidget(label(phase == DeployRunPhase::deploying
                                     ? QCoreApplication::translate("DeployModal", "Waiting for platform…")
                                     : QCoreApplication::translate("DeployModal", "Preparing…"),
                                 body));
            row->addStretch(1);
            column->addLayout(row);
        }
        break;
    }
    case DeployProgressView::Kind::done:
        addLine(QStringLiteral("✓ ") + QCoreApplication::translate("DeployModal", "Deploy succeeded"),
                parent->palette().color(QPalette::Highlight));
        if (v.durationMs.value_or(0) > 0)
            addLine(formatDeployDurationHuman(*v.durationMs));
        if (v.distBytes.value_or(0) > 0)
            addLine(QCoreApplication::translate("DeployModal", "Artifact size: %1").arg(formatDeployBytes(*v.distBytes)));
        if (v.deployUrl)
            addLine(*v.deployUrl);
        break;
    case DeployProgressView::Kind::error:
        addLine(QStringLiteral("⚠ ") + QCoreApplication::translate("DeployModal", "Deploy failed"), kErrorColor);
        if (v.errorMessage)
            addLine(*v.errorMessage, kErrorColor);
        if (v.exportLogPath && !v.exportLogPath->isEmpty())
            addViewLog(*v.exportLogPath, false);
        break;
    case DeployProgressView::Kind::interrupted:
        addLine(QStringLiteral("⏸ ") + QCoreApplication::translate("DeployModal", "Deploy interrupted"));
        addLine(QCoreApplication::translate("DeployModal", "The deploy was interrupted because the app restarted or the session expired."),
                mutedColor(parent));
        break;
    }
    if (v.kind == DeployProgressView::Kind::running && v.runPhase == DeployRunPhase::exporting &&
        v.exportLogPath && !v.exportLogPath->isEmpty())
        addViewLog(*v.exportLogPath, true);
    if (v.showUrlActions && v.deployUrl)
        column->addWidget(urlActions(*v.deployUrl, body));
    column->addStretch(1);
    return body;
}

} // namespace

DeployProgressPage::DeployProgressPage(ProviderContainer& container, std::optional<int32_t> liveSiteId,
                                       std::optional<DeployLogEntry> entry, QWidget* parent)
    : QWidget(parent), m_container(container), m_siteId(liveSiteId), m_entry(std::move(entry)) {
    setObjectName(QStringLiteral("DeployProgressPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_siteId)
        container.listen(publishDeployRegistryProvider, this,
                         [this](const PublishDeployRegistryState& a, const PublishDeployRegistryState& b) {
                             if (a.sessionFor(*m_siteId) != b.sessionFor(*m_siteId))
                                 rebuild();
                         });
    rebuild();
}

void DeployProgressPage::rebuild() {
    if (m_body)
        m_body->deleteLater();
    m_body = nullptr;
    const AppLocalizations* l10n = AppLocalizations::of(this);
    std::optional<DeployProgressView> view;
    if (m_siteId)
        view = DeployProgressView::fromSession(
            l10n, m_container.read(publishDeployRegistryProvider).state().sessionFor(*m_siteId));
    else if (m_entry)
        view = DeployProgressView::fromLog(l10n, *m_entry);
    if (!view)
        return;
    m_body = progressBody(*view, this, [this](const QString& path, bool running) {
        fireAndForget(PublishLogViewer::showExportSession(
                          this, m_container, running, path,
                          QCoreApplication::translate("DeployModal", "Export log")),
                      QStringLiteral("[Deploy] export log"));
    });
    m_layout->addWidget(m_body);
}

QString DeployProgressPage::shownText() const {
    QStringList out;
    if (m_body)
        for (const QLabel* l : m_body->findChildren<QLabel*>())
            out << l->text();
    return out.join(u'\n');
}

void DeployProgressPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

// ---- history ----

namespace {

class HistoryRow final : public QFrame {
public:
    HistoryRow(const DeployLogEntry& entry, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("deployHistoryRow"));
        setCursor(Qt::PointingHandCursor);
        const AppLocalizations* l10n = AppLocalizations::of(parent);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        const bool success = entry.status == QLatin1String("success");
        const bool interrupted = entry.status == QLatin1String("interrupted");
        auto* icon = label(success ? QStringLiteral("✓") : interrupted ? QStringLiteral("⏸") : QStringLiteral("⚠"),
                           this,
                           success ? parent->palette().color(QPalette::Highlight)
                                   : interrupted ? mutedColor(parent) : kErrorColor,
                           false);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(label(entry.remoteSiteLabel + QStringLiteral(" · ") +
                                    deployPlatformWireDisplayName(l10n, entry.platform) + QStringLiteral(" · ") +
                                    formatDeployRelativeTime(entry.timestampMs,
                                                             QDateTime::currentMSecsSinceEpoch()),
                                this));
        const QString detail =
            success && !entry.deployUrl.isEmpty() ? entry.deployUrl
            : interrupted ? QCoreApplication::translate("DeployModal", "The deploy was interrupted because the app restarted or the session expired.")
                          : (success ? QString() : deployErrorSentence(entry.errorMessage));
        if (!detail.isEmpty()) {
            auto* line = new QHBoxLayout;
            auto* text = label(detail, this,
                               entry.status == QLatin1String("failed") ? kErrorColor : mutedColor(parent));
            text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
            line->addWidget(text, 1);
            if (success && !entry.deployUrl.isEmpty())
                line->addWidget(urlActions(entry.deployUrl, this));
            column->addLayout(line);
        }
        row->addLayout(column, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

DeployHistoryPage::DeployHistoryPage(ProviderContainer& container, int32_t siteId,
                                     std::function<void(const DeployLogEntry&)> onOpenEntry, QWidget* parent)
    : QWidget(parent), m_container(container), m_siteId(siteId), m_onOpenEntry(std::move(onOpenEntry)) {
    setObjectName(QStringLiteral("DeployHistoryPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    container.select(publishDeployRegistryProvider, this,
                     [](const PublishDeployRegistryState& s) { return s.logListRevision; },
                     [this](int, int) { fireAndForget(reload(), QStringLiteral("[Deploy] history")); });
    rebuild();
    QTimer::singleShot(0, this, [this] { fireAndForget(reload(), QStringLiteral("[Deploy] history")); });
}

QCoro::Task<void> DeployHistoryPage::reload() {
    QPointer<DeployHistoryPage> self(this);
    m_loading = true;
    m_error.reset();
    rebuild();
    try {
        QList<DeployLogEntry> entries = co_await m_container.read(publishDeployRegistryProvider).history(m_siteId);
        if (!self)
            co_return;
        m_entries = std::move(entries);
        m_loading = false;
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] loading the deploy history failed: "), e);
        if (!self)
            co_return;
        m_loading = false;
        m_error = QCoreApplication::translate(
            "DeployModal", "The deploy history could not be read. Close the dialog and open it again.");
    }
    rebuild();
}

void DeployHistoryPage::rebuild() {
    if (m_body)
        m_body->deleteLater();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_loading) {
        column->addSpacing(32);
        column->addWidget(new ProgressRing(24, 2, m_body), 0, Qt::AlignHCenter);
        column->addSpacing(32);
    } else if (m_error) {
        column->addWidget(label(*m_error, m_body, kErrorColor));
    } else if (m_entries.isEmpty()) {
        column->addWidget(label(QCoreApplication::translate("DeployModal", "No deploy history yet"), m_body, mutedColor(this)));
    } else {
        bool first = true;
        for (const DeployLogEntry& entry : m_entries) {
            if (!first) {
                auto* divider = new QFrame(m_body);
                divider->setFrameShape(QFrame::HLine);
                column->addWidget(divider);
            }
            first = false;
            column->addWidget(new HistoryRow(entry, [this, entry] {
                if (m_onOpenEntry)
                    m_onOpenEntry(entry);
            }, m_body));
        }
    }
    column->addStretch(1);
    m_layout->addWidget(m_body);
}

// ---- the dialog ----

namespace {

struct DeployModalArgs {
    QPointer<QWidget> host;
    ProviderContainer* container;
    int32_t siteId;
    QString siteTitle;
    QString theme;
};

QToolButton* closeOf(QWidget* page) {
    QToolButton* close = AdaptiveModalScaffold::closeButton(page, QCoreApplication::translate("DeployModal", "Close"));
    QObject::connect(close, &QToolButton::clicked, page, [page] {
        if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(page))
            scope->dismiss({});
    });
    return close;
}

QWidget* buildDeployRoute(const DeployModalArgs& args, const QString& name, const QVariant& arguments);

void pushDeployRoute(const DeployModalArgs& args, QWidget* from, const QString& name,
                     const QVariant& arguments = {}) {
    fireAndForget(
        [](QWidget* page, QPointer<QWidget> context, QString route) -> QCoro::Task<void> {
            co_await AdaptiveModal::pushPage(context, page, route);
        }(buildDeployRoute(args, name, arguments), QPointer<QWidget>(from), name),
        QStringLiteral("[Deploy] page"));
}

QWidget* buildDeployRoute(const DeployModalArgs& args, const QString& name, const QVariant& arguments) {
    ProviderContainer& container = *args.container;
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    AdaptiveModalScaffold::Options options;
    options.scrollable = true;
    options.trailing = {closeOf(holder)};
    QWidget* body = nullptr;
    QString title;
    if (name == QLatin1String("/history")) {
        title = QCoreApplication::translate("DeployModal", "Deploy history");
        body = new DeployHistoryPage(container, args.siteId, [args, holder](const DeployLogEntry& entry) {
            pushDeployRoute(args, holder, QStringLiteral("/progress-log"), QVariant::fromValue(entry));
        });
    } else if (name == QLatin1String("/progress")) {
        title = QCoreApplication::translate("DeployModal", "Deploy progress");
        body = new DeployProgressPage(container, args.siteId, std::nullopt);
        QToolButton* back = AdaptiveModalScaffold::backButton(holder, QCoreApplication::translate("DeployModal", "Back"));
        QObject::connect(back, &QToolButton::clicked, holder, [args, holder] {
            args.container->read(publishDeployRegistryProvider).acknowledgeTerminalSession(args.siteId);
            if (Navigator* navigator = Navigator::of(holder))
                navigator->maybePop();
        });
        options.leading = back;
    } else if (name == QLatin1String("/settings")) {
        title = QCoreApplication::translate("DeployModal", "Deploy targets");
        auto* screen = new DeploySettingsScreen(container, true);
        body = screen;
        QToolButton* back = AdaptiveModalScaffold::backButton(holder, QCoreApplication::translate("DeployModal", "Back"));
        QObject::connect(back, &QToolButton::clicked, holder, [holder, screen] {
            fireAndForget(
                [](QPointer<QWidget> page, QPointer<DeploySettingsScreen> settings) -> QCoro::Task<void> {
                    if (!settings || !co_await settings->confirmLeave() || !page)
                        co_return;
                    if (Navigator* navigator = Navigator::of(page))
                        navigator->maybePop();
                }(QPointer<QWidget>(holder), QPointer<DeploySettingsScreen>(screen)),
                QStringLiteral("[Deploy] leaving the tokens"));
        });
        options.leading = back;
        // Close asks about unsaved tokens first, as Back does.
        QToolButton* close = AdaptiveModalScaffold::closeButton(holder, QCoreApplication::translate("DeployModal", "Close"));
        QObject::connect(close, &QToolButton::clicked, holder, [holder, screen] {
            fireAndForget(
                [](QPointer<QWidget> page, QPointer<DeploySettingsScreen> settings) -> QCoro::Task<void> {
                    if (!settings || !co_await settings->confirmLeave() || !page)
                        co_return;
                    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(page))
                        scope->dismiss({});
                }(QPointer<QWidget>(holder), QPointer<DeploySettingsScreen>(screen)),
                QStringLiteral("[Deploy] closing over the tokens"));
        });
        delete options.trailing.front();
        options.trailing = {close};
    } else if (name == QLatin1String("/progress-log")) {
        title = QCoreApplication::translate("DeployModal", "Deploy progress");
        if (!arguments.canConvert<DeployLogEntry>()) {
            delete holder;
            return nullptr;
        }
        body = new DeployProgressPage(container, std::nullopt, arguments.value<DeployLogEntry>());
    } else {
        title = QCoreApplication::translate("DeployModal", "Deploy");
        options.automaticallyImplyLeading = false;
        DeployMainPage::Callbacks callbacks;
        callbacks.onDeployStarted = [args, holder] { pushDeployRoute(args, holder, QStringLiteral("/progress")); };
        callbacks.onOpenHistory = [args, holder] { pushDeployRoute(args, holder, QStringLiteral("/history")); };
        // The tokens open inside the dialog, so Back returns to the form with its choices.
        callbacks.onOpenSettings = [args, holder] { pushDeployRoute(args, holder, QStringLiteral("/settings")); };
        body = new DeployMainPage(container, args.siteId, args.siteTitle, args.theme, callbacks);
    }
    layout->addWidget(new AdaptiveModalScaffold(title, body, options, holder));
    return holder;
}

} // namespace

QCoro::Task<void> DeployModal::show(QWidget* context, ProviderContainer& container, int32_t siteId,
                                    QString theme, QString siteTitle) {
    QPointer<QWidget> host(context);
    if (!host)
        co_return;
    PublishDeployRegistry& registry = container.read(publishDeployRegistryProvider);
    bool shown = false;
    try {
        co_await registry.prepareDialogOpen(siteId);
        if (!host)
            co_return;
        const DeploySessionPhase phase = registry.state().sessionFor(siteId).phase;
        const QString initial = phase == DeploySessionPhase::idle ? QStringLiteral("/") : QStringLiteral("/progress");
        const DeployModalArgs args{host, &container, siteId, siteTitle, theme};
        AdaptiveModal::Options options;
        options.surfaceId = AppModalSurfaceId::publishDeploy;
        options.narrowPresentation = AdaptiveModalNarrowPresentation::fullScreen;
        shown = true;
        // Built before the co_await: g++ 12 destroys a lambda temporary inside a co_await twice,
        // which released the site's title and theme texts one time too many.
        AdaptiveModal::RouteGenerator generator = [args](const QString& name,
                                                         const QVariant& arguments) {
            return buildDeployRoute(args, name, arguments);
        };
        auto modal = showModalAsOpenSurface(host, container, initial, generator, options);
        co_await std::move(modal);
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] the deploy dialog failed: "), e);
    }
    if (shown)
        registry.acknowledgeTerminalSession(siteId);
}

DeployInProgressIndicator::DeployInProgressIndicator(const QString& tooltip, std::function<void()> onTap,
                                                     QWidget* parent)
    : QToolButton(parent) {
    setObjectName(QStringLiteral("DeployInProgressIndicator"));
    setToolTip(tooltip);
    setAutoRaise(true);
    setMinimumSize(32, 32);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* ring = new ProgressRing(16, 1.5, this);
    ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(ring);
    setEnabled(bool(onTap));
    if (onTap)
        connect(this, &QToolButton::clicked, this, [onTap] { onTap(); });
}
