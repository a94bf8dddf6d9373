#pragma once

#include "platform/stack_trace.h"

#include <QString>

#include <exception>

// Base of the application's own error types. Each carries its message, the type name used in
// its text form ("TypeName(message)" or "TypeName: message") and the stack where it was raised.
class AppError : public std::exception {
public:
    explicit AppError(QString message);

    virtual QString typeName() const = 0;
    const QString& message() const { return m_message; }
    const StackTrace& stackTrace() const { return m_stackTrace; }
    virtual QString toString() const;
    const char* what() const noexcept override;

private:
    QString m_message;
    StackTrace m_stackTrace;
    mutable QByteArray m_what;
};

#define TULM_DECLARE_ERROR(Name)                                                                  \
    class Name : public AppError {                                                                 \
    public:                                                                                        \
        using AppError::AppError;                                                                  \
        QString typeName() const override { return QStringLiteral(#Name); }                        \
    };

// A call made in a state that does not allow it (bridge not initialised, buffer handed twice…).
TULM_DECLARE_ERROR(StateError)
// A bad argument, or a missing native entry point.
TULM_DECLARE_ERROR(ArgumentError)
// A value outside its allowed range, for example a reply shorter than its layout.
TULM_DECLARE_ERROR(RangeError)
// Malformed data, for example invalid UTF-8.
TULM_DECLARE_ERROR(FormatError)
// An operation that has no implementation, for example an unknown union tag.
TULM_DECLARE_ERROR(UnimplementedError)
// Anything else; its text form is the bare message.
class GenericError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("Error"); }
    QString toString() const override { return message(); }
};

// Text form of any caught exception.
QString errorText(const std::exception& error);
// The same for a caught error: empty for none, "unknown error" for one that is no exception.
QString errorText(const std::exception_ptr& error);
// What a user reads of an error: its message alone, without the type name around it.
QString errorMessage(const std::exception& error);
// The same for a caught error: empty for none, "unknown error" for one that is no exception.
QString errorMessage(const std::exception_ptr& error);
// Type name of any caught exception ("StateError", "CoreCallError", or the C++ type).
QString errorTypeName(const std::exception& error);
// Where the error was raised when it is one of ours; the catching stack otherwise.
StackTrace errorStackTrace(const std::exception& error);
