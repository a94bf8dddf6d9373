#include "widgets/update/app_update_dialog.h"

#include "platform/async_task.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/update/app_update_controller.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "update/platform_installer.h"
#include "update/release_version.h"
#include "update/update_launch_targets.h"
#include "update/update_settings.h"

#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kCardMaxWidth = 440;
constexpr int kCardSideInset = 24;
constexpr int kProgressSteps = 1000;

} // namespace

AppUpdateDialog::AppUpdateDialog(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(&container) {
    setObjectName(QStringLiteral("appUpdateDialog"));
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("appUpdateCard"));
    // Presses on the card must not reach the barrier behind it.
    m_card->setAttribute(Qt::WA_NoMousePropagation);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(withOpacity(Qt::black, 0.26));
    m_card->setGraphicsEffect(shadow);

    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(24, 20, 24, 16);
    cardLayout->setSpacing(0);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("appUpdateTitle"));
    m_title->setWordWrap(true);
    applyTextRole(m_title, TextRole::TitleLarge);
    cardLayout->addWidget(m_title);
    cardLayout->addSpacing(16);

    // The body scrolls when the release notes are long.
    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("appUpdateContent"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_body = new QLabel(content);
    m_body->setObjectName(QStringLiteral("appUpdateBody"));
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextRole(m_body, TextRole::BodyMedium);
    contentLayout->addWidget(m_body);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    cardLayout->addWidget(m_scroll, 1);

    m_progress = new QProgressBar(m_card);
    m_progress->setObjectName(QStringLiteral("appUpdateProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    cardLayout->addSpacing(16);
    cardLayout->addWidget(m_progress);

    // Where a package that nothing installed lies, and the command that installs it.
    m_manual = new QWidget(content);
    m_manual->setObjectName(QStringLiteral("appUpdateManualInstall"));
    auto* manualLayout = new QVBoxLayout(m_manual);
    manualLayout->setContentsMargins(0, 12, 0, 0);
    manualLayout->setSpacing(6);
    m_manualHint = new QLabel(m_manual);
    m_manualHint->setWordWrap(true);
    applyTextRole(m_manualHint, TextRole::BodyMedium);
    m_path = new QLabel(m_manual);
    m_path->setObjectName(QStringLiteral("appUpdatePackagePath"));
    m_command = new QLabel(m_manual);
    m_command->setObjectName(QStringLiteral("appUpdateInstallCommand"));
    for (QLabel* label : {m_path, m_command}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        applyTextRole(label, TextRole::BodyMedium);
    }
    m_command->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* manualActions = new QHBoxLayout;
    manualActions->setContentsMargins(0, 0, 0, 0);
    manualActions->setSpacing(8);
    m_openFolder = new QPushButton(m_manual);
    m_openFolder->setObjectName(QStringLiteral("appUpdateOpenFolder"));
    m_copyPath = new QPushButton(m_manual);
    m_copyPath->setObjectName(QStringLiteral("appUpdateCopyPath"));
    for (QPushButton* button : {m_openFolder, m_copyPath}) {
        setAppButtonKind(button, AppButtonKind::Text);
        applyTextRole(button, TextRole::LabelLarge);
        manualActions->addWidget(button);
    }
    manualActions->addStretch(1);
    manualLayout->addWidget(m_path);
    manualLayout->addWidget(m_manualHint);
    manualLayout->addWidget(m_command);
    manualLayout->addLayout(manualActions);
    contentLayout->insertWidget(1, m_manual);

    m_error = new QLabel(m_card);
    m_error->setObjectName(QStringLiteral("appUpdateError"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    applyTextRole(m_error, TextRole::BodyMedium);
    cardLayout->addSpacing(12);
    cardLayout->addWidget(m_error);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 24, 0, 0);
    actions->setSpacing(8);
    actions->addStretch(1);
    m_skip = new QPushButton(m_card);
    m_skip->setObjectName(QStringLiteral("appUpdateSkip"));
    setAppButtonKind(m_skip, AppButtonKind::Text);
    m_later = new QPushButton(m_card);
    m_later->setObjectName(QStringLiteral("appUpdateLater"));
    setAppButtonKind(m_later, AppButtonKind::Text);
    m_quit = new QPushButton(m_card);
    m_quit->setObjectName(QStringLiteral("appUpdateQuit"));
    setAppButtonKind(m_quit, AppButtonKind::Text);
    m_primary = new QPushButton(m_card);
    m_primary->setObjectName(QStringLiteral("appUpdatePrimary"));
    setAppButtonKind(m_primary, AppButtonKind::Filled);
    for (QPushButton* button : {m_skip, m_later, m_quit, m_primary}) {
        applyTextRole(button, TextRole::LabelLarge);
        actions->addWidget(button);
    }
    cardLayout->addLayout(actions);

    connect(m_primary, &QPushButton::clicked, this, &AppUpdateDialog::onPrimary);
    connect(m_later, &QPushButton::clicked, this, &AppUpdateDialog::onLater);
    connect(m_skip, &QPushButton::clicked, this, &AppUpdateDialog::onSkip);
    connect(m_quit, &QPushButton::clicked, this, &AppUpdateDialog::onQuit);
    connect(m_openFolder, &QPushButton::clicked, this, &AppUpdateDialog::onOpenFolder);
    connect(m_copyPath, &QPushButton::clicked, this, &AppUpdateDialog::onCopyPath);

    container.listen(appUpdateControllerProvider, this,
                     [this](const AppUpdateSessionState&, const AppUpdateSessionState& next) {
                         if (!keepsOpenFor(next)) {
                             if (!m_closing) {
                                 m_closing = true;
                                 Navigator::closeRouteOf(this);
                             }
                             return;
                         }
                         render(next);
                     });
    restyle();
    retranslateUi();
}

bool AppUpdateDialog::keepsOpenFor(const AppUpdateSessionState& state) {
    return isAppUpdateDialogPhase(state.phase) || state.isDialogFailure();
}

QString AppUpdateDialog::errorText(const QString& code) {
    if (code == QLatin1String(AppUpdateErrors::downloadFailed))
        return tr("The update package could not be downloaded.");
    if (code == QLatin1String(AppUpdateErrors::verifyFailed))
        return tr("The update package failed verification and was deleted.");
    if (code == QLatin1String(AppUpdateErrors::installFailed))
        return tr("The package could not be opened with the system's package installer.");
    if (code == QLatin1String(AppUpdateErrors::noPackageInstaller))
        return tr("No program on this computer installs the package.");
    if (code == QLatin1String(AppUpdateErrors::installNotDone))
        return tr("The package installer did not install the update.");
    if (code == QLatin1String(AppUpdateErrors::folderNotShown))
        return folderNotShownText();
    // Nothing failed: the archive's folder is open.
    if (code == QLatin1String(AppUpdateErrors::unpackArchive))
        return QString();
    if (code == QLatin1String(AppUpdateErrors::missingCryptoMetadata))
        return tr("This release has no signed package.");
    return tr("Update failed: %1").arg(code);
}

QString AppUpdateDialog::folderNotShownText() {
    return tr("No file manager could show the folder.");
}

QString AppUpdateDialog::releaseName(const LatestRelease& release,
                                    const QString& runningVersion) {
    const QString version = release.manifest.version;
    if (!runningVersion.isEmpty() && semverTriplet(version) == semverTriplet(runningVersion))
        return tr("%1 (build %2)").arg(version).arg(release.manifest.buildNumber);
    return version;
}

void AppUpdateDialog::retranslateUi() {
    if (m_container)
        render(m_container->read(appUpdateControllerProvider).state());
}

void AppUpdateDialog::render(const AppUpdateSessionState& state) {
    if (!state.release) {
        m_card->hide();
        return;
    }
    m_card->show();
    const LatestRelease& release = *state.release;
    const QString version =
        releaseName(release, m_container ? m_container->read(updateSettingsProvider).runningVersion
                                         : QString());
    const QString notes = release.manifest.releaseNotes;
    const AppUpdatePhase phase = state.phase;
    const bool mandatory = release.manifest.mandatory;
    const bool failed = phase == AppUpdatePhase::error;
    // A package the desktop did not take still is verified: it reads as ready, with where it
    // lies and what to do with it.
    const bool manual = state.isManualInstall();
    const bool ready = phase == AppUpdatePhase::sideloadReady || manual;
    const bool blocking = mandatory && (isAppUpdateDialogPhase(phase) || failed);
    const QString path = state.localPath.value_or(QString());
    const bool archive = manual && path.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive);
    if (path != m_folderPath) {
        m_folderPath = path;
        m_folderNotShown = false;
    }

    if (mandatory && !ready)
        m_title->setText(tr("Update required"));
    else if (ready)
        m_title->setText(tr("Ready to install %1").arg(version));
    else
        m_title->setText(tr("New version %1").arg(version));

    QString body = notes;
    if (mandatory && !ready)
        body = tr("This version is no longer supported. Please update to %1 to continue.")
                   .arg(version);
    else if (archive)
        body = tr("The update package is kept in this folder:");
    else if (manual)
        body = tr("The update package is kept on this computer:");
    else if (ready)
        body = tr("The update package is ready. Click Install to update.");
    else if (notes.isEmpty() && phase == AppUpdatePhase::sideloadDownloading)
        body = tr("Downloading update package…");
    else if (notes.isEmpty() && phase == AppUpdatePhase::sideloadPrompt)
        body = tr("Click Update now to download and verify the package.");
    else if (notes.isEmpty() && phase == AppUpdatePhase::storeOffer)
        body = tr("A newer version is available in the app store.");
    m_body->setText(body);
    m_body->setVisible(!body.isEmpty());

    const bool downloading = phase == AppUpdatePhase::sideloadDownloading;
    m_progress->setVisible(downloading);
    if (downloading) {
        if (state.downloadProgress) {
            m_progress->setRange(0, kProgressSteps);
            m_progress->setValue(int(std::clamp(*state.downloadProgress, 0.0, 1.0) * kProgressSteps));
        } else {
            m_progress->setRange(0, 0);
        }
    }
    m_manual->setVisible(manual);
    if (manual) {
        const QFileInfo file(path);
        m_path->setText(archive ? file.absolutePath() : path);
        m_manualHint->setText(
            archive ? tr("Unpack %1 from it, then quit and start tulm-note in the unpacked folder.")
                          .arg(file.fileName())
                    : tr("To install it yourself, run this in a terminal, then quit and start "
                         "Tulm Note again:"));
        const QString command = archive ? QString() : state.installCommand.value_or(QString());
        m_command->setText(command);
        m_command->setVisible(!command.isEmpty());
        m_openFolder->setText(tr("Open folder"));
        m_copyPath->setText(tr("Copy path"));
    }
    QStringList errors;
    if (failed)
        errors << errorText(state.errorMessage.value_or(QString()));
    if (manual && m_folderNotShown && !errors.contains(folderNotShownText()))
        errors << folderNotShownText();
    errors.removeAll(QString());
    m_error->setText(errors.join(QLatin1Char('\n')));
    m_error->setVisible(!errors.isEmpty());

    m_skip->setText(tr("Skip this version"));
    m_later->setText(tr("Later"));
    m_skip->setVisible(!blocking && (phase == AppUpdatePhase::storeOffer ||
                                     phase == AppUpdatePhase::sideloadPrompt || downloading));
    m_later->setVisible(!blocking);
    // A mandatory release that nothing here installs: the user may leave to install it.
    m_quit->setText(tr("Quit"));
    m_quit->setVisible(blocking && manual);
    // An archive is unpacked by hand: there is nothing to retry.
    m_primary->setVisible(!archive);
    if (failed)
        m_primary->setText(tr("Retry"));
    else if (downloading)
        m_primary->setText(tr("Downloading…"));
    else if (ready)
        m_primary->setText(tr("Install now"));
    else
        m_primary->setText(tr("Update now"));
    bool enabled = true;
    if (downloading)
        enabled = false;
    else if (phase == AppUpdatePhase::sideloadPrompt)
        enabled = UpdateLaunchTargets::hasSideloadArtifact(release);
    else if (failed)
        enabled = UpdateLaunchTargets::hasSideloadArtifact(release);
    m_primary->setEnabled(enabled);
    layoutCard();
}

void AppUpdateDialog::onPrimary() {
    if (!m_container)
        return;
    auto& controller = m_container->read(appUpdateControllerProvider);
    switch (controller.state().phase) {
    case AppUpdatePhase::storeOffer:
        controller.confirmStoreUpdate();
        break;
    case AppUpdatePhase::sideloadPrompt:
        fireAndForget(controller.startSideloadDownloadIfNeeded(),
                      QStringLiteral("[AppUpdate] download"));
        break;
    case AppUpdatePhase::sideloadReady:
        fireAndForget(installAndClose(QPointer<AppUpdateDialog>(this),
                                      QPointer<AppUpdateController>(&controller)),
                      QStringLiteral("[AppUpdate] install"));
        break;
    case AppUpdatePhase::error:
        fireAndForget(controller.retryAfterError(), QStringLiteral("[AppUpdate] retry"));
        break;
    default:
        break;
    }
}

QCoro::Task<void> AppUpdateDialog::installAndClose(QPointer<AppUpdateDialog> self,
                                                   QPointer<AppUpdateController> controller) {
    co_await controller->confirmInstallDownloaded();
    if (self && controller && !self->m_closing &&
        controller->state().phase != AppUpdatePhase::error) {
        self->m_closing = true;
        Navigator::closeRouteOf(self);
    }
}

void AppUpdateDialog::onLater() {
    if (!m_container)
        return;
    auto& controller = m_container->read(appUpdateControllerProvider);
    const AppUpdateSessionState& state = controller.state();
    // A verified package, installed or not, stays recorded for the next check.
    if (state.phase == AppUpdatePhase::sideloadReady ||
        (state.phase == AppUpdatePhase::error && state.localPath))
        controller.dismissInstallReady();
    else
        controller.dismissOptionalDiscovery();
}

void AppUpdateDialog::onQuit() {
    if (m_container)
        m_container->read(appUpdateControllerProvider).quitToInstallByHand();
}

void AppUpdateDialog::onOpenFolder() {
    if (!m_container)
        return;
    const AppUpdateSessionState& state = m_container->read(appUpdateControllerProvider).state();
    if (state.localPath)
        fireAndForget(showFolder(QPointer<AppUpdateDialog>(this),
                                 QFileInfo(*state.localPath).absolutePath()),
                      QStringLiteral("[AppUpdate] open folder"));
}

QCoro::Task<void> AppUpdateDialog::showFolder(QPointer<AppUpdateDialog> self, QString folder) {
    if (!self->m_container)
        co_return;
    auto showing = self->m_container->read(platformInstallerProvider).showFolder(folder);
    const bool shown = co_await showing;
    if (!self || !self->m_container)
        co_return;
    self->m_folderNotShown = !shown;
    self->render(self->m_container->read(appUpdateControllerProvider).state());
}

void AppUpdateDialog::onCopyPath() {
    if (!m_container)
        return;
    const AppUpdateSessionState& state = m_container->read(appUpdateControllerProvider).state();
    if (state.localPath)
        QGuiApplication::clipboard()->setText(*state.localPath);
}

void AppUpdateDialog::onSkip() {
    if (m_container)
        m_container->read(appUpdateControllerProvider).ignoreThisReleaseAndDismiss();
}

void AppUpdateDialog::restyle() {
    const AppColorScheme& c = AppTheme::current().colors;
    m_card->setStyleSheet(
        QStringLiteral("QFrame#appUpdateCard { background-color: %1; border-radius: 16px; }\n"
                       "QWidget#appUpdateContent { background: transparent; }")
            .arg(cssColor(c.surface)));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurface)));
    for (QLabel* label : {m_body, m_manualHint})
        label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurfaceVariant)));
    for (QLabel* label : {m_path, m_command})
        label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurface)));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.error)));
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }\n"
                       "QProgressBar::chunk { border-radius: 2px; background: %2; }")
            .arg(cssColor(c.surfaceContainerHighest), cssColor(c.primary)));
}

void AppUpdateDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCard();
}

void AppUpdateDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    else if (event->type() == QEvent::PaletteChange)
        restyle();
}

void AppUpdateDialog::layoutCard() {
    const int width = std::max(0, std::min(kCardMaxWidth, this->width() - 2 * kCardSideInset));
    QLayout* layout = m_card->layout();
    layout->activate();
    QWidget* content = m_scroll->widget();
    // Texts set since the last pass (another language's buttons, the way by hand shown) count
    // now, not once their layout requests have come round.
    for (QLayout* inner : content->findChildren<QLayout*>())
        inner->invalidate();
    const QMargins margins = layout->contentsMargins();
    const int innerWidth = std::max(0, width - margins.left() - margins.right());
    const int contentHeight = content->heightForWidth(innerWidth) > 0
                                  ? content->heightForWidth(innerWidth)
                                  : content->sizeHint().height();
    // The body area is exactly as tall as its text, up to what the window leaves it; its own
    // size hint would pad a short body with the scroll bars' minimum.
    m_scroll->setFixedHeight(std::max(1, contentHeight));
    layout->invalidate();
    layout->activate();
    const int chrome = layout->sizeHint().height() - std::max(1, contentHeight);
    const int bodyHeight =
        std::max(1, std::min(contentHeight, int(this->height() * 0.85) - chrome));
    m_scroll->setFixedHeight(bodyHeight);
    // The bar only where the window cuts the body: one that came up in a passing layout took
    // its width from the text, which then wrapped to more lines and kept it up for good.
    m_scroll->setVerticalScrollBarPolicy(bodyHeight < contentHeight ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
    const int height = chrome + bodyHeight;
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}
