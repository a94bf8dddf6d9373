#include "platform/native_library.h"

#include "platform/app_error.h"

#include <QLibrary>

struct NativeLibrary::Private {
    QLibrary library;
};

QString NativeLibrary::fileNameFor(const QString& baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("lib") + baseName + QStringLiteral(".dylib");
#else
    return QStringLiteral("lib") + baseName + QStringLiteral(".so");
#endif
}

std::shared_ptr<NativeLibrary> NativeLibrary::open(const QString& pathOrName)
{
    std::shared_ptr<NativeLibrary> lib(new NativeLibrary);
    lib->d = std::make_unique<Private>();
    lib->d->library.setFileName(pathOrName);
    // The core library's symbols stay private to it.
    lib->d->library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib->d->library.load())
        throw ArgumentError(lib->d->library.errorString());
    return lib;
}

void* NativeLibrary::resolve(const char* symbol)
{
    return reinterpret_cast<void*>(d->library.resolve(symbol));
}

QString NativeLibrary::lastError() const
{
    return d->library.errorString();
}

// Never unloaded: the core keeps threads and callbacks into it for the life of the process.
NativeLibrary::~NativeLibrary() = default;
