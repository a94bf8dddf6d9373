#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out in rows that wrap at the available width, each row's items centred
// vertically; with the alignment Qt::AlignHCenter each row is also centred horizontally. The
// widgets are owned by their parent, not by the layout, so the order can be replaced without
// recreating them.
class WrapLayout final : public QLayout {
public:
    explicit WrapLayout(QWidget* parent = nullptr, int spacing = 8);
    ~WrapLayout() override;

    // Replaces the laid-out widgets by `widgets`, in this order.
    void setWidgets(const QList<QWidget*>& widgets);
    QList<QWidget*> widgets() const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
};
