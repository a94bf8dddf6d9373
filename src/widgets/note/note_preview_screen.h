#pragma once

#include "widgets/common/screen_placeholder.h"

#include <QMetaType>
#include <QString>

#include <optional>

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

// The page of the route "preview". Stands in until the preview is built.
class NotePreviewScreen final : public ScreenPlaceholder {
public:
    explicit NotePreviewScreen(NotePreviewArgs args, QWidget* parent = nullptr)
        : ScreenPlaceholder(QStringLiteral("NotePreviewScreen"),
                            {QStringLiteral("title: ") + args.title}, parent),
          m_args(std::move(args)) {}

    const NotePreviewArgs& args() const { return m_args; }

private:
    NotePreviewArgs m_args;
};
