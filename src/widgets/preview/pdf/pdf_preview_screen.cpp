/*
 * Shows one PDF file in a scrolling viewer with a page indicator, or an error view in its place,
 * and lets the user save or print it. The constructor builds both views, connects the document's
 * signals and then loads the file; from there the status and page signals drive the zoom and the
 * indicator. m_error decides between the two views and also keeps the indicator hidden. Save and
 * print don't use the viewer's document: both read the file again through readPdf and turn
 * exceptions into a log entry and a message.
 */
#include "widgets/preview/pdf/pdf_preview_screen.h"

#include "platform/logger.h"
#include "platform/private_file_mode.h"
#include "theme/app_theme.h"
#include "utils/file_manager_reveal.h"
#include "utils/save_file_dialog.h"
#include "utils/saved_file_snack_bar.h"
#include "widgets/common/app_icons.h"
#include "widgets/preview/pdf/pdf_load_error_text.h"
#include "widgets/preview/pdf/pdf_page_printer.h"
#include "utils/show_toast.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kTag = QStringLiteral("PdfPreviewScreen");

const QColor kErrorRed(0xD3, 0x2F, 0x2F);
const QColor kViewerGrey(0x9e, 0x9e, 0x9e);

// The viewer with a soft shadow under every page (black at 54 %, 2 by 2 down and right, blurred
// by 4, spread by 2), drawn around the pages after the viewer has drawn them.
class ShadowedPdfView final : public QPdfView {
public:
    using QPdfView::QPdfView;

    // The pages' places in the viewport, laid out as the viewer lays them out.
    QList<QRect> visiblePageRects() const {
        // QPdfView offers no page rectangles here, so its layout is worked out again from the same
        // margins, spacing and zoom. It has to follow the viewer's own arithmetic, or the shadows
        // drift away from the pages. Without a ready document the list is empty and paintEvent
        // draws no shadows.
        QList<QRect> rects;
        QPdfDocument* doc = document();
        if (!doc || doc->status() != QPdfDocument::Status::Ready)
            return rects;
        const QScreen* screen = QGuiApplication::primaryScreen();
        // A PDF point is 1/72 inch, so at 96 dpi one point is 1.333 pixels and a page 595 points
        // wide is about 793 pixels at zoom 1.
        const double resolution = (screen ? screen->logicalDotsPerInch() : 96.0) / 72.0;
        const QMargins margins = documentMargins();
        const int viewportWidth = viewport()->width();
        QList<QSize> sizes;
        int widest = 0;
        for (int page = 0; page < doc->pageCount(); ++page) {
            QSize size;
            if (zoomMode() == ZoomMode::FitToWidth) {
                size = QSizeF(doc->pagePointSize(page) * resolution).toSize();
                size *= double(viewportWidth - margins.left() - margins.right()) / size.width();
            } else {
                size = QSizeF(doc->pagePointSize(page) * resolution * zoomFactor()).toSize();
            }
            widest = std::max(widest, size.width());
            sizes.append(size);
        }
        const int total = widest + margins.left() + margins.right();
        const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
        int y = margins.top();
        for (const QSize& size : sizes) {
            // Pages are centred in the wider of the viewport and the widest page with its margins.
            // In a viewport of 600 a page of 400 starts at x = 100, provided no page is wider than
            // the viewport allows.
            const QRect page(QPoint((std::max(total, viewportWidth) - size.width()) / 2, y), size);
            const QRect shown = page.translated(-scrolled);
            // The shadow reaches up to 8 pixels beyond a page (spread 2, offset 2, blur 4), so a
            // page just outside the viewport still counts when its shadow can be seen.
            if (shown.intersects(viewport()->rect().adjusted(-8, -8, 8, 8)))
                rects.append(shown);
            y += size.height() + pageSpacing();
        }
        return rects;
    }

protected:
    // The base class paints first and has finished with the viewport when it returns, since a
    // widget can have only one active painter. The second painter opens on the viewport, where a
    // scroll area's content is drawn.
    void paintEvent(QPaintEvent* event) override {
        QPdfView::paintEvent(event);
        const QList<QRect> pages = visiblePageRects();
        if (pages.isEmpty())
            return;
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        // All pages are cut out of the clip before the first shadow is drawn. This keeps a shadow
        // off its own page and also off the neighbouring one, which is only 8 pixels away.
        QRegion outside(viewport()->rect());
        for (const QRect& page : pages)
            outside -= QRegion(page);
        painter.setClipRegion(outside);
        painter.setPen(Qt::NoPen);
        // The blur as rings fading outwards: together about 54 % black next to the page.
        constexpr int kBlur = 4;
        for (const QRect& page : pages) {
            const QRectF shadow = QRectF(page).adjusted(-2, -2, 2, 2).translated(2, 2);
            for (int ring = kBlur; ring >= 0; --ring) {
                // Five rings share the alpha of 138, so each gets 27 after truncation. They
                // overlap: the outermost strip is covered by one ring, and places further in by
                // more of them, which makes the fade.
                painter.setBrush(QColor(0, 0, 0, int(138.0 / (kBlur + 1))));
                painter.drawRoundedRect(shadow.adjusted(-ring, -ring, ring, ring), ring, ring);
            }
        }
    }
};

} // namespace

// Takes over the path and file name, builds the widgets and loads the file at once, so the screen
// may already show an error when the constructor returns. Loading comes last because its signals
// use the view, the indicator and the error label.
PdfPreviewScreen::PdfPreviewScreen(ProviderContainer& container, QString pdfPath,
                                   QString fileName, QWidget* parent)
    : QWidget(parent), m_container(container), m_pdfPath(std::move(pdfPath)),
      m_fileName(std::move(fileName)) {
    setObjectName(QStringLiteral("PdfPreviewScreen"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // Made without a parent; adding it to the stack below gives it one. The same goes for
    // m_errorView.
    auto* viewer = new QWidget;
    auto* viewerLayout = new QVBoxLayout(viewer);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    m_document = new QPdfDocument(this);
    // visiblePageRects casts m_view back to this type without a check, so it must stay a
    // ShadowedPdfView.
    m_view = new ShadowedPdfView(viewer);
    m_view->setObjectName(QStringLiteral("pdfView"));
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setDocumentMargins(QMargins(8, 8, 8, 8));
    m_view->setPageSpacing(8);
    // Custom mode makes the viewer obey the factor that fitWidth sets; in its own fitting modes
    // that factor would have no effect.
    m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setStyleSheet(QStringLiteral("QPdfView { background: #9e9e9e; }"));
    m_view->setDocument(m_document);
    // The fit follows the viewport itself: it gets its new size only after this screen's own
    // resize (and in a layout not yet run, later still).
    m_view->viewport()->installEventFilter(this);
    viewerLayout->setSpacing(0);
    viewerLayout->addWidget(m_view, 1);

    // The indicator has a strip of its own under the pages, so it never covers their text.
    m_indicatorBar = new QWidget(viewer);
    m_indicatorBar->setObjectName(QStringLiteral("pdfPageIndicatorBar"));
    m_indicatorBar->setAutoFillBackground(true);
    QPalette barPalette = m_indicatorBar->palette();
    barPalette.setColor(QPalette::Window, kViewerGrey);
    m_indicatorBar->setPalette(barPalette);
    auto* barLayout = new QHBoxLayout(m_indicatorBar);
    barLayout->setContentsMargins(0, 6, 0, 8);
    viewerLayout->addWidget(m_indicatorBar);
    // Hidden until refreshIndicator finds at least one page and no error.
    m_indicatorBar->hide();

    m_indicator = new QLabel(m_indicatorBar);
    m_indicator->setObjectName(QStringLiteral("pdfPageIndicator"));
    m_indicator->setAlignment(Qt::AlignCenter);
    m_indicator->setMaximumWidth(300);
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indicator->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(0, 0, 0, 138); color: white; border-radius: 14px; "
        "padding: 6px 16px; }"));
    barLayout->addWidget(m_indicator, 0, Qt::AlignCenter);

    m_errorView = new QWidget;
    auto* errorLayout = new QVBoxLayout(m_errorView);
    errorLayout->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(appIconPixmap(AppIconKind::errorOutline, 64, kErrorRed, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(icon);
    errorLayout->addSpacing(16);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("pdfErrorText"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont large = m_errorLabel->font();
    large = scaledFont(large, 1.15);
    m_errorLabel->setFont(large);
    errorLayout->addWidget(m_errorLabel);
    errorLayout->addSpacing(16);
    auto* printInstead = new QPushButton(
        QCoreApplication::translate("PdfPreviewScreen", "Use print preview"));
    // Kept as a member so that changeEvent can set its text again after a language change.
    m_printInstead = printInstead;
    printInstead->setObjectName(QStringLiteral("pdfPrintInsteadButton"));
    // Printing is offered here because handlePrint loads the file into a document of its own and
    // doesn't depend on the viewer's.
    connect(printInstead, &QPushButton::clicked, this, [this] { handlePrint(); });
    errorLayout->addWidget(printInstead, 0, Qt::AlignHCenter);
    errorLayout->addStretch();

    m_stack->addWidget(viewer);
    m_stack->addWidget(m_errorView);

    // Connected before load() below, so that a status change during loading already reaches
    // onDocumentStatus.
    connect(m_document, &QPdfDocument::statusChanged, this, [this] { onDocumentStatus(); });
    connect(m_view->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
            [this](int page) { onPageChanged(page); });

    checkFileExists();
    // A missing file has set m_error by now, and loading it would replace that message with a less
    // exact one. The second test of m_error keeps an error that the status signal has already
    // shown from being shown twice.
    if (!m_error) {
        const QPdfDocument::Error result = m_document->load(m_pdfPath);
        if (result != QPdfDocument::Error::None && !m_error)
            showError(pdfLoadFailedText(result));
    }
}

PdfPreviewScreen::~PdfPreviewScreen() {
    // The handlers and the event filter test this flag first. The view and the document are still
    // alive here, because child widgets and objects are deleted by the base class destructor, so
    // both can be disconnected.
    m_disposed = true;
    // The view and the document go with the children, after this part of the screen: what they
    // signal while going must not reach it.
    disconnect(m_view->pageNavigator(), nullptr, this, nullptr);
    disconnect(m_document, nullptr, this, nullptr);
}

// Computes a column of pages, each centred across the widest one, with 8 units around and between
// them. Pages of 100 x 200 and 60 x 100 give a width of 116, with the first at (8, 8), the second
// at (28, 216) and a height of 324. An empty list gives 16 x 8.
PdfPreviewScreen::PageLayout
PdfPreviewScreen::layoutPagesVerticallyCentered(const QList<QSizeF>& pages) {
    PageLayout layout;
    double widest = 0;
    for (const QSizeF& page : pages)
        widest = std::max(widest, page.width());
    const double width = widest + 16;
    double top = 8;
    for (const QSizeF& page : pages) {
        layout.pages.append(QRectF((width - page.width()) / 2, top, page.width(), page.height()));
        top += page.height() + 8;
    }
    layout.documentSize = QSizeF(width, pages.isEmpty() ? 8 : top);
    return layout;
}

void PdfPreviewScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_printInstead->setText(QCoreApplication::translate("PdfPreviewScreen", "Use print preview"));
}

void PdfPreviewScreen::checkFileExists() {
    const QFileInfo info(m_pdfPath);
    // A directory exists too, so isFile() is needed to refuse it.
    const bool exists = info.exists() && info.isFile();
    appLog().debug(kTag + QStringLiteral(": path=%1 absolute=%2 exists=%3%4")
                              .arg(m_pdfPath, info.absoluteFilePath())
                              .arg(exists)
                              .arg(exists ? QStringLiteral(" size=%1").arg(info.size()) : QString()));
    // The absolute path shows where a relative one was looked for.
    if (!exists)
        showError(QCoreApplication::translate("PdfPreviewScreen", "PDF file does not exist: ") +
                  info.absoluteFilePath());
}

// Takes over a finished load: the page count comes first because fitWidth returns early while it
// is below 1. States other than Ready and Error change nothing.
void PdfPreviewScreen::onDocumentStatus() {
    if (m_disposed)
        return;
    switch (m_document->status()) {
    case QPdfDocument::Status::Ready:
        m_pageCount = m_document->pageCount();
        // The navigator's page counts from 0. A negative value is taken as the first page, so the
        // indicator doesn't fall below 1.
        m_currentPage = std::max(0, m_view->pageNavigator()->currentPage());
        fitWidth();
        refreshIndicator();
        break;
    case QPdfDocument::Status::Error:
        showError(pdfLoadFailedText(m_document->error()));
        break;
    default:
        break;
    }
}

void PdfPreviewScreen::onPageChanged(int page) {
    if (m_disposed)
        return;
    m_currentPage = std::max(0, page);
    const int count = m_document->pageCount();
    // A count of 0 is ignored, which leaves the last known number of pages in the indicator.
    if (count > 0 && count != m_pageCount)
        m_pageCount = count;
    refreshIndicator();
}

// Switches to the error view. m_error must be set before refreshIndicator runs, since that is what
// hides the page indicator.
void PdfPreviewScreen::showError(const QString& text) {
    m_error = text;
    m_errorLabel->setText(text);
    m_stack->setCurrentWidget(m_errorView);
    refreshIndicator();
}

bool PdfPreviewScreen::pageIndicatorVisible() const {
    // isHidden() reports the bar's own setting. isVisible() would also be false whenever the
    // screen itself isn't on show.
    return !m_indicatorBar->isHidden();
}

QString PdfPreviewScreen::pageIndicatorText() const {
    return m_indicator->text();
}

// Brings the text and the bar's visibility in line with m_error, m_pageCount and m_currentPage, so
// it has to run after any of them changes. Page 0 of 12 reads "1 / 12"; the text is set even while
// the bar is hidden.
void PdfPreviewScreen::refreshIndicator() {
    const bool show = !m_error && m_pageCount >= 1;
    m_indicator->setText(QStringLiteral("%1 / %2").arg(m_currentPage + 1).arg(m_pageCount));
    m_indicatorBar->setVisible(show);
}

QList<QRect> PdfPreviewScreen::visiblePageRects() const {
    return static_cast<const ShadowedPdfView*>(m_view)->visiblePageRects();
}

// Zooms so that the widest page fills the viewport's width. It is called when the document becomes
// ready and on resizes, and does nothing until there are pages and room for them.
void PdfPreviewScreen::fitWidth() {
    if (m_pageCount < 1)
        return;
    // Pages as wide as the view allows (at most 1.5 times their size), never below a third.
    double widest = 0;
    for (int i = 0; i < m_pageCount; ++i)
        widest = std::max(widest, m_document->pagePointSize(i).width());
    if (widest <= 0)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double pointsToPixels = (screen ? screen->logicalDotsPerInch() : 96.0) / 72.0;
    // The width the scroll bar will take is kept free even before it shows, or a fitted page
    // brings the bar and then no longer fits beside it.
    QScrollBar* bar = m_view->verticalScrollBar();
    // A visible bar has already been taken off the viewport's width, so subtracting it again would
    // make the pages too narrow.
    const int barWidth =
        bar->isVisible() ? 0 : m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QMargins margins = m_view->documentMargins();
    // The last pixel is slack for page sizes being rounded to whole pixels.
    const double available =
        m_view->viewport()->width() - barWidth - margins.left() - margins.right() - 1.0;
    if (available <= 0)
        return;
    // With a page 595 points wide at 96 dpi (793 pixels), a viewport of 600 and a hidden bar of
    // 14, 569 pixels remain and the factor is about 0.72. A viewport of 1600 would give 1.98,
    // which is cut to 1.5.
    const double factor = std::clamp(available / (widest * pointsToPixels), 0.1, 1.5);
    // Tiny differences are skipped, so repeated resize events don't make the viewer lay out its
    // pages again for nothing.
    if (std::abs(factor - m_view->zoomFactor()) > 0.001)
        m_view->setZoomFactor(factor);
}

void PdfPreviewScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
    refreshIndicator();
}

bool PdfPreviewScreen::eventFilter(QObject* watched, QEvent* event) {
    // The viewport already has its new width when its resize event is sent, so fitWidth measures
    // the right size. The event is only observed and goes on to the viewport.
    if (!m_disposed && watched == m_view->viewport() && event->type() == QEvent::Resize)
        fitWidth();
    return QWidget::eventFilter(watched, event);
}

// Reads the whole file for a save or a print. A missing file is reported to the user here and
// gives nullopt, so callers just return; a file that can't be opened throws, and callers must
// catch it. An empty file gives an empty array, not nullopt.
std::optional<QByteArray> PdfPreviewScreen::readPdf() {
    if (!QFileInfo::exists(m_pdfPath)) {
        showMessageSnackBar(QCoreApplication::translate("PdfPreviewScreen", "PDF file does not exist"),
                            SnackBarTone::error);
        return std::nullopt;
    }
    QFile file(m_pdfPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    return file.readAll();
}

// Reads the bytes before the dialog opens, so what gets saved is the file as it was when Save was
// pressed, even if it changes or disappears while the user chooses a folder.
void PdfPreviewScreen::handleSave() {
    try {
        const std::optional<QByteArray> bytes = readPdf();
        if (!bytes)
            return;
        const std::optional<QString> saved = saveFileWithDialog(
            m_container.read(saveFileDialogsProvider), this,
            QCoreApplication::translate("PdfPreviewScreen", "Choose export destination"),
            m_fileName, QStringLiteral("pdf"), *bytes);
        // No value and an empty path both count as cancelled.
        if (!saved || saved->isEmpty()) {
            showMessageSnackBar(
                QCoreApplication::translate("PdfPreviewScreen", "Save cancelled"),
                SnackBarTone::warning);
            return;
        }
        SavedFileSnackBarOptions options;
        options.filePath = *saved;
        // Captures nothing, so it doesn't depend on this screen still being there when it is
        // called.
        options.onError = [](const QString& message) { showMessageSnackBar(message, SnackBarTone::error); };
        showSavedFileSnackBar(this, m_container.read(fileManagerRevealProvider), std::move(options));
    } catch (const std::exception& error) {
        // The log gets the exception's details, while the user gets a translated sentence with
        // advice.
        appLog().error(kTag + QStringLiteral(": save failed: "), error);
        showMessageSnackBar(QCoreApplication::translate(
                                "PdfPreviewScreen",
                                "The PDF could not be saved. Choose another folder and try again."),
                            SnackBarTone::error);
    }
}

// Loads the bytes into a separate document, asks for a printer and paints the pages. Cancelling
// the dialog ends it without a message; a failed load or a printer that won't start throws and
// lands in the handler below.
void PdfPreviewScreen::handlePrint() {
    try {
        const std::optional<QByteArray> bytes = readPdf();
        if (!bytes)
            return;
        // Declared before the document, which reads from it while pages are rendered. Locals are
        // destroyed in reverse order, so the buffer outlives the document.
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready)
            throw std::runtime_error("the PDF cannot be read");
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(m_fileName);
        // The dialog writes the user's choices, such as the page range and an output file, into
        // printer, so they are read only after it has been accepted.
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Printed to a file the user chose: a new one gets the usual mode, as a save would.
        const QString outputFile = printer.outputFileName();
        // Must be asked before printing, because printing creates the file and the answer would
        // then be true every time. The name is empty when the output goes to a real printer.
        const bool outputExisted = !outputFile.isEmpty() && QFileInfo::exists(outputFile);
        PdfPagePrinter::print(document, printer);
        if (!outputFile.isEmpty() && !outputExisted)
            PrivateFileMode::giveUsualMode(outputFile);
    } catch (const std::exception& error) {
        appLog().error(kTag + QStringLiteral(": print failed: "), error);
        showMessageSnackBar(QCoreApplication::translate(
                                "PdfPreviewScreen",
                                "The PDF could not be printed. Check the printer and try again."),
                            SnackBarTone::error);
    }
}
