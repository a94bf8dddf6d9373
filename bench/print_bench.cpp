// Printing a PDF from the PDF page, as "Print" does once the print dialog is accepted.
//
//   BM_PrintTwentyA4Pages   PdfPagePrinter::print of a 20-page A4 PDF to a high-resolution
//                           printer writing PDF (which reports 1200 dpi); added_mib is how far
//                           the process's resident memory rose above what it held before the
//                           print (its peak, reset first). Budget: 200 MiB.

#include "widgets/preview/pdf/pdf_page_printer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

QTemporaryDir* g_work = nullptr;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Makes the peak resident size start again from the current one.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

QString twentyPagePdf() {
    const QString path = g_work->filePath(QStringLiteral("twenty.pdf"));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(11);
    painter.setFont(font);
    for (int page = 0; page < 20; ++page) {
        if (page)
            writer.newPage();
        for (int line = 0; line < 50; ++line)
            painter.drawText(200, 200 + line * 60,
                             QStringLiteral("Page %1, line %2: the quick brown fox jumps over "
                                            "the lazy dog, again and again.")
                                 .arg(page + 1)
                                 .arg(line + 1));
    }
    painter.end();
    return path;
}

void BM_PrintTwentyA4Pages(benchmark::State& state) {
    QPdfDocument document;
    document.load(twentyPagePdf());
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() != 20) {
        state.SkipWithError("the PDF was not made");
        return;
    }
    long added = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(g_work->filePath(QStringLiteral("printed.pdf")));
        printer.setPageSize(QPageSize(QPageSize::A4));
        const long before = statusKiB("VmRSS");
        if (!resetPeak()) {
            state.SkipWithError("the peak resident size cannot be reset");
            return;
        }
        PdfPagePrinter::print(document, printer);
        added = std::max(added, statusKiB("VmHWM") - before);
    }
    state.counters["added_mib"] = double(added) / 1024.0;
    state.counters["dpi"] = QPrinter(QPrinter::HighResolution).resolution();
}
BENCHMARK(BM_PrintTwentyA4Pages)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    g_work = &work;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
