/*
 * Keeps one child widget at the bottom and a list of overlays above it, all parented to the host.
 * Resizing drives the geometry of the child and of the filling overlays, while size hints come
 * from the child alone. Both kinds are held through QPointer, so a widget deleted elsewhere reads
 * as null and is skipped.
 */
#include "platform/portal_host.h"

#include <QResizeEvent>

PortalHost::PortalHost(QWidget* child, QWidget* parent) : QWidget(parent) {
    if (child)
        setChild(child);
}

PortalHost* PortalHost::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<PortalHost*>(const_cast<QWidget*>(w)))
            return host;
    }
    return nullptr;
}

void PortalHost::setChild(QWidget* child) {
    // Deferred deletion lets the old child ask for its own replacement from one of its handlers.
    if (m_child && m_child != child)
        m_child->deleteLater();
    m_child = child;
    if (!child)
        return;
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
    // Overlays may already be present, and the new child must go beneath them.
    child->lower();
}

void PortalHost::addOverlay(QWidget* overlay, bool fill) {
    m_overlays.removeIf([](const Overlay& entry) { return !entry.widget; });
    overlay->setParent(this);
    if (fill)
        overlay->setGeometry(rect());
    m_overlays.append({overlay, fill});
    overlay->show();
    overlay->raise();
}

QList<QWidget*> PortalHost::overlays() const {
    QList<QWidget*> out;
    for (const auto& entry : m_overlays) {
        if (entry.widget)
            out.append(entry.widget);
    }
    return out;
}

void PortalHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
    for (const auto& entry : m_overlays) {
        if (entry.widget && entry.fill)
            entry.widget->setGeometry(rect());
    }
}

QSize PortalHost::sizeHint() const {
    return m_child ? m_child->sizeHint() : QWidget::sizeHint();
}

QSize PortalHost::minimumSizeHint() const {
    return m_child ? m_child->minimumSizeHint() : QWidget::minimumSizeHint();
}
