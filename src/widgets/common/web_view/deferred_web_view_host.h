#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QWebEngineProfile;
class QWebEngineView;

// Holds the place of a web view and creates the view only once the host has been painted on
// screen, in the event-loop turn after that frame. The window therefore appears before the web
// engine starts (its profile, helper processes and OpenGL context come with the first view),
// also when a panel with a web view is open at start. A host that is never shown never starts
// the engine.
class DeferredWebViewHost final : public QWidget {
public:
    // Receives the view once it exists, to load its page and connect it.
    using ViewReady = std::function<void(QWebEngineView* view)>;
    // Gives the profile the view uses; by default the shared application profile.
    using ProfileSource = std::function<QWebEngineProfile*()>;

    explicit DeferredWebViewHost(ViewReady ready, QWidget* parent = nullptr,
                                 ProfileSource profile = {});

    // The view, or null before the host was first on screen.
    QWebEngineView* view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void createView();

    ViewReady m_ready;
    ProfileSource m_profile;
    QPointer<QWebEngineView> m_view;
    bool m_scheduled = false;
};
