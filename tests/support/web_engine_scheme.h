#pragma once

#include "services/quodo_scheme_handler.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>

namespace testing_support {

// The scheme as the application registers it, before the application object exists; call it
// from a namespace-scope initialiser of a test that opens real web views.
inline bool registerQuodoSchemeForWebViews() {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (QWebEngineUrlScheme::schemeByName(QByteArray(QuodoSchemeHandler::kScheme)).name().isEmpty()) {
        QWebEngineUrlScheme scheme(QByteArray(QuodoSchemeHandler::kScheme));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    return true;
}

} // namespace testing_support
