/*
 * Turns callback-style script evaluation into awaitable calls. Each call stores a completer under
 * a fresh id in an object attached to the controller, starts its script and waits on the
 * completer's future. The answer arrives through the host bridge for async function bodies, or
 * through the evaluation callback for plain expressions. Whichever comes first of answer, failure,
 * timeout or the controller's end removes the entry and settles the call; later ones find no entry
 * and are ignored.
 */
#include "widgets/common/web_view/web_view_async_script.h"

#include "platform/completer.h"
#include "widgets/common/web_view/web_view_controller.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr const char* kResultHandler = "__quodoAsyncScriptResult";

// The calls of one controller that still wait for their page; dies with the controller and
// fails what is left.
class PendingScriptCalls final : public QObject {
public:
    // Being the controller's child ties the lifetimes together, and the object name is what of()
    // searches for. The one handler registered here serves all calls of the controller, told apart
    // by id.
    explicit PendingScriptCalls(WebViewController* controller) : QObject(controller) {
        setObjectName(QStringLiteral("PendingScriptCalls"));
        controller->addJavaScriptHandler(QLatin1String(kResultHandler),
                                         [this](const QVariantList& args) { settle(args); });
    }
    ~PendingScriptCalls() override {
        // The table is emptied before the first completer fails, so code run by a failure cannot
        // change the container being walked.
        const auto left = std::exchange(m_pending, {});
        for (auto completer : left)
            completer.fail(std::make_exception_ptr(
                WebViewScriptError(QStringLiteral("the web view went away"))));
    }

    // Creates the object on first use; later calls find the same one, so ids stay unique within a
    // controller.
    static PendingScriptCalls* of(WebViewController* controller) {
        auto* calls = controller->findChild<PendingScriptCalls*>(
            QStringLiteral("PendingScriptCalls"), Qt::FindDirectChildrenOnly);
        return calls ? calls : new PendingScriptCalls(controller);
    }

    int open(Completer<QVariant> completer, std::chrono::milliseconds timeout) {
        const int id = m_nextId++;
        m_pending.insert(id, completer);
        // The timer is not cancelled when an answer comes; it then finds its id gone and does
        // nothing. With this object as context it cannot fire after destruction.
        QTimer::singleShot(timeout, this, [this, id] {
            fail(id, QStringLiteral("the page did not answer in time"));
        });
        return id;
    }

    void fail(int id, const QString& message) {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        Completer<QVariant> completer = it.value();
        // Taken out before completing, so whatever the completion sets off can open or settle
        // other calls without disturbing this iterator.
        m_pending.erase(it);
        completer.fail(std::make_exception_ptr(WebViewScriptError(message)));
    }

    void succeed(int id, const QVariant& value) {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        Completer<QVariant> completer = it.value();
        m_pending.erase(it);
        completer.complete(value);
    }

private:
    void settle(const QVariantList& args) {
        // A message without both id and outcome cannot be matched to a call, which then waits for
        // its timeout.
        if (args.size() < 2)
            return;
        // Anything that is not a number becomes 0, which matches no call because ids start at 1.
        const int id = args[0].toInt();
        const QVariantMap outcome = args[1].toMap();
        // An outcome that is not a map reads as empty, so it counts as a failure with the default
        // message.
        if (!outcome.value(QStringLiteral("ok")).toBool()) {
            QString message = outcome.value(QStringLiteral("error")).toString();
            fail(id, message.isEmpty() ? QStringLiteral("the page script failed") : message);
            return;
        }
        succeed(id, outcome.value(QStringLiteral("value")));
    }

    QHash<int, Completer<QVariant>> m_pending;
    int m_nextId = 1;
};

// Names are pasted into the script's source as parameters, so they must be plain identifiers:
// "html" passes, while "1st", "a-b" and an empty name throw.
void checkArgumentName(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    if (!identifier.match(name).hasMatch())
        throw ArgumentError(QStringLiteral("not a script parameter name: ") + name);
}

} // namespace

// Parameters are taken by value so they live in the coroutine across the wait. Names, body and
// JSON values are put into the script by one arg call, so a "%1" inside the body is not mistaken
// for a marker.
QCoro::Task<QVariant> runPreviewWebViewJsAsync(WebViewController* controller, QString functionBody,
                                               QVariantMap arguments,
                                               std::chrono::milliseconds timeout) {
    if (!controller)
        throw WebViewScriptError(QStringLiteral("there is no web view"));
    QStringList names;
    QJsonArray values;
    // Names and values are collected in the same pass, so their positions agree: {"html": "x",
    // "id": 7} gives the parameters "html, id" and the array ["x",7]. A bad name throws here,
    // before a call is registered.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        checkArgumentName(it.key());
        names << it.key();
        values.append(QJsonValue::fromVariant(it.value()));
    }
    Completer<QVariant> completer;
    const int id = PendingScriptCalls::of(controller)->open(completer, timeout);
    // The result comes back through the host bridge, since the engine does not wait for
    // promises itself.
    const QString script =
        QStringLiteral(
            "(function () {\n"
            "  var bridge = window.%1;\n"
            "  if (!bridge) { return false; }\n"
            "  var send = function (outcome) { bridge.callHandler('%2', %3, outcome); };\n"
            "  var fail = function (e) {\n"
            "    send({ok: false, error: String((e && e.message) || e || 'error')});\n"
            "  };\n"
            "  try {\n"
            "    Promise.resolve((async function (%4) {\n%5\n}).apply(null, %6)).then(\n"
            "      function (v) { send({ok: true, value: v === undefined ? null : v}); }, fail);\n"
            "  } catch (e) { fail(e); }\n"
            "  return true;\n"
            "})()")
            .arg(QLatin1String(WebViewController::kHostBridgeName), QLatin1String(kResultHandler))
            .arg(id)
            .arg(names.join(QStringLiteral(", ")), functionBody,
                 QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    QPointer<PendingScriptCalls> calls = PendingScriptCalls::of(controller);
    // This callback only reports the start: true means the result will follow through the bridge,
    // false that there is no bridge, and an invalid value that the script did not run.
    controller->evaluateJavaScript(script, [calls, id](const QVariant& started) {
        if (calls && started.toBool() != true)
            calls->fail(id, started.isValid()
                                ? QStringLiteral("the page has no host bridge")
                                : QStringLiteral("the script could not run (syntax error?)"));
    });
    co_return co_await completer.future();
}

// Needs no bridge, since the value of the expression is the answer itself; a promise is not
// awaited here.
QCoro::Task<QVariant> evaluateJavaScriptAsync(WebViewController* controller, QString source,
                                              std::chrono::milliseconds timeout) {
    if (!controller)
        throw WebViewScriptError(QStringLiteral("there is no web view"));
    Completer<QVariant> completer;
    const int id = PendingScriptCalls::of(controller)->open(completer, timeout);
    QPointer<PendingScriptCalls> calls = PendingScriptCalls::of(controller);
    controller->evaluateJavaScript(source, [calls, id](const QVariant& value) {
        if (!calls)
            return;
        // An invalid value is all that marks a failure, so a source that yields no value is
        // reported as failed too.
        if (value.isValid())
            calls->succeed(id, value);
        else
            calls->fail(id, QStringLiteral("the script failed"));
    });
    co_return co_await completer.future();
}
