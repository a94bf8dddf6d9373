#pragma once

#include <QString>

// A text for a menu item or a button shown as it reads: Qt takes a single "&" there for a
// mnemonic marker ("Find & Replace" would show "Find _Replace"), so each one is doubled.
inline QString literalAmpersands(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
