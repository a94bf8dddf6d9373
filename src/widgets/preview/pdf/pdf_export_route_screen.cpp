#include "widgets/preview/pdf/pdf_export_route_screen.h"

#include "analytics/analytics_service.h"
#include "core_bridge/core_errors.h"
#include "l10n/app_localizations.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/router.h"
#include "providers/font_notifier.h"
#include "providers/pdf_export/pdf_export_settings_notifier.h"
#include "providers/router_provider.h"
#include "services/app_documents.h"
#include "services/repositories/pdf_repository.h"
#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/preview/pdf/pdf_export_options_modal.h"
#include "widgets/preview/pdf/pdf_preview_screen.h"
#include "widgets/preview/preview_action_icons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kTag = QStringLiteral("[PdfExportRouteScreen]");

// The core's wording when the typesetter ran out of memory or processor time.
const char* const kTooLargeOrComplex = QT_TRANSLATE_NOOP(
    "PdfExportRouteScreen", "The PDF could not be made: the note is too large or too complex.");

// A render stopped because a newer one replaced it or the page closed: no failure of the export.
bool wasCancelled(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CoreCallError& error) {
        return error.message() == PdfRepository::kCancelledMessage;
    } catch (...) {
        return false;
    }
}

QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.toString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// What the page shows: a failure the user can act on in the interface's language, any other
// as its text form (the log and the analytics keep that form for every failure).
QString shownFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CoreCallError& error) {
        if (error.message() == QLatin1String(kTooLargeOrComplex))
            return QCoreApplication::translate("PdfExportRouteScreen", kTooLargeOrComplex);
    } catch (...) {
    }
    return failureText(failure);
}

} // namespace

PdfExportRouteScreen::PdfExportRouteScreen(ProviderContainer& container, PdfExportArgs args,
                                           QWidget* parent, Renderer renderer)
    : QWidget(parent), m_container(container), m_args(std::move(args)),
      m_renderer(std::move(renderer)) {
    setObjectName(QStringLiteral("PdfExportRouteScreen"));
    setFocusPolicy(Qt::StrongFocus);
    if (!m_renderer) {
        QPointer<ProviderContainer> owner(&m_container);
        // The number of the core's job still running for this page, if any.
        auto running = std::make_shared<std::optional<quint64>>();
        m_stopTypesetting = [owner, running] {
            if (*running && owner)
                owner->read(pdfRepositoryProvider).cancel(**running);
            running->reset();
        };
        m_renderer = [owner, running, stop = m_stopTypesetting](
                         QString docs, QString markdown,
                         PdfRenderOptions options) -> QCoro::Task<PdfRenderResult> {
            if (!owner)
                throw StateError(QStringLiteral("the application is closing"));
            stop();
            const quint64 job = PdfRepository::newJobId();
            options.jobId = job;
            *running = job;
            // Held by the coroutine: the page and this renderer may be gone when it resumes.
            struct Finished {
                std::shared_ptr<std::optional<quint64>> running;
                quint64 job;
                ~Finished() {
                    if (*running == job)
                        running->reset();
                }
            } finished{running, job};
            co_return co_await owner->read(pdfRepositoryProvider)
                .render(std::move(docs), std::move(markdown), std::move(options));
        };
    }
    const ThemeColor iconColor = &AppColorScheme::onSurface;
    auto action = [this, &iconColor](PreviewActionIcon icon, const char* name) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(previewActionIcon(icon, iconColor));
        button->setAutoRaise(true);
        return button;
    };
    m_options = action(PreviewActionIcon::tune, "pdfOptionsButton");
    m_save = action(PreviewActionIcon::save, "pdfSaveButton");
    m_print = action(PreviewActionIcon::print, "pdfPrintButton");
    connect(m_options, &QToolButton::clicked, this, [this] {
        fireAndForget(openOptionsModal(), kTag + QStringLiteral(" options"));
    });
    connect(m_save, &QToolButton::clicked, this, [this] {
        if (m_preview)
            m_preview->handleSave();
    });
    connect(m_print, &QToolButton::clicked, this, [this] {
        if (m_preview)
            m_preview->handlePrint();
    });
    auto* back = new QToolButton(this);
    m_back = back;
    back->setObjectName(QStringLiteral("pdfBackButton"));
    back->setIcon(appIcon(AppIconKind::arrowBack, 24, iconColor));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        Router& router = m_container.read(routerProvider);
        if (router.canPop())
            router.pop();
    });
    RoutePageAppBarOptions bar;
    bar.leading = back;
    bar.automaticallyImplyLeading = false;
    bar.actions = {m_options, m_save, m_print};
    m_appBar = buildRoutePageAppBar(QString(), std::move(bar));
    m_appBar->setParent(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    auto* bodyHost = new QWidget;
    m_body = new QStackedLayout(bodyHost);
    layout->addWidget(bodyHost, 1);

    m_working = new QWidget;
    auto* working = new QVBoxLayout(m_working);
    working->addStretch();
    auto* ring = new ProgressRing(36, 4);
    working->addWidget(ring, 0, Qt::AlignHCenter);
    auto* generating = new QLabel;
    m_generating = generating;
    generating->setAlignment(Qt::AlignCenter);
    working->addSpacing(16);
    working->addWidget(generating);
    working->addStretch();
    m_body->addWidget(m_working);

    m_errorView = new QWidget;
    auto* error = new QVBoxLayout(m_errorView);
    error->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(appIconPixmap(AppIconKind::errorOutline, 48, AppTheme::current().colors.error,
                                  devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    error->addWidget(icon);
    auto* title = new QLabel;
    m_failedTitle = title;
    QFont titleFont = title->font();
    titleFont = scaledFont(titleFont, 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    error->addWidget(title);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("pdfExportErrorText"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLabel->setTextFormat(Qt::PlainText);
    error->addWidget(m_errorLabel);
    auto* retry = new QPushButton(previewActionIcon(PreviewActionIcon::refresh, Qt::white, 18),
                                  QString());
    retry->setObjectName(QStringLiteral("pdfRetryButton"));
    const AppTheme& theme = AppTheme::current();
    retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 18px; "
                                        "padding: 8px 20px; }")
                             .arg(theme.colors.primary.name(), theme.colors.onPrimary.name()));
    connect(retry, &QPushButton::clicked, this, [this] {
        fireAndForget(startRender(), kTag + QStringLiteral(" retry"));
    });
    m_retry = retry;
    error->addSpacing(12);
    error->addWidget(retry, 0, Qt::AlignHCenter);
    error->addStretch();
    m_body->addWidget(m_errorView);

    retranslateUi();
    setPhase(Phase::working);
    QPointer<PdfExportRouteScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->setFocus();
        fireAndForget(self->bootstrapAndRender(), kTag + QStringLiteral(" bootstrap"));
    });
}

PdfExportRouteScreen::~PdfExportRouteScreen() {
    if (m_stopTypesetting)
        m_stopTypesetting();
}

QString PdfExportRouteScreen::fileNameFor(const QDateTime& localTime) {
    return QStringLiteral("TulmNote_") + localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".pdf");
}

QString PdfExportRouteScreen::defaultFileName() const {
    if (!m_args.suggestedFileName.isEmpty())
        return m_args.suggestedFileName;
    return fileNameFor(QDateTime::currentDateTime());
}

QString PdfExportRouteScreen::localeTag() const {
    const AppLocalizations* texts = AppLocalizations::of(this);
    return texts ? texts->locale().toFullLanguageTag() : QStringLiteral("en");
}

QCoro::Task<void> PdfExportRouteScreen::bootstrapAndRender() {
    QPointer<PdfExportRouteScreen> self(this);
    auto loaded = m_container.read(pdfExportSettingsProvider).future();
    PdfExportSettings settings = co_await std::move(loaded);
    if (!self)
        co_return;
    m_settings = std::move(settings);
    co_await startRender();
}

QCoro::Task<void> PdfExportRouteScreen::startRender() {
    const GenerationGuard::Ticket ticket = m_renders.next();
    QPointer<PdfExportRouteScreen> self(this);
    QPointer<ProviderContainer> container(&m_container);
    m_failure = nullptr;
    m_errorText.reset();
    setPhase(Phase::working);
    try {
        const QString docs = getAppDocumentsDirectory();
        const PdfRenderOptions options =
            m_settings.toCoreRenderOptions(localeTag(), m_container.read(fontProvider).state());
        const QString pageSize = PdfExportPagePresets::jsonWord(m_settings.pagePreset);
        auto rendering = m_renderer(docs, m_args.markdown, options);
        const PdfRenderResult result = co_await std::move(rendering);
        if (!self || !ticket.isCurrent())
            co_return;
        if (!QFileInfo::exists(result.pdfPath))
            throw StateError(QStringLiteral("PDF not found: ") + result.pdfPath);
        m_pdfPath = result.pdfPath;
        if (result.warnings)
            appLog().warning(kTag + QStringLiteral(" ") + *result.warnings);
        delete m_preview;
        m_preview = new PdfPreviewScreen(m_container, *m_pdfPath, defaultFileName());
        m_body->addWidget(m_preview);
        setPhase(Phase::preview);
        m_container.read(analyticsServiceProvider)
            .trackEvent(QStringLiteral("pdf_preview_open"), {{QStringLiteral("page_size"), pageSize}});
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const QString text = failureText(failure);
        const bool cancelled = wasCancelled(failure);
        if (cancelled)
            appLog().info(kTag + QStringLiteral(" PDF generation stopped"));
        else
            appLog().error(kTag + QStringLiteral(" PDF generation failed: ") + text);
        // Reported also when a newer render or closing the page made this one stale; a render
        // stopped for that reason is no failure.
        if (container && !cancelled)
            container->read(analyticsServiceProvider)
                .trackFailure(QStringLiteral("pdf_export_fail"), failure, text);
        if (self && ticket.isCurrent()) {
            m_failure = failure;
            m_errorText = shownFailureText(failure);
            m_errorLabel->setText(*m_errorText);
            setPhase(Phase::error);
        }
    }
}

QCoro::Task<void> PdfExportRouteScreen::openOptionsModal() {
    QPointer<PdfExportRouteScreen> self(this);
    auto shown = PdfExportOptionsModal::show(this, m_container, m_settings);
    const std::optional<PdfExportSettings> chosen = co_await std::move(shown);
    if (!chosen || !self)
        co_return;
    // A failed save is passed on (the holder logged it): the page keeps its settings and PDF.
    co_await m_container.read(pdfExportSettingsProvider).save(*chosen);
    if (!self)
        co_return;
    m_settings = *chosen;
    co_await startRender();
}

QWidget* PdfExportRouteScreen::retryButton() const {
    return m_retry;
}

void PdfExportRouteScreen::retranslateUi() {
    m_options->setToolTip(QCoreApplication::translate("PdfExportRouteScreen", "Options"));
    m_save->setToolTip(QCoreApplication::translate("PdfExportRouteScreen", "Save"));
    m_print->setToolTip(QCoreApplication::translate("PdfExportRouteScreen", "Print"));
    m_back->setToolTip(QCoreApplication::translate("PdfExportRouteScreen", "Back"));
    m_generating->setText(QCoreApplication::translate("PdfExportRouteScreen", "Generating PDF..."));
    m_failedTitle->setText(QCoreApplication::translate("PdfExportRouteScreen", "Generation failed"));
    m_retry->setText(QCoreApplication::translate("PdfExportRouteScreen", "Retry"));
    if (m_failure) {
        m_errorText = shownFailureText(m_failure);
        m_errorLabel->setText(*m_errorText);
    }
}

void PdfExportRouteScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
        setPhase(m_phase);
    }
}

void PdfExportRouteScreen::setPhase(Phase phase) {
    m_phase = phase;
    m_appBar->setTitle(phase == Phase::preview
                           ? QCoreApplication::translate("PdfExportRouteScreen", "PDF Preview")
                           : QCoreApplication::translate("PdfExportRouteScreen", "Export PDF"));
    m_save->setVisible(phase == Phase::preview);
    m_print->setVisible(phase == Phase::preview);
    switch (phase) {
    case Phase::working: m_body->setCurrentWidget(m_working); break;
    case Phase::error: m_body->setCurrentWidget(m_errorView); break;
    case Phase::preview:
        if (m_preview)
            m_body->setCurrentWidget(m_preview);
        break;
    }
}

void PdfExportRouteScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        try {
            Router& router = m_container.read(routerProvider);
            if (router.canPop())
                router.pop();
        } catch (const std::exception&) {
            // Shown outside the application's router.
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
