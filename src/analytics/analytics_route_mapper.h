#pragma once

#include <QString>

#include <optional>

// The page a route is reported as; routes that are not pages of their own are not tracked.
struct AnalyticsRouteMapper {
    static std::optional<QString> mapUriPath(const QString& path);
};
