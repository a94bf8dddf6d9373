/*
 * Builds the route table and hooks it into the provider container. One shell route holds the home
 * page, whose children are the note, preview, export, browser, publishing and settings pages. For
 * each location the matching builder reads what it needs from the RouteState and returns a new
 * widget; when the needed value is missing or unusable, it returns a placeholder page rather than
 * null. The table is made when routerProvider is first built, and the pages only when their
 * builders run.
 */
#include "app/app_routes.h"

#include "platform/portal_host.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "widgets/common/component_placeholder.h"
#include "widgets/common/route_placeholder_page.h"
#include "widgets/common/unknown_location_page.h"
#include "widgets/home/home_screen.h"
#include "widgets/editor/note_detail_screen.h"
#include "widgets/preview/note_preview_screen.h"
#include "widgets/preview/pdf/pdf_export_route_screen.h"
#include "widgets/preview/preview_web_engine.h"
#include "platform/async_task.h"
#include "services/settings/desktop_settings_opener.h"
#include "widgets/common/settings/settings_external_pages.h"
#include "widgets/publish/publish_preview_experience.h"
#include "widgets/settings/desktop_settings_modal.h"
#include "widgets/settings/export_notes_settings_screen.h"
#include "widgets/settings/import_notes_settings_screen.h"
#include "widgets/settings/language_settings_screen.h"
#include "widgets/settings/settings_route_page.h"
#include "widgets/settings/settings_screen.h"
#include "widgets/settings/theme_settings_screen.h"

#include <QCoreApplication>

#include <limits>

namespace {

// The navigator of the shell route, which holds every page of the table.
NavigatorKey& shellNavigatorKey() {
    // One key for the whole process, made on first use. The shell route stores its address, so it
    // has to outlive the router.
    static NavigatorKey key;
    return key;
}

// Pages that can draw above themselves (an edge drawer) get a portal host of their own.
QWidget* withPortal(QWidget* page) {
    return new PortalHost(page);
}

QWidget* noPreviewData() {
    // The macro only marks the text for translation and returns it unchanged, so the translation
    // context is passed along with it.
    return new RoutePlaceholderPage(
        {"AppRoutes", QT_TRANSLATE_NOOP("AppRoutes", "No preview data")});
}

QWidget* buildNoteDetail(ProviderContainer& container, const RouteState& state) {
    const QString noteId = state.pathParameters.value(QStringLiteral("noteId"));
    // "new" is a reserved id: note/new opens the editor without a note id and with the fixed
    // reason "new_note". Other values are taken as the id of an existing note, with the reason
    // read from the route state.
    if (noteId == QLatin1String("new"))
        return withPortal(new NoteDetailScreen(container, std::nullopt,
                                               QStringLiteral("new_note"), state.pageKey));
    return withPortal(
        new NoteDetailScreen(container, noteId, Routes::noteOpenReason(state), state.pageKey));
}

QWidget* buildPreview(ProviderContainer& container, const RouteState& state) {
    // Without arguments in the state there is nothing to draw, so the user gets the placeholder.
    // The PDF export below follows the same rule.
    if (const auto args = Routes::previewArgs(state))
        return withPortal(new NotePreviewScreen(container, *args));
    return withPortal(noPreviewData());
}

QWidget* buildPdfExport(ProviderContainer& container, const RouteState& state) {
    if (const auto args = Routes::pdfExportArgs(state))
        return withPortal(new PdfExportRouteScreen(container, *args));
    return withPortal(noPreviewData());
}

QWidget* buildWebBrowser(const RouteState& state) {
    // An absent parameter reads as an empty string, so a missing and an empty url both lead to the
    // placeholder.
    const QString url = state.queryParameters.value(QStringLiteral("url"));
    if (!url.isEmpty())
        return withPortal(createWebBrowserScreen(url));
    return withPortal(
        new RoutePlaceholderPage({"AppRoutes", QT_TRANSLATE_NOOP("AppRoutes", "No URL provided")}));
}

QWidget* buildPublishPreview(ProviderContainer& container, const RouteState& state) {
    // Text that is no number and a number outside the range end at the same page: 2147483647 is
    // passed on, 2147483648 gives "Preview failed".
    const auto siteId = Routes::parseSiteId(state.pathParameters.value(QStringLiteral("siteId")));
    // Site ids are 32-bit; a larger number names no site.
    if (siteId && *siteId >= std::numeric_limits<qint32>::min() &&
        *siteId <= std::numeric_limits<qint32>::max())
        return withPortal(new PublishPreviewRouteScreen(container, *siteId));
    return withPortal(
        new RoutePlaceholderPage({"AppRoutes", QT_TRANSLATE_NOOP("AppRoutes", "Preview failed")}));
}

// A settings page another feature builds, or a page saying it is not there yet.
QWidget* buildExternalSettingsPage(const SettingsExternalPages::Builder& builder,
                                   const char* title) {
    // An unset builder and one that returns null both fall through to the page below.
    if (builder) {
        if (QWidget* page = builder(false))
            return page;
    }
    // The lambda keeps only the pointer, so title has to outlive the page, as the string literals
    // passed in this file do. It translates each time it is called and so follows the language in
    // force at that moment.
    return new SettingsRoutePage(
        [title] { return QCoreApplication::translate("SettingsRoutes", title); },
        new SettingsPageNotAvailable);
}

} // namespace

RouterConfig buildAppRouterConfig(ProviderContainer& container) {
    // The builders are stored in the table and run after this function has returned, so they copy
    // this pointer instead of capturing the local reference.
    ProviderContainer* owner = &container;
    using R = RouteDefinition;
    // The lists are built innermost first, since each is handed to the page that holds it: these
    // go into "settings", and homeChildren into "/".
    const QList<R> settingsPages{
        R::page(QStringLiteral("language"), QStringLiteral("languageSettings"),
                [owner](const RouteState&) { return new LanguageSettingsScreen(*owner, false); }),
        R::page(QStringLiteral("theme"), QStringLiteral("themeSettings"),
                [owner](const RouteState&) { return new ThemeSettingsScreen(*owner, false); }),
        R::page(QStringLiteral("font"), QStringLiteral("fontSettings"),
                [owner](const RouteState&) {
                    // Read when the page is opened, not when the table is built, so a builder
                    // registered in between is still found.
                    return buildExternalSettingsPage(
                        owner->read(settingsExternalPagesProvider).font,
                        QT_TRANSLATE_NOOP("SettingsRoutes", "Font"));
                }),
        R::page(QStringLiteral("export"), QStringLiteral("exportNotesSettings"),
                [owner](const RouteState&) {
                    return new ExportNotesSettingsScreen(*owner, false);
                }),
        R::page(QStringLiteral("import"), QStringLiteral("importNotesSettings"),
                [owner](const RouteState&) {
                    return new ImportNotesSettingsScreen(*owner, false);
                }),
        R::page(QStringLiteral("deploy"), QStringLiteral("deploySettings"),
                [owner](const RouteState&) {
                    return buildExternalSettingsPage(
                        owner->read(settingsExternalPagesProvider).deploy,
                        QT_TRANSLATE_NOOP("SettingsRoutes", "Deploy targets"));
                }),
    };
    // The names after the colon have to match the keys the builders look up in pathParameters:
    // "noteId" in buildNoteDetail and "siteId" in buildPublishPreview.
    const QList<R> homeChildren{
        R::page(QStringLiteral("note/:noteId"), QStringLiteral("noteDetail"),
                [owner](const RouteState& state) { return buildNoteDetail(*owner, state); }),
        R::page(QStringLiteral("preview"), QStringLiteral("preview"),
                [owner](const RouteState& state) { return buildPreview(*owner, state); }),
        R::page(QStringLiteral("pdf-export"), QStringLiteral("pdfExport"),
                [owner](const RouteState& state) { return buildPdfExport(*owner, state); }),
        R::page(QStringLiteral("webBrowser"), QStringLiteral("webBrowser"), buildWebBrowser),
        R::page(QStringLiteral("publish-preview/:siteId"), QStringLiteral("publishPreview"),
                [owner](const RouteState& state) { return buildPublishPreview(*owner, state); }),
        R::page(
            QStringLiteral("settings"), QStringLiteral("settings"),
            [owner](const RouteState&) { return new SettingsScreen(*owner); }, settingsPages),
    };

    RouterConfig config;
    config.rootNavigatorKey = &appRootNavigatorKey;
    config.initialLocation = QStringLiteral("/");
    // The router's own page for a location that matches nothing, in the user's language.
    config.errorBuilder = [](const RouteState& state) -> QWidget* {
        return new UnknownLocationPage(state.uri.toString());
    };
    // The shell returns its child unchanged: it adds a navigator of its own around the pages, but
    // no frame.
    config.routes = {
        R::shell(&shellNavigatorKey(), [](const RouteState&, QWidget* child) { return child; },
                 {R::page(
                     QStringLiteral("/"), QStringLiteral("home"),
                     [owner](const RouteState&) -> QWidget* { return new HomeScreen(*owner); },
                     homeChildren)})};
    return config;
}

void provideAppRoutes(ProviderContainer& container) {
    // The override runs when the router is first read, and takes the container from ref rather
    // than from the parameter of this function.
    container.overrideWith(routerProvider, [](Ref& ref) {
        return std::make_unique<Router>(buildAppRouterConfig(ref.container()));
    });
    // The settings dialog lives above the services that are asked to open it.
    container.overrideWith(desktopSettingsOpenerProvider, [](Ref& ref) {
        auto opener = std::make_shared<DesktopSettingsOpener>();
        ProviderContainer* owner = &ref.container();
        // The opener returns at once while the dialog runs as a background task. The lambda keeps
        // a bare pointer, so the container has to outlive the opener.
        opener->open = [owner](QWidget* context, const QString& initialRoute) {
            fireAndForget(DesktopSettingsModal::show(context, *owner, initialRoute),
                          QStringLiteral("[Settings] desktop dialog"));
        };
        return opener;
    });
}
