#pragma once

#include <QString>

#include <functional>

// The privacy-policy version the user accepted, kept in "current_policy_version.txt" in the
// documents folder.
struct PrivacyPolicyConsentStore {
    static constexpr const char* kCurrentPolicyVersion = "2026-04-16-v1";
    static constexpr const char* kPolicyVersionFileName = "current_policy_version.txt";

    struct CheckResult {
        bool needsConsent = true;
        bool firstLaunch = true;
    };

    // A missing file is a first launch; another version needs consent again. A file that
    // cannot be read counts as a first launch (logged).
    static CheckResult check(const std::function<QString()>& documents);
    // Writes the current version; a failure is logged.
    static void saveCurrentVersion(const std::function<QString()>& documents);
    // Whether the current version is accepted, in the application's documents folder.
    static bool isCurrentVersionAccepted();
};
