#include "platform/app_error.h"

#include <QException>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

AppError::AppError(QString message)
    : m_message(std::move(message)), m_stackTrace(StackTrace::current(1))
{
}

QString AppError::toString() const
{
    return typeName() + QStringLiteral(": ") + m_message;
}

const char* AppError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = toString().toUtf8();
    return m_what.constData();
}

namespace {

// What a worker threw, when QtConcurrent hands it on wrapped (it keeps only QExceptions as
// they are); null for any other error.
std::exception_ptr wrappedError(const std::exception& error)
{
    if (auto* wrapper = dynamic_cast<const QUnhandledException*>(&error))
        return wrapper->exception();
    return nullptr;
}

// `read` of a caught error: empty for none, "unknown error" for one that is no exception.
template <typename Read>
QString readCaught(const std::exception_ptr& error, Read read)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return read(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString errorText(const std::exception& error)
{
    if (const std::exception_ptr inner = wrappedError(error))
        return errorText(inner);
    if (auto* own = dynamic_cast<const AppError*>(&error))
        return own->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error)
{
    return readCaught(error, [](const std::exception& e) { return errorText(e); });
}

QString errorMessage(const std::exception& error)
{
    if (const std::exception_ptr inner = wrappedError(error))
        return errorMessage(inner);
    if (auto* own = dynamic_cast<const AppError*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

QString errorMessage(const std::exception_ptr& error)
{
    return readCaught(error, [](const std::exception& e) { return errorMessage(e); });
}

QString errorTypeName(const std::exception& error)
{
    if (const std::exception_ptr inner = wrappedError(error)) {
        try {
            std::rethrow_exception(inner);
        } catch (const std::exception& e) {
            return errorTypeName(e);
        } catch (...) {
        }
    }
    if (auto* own = dynamic_cast<const AppError*>(&error))
        return own->typeName();
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    QString out = status == 0 && name ? QString::fromLatin1(name)
                                      : QString::fromLatin1(typeid(error).name());
    std::free(name);
    return out;
}

StackTrace errorStackTrace(const std::exception& error)
{
    if (auto* own = dynamic_cast<const AppError*>(&error))
        return own->stackTrace();
    return StackTrace::current(1);
}
