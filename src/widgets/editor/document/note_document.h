#pragma once

#include "core_bridge_generated.h"
#include "models/markdown_heading.h"
#include "widgets/editor/document/soft_breaks.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class AnalyticsService;
class HighlightThemes;
class MarkdownAnalysisRepository;
class MarkdownHighlight;
struct MarkdownAnalysis;
class QTextBlock;
class QTextDocument;

// One open note's text and what is derived from it: the text itself (lines are blocks, a
// position is the linear UTF-16 offset; a very long line is shown as several blocks, see
// SoftBreaks), a version bumped by every change of the text, the
// core's Markdown analysis tagged with the version it was made for, and the text last handed
// on to be saved. Views show it; a renderer styles them from its analysis.
//
// The analysis is made on the repository's worker, never on this thread: one at a time, and
// while one runs only the newest version asked for is analysed next. An analysis that comes
// back for an older version than the current one is dropped. Answers, and the signals they
// bring, always come from the event loop after the call that asked has returned.
//
// Interface thread only.
class NoteDocument final : public QObject {
    Q_OBJECT

public:
    // The container's services the analysis uses; they outlive the document. A document given
    // none still edits, but its analysis fails (views show plain text).
    struct Services {
        MarkdownAnalysisRepository* analysis = nullptr;
        AnalyticsService* analytics = nullptr;
        const HighlightThemes* themes = nullptr;
    };

    explicit NoteDocument(Services services, QObject* parent = nullptr);
    explicit NoteDocument(QObject* parent = nullptr) : NoteDocument(Services{}, parent) {}
    ~NoteDocument() override;

    QTextDocument* textDocument() const { return m_text; }
    // The separators of the text document that are not in the note.
    const SoftBreaks& softBreaks() const { return m_softBreaks; }
    quint64 version() const { return m_version; }

    // Replaces the whole text ("\r\n" and "\r" become "\n") without undo history or analysis;
    // emits loaded, never edited. A U+2029 ends a line as "\n" does and is written back as it was.
    void load(const QString& text);

    // The text with "\n" line breaks (no-break spaces, U+2028 and U+2029 kept as they are).
    QString text() const;
    // The text to store: "\r\n" line breaks again when the loaded text used them for every
    // line break (mixed breaks stay "\n").
    QString textForSaving() const;
    bool usesCrlfLineBreaks() const { return m_crlf; }
    bool isEmpty() const { return m_empty; }

    // Asks for the analysis of the current version unless it is held, asked for already or
    // failed (a failed version is not tried again). It comes with analysisReady, or
    // analysisFailed.
    void requestAnalysis(int selectionStart, int selectionEnd);
    // The current version's analysis, asked for and waited for. False when it failed, or when
    // the document went away meanwhile; the text may have changed again by then.
    QCoro::Task<bool> currentAnalysis(int selectionStart, int selectionEnd);
    // Whether the held analysis is the current version's.
    bool hasAnalysis() const;
    // Whether the current version's analysis failed.
    bool isAnalysisFailed() const { return m_failedVersion == m_version; }
    // The version the held analysis was made for; nullopt without one.
    std::optional<quint64> analysedVersion() const { return m_analysedVersion; }
    // The analysis itself: its spans only match the text of analysedVersion().
    MarkdownHighlight& highlight() const { return *m_highlight; }
    int analysisCount() const { return m_analysisCount; }

    // The nodes around the caret and the outline from the last analysis.
    const QList<AstTag>& ancestorTags() const { return m_ancestorTags; }
    const QList<MarkdownHeading>& headings() const { return m_headings; }
    void clearAncestorTags();
    // Asks for the nodes around the selection in the held analysis; they come with
    // ancestorTagsChanged unless the text changes first. Nothing without the current
    // version's analysis.
    void refreshAncestorTags(int selectionStart, int selectionEnd);
    // The range of the node around the selection's parent in the current version's analysis
    // (waited for); nullopt when the text changed meanwhile. Throws StateError when the text
    // could not be analysed, and the core's error.
    QCoro::Task<std::optional<std::pair<int, int>>> parentRange(int selectionStart,
                                                               int selectionEnd);

    // Styles a line without that counting as a change of the text.
    void setLineFormats(const QTextBlock& block, const QList<QTextLayout::FormatRange>& formats);

    // The save session: the text last handed on to be saved. An edit that changes it emits
    // saveableTextChanged.
    const QString& savedText() const { return m_savedText; }
    // Counts the edits that changed the text to save; a load or an outside change is not one.
    quint64 userEditCount() const { return m_userEditCount; }
    // Runs `change` as a change from outside (the stored text reloaded): the text to save
    // follows it, but it is neither announced nor counted as an edit.
    template <typename Change> void applyOutsideChange(Change&& change) {
        const bool outer = !m_outsideChange;
        m_outsideChange = true;
        change();
        if (outer)
            m_outsideChange = false;
    }

signals:
    void edited(quint64 version);
    void loaded(quint64 version);
    void emptinessChanged(bool empty);
    void analysisReady(quint64 version);
    void analysisFailed(quint64 version);
    // Any analysis came back, of this version or an older one.
    void analysisAnswered(quint64 version);
    void saveableTextChanged(const QString& text);
    void ancestorTagsChanged(const QList<AstTag>& tags);
    void headingsChanged(const QList<MarkdownHeading>& headings);

private:
    void onContentsChange(int position, int removed, int added);
    void onContentsChanged();
    void followTextChange(int position, int noteFrom, int noteRemoved, int added);
    // Puts `text` into the text document, its long lines cut into pieces.
    void setPiecedText(const QString& text);
    // The note's text of `documentText`, the document's text from position `from` on.
    QString noteText(QString documentText, int from) const;
    void startAnalysis(int selectionStart, int selectionEnd);
    QCoro::Task<void> runAnalysis(quint64 version, int selectionStart, int selectionEnd);
    void finishAnalysis(quint64 version, MarkdownAnalysis analysis);
    QCoro::Task<void> updateAncestorTags(qint64 hash, int selectionStart, int selectionEnd);

    // Stand-ins for services not given.
    std::unique_ptr<AnalyticsService> m_ownAnalytics;
    std::unique_ptr<HighlightThemes> m_ownThemes;
    Services m_services;
    QTextDocument* m_text;
    SoftBreaks m_softBreaks;
    // The document positions of the separators the note holds as U+2029, ascending.
    std::vector<int> m_paragraphSeparators;
    std::unique_ptr<MarkdownHighlight> m_highlight;

    quint64 m_version = 0;
    std::optional<quint64> m_analysedVersion;
    quint64 m_failedVersion = ~quint64(0);
    int m_analysisCount = 0;
    // The version on the worker, and whether a newer one waits for it to finish.
    std::optional<quint64> m_runningVersion;
    bool m_analysisWanted = false;
    int m_wantedStart = 0;
    int m_wantedEnd = 0;
    quint64 m_ancestorTagsRequest = 0;
    bool m_crlf = false;
    bool m_empty = true;
    bool m_loading = false;
    bool m_styling = false;
    mutable QString m_textCache;
    mutable quint64 m_textCacheVersion = ~quint64(0);

    QString m_savedText;
    quint64 m_savedVersion = 0;
    quint64 m_userEditCount = 0;
    bool m_outsideChange = false;

    QList<AstTag> m_ancestorTags;
    QList<MarkdownHeading> m_headings;
};
