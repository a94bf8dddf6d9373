// The first web view of a running application, as the preview panel will open it: started by
// bench/startup/startup_bench.py --probe, which measures the process tree around it.
//
// Sets up like the application (scheme, sandbox policy, deferred OpenGL context), shows a window,
// prints "ready" and waits for a line on standard input; then shows a DeferredWebViewHost with a
// small page of the private scheme and prints "loaded <ms>" once the page finished loading.
#include "platform/web_engine_sandbox.h"
#include "services/quodo_scheme_handler.h"
#include "services/quodo_web_view_environment.h"
#include "widgets/common/web_view/deferred_web_view_host.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    prepareWebViewEnvironment();
    applyWebEngineSandboxPolicy();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TulmNote"));
    QApplication::setApplicationName(QStringLiteral("TulmNote"));

    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("home")));
    window.setCentralWidget(central);
    window.resize(1200, 800);
    window.show();

    QElapsedTimer opened;
    QTimer::singleShot(1000, &app, [&] {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        opened.start();
        auto* host = new DeferredWebViewHost([&](QWebEngineView* view) {
            QuodoWebViewEnvironment::schemeHandler()->registerHost(
                QStringLiteral("preview"), [](QWebEngineUrlRequestJob* job) {
                    auto* body = new QBuffer(job);
                    body->setData("<html><body><h1>Preview</h1><p>A note.</p></body></html>");
                    job->reply("text/html", body);
                });
            QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) {
                std::printf("loaded %lld %s\n", static_cast<long long>(opened.elapsed()),
                            ok ? "ok" : "failed");
                std::fflush(stdout);
            });
            view->load(QUrl(QStringLiteral("quodo://preview/index.html")));
        });
        layout->addWidget(host, 1);
    });
    return app.exec();
}
