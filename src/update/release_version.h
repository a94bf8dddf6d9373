#pragma once

#include <QString>

#include <array>

// "1.2.3-beta+45" → {1, 2, 3}: build metadata dropped, each part's leading digits, missing
// parts 0. A pre-release suffix does not count.
std::array<qint64, 3> semverTriplet(const QString& version);

// Whether the remote release is newer than the running build: the version cores decide, then
// the build numbers, a running build number that is not an integer counting as 0.
bool isRemoteBuildNewer(const QString& runningBuild, const QString& runningVersion,
                        qint64 remoteBuild, const QString& remoteVersion);
