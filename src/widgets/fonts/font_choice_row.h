/*
 * Declares a widget that turns a FontRowModel into controls and reports clicks through callbacks,
 * so the row itself holds no link to the font store. The owner pushes later states in through
 * update(). Hover and mouse handlers then work from the row's stored copy of the model.
 */
#pragma once

#include "widgets/fonts/font_settings_screen.h"

#include <QFrame>

#include <functional>

class QLabel;
class QRadioButton;
class QToolButton;
class ProgressRing;

// One two-line row of the font choice: radio, title and trailing controls, then the sample
// text drawn in the row's own font. Updated in place as its model changes.
class FontChoiceRow final : public QFrame {
public:
    // An empty callback is allowed: it is tested before each call and the click then does nothing.
    struct Actions {
        std::function<void()> choose;
        std::function<void()> download;
        std::function<void()> retry;
        std::function<void()> remove;
    };

    FontChoiceRow(FontRowModel model, Actions actions, QWidget* parent = nullptr);

    // Hides QWidget::update(), so a plain repaint has to name the base class.
    void update(const FontRowModel& model);
    const FontRowModel& model() const { return m_model; }

    // Null for cloud rows, which are downloaded instead of chosen, so callers must check it.
    QRadioButton* radio() const { return m_radio; }
    QLabel* title() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }
    QWidget* progress() const { return m_progress; }
    QLabel* percent() const { return m_percent; }
    QToolButton* retryButton() const { return m_retry; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* downloadButton() const { return m_download; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    FontRowModel m_model;
    Actions m_actions;
    QRadioButton* m_radio = nullptr;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_progress;
    ProgressRing* m_spinner;
    QLabel* m_percent;
    QToolButton* m_retry;
    QToolButton* m_delete;
    QToolButton* m_download;
    bool m_hovered = false;
};
