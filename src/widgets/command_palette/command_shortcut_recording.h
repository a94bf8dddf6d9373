#pragma once

#include "services/command_shortcuts/chord.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class ProviderContainer;
class QLabel;
class QPushButton;

// Captures a key combination: shows it while held and confirms it with Enter. Escape cancels.
// Every key press it gets is kept from the rest of the application.
class CommandShortcutRecordingPopup final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    struct Callbacks {
        std::function<void(const QString& chord)> confirm;
        std::function<void()> restoreDefault;
        std::function<void()> cancel;
    };

    CommandShortcutRecordingPopup(const QString& commandTitle, bool hasDefault,
                                  Callbacks callbacks, QWidget* parent = nullptr);

    void setHasDefault(bool hasDefault);
    // The label shown in the preview box; empty before the first key.
    QString previewText() const { return m_previewText; }
    // The refusal shown below the preview, or empty.
    QString errorText() const { return m_errorText; }
    std::optional<QString> pendingChord() const { return m_pendingChord; }
    QPushButton* restoreDefaultButton() const { return m_restoreDefault; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Its fixed width, and the height its wrapped texts need at that width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // True when the event was the popup's (always, for key presses).
    bool onKeyEvent(QKeyEvent* event);
    void updatePreview(const QString& chord);
    void confirmIfValid();
    void showInvalidChordError();
    void applyTexts();
    void applyStyle();

    Callbacks m_callbacks;
    HeldKeys m_held;
    QString m_previewText;
    QString m_errorText;
    std::optional<QString> m_pendingChord;
    QLabel* m_title = nullptr;
    QLabel* m_instruction = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_restoreDefault = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Lies over `host` (the palette) with a scrim and the recording popup in its centre; stores the
// confirmed chord as the user's own. A chord another command holds is refused with a toast
// naming that command, and the popup stays. While it is shown no shortcut fires.
class CommandShortcutRecordingOverlay final : public QWidget {
    Q_OBJECT
public:
    // `onClose` runs once when the overlay goes (stored, restored or cancelled); the overlay
    // then deletes itself.
    CommandShortcutRecordingOverlay(ProviderContainer& container, QString commandId,
                                    QString commandTitle, std::function<void()> onClose,
                                    QWidget* host);
    ~CommandShortcutRecordingOverlay() override;

    // Shows an overlay over `host` and gives it the keyboard focus.
    static CommandShortcutRecordingOverlay* open(ProviderContainer& container, QString commandId,
                                                 QString commandTitle, QWidget* host,
                                                 std::function<void()> onClose = {});

    CommandShortcutRecordingPopup* popup() const { return m_popup; }
    const QString& commandId() const { return m_commandId; }
    // Cancels: closes without storing anything.
    void close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> onConfirm(QString chord);
    QCoro::Task<void> onRestoreDefault();
    bool hasDefault() const;
    void fitToHost();

    ProviderContainer& m_container;
    QString m_commandId;
    std::function<void()> m_onClose;
    CommandShortcutRecordingPopup* m_popup = nullptr;
    // Gets the focus back when the overlay closes (the palette's search field).
    QPointer<QWidget> m_priorFocus;
    bool m_closed = false;
};
