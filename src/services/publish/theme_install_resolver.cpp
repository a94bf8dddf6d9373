#include "services/publish/theme_install_resolver.h"

#include "platform/app_error.h"
#include "platform/bounded_reply.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/publish/theme_expression.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>

#include <memory>

ThemeInstallResolver::ThemeInstallResolver(Ref&)
    : ThemeInstallResolver([] { return getAppDocumentsDirectory(); }, Limits{}) {}

ThemeInstallResolver::ThemeInstallResolver(std::function<QString()> documentsDirectory,
                                           Limits limits)
    : m_documents(std::move(documentsDirectory)), m_limits(limits) {}

QCoro::Task<ThemeInstallParams> ThemeInstallResolver::resolveForPreview(QString expression) {
    const ThemeExpressionClassification c = ThemeExpressionParser::classify(expression);
    if (c.expression.isEmpty())
        throw StateError(QStringLiteral("theme expression is empty"));
    switch (c.kind) {
    case ThemeExpressionKind::invalid:
        throw StateError(QStringLiteral("invalid theme expression: ") + c.expression);
    case ThemeExpressionKind::remoteRef:
        co_return ThemeInstallParams{};
    case ThemeExpressionKind::localZip: {
        const std::optional<QString> file =
            ThemePaths::resolveLocalZipFile(m_documents(), c.expression);
        if (!file)
            throw StateError(QStringLiteral("local theme zip not found: ") + c.expression);
        co_return ThemeInstallParams{*file};
    }
    case ThemeExpressionKind::downloadUrl:
        break;
    }
    const QString documents = m_documents();
    const QString target = ThemePaths::cachedZipFileForUrl(documents, c.expression);
    const QFileInfo cached(target);
    if (cached.isFile() && cached.size() > 0)
        co_return ThemeInstallParams{target};
    if (!QDir().mkpath(ThemePaths::cacheThemesDir(documents)))
        throw StateError(QStringLiteral("cannot create ") + ThemePaths::cacheThemesDir(documents));
    try {
        auto task = download(c.expression, target);
        co_await task;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("downloading the theme zip failed url=") + c.expression +
                           QStringLiteral(" "),
                       error);
        if (QFileInfo::exists(target) && !QFile::remove(target))
            appLog().error(QStringLiteral("deleting the incomplete theme zip failed path=") +
                           target);
        throw;
    }
    co_return ThemeInstallParams{target};
}

QCoro::Task<void> ThemeInstallResolver::clearUrlThemeCacheIfNeeded(QString expression) {
    const ThemeExpressionClassification c = ThemeExpressionParser::classify(expression);
    if (c.kind != ThemeExpressionKind::downloadUrl)
        co_return;
    try {
        ThemePaths::deleteCachedZipForUrl(m_documents(), c.expression);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("clearing the URL theme cache failed url=") + c.expression +
                           QStringLiteral(" "),
                       error);
        throw;
    }
}

QCoro::Task<void> ThemeInstallResolver::download(QString url, QString target) {
    // Both deleted later: a limit's abort resumes this coroutine from inside the reply's signals.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> client(
        new QNetworkAccessManager, [](QNetworkAccessManager* c) { c->deleteLater(); });
    QNetworkRequest request{QUrl(url)};
    BoundedReply::prepare(request);
    // Written beside the target and renamed only when whole: no partial zip is ever left.
    // Removed with this frame when not committed; the sink holds it weakly, as the reply
    // outlives the frame.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("cannot write ") + target + QStringLiteral(": ") +
                         file.errorString());
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        client->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* raw = reply.get();
    BoundedReply::Limits limits;
    limits.maxBytes = m_limits.maxBytes;
    limits.totalMs = m_limits.totalTimeoutMs;
    limits.idleMs = m_limits.idleTimeoutMs;
    limits.phases.connectMs = m_limits.connectTimeoutMs;
    QPointer<BoundedReply> bounded = BoundedReply::attach(
        raw, limits, [out = QPointer<QSaveFile>(&file)](const QByteArray& chunk) {
            return out && out->write(chunk) == chunk.size();
        });
    co_await qCoro(raw).waitForFinished();
    if (const std::optional<BoundedReply::Breach> breach = bounded->breach()) {
        switch (*breach) {
        case BoundedReply::Breach::phase:
            throw StateError(QStringLiteral("no answer within %1 s when downloading theme")
                                 .arg(m_limits.connectTimeoutMs / 1000.0));
        case BoundedReply::Breach::idle:
            throw StateError(QStringLiteral("no data within %1 s when downloading theme")
                                 .arg(m_limits.idleTimeoutMs / 1000.0));
        case BoundedReply::Breach::tooLarge:
            throw StateError(QStringLiteral("theme zip is larger than %1 MiB")
                                 .arg(m_limits.maxBytes / (1024.0 * 1024.0)));
        case BoundedReply::Breach::sink:
            throw StateError(QStringLiteral("cannot write ") + target + QStringLiteral(": ") +
                             file.errorString());
        case BoundedReply::Breach::total:
        case BoundedReply::Breach::redirect:
            throw StateError(bounded->describe() + QStringLiteral(" when downloading theme"));
        }
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        throw StateError(QStringLiteral("HTTP %1 when downloading theme").arg(status.toInt()));
    if (raw->error() != QNetworkReply::NoError || !status.isValid())
        throw StateError(raw->errorString());
    if (!file.commit())
        throw StateError(QStringLiteral("cannot write ") + target + QStringLiteral(": ") +
                         file.errorString());
}
