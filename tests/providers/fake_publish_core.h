#pragma once

// A core for the publish-site tests that must inject what the real core never does: replies
// held back and released in any order, and failures of chosen calls. It records every call as
// text ("publishPreviewUrl(3, null)").

#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <optional>

namespace testing_support {

inline PublishSiteListItem siteItem(qint32 id, const QString& theme = QStringLiteral("sitrox/paper"),
                                    const QString& space = QString()) {
    return {id, QStringLiteral("Site %1").arg(id), space, theme, std::nullopt, 0, 0};
}

class FakePublishCore final : public CoreLibApiUnimplemented {
public:
    ~FakePublishCore() override { releaseAll(); }

    QStringList calls;
    QStringList callsTo(const QString& prefix) const {
        QStringList out;
        for (const QString& call : calls)
            if (call.startsWith(prefix))
                out << call;
        return out;
    }

    PublishSiteListOut sites;
    // The preview address of each start; "http://127.0.0.1:1/<n>/" by default.
    int previews = 0;
    std::optional<QString> logPath;

    // Throws a CoreCallError(message) from every call whose text starts with `prefix`.
    void failCallsStartingWith(const QString& prefix, const QString& message) {
        m_failures.append({prefix, message});
    }
    void clearFailures() { m_failures.clear(); }

    // While set, replies wait until released, in any order.
    bool holdReplies = false;
    qsizetype heldCount() const { return m_held.size(); }
    void release(qsizetype index = 0) { m_held.takeAt(index).resume(); }
    void releaseAll() {
        while (!m_held.isEmpty())
            release(0);
    }

    QCoro::Task<PublishSiteListOut> publishSiteList() override {
        return answer<PublishSiteListOut>(QStringLiteral("publishSiteList()"), [this] { return sites; });
    }
    QCoro::Task<PublishSiteDetail> publishSiteGet(quint32 siteId) override {
        return answer<PublishSiteDetail>(QStringLiteral("publishSiteGet(%1)").arg(siteId), [siteId] {
            return PublishSiteDetail{qint32(siteId), QStringLiteral("Site"), QString(),
                                     QStringLiteral("sitrox/paper"), QStringLiteral("ROOT"),
                                     QStringLiteral("{\"config\":{\"a\":1}}")};
        });
    }
    QCoro::Task<PublishSiteListItem> publishSiteCreate(const PublishSitePayload& payload) override {
        return answer<PublishSiteListItem>(
            QStringLiteral("publishSiteCreate(%1, \"%2\", %3, %4, %5)")
                .arg(payload.title, payload.spaceId, payload.theme,
                     payload.contentTagRoot.value_or(QStringLiteral("null")), payload.configJson),
            [this, payload] {
                PublishSiteListItem item{qint32(sites.items.size() + 1), payload.title, payload.spaceId,
                                         payload.theme, payload.contentTagRoot, 1, 1};
                sites.items.append(item);
                return item;
            });
    }
    QCoro::Task<PublishSiteListItem> publishSiteUpdate(quint32 siteId,
                                                       const PublishSitePayload& payload) override {
        return answer<PublishSiteListItem>(
            QStringLiteral("publishSiteUpdate(%1, %2)").arg(siteId).arg(payload.title), [siteId, payload] {
                return PublishSiteListItem{qint32(siteId), payload.title, payload.spaceId, payload.theme,
                                           payload.contentTagRoot, 1, 2};
            });
    }
    QCoro::Task<void> publishSiteDelete(quint32 siteId) override {
        return answerVoid(QStringLiteral("publishSiteDelete(%1)").arg(siteId), [this, siteId] {
            sites.items.removeIf([&](const PublishSiteListItem& item) { return item.id == qint32(siteId); });
        });
    }
    // The interface language the core was told; not a call of `calls`, which tests compare
    // whole. What it was at each preview start, restart and cold restart, "none" before any.
    std::optional<QString> interfaceLanguage;
    QStringList previewLanguages;
    void publishSetInterfaceLanguage(const QString& langTag) override {
        interfaceLanguage = langTag;
    }

    QCoro::Task<QString> publishPreviewUrl(quint32 siteId,
                                           const std::optional<QString>& zip) override {
        previewLanguages << interfaceLanguage.value_or(QStringLiteral("none"));
        return answer<QString>(
            QStringLiteral("publishPreviewUrl(%1, %2)").arg(siteId).arg(zip.value_or(QStringLiteral("null"))),
            [this] { return QStringLiteral("http://127.0.0.1:1/%1/").arg(++previews); });
    }
    QCoro::Task<QString> publishPreviewRestart(quint32 siteId) override {
        previewLanguages << interfaceLanguage.value_or(QStringLiteral("none"));
        return answer<QString>(QStringLiteral("publishPreviewRestart(%1)").arg(siteId),
                               [this] { return QStringLiteral("http://127.0.0.1:1/%1/").arg(++previews); });
    }
    QCoro::Task<QString> publishPreviewColdRestart(quint32 siteId,
                                                   const std::optional<QString>& zip) override {
        previewLanguages << interfaceLanguage.value_or(QStringLiteral("none"));
        return answer<QString>(QStringLiteral("publishPreviewColdRestart(%1, %2)")
                                   .arg(siteId)
                                   .arg(zip.value_or(QStringLiteral("null"))),
                               [this] { return QStringLiteral("http://127.0.0.1:1/%1/").arg(++previews); });
    }
    QCoro::Task<void> publishPreviewStop() override {
        return answerVoid(QStringLiteral("publishPreviewStop()"));
    }
    QCoro::Task<std::optional<QString>> publishPreviewLogPath() override {
        return answer<std::optional<QString>>(QStringLiteral("publishPreviewLogPath()"),
                                              [this] { return logPath; });
    }

private:
    struct Hold {
        FakePublishCore* core;
        bool await_ready() const noexcept { return !core->holdReplies; }
        void await_suspend(std::coroutine_handle<> handle) { core->m_held.append(handle); }
        void await_resume() const noexcept {}
    };

    void maybeFail(const QString& call) {
        for (const auto& [prefix, message] : m_failures)
            if (call.startsWith(prefix))
                throw CoreCallError(message);
    }

    template <typename T> QCoro::Task<T> answer(QString call, std::function<T()> make) {
        calls.append(call);
        co_await Hold{this};
        maybeFail(call);
        co_return make();
    }
    QCoro::Task<void> answerVoid(QString call, std::function<void()> effect = {}) {
        calls.append(call);
        co_await Hold{this};
        maybeFail(call);
        if (effect)
            effect();
    }

    QList<std::coroutine_handle<>> m_held;
    QList<std::pair<QString, QString>> m_failures;
};

} // namespace testing_support
