#pragma once

#include "platform/stack_trace.h"
#include "providers/core_library_bootstrap_provider.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
struct CoreLibraryBootstrapState;

// The full-window page shown when the core library failed to start: the error with its stack
// trace, and Copy, Retry and Exit app, and Recover notes when the notes store is damaged. While a
// retry or a recovery runs, Retry shows a progress indicator and the buttons are disabled.
class FatalCoreBootstrapScreen final : public QWidget {
    Q_OBJECT
public:
    explicit FatalCoreBootstrapScreen(QWidget* parent = nullptr);

    // The error's text form, then a line break and the stack trace when there is one; trimmed.
    static QString formatErrorDetail(const QString& errorText,
                                     const std::optional<StackTrace>& stackTrace);

    // The sentence above the details: what failed and what the user can do about it, from the
    // step that failed and the words of the core's own refusals; the generic one otherwise.
    static QString explanation(CoreStartStep step, const QString& errorText,
                               const QString& documentsPath);

    void setError(const QString& errorText, const std::optional<StackTrace>& stackTrace,
                  CoreStartStep step = CoreStartStep::unknown,
                  const QString& documentsPath = QString());
    void setRetrying(bool retrying);
    void setOnRetry(std::function<void()> onRetry) { m_onRetry = std::move(onRetry); }
    void setOnExit(std::function<void()> onExit) { m_onExit = std::move(onExit); }
    void setOnRecover(std::function<void()> onRecover) { m_onRecover = std::move(onRecover); }
    // Whether the error is one a recovery can mend (the notes store is damaged).
    static bool isRecoverable(const QString& errorText);

    QString detailText() const { return m_detailText; }
    QString explanationText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void restyle();
    void layoutCard();
    void _copyErrorDetail();

    QString m_detailText;
    QString m_errorText;
    CoreStartStep m_step = CoreStartStep::unknown;
    QString m_documentsPath;
    bool m_retrying = false;
    std::function<void()> m_onRetry;
    std::function<void()> m_onExit;
    std::function<void()> m_onRecover;
    QWidget* m_card;
    QScrollArea* m_scroll;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_explanation;
    QLabel* m_detailsLabel;
    QLabel* m_detail;
    QPushButton* m_copy;
    QPushButton* m_recover;
    QPushButton* m_retry;
    QWidget* m_retryProgress;
    QPushButton* m_exit;
};

// Sits around the rest of the application and, while the core library is not ready, shows the
// fatal start-up screen in its place. The rest is built (by `buildChild`) only once the core
// library is ready, and released when it stops being ready.
class CoreLibraryErrorDialogHost final : public QWidget {
public:
    CoreLibraryErrorDialogHost(ProviderContainer& container, std::function<QWidget*()> buildChild,
                               QWidget* parent = nullptr);
    ~CoreLibraryErrorDialogHost() override;

    // The toasts after "Recover notes".
    static QString recoveredText();
    static QString recoveryFailedText();

    QWidget* child() const { return m_child; }
    FatalCoreBootstrapScreen* fatalScreen() const { return m_fatal; }
    bool isRetrying() const { return m_retrying; }

private:
    void rebuild();
    QCoro::Task<void> _handleRetry();
    // Keeps the damaged store aside, copies what can be read into a new one, then retries.
    QCoro::Task<void> _handleRecover();
    // Starts the core again; once it is ready the lists that show its data load anew.
    QCoro::Task<void> retryStart();
    void setRetrying(bool retrying);

    ProviderContainer& m_container;
    std::function<QWidget*()> m_buildChild;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_child;
    QPointer<FatalCoreBootstrapScreen> m_fatal;
    bool m_retrying = false;
};
