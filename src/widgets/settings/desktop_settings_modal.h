#pragma once

#include "widgets/common/modal/adaptive_modal.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AdaptiveModalScaffold;
class ProviderContainer;
class QToolButton;
class SettingsLeaveGuard;

// The settings on a wide window: an adaptive modal with pages of its own ("/", "/language",
// "/theme", "/font", "/export", "/import", "/deploy"). Opening it while it is open closes it.
class DesktopSettingsModal {
public:
    // Opens the dialog at `initialRoute` (the pages below it are built beneath it); completes
    // when it has closed. Nothing happens when `context` is gone.
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container,
                                  QString initialRoute = QStringLiteral("/"));

    // The dialog's page for a route name; "/" and any unknown name give the settings list.
    // `rootContext` is where the dialog was opened from (the browser opens there).
    static QWidget* buildPage(const QString& name, QWidget* rootContext,
                              ProviderContainer& container);
};

// One page of the desktop settings dialog: the title, a back button while there is a page
// below, a close button, and the page's body, which scrolls. A body that is a
// SettingsLeaveGuard is asked before back, close, Escape and a click beside the dialog.
class DesktopSettingsSubpage final : public QWidget, public AdaptiveModalPopGuard {
    Q_OBJECT

public:
    // `title` is asked again when the language changes. `isRoot`: the list, with the list's
    // insets and no back button.
    DesktopSettingsSubpage(std::function<QString()> title, QWidget* body, bool isRoot,
                           QWidget* parent = nullptr);

    QWidget* body() const { return m_body; }
    AdaptiveModalScaffold* scaffold() const { return m_scaffold; }
    QToolButton* closeButton() const { return m_close; }
    // The guarded back button of a guarded page; otherwise the scaffold's own.
    QToolButton* backButton() const;

    QCoro::Task<bool> mayPop() override;
    // Goes back one page, or closes the dialog, once the page agrees.
    QCoro::Task<void> popSubpageIfAllowed();
    QCoro::Task<void> closeIfAllowed();

protected:
    void changeEvent(QEvent* event) override;

private:
    SettingsLeaveGuard* guard() const;

    std::function<QString()> m_title;
    QWidget* m_body;
    AdaptiveModalScaffold* m_scaffold;
    QToolButton* m_close;
    QToolButton* m_guardedBack = nullptr;
    bool m_asking = false;
};
