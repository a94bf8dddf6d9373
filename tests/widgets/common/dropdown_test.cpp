#include "support/test_support.h"
#include "widgets/common/dropdown/anchored_dropdown_layout.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/dropdown/app_anchored_dropdown_overlay.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoroTimer>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

using testing_support::waitUntil;

TEST(AnchoredDropdownLayout, OpensUpwardOnlyWithMoreRoomAboveInTheLowerHalf) {
    struct Case {
        const char* name;
        QRectF field;
        double height;
        bool upward;
        double maxHeight;
    } cases[] = {
        {"lower half, more room above", {0, 800, 200, 40}, 1000, true, 420},
        {"upper half, more room above", {0, 460, 200, 40}, 1000, false, 420},
        {"equal room", {0, 480, 200, 40}, 1000, false, 420},
        {"near the top: capped at 0.42 H", {0, 60, 200, 40}, 1000, false, 420},
        {"little room below", {0, 900, 200, 40}, 1000, true, 420},
        {"small window", {0, 50, 200, 40}, 200, false, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout =
            AnchoredDropdownLayout::inlineFormMenuLayout(c.field, QSizeF(600, c.height));
        EXPECT_EQ(layout.openUpward, c.upward);
        EXPECT_DOUBLE_EQ(layout.maxHeight, c.maxHeight);
        EXPECT_DOUBLE_EQ(layout.width, 200);
        EXPECT_DOUBLE_EQ(layout.gap, 4);
    }
}

TEST(AnchoredDropdownLayout, PanelStaysInsideTheOverlay) {
    const QSizeF overlay(300, 1000);
    const QRectF field(250, 100, 200, 40);
    auto layout = AnchoredDropdownLayout::inlineFormMenuLayout(field, overlay);
    QRectF panel = AnchoredDropdownLayout::panelGeometry(field, overlay, layout, 1000);
    EXPECT_DOUBLE_EQ(panel.left(), 100);
    EXPECT_DOUBLE_EQ(panel.top(), 144);
    EXPECT_DOUBLE_EQ(panel.height(), 420);

    const QRectF wide(-10, 900, 400, 40);
    layout = AnchoredDropdownLayout::inlineFormMenuLayout(wide, overlay);
    panel = AnchoredDropdownLayout::panelGeometry(wide, overlay, layout, 100);
    EXPECT_DOUBLE_EQ(panel.left(), 0);
    EXPECT_DOUBLE_EQ(panel.bottom(), 896) << "upward: bottom edge 4 above the field";
}

TEST(AppAnchoredDropdownEntryResolver, LabelsAndCoercion) {
    const QList<AppAnchoredDropdownEntry<QString>> entries{{"a", "Alpha"}, {"b", "Beta"}};
    EXPECT_EQ(AppAnchoredDropdownEntryResolver::labelFor(entries, QString("b")), "Beta");
    EXPECT_EQ(AppAnchoredDropdownEntryResolver::labelFor(entries, QString("x")), "Alpha");
    EXPECT_EQ(AppAnchoredDropdownEntryResolver::labelFor<QString>({}, "x"), "");
    EXPECT_EQ(AppAnchoredDropdownEntryResolver::coerceValue(entries, QString(""), QString("x")),
              "");
    EXPECT_EQ(AppAnchoredDropdownEntryResolver::coerceValue(entries, QString(""), QString("a")),
              "a");
    EXPECT_EQ(AppAnchoredDropdownEntryResolver::coerceValue<QString>({}, "", "x"), "x");
}

class DropdownFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(600, 600);
        field = new AppAnchoredDropdownField(window.get());
        field->setGeometry(20, 40, 240, 40);
        field->setEntries({{1, "One"}, {2, "Two"}, {3, "Three"}});
        field->setValue(2);
        field->setHintText("Pick one");
        field->setOnChanged([this](const QVariant& v) { changes << v.toInt(); });
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        while (AppAnchoredDropdownOverlay::dismissAnyOpen()) {
        }
        QApplication::processEvents();
    }

    QWidget* focusedRow() const {
        QWidget* w = QApplication::focusWidget();
        return w && w != field ? w : nullptr;
    }

    std::unique_ptr<QWidget> window;
    AppAnchoredDropdownField* field = nullptr;
    QList<int> changes;
};

TEST_F(DropdownFieldTest, EnterOpensWithTheCurrentRowFocusedAndClickKeepsFocusOnTheField) {
    field->setFocus();
    ui_events::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    ASSERT_NE(focusedRow(), nullptr);
    EXPECT_EQ(focusedRow()->accessibleName(), "Two");
    ui_events::keyClick(focusedRow(), Qt::Key_Down);
    EXPECT_EQ(focusedRow()->accessibleName(), "Three");
    ui_events::keyClick(focusedRow(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));
    EXPECT_EQ(changes, QList<int>{3});
    EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "focus back on the field";

    ui_events::mouseClick(field);
    ASSERT_TRUE(waitUntil([] { return AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    EXPECT_TRUE(field->hasFocus());
    ui_events::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return !AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    EXPECT_EQ(changes, QList<int>{3}) << "dismissal changes nothing";
}

TEST_F(DropdownFieldTest, ChoosingTheCurrentValueStillReportsIt) {
    ui_events::mouseClick(field);
    ASSERT_TRUE(waitUntil([] { return AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    QWidget* panel = window->findChild<QWidget*>("anchoredDropdownPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry().top(), field->geometry().bottom() + 1 + 4);
    QWidget* two = nullptr;
    for (QWidget* w : panel->findChildren<QWidget*>())
        if (w->accessibleName() == "Two")
            two = w;
    ASSERT_NE(two, nullptr);
    ui_events::mouseClick(two);
    ASSERT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));
    EXPECT_EQ(changes, QList<int>{2});
}

TEST_F(DropdownFieldTest, AClickOutsideDismisses) {
    ui_events::mouseClick(field);
    ASSERT_TRUE(waitUntil([] { return AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    ui_events::mouseClick(window.get(), QPoint(590, 590));
    EXPECT_TRUE(waitUntil([] { return !AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(DropdownFieldTest, ValueNotOfferedShowsTheHintAsPlaceholder) {
    field->setValue(9);
    EXPECT_EQ(field->displayText(), "Pick one");
    EXPECT_TRUE(field->displayIsPlaceholder());
}

TEST_F(DropdownFieldTest, DisabledOrWithoutCallbackItIsInert) {
    struct Case {
        const char* name;
        bool enabled;
        bool withCallback;
    } cases[] = {{"disabled", false, true}, {"no callback", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->setEnabled(c.enabled);
        field->setOnChanged(c.withCallback
                                ? std::function<void(const QVariant&)>([](const QVariant&) {})
                                : nullptr);
        EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
        ui_events::mouseClick(field);
        ui_events::keyClick(field, Qt::Key_Space);
        QApplication::processEvents();
        EXPECT_FALSE(AppAnchoredDropdownOverlay::hasAnyOpen());
        field->setEnabled(true);
    }
}

TEST(AppRemoteDropdownField, LoadsOnEveryOpenOnlyOnceAtATimeAndRecoversFromFailure) {
    QWidget window;
    window.resize(500, 500);
    int mode = 0; // 0 slow success, 1 failure, 2 empty
    QList<QVariant> picked;
    auto* field = new AppRemoteDropdownField(
        [&]() -> QCoro::Task<QList<AppRemoteDropdownField::Entry>> {
            const int m = mode;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(50);
            co_await timer;
            if (m == 1)
                throw std::runtime_error("offline");
            if (m == 2)
                co_return QList<AppRemoteDropdownField::Entry>{};
            co_return QList<AppRemoteDropdownField::Entry>{{"p1", "Project one"},
                                                           {"p2", "Project two"}};
        },
        [&](const QVariant& v) { picked << v; }, &window);
    field->setGeometry(10, 10, 300, 40);
    field->setPlaceholderText("Select a project");
    field->setLoadingText("Loading…");
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(field->displayText(), "Select a project");

    ui_events::mouseClick(field);
    ui_events::mouseClick(field);
    EXPECT_TRUE(field->isLoading());
    EXPECT_EQ(field->displayText(), "Loading…");
    ASSERT_TRUE(waitUntil([] { return AppAnchoredDropdownOverlay::hasAnyOpen(); }));
    EXPECT_EQ(field->loadCount(), 1) << "a second click while loading starts nothing";
    AppAnchoredDropdownOverlay::dismissAnyOpen();
    ASSERT_TRUE(waitUntil([&] { return !field->isMenuOpen(); }));

    mode = 1;
    ui_events::mouseClick(field);
    ASSERT_TRUE(waitUntil([&] { return field->loadCount() == 2 && !field->isLoading(); }));
    QApplication::processEvents();
    EXPECT_FALSE(AppAnchoredDropdownOverlay::hasAnyOpen());

    mode = 2;
    ui_events::mouseClick(field);
    ASSERT_TRUE(waitUntil([&] { return field->loadCount() == 3 && !field->isLoading(); }));
    QApplication::processEvents();
    EXPECT_FALSE(AppAnchoredDropdownOverlay::hasAnyOpen());
    EXPECT_TRUE(picked.isEmpty());

    field->setValue(QVariant("p9"));
    field->setValueLabel("Stored project");
    EXPECT_EQ(field->displayText(), "Stored project");
    EXPECT_FALSE(field->displayIsPlaceholder());
}

TEST(AppRemoteDropdownField, ALoadThatOutlivesTheFieldChangesNothing) {
    auto window = std::make_unique<QWidget>();
    bool called = false;
    auto* field = new AppRemoteDropdownField(
        []() -> QCoro::Task<QList<AppRemoteDropdownField::Entry>> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(50);
            co_await timer;
            co_return QList<AppRemoteDropdownField::Entry>{{1, "One"}};
        },
        [&](const QVariant&) { called = true; }, window.get());
    field->setGeometry(10, 10, 200, 40);
    window->show();
    ui_events::mouseClick(field);
    window.reset();
    waitUntil([] { return false; }, 150);
    EXPECT_FALSE(AppAnchoredDropdownOverlay::hasAnyOpen());
    EXPECT_FALSE(called);
}

} // namespace
