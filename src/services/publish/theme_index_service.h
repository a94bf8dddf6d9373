#pragma once

#include "models/publish/sitrox_theme.h"
#include "platform/service_provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// The catalogue of site themes: the theme index document, fetched from its mirrors in order
// (path "/themes/sitrox-publish-themes.json" on each), and the themes' cover images. The mirror
// hosts are build settings (TULM_THEME_INDEX_HOSTS); a build without them lists the themes the
// core has built in, from an index document shipped with the application.
class ThemeIndexService {
public:
    struct Options {
        // Index addresses in the order they are tried; empty: the shipped document.
        QStringList indexUrls;
        int indexTimeoutMs = 15000;
        qint64 maxIndexBytes = 1024 * 1024;
        int coverTimeoutMs = 15000;
        qint64 maxCoverBytes = qint64(2) * 1024 * 1024;
    };

    explicit ThemeIndexService(Ref& ref);
    explicit ThemeIndexService(Options options);
    virtual ~ThemeIndexService() = default;

    // The themes in catalogue order. Mirrors are read within maxIndexBytes and indexTimeoutMs,
    // never through a redirect. Each failing mirror is logged and the next one tried; the
    // last failure passes on when all fail. A document with one unreadable entry fails whole.
    virtual QCoro::Task<QList<SitroxTheme>> loadThemes();
    // The bytes of a cover image (http and https only, at most maxCoverBytes within
    // coverTimeoutMs, no redirect); fails otherwise.
    virtual QCoro::Task<QByteArray> loadCover(QString url);

    // The index addresses of this build, from its mirror hosts.
    static QStringList themeIndexUrls();
    const Options& options() const { return m_options; }

private:
    Options m_options;
};

inline const ServiceProvider<ThemeIndexService> themeIndexServiceProvider;
