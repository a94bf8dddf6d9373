/*
 * Covers the CSS and script that carry the chosen preview font into a page, and the lock that
 * keeps zoom input away from a web view. The font checks compare exact text, using names that try
 * to break out of their string. The lock check installs the lock on a plain widget, adds children
 * afterwards, and counts which synthetic events reach the innermost one.
 */
#include "widgets/common/web_view/preview_font_css.h"
#include "widgets/common/web_view/web_view_zoom_lock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>

namespace {

TEST(PreviewFontCss, StyleSheetQuotesTheChosenFont) {
    struct Case {
        std::optional<QString> id;
        QString value;
    };
    // A missing or blank id gives the generic families alone; other names are trimmed, quoted and
    // put in front of them. A newline becomes a backslash, the letter a and a space, and that
    // space ends the CSS escape without being part of the name.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("system-ui, sans-serif")},
        {QStringLiteral("   "), QStringLiteral("system-ui, sans-serif")},
        {QStringLiteral(" Inter "), QStringLiteral("\"Inter\", system-ui, sans-serif")},
        // A font name cannot end the declaration or the rule.
        {QStringLiteral("a\"; } body { display: none } x {"),
         QStringLiteral("\"a\\\"; } body { display: none } x {\", system-ui, sans-serif")},
        {QStringLiteral("back\\slash\nline"), QStringLiteral("\"back\\\\slash\\a line\", system-ui, sans-serif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(PreviewFontCss::styleSheet(c.id),
                  QStringLiteral(":root {\n  --quodo-preview-font-family: ") + c.value +
                      QStringLiteral(";\n}\n"));
    }
}

TEST(PreviewFontCss, InjectionKeepsTheSheetAStringLiteral) {
    const QString script = PreviewFontCss::injectionScript(QStringLiteral("x\"</style>'\n"));
    // The sheet is the single element of an array literal read back with [0]. Only the double
    // quote and the newline need escaping in it.
    EXPECT_TRUE(script.contains(QStringLiteral("[\"x\\\"</style>'\\n\"][0]")))
        << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("'quodo-preview-font'")));
}

// Records the wheel events that get through.
class WheelSink final : public QWidget {
public:
    using QWidget::QWidget;
    int wheels = 0;
    int gestures = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
    // An event filter that swallows an event stops it before this method, so neither counter moves
    // for blocked input.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::NativeGesture)
            ++gestures;
        return QWidget::event(event);
    }
};

TEST(WebViewZoomLock, ControlWheelAndPinchNeverReachARenderWidgetAddedLater) {
    QWidget view;
    WebViewZoomLock::install(&view);
    // The web engine adds its render widget (and its children) after the view exists.
    auto* holder = new QWidget(&view);
    auto* render = new WheelSink(holder);

    auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(render, &event);
    };
    // Shift alone passes, while Control blocks the event even when Shift is held too, so the count
    // stays at 2.
    wheel(Qt::NoModifier);
    wheel(Qt::ShiftModifier);
    EXPECT_EQ(render->wheels, 2);
    wheel(Qt::ControlModifier);
    wheel(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(render->wheels, 2);

    const QPointingDevice* pad = QPointingDevice::primaryPointingDevice();
    for (Qt::NativeGestureType type : {Qt::ZoomNativeGesture, Qt::SmartZoomNativeGesture}) {
        QNativeGestureEvent pinch(type, pad, 1, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), 0.5,
                                  QPointF(), 0);
        QApplication::sendEvent(render, &pinch);
    }
    EXPECT_EQ(render->gestures, 0);
    // Panning is a native gesture as well, so its arrival shows that the lock picks out the zoom
    // kinds and does not drop all gestures.
    QNativeGestureEvent pan(Qt::PanNativeGesture, pad, 1, QPointF(5, 5), QPointF(5, 5),
                            QPointF(5, 5), 0, QPointF(1, 1), 0);
    QApplication::sendEvent(render, &pan);
    EXPECT_EQ(render->gestures, 1);
}

} // namespace
