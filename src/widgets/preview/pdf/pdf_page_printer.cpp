/*
 * Renders each chosen page to an image and paints it onto the printer, with a page break between
 * two pages.
 */
#include "widgets/preview/pdf/pdf_page_printer.h"

#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>

#include <algorithm>
#include <stdexcept>

void PdfPagePrinter::print(QPdfDocument& document, QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("the printer cannot be started");
    // Printer pages count from 1, and 0 means no range; document pages count from 0 and last is
    // exclusive. So pages 2 to 4 run as 1, 2 and 3.
    const int first = std::max(1, printer.fromPage()) - 1;
    const int last = printer.toPage() > 0 ? std::min(printer.toPage(), document.pageCount())
                                          : document.pageCount();
    // At 1200 dpi the scale is 0.25, and drawImage stretches the smaller image over the full
    // target size.
    const double scale = std::min(1.0, double(kMaxDpi) / std::max(1, printer.resolution()));
    for (int page = first; page < last; ++page) {
        if (page > first)
            printer.newPage();
        const QRect target = painter.viewport();
        const QSizeF points = document.pagePointSize(page);
        const QSize size = points.scaled(target.size(), Qt::KeepAspectRatio).toSize();
        const QImage image = document.render(page, (QSizeF(size) * scale).toSize());
        painter.drawImage(
            QRect(QPoint(target.x() + (target.width() - size.width()) / 2, target.y()), size),
            image);
    }
    painter.end();
}
