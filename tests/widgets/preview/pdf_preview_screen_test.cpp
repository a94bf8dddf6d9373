#include "platform/state_container.h"
#include "support/test_support.h"
#include "utils/file_manager_reveal.h"
#include "utils/save_file_dialog.h"
#include "widgets/common/toast_host.h"
#include "widgets/preview/pdf/pdf_load_error_text.h"
#include "widgets/preview/pdf/pdf_page_printer.h"
#include "widgets/preview/pdf/pdf_preview_screen.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QAbstractScrollArea>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>

#include <QSet>

#include <gtest/gtest.h>

using testing_support::makeTempDir;
using testing_support::waitUntil;

namespace {

QString writePdf(const QString& folder, int pages) {
    const QString path = folder + QStringLiteral("/doc.pdf");
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
    painter.end();
    return path;
}

struct PdfPreview : ::testing::Test {
    PdfPreview() {
        host.resize(700, 900);
        container.overrideWith(fileManagerRevealProvider, [](Ref&) {
            return std::make_unique<FileManagerReveal>(
                [](QString, QStringList) -> QCoro::Task<FileManagerReveal::ProcessResult> {
                    co_return FileManagerReveal::ProcessResult{true, 0, {}};
                },
                [](const QUrl&) { return true; });
        });
    }

    QString snackText() const {
        QWidget* bar = toasts.snackBar();
        return bar ? bar->findChild<QLabel*>()->property("fullText").toString() : QString();
    }

    ProviderContainer container;
    QWidget host;
    ToastHost toasts{&host};
    QString folder = makeTempDir(QStringLiteral("pdf-preview"));
};

TEST(PdfPreviewLayout, PagesStackCentredInTheWidestPlusSixteen) {
    const auto layout = PdfPreviewScreen::layoutPagesVerticallyCentered(
        {QSizeF(210, 297), QSizeF(210, 297), QSizeF(297, 210)});
    EXPECT_EQ(layout.documentSize, QSizeF(313, 8 + 297 + 8 + 297 + 8 + 210 + 8));
    EXPECT_EQ(layout.pages[0], QRectF(51.5, 8, 210, 297));
    EXPECT_EQ(layout.pages[1], QRectF(51.5, 8 + 297 + 8, 210, 297));
    EXPECT_EQ(layout.pages[2], QRectF(8, 8 + 297 + 8 + 297 + 8, 297, 210));
}

TEST_F(PdfPreview, ShowsPagesWithAnIndicatorAndSavesACopy) {
    const QString path = writePdf(folder, 3);
    PdfPreviewScreen screen(container, path, QStringLiteral("TulmNote_20260305_070809.pdf"), &host);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return screen.pageCount() == 3; }));
    EXPECT_FALSE(screen.errorText());
    EXPECT_TRUE(screen.pageIndicatorVisible());
    EXPECT_EQ(screen.pageIndicatorText(), QStringLiteral("1 / 3"));

    QString suggested;
    container.read(saveFileDialogsProvider).choose = [&](const QString&, const QString& proposal) {
        suggested = proposal;
        return QString();
    };
    screen.handleSave();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/TulmNote_20260305_070809.pdf")));
    EXPECT_EQ(snackText(), QStringLiteral("Save cancelled"));

    const QString target = folder + QStringLiteral("/other name.pdf");
    container.read(saveFileDialogsProvider).choose = [&](const QString&, const QString&) {
        return target;
    };
    screen.handleSave();
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll());
    EXPECT_TRUE(snackText().contains(QStringLiteral("other name.pdf"))) << snackText().toStdString();

    // Deleted while shown: save and print say so and change nothing.
    QFile::remove(path);
    screen.handleSave();
    EXPECT_EQ(snackText(), QStringLiteral("PDF file does not exist"));
    screen.handlePrint();
    EXPECT_EQ(snackText(), QStringLiteral("PDF file does not exist"));
    EXPECT_FALSE(screen.errorText());
}

TEST_F(PdfPreview, MissingOrBrokenFileShowsTheErrorView) {
    PdfPreviewScreen missing(container, folder + QStringLiteral("/gone.pdf"), QStringLiteral("x.pdf"), &host);
    ASSERT_TRUE(missing.errorText());
    EXPECT_TRUE(missing.errorText()->startsWith(QStringLiteral("PDF file does not exist: ")));
    EXPECT_FALSE(missing.pageIndicatorVisible());
    missing.handlePrint();
    EXPECT_EQ(snackText(), QStringLiteral("PDF file does not exist"));

    QFile broken(folder + QStringLiteral("/broken.pdf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("%PDF-1.4 not really");
    broken.close();
    PdfPreviewScreen unreadable(container, broken.fileName(), QStringLiteral("x.pdf"), &host);
    ASSERT_TRUE(waitUntil([&] { return unreadable.errorText().has_value(); }));
    EXPECT_EQ(*unreadable.errorText(),
              QStringLiteral("PDF load failed: The file is not a valid PDF document."));
    EXPECT_FALSE(unreadable.pageIndicatorVisible());
}

TEST(PdfPreviewLoadError, EachReasonReadsAsASentenceOfItsOwn) {
    const QPdfDocument::Error reasons[] = {
        QPdfDocument::Error::Unknown,           QPdfDocument::Error::DataNotYetAvailable,
        QPdfDocument::Error::FileNotFound,      QPdfDocument::Error::InvalidFileFormat,
        QPdfDocument::Error::IncorrectPassword, QPdfDocument::Error::UnsupportedSecurityScheme,
    };
    QSet<QString> texts;
    for (const QPdfDocument::Error reason : reasons) {
        const QString text = pdfLoadFailedText(reason);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(QStringLiteral("PDF load failed: The ")));
        EXPECT_TRUE(text.endsWith(u'.'));
        EXPECT_FALSE(text.contains(QStringLiteral("error"), Qt::CaseInsensitive));
        EXPECT_FALSE(text.contains(QString::number(int(reason))));
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), qsizetype(std::size(reasons)));
}

// A printer in high resolution mode reports 1200 dpi for PDF output; each page went to it as one
// image at that resolution, about 557 MB for an A4 page.
TEST(PdfPagePrinterTest, PagesArePrintedAsImagesOfAtMost300Dpi) {
    const QString folder = makeTempDir(QStringLiteral("pdf-print"));
    QPdfDocument document;
    document.load(writePdf(folder, 3));
    ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
    const struct {
        const char* name;
        int from, to;
        int pages;
    } cases[] = {{"every page", 0, 0, 3}, {"pages 2 to 3", 2, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = folder + QStringLiteral("/printed.pdf");
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(out);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (c.from > 0)
                printer.setFromTo(c.from, c.to);
            ASSERT_GT(printer.resolution(), PdfPagePrinter::kMaxDpi);
            PdfPagePrinter::print(document, printer);
        }
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString bytes = QString::fromLatin1(file.readAll());
        QList<int> widths;
        for (const auto& m : QRegularExpression(QStringLiteral("/Width (\\d+)")).globalMatch(bytes))
            widths << m.captured(1).toInt();
        EXPECT_EQ(bytes.count(QRegularExpression(QStringLiteral("/Type /Page[^s]"))), c.pages);
        // Each page's image, and its transparency mask where it has one.
        ASSERT_GE(widths.size(), c.pages);
        // An A5 page on A4 paper, 210 mm wide: 2480 pixels at 300 dpi.
        for (int width : widths) {
            EXPECT_LE(width, 2481);
            EXPECT_GE(width, 2400);
        }
    }
}

} // namespace

namespace {

// The indicator never lies over the pages; pages fit a narrow window's width and cast a shadow
// onto the grey around them.
TEST_F(PdfPreview, PagesFitTheWidthWithAShadowAndTheIndicatorBesideThem) {
    const QString path = writePdf(folder, 3);
    for (const int width : {420, 900}) {
        SCOPED_TRACE(width);
        host.resize(width, 700);
        PdfPreviewScreen screen(container, path, QStringLiteral("x.pdf"), &host);
        screen.resize(host.size());
        host.show();
        screen.show();
        ASSERT_TRUE(waitUntil([&] { return screen.pageCount() == 3; }));
        QCoreApplication::processEvents();
        // The viewer as a scroll area: this program does not see the PDF widgets' headers.
        auto* view = screen.findChild<QAbstractScrollArea*>(QStringLiteral("pdfView"));
        ASSERT_NE(view, nullptr);
        QWidget* viewport = view->viewport();
        const QRect viewportInScreen(viewport->mapTo(&screen, QPoint(0, 0)), viewport->size());
        const QRect indicator(screen.pageIndicator()->mapTo(&screen, QPoint(0, 0)),
                              screen.pageIndicator()->size());
        EXPECT_TRUE(screen.pageIndicatorVisible());
        EXPECT_FALSE(indicator.intersects(viewportInScreen));

        const QList<QRect> pages = screen.visiblePageRects();
        ASSERT_FALSE(pages.isEmpty());
        const QRect first = pages.first();
        // Fitted: the whole page across, with the grey on both sides.
        EXPECT_GE(first.left(), 0);
        EXPECT_LE(first.right(), viewport->width() - 1);
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);

        const QImage shot = viewport->grab().toImage();
        const QColor page = shot.pixelColor(first.center());
        const QColor shadow = shot.pixelColor(first.right() + 3, first.center().y());
        const QColor grey = shot.pixelColor(viewport->width() - 1, 1);
        EXPECT_GT(page.lightness(), 240);
        EXPECT_LT(shadow.lightness(), grey.lightness() - 10);
        host.hide();
    }
}

} // namespace
