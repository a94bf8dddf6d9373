#pragma once

#include "bridge/sharing.h"
#include "models/route_arguments.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QToolButton;
class QWidget;
class WebViewController;
class WebViewPopupMenuDismissCoordinator;

// The note preview's More Actions: PDF & Print, the full-page screenshot and, for a saved note,
// sharing it (create, view, copy the link, update, delete). Every action catches its own
// failure and shows it; the screenshot holds the screen busy while it runs.
class NotePreviewMoreActions final : public QObject {
public:
    enum class Item { exportPdf, screenshot, tivaraShare, tivaraUpdate, tivaraView, tivaraCopyLink,
                      tivaraDelete };

    struct Inputs {
        QWidget* screen = nullptr;
        // The arguments with the text as the preview shows it now.
        std::function<NotePreviewArgs()> args;
        // The screen's web view controller, or the pooled one.
        std::function<WebViewController*()> controller;
        // Busy disables the menu and outline buttons.
        std::function<void(bool busy)> setBusy;
        // Told when the menu opens and closes, so a click into the page closes it.
        QPointer<WebViewPopupMenuDismissCoordinator> popupMenuDismiss;
    };

    NotePreviewMoreActions(ProviderContainer& container, Inputs inputs, QObject* parent);
    ~NotePreviewMoreActions() override;

    // A vertical-dots button that opens the menu; one per bar.
    QToolButton* makeMenuButton(const QString& objectName);

    // The address shown above the share entries; empty when the build names no service, and
    // then the entries that reach it are disabled.
    static QString sharingServiceAddress();
    // Replaces the build's address until called with nothing (tests).
    static void overrideSharingServiceAddress(std::optional<QString> address);
    // The title as a file name (ExportFileName::fromTitle), "screenshot" when blank.
    static QString screenshotBaseName(const QString& title);
    // The text after the last "." of the path; "png" without one.
    static QString extensionOf(const QString& path);
    // Pages taller than this are refused before capturing.
    static constexpr double kMaxScreenshotHeight = 10000;
    // What the user reads for such a page (its height and the limit, and what to do instead).
    static QString tooTallMessage(double height);

    // The menu as it would open now (for the current share result).
    QMenu* buildMenu(QWidget* parent);
    void handleSelected(Item item);

    const std::optional<ShareResult>& shareResult() const { return m_share; }
    void setShareResult(std::optional<ShareResult> share);
    bool busy() const { return m_busy; }
    bool loadingDialogShown() const { return bool(m_loadingDialog); }

    QCoro::Task<void> handleScreenshot();
    QCoro::Task<void> handleTivaraShare(bool update);
    QCoro::Task<void> handleTivaraDelete();
    void handlePdfExport();
    void handleCopyShareLink();

protected:
    // Its buttons' tooltips follow a language change.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadShare();
    void pushWebBrowserScreen(const QString& address);
    QCoro::Task<void> pushRoute(QString location, QVariant extra);
    void showLoadingDialog(const QString& text);
    void hideLoadingDialog();
    void setBusy(bool busy);
    void showErrorToast(const QString& message);
    QCoro::Task<bool> confirm(QString title, QString body, QString confirmLabel, bool destructive);
    QCoro::Task<std::optional<QString>> saveScreenshotToUserChosenLocation(QString imagePath);
    bool mounted() const { return bool(m_screen); }

    ProviderContainer& m_container;
    Inputs m_inputs;
    QPointer<QWidget> m_screen;
    std::optional<ShareResult> m_share;
    QList<QPointer<QToolButton>> m_buttons;
    QPointer<QWidget> m_loadingDialog;
    bool m_busy = false;
};
