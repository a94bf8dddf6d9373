#include "widgets/editor/find_replace/find_search_runner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace {

// Its own small pool: a pattern that runs long ties up one of these threads, not the shared
// pool other work relies on.
QThreadPool& searchPool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool(qApp);
        created->setMaxThreadCount(2);
        created->setExpiryTimeout(5000);
        return created;
    }();
    return *pool;
}

} // namespace

FindSearchRunner::FindSearchRunner(Finished onFinished, QObject* parent)
    : QObject(parent), m_onFinished(std::move(onFinished)) {
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] { start(); });
}

FindSearchRunner::~FindSearchRunner() {
    cancel();
}

void FindSearchRunner::request(const QString& text, const FindReplaceSearchConfig& config,
                               int delayMs) {
    cancel();
    m_text = text;
    m_config = config;
    m_debounce.start(std::max(delayMs, 0));
}

void FindSearchRunner::cancel() {
    m_debounce.stop();
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    ++m_generation;
    m_running = false;
}

void FindSearchRunner::start() {
    auto cancelFlag = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancelFlag;
    const quint64 generation = ++m_generation;
    m_running = true;
    QPointer<FindSearchRunner> self(this);
    QString text = std::exchange(m_text, QString());
    FindReplaceSearchConfig config = m_config;
    searchPool().start(
        [self, generation, cancelFlag, text = std::move(text), config = std::move(config)] {
            FindSearchOutcome outcome;
            std::optional<QString> error;
            try {
                outcome = FindReplaceLogic::searchText(text, config, FindReplaceLogic::kMaxMatches,
                                                       cancelFlag.get());
            } catch (const std::exception& failure) {
                error = QString::fromStdString(failure.what());
            }
            if (cancelFlag->load())
                return;
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, outcome = std::move(outcome), error = std::move(error)] {
                    // A newer request, or the runner gone, drops this result.
                    if (!self || self->m_generation != generation)
                        return;
                    self->m_running = false;
                    self->m_cancel.reset();
                    if (self->m_onFinished)
                        self->m_onFinished(outcome, error);
                },
                Qt::QueuedConnection);
        });
}
