#pragma once

#include "widgets/editor/find_replace/find_replace_logic.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Runs searches off the interface thread, so a costly pattern never freezes the window. A new
// request cancels the one before it (its result is dropped); requests are debounced so a burst
// of keystrokes runs one search.
class FindSearchRunner final : public QObject {
public:
    static constexpr int kDebounceMs = 60;

    // The outcome of the latest request, or the pattern's error.
    using Finished = std::function<void(const FindSearchOutcome&, const std::optional<QString>&)>;

    explicit FindSearchRunner(Finished onFinished, QObject* parent = nullptr);
    ~FindSearchRunner() override;

    // Searches `text` after `delayMs` (0: on the next loop turn).
    void request(const QString& text, const FindReplaceSearchConfig& config,
                 int delayMs = kDebounceMs);
    // Drops the pending and the running search.
    void cancel();
    bool isBusy() const { return m_debounce.isActive() || m_running; }

private:
    void start();

    Finished m_onFinished;
    QTimer m_debounce;
    QString m_text;
    FindReplaceSearchConfig m_config;
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    bool m_running = false;
};
