#pragma once

#include <QString>

// The values of the space fields of the notes import and export pages. A user space is its id.
namespace ExchangeSpaceToken {
inline const QString importUnset = QStringLiteral("__exchange_import_unset__");
inline const QString exportAll = QStringLiteral("__exchange_export_all__");
inline const QString inbox = QStringLiteral("__exchange_inbox__");
} // namespace ExchangeSpaceToken
