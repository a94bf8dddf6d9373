#include "widgets/common/drawer/drawer_helper.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

QHash<const QWidget*, std::function<void()>>& drawers() {
    static QHash<const QWidget*, std::function<void()>> registry;
    return registry;
}

const std::function<void()>* closerAround(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const auto it = drawers().constFind(w);
        if (it != drawers().constEnd())
            return &it.value();
    }
    return nullptr;
}

} // namespace

void DrawerHelper::registerStartDrawer(QWidget* drawer, std::function<void()> close) {
    if (!drawer)
        return;
    drawers().insert(drawer, std::move(close));
    QObject::connect(drawer, &QObject::destroyed, [drawer] { drawers().remove(drawer); });
}

bool DrawerHelper::isInsideStartDrawer(const QWidget* context) {
    return closerAround(context) != nullptr;
}

void DrawerHelper::closeDrawerDelayed(QWidget* context) {
    if (!context)
        return;
    QPointer<QWidget> guard(context);
    QTimer::singleShot(0, context, [guard] {
        if (!guard || !guard->isVisible())
            return;
        if (const std::function<void()>* close = closerAround(guard); close && *close)
            (*close)();
    });
}
