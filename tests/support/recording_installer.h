#pragma once

#include "update/platform_installer.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace testing_support {

// The desktop's side of an update, recorded instead of done: which package went to which
// handler, which folder was shown, whether the application was asked to quit. The desktop
// has a package installer and a file manager unless a test takes them away.
class RecordingInstaller final : public PlatformInstaller {
public:
    RecordingInstaller() { desktop = std::make_shared<Desktop>(*this); }

    QCoro::Task<QString> manualInstallCommandFor(QString path) override {
        co_return manualInstallCommand(path, adminTools);
    }
    bool openLocalInstaller(const QString& path) override {
        opened << path;
        return openResult;
    }
    bool openStoreUri(const QUrl& url) override {
        storeLinks << url;
        return true;
    }
    void quitApplication() override { ++quits; }

    // The default handlers: of a .deb, and of folders.
    std::optional<DesktopHandler> packageHandler =
        DesktopHandler{QStringLiteral("gdebi.desktop"), {QStringLiteral("PackageManager")}};
    std::optional<DesktopHandler> fileManager =
        DesktopHandler{QStringLiteral("pcmanfm.desktop"), {QStringLiteral("FileManager")}};
    // Whether a handler opens what it is given.
    bool openResult = true;
    AdminTools adminTools{false, true, false};

    // Files handed to a handler, the types asked about, folders shown.
    QStringList opened;
    QStringList mimeTypes;
    QStringList folders;
    QList<QUrl> storeLinks;
    int quits = 0;

private:
    class Desktop final : public DesktopOpener {
    public:
        explicit Desktop(RecordingInstaller& owner) : m_owner(owner) {}
        QCoro::Task<std::optional<DesktopHandler>> defaultHandler(QString mimeType) override {
            m_owner.mimeTypes << mimeType;
            m_lastType = mimeType;
            // A copy: the task's result is moved out of what it returns.
            std::optional<DesktopHandler> handler = mimeType == QLatin1String(folderType)
                                                        ? m_owner.fileManager
                                                        : m_owner.packageHandler;
            co_return handler;
        }
        QCoro::Task<bool> open(QString path) override {
            (m_lastType == QLatin1String(folderType) ? m_owner.folders : m_owner.opened) << path;
            co_return m_owner.openResult;
        }

    private:
        RecordingInstaller& m_owner;
        QString m_lastType;
    };
};

} // namespace testing_support
