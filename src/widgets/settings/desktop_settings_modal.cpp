/*
 * Shows the settings in an adaptive modal where a route name stands for each page. show() gives
 * the modal coordinator a function that opens the dialog, runModal() waits for its end and reports
 * it closed, and buildPage() turns a route name into a page. The home list opens further pages
 * through ModalSettingsNavigation, on the navigator of the page it sits in. Back and close both go
 * through mayPop(), which lets a body that implements SettingsLeaveGuard refuse.
 */
#include "widgets/settings/desktop_settings_modal.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "theme/app_theme.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_layout.h"
#include "widgets/common/settings/settings_external_pages.h"
#include "widgets/settings/export_notes_settings_screen.h"
#include "widgets/settings/import_notes_settings_screen.h"
#include "widgets/settings/language_settings_screen.h"
#include "widgets/settings/settings_home_list_body.h"
#include "widgets/settings/settings_route_page.h"
#include "widgets/settings/theme_settings_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// QT_TRANSLATE_NOOP only marks a string for the catalogues; the lookup happens here, under the
// same context name, each time the text is needed.
QString text(const char* source) {
    return QCoreApplication::translate("DesktopSettingsModal", source);
}

// The list's navigation inside the dialog: pages go on the dialog's own navigator; a web page
// closes the dialog first and opens in the main window.
class ModalSettingsNavigation final : public SettingsSubpageNavigation {
public:
    ModalSettingsNavigation(QWidget* rootContext, ProviderContainer& container)
        : m_rootContext(rootContext), m_container(container) {}

    // Set after construction, because the page contains the list that owns this object and so is
    // built later. Until then open() does nothing.
    void setPageContext(QWidget* page) { m_page = page; }

    void open(SettingsPage page) override {
        if (!m_page)
            return;
        // Has the form that buildPage() compares, such as "/language"; a name it does not know
        // would open a second home list.
        const QString name = QLatin1Char('/') + pageName(page);
        fireAndForget(AdaptiveModal::pushPage(
                          m_page, DesktopSettingsModal::buildPage(name, m_rootContext, m_container),
                          name),
                      QStringLiteral("[Settings] open ") + name);
    }

    void openWebPage(const QString& url) override {
        // Read before the dialog is dismissed and held weakly, since the delayed lambda may run
        // when this object is gone; for the same reason it does not capture this.
        QPointer<Router> router(&m_container.read(routerProvider));
        if (m_page) {
            if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(m_page);
                scope && scope->dismiss)
                scope->dismiss(QVariant());
        }
        if (!m_rootContext)
            return;
        // Next turn, once the dialog is gone, and only while its opener still exists.
        QTimer::singleShot(0, m_rootContext.data(), [router, url] {
            if (router)
                router->push(Routes::webBrowser(url));
        });
    }

private:
    QPointer<QWidget> m_rootContext;
    ProviderContainer& m_container;
    QPointer<QWidget> m_page;
};

// A missing builder and a builder that returns null both end in the "not available" page, so the
// subpage has a body either way.
QWidget* externalPage(const SettingsExternalPages::Builder& builder) {
    if (builder) {
        if (QWidget* page = builder(true))
            return page;
    }
    return new SettingsPageNotAvailable;
}

QCoro::Task<void> runModal(QPointer<QWidget> caller, ProviderContainer* container,
                           QString initialRoute) {
    // The generator holds the caller weakly, so a page built after the caller's end gets a null
    // root context and not a dangling pointer. The container is a plain pointer and must outlive
    // the dialog.
    AdaptiveModal::RouteGenerator generator = [caller, container](const QString& name,
                                                                  const QVariant&) -> QWidget* {
        return DesktopSettingsModal::buildPage(name, caller, *container);
    };
    AdaptiveModal::Options options;
    options.surfaceId = AppModalSurfaceId::desktopSettings;
    try {
        if (caller) {
            auto shown = AdaptiveModal::show(caller, *container, initialRoute, generator, options);
            co_await std::move(shown);
        }
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[DesktopSettingsModal] showing failed: "), error);
    }
    // Stands after the catch so that it runs when the dialog ended normally, when showing it threw
    // a standard exception and when the caller was already gone and nothing was shown.
    container->read(appModalLayerCoordinatorProvider)
        .notifyClosed(AppModalSurfaceId::desktopSettings);
}

} // namespace

QCoro::Task<void> DesktopSettingsModal::show(QWidget* context, ProviderContainer& container,
                                             QString initialRoute) {
    // The coordinator gets a function to run, not an open dialog, and the caller may be destroyed
    // before it runs; runModal() tests this pointer again.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return;
    ProviderContainer* owner = &container;
    // Built before the co_await: g++ 12 destroys a lambda temporary inside a co_await twice.
    AppModalLayerCoordinator::OpenFunction opener = [caller, owner, initialRoute] {
        return runModal(caller, owner, initialRoute);
    };
    auto open = container.read(appModalLayerCoordinatorProvider)
                    .requestOpen(AppModalSurfaceId::desktopSettings, std::move(opener));
    co_await std::move(open);
}

QWidget* DesktopSettingsModal::buildPage(const QString& name, QWidget* rootContext,
                                         ProviderContainer& container) {
    // The title goes in as a function, so the page can look it up again after a language change.
    // The captured pointer is to a string literal, which stays valid.
    auto subpage = [](const char* title, QWidget* body) {
        return new DesktopSettingsSubpage([title] { return text(title); }, body, false);
    };
    if (name == QLatin1String("/language"))
        return subpage(QT_TRANSLATE_NOOP("DesktopSettingsModal", "Language"),
                       new LanguageSettingsScreen(container, true));
    if (name == QLatin1String("/theme"))
        return subpage(QT_TRANSLATE_NOOP("DesktopSettingsModal", "Theme"),
                       new ThemeSettingsScreen(container, true));
    if (name == QLatin1String("/font"))
        return subpage(QT_TRANSLATE_NOOP("DesktopSettingsModal", "Font"),
                       externalPage(container.read(settingsExternalPagesProvider).font));
    if (name == QLatin1String("/export"))
        return subpage(QT_TRANSLATE_NOOP("DesktopSettingsModal", "Export notes"),
                       new ExportNotesSettingsScreen(container, true));
    if (name == QLatin1String("/import"))
        return subpage(QT_TRANSLATE_NOOP("DesktopSettingsModal", "Import notes"),
                       new ImportNotesSettingsScreen(container, true));
    if (name == QLatin1String("/deploy"))
        return subpage(QT_TRANSLATE_NOOP("DesktopSettingsModal", "Deploy targets"),
                       externalPage(container.read(settingsExternalPagesProvider).deploy));
    // Any name not matched above, "/" as well as an unknown one, leads to the home list, the only
    // page built as a root.
    auto navigation = std::make_unique<ModalSettingsNavigation>(rootContext, container);
    // Ownership moves into the list on the next line, so this pointer is kept to set the page
    // context once the page exists.
    ModalSettingsNavigation* navigationRef = navigation.get();
    auto* list = new SettingsHomeListBody(container, std::move(navigation), true);
    auto* page = new DesktopSettingsSubpage(
        [] { return text(QT_TRANSLATE_NOOP("DesktopSettingsModal", "Settings")); }, list, true);
    navigationRef->setPageContext(page);
    return page;
}

// ---- DesktopSettingsSubpage -----------------------------------------------------------------------

DesktopSettingsSubpage::DesktopSettingsSubpage(std::function<QString()> title, QWidget* body,
                                               bool isRoot, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_body(body) {
    setObjectName(isRoot ? QStringLiteral("desktopSettingsRootPage")
                         : QStringLiteral("desktopSettingsSubpage"));
    // The header buttons are made before the scaffold, because its constructor receives them in
    // the options.
    m_close = AdaptiveModalScaffold::closeButton(nullptr, tr("Close"));
    m_close->setObjectName(QStringLiteral("desktopSettingsClose"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        fireAndForget(closeIfAllowed(), QStringLiteral("[Settings] close"));
    });
    AdaptiveModalScaffold::Options options;
    options.trailing = {m_close};
    options.scrollable = true;
    // The root page has no back button, a page whose body has a leave guard gets its own, and the
    // others leave it to the scaffold.
    if (isRoot) {
        options.automaticallyImplyLeading = false;
        options.bodyPadding =
            ModalLayout::settingsListContentPadding(DesktopUiTokens::of(AppTheme::current()));
    } else if (guard()) {
        // Back must ask first, so it is ours rather than the scaffold's plain pop.
        m_guardedBack = AdaptiveModalScaffold::backButton(nullptr, tr("Back"));
        m_guardedBack->setObjectName(QStringLiteral("desktopSettingsGuardedBack"));
        connect(m_guardedBack, &QToolButton::clicked, this, [this] {
            fireAndForget(popSubpageIfAllowed(), QStringLiteral("[Settings] back"));
        });
        options.leading = m_guardedBack;
    }
    m_scaffold = new AdaptiveModalScaffold(m_title(), body, options, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
}

QToolButton* DesktopSettingsSubpage::backButton() const {
    return m_guardedBack ? m_guardedBack : m_scaffold->backButton();
}

// The body decides whether leaving needs a question: for a screen without the interface the cast
// gives null, and mayPop() allows it at once.
SettingsLeaveGuard* DesktopSettingsSubpage::guard() const {
    return dynamic_cast<SettingsLeaveGuard*>(m_body);
}

QCoro::Task<bool> DesktopSettingsSubpage::mayPop() {
    SettingsLeaveGuard* leaveGuard = guard();
    if (!leaveGuard)
        co_return true;
    // One question at a time: a second Escape while it is open stays on the page.
    if (m_asking)
        co_return false;
    QPointer<DesktopSettingsSubpage> self(this);
    m_asking = true;
    // Starts as false, so a confirmation that throws keeps the user on the page.
    bool allowed = false;
    try {
        allowed = co_await leaveGuard->confirmLeave();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[Settings] leave confirmation failed: "), error);
    }
    // The page may be destroyed while the question is open, so self is tested before m_asking is
    // written.
    if (!self)
        co_return false;
    m_asking = false;
    co_return allowed;
}

QCoro::Task<void> DesktopSettingsSubpage::popSubpageIfAllowed() {
    QPointer<DesktopSettingsSubpage> self(this);
    const bool allowed = co_await mayPop();
    if (!allowed || !self)
        co_return;
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop()) {
        // Other pages may have been pushed or popped while the question was open; without this
        // test the pop could remove a page other than this one.
        if (navigator->topWidget() == this)
            navigator->pop();
        co_return;
    }
    // Reached when there is nothing to go back to, for example when the dialog was opened directly
    // at "/language"; back then closes the dialog.
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(QVariant());
}

// Asks the same question as back, but then dismisses the whole dialog, however many pages are
// stacked.
QCoro::Task<void> DesktopSettingsSubpage::closeIfAllowed() {
    QPointer<DesktopSettingsSubpage> self(this);
    const bool allowed = co_await mayPop();
    if (!allowed || !self)
        co_return;
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(QVariant());
}

void DesktopSettingsSubpage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Calling the title function again gives the text in the new language.
        m_scaffold->setTitle(m_title());
        m_close->setToolTip(tr("Close"));
        m_close->setAccessibleName(tr("Close"));
        // Null on the root page and on pages without a leave guard.
        if (m_guardedBack)
            m_guardedBack->setToolTip(tr("Back"));
    }
}
