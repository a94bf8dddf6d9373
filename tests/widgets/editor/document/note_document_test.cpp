// The note's document: versions, emptiness, the text handed on for saving and the analysis
// tagged with the version it was made for, made on the worker.
#include "analytics/analytics_service.h"
#include "markdown_highlight/fake_highlight_core.h"
#include "markdown_highlight/highlight_result_builder.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/markdown_highlight.h"
#include "markdown_highlight/parse_gate.h"
#include "services/repositories/markdown_analysis_repository.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/editor/document/note_document.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The fixture wires a NoteDocument to a fake core through the analysis repository, and the tests
// watch it through its signals. Edits go straight into the QTextDocument, so the document has to
// notice them by itself. An analysis is asked for with requestAnalysis, made away from the caller
// and answered later through the event loop. By default the fake core answers with what the test
// put into it; with forwardTo set, the real core does the parsing while the fake goes on counting
// the calls. The members are declared in the order of their dependencies, so m_doc is destroyed
// before the services it was given.
class NoteDocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startRealCore(); }

    void insertAt(int position, const QString& text) {
        QTextCursor cursor(m_doc.textDocument());
        cursor.setPosition(position);
        cursor.insertText(text);
    }
    void replace(int from, int to, const QString& text) {
        QTextCursor cursor(m_doc.textDocument());
        cursor.setPosition(from);
        // KeepAnchor leaves the anchor at from, so the characters from..to are selected and
        // insertText replaces them; an empty text deletes them.
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

    // Asks for the current version's analysis and waits for its answer.
    bool analyse() {
        // The spy is connected before the request, so an answer cannot slip in between the two.
        QSignalSpy answered(&m_doc, &NoteDocument::analysisAnswered);
        m_doc.requestAnalysis(0, 0);
        // An answer may belong to an older version and set neither flag, so the loop waits on. An
        // analysis already held, or a failure already recorded, ends it without waiting. False
        // stands for a failure as well as for a timeout.
        while (!m_doc.hasAnalysis() && !m_doc.isAnalysisFailed()) {
            if (!answered.wait(5000))
                return false;
        }
        return m_doc.hasAnalysis();
    }

    FakeHighlightCore m_core;
    AnalyticsService m_analytics;
    HighlightThemes m_themes;
    MarkdownAnalysisRepository m_analysis{m_core};
    NoteDocument m_doc{NoteDocument::Services{&m_analysis, &m_analytics, &m_themes}};
};

TEST_F(NoteDocumentTest, EveryChangeOfTheTextIsANewVersionAndRestylingIsNone) {
    QSignalSpy edited(&m_doc, &NoteDocument::edited);
    QSignalSpy loaded(&m_doc, &NoteDocument::loaded);
    m_doc.load(QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(edited.count(), 0) << "a load is not an edit";
    ASSERT_EQ(loaded.count(), 1);
    const quint64 afterLoad = m_doc.version();
    EXPECT_EQ(loaded.at(0).at(0).toULongLong(), afterLoad);
    // Loading leaves nothing to undo, so the undo below can only take back one of the two edits
    // made here.
    EXPECT_FALSE(m_doc.textDocument()->isUndoAvailable());

    insertAt(3, QStringLiteral("\u00a0x"));
    replace(0, 1, QStringLiteral("O"));
    // Undo takes the "O" back to "o" and still counts as the third edit: it gets a higher version,
    // not the number the same text had before.
    m_doc.textDocument()->undo();
    ASSERT_EQ(edited.count(), 3);
    quint64 previous = afterLoad;
    for (const auto& signal : edited) {
        EXPECT_GT(signal.at(0).toULongLong(), previous);
        previous = signal.at(0).toULongLong();
    }
    EXPECT_EQ(previous, m_doc.version());
    // The text held across edits is the document's own, no-break space included.
    EXPECT_EQ(m_doc.text(), QStringLiteral("one\u00a0x\ntwo"));
    // The loaded text used \r\n. Inside the document lines end in \n, and the text for saving gets
    // the loaded line ending back.
    EXPECT_EQ(m_doc.textForSaving(), QStringLiteral("one\u00a0x\r\ntwo"));

    const quint64 version = m_doc.version();
    QTextLayout::FormatRange bold;
    bold.start = 0;
    bold.length = 2;
    bold.format.setFontWeight(QFont::Bold);
    // Line formats change the look of a block but none of its characters, so an analysis made for
    // this version stays valid.
    m_doc.setLineFormats(m_doc.textDocument()->firstBlock(), {bold});
    EXPECT_EQ(m_doc.version(), version);
    EXPECT_EQ(edited.count(), 3);
}

TEST_F(NoteDocumentTest, EmptinessAndTheSavedTextFollowRealChangesOnly) {
    m_doc.load(QString());
    EXPECT_TRUE(m_doc.isEmpty());
    // The spies start after the load, so the counts below come from edits alone.
    QSignalSpy emptiness(&m_doc, &NoteDocument::emptinessChanged);
    QSignalSpy saveable(&m_doc, &NoteDocument::saveableTextChanged);

    insertAt(0, QStringLiteral("a"));
    insertAt(1, QStringLiteral("b"));
    // The signal marks the flip, not each edit: "" to "a" fires it, "a" to "ab" does not. Its
    // argument is the new state, false for "no longer empty".
    ASSERT_EQ(emptiness.count(), 1);
    EXPECT_FALSE(emptiness.at(0).at(0).toBool());
    ASSERT_EQ(saveable.count(), 2);
    EXPECT_EQ(saveable.at(1).at(0).toString(), QStringLiteral("ab"));

    // Replaced by the same characters: an edit, but nothing new to save.
    QSignalSpy edited(&m_doc, &NoteDocument::edited);
    replace(0, 2, QStringLiteral("ab"));
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(saveable.count(), 2);

    replace(0, 2, QString());
    ASSERT_EQ(emptiness.count(), 2);
    EXPECT_TRUE(emptiness.at(1).at(0).toBool());
    // The deletion is the third change of the saveable text, after "a" and "ab"; the replacement
    // by equal characters added none.
    EXPECT_EQ(saveable.count(), 3);
    EXPECT_EQ(m_doc.savedText(), QString());
}

TEST_F(NoteDocumentTest, TheAnalysisBelongsToTheVersionItWasMadeFor) {
    m_core.forwardTo = &realCore();
    m_doc.load(QStringLiteral("# Title\n\nSome **bold**\n"));
    QSignalSpy ready(&m_doc, &NoteDocument::analysisReady);
    ASSERT_TRUE(analyse());
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toULongLong(), m_doc.version());
    EXPECT_EQ(m_doc.analysedVersion(), m_doc.version());
    // Held: no second analysis of the same version.
    m_doc.requestAnalysis(0, 0);
    EXPECT_TRUE(m_doc.hasAnalysis());
    EXPECT_EQ(m_core.parseCalls, 1);
    EXPECT_EQ(ready.count(), 1);

    const quint64 analysed = m_doc.version();
    insertAt(0, QStringLiteral("x"));
    EXPECT_FALSE(m_doc.hasAnalysis()) << "the spans of the old text would be off by one";
    EXPECT_FALSE(m_doc.analysedVersion().has_value());
    EXPECT_FALSE(m_doc.highlight().hasResult());
    EXPECT_GT(m_doc.version(), analysed);

    // A failed analysis is not tried again for the same version, but for the next one.
    m_core.forwardTo = nullptr;
    m_core.parseError = QStringLiteral("analysis failed");
    QSignalSpy failed(&m_doc, &NoteDocument::analysisFailed);
    EXPECT_FALSE(analyse());
    // The second call finds the failure already recorded for this version and comes back without a
    // parse. That leaves parseCalls at 2: one success and one failure.
    EXPECT_FALSE(analyse());
    EXPECT_EQ(m_core.parseCalls, 2);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toULongLong(), m_doc.version());
    insertAt(0, QStringLiteral("y"));
    EXPECT_FALSE(analyse());
    EXPECT_EQ(m_core.parseCalls, 3);
    EXPECT_EQ(ready.count(), 1);
    // Failed analyses count too: one that succeeded and two that failed.
    EXPECT_EQ(m_doc.analysisCount(), 3);
}

// Typing while the worker analyses: the answer for the older text is dropped, and of the
// versions typed meanwhile only the newest is analysed next.
TEST_F(NoteDocumentTest, AnswersForOlderTextsAreDroppedAndRequestsCoalesce) {
    m_core.forwardTo = &realCore();
    m_doc.load(QStringLiteral("Some **bold** text\n"));
    // The gate holds the worker inside a parse until letGo, so the edits below are sure to happen
    // while the first text is being analysed.
    ParseGate gate(m_core, m_analysis);
    QSignalSpy ready(&m_doc, &NoteDocument::analysisReady);
    QSignalSpy answered(&m_doc, &NoteDocument::analysisAnswered);
    m_doc.requestAnalysis(0, 0);
    ASSERT_TRUE(gate.parseStarted(5000)) << "the worker never started";
    const quint64 first = m_doc.version();
    for (const QString& typed : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        insertAt(0, typed);
        m_doc.requestAnalysis(0, 0);
    }
    // Two parses are let through: the one already running for the first text and one for the
    // newest text, which begins with "cba".
    gate.letGo(2);
    // The first answer is for the old text and leaves hasAnalysis false, so the loop goes round
    // again for the second.
    while (!m_doc.hasAnalysis())
        ASSERT_TRUE(answered.wait(5000));

    EXPECT_EQ(m_core.parseCalls, 2) << "the versions typed meanwhile are analysed once, as one";
    // analysisAnswered also reports the dropped answer, while analysisReady is sent just for the
    // one that fits the current text.
    ASSERT_EQ(answered.count(), 2);
    EXPECT_EQ(answered.at(0).at(0).toULongLong(), first);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toULongLong(), m_doc.version());
    EXPECT_NE(m_doc.highlight().latestContentHash(), 0);
}

TEST_F(NoteDocumentTest, NodesAroundTheCaretAreAskedForTheHeldAnalysisOnly) {
    // The hash 5 is an arbitrary mark. It has to come back in cursorCalls below, which shows that
    // the nodes were asked of this very analysis.
    m_core.result = buildResult({.ranges = {{0, 1, nodes({MdNodeType::h1})}}, .contentsHash = 5});
    m_core.cursorContext.ancestorTags = {AstTag{MdNodeType::h1, std::nullopt, 0, 3}};
    m_doc.load(QStringLiteral("# a"));
    QSignalSpy tags(&m_doc, &NoteDocument::ancestorTagsChanged);
    // Without the current version's analysis nothing is asked.
    m_doc.refreshAncestorTags(1, 1);
    ASSERT_TRUE(analyse());
    // The analysis brings its own nodes first (they may be in already).
    ASSERT_TRUE(!tags.isEmpty() || tags.wait(5000));
    // Forget what the analysis brought, so that the next signal can only be the answer to the
    // explicit request.
    tags.clear();
    m_doc.refreshAncestorTags(2, 3);
    EXPECT_TRUE(tags.isEmpty()) << "answered inside the call that asked";
    ASSERT_TRUE(tags.wait(5000));
    // The exact list also proves that neither the early request nor the arrival of the analysis
    // called the core for nodes: there is one call, with hash 5 and the range 2 to 3.
    EXPECT_EQ(m_core.cursorCalls, (QList<std::tuple<quint64, quint32, quint32>>{{5u, 2u, 3u}}));
    EXPECT_EQ(m_doc.ancestorTags(), m_core.cursorContext.ancestorTags);
}

TEST_F(NoteDocumentTest, TheParentRangeWaitsForTheCurrentVersionsAnalysis) {
    m_core.forwardTo = &realCore();
    m_doc.load(QStringLiteral("Some **bold** text\n"));
    insertAt(0, QStringLiteral("x"));
    // The text is now "xSome **bold** text", where offset 9 is the "o" inside the bold part at 6
    // to 14. The test itself never requests an analysis; parentRange has to see to it, with a
    // single parse.
    const auto range = runTask(m_doc.parentRange(9, 9));
    ASSERT_TRUE(range);
    EXPECT_LE(range->first, 9);
    EXPECT_GT(range->second, 9);
    EXPECT_EQ(m_core.parseCalls, 1);

    // Without a core to analyse the text, the command learns why.
    NoteDocument alone;
    alone.load(QStringLiteral("Some **bold** text\n"));
    EXPECT_THROW(runTask(alone.parentRange(9, 9)), StateError);
}

// A note closed while a command waits for its analysis ends the command's wait without a range.
TEST_F(NoteDocumentTest, ClosingTheDocumentEndsAWaitForItsAnalysis) {
    m_core.forwardTo = &realCore();
    ParseGate gate(m_core, m_analysis);
    auto doc = std::make_unique<NoteDocument>(
        NoteDocument::Services{&m_analysis, &m_analytics, &m_themes});
    doc->load(QStringLiteral("Some **bold** text\n"));
    // The outer optional tells whether the command got past its wait; the inner one is the answer,
    // empty when there is no range.
    std::optional<std::optional<std::pair<int, int>>> got;
    // parentRange is called while the lambda is being created, and its task lives in the closure.
    // The closure must outlive the coroutine, so it is kept in a named variable.
    auto command = [&, asked = doc->parentRange(9, 9)]() mutable -> QCoro::Task<void> {
        got = co_await asked;
    };
    auto running = command();
    ASSERT_TRUE(gate.parseStarted(5000)) << "the worker never started";
    // The document goes while the worker is still held in the parse, so the answer can only arrive
    // after its receiver is gone. letGo(100) then lets through more than enough parses for the
    // worker to finish.
    doc.reset();
    gate.letGo(100);
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); })) << "the wait never ended";
    EXPECT_EQ(*got, std::nullopt);
}

} // namespace
