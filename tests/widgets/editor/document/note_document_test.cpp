// The note's document: versions, emptiness, the text handed on for saving and the analysis
// tagged with the version it was made for.
#include "analytics/analytics_service.h"
#include "markdown_highlight/fake_highlight_core.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/markdown_highlight.h"
#include "support/real_core.h"
#include "widgets/editor/document/note_document.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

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
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

    FakeHighlightCore m_core;
    AnalyticsService m_analytics;
    HighlightThemes m_themes;
    NoteDocument m_doc{NoteDocument::Services{&m_core, &m_analytics, &m_themes}};
};

TEST_F(NoteDocumentTest, EveryChangeOfTheTextIsANewVersionAndRestylingIsNone) {
    QSignalSpy edited(&m_doc, &NoteDocument::edited);
    QSignalSpy loaded(&m_doc, &NoteDocument::loaded);
    m_doc.load(QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(edited.count(), 0) << "a load is not an edit";
    ASSERT_EQ(loaded.count(), 1);
    const quint64 afterLoad = m_doc.version();
    EXPECT_EQ(loaded.at(0).at(0).toULongLong(), afterLoad);
    EXPECT_FALSE(m_doc.textDocument()->isUndoAvailable());

    insertAt(3, QStringLiteral("\u00a0x"));
    replace(0, 1, QStringLiteral("O"));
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
    EXPECT_EQ(m_doc.textForSaving(), QStringLiteral("one\u00a0x\r\ntwo"));

    const quint64 version = m_doc.version();
    QTextLayout::FormatRange bold;
    bold.start = 0;
    bold.length = 2;
    bold.format.setFontWeight(QFont::Bold);
    m_doc.setLineFormats(m_doc.textDocument()->firstBlock(), {bold});
    EXPECT_EQ(m_doc.version(), version);
    EXPECT_EQ(edited.count(), 3);
}

TEST_F(NoteDocumentTest, EmptinessAndTheSavedTextFollowRealChangesOnly) {
    m_doc.load(QString());
    EXPECT_TRUE(m_doc.isEmpty());
    QSignalSpy emptiness(&m_doc, &NoteDocument::emptinessChanged);
    QSignalSpy saveable(&m_doc, &NoteDocument::saveableTextChanged);

    insertAt(0, QStringLiteral("a"));
    insertAt(1, QStringLiteral("b"));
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
    EXPECT_EQ(saveable.count(), 3);
    EXPECT_EQ(m_doc.savedText(), QString());
}

TEST_F(NoteDocumentTest, TheAnalysisBelongsToTheVersionItWasMadeFor) {
    m_core.forwardTo = &realCore();
    m_doc.load(QStringLiteral("# Title\n\nSome **bold**\n"));
    QSignalSpy ready(&m_doc, &NoteDocument::analysisReady);
    ASSERT_TRUE(m_doc.analyse(0, 0));
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toULongLong(), m_doc.version());
    EXPECT_EQ(m_doc.analysedVersion(), m_doc.version());
    // Held: no second analysis of the same version.
    EXPECT_TRUE(m_doc.analyse(0, 0));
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
    EXPECT_FALSE(m_doc.analyse(0, 0));
    EXPECT_FALSE(m_doc.analyse(0, 0));
    EXPECT_EQ(m_core.parseCalls, 2);
    insertAt(0, QStringLiteral("y"));
    EXPECT_FALSE(m_doc.analyse(0, 0));
    EXPECT_EQ(m_core.parseCalls, 3);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(m_doc.analysisCount(), 3);
}

} // namespace
