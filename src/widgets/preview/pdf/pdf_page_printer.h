#pragma once

class QPdfDocument;
class QPrinter;

// Prints the pages of a PDF as images, one page in memory at a time. A printer in high
// resolution mode reports 1200 dpi for PDF output, where one A4 page as an image is about
// 557 MB; pages are rendered at no more than kMaxDpi (plenty for text) and scaled onto the page.
struct PdfPagePrinter {
    static constexpr int kMaxDpi = 300;

    // Paints the pages the printer's range names (all of them when it names none); throws
    // std::runtime_error when the printer cannot be started.
    static void print(QPdfDocument& document, QPrinter& printer);
};
