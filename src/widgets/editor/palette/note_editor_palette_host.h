#pragma once

#include "providers/command_palette/command_palette_bus.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CommandPaletteController;
class EditorCommandPaletteOverlay;
class NoteEditorCommandPaletteDelegate;
class ProviderContainer;

// The command palette of one editor screen: owns the palette's controller for the screen's
// life, opens the palette as a desktop overlay (windows at least 600 wide, one opening at a
// time, after the editor's entries are fresh) and closes it when asked again. It is the
// application's palette host while its screen lives.
class NoteEditorPaletteHost final : public QObject {
public:
    NoteEditorPaletteHost(ProviderContainer& container, QWidget* screen,
                          NoteEditorCommandPaletteDelegate* delegate,
                          std::function<void()> requestEditorFocus, QObject* parent = nullptr);
    ~NoteEditorPaletteHost() override;

    void toggle();
    bool isOpen() const { return m_overlay != nullptr; }
    bool isOpening() const { return m_opening; }
    EditorCommandPaletteOverlay* overlay() const { return m_overlay; }
    CommandPaletteController& controller() const { return *m_controller; }

    static constexpr double kMinWindowWidth = 600;

private:
    QCoro::Task<void> open();

    ProviderContainer& m_container;
    QPointer<QWidget> m_screen;
    QPointer<NoteEditorCommandPaletteDelegate> m_delegate;
    std::function<void()> m_requestEditorFocus;
    CommandPaletteController* m_controller;
    QPointer<EditorCommandPaletteOverlay> m_overlay;
    CommandPaletteToggle m_hostToggle;
    bool m_opening = false;
};
