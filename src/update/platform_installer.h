#pragma once

#include "platform/service_provider.h"

#include <QString>
#include <QUrl>

#include <functional>

// Hands a verified package to the desktop. Nothing downloaded is ever run by the application:
// a .deb goes to the desktop's package installer (its default handler) and the application
// then quits through its ordinary quit path, which saves the open note; a .tar.gz is shown in
// the file manager. Tests replace the provider to see the hand-over.
class PlatformInstaller {
public:
    virtual ~PlatformInstaller() = default;

    // True when the package was handed over; `beforeExit` runs before the application quits.
    bool installByPlatform(const QString& path, const std::function<void()>& beforeExit);

    // The default handler of the file.
    virtual bool openLocalInstaller(const QString& path);
    virtual bool openFolder(const QString& folder);
    virtual bool openStoreUri(const QUrl& url);
    // Asks the application to quit the ordinary way (the window saves before it closes).
    virtual void quitApplication();
};

inline const ServiceProvider<PlatformInstaller> platformInstallerProvider;
