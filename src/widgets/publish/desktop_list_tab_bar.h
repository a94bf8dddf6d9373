#pragma once

#include "models/desktop_list_tab.h"

#include <QAbstractButton>
#include <QWidget>

class ProviderContainer;

// One icon-only button of the list tab bar: filled in the primary colour when selected,
// outlined and faded otherwise, its label as tooltip and accessible name.
class DesktopListTabButton final : public QAbstractButton {
    Q_OBJECT

public:
    DesktopListTabButton(DesktopListTab tab, QWidget* parent = nullptr);

    DesktopListTab tab() const { return m_tab; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void retranslateUi();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    DesktopListTab m_tab;
    bool m_selected = false;
    bool m_hovered = false;
};

// The Notes/Publish tab bar at the foot of the list column: it shows and switches which list
// the column holds.
class DesktopListTabBar final : public QWidget {
    Q_OBJECT

public:
    explicit DesktopListTabBar(ProviderContainer& container, QWidget* parent = nullptr);

    DesktopListTabButton* notesButton() const { return m_notes; }
    DesktopListTabButton* publishButton() const { return m_publish; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply(DesktopListTab tab);

    DesktopListTabButton* m_notes;
    DesktopListTabButton* m_publish;
};
