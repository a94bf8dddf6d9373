#pragma once

#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>

class QLabel;

// One outline row: the title on one line, indented 16 per level below the first; the active
// row is bold in the primary colour on a rounded, half-transparent primary-container backdrop.
class NoteOutlineListTile final : public QWidget {
public:
    static constexpr int kIndentPerLevel = 16;

    NoteOutlineListTile(int level, const QString& title, bool isActive,
                        std::function<void()> onTap, QWidget* parent = nullptr);

    void setHeading(int level, const QString& title, bool isActive);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

    int level() const { return m_level; }
    QString title() const { return m_fullTitle; }
    bool isActive() const { return m_active; }
    int indent() const { return (std::max(1, m_level) - 1) * kIndentPerLevel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();

    int m_level = 1;
    QString m_fullTitle;
    bool m_active = false;
    std::function<void()> m_onTap;
    QLabel* m_label;
};
