#include "services/publish/theme_install_resolver.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/publish/theme_expression.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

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
    auto client = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // No data for this long ends the transfer.
    request.setTransferTimeout(m_limits.idleTimeoutMs);
    // Written beside the target and renamed only when whole: no partial zip is ever left.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("cannot write ") + target + QStringLiteral(": ") +
                         file.errorString());
    std::unique_ptr<QNetworkReply> reply(client->get(request));
    QNetworkReply* raw = reply.get();
    enum class Stop { none, noAnswer, tooLarge, writeFailed } stop = Stop::none;
    qint64 received = 0;
    QTimer answerTimer;
    answerTimer.setSingleShot(true);
    QObject::connect(&answerTimer, &QTimer::timeout, raw, [raw, &stop] {
        stop = Stop::noAnswer;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &answerTimer, &QTimer::stop);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
        answerTimer.stop();
        const QByteArray chunk = raw->readAll();
        received += chunk.size();
        if (received > m_limits.maxBytes) {
            stop = Stop::tooLarge;
            raw->abort();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            stop = Stop::writeFailed;
            raw->abort();
        }
    });
    answerTimer.start(m_limits.connectTimeoutMs);
    co_await qCoro(raw).waitForFinished();
    answerTimer.stop();
    switch (stop) {
    case Stop::noAnswer:
        throw StateError(QStringLiteral("no answer within %1 s when downloading theme")
                             .arg(m_limits.connectTimeoutMs / 1000.0));
    case Stop::tooLarge:
        throw StateError(QStringLiteral("theme zip is larger than %1 MiB")
                             .arg(m_limits.maxBytes / (1024 * 1024)));
    case Stop::writeFailed:
        throw StateError(QStringLiteral("cannot write ") + target + QStringLiteral(": ") +
                         file.errorString());
    case Stop::none:
        break;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (raw->error() == QNetworkReply::OperationCanceledError ||
        raw->error() == QNetworkReply::TimeoutError)
        throw StateError(QStringLiteral("no data within %1 s when downloading theme")
                             .arg(m_limits.idleTimeoutMs / 1000.0));
    if (status.isValid() && status.toInt() != 200)
        throw StateError(QStringLiteral("HTTP %1 when downloading theme").arg(status.toInt()));
    if (raw->error() != QNetworkReply::NoError || !status.isValid())
        throw StateError(raw->errorString());
    const QByteArray rest = raw->readAll();
    received += rest.size();
    if (received > m_limits.maxBytes)
        throw StateError(QStringLiteral("theme zip is larger than %1 MiB")
                             .arg(m_limits.maxBytes / (1024 * 1024)));
    if (!rest.isEmpty() && file.write(rest) != rest.size())
        throw StateError(QStringLiteral("cannot write ") + target);
    if (!file.commit())
        throw StateError(QStringLiteral("cannot write ") + target + QStringLiteral(": ") +
                         file.errorString());
}
