#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class JsonTreeController;
struct JsonFormEditSession;
class QToolButton;

// The edit toolbar (next, previous, delete, cancel, done) acting on the controller's edit
// session.
class JsonFormKeyboardToolbar final : public QWidget {
    Q_OBJECT
public:
    JsonFormKeyboardToolbar(JsonTreeController* controller, QWidget* parent = nullptr);

    // Re-reads the session (the delete button follows canDelete).
    void sync();
    QToolButton* button(int index) const { return m_buttons.value(index); }

    // Its bar's height: the buttons' row plus the system area at the bottom edge, which a
    // desktop window does not have.
    static constexpr int kContentHeight = 48;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<JsonTreeController> m_controller;
    QList<QToolButton*> m_buttons;
};

// Wraps the property form and, when on-screen keyboard accessories are switched on, pins the
// edit toolbar to the bottom of the window, just above the on-screen keyboard, while a form field
// is edited. On the desktop the switch is off: the accessory only shows its child, and the
// physical keyboard drives the form.
class JsonFormKeyboardAccessory final : public QWidget {
public:
    // Off on the desktop.
    static bool keyboardAccessoryEnabled();
    static void setKeyboardAccessoryEnabledForTesting(bool enabled);
    // The height the on-screen keyboard covers at the window's bottom, in logical pixels (none
    // while it is hidden).
    static double keyboardBottomInset();
    static void setKeyboardBottomInsetForTesting(std::optional<double> inset);

    JsonFormKeyboardAccessory(JsonTreeController* controller, bool enabled, QWidget* child,
                              std::function<void()> scrollFocusedFieldIntoView,
                              QWidget* parent = nullptr);
    ~JsonFormKeyboardAccessory() override;

    void setEditingEnabled(bool enabled);
    QWidget* child() const { return m_child; }
    // The toolbar while it is shown.
    JsonFormKeyboardToolbar* overlay() const { return m_overlay; }
    bool isOverlayVisible() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncOverlay();
    void watchFocus(QWidget* node);
    void placeOverlay();
    void watchWindow();
    // The keyboard opened, moved or closed, or the window changed size.
    void onWindowMetricsChanged();

    QPointer<JsonTreeController> m_controller;
    bool m_enabled;
    QWidget* m_child;
    std::function<void()> m_scroll;
    QPointer<QWidget> m_watched;
    QPointer<JsonFormKeyboardToolbar> m_overlay;
    QPointer<QWidget> m_window;
};
