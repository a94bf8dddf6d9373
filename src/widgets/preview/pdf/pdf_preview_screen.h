#pragma once

#include "platform/state_container.h"

#include <QByteArray>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QPdfDocument;
class QPdfView;
class QStackedLayout;

// One PDF file from disk: its pages one below the other, a "3 / 12" page indicator, and Save a
// copy and Print for the owner's app bar. A file that is missing or cannot be shown gives an
// error view whose button prints instead.
class PdfPreviewScreen final : public QWidget {
public:
    PdfPreviewScreen(ProviderContainer& container, QString pdfPath, QString fileName,
                     QWidget* parent = nullptr);
    ~PdfPreviewScreen() override;

    // Pages in order from the top, 8 apart, each centred in the widest page plus 16.
    struct PageLayout {
        QList<QRectF> pages;
        QSizeF documentSize;
    };
    static PageLayout layoutPagesVerticallyCentered(const QList<QSizeF>& pages);

    void handleSave();
    void handlePrint();

    const QString& pdfPath() const { return m_pdfPath; }
    const QString& fileName() const { return m_fileName; }
    int pageCount() const { return m_pageCount; }
    int currentPageIndex() const { return m_currentPage; }
    const std::optional<QString>& errorText() const { return m_error; }
    bool pageIndicatorVisible() const;
    QString pageIndicatorText() const;
    QPdfView* view() const { return m_view; }
    QWidget* pageIndicator() const { return m_indicator; }
    // Where the viewer shows its pages now, in its viewport.
    QList<QRect> visiblePageRects() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void checkFileExists();
    // The file's bytes; none (with the snack bar said) when it is gone. Throws when unreadable.
    std::optional<QByteArray> readPdf();
    void onDocumentStatus();
    void onPageChanged(int page);
    void showError(const QString& text);
    void refreshIndicator();
    void fitWidth();

    ProviderContainer& m_container;
    QString m_pdfPath;
    QString m_fileName;
    QPdfDocument* m_document = nullptr;
    QPdfView* m_view = nullptr;
    QLabel* m_indicator = nullptr;
    QWidget* m_indicatorBar = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_printInstead = nullptr;
    QStackedLayout* m_stack = nullptr;
    int m_pageCount = 0;
    int m_currentPage = 0;
    std::optional<QString> m_error;
    bool m_disposed = false;
};
