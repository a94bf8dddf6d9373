#pragma once

#include <QColor>
#include <QIcon>

// The few Material-style icons the shell draws itself, painted on a 24-unit grid.
enum class AppIconKind {
    menu,
    add,
    close,
    checkBox,
    checkBoxOutlineBlank,
    arrowDropDown,
};

QIcon appIcon(AppIconKind kind, int size, const QColor& color);
