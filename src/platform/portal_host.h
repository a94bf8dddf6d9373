#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A layer above a page into which the page's own content can be drawn (an edge drawer's scrim
// and panel, for example). The host shows its child filling it; overlays sit above the child.
class PortalHost final : public QWidget {
public:
    explicit PortalHost(QWidget* child = nullptr, QWidget* parent = nullptr);

    // The nearest portal host around `context`, or null.
    static PortalHost* of(const QWidget* context);

    QWidget* child() const { return m_child; }
    void setChild(QWidget* child);

    // Shows `overlay` above the child and above earlier overlays; the host owns it. With
    // `fill` it always covers the whole host, otherwise it keeps the geometry it is given.
    void addOverlay(QWidget* overlay, bool fill = true);
    QList<QWidget*> overlays() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Overlay {
        QPointer<QWidget> widget;
        bool fill = true;
    };
    QPointer<QWidget> m_child;
    QList<Overlay> m_overlays;
};
