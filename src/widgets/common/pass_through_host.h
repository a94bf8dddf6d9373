#pragma once

#include <QVBoxLayout>
#include <QWidget>

// A host component of the application root that shows its child unchanged; the hosts whose
// subsystem has nothing to add yet (or nothing on the desktop) are exactly this.
class PassThroughHost : public QWidget {
public:
    explicit PassThroughHost(QWidget* child, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (child)
            layout->addWidget(child);
        m_child = child;
    }

    QWidget* child() const { return m_child; }

private:
    QWidget* m_child = nullptr;
};
