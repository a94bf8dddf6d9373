#pragma once

#include "models/publish/site_export_state.h"

#include "widgets/common/modal/adaptive_modal.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class ButtonSpinner;
class ProviderContainer;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// Builds a site as static files through the core's export stream, shows the counts as they come,
// offers the log and a confirmed cancel, and saves the result as a zip. A card of the adaptive
// modal that a click beside it does not close; while the export runs, closing asks to cancel.
class PublishSiteExportDialog final : public QWidget, public AdaptiveModalPopGuard {
public:
    PublishSiteExportDialog(ProviderContainer& container, int32_t siteId, QWidget* parent = nullptr);
    ~PublishSiteExportDialog() override;

    // Completes when the card closes, or when `context` goes.
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, int32_t siteId);

    const SiteExportState& state() const { return m_state; }
    // Applies one event of the export stream, as the stream does.
    void applyEvent(const ExportEvent& event);
    QCoro::Task<void> start();
    QCoro::Task<void> saveAs();
    // Asks before cancelling a running export; true when the cancel was sent.
    QCoro::Task<bool> confirmCancel();

    // Tests answer here instead of dialogs.
    static std::function<bool()>& cancelAnswerForTests();
    static std::function<std::optional<QString>(const QString& suggestedName)>& saveTargetForTests();

    // What the close button and Escape do: close, or while it runs ask to cancel.
    void requestClose();
    QCoro::Task<bool> mayPop() override;
    QToolButton* closeButton() const { return m_close; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Closes the card.
    void finish();
    void setState(SiteExportState next);
    // `message` is what the dialog shows; the error, when there is one, goes to analytics.
    void markFailed(const QString& message, std::exception_ptr error = nullptr);
    void render();

    ProviderContainer& m_container;
    int32_t m_siteId;
    SiteExportState m_state;
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
    QString m_savedAs;
    // The card's header title.
    QPointer<QLabel> m_title;
    QProgressBar* m_bar;
    QLabel* m_counts;
    QLabel* m_detail;
    QLabel* m_stateIcon;
    QPushButton* m_viewLog;
    QPushButton* m_cancel;
    QPushButton* m_saveAs;
    ButtonSpinner* m_saveAsSpinner;
    QToolButton* m_close;
};
