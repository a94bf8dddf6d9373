#pragma once

#include "services/quodo_web_view_environment.h"

#include <QCoreApplication>

namespace testing_support {

// The web engine's set-up as the application has it when it makes its first web view, for a
// test program that links the web-engine module and opens real web views; call it from a
// namespace-scope initialiser, before the application object exists.
inline bool registerQuodoSchemeForWebViews() {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QuodoWebViewEnvironment::registerScheme();
    return true;
}

} // namespace testing_support
