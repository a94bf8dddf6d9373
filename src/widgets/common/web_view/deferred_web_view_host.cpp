#include "widgets/common/web_view/deferred_web_view_host.h"

#include "services/quodo_web_view_environment.h"
#include "widgets/common/web_view/web_view_pool.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

DeferredWebViewHost::DeferredWebViewHost(ViewReady ready, QWidget* parent, ProfileSource profile)
    : QWidget(parent), m_ready(std::move(ready)), m_profile(std::move(profile)) {
    setObjectName(QStringLiteral("DeferredWebViewHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page's background until the view takes over, so the panel does not flash.
    setAutoFillBackground(true);
}

DeferredWebViewHost::~DeferredWebViewHost() {
    if (!m_pool || !m_poolKey || !m_view)
        return;
    layout()->removeWidget(m_view);
    m_pool->park(*m_poolKey, m_view, window() != this ? window() : nullptr);
}

void DeferredWebViewHost::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_view || m_scheduled)
        return;
    // After this frame reaches the screen, not inside it.
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { createView(); });
}

void DeferredWebViewHost::createView() {
    if (m_view)
        return;
    // Hidden again before the turn came: wait for the next time it is painted.
    if (!isVisible()) {
        m_scheduled = false;
        return;
    }
    if (m_pool && m_poolKey)
        m_view = m_pool->takeView(*m_poolKey);
    m_adopted = m_view != nullptr;
    if (m_adopted) {
        m_view->setParent(this);
        m_view->show();
    } else {
        QWebEngineProfile* profile =
            m_profile ? m_profile() : QuodoWebViewEnvironment::sharedEnvironment();
        m_view = new QWebEngineView(profile, this);
    }
    layout()->addWidget(m_view);
    if (m_ready)
        m_ready(m_view);
}
