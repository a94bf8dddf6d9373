#pragma once

#include "update/platform_installer.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace testing_support {

// The desktop's side of an update, recorded instead of done: which package went to the
// installer, which folder was shown, whether the application was asked to quit.
class RecordingInstaller final : public PlatformInstaller {
public:
    // A .deb: what the desktop's package installer makes of it (`openResult` false: failed).
    QCoro::Task<PackageHandOver> handOverPackage(QString path, QString mimeType) override {
        opened << path;
        mimeTypes << mimeType;
        co_return openResult ? handOver : PackageHandOver::failed;
    }
    bool openLocalInstaller(const QString& path) override {
        opened << path;
        return openResult;
    }
    bool openFolder(const QString& folder) override {
        folders << folder;
        return true;
    }
    bool openStoreUri(const QUrl& url) override {
        storeLinks << url;
        return true;
    }
    void quitApplication() override { ++quits; }

    QStringList opened;
    QStringList mimeTypes;
    PackageHandOver handOver = PackageHandOver::taken;
    QStringList folders;
    QList<QUrl> storeLinks;
    int quits = 0;
    bool openResult = true;
};

} // namespace testing_support
