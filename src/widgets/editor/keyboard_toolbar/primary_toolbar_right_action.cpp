/*
 * Keeps the state from which the toolbar's right button is chosen: whether the clipboard can be
 * pasted, whether the note still has the text its session began with, and whether a return to the
 * application brought something new. Session, text, focus and lifecycle events write this state,
 * and resolveAction only reads it together with the selection. Clipboard reads answer through
 * callbacks and share one counter, m_readGeneration. A session start sets the text that later
 * changes are compared with, so it has to come before them.
 */
#include "widgets/editor/keyboard_toolbar/primary_toolbar_right_action.h"

#include "widgets/editor/engine/template_placeholders.h"

#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

bool ClipboardFingerprint::isPasteable() const {
    // Text of nothing but whitespace does not count, but an image or a local file is enough
    // without any text.
    return (text && !text->trimmed().isEmpty()) || hasImage || hasFiles;
}

std::optional<ClipboardFingerprint> clipboardFingerprintOf(const QMimeData* data) {
    if (!data)
        return std::nullopt;
    ClipboardFingerprint print;
    if (data->hasText())
        print.text = data->text();
    for (const char* format : {"image/png", "image/jpeg", "image/webp", "image/gif"})
        if (data->hasFormat(QString::fromLatin1(format)))
            print.hasImage = true;
    // Qt offers decoded images under application/x-qt-image.
    print.hasImage = print.hasImage || data->hasImage();
    // Only local files count here; a copied web address leaves hasFiles false.
    if (data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                print.hasFiles = true;
    return print;
}

PrimaryToolbarRightActionController::PrimaryToolbarRightActionController(ClipboardReader reader,
                                                                         QObject* parent)
    : QObject(parent), m_reader(std::move(reader)) {
    // The timer is bound to the controller, so a read still waiting when the controller is
    // destroyed never runs.
    if (!m_reader)
        m_reader = [this](FingerprintReady ready) {
            // Answered on the next turn of the event loop, like the platform's own reads.
            QTimer::singleShot(0, this, [ready = std::move(ready)] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                ready(clipboardFingerprintOf(clipboard ? clipboard->mimeData() : nullptr));
            });
        };
}

bool PrimaryToolbarRightActionController::selectionBoundedByTemplateAnchors(const QString& text,
                                                                           int start, int end) {
    // A negative position or an empty selection bounds nothing. A selection made backwards is put
    // in order below: start 9 and end 4 are checked as the span from 4 to 9.
    if (start < 0 || end < 0 || start == end)
        return false;
    return template_placeholders::isCompletePlaceholderSpan(text, std::min(start, end),
                                                            std::max(start, end));
}

PrimaryToolbarRightAction PrimaryToolbarRightActionController::resolveAction(int start,
                                                                             int end) const {
    const bool selected = start >= 0 && end >= 0 && start != end;
    // The template navigation selects a whole mark; that is no selection to copy.
    if (selected && !selectionBoundedByTemplateAnchors(m_currentText, start, end))
        return PrimaryToolbarRightAction::copy;
    return shouldShowPaste() ? PrimaryToolbarRightAction::paste : PrimaryToolbarRightAction::undo;
}

// Without pasteable content nothing else matters. An offer made on return holds even in an edited
// session. Otherwise the session must be untouched: typing a letter and deleting it restores the
// text, but m_editedInSession stays true and paste does not come back.
bool PrimaryToolbarRightActionController::shouldShowPaste() const {
    if (!m_clipboardPasteable)
        return false;
    if (m_resumePasteOffered)
        return true;
    return m_sessionPasteEligible && !m_editedInSession && m_currentText == m_sessionStartText;
}

void PrimaryToolbarRightActionController::refreshClipboardPasteable() {
    // Each read takes a new number and its answer counts only while that number is still the
    // latest. If read 6 starts before read 5 has answered, the answer to 5 is dropped.
    const quint64 generation = ++m_readGeneration;
    QPointer<PrimaryToolbarRightActionController> self(this);
    m_reader([self, generation](std::optional<ClipboardFingerprint> print) {
        if (!self || self->m_readGeneration != generation)
            return;
        const bool pasteable = print && print->isPasteable();
        if (pasteable != self->m_clipboardPasteable) {
            self->m_clipboardPasteable = pasteable;
            emit self->changed();
        }
    });
}

// Remembers what the clipboard held on leaving, for handleResume to compare with. No changed() is
// needed, as the button does not depend on this until the return.
void PrimaryToolbarRightActionController::snapshotBackgroundClipboard() {
    const quint64 generation = ++m_readGeneration;
    QPointer<PrimaryToolbarRightActionController> self(this);
    m_reader([self, generation](std::optional<ClipboardFingerprint> print) {
        if (!self || self->m_readGeneration != generation)
            return;
        self->m_backgroundFingerprint = std::move(print);
    });
}

void PrimaryToolbarRightActionController::handleResume() {
    const quint64 generation = ++m_readGeneration;
    QPointer<PrimaryToolbarRightActionController> self(this);
    m_reader([self, generation](std::optional<ClipboardFingerprint> print) {
        if (!self || self->m_readGeneration != generation)
            return;
        // This read also renews the pasteable state, so a return needs no separate refresh, which
        // would take a newer number and cancel this one.
        self->m_clipboardPasteable = print && print->isPasteable();
        // Paste is offered only if there is a snapshot to compare with and the content is both
        // pasteable and different. Leaving with "a" and returning with "b" offers it; returning
        // with "a" withdraws it.
        if (!print || !self->m_backgroundFingerprint || !print->isPasteable() ||
            print->isSameAs(self->m_backgroundFingerprint)) {
            self->m_resumePasteOffered = false;
            self->m_resumeAnchorText.reset();
        } else {
            self->m_resumePasteOffered = true;
            // The offer belongs to the text as it is now; onContentTextChanged withdraws it once
            // the text differs.
            self->m_resumeAnchorText = self->m_currentText;
        }
        emit self->changed();
    });
}

void PrimaryToolbarRightActionController::onNoteSessionStart(const QString& text) {
    m_sessionStartText = text;
    m_currentText = text;
    m_sessionPasteEligible = true;
    m_editedInSession = false;
    m_resumePasteOffered = false;
    m_firstFocusSeen = false;
    m_resumeAnchorText.reset();
    // The answer may come later, so until then the button goes by the last known clipboard state.
    refreshClipboardPasteable();
    emit changed();
}

void PrimaryToolbarRightActionController::onFirstFocusInSession() {
    if (m_firstFocusSeen)
        return;
    m_firstFocusSeen = true;
    // The clipboard may have changed since the session began, so the first focus reads it once
    // more. After an edit the session's paste is over and nothing is done.
    if (!m_editedInSession) {
        m_sessionPasteEligible = true;
        refreshClipboardPasteable();
        emit changed();
    }
}

void PrimaryToolbarRightActionController::onContentTextChanged(const QString& text) {
    if (text == m_currentText)
        return;
    m_currentText = text;
    // The first departure from the starting text ends the session's paste for good; only a new
    // session restores it.
    if (m_sessionPasteEligible && text != m_sessionStartText) {
        m_sessionPasteEligible = false;
        m_editedInSession = true;
    }
    if (m_resumePasteOffered && m_resumeAnchorText && *m_resumeAnchorText != text) {
        m_resumePasteOffered = false;
        m_resumeAnchorText.reset();
    }
    emit changed();
}

// Closes both grounds for paste at once, without waiting for the text change, so with nothing
// selected the button turns to undo.
void PrimaryToolbarRightActionController::onRightPasteExecuted() {
    m_sessionPasteEligible = false;
    m_editedInSession = true;
    m_resumePasteOffered = false;
    m_resumeAnchorText.reset();
    emit changed();
}

void PrimaryToolbarRightActionController::onAppLifecycleState(Qt::ApplicationState state) {
    // Qt has no paused/hidden states: suspended stands for both.
    const bool away = state == Qt::ApplicationInactive || state == Qt::ApplicationSuspended ||
                      state == Qt::ApplicationHidden;
    // Inactive counts as here, so going from active through inactive to suspended takes a snapshot
    // at both steps, while suspended to hidden takes none. Before the first event the application
    // is taken as here.
    const bool wasHere = !m_lastLifecycleState || *m_lastLifecycleState == Qt::ApplicationActive ||
                         *m_lastLifecycleState == Qt::ApplicationInactive;
    if (away && wasHere)
        snapshotBackgroundClipboard();
    if (state == Qt::ApplicationActive)
        handleResume();
    // Must come last, since wasHere above needs the previous state.
    m_lastLifecycleState = state;
}
