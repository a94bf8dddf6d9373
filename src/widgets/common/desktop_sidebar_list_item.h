#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// A selectable entry of the desktop sidebar (spaces, system folders, tags): a rounded surface
// in the primary container colour while selected, with hover and press feedback, around a row.
class DesktopSidebarListItem final : public QWidget {
    Q_OBJECT

public:
    DesktopSidebarListItem(QWidget* row, bool selected, const QMargins& padding,
                           const QMargins& margin, QWidget* parent = nullptr);

    static constexpr double kCornerRadius = 8;
    static constexpr int kSelectionAnimationMs = 200;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setOnTap(std::function<void()> onTap);
    QWidget* row() const { return m_row; }
    // The colour the surface is animating to.
    QColor targetSurfaceColor() const;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect surfaceRect() const;
    void animateSurface();
    void tap();

    QWidget* m_row;
    bool m_selected;
    QMargins m_margin;
    std::function<void()> m_onTap;
    bool m_hovered = false;
    bool m_pressed = false;
    QColor m_surface;
    QVariantAnimation* m_animation;
};

// Icon, gap and label; narrower than `labelMinWidth` (the collapsed sidebar) only the icon is
// shown, at the left and clipped.
class DesktopSidebarItemRow final : public QWidget {
public:
    DesktopSidebarItemRow(QWidget* icon, QWidget* label, int gap, int labelMinWidth = 36,
                          QWidget* parent = nullptr);

    QWidget* icon() const { return m_icon; }
    QWidget* label() const { return m_label; }
    int gap() const { return m_gap; }
    void setGap(int gap);
    bool showsLabel() const { return width() >= m_labelMinWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    int rowHeight() const;

    QWidget* m_icon;
    QWidget* m_label;
    int m_gap;
    int m_labelMinWidth;
};

// How a sidebar text is drawn: a role of the type scale, optionally another weight and colour
// (the palette's text colour when none).
struct SidebarTextStyle {
    TextRole role = TextRole::BodyMedium;
    std::optional<QFont::Weight> weight;
    std::optional<QColor> color;
};

// A label on one ellipsised line, followed by a count when there is room for it (at least
// `trailingMinWidth`).
class DesktopSidebarLabelRow final : public QWidget {
public:
    DesktopSidebarLabelRow(const QString& text, std::optional<QString> trailingText = {},
                           SidebarTextStyle textStyle = {}, SidebarTextStyle trailingStyle = {},
                           int trailingGap = 8, int trailingMinWidth = 52,
                           QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    std::optional<QString> trailingText() const { return m_trailingText; }
    void setTrailingText(std::optional<QString> trailingText);
    // A small turning ring in the trailing place instead of its text (a count being read).
    void setTrailingBusy(bool busy);
    bool isTrailingBusy() const { return m_trailingBusy; }
    void setTextStyles(SidebarTextStyle textStyle, SidebarTextStyle trailingStyle);
    bool showsTrailing() const;
    // The label as drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont fontFor(const SidebarTextStyle& style) const;
    QColor colorFor(const SidebarTextStyle& style) const;
    int trailingWidth() const;
    int textAreaWidth() const;

    QString m_text;
    std::optional<QString> m_trailingText;
    SidebarTextStyle m_textStyle;
    SidebarTextStyle m_trailingStyle;
    int m_trailingGap;
    int m_trailingMinWidth;
    bool m_trailingBusy = false;
};
