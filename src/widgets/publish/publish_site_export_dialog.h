#pragma once

#include "models/publish/site_export_state.h"

#include <QCoroTask>
#include <QDialog>

#include <exception>
#include <functional>
#include <memory>

class ProviderContainer;
class QLabel;
class QProgressBar;
class QPushButton;

// Builds a site as static files through the core's export stream, shows the counts as they come,
// offers the log and a confirmed cancel, and saves the result as a zip.
class PublishSiteExportDialog final : public QDialog {
public:
    PublishSiteExportDialog(ProviderContainer& container, int32_t siteId, QWidget* parent = nullptr);
    ~PublishSiteExportDialog() override;

    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, int32_t siteId);

    const SiteExportState& state() const { return m_state; }
    QCoro::Task<void> start();
    QCoro::Task<void> saveAs();
    // Asks before cancelling a running export; true when the cancel was sent.
    QCoro::Task<bool> confirmCancel();

    // Tests answer here instead of dialogs.
    static std::function<bool()>& cancelAnswerForTests();
    static std::function<std::optional<QString>(const QString& suggestedName)>& saveTargetForTests();

protected:
    void reject() override;
    void changeEvent(QEvent* event) override;

private:
    void setState(SiteExportState next);
    // `message` is what the dialog shows; the error, when there is one, goes to analytics.
    void markFailed(const QString& message, std::exception_ptr error = nullptr);
    void render();

    ProviderContainer& m_container;
    int32_t m_siteId;
    SiteExportState m_state;
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
    QString m_savedAs;
    QLabel* m_title;
    QProgressBar* m_bar;
    QLabel* m_counts;
    QLabel* m_detail;
    QLabel* m_stateIcon;
    QPushButton* m_viewLog;
    QPushButton* m_cancel;
    QPushButton* m_saveAs;
    QPushButton* m_close;
};
