/*
 * Brings in the web engine library on the first request for an entry point and keeps one state for
 * the whole process. A request first looks in the cached answers, then has the library opened and
 * checked, then calls the exported function and stores what it returned. Failure at either stage
 * is remembered as well, so nothing is tried a second time.
 */
#include "widgets/common/web_view/web_engine_module.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "platform/native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>

#include <memory>

namespace {

struct Module {
    std::shared_ptr<NativeLibrary> library;
    // Set before the attempt, so a failed load is final: later calls get null without touching the
    // disk or logging again.
    bool tried = false;
    // Answers by entry name, null ones included.
    QHash<QByteArray, void*> entries;
};

Module& module() {
    static Module m;
    return m;
}

NativeLibrary* load() {
    Module& m = module();
    if (m.tried)
        return m.library.get();
    m.tried = true;
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(WebEngineModule::fileName());
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<NativeLibrary> library;
    try {
        library = NativeLibrary::open(path);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("WebEngineModule: cannot load the web engine module ") +
                       path + QStringLiteral(": ") + errorText(error));
        return nullptr;
    }
    // The module takes the layers' code and state from the program; a program built without
    // exporting its symbols fails the load above, and one whose module carried its own copies
    // fails here.
    using SharesHost = bool (*)(const void*);
    auto sharesHost = reinterpret_cast<SharesHost>(library->resolve("tulm_web_engine_shares_host"));
    // The anchor's address matches only if the module's symbols resolved to the program's own; a
    // second copy of the kit would have another address.
    if (!sharesHost || !sharesHost(WebEngineModule::stateAnchor())) {
        appLog().error(QStringLiteral("WebEngineModule: the module does not use this program's "
                                      "state (the program exports no symbols): ") +
                       path);
        return nullptr;
    }
    // Stored only after the check, so loaded() stays false for a rejected library.
    m.library = std::move(library);
    appLog().debug(QStringLiteral("WebEngineModule: loaded in %1 ms").arg(timer.elapsed()));
    return m.library.get();
}

} // namespace

QString WebEngineModule::fileName() {
    return NativeLibrary::fileNameFor(QStringLiteral("tulm_web_engine"));
}

void* WebEngineModule::entry(const char* name) {
    Module& m = module();
    const QByteArray key(name);
    // A stored null counts as found, which keeps a missing entry from being logged again.
    if (const auto it = m.entries.constFind(key); it != m.entries.constEnd())
        return it.value();
    void* object = nullptr;
    if (NativeLibrary* library = load()) {
        using Entry = void* (*)();
        if (auto* function = reinterpret_cast<Entry>(library->resolve(name)))
            object = function();
        else
            appLog().error(QStringLiteral("WebEngineModule: missing entry ") + QLatin1String(name) +
                           QStringLiteral(": ") + library->lastError());
    }
    m.entries.insert(key, object);
    return object;
}

const void* WebEngineModule::stateAnchor() {
    static const char anchor = 0;
    return &anchor;
}

bool WebEngineModule::loaded() {
    return module().library != nullptr;
}
