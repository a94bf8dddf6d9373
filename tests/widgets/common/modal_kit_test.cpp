#include "platform/navigator.h"
#include "platform/state_container.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "theme/desktop_ui_tokens.h"
#include "providers/app_modal_layer_coordinator.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/dropdown/app_anchored_dropdown_overlay.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/elided_label.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_dismiss_listener.h"
#include "widgets/common/modal/modal_layout.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using testing_support::waitUntil;

TEST(ModalLayout, SheetOnlyUpTo523LogicalPixels) {
    struct Case {
        double width;
        bool narrow;
    } cases[] = {{300, true},
                 {523, true},
                 {523.5, false},
                 {524, false},
                 {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Case& c : cases)
        EXPECT_EQ(ModalLayout::isAdaptiveModalNarrow(c.width), c.narrow) << c.width;
}

TEST(ModalLayout, DialogBoxBySizeClass) {
    struct Case {
        AdaptiveModalSize size;
        QSizeF window;
        QSizeF box;
    } cases[] = {
        {AdaptiveModalSize::standard, {1000, 800}, {560, 632}},
        {AdaptiveModalSize::standard, {600, 400}, {552, 292}},
        {AdaptiveModalSize::large, {1600, 1000}, {920, 640}},
        {AdaptiveModalSize::large, {800, 600}, {680, 450}},
    };
    for (const Case& c : cases) {
        const QSizeF box = ModalLayout::resolveDialogBox(c.size, c.window);
        EXPECT_NEAR(box.width(), c.box.width(), 1e-9) << c.window.width();
        EXPECT_NEAR(box.height(), c.box.height(), 1e-9) << c.window.height();
    }
}

TEST(ModalLayout, FormPaddingFromTheTokens) {
    EXPECT_EQ(ModalLayout::formContentPadding(DesktopUiTokens::defaults()),
              QMargins(16, 16, 16, 20));
    EXPECT_EQ(ModalLayout::formContentPadding(DesktopUiTokens::compact()),
              QMargins(16, 12, 16, 18));
    EXPECT_EQ(ModalLayout::settingsListContentPadding(DesktopUiTokens::defaults()).top(), 0);
}

TEST(ModalLayout, HeaderRowInsetsAndTrailingGaps) {
    AppTheme theme;
    theme.iconButton.padding = 8;
    EXPECT_EQ(ModalLayout::navBarRowPadding(theme, false, false), QMarginsF(16, 0, 16, 0));
    EXPECT_EQ(ModalLayout::navBarRowPadding(theme, true, true), QMarginsF(8, 0, 8, 0));
    EXPECT_EQ(ModalLayout::navBarTitleGapAfterLeading(523, theme), 0);
    EXPECT_GT(ModalLayout::navBarTitleGapAfterLeading(800, theme), 0);

    QWidget parent;
    QList<QWidget*> one{new QWidget(&parent)};
    EXPECT_EQ(AdaptiveModalScaffold::navBarTrailingActions(one, 8, &parent).size(), 1);
    QList<QWidget*> three{new QWidget(&parent), new QWidget(&parent), new QWidget(&parent)};
    EXPECT_EQ(AdaptiveModalScaffold::navBarTrailingActions(three, 8, &parent).size(), 5);
}

// A title longer than the header is cut with an ellipsis, not clipped mid-letter.
TEST(AdaptiveModalScaffold, ALongTitleEndsInAnEllipsis) {
    const QString title = QStringLiteral("Deploy the site to the production environment now");
    AdaptiveModalScaffold scaffold(title, new QWidget);
    scaffold.resize(180, 300);
    scaffold.show();
    QApplication::processEvents();
    auto* label = dynamic_cast<ElidedLabel*>(scaffold.titleLabel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), title);
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->width());

    scaffold.resize(900, 300);
    QApplication::processEvents();
    EXPECT_EQ(label->shownText(), title);
}

TEST(ElidedLabel, WrapsOverItsLinesAndCutsOnlyTheLast) {
    ElidedLabel label;
    label.setMaximumLines(2);
    label.resize(120, 100);
    const int pitch = label.fontMetrics().lineSpacing();
    struct Case {
        const char* name;
        QString text;
        int lines;
        bool cut;
    } cases[] = {
        {"fits one line", QStringLiteral("Trips"), 1, false},
        {"more than two", QStringLiteral("A travel journal ").repeated(8), 2, true},
        {"one long word", QStringLiteral("x").repeated(200), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label.setText(c.text);
        const QStringList lines = label.shownText().split(u'\n');
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.last().toStdString();
        for (const QString& line : lines)
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 120);
        EXPECT_EQ(label.heightForWidth(120), c.lines * pitch);
    }
}

TEST(AdaptiveModal, InitialRoutesPutTheRootBelowTheRequestedPage) {
    EXPECT_EQ(AdaptiveModal::initialRouteNames("/"), QStringList{"/"});
    EXPECT_EQ(AdaptiveModal::initialRouteNames("/a/b"), (QStringList{"/", "/a", "/a/b"}));
}

// A window with a root navigator and a home page, as the application root has.
class ModalHost : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        home = new QLineEdit;
        navigator->push(home, "/");
    }

    void showAt(int width, int height = 700) {
        window->resize(width, height);
        window->show();
        QApplication::processEvents();
    }

    // Shows a modal whose route generator builds a page with a text field per name.
    void open(AdaptiveModal::Options options = {}, QString route = "/") {
        finished = false;
        result = QVariant();
        running = openTask(options, route);
        QApplication::processEvents();
    }

    // A member coroutine: a lambda coroutine would outlive the closure it runs in.
    QCoro::Task<void> openTask(AdaptiveModal::Options options, QString route) {
        auto generator = [this](const QString& name, const QVariant&) -> QWidget* {
            auto* field = new QLineEdit;
            field->setObjectName(name);
            pages << name;
            if (!tallPages)
                return new AdaptiveModalScaffold(name, field);
            // A page taller than the card, scrolled by the scaffold.
            auto* body = new QWidget;
            body->setMinimumHeight(2000);
            field->setParent(body);
            AdaptiveModalScaffold::Options scrolled;
            scrolled.scrollable = true;
            return new AdaptiveModalScaffold(name, body, scrolled);
        };
        auto shown = AdaptiveModal::show(home, container, route, generator, options);
        result = co_await std::move(shown);
        finished = true;
    }

    QWidget* host() const {
        const auto routes = navigator->routes();
        return routes.back().isDialog ? routes.back().widget.data() : nullptr;
    }
    Navigator* inner() const { return ui_events::findWidget<Navigator>(host()); }

    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    QLineEdit* home = nullptr;
    QStringList pages;
    bool tallPages = false;
    QVariant result;
    bool finished = false;
    std::optional<QCoro::Task<void>> running;
};

TEST_F(ModalHost, DialogOrSheetByWindowWidth) {
    struct Case {
        int width;
        bool sheet;
        QSize surface;
    } cases[] = {{1000, false, {560, 547}}, {524, false, {476, 547}}, {523, true, {523, 644}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        showAt(c.width, 700);
        open();
        ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
        auto* scope = AdaptiveModalScope::maybeOf(inner());
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(scope->isSheet, c.sheet);
        QWidget* surface = inner()->parentWidget();
        // The sheet slides in: wait until it comes to rest, however busy the machine is.
        waitUntil([&] {
            return surface->size() == c.surface &&
                   (!c.sheet || surface->geometry().bottom() == host()->height() - 1);
        });
        EXPECT_EQ(surface->size(), c.surface);
        if (c.sheet)
            EXPECT_EQ(surface->geometry().bottom(), host()->height() - 1);
        scope->dismiss(QVariant());
        ASSERT_TRUE(waitUntil([&] { return finished; }));
    }
}

TEST_F(ModalHost, EscapeGoesBackOnePageThenClosesAndFirstLeavesATextField) {
    showAt(1000);
    open({}, "/settings");
    ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
    EXPECT_EQ(inner()->routes().size(), 2u) << "root page below the requested one";

    auto* field = inner()->topWidget()->findChild<QLineEdit*>("/settings");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QApplication::processEvents();
    ui_events::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->hasFocus()) << "the first Escape only leaves the field";
    EXPECT_TRUE(host()->parentWidget()->hasFocus()) << "the focus stays in the card";
    EXPECT_EQ(inner()->routes().size(), 2u);
    QApplication::processEvents();

    ui_events::keyClick(inner()->topWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return inner() && inner()->routes().size() == 1u; }));
    EXPECT_FALSE(finished);

    ui_events::keyClick(inner()->topWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.isValid());
}

TEST_F(ModalHost, EscapeClosesAnOpenDropdownBeforeTheModal) {
    showAt(1000);
    open();
    ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
    auto* field = new AppAnchoredDropdownField(inner()->topWidget());
    field->setEntries({{1, "One"}, {2, "Two"}});
    field->setValue(1);
    field->setOnChanged([](const QVariant&) {});
    field->setGeometry(20, 100, 200, 40);
    field->show();
    ui_events::mouseClick(field);
    ASSERT_TRUE(waitUntil([] { return AppAnchoredDropdownOverlay::hasAnyOpen(); }));

    ui_events::keyClick(inner()->topWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return !AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    QApplication::processEvents();
    EXPECT_FALSE(finished) << "the modal stays open";

    ui_events::keyClick(inner()->topWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(ModalHost, ASurfaceIdClosesTheModalWhenAnotherSurfaceOpens) {
    showAt(1000);
    AdaptiveModal::Options options;
    options.surfaceId = AppModalSurfaceId::desktopSettings;
    open(options);
    ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
    auto& coordinator = container.read(appModalLayerCoordinatorProvider);
    auto other = coordinator.requestOpen(AppModalSurfaceId::spaceEdit,
                                         []() -> QCoro::Task<void> { co_return; });
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.isValid());
}

TEST_F(ModalHost, BarrierClickClosesAndTheScopeResultCompletesShow) {
    showAt(1000);
    open();
    ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
    AdaptiveModalScope::of(inner()).dismiss(QVariant(42));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(result.toInt(), 42);

    open();
    ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
    QWidget* barrier = host()->parentWidget();
    ui_events::mouseClick(barrier, QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(ModalHost, APressOnTheCardThatNoWidgetTakesNeitherGoesBackNorCloses) {
    showAt(1000);
    for (const char* route : {"/settings", "/"}) {
        SCOPED_TRACE(route);
        open({}, route);
        ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
        const size_t pagesBefore = inner()->routes().size();
        auto* label = new QLabel(QStringLiteral("Sample"), inner()->topWidget());
        label->setGeometry(20, 120, 200, 30);
        label->show();
        ui_events::mouseClick(label);
        // A barrier press closes or starts going back at once, inside the press.
        ASSERT_NE(host(), nullptr) << "the modal closed";
        EXPECT_EQ(inner()->routes().size(), pagesBefore);
        EXPECT_TRUE(inner()->topWidget()->findChildren<QVariantAnimation*>().isEmpty())
            << "the page started sliding out";
        AdaptiveModalScope::of(inner()).dismiss(QVariant());
        ASSERT_TRUE(waitUntil([&] { return finished; }));
    }
}

TEST_F(ModalHost, ScrollingAPageLeavesNoCutCornersAlongTheCardsLeftEdge) {
    tallPages = true;
    showAt(1000, 700);
    open();
    ASSERT_TRUE(waitUntil([&] { return host() != nullptr; }));
    QWidget* surface = inner()->parentWidget();
    waitUntil([&] { return surface->size() == QSize(560, 547); });
    QTest::qWait(400); // the card's opening animation
    auto* scaffold = qobject_cast<AdaptiveModalScaffold*>(inner()->topWidget());
    ASSERT_NE(scaffold, nullptr);
    ASSERT_NE(scaffold->scrollArea(), nullptr);
    QScrollBar* bar = scaffold->scrollArea()->verticalScrollBar();
    // Scroll as a wheel does, in steps, letting each step paint.
    const QList<int> steps{40, 80, 120, 160};
    for (int value : steps) {
        bar->setValue(value);
        QApplication::processEvents();
        QTest::qWait(20);
    }
    const QRect card(surface->mapTo(window.get(), QPoint(0, 0)), surface->size());
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    const qreal ratio = shot.devicePixelRatio();
    auto pixel = [&](int x, int y) { return shot.pixelColor(int(x * ratio), int(y * ratio)); };
    const QColor page = pixel(card.left() + 2, card.top() + card.height() / 2);
    // A corner copied up by a step of the scroll would sit this far above the bottom corner.
    for (int lift : steps) {
        SCOPED_TRACE(lift);
        EXPECT_EQ(pixel(card.left() + 2, card.bottom() - 3 - lift).name(), page.name());
    }
    AdaptiveModalScope::of(inner()).dismiss(QVariant());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST(ModalDismissListener, ClosesOnRequestsNamingAnotherSurfaceOrNone) {
    ProviderContainer container;
    QObject owner;
    int closes = 0;
    new ModalDismissListener(
        container, AppModalSurfaceId::recentOpenedOverlay, [&] { ++closes; }, &owner);
    auto& bus = container.read(appModalLayerEventBusProvider).bus();
    bus.fire(ModalDismissRequest{AppModalSurfaceId::recentOpenedOverlay});
    QApplication::processEvents();
    EXPECT_EQ(closes, 0);
    bus.fire(ModalDismissRequest{AppModalSurfaceId::spaceEdit});
    bus.fire(ModalDismissRequest{std::nullopt});
    QApplication::processEvents();
    EXPECT_EQ(closes, 2);
}

TEST(AdaptiveModalScope, OutsideAModalIsAnError) {
    QWidget plain;
    EXPECT_EQ(AdaptiveModalScope::maybeOf(&plain), nullptr);
    EXPECT_THROW(AdaptiveModalScope::of(&plain), std::logic_error);
}

} // namespace
