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
        : ScreenPlaceholder(QStringLiteral("NotePreviewScreen"), details(args), parent),
          m_args(std::move(args)) {}

    const NotePreviewArgs& args() const { return m_args; }
    // Shows other arguments in the same page (a preview keeps its page while the text changes).
    void setArgs(NotePreviewArgs args) {
        if (args == m_args)
            return;
        m_args = std::move(args);
        setDetails(details(m_args));
    }

private:
    static QStringList details(const NotePreviewArgs& args) {
        return {QStringLiteral("title: ") + args.title};
    }

    NotePreviewArgs m_args;
};
