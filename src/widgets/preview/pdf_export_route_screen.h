#pragma once

#include "models/route_arguments.h"
#include "widgets/common/screen_placeholder.h"

#include <QString>

// The page of the route "pdf-export". Stands in until the PDF export is built.
class PdfExportRouteScreen final : public ScreenPlaceholder {
public:
    explicit PdfExportRouteScreen(PdfExportArgs args, QWidget* parent = nullptr)
        : ScreenPlaceholder(QStringLiteral("PdfExportRouteScreen"),
                            {QStringLiteral("suggestedFileName: ") + args.suggestedFileName},
                            parent),
          m_args(std::move(args)) {}

    const PdfExportArgs& args() const { return m_args; }

private:
    PdfExportArgs m_args;
};
