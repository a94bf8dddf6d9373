#include "providers/command_shortcut_providers.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/app_modal_layer_coordinator.h"
#include "services/command_shortcuts/command_shortcuts_repository.h"

#include <QPointer>
#include <QTimer>

namespace {
const QString kLogTag = QStringLiteral("[Shortcuts] ");
} // namespace

// One change's place in the line: completes its own completer however the change ends.
class CommandShortcutBindingsNotifier::Turn {
public:
    Turn(std::shared_ptr<Completer<bool>> previous, std::shared_ptr<Completer<bool>> own)
        : m_previous(std::move(previous)), m_own(std::move(own)) {}
    ~Turn() { m_own->complete(true); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    QCoro::Task<void> wait() {
        if (m_previous)
            co_await m_previous->future();
    }

private:
    std::shared_ptr<Completer<bool>> m_previous;
    std::shared_ptr<Completer<bool>> m_own;
};

CommandShortcutBindingsNotifier::CommandShortcutBindingsNotifier(Ref& ref)
    : StateNotifier(ref, AsyncValue<CommandShortcutBindings>::loading()) {
    // On the next turn, so a reader always meets the loading state first, however fast the
    // files answer.
    QTimer::singleShot(0, this, [this] {
        fireAndForget(reload(), QStringLiteral("[Shortcuts] loading the shortcut table"));
    });
}

const CommandShortcutBindings& CommandShortcutBindingsNotifier::bindingsOrEmpty() const {
    static const CommandShortcutBindings empty;
    const CommandShortcutBindings* loaded = state().value();
    return loaded ? *loaded : empty;
}

QCoro::Task<void> CommandShortcutBindingsNotifier::loadNow() {
    QPointer<CommandShortcutBindingsNotifier> self(this);
    ProviderContainer& container = ref().container();
    DefaultCommandShortcutsLoader& defaults = container.read(defaultCommandShortcutsLoaderProvider);
    const UserCommandShortcutsRepository& repository =
        container.read(userCommandShortcutsRepositoryProvider);
    setState(AsyncValue<CommandShortcutBindings>::loading());
    try {
        OrderedChordMap defaultMap = co_await defaults.load();
        UserCommandShortcutsRepository::Loaded user = co_await repository.load();
        if (!self)
            co_return;
        CommandShortcutBindings bindings =
            CommandShortcutBindingsBuilder::build(defaultMap, user.overrides);
        bindings.userFileProblem = user.problem;
        setState(AsyncValue<CommandShortcutBindings>::data(std::move(bindings)));
    } catch (const std::exception& e) {
        appLog().error(kLogTag + QStringLiteral("loading the shortcut table failed: "), e);
        if (self)
            setState(AsyncValue<CommandShortcutBindings>::error(std::current_exception(),
                                                                errorStackTrace(e)));
    }
}

QCoro::Task<void> CommandShortcutBindingsNotifier::reload() {
    QPointer<CommandShortcutBindingsNotifier> self(this);
    auto own = std::make_shared<Completer<bool>>();
    Turn turn(std::exchange(m_lastTurn, own), own);
    co_await turn.wait();
    if (!self)
        co_return;
    co_await loadNow();
}

QCoro::Task<std::optional<QString>>
CommandShortcutBindingsNotifier::setUserChord(QString chord, QString commandId) {
    QPointer<CommandShortcutBindingsNotifier> self(this);
    auto own = std::make_shared<Completer<bool>>();
    Turn turn(std::exchange(m_lastTurn, own), own);
    co_await turn.wait();
    if (!self)
        co_return std::nullopt;
    if (auto holder = CommandShortcutBindingsBuilder::findConflictCommandId(bindingsOrEmpty(),
                                                                            chord, commandId))
        co_return holder;
    const UserCommandShortcutsRepository& repository =
        ref().container().read(userCommandShortcutsRepositoryProvider);
    try {
        co_await repository.setOverride(commandId, chord);
    } catch (const std::exception& e) {
        appLog().error(kLogTag + QStringLiteral("storing the chord of ") + commandId +
                           QStringLiteral(" failed: "),
                       e);
        throw;
    }
    if (self)
        co_await loadNow();
    co_return std::nullopt;
}

QCoro::Task<void> CommandShortcutBindingsNotifier::clearUserOverride(QString commandId) {
    QPointer<CommandShortcutBindingsNotifier> self(this);
    auto own = std::make_shared<Completer<bool>>();
    Turn turn(std::exchange(m_lastTurn, own), own);
    co_await turn.wait();
    if (!self)
        co_return;
    const UserCommandShortcutsRepository& repository =
        ref().container().read(userCommandShortcutsRepositoryProvider);
    try {
        co_await repository.removeOverride(commandId);
    } catch (const std::exception& e) {
        appLog().error(kLogTag + QStringLiteral("removing the chord of ") + commandId +
                           QStringLiteral(" failed: "),
                       e);
        throw;
    }
    if (self)
        co_await loadNow();
}

void ModalUnsavedInputNotifier::setUnsaved(const void* owner, bool unsaved) {
    if (unsaved)
        m_owners.insert(owner);
    else
        m_owners.remove(owner);
    setState(!m_owners.isEmpty());
}

ShortcutScopes computeCommandShortcutScopes(Ref& ref) {
    const AppModalLayerState& modal = ref.watch(appModalLayerCoordinatorProvider);
    const CommandShortcutFocusState& focus = ref.watch(commandShortcutFocusScopeProvider);
    const bool recording = ref.watch(commandPaletteShortcutRecordingProvider);
    const bool unsaved = ref.watch(modalUnsavedInputProvider);
    const bool paletteOpen = modal.openSurface == AppModalSurfaceId::commandPalette;
    const bool otherOpen = modal.openSurface.has_value() && !paletteOpen;
    // A card over a form keeps the form's input too; a page (the narrow deploy page) reports
    // what was typed on it as a card does.
    const bool holdsInput =
        unsaved || (modal.openSurface && holdsInputOfItsOwn(*modal.openSurface)) ||
        (modal.beneath && holdsInputOfItsOwn(*modal.beneath));
    return CommandShortcutScopeResolver::resolve(focus.editorFocused, paletteOpen, otherOpen,
                                                 holdsInput, focus.noteListFocused, recording);
}
