#pragma once

#include <QString>

// The version and build number of this build. They live in one generated source, so a build
// that differs only in its build number recompiles that file alone.
namespace app_version {
QString version();
QString buildNumber();
} // namespace app_version
