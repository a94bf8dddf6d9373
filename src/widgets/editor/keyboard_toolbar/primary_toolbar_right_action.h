#pragma once

#include <QGuiApplication>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;

// What the right end of the primary keyboard toolbar offers.
enum class PrimaryToolbarRightAction { copy = 0, paste = 1, undo = 2 };

// A summary of the clipboard, enough to tell whether it changed and whether it can be pasted.
struct ClipboardFingerprint {
    std::optional<QString> text;
    bool hasImage = false;
    bool hasFiles = false;

    bool isPasteable() const;
    bool isSameAs(const std::optional<ClipboardFingerprint>& other) const {
        return other && *this == *other;
    }
    bool operator==(const ClipboardFingerprint&) const = default;
};

// The fingerprint of clipboard data: plain text, a PNG, JPEG, WebP or GIF image, file URLs.
// Null data gives none.
std::optional<ClipboardFingerprint> clipboardFingerprintOf(const QMimeData* data);

// Chooses copy, paste or undo. Copy whenever text is selected; paste only while a note session
// is fresh and untouched, or after a return to the application with new clipboard content;
// undo otherwise. Clipboard reads complete later and may overtake each other: only the result
// of the read started last counts.
class PrimaryToolbarRightActionController final : public QObject {
    Q_OBJECT

public:
    using FingerprintReady = std::function<void(std::optional<ClipboardFingerprint>)>;
    // Reads the clipboard and calls back with its fingerprint (possibly later).
    using ClipboardReader = std::function<void(FingerprintReady)>;

    // Without a reader the system clipboard is read.
    explicit PrimaryToolbarRightActionController(ClipboardReader reader = {},
                                                 QObject* parent = nullptr);

    // `start`/`end` below 0 mean no selection.
    PrimaryToolbarRightAction resolveAction(int start, int end) const;
    static bool selectionBoundedByTemplateAnchors(const QString& text, int start, int end);

    void onNoteSessionStart(const QString& text);
    void onContentTextChanged(const QString& text);
    void onFirstFocusInSession();
    void onRightPasteExecuted();
    void onAppLifecycleState(Qt::ApplicationState state);

    bool clipboardPasteable() const { return m_clipboardPasteable; }
    bool resumePasteOffered() const { return m_resumePasteOffered; }
    bool editedInSession() const { return m_editedInSession; }

signals:
    void changed();

private:
    bool shouldShowPaste() const;
    void refreshClipboardPasteable();
    void snapshotBackgroundClipboard();
    void handleResume();

    ClipboardReader m_reader;
    QString m_sessionStartText;
    QString m_currentText;
    bool m_sessionPasteEligible = false;
    bool m_editedInSession = false;
    bool m_resumePasteOffered = false;
    std::optional<QString> m_resumeAnchorText;
    bool m_firstFocusSeen = false;
    bool m_clipboardPasteable = false;
    std::optional<ClipboardFingerprint> m_backgroundFingerprint;
    std::optional<Qt::ApplicationState> m_lastLifecycleState;
    quint64 m_readGeneration = 0;
};
