#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QVariantAnimation;

// The strip at the top of the desktop workspace panels (editor, preview, site preview): an
// optional leading widget, the title taking the remaining width and the actions, at the
// workspace toolbar height of the compact theme.
class DesktopWorkspaceToolbar final : public QWidget {
public:
    DesktopWorkspaceToolbar(QWidget* title, QList<QWidget*> actions = {},
                            QWidget* leading = nullptr, QWidget* parent = nullptr);

    static constexpr int kColorAnimationMs = 200;

    QWidget* title() const { return m_title; }
    QWidget* leading() const { return m_leading; }
    const QList<QWidget*>& actions() const { return m_actions; }
    // The colour the strip is painted in (or animating to).
    QColor targetBackgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyMetrics();

    QWidget* m_title;
    QWidget* m_leading;
    QList<QWidget*> m_actions;
    QList<QWidget*> m_gaps;
    QHBoxLayout* m_row;
    QColor m_background;
    QVariantAnimation* m_animation;
};
