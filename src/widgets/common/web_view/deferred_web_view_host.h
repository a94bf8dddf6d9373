#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;
class WebViewPool;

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
    // Gives the view back to the pool when the host has a pool key.
    ~DeferredWebViewHost() override;

    // Takes the pool's parked view of `key` instead of creating one (when it has one), and parks
    // the view there again when the host goes. Set before the host is first painted; the pool
    // outlives the host.
    void setPool(WebViewPool& pool, int key) {
        m_pool = &pool;
        m_poolKey = key;
    }
    // Whether the view came from the pool, with the page its last user left.
    bool adoptedPooledView() const { return m_adopted; }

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
    WebViewPool* m_pool = nullptr;
    std::optional<int> m_poolKey;
    bool m_adopted = false;
};
