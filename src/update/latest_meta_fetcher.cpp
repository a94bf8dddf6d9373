#include "update/latest_meta_fetcher.h"

#include "platform/app_error.h"
#include "platform/bounded_reply.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QtConcurrent>

using Json = nlohmann::ordered_json;

namespace {

QCoro::Task<QByteArray> getText(std::shared_ptr<QNetworkAccessManager> client, QString url,
                                BoundedReply::Limits limits) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Accept", "application/json, text/plain");
    BoundedReply::prepare(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        client->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    QPointer<BoundedReply> bounded = BoundedReply::attach(reply.get(), limits);
    co_await qCoro(reply.get()).waitForFinished();
    if (bounded->breached())
        throw StateError(bounded->describe());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw StateError(reply->errorString());
    if (status.toInt() < 200 || status.toInt() > 299)
        throw StateError(QStringLiteral("HTTP %1").arg(status.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        throw StateError(reply->errorString());
    co_return bounded->body();
}

// The manifest read as a release, or why it is none. A value, not an exception: the worker
// pool would hide an exception's type.
struct Parsed {
    std::optional<LatestRelease> release;
    QString failure;
};

Parsed parseManifest(const QByteArray& body, const UpdateSettings& settings) {
    try {
        Json json;
        try {
            json = Json::parse(body.constData(), body.constData() + body.size());
        } catch (const Json::exception& e) {
            throw FormatError(QString::fromUtf8(e.what()));
        }
        if (!json.is_object())
            throw FormatError(QStringLiteral("latest.json is not a JSON object"));
        return {
            LatestRelease::fromJson(json, [&settings] { return settings.distributionVariant(); }),
            {}};
    } catch (const std::exception& error) {
        return {std::nullopt, errorText(error)};
    }
}

} // namespace

LatestMetaFetcher::LatestMetaFetcher(UpdateSettings settings)
    : m_settings(std::move(settings)), m_client(std::make_shared<QNetworkAccessManager>()) {}

LatestMetaFetcher::~LatestMetaFetcher() = default;

QString LatestMetaFetcher::manifestUrl(const QString& baseUrl) {
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/app-pkgs/linux/latest.json");
}

QCoro::Task<std::optional<LatestRelease>>
LatestMetaFetcher::fetch(QString baseUrl, std::optional<LatestRelease> lastFetched,
                         AppUpdateTrigger trigger) {
    // Nothing of the fetcher is touched after a wait: it may be gone by then.
    const QString today = calendarDayText(m_settings.currentDay());
    const std::shared_ptr<QNetworkAccessManager> client = m_client;
    BoundedReply::Limits limits;
    limits.maxBytes = m_settings.maxManifestBytes;
    limits.totalMs = m_settings.metaTotalTimeoutMs;
    limits.phases = {m_settings.metaConnectTimeoutMs, 0, m_settings.metaReceiveTimeoutMs};
    const UpdateSettings settings = m_settings;
    const bool coldStart = trigger == AppUpdateTrigger::coldStart;
    if (coldStart && lastFetched &&
        QSettings().value(QLatin1String(kLastCheckDayKey)).toString() == today)
        co_return lastFetched;

    const QString url = manifestUrl(baseUrl);
    std::optional<LatestRelease> release;
    try {
        const QByteArray body = co_await getText(client, url, limits);
        if (body.trimmed().isEmpty()) {
            appLog().warning(QStringLiteral("empty latest.json response: ") + url);
            co_return std::nullopt;
        }
        // The variant may be read from disk, and the text is the peer's.
        auto parse = [body, settings] { return parseManifest(body, settings); };
        QFuture<Parsed> parsing = QtConcurrent::run(parse);
        const Parsed parsed = co_await parsing;
        if (!parsed.release)
            throw FormatError(parsed.failure);
        release = parsed.release;
        if (coldStart)
            QSettings().setValue(QLatin1String(kLastCheckDayKey), today);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("fetching latest.json failed: ") + url + QStringLiteral(" "),
                       error);
        co_return std::nullopt;
    }
    co_return release;
}
