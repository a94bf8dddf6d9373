#include "platform/deferred_gl_share_context.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Exported by QtGui without a public header; the web engine reaches the share context the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

QOpenGLContext* g_context = nullptr;
bool g_created = false;

void deleteContext() {
    if (qt_gl_global_share_context() == g_context)
        qt_gl_set_global_share_context(nullptr);
    delete g_context;
    g_context = nullptr;
}

} // namespace

void installDeferredGlShareContext() {
    if (QCoreApplication::instance() || qt_gl_global_share_context())
        return;
    g_context = new QOpenGLContext;
    g_created = false;
    qt_gl_set_global_share_context(g_context);
    // Removed again with the other application-wide objects, before the platform goes away.
    qAddPostRoutine(deleteContext);
}

bool createDeferredGlShareContext() {
    if (!g_context || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    if (!g_created) {
        g_created = true;
        // Made before the screens existed: it needs one now.
        g_context->setScreen(QGuiApplication::primaryScreen());
        g_context->setFormat(QSurfaceFormat::defaultFormat());
        g_context->create();
    }
    return g_context->isValid();
}

bool glShareContextDeferred() {
    return g_context && !g_created;
}
