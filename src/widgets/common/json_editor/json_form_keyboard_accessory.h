#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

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

private:
    QPointer<JsonTreeController> m_controller;
    QList<QToolButton*> m_buttons;
};

// Wraps the property form and, when on-screen keyboard accessories are switched on, pins the
// edit toolbar to the bottom of the window while a form field is edited. On the desktop the
// switch is off: the accessory only shows its child, and the physical keyboard drives the form.
class JsonFormKeyboardAccessory final : public QWidget {
public:
    // Off on the desktop.
    static bool keyboardAccessoryEnabled();
    static void setKeyboardAccessoryEnabledForTesting(bool enabled);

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

    QPointer<JsonTreeController> m_controller;
    bool m_enabled;
    QWidget* m_child;
    std::function<void()> m_scroll;
    QPointer<QWidget> m_watched;
    QPointer<JsonFormKeyboardToolbar> m_overlay;
};
