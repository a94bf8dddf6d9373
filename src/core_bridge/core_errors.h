#pragma once

#include "platform/app_error.h"

// The core reported an error; carries the core's message. Text form "CoreCallError(message)".
class CoreCallError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("CoreCallError"); }
    QString toString() const override { return typeName() + u'(' + message() + u')'; }
};

// The core panicked, or a synchronous dispatch failed. Text form "CorePanicError(message)".
class CorePanicError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("CorePanicError"); }
    QString toString() const override { return typeName() + u'(' + message() + u')'; }
};

// The error of a call whose error payload is a plain text; its text form is that text.
class CoreTextError : public GenericError {
public:
    using GenericError::GenericError;
};

// Ends an event stream; an ordinary call that receives it sees it as an error.
class CoreStreamEnd : public AppError {
public:
    CoreStreamEnd() : AppError(QStringLiteral("end of stream")) {}
    QString typeName() const override { return QStringLiteral("CoreStreamEnd"); }
};

// How a core error is shown to the user: the type word CoreCallError reads "Error".
QString userVisibleCoreError(const QString& errorText);
