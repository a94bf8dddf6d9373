#include "widgets/editor/palette/note_editor_palette_host.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_surface_id.h"
#include "widgets/common/command_palette/command_palette_controller.h"
#include "widgets/common/command_palette/command_palette_overlay.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"

#include <QTimer>

NoteEditorPaletteHost::NoteEditorPaletteHost(ProviderContainer& container, QWidget* screen,
                                             NoteEditorCommandPaletteDelegate* delegate,
                                             std::function<void()> requestEditorFocus,
                                             QObject* parent)
    : QObject(parent), m_container(container), m_screen(screen), m_delegate(delegate),
      m_requestEditorFocus(std::move(requestEditorFocus)),
      m_controller(new CommandPaletteController(this)) {
    QPointer<NoteEditorPaletteHost> self(this);
    m_hostToggle = std::make_shared<const std::function<void()>>([self] {
        if (self)
            self->toggle();
    });
    // The screen hosts the palette from its first frame on.
    QTimer::singleShot(0, this, [this] {
        if (m_screen)
            m_container.read(commandPaletteHostProvider).attach(m_hostToggle);
    });
}

NoteEditorPaletteHost::~NoteEditorPaletteHost() {
    if (m_overlay)
        Navigator::closeRouteOf(m_overlay);
    if (m_container.isTearingDown())
        return;
    // A screen made meanwhile keeps its registration.
    QPointer<ProviderContainer> container(&m_container);
    CommandPaletteToggle toggle = m_hostToggle;
    QTimer::singleShot(0, container, [container, toggle] {
        if (container && !container->isTearingDown())
            container->read(commandPaletteHostProvider).detachIfMatches(toggle);
    });
}

void NoteEditorPaletteHost::toggle() {
    if (m_overlay) {
        m_overlay->close(DesktopOverlayFocusRestoreReason::toggleClose);
        return;
    }
    if (m_opening || !m_screen || m_screen->window()->width() < kMinWindowWidth)
        return;
    m_opening = true;
    fireAndForget(open(), QStringLiteral("[CommandPalette] open"));
}

QCoro::Task<void> NoteEditorPaletteHost::open() {
    QPointer<NoteEditorPaletteHost> self(this);
    try {
        if (m_delegate)
            co_await m_delegate->prepareBeforeOpen();
        if (!self || !m_screen) {
            if (self)
                m_opening = false;
            co_return;
        }
        m_controller->resetForOpen();
        DesktopOverlayOptions options;
        options.onClosed = [self] {
            if (self)
                self->m_overlay.clear();
        };
        auto shown = showDesktopOverlay(
            m_screen, m_container, AppModalSurfaceId::commandPalette,
            [self](std::shared_ptr<DesktopOverlayFocusRestore> restore) -> QWidget* {
                if (!self)
                    return new QWidget;
                auto* overlay = new EditorCommandPaletteOverlay(
                    self->m_container, *self->m_controller, std::move(restore),
                    self->m_requestEditorFocus);
                self->m_overlay = overlay;
                self->m_opening = false;
                return overlay;
            },
            options);
        co_await std::move(shown);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[CommandPalette] open: "), error);
    }
    if (self)
        m_opening = false;
}
