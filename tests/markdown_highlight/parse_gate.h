#pragma once

// Holds every parse the analysis worker starts on a fake core until the test lets it go, so a
// test can type while an analysis runs. Whatever the test did, the worker is let go and idle
// before the gate goes.

#include "markdown_highlight/fake_highlight_core.h"
#include "services/repositories/markdown_analysis_repository.h"

#include <QSemaphore>

namespace testing_support {

class ParseGate {
public:
    ParseGate(FakeHighlightCore& core, MarkdownAnalysisRepository& analysis)
        : m_core(core), m_analysis(analysis) {
        m_core.onParse = [this] {
            m_parsing.release();
            m_release.acquire();
        };
    }
    ~ParseGate() {
        m_release.release(100);
        m_analysis.waitForDone();
        m_core.onParse = nullptr;
    }
    ParseGate(const ParseGate&) = delete;
    ParseGate& operator=(const ParseGate&) = delete;

    // Whether the worker began a parse (within `timeoutMs`).
    bool parseStarted(int timeoutMs = 0) { return m_parsing.tryAcquire(1, timeoutMs); }
    // Lets `count` held or coming parses go on.
    void letGo(int count = 1) { m_release.release(count); }

private:
    FakeHighlightCore& m_core;
    MarkdownAnalysisRepository& m_analysis;
    QSemaphore m_parsing;
    QSemaphore m_release;
};

} // namespace testing_support
