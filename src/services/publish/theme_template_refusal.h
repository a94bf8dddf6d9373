#pragma once

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <optional>

// The user's words for the core's refusal of a theme's templates (too large, unreadable, nested
// too deep) or of a theme zip's entry whose name the file system cannot hold, which is what a
// preview with such a theme fails with; none for any other error.
struct ThemeTemplateRefusal {
    Q_DECLARE_TR_FUNCTIONS(ThemeTemplateRefusal)

public:
    static std::optional<QString> describe(const std::exception& error);
};
