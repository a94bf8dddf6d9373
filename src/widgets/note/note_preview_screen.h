#pragma once

#include "models/route_arguments.h"
#include "widgets/common/screen_placeholder.h"

#include <QString>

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
