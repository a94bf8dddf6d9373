#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

// The small gear on a palette row that starts recording a chord for the row's command.
class CommandPaletteShortcutSettingsButton final : public QAbstractButton {
public:
    static constexpr int kSize = 20;
    static constexpr int kHoverFadeMs = 120;

    explicit CommandPaletteShortcutSettingsButton(std::function<void()> onTap,
                                                  QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSize, kSize}; }
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
    double m_hoverAmount = 0;
    QVariantAnimation m_fade;
};
