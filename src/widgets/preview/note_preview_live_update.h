#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class NotePreviewPage;
class QTimer;

// A rendered HTML fragment of one Markdown text, or why it failed.
struct NotePreviewFragment {
    bool ok = false;
    QString html;
    QString error;
};

// Keeps an attached preview's page in step with the editor without reloading it: the last text
// of a burst of edits is rendered 300 ms after the edit, and its fragment is swapped into the
// page. The renderer is given the very text the timer captured, and a result is applied only
// while the editor still holds that text, so an older render never replaces a newer one.
class NotePreviewLiveUpdate final : public QObject {
public:
    static constexpr int kDebounceMs = 300;
    // Shown when a render fails without words of its own for the user (the detail is logged).
    static QString defaultError();

    using Renderer = std::function<QCoro::Task<NotePreviewFragment>(QString markdown)>;

    struct Inputs {
        NotePreviewPage* page = nullptr;
        Renderer render;
        // The editor's current text.
        std::function<QString()> currentText;
        // Runs after a fragment is in the page (the pending scroll sync).
        std::function<QCoro::Task<void>()> afterApply;
    };

    explicit NotePreviewLiveUpdate(Inputs inputs, QObject* parent = nullptr);

    // Renders `markdown` once no newer text arrives for kDebounceMs.
    void schedule(const QString& markdown);
    bool timerRunning() const;
    void cancel();
    // Renders and applies `markdown` now (the timer's action).
    QCoro::Task<void> push(QString markdown);

private:
    bool stillCurrent(const QString& markdown) const;
    QCoro::Task<void> injectFragment(QString html, qsizetype sourceLength);
    QCoro::Task<void> injectError(QString message);

    Inputs m_inputs;
    QTimer* m_timer;
    QString m_scheduled;
};
