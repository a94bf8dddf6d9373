#pragma once

#include "markdown_highlight/markdown_highlight.h"
#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>
#include <QThreadPool>

#include <optional>
#include <utility>

class CoreLibApi;

// The core's Markdown analysis for the editor, off the interface thread. Every call runs on
// one worker thread, one after another in the order asked: the analysis goes through the
// buffer the core shares with the whole application, which the core's own lock covers only
// while it analyses, not while the text is written in or the result read out. The cursor
// calls take the same queue, so they never overtake the analysis whose contents hash they
// name. Answers come back on the asking thread from its event loop, never inside the call that
// asked, even when the worker is done before the call returns: an answer that arrived before its
// asker went on to wait for it would be lost to it.
class MarkdownAnalysisRepository {
public:
    explicit MarkdownAnalysisRepository(Ref& ref);
    // `core` outlives this object.
    explicit MarkdownAnalysisRepository(CoreLibApi& core);
    // Waits for the call running on the worker; queued calls still run first.
    ~MarkdownAnalysisRepository();
    MarkdownAnalysisRepository(const MarkdownAnalysisRepository&) = delete;
    MarkdownAnalysisRepository& operator=(const MarkdownAnalysisRepository&) = delete;

    // The analysis of `text` (selection as linear UTF-16 offsets), or why there is none.
    QCoro::Task<MarkdownAnalysis> analyse(QString text, int selectionStart, int selectionEnd);
    // The nodes around the selection in the analysed text named by `contentsHash`. Throws the
    // core's error.
    QCoro::Task<QList<AstTag>> ancestorTags(qint64 contentsHash, int selectionStart,
                                            int selectionEnd);
    // The range of the node around the selection's parent. Throws the core's error.
    QCoro::Task<std::pair<int, int>> parentRange(qint64 contentsHash, int selectionStart,
                                                 int selectionEnd);

    // Blocks until every call queued so far has run (tests, shutdown).
    void waitForDone() { m_worker.waitForDone(); }

private:
    template <typename T> struct Answer {
        std::optional<T> value;
        std::exception_ptr error;
    };
    template <typename T, typename Call> QCoro::Task<T> call(Call call);

    CoreLibApi& m_core;
    QThreadPool m_worker;
    // The shared buffer's address; read and written on the worker only.
    quintptr m_bufferAddress = 0;
};

inline const ServiceProvider<MarkdownAnalysisRepository> markdownAnalysisRepositoryProvider;
