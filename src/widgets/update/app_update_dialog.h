#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class AppUpdateController;
class ProviderContainer;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
struct AppUpdateSessionState;
struct LatestRelease;

// The update dialog: what the release is, a progress bar while the package downloads, and the
// actions the phase offers (Skip this version, Later, Update now / Install now). A mandatory
// release cannot be dismissed. A failed download, verification or hand-over keeps the dialog
// open with the reason and Retry. It closes itself when the flow leaves its phases.
class AppUpdateDialog final : public QWidget {
    Q_OBJECT
public:
    explicit AppUpdateDialog(ProviderContainer& container, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* bodyLabel() const { return m_body; }
    QLabel* errorLabel() const { return m_error; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* laterButton() const { return m_later; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* quitButton() const { return m_quit; }
    // A package the desktop did not install: where it is and how to install it by hand.
    QWidget* manualInstallPanel() const { return m_manual; }
    QLabel* packagePathLabel() const { return m_path; }
    QLabel* installCommandLabel() const { return m_command; }
    QPushButton* openFolderButton() const { return m_openFolder; }
    QPushButton* copyPathButton() const { return m_copyPath; }

    // Whether the dialog stays open for `state` (a dialog phase, or an error it shows).
    static bool keepsOpenFor(const AppUpdateSessionState& state);
    // The user's text for an error code of the update flow (empty for an archive whose
    // folder is open: nothing failed).
    static QString errorText(const QString& code);
    static QString folderNotShownText();
    // The release's version as the dialog names it: with its build number when the running
    // build has the same version ("1.0.0 (build 2)").
    static QString releaseName(const LatestRelease& release, const QString& runningVersion);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void restyle();
    void render(const AppUpdateSessionState& state);
    void layoutCard();
    void onPrimary();
    void onLater();
    void onSkip();
    void onQuit();
    void onOpenFolder();
    void onCopyPath();
    // Opens the package's folder; one that no file manager showed says so on screen.
    static QCoro::Task<void> showFolder(QPointer<AppUpdateDialog> self, QString folder);
    // Checks the package again and hands it over; a refused or failed hand-over stays on screen
    // with its reason.
    static QCoro::Task<void> installAndClose(QPointer<AppUpdateDialog> self,
                                             QPointer<AppUpdateController> controller);

    // The dialog may outlive the container when the window closes under it.
    QPointer<ProviderContainer> m_container;
    QFrame* m_card;
    QScrollArea* m_scroll;
    QLabel* m_title;
    QLabel* m_body;
    QProgressBar* m_progress;
    QLabel* m_error;
    QPushButton* m_skip;
    QPushButton* m_later;
    QPushButton* m_primary;
    QPushButton* m_quit;
    QWidget* m_manual;
    QLabel* m_manualHint;
    QLabel* m_path;
    QLabel* m_command;
    QPushButton* m_openFolder;
    QPushButton* m_copyPath;
    bool m_closing = false;
    // The package whose folder "Open folder" could not show.
    QString m_folderPath;
    bool m_folderNotShown = false;
};
