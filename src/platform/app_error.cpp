#include "platform/app_error.h"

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

QString errorText(const std::exception& error)
{
    if (auto* own = dynamic_cast<const AppError*>(&error))
        return own->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString errorTypeName(const std::exception& error)
{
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
