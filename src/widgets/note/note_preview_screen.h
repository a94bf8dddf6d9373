#pragma once

#include "models/route_arguments.h"
#include "widgets/common/screen_placeholder.h"

#include <QString>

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
