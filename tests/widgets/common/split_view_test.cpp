#include "widgets/common/split_view/split_area.h"
#include "widgets/common/split_view/split_view.h"
#include "widgets/common/split_view/split_view_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Options = SplitArea::Options;

// A divider 10 wide: the areas lie 10 pixels apart, and its grab area reaches 4 pixels into
// each neighbour.
SplitViewTheme testTheme()
{
    SplitViewTheme theme;
    theme.dividerThickness = 10;
    theme.grabBuffer = 4;
    theme.dividerColor = Qt::gray;
    theme.draggingColor = Qt::blue;
    return theme;
}

QList<SplitArea*> makeAreas(const std::vector<Options>& options)
{
    QList<SplitArea*> areas;
    for (std::size_t i = 0; i < options.size(); ++i)
        areas.append(new SplitArea(QStringLiteral("a%1").arg(i), options[i]));
    return areas;
}

// One plain widget per area id, created on demand with the view as parent.
struct Contents {
    QHash<QString, QPointer<QWidget>> widgets;
    QStringList asked;
    QWidget* view = nullptr;

    SplitView::ContentFor contentFor()
    {
        return [this](const QString& id) -> QWidget* {
            asked.append(id);
            if (!widgets.value(id))
                widgets.insert(id, new QWidget(view));
            return widgets.value(id);
        };
    }
};

struct Fixture {
    SplitViewController controller;
    Contents contents;
    std::unique_ptr<SplitView> view;

    Fixture(const std::vector<Options>& options, int width)
        : controller(makeAreas(options))
    {
        view = std::make_unique<SplitView>(&controller, contents.contentFor());
        view->setTheme(testTheme());
        view->resize(width, 300);
        view->show();
    }
    double width(int i) const { return view->areaWidth(QStringLiteral("a%1").arg(i)); }
    SplitArea* area(int i) const { return controller.areas().at(i); }
    QWidget* content(int i) const { return contents.widgets.value(QStringLiteral("a%1").arg(i)); }
    QRect contentRectInView(int i) const
    {
        QWidget* w = content(i);
        return QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size());
    }
};

void sendMouse(QWidget* widget, QEvent::Type type, QPointF local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &event);
}

// Presses the middle of a divider, moves by `dx` and, unless told not to, releases there.
void dragDivider(SplitView& view, int divider, double dx, bool release = true)
{
    QWidget* handle = view.dividerHandle(divider);
    ASSERT_NE(handle, nullptr);
    const QPointF start(handle->width() / 2.0, handle->height() / 2.0);
    const QPointF end = start + QPointF(dx, 0);
    sendMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    if (release)
        sendMouse(handle, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

TEST(SplitViewTest, LaysOutSizedAndFlexAreasWithSizePolicies)
{
    struct Case {
        const char* what;
        std::vector<Options> areas;
        int width;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"sized and flex", {{.size = 200}, {}}, 1010, {200, 800}},
        {"flex shares by weight", {{.flex = 1}, {.flex = 3}}, 410, {100, 300}},
        {"sizes clamped to their limits",
         {{.min = 100, .size = 50}, {.max = 300, .size = 900}, {}},
         1020,
         {100, 300, 600}},
        {"flex area stops at its maximum, the others take the rest",
         {{.max = 100.0}, {}},
         510,
         {100, 400}},
        {"overflow shrinks the last area first",
         {{.min = 100, .size = 300}, {.min = 200, .size = 300}, {.min = 100, .size = 300}},
         620,
         {300, 200, 100}},
        {"overflow past every minimum squeezes the last area",
         {{.min = 200, .size = 200}, {.min = 200, .size = 200}},
         310,
         {200, 100}},
        {"room left without a flex area stretches the last",
         {{.size = 100}, {.size = 100}},
         510,
         {100, 400}},
        {"room left beyond every flex maximum stretches the last",
         {{.max = 100.0}, {.max = 100.0}},
         510,
         {100, 400}},
        {"a flex area below its minimum recovers from the first",
         {{.min = 100, .size = 300}, {.min = 500}},
         710,
         {200, 500}},
        {"minimum recovery takes from the first area before the last",
         {{.min = 100, .size = 300}, {.min = 600}, {.min = 100, .size = 300}},
         920,
         {100, 600, 200}},
        {"single area fills the view", {{.size = 50}}, 640, {640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.areas, c.width);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(f.width(int(i)), c.expected[i]);
            // The content sits on the area's rectangle, areas and dividers side by side.
            double left = 0;
            for (std::size_t j = 0; j < i; ++j)
                left += c.expected[j] + 10;
            EXPECT_EQ(f.contentRectInView(int(i)),
                      QRect(int(std::lround(left)), 0, int(std::lround(c.expected[i])), 300));
        }
    }
}

TEST(SplitViewTest, DraggingADividerResizesItsNeighboursWithinTheirLimits)
{
    struct Case {
        const char* what;
        std::vector<Options> areas;
        int width;
        double dx;
        std::vector<double> expectedWidths;
        std::vector<std::optional<double>> expectedSizes;
    };
    const Case cases[] = {
        {"sized left, flex right",
         {{.min = 100, .max = 300.0, .size = 200}, {.min = 100}},
         1010,
         50,
         {250, 750},
         {250.0, std::nullopt}},
        {"stops at the left maximum",
         {{.min = 100, .max = 300.0, .size = 200}, {.min = 100}},
         1010,
         500,
         {300, 700},
         {300.0, std::nullopt}},
        {"stops at the left minimum",
         {{.min = 100, .max = 300.0, .size = 200}, {.min = 100}},
         1010,
         -500,
         {100, 900},
         {100.0, std::nullopt}},
        {"stops at the flex neighbour's minimum",
         {{.size = 200}, {.min = 700}},
         1010,
         300,
         {300, 700},
         {300.0, std::nullopt}},
        {"sized right neighbour grows when dragged left",
         {{.min = 100}, {.min = 280, .max = 600.0, .size = 300}},
         1010,
         -100,
         {600, 400},
         {std::nullopt, 400.0}},
        {"two flex neighbours",
         {{}, {}},
         410,
         50,
         {250, 150},
         {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.areas, c.width);
        std::vector<int> started, ended;
        QObject::connect(f.view.get(), &SplitView::dividerDragStarted,
                         [&](int i) { started.push_back(i); });
        QObject::connect(f.view.get(), &SplitView::dividerDragEnded,
                         [&](int i) { ended.push_back(i); });
        EXPECT_EQ(f.view->dividerHandle(0)->cursor().shape(), Qt::SplitHCursor);

        dragDivider(*f.view, 0, c.dx, /*release=*/false);
        EXPECT_EQ(started, std::vector<int>{0});
        EXPECT_TRUE(ended.empty());
        EXPECT_EQ(f.view->draggedDivider(), 0);
        // Laid out at once, while the button is still down.
        EXPECT_EQ(f.contentRectInView(0).width(), int(std::lround(c.expectedWidths[0])));

        QWidget* handle = f.view->dividerHandle(0);
        sendMouse(handle, QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton,
                  Qt::NoButton);
        EXPECT_EQ(ended, std::vector<int>{0});
        EXPECT_FALSE(f.view->draggedDivider());
        for (std::size_t i = 0; i < c.expectedWidths.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(f.width(int(i)), c.expectedWidths[i]);
            EXPECT_EQ(f.area(int(i))->size(), c.expectedSizes[i]);
        }
    }
}

TEST(SplitViewTest, DragMovesOnlyTheLeftButtonAndEndsWhenTheAreasAreReplaced)
{
    Fixture f({{.size = 200}, {}}, 1010);
    std::vector<int> started, ended;
    QObject::connect(f.view.get(), &SplitView::dividerDragStarted,
                     [&](int i) { started.push_back(i); });
    QObject::connect(f.view.get(), &SplitView::dividerDragEnded,
                     [&](int i) { ended.push_back(i); });

    QWidget* handle = f.view->dividerHandle(0);
    sendMouse(handle, QEvent::MouseButtonPress, QPointF(4, 10), Qt::RightButton,
              Qt::RightButton);
    sendMouse(handle, QEvent::MouseMove, QPointF(60, 10), Qt::NoButton, Qt::RightButton);
    sendMouse(handle, QEvent::MouseButtonRelease, QPointF(60, 10), Qt::RightButton,
              Qt::NoButton);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(f.area(0)->size(), 200.0);

    // A drag cut short by a new area list still reports its end, so whoever reacted to the
    // start is not left waiting.
    dragDivider(*f.view, 0, 30, /*release=*/false);
    ASSERT_EQ(started, std::vector<int>{0});
    f.controller.setAreas({new SplitArea(QStringLiteral("a0"), {.size = 100}),
                           new SplitArea(QStringLiteral("a1"), {}),
                           new SplitArea(QStringLiteral("a2"), {.size = 100})});
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_FALSE(f.view->draggedDivider());
    EXPECT_EQ(f.view->dividerCount(), 2);
}

TEST(SplitViewTest, ReplacingAreasKeepsStayingWidgetsAndHidesTheOthers)
{
    SplitViewController controller({new SplitArea(QStringLiteral("a"), {.size = 100}),
                                    new SplitArea(QStringLiteral("b"), {})});
    Contents contents;
    SplitView view(&controller, contents.contentFor());
    contents.view = &view;
    view.setTheme(testTheme());
    view.resize(510, 200);
    view.show();
    // Created before `contents.view` was set: the view takes them in anyway.
    QPointer<QWidget> a = contents.widgets.value(QStringLiteral("a"));
    QPointer<QWidget> b = contents.widgets.value(QStringLiteral("b"));
    EXPECT_EQ(contents.asked, (QStringList{"a", "b"}));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(view.isAncestorOf(a) && view.isAncestorOf(b));
    EXPECT_TRUE(a->isVisible() && b->isVisible());

    contents.asked.clear();
    QPointer<SplitArea> oldA = controller.areaById(QStringLiteral("a"));
    QPointer<SplitArea> keptB = controller.areaById(QStringLiteral("b"));
    controller.setAreas({keptB, new SplitArea(QStringLiteral("c"), {.size = 100})});
    EXPECT_EQ(contents.asked, (QStringList{"b", "c"}));
    QPointer<QWidget> c = contents.widgets.value(QStringLiteral("c"));

    ASSERT_TRUE(a) << "a widget whose area went away is never deleted";
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(view.isAncestorOf(a));
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(c && c->isVisible());
    EXPECT_EQ(QRect(b->mapTo(&view, QPoint(0, 0)), b->size()), QRect(0, 0, 400, 200));
    EXPECT_EQ(QRect(c->mapTo(&view, QPoint(0, 0)), c->size()), QRect(410, 0, 100, 200));

    // The controller deletes areas it no longer holds, and only those.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(oldA);
    EXPECT_TRUE(keptB);
    EXPECT_EQ(controller.ids(), (QStringList{"b", "c"}));
    EXPECT_EQ(controller.areaById(QStringLiteral("a")), nullptr);

    // Coming back, the same widget is shown again.
    controller.setAreas({new SplitArea(QStringLiteral("a"), {.size = 100}), keptB.data()});
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(QRect(a->mapTo(&view, QPoint(0, 0)), a->size()), QRect(0, 0, 100, 200));
}

TEST(SplitViewTest, ContentIsClippedToItsArea)
{
    SplitViewController controller({new SplitArea(QStringLiteral("a"), {.size = 100}),
                                    new SplitArea(QStringLiteral("b"), {})});
    QWidget* wide = nullptr;
    SplitView view(&controller, [&](const QString& id) -> QWidget* {
        if (id != QLatin1String("a"))
            return nullptr;
        wide = new QWidget;
        wide->setMinimumWidth(300);
        return wide;
    });
    view.setTheme(testTheme());
    view.resize(510, 200);
    view.show();
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(view.isAncestorOf(wide));
    EXPECT_EQ(wide->visibleRegion().boundingRect(), QRect(0, 0, 100, 200));
}

TEST(SplitViewTest, AnAreaChangeRelaysOutAtOnceAndEmitsOnlyRealChanges)
{
    SplitViewController controller(
        {new SplitArea(QStringLiteral("nav"), {.max = 360.0, .size = 0.0}),
         new SplitArea(QStringLiteral("work"), {.min = 670, .flex = 1})});
    Contents contents;
    SplitView view(&controller, contents.contentFor());
    view.setTheme(testTheme());
    view.resize(1210, 400);
    view.show();
    SplitArea* nav = controller.areaById(QStringLiteral("nav"));
    QWidget* navContent = contents.widgets.value(QStringLiteral("nav"));
    QWidget* workContent = contents.widgets.value(QStringLiteral("work"));
    int changes = 0;
    QObject::connect(&controller, &SplitViewController::areaChanged, [&](SplitArea* area) {
        EXPECT_EQ(area, nav);
        ++changes;
    });

    // Frames of an opening animation to 280.
    for (int frame = 0; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        const double t = frame / 10.0;
        nav->setMin(0);
        nav->setMax(360.0);
        nav->setSize(t * 280);
        EXPECT_DOUBLE_EQ(view.areaWidth(QStringLiteral("nav")), t * 280);
        EXPECT_EQ(navContent->width(), int(std::lround(t * 280)));
        EXPECT_EQ(workContent->mapTo(&view, QPoint(0, 0)).x(), int(std::lround(t * 280)) + 10);
        EXPECT_EQ(workContent->width(), 1200 - int(std::lround(t * 280)));
    }
    // Min and max were set to what they already were: only the sizes counted.
    EXPECT_EQ(changes, 10);

    nav->setMin(180);
    nav->setSize(280.0);
    EXPECT_EQ(changes, 11);
    EXPECT_DOUBLE_EQ(view.areaWidth(QStringLiteral("nav")), 280);
    EXPECT_DOUBLE_EQ(view.areaWidth(QStringLiteral("missing")), 0);
}

TEST(SplitViewTest, AreasDeletedElsewhereLeaveTheController)
{
    SplitViewController controller(
        {new SplitArea(QStringLiteral("a"), {}), new SplitArea(QStringLiteral("b"), {})});
    SplitView view(&controller, [](const QString&) { return new QWidget; });
    int replaced = 0;
    QObject::connect(&controller, &SplitViewController::areasChanged, [&] { ++replaced; });

    delete controller.areaById(QStringLiteral("a"));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(controller.ids(), QStringList{"b"});
    EXPECT_EQ(view.dividerCount(), 0);
}

} // namespace

namespace {

TEST(SplitViewTest, TheGrabAreaLiesOverTheNeighboursAndTakesNoRoom)
{
    SplitViewController controller({new SplitArea(QStringLiteral("a"), {.size = 200.0}),
                                    new SplitArea(QStringLiteral("b"), {})});
    // The view adopts its contents.
    auto* a = new QWidget;
    auto* b = new QWidget;
    SplitView view(&controller, [&](const QString& id) { return id == "a" ? a : b; });
    SplitViewTheme theme;
    theme.dividerThickness = 1;
    theme.grabBuffer = 4;
    view.setTheme(theme);
    view.resize(501, 100);
    view.show();
    EXPECT_DOUBLE_EQ(view.areaWidth(QStringLiteral("b")), 300);
    QWidget* handle = view.dividerHandle(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->geometry(), QRect(196, 0, 9, 100));
    // Above the areas, so the press reaches the divider.
    EXPECT_EQ(view.childAt(QPoint(198, 50)), handle);
}

} // namespace
