#pragma once

#include "widgets/common/screen_placeholder.h"

#include <QMetaType>
#include <QString>

// What the PDF export page is opened with.
struct PdfExportArgs {
    QString markdown;
    // Offered when saving; empty means the page makes one.
    QString suggestedFileName;

    bool operator==(const PdfExportArgs&) const = default;
};
Q_DECLARE_METATYPE(PdfExportArgs)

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
