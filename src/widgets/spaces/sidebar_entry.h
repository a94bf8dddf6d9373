#pragma once

#include <QAbstractButton>
#include <QIcon>

#include <optional>

class DesktopSidebarItemRow;
class DesktopSidebarLabelRow;
class DesktopSidebarListItem;
class QLabel;

// One selectable row of the sidebar: icon, one-line label with an ellipsis and an optional
// "(count)" behind it, made of the kit's sidebar entry, item row and label row.
class SidebarEntry final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Emphasis { Normal, Ancestor, Selected };

    explicit SidebarEntry(const QIcon& icon, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    // None hides the count; the busy flag shows a small ring in its place.
    void setCount(std::optional<qint64> count);
    std::optional<qint64> count() const { return m_count; }
    void setCountBusy(bool busy);
    bool isCountBusy() const { return m_countBusy; }
    void setEmphasis(Emphasis emphasis);
    // A tag glyph of 18 in the label's colour instead of the icon (the tag tree's rows).
    void setTagGlyph(bool on);
    Emphasis emphasis() const { return m_emphasis; }
    bool isSelected() const { return m_emphasis == Emphasis::Selected; }
    // The shown count text ("(3)"), or empty when no count is drawn.
    QString countText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    DesktopSidebarListItem* listItem() const { return m_item; }
    DesktopSidebarItemRow* itemRow() const { return m_row; }
    DesktopSidebarLabelRow* labelRow() const { return m_labelRow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    DesktopSidebarListItem* m_item;
    DesktopSidebarItemRow* m_row;
    QLabel* m_icon;
    DesktopSidebarLabelRow* m_labelRow;
    std::optional<qint64> m_count;
    bool m_countBusy = false;
    Emphasis m_emphasis = Emphasis::Normal;
    bool m_tagGlyph = false;
};

// How an entry of an emphasis draws its label and count; a selected tag is bolder than a
// selected directory or space.
struct SidebarEntryLook {
    int labelWeight;
    QColor label;
    QColor count;
};
SidebarEntryLook sidebarEntryLook(SidebarEntry::Emphasis emphasis, bool tagRow);
