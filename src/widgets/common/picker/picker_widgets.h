#pragma once

#include "widgets/common/picker/picker_list_focus_controller.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QLineEdit;
class QScrollArea;
class QToolButton;
struct AppColorScheme;

// Colours and sizes of picker rows.
struct AppPickerListItem {
    static QColor rowBackgroundColor(const AppColorScheme& colors, bool focused, bool selected);
    static QColor leadingIconColor(const AppColorScheme& colors, bool highlighted);
    static double iconSize();
};

// The filter field row at the top of a picker: 48 high, an optional close button, the field,
// an optional trailing widget.
class PickerFilterBar final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString hintText;
        bool showCloseButton = false;
        std::function<void()> onClose;
        std::function<void(const QString&)> onSubmitted;
        QWidget* trailing = nullptr;
        // Blank space at the two ends (leading, trailing).
        int leadingInset = 0;
        int trailingInset = 0;
    };

    explicit PickerFilterBar(Options options, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QToolButton* closeButton() const { return m_close; }

private:
    Options m_options;
    QLineEdit* m_field;
    QToolButton* m_close = nullptr;
};

// One row of a desktop overlay picker: tinted when focused or current; hover with a mouse
// moves the focus through the controller (touch and pen never do).
class DesktopOverlayPickerRow final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        PickerListFocusController* focusController = nullptr;
        int index = 0;
        std::function<int()> itemCount;
        std::function<void()> onFocusChanged;
        std::function<void()> onTap;
        bool hoverEnabled = true;
    };

    DesktopOverlayPickerRow(QWidget* leading, QWidget* title, QWidget* trailing, Options options,
                            QWidget* parent = nullptr);

    void setSelected(bool selected);
    void setFocused(bool focused);
    bool isSelected() const { return m_selected; }
    bool isFocused() const { return m_focused; }
    int index() const { return m_options.index; }
    // A list that reuses its row widgets while scrolling moves a row to another position.
    void setIndex(int index) { m_options.index = index; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pointerAt(QPointF globalPosition, bool fromMouse);

    Options m_options;
    bool m_selected = false;
    bool m_focused = false;
};

// Wraps a picker's scrolling list: user scrolling defers hover focus until the list rests, and
// the pointer leaving the list clears a pointer focus.
class DesktopOverlayPickerListContainer final : public QWidget {
public:
    DesktopOverlayPickerListContainer(QAbstractScrollArea* list,
                                      PickerListFocusController* controller,
                                      std::function<int()> itemCount,
                                      std::function<void()> onFocusChanged,
                                      QWidget* parent = nullptr);

    // Called by the list when the user scrolls it (wheel, drag of the bar).
    void userScrolled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QAbstractScrollArea* m_list;
    PickerListFocusController* m_controller;
    std::function<int()> m_itemCount;
    std::function<void()> m_onFocusChanged;
    QTimer* m_idle;
};

// Scrolls a focused row into view after keyboard moves: a row cut off at the bottom is aligned
// with the bottom edge, one cut off at the top with the top edge; a fully visible row stays.
struct ScrollSelectedIntoView {
    // The scroll value that shows a row at [rowTop, rowTop + rowHeight) (content coordinates)
    // in a viewport of `viewportHeight` currently scrolled to `scroll`.
    static int targetScroll(int scroll, int viewportHeight, int rowTop, int rowHeight);
    // Applies targetScroll to `area` for `row` (a widget inside the area's content).
    static void ensureVisible(QScrollArea* area, QWidget* row);
};
