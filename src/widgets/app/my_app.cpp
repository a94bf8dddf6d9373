#include "widgets/app/my_app.h"

#include "widgets/common/app_standard_icons.h"

#include "platform/portal_host.h"
#include "platform/router.h"
#include "platform/router_view.h"
#include "providers/app_language_provider.h"
#include "providers/font_notifier.h"
#include "providers/router_provider.h"
#include "providers/theme_mode_notifier.h"
#include "providers/ui_font_scale_notifier.h"
#include "providers/layout_mode_coordinator.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/ui_font_resolve.h"
#include "widgets/update/analytics_lifecycle_host.h"
#include "widgets/app/core_library_error_dialog_host.h"
#include "widgets/app/quick_actions_host.h"
#include "widgets/app/share_intent_listener.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"
#include "widgets/command_palette/command_palette_root_shortcuts.h"
#include "widgets/command_palette/macos_native_menu_bridge.h"
#include "widgets/common/toast_host.h"
#include "widgets/update/analytics_lifecycle_host.h"
#include "widgets/update/app_update_dialog_host.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

constexpr int kThemeAnimationMs = 200;

} // namespace

MyApp::MyApp(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_router(&container.read(routerProvider)) {
    setWindowTitle(QStringLiteral("Tulm Note"));
    // The language's catalogues and the theme first: the hosts and pages below read them as
    // they are built. A language chosen later swaps the catalogues, widgets follow on
    // QEvent::LanguageChange, and the theme's fonts follow the language's forms of Han text.
    container.listen(appLanguageProvider, this,
                     [this](const AppLocale&, const AppLocale&) { rebuildTheme(true); });
    rebuildTheme(false);
    installAppStandardIcons();

    Router& router = *m_router;
    auto* errorHost = new CoreLibraryErrorDialogHost(container, [this] { return buildPages(); });
    auto* analytics = new AnalyticsLifecycleHost(container, router, errorHost);
    auto* portal = new PortalHost(analytics);
    auto* menuBridge = new MacosNativeMenuBridge(portal);
    auto* paletteLifecycle = new AppCommandPaletteLifecycle(container, menuBridge);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(paletteLifecycle);
    // The pages come last, inside all the hosts: every host that takes the pages in restyles
    // everything below it under the application's style sheet, which with the first screen
    // built cost a fifth of the start-up's processor time.
    m_building = false;
    if (m_routerView)
        m_routerView->showPages();
    m_toastHost = new ToastHost(this);

    auto onTheme = [this](const auto&, const auto&) { rebuildTheme(true); };
    container.listen(themeModeProvider, this, onTheme);
    container.listen(fontProvider, this, onTheme);
    container.listen(uiFontScaleFactorProvider, this, onTheme);
}

MyApp::~MyApp() = default;

Router& MyApp::router() const {
    return *m_router;
}

RouterView* MyApp::routerView() const {
    return m_routerView;
}

TextScaleScope* MyApp::textScaleScope() const {
    return m_textScope;
}

QWidget* MyApp::buildPages() {
    Router& router = *m_router;
    m_routerView =
        new RouterView(router, nullptr, m_building ? RouterView::Pages::Later : RouterView::Pages::Now);
    m_textScope = new TextScaleScope(m_routerView);
    m_textScope->setFactor(m_textScale);
    auto* shortcuts = new CommandPaletteRootShortcuts(m_container, m_textScope);
    auto* share = new ShareIntentListener(router, shortcuts);
    auto* quickActions = new QuickActionsHost(share);
    return new AppUpdateDialogHost(m_container, quickActions);
}

namespace {

AppTheme buildTheme(ProviderContainer& container, AppBrightness brightness) {
    const std::optional<QString> fontId = container.read(fontProvider).state();
    const double scale = container.read(uiFontScaleFactorProvider);
    // Chinese text is drawn in its Simplified forms when the interface is Chinese.
    const bool chinese = container.read(appLanguageProvider).languageCode == QLatin1String("zh");
    const QString family = UiFontResolve::resolve(fontId, chinese).fontFamily;
    AppTheme theme = AppTheme::build(brightness, family);
    theme = UiFontResolve::applyToTheme(std::move(theme), fontId, chinese);
    return DesktopCompactThemeApply::applyIfNeeded(std::move(theme), scale);
}

bool storedThemeIsDark(ProviderContainer& container) {
    const ThemeMode mode = container.read(themeModeProvider).state();
    return mode == ThemeMode::Dark || (mode == ThemeMode::System && platformPrefersDarkTheme());
}

} // namespace

void MyApp::applyStoredTheme(ProviderContainer& container) {
    container.read(themeModeProvider).loadNow();
    AppTheme::applyToApplication(buildTheme(
        container, storedThemeIsDark(container) ? AppBrightness::Dark : AppBrightness::Light));
}

void MyApp::rebuildTheme(bool animate) {
    const double scale = m_container.read(uiFontScaleFactorProvider);
    m_lightTheme = buildTheme(m_container, AppBrightness::Light);
    m_darkTheme = buildTheme(m_container, AppBrightness::Dark);
    const bool dark = storedThemeIsDark(m_container);

    QPixmap before;
    if (animate && isVisible() && width() > 0 && height() > 0)
        before = grab();
    AppTheme::applyToApplication(dark ? m_darkTheme : m_lightTheme);
    m_textScale = UiTextScaler::merge(1.0, scale);
    if (m_textScope)
        m_textScope->setFactor(m_textScale);
    if (!before.isNull())
        crossFadeFrom(before);
}

void MyApp::crossFadeFrom(const QPixmap& before) {
    // The old look fades out over the new one.
    auto* overlay = new QLabel(this);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setPixmap(before);
    overlay->setGeometry(rect());
    auto* effect = new QGraphicsOpacityEffect(overlay);
    effect->setOpacity(1.0);
    overlay->setGraphicsEffect(effect);
    overlay->show();
    overlay->raise();
    auto* animation = new QPropertyAnimation(effect, "opacity", overlay);
    animation->setDuration(kThemeAnimationMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
    animation->start();
}

void MyApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto& coordinator = m_container.read(layoutModeCoordinatorProvider);
    QPointer<MyApp> self(this);
    coordinator.scheduleOnScreenWidthChanged([self] {
        if (self && self->m_router) {
            self->m_container.read(layoutModeCoordinatorProvider)
                .onScreenWidthChanged(*self->m_router, self->window()->width());
        }
    });
}
