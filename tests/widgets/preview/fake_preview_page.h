#pragma once

#include "widgets/common/web_view/web_view_controller.h"
#include "widgets/preview/note_preview_page.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <stdexcept>

// A page without a web engine: it records the scripts it is asked to run and lets a test call
// the host handlers the way page scripts would.
class FakePreviewController final : public WebViewController {
public:
    void addJavaScriptHandler(const QString& name, Handler handler) override {
        handlers.insert(name, std::move(handler));
    }
    void evaluateJavaScript(const QString& source, ResultCallback done = {}) override {
        scripts << source;
        if (done)
            done(QVariant());
    }
    void call(const QString& name, const QVariantList& args) { handlers.value(name)(args); }

    QHash<QString, Handler> handlers;
    QStringList scripts;
};

class FakePreviewPage final : public NotePreviewPage {
public:
    struct AsyncCall {
        QString body;
        QVariantMap args;
    };

    explicit FakePreviewPage(QWidget* parent = nullptr) : m_view(new QWidget(parent)) {}

    QWidget* view() override { return m_view; }
    WebViewController* controller() const override {
        return hasController ? const_cast<FakePreviewController*>(&fakeController) : nullptr;
    }
    void reload(const QString& markdown) override { reloads << markdown; }
    QCoro::Task<QVariant> runAsync(QString body, QVariantMap args) override {
        asyncCalls.append({body, args});
        if (!asyncError.isEmpty())
            throw std::runtime_error(asyncError.toStdString());
        co_return answer ? answer(body) : QVariant();
    }

    // The scripts run so far, through either path.
    QStringList allScripts() const {
        QStringList out = fakeController.scripts;
        for (const AsyncCall& c : asyncCalls)
            out << c.body;
        return out;
    }

    FakePreviewController fakeController;
    bool hasController = true;
    QStringList reloads;
    QList<AsyncCall> asyncCalls;
    QString asyncError;
    std::function<QVariant(const QString& body)> answer;

private:
    QWidget* m_view;
};
