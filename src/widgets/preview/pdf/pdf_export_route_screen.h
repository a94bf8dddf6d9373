#pragma once

#include "bridge/pdf.h"
#include "models/pdf_export/pdf_export_settings.h"
#include "models/route_arguments.h"
#include "platform/generation_guard.h"
#include "platform/state_container.h"
#include "widgets/preview/pdf/pdf_preview_screen.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class RoutePageAppBar;

// The "/pdf-export" page: typesets the note with the stored options, shows the PDF with Save
// and Print, and makes it again after Options or Retry. Only the newest render may change the
// page. With the core's renderer the page has one typesetting job at a time: a newer render stops
// the older one's typesetter, and so does leaving the page.
class PdfExportRouteScreen final : public QWidget {
public:
    enum class Phase { working, preview, error };

    // Makes the PDF; by default the core library's call.
    using Renderer = std::function<QCoro::Task<PdfRenderResult>(
        QString documentsDir, QString markdown, PdfRenderOptions options)>;

    PdfExportRouteScreen(ProviderContainer& container, PdfExportArgs args,
                         QWidget* parent = nullptr, Renderer renderer = {});
    ~PdfExportRouteScreen() override;

    // "TulmNote_" + local date and time ("yyyyMMdd_HHmmss") + ".pdf".
    static QString fileNameFor(const QDateTime& localTime);
    // The suggested name, or one made now.
    QString defaultFileName() const;

    QCoro::Task<void> startRender();
    QCoro::Task<void> openOptionsModal();

    const PdfExportArgs& args() const { return m_args; }
    Phase phase() const { return m_phase; }
    const std::optional<QString>& pdfPath() const { return m_pdfPath; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    const PdfExportSettings& settings() const { return m_settings; }
    PdfPreviewScreen* preview() const { return m_preview; }
    RoutePageAppBar* appBar() const { return m_appBar; }
    QToolButton* optionsButton() const { return m_options; }
    QToolButton* saveButton() const { return m_save; }
    QToolButton* printButton() const { return m_print; }
    QWidget* retryButton() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> bootstrapAndRender();
    void setPhase(Phase phase);
    void retranslateUi();
    QString localeTag() const;

    ProviderContainer& m_container;
    PdfExportArgs m_args;
    Renderer m_renderer;
    // Stops the core's job of the newest render (set with the core's renderer).
    std::function<void()> m_stopTypesetting;
    Phase m_phase = Phase::working;
    std::optional<QString> m_pdfPath;
    std::optional<QString> m_errorText;
    std::exception_ptr m_failure; // of the shown error, to show it again in another language
    PdfExportSettings m_settings;
    GenerationGuard m_renders;
    RoutePageAppBar* m_appBar = nullptr;
    QToolButton* m_options = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_print = nullptr;
    QStackedLayout* m_body = nullptr;
    QWidget* m_working = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_retry = nullptr;
    QToolButton* m_back = nullptr;
    QLabel* m_generating = nullptr;
    QLabel* m_failedTitle = nullptr;
    QPointer<PdfPreviewScreen> m_preview;
};
