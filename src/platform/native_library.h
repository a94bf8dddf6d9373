#pragma once

#include <QString>

#include <memory>

// The platform's form of a shared library: its file name ("name.dll" on Windows,
// "libname.so" elsewhere), and opening it by path or by bare name.
class NativeLibrary {
public:
    static QString fileNameFor(const QString& baseName);

    // Opens the library; throws ArgumentError with the loader's own message on failure.
    static std::shared_ptr<NativeLibrary> open(const QString& pathOrName);

    // The symbol's address, or null (then lastError() says why).
    void* resolve(const char* symbol);
    QString lastError() const;

    ~NativeLibrary();

private:
    NativeLibrary() = default;
    struct Private;
    std::unique_ptr<Private> d;
};
