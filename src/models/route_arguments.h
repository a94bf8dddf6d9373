#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// The typed arguments of the routes that take more than their location (providers/routes.h
// writes and reads them).

enum class PreviewRenderMode { webview };

// What the preview of a note is opened with.
struct NotePreviewArgs {
    QString title;
    QString content;
    PreviewRenderMode renderMode = PreviewRenderMode::webview;
    std::optional<QString> noteId;
    bool attachedToEditor = false;
    bool floatingInEditor = false;

    bool operator==(const NotePreviewArgs&) const = default;
};
Q_DECLARE_METATYPE(NotePreviewArgs)

// What the PDF export page is opened with.
struct PdfExportArgs {
    QString markdown;
    // Offered when saving; empty means the page makes one.
    QString suggestedFileName;

    bool operator==(const PdfExportArgs&) const = default;
};
Q_DECLARE_METATYPE(PdfExportArgs)
