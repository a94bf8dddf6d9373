#include "widgets/editor/document/note_document.h"

#include "analytics/analytics_service.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/markdown_highlight.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/signal_or_gone.h"
#include "services/repositories/markdown_analysis_repository.h"
#include "widgets/editor/engine/code_line_offset_utils.h"

#include <QPointer>

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

NoteDocument::NoteDocument(Services services, QObject* parent)
    : QObject(parent), m_services(services), m_text(new QTextDocument(this)) {
    // Without a layout the text reports no changes; a view puts its own in its place.
    m_text->setDocumentLayout(new QPlainTextDocumentLayout(m_text));
    if (!m_services.analytics) {
        m_ownAnalytics = std::make_unique<AnalyticsService>();
        m_services.analytics = m_ownAnalytics.get();
    }
    if (!m_services.themes) {
        m_ownThemes = std::make_unique<HighlightThemes>();
        m_services.themes = m_ownThemes.get();
    }
    m_highlight = std::make_unique<MarkdownHighlight>(
        *m_services.analytics, *m_services.themes,
        [this](const QList<AstTag>& tags) {
            m_ancestorTags = tags;
            emit ancestorTagsChanged(tags);
        },
        [this](const QList<MarkdownHeading>& headings) {
            m_headings = headings;
            emit headingsChanged(headings);
        });
    connect(m_text, &QTextDocument::contentsChange, this, &NoteDocument::onContentsChange);
    connect(m_text, &QTextDocument::contentsChanged, this, &NoteDocument::onContentsChanged);
}

NoteDocument::~NoteDocument() {
    // The text goes with the QObject children, after the analysis its signals would reach.
    disconnect(m_text, nullptr, this, nullptr);
}

void NoteDocument::onContentsChange(int position, int removed, int added) {
    // Restyling a line marks its layout dirty; that is no change of the text.
    if (m_styling)
        return;
    const bool held = m_textCacheVersion == m_version;
    ++m_version;
    m_highlight->resetHighlightResult();
    m_analysedVersion.reset();
    // A load reads its soft breaks once it is through.
    if (m_loading)
        return;
    // The change in note offsets: soft separators inside the removed range are no note text.
    const int noteFrom = m_softBreaks.toNote(position);
    const int noteRemoved =
        removed - (m_softBreaks.countBefore(position + removed) - m_softBreaks.countBefore(position));
    m_softBreaks.follow(*m_text, position, removed, added);
    const bool separatorsOutside = SoftBreaks::followMarked(
        m_paragraphSeparators, *m_text, position, removed, added,
        &SoftBreaks::followsParagraphSeparator);
    if (held && !separatorsOutside)
        followTextChange(position, noteFrom, noteRemoved, added);
}

void NoteDocument::onContentsChanged() {
    // Once per change, after every contentsChange of it; restyling passes leave the version.
    if (m_styling || m_loading || m_savedVersion == m_version)
        return;
    m_savedVersion = m_version;
    const bool empty = m_text->characterCount() <= 1;
    if (empty != m_empty) {
        m_empty = empty;
        emit emptinessChanged(empty);
    }
    emit edited(m_version);
    // An edit that leaves the text as it was (a replacement by the same text) is not saved.
    QString saveable = textForSaving();
    if (saveable == m_savedText)
        return;
    m_savedText = std::move(saveable);
    if (m_outsideChange)
        return;
    ++m_userEditCount;
    emit saveableTextChanged(m_savedText);
}

void NoteDocument::followTextChange(int position, int noteFrom, int noteRemoved, int added) {
    // A keystroke changes a character or two: the held text takes the change instead of the
    // whole text being read again (2 MB at 1 MiB, before the keystroke is painted). A range
    // that does not fit leaves the text to be read whole on its next use.
    const qsizetype size = m_textCache.size();
    if (position < 0 || noteFrom < 0 || noteRemoved < 0 || added < 0 ||
        noteFrom + qsizetype(noteRemoved) > size)
        return;
    QString inserted;
    if (added > 0) {
        QTextCursor range(m_text);
        range.setPosition(position);
        range.setPosition(position + added, QTextCursor::KeepAnchor);
        inserted = range.selectedText();
        if (inserted.size() != added)
            return;
        inserted = noteText(std::move(inserted), position);
    }
    if (size - noteRemoved + inserted.size() !=
        qsizetype(m_text->characterCount()) - 1 - m_softBreaks.count())
        return;
    m_textCache.replace(noteFrom, noteRemoved, inserted);
    m_textCacheVersion = m_version;
}

void NoteDocument::load(const QString& text) {
    const qsizetype crlf = text.count(QStringLiteral("\r\n"));
    m_crlf =
        crlf > 0 && crlf == text.count(QLatin1Char('\n')) && crlf == text.count(QLatin1Char('\r'));
    // Without undo recording: a load has no history (and a 1 MiB note makes none).
    const bool undo = m_text->isUndoRedoEnabled();
    m_text->setUndoRedoEnabled(false);
    m_loading = true;
    setPiecedText(code_line_offset::normalizeLineBreaks(text));
    m_loading = false;
    m_text->setUndoRedoEnabled(undo);
    ++m_version;
    m_highlight->resetHighlightResult();
    m_analysedVersion.reset();
    m_savedVersion = m_version;
    m_savedText = textForSaving();
    const bool empty = m_text->characterCount() <= 1;
    if (empty != m_empty) {
        m_empty = empty;
        emit emptinessChanged(empty);
    }
    // The nodes around the cursor belonged to the previous text.
    clearAncestorTags();
    emit loaded(m_version);
}

void NoteDocument::setPiecedText(const QString& text)
{
    // Lines longer than a piece are cut where they are laid out; ordinary notes go straight in.
    // A U+2029 ends a block as "\n" does; the block after it is marked so it is written back.
    QString pieced;
    std::vector<int> breaks;
    std::vector<int> paragraphs;
    qsizetype copied = 0;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') &&
               text[end] != QChar::ParagraphSeparator)
            ++end;
        if (end - start > SoftBreaks::kPieceLength) {
            for (const int cut : SoftBreaks::cutPoints(QStringView(text).mid(start, end - start))) {
                pieced.append(QStringView(text).mid(copied, start + cut - copied));
                breaks.push_back(int(pieced.size()));
                pieced.append(QChar::ParagraphSeparator);
                copied = start + cut;
            }
        }
        if (end < text.size() && text[end] == QChar::ParagraphSeparator)
            paragraphs.push_back(int(pieced.size() + (end - copied)));
        start = end + 1;
    }
    m_paragraphSeparators.clear();
    if (breaks.empty() && paragraphs.empty()) {
        m_text->setPlainText(text);
        m_softBreaks.reset({});
        return;
    }
    if (breaks.empty()) {
        m_text->setPlainText(text);
    } else {
        pieced.append(QStringView(text).mid(copied));
        m_text->setPlainText(pieced);
    }
    QTextCursor mark(m_text);
    // One edit: every format change told on its own had the text read whole once per piece.
    mark.beginEditBlock();
    for (const int at : breaks) {
        mark.setPosition(at + 1);
        mark.setBlockFormat(SoftBreaks::withContinuation(mark.blockFormat(), true));
    }
    for (const int at : paragraphs) {
        mark.setPosition(at + 1);
        mark.setBlockFormat(
            SoftBreaks::withJoin(mark.blockFormat(), SoftBreaks::Join::ParagraphSeparator));
    }
    // Known before the edit is told, so its listeners read the note's text.
    m_softBreaks.reset(std::move(breaks));
    m_paragraphSeparators = std::move(paragraphs);
    mark.endEditBlock();
}

QString NoteDocument::noteText(QString documentText, int from) const
{
    // Every block separator reads as "\n" but those the note held as U+2029; the soft ones go.
    documentText.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const int to = from + int(documentText.size());
    for (auto it = std::lower_bound(m_paragraphSeparators.begin(), m_paragraphSeparators.end(),
                                    from);
         it != m_paragraphSeparators.end() && *it < to; ++it)
        documentText[*it - from] = QChar::ParagraphSeparator;
    return m_softBreaks.strip(std::move(documentText), from);
}

QString NoteDocument::text() const {
    if (m_textCacheVersion != m_version) {
        // The raw text keeps no-break spaces and U+2028.
        m_textCache = noteText(m_text->toRawText(), 0);
        m_textCacheVersion = m_version;
    }
    return m_textCache;
}

QString NoteDocument::textForSaving() const {
    if (!m_crlf)
        return text();
    QString saved = text();
    return saved.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

bool NoteDocument::hasAnalysis() const {
    return m_analysedVersion == m_version && m_highlight->hasResult();
}

void NoteDocument::requestAnalysis(int selectionStart, int selectionEnd) {
    if (hasAnalysis() || isAnalysisFailed())
        return;
    if (!m_services.analysis) {
        // No core to ask: the lines stay plain.
        m_failedVersion = m_version;
        return;
    }
    if (m_runningVersion) {
        // Only the newest version is analysed once the running one is back.
        if (*m_runningVersion != m_version) {
            m_analysisWanted = true;
            m_wantedStart = selectionStart;
            m_wantedEnd = selectionEnd;
        }
        return;
    }
    startAnalysis(selectionStart, selectionEnd);
}

void NoteDocument::startAnalysis(int selectionStart, int selectionEnd) {
    ++m_analysisCount;
    m_runningVersion = m_version;
    m_analysisWanted = false;
    fireAndForget(runAnalysis(m_version, selectionStart, selectionEnd),
                  QStringLiteral("[EDITOR] analysis"));
}

QCoro::Task<void> NoteDocument::runAnalysis(quint64 version, int selectionStart,
                                            int selectionEnd) {
    QPointer<NoteDocument> self(this);
    auto asked = m_services.analysis->analyse(text(), selectionStart, selectionEnd);
    MarkdownAnalysis analysis = co_await asked;
    // Gone with the document: the answer then reaches nobody.
    if (self)
        finishAnalysis(version, std::move(analysis));
}

void NoteDocument::finishAnalysis(quint64 version, MarkdownAnalysis analysis) {
    m_runningVersion.reset();
    if (version == m_version) {
        if (m_highlight->adopt(std::move(analysis))) {
            m_analysedVersion = version;
            emit analysisReady(version);
        } else {
            m_failedVersion = version;
            emit analysisFailed(version);
        }
    }
    // An answer for an older text is dropped: its spans would fall on the wrong characters.
    if (m_analysisWanted && !hasAnalysis() && !isAnalysisFailed())
        startAnalysis(m_wantedStart, m_wantedEnd);
    emit analysisAnswered(version);
}

QCoro::Task<bool> NoteDocument::currentAnalysis(int selectionStart, int selectionEnd) {
    QPointer<NoteDocument> self(this);
    requestAnalysis(selectionStart, selectionEnd);
    while (!hasAnalysis() && !isAnalysisFailed()) {
        // Whatever comes back, the current version is asked for again.
        auto answered = signalOrGone(this, &NoteDocument::analysisAnswered);
        if (!co_await answered || !self)
            co_return false;
        requestAnalysis(selectionStart, selectionEnd);
    }
    co_return hasAnalysis();
}

void NoteDocument::refreshAncestorTags(int selectionStart, int selectionEnd) {
    const qint64 hash = m_highlight->latestContentHash();
    if (!hasAnalysis() || hash == 0 || !m_services.analysis)
        return;
    fireAndForget(updateAncestorTags(hash, selectionStart, selectionEnd),
                  QStringLiteral("[EDITOR] nodes around the caret"));
}

QCoro::Task<void> NoteDocument::updateAncestorTags(qint64 hash, int selectionStart,
                                                   int selectionEnd) {
    QPointer<NoteDocument> self(this);
    const quint64 request = ++m_ancestorTagsRequest;
    const quint64 version = m_version;
    QList<AstTag> tags;
    try {
        auto asked = m_services.analysis->ancestorTags(hash, selectionStart, selectionEnd);
        tags = co_await asked;
    } catch (const std::exception& e) {
        // The core keeps a few analysed texts only; the next analysis brings the nodes again.
        appLog().debug(QStringLiteral("refreshing the cursor context failed: ") + errorText(e));
        co_return;
    }
    // A newer request, or a changed text, has its own answer coming.
    if (!self || request != m_ancestorTagsRequest || version != m_version)
        co_return;
    m_ancestorTags = std::move(tags);
    emit ancestorTagsChanged(m_ancestorTags);
}

QCoro::Task<std::optional<std::pair<int, int>>>
NoteDocument::parentRange(int selectionStart, int selectionEnd) {
    QPointer<NoteDocument> self(this);
    const quint64 version = m_version;
    auto analysed = currentAnalysis(selectionStart, selectionEnd);
    const bool held = co_await analysed;
    if (!self || version != m_version)
        co_return std::nullopt;
    if (!held)
        throw StateError(QStringLiteral("the note's text could not be analysed"));
    auto asked = m_services.analysis->parentRange(m_highlight->latestContentHash(),
                                                  selectionStart, selectionEnd);
    const std::pair<int, int> range = co_await asked;
    if (!self || version != m_version)
        co_return std::nullopt;
    co_return range;
}

void NoteDocument::clearAncestorTags() {
    m_ancestorTags.clear();
    emit ancestorTagsChanged(m_ancestorTags);
}

void NoteDocument::setLineFormats(const QTextBlock& block,
                                  const QList<QTextLayout::FormatRange>& formats) {
    m_styling = true;
    block.layout()->setFormats(formats);
    m_text->markContentsDirty(block.position(), block.length());
    m_styling = false;
}
