#include "widgets/home/home_launch_steps.h"

#include "platform/logger.h"
#include "platform/router.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/privacy_consent_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/create_app_note.h"
#include "services/last_editor_session_manager.h"
#include "services/quick_actions_service.h"
#include "providers/widget_shell_context.h"
#include "providers/update/update_manager.h"
#include "widgets/app/privacy_policy_consent_gate.h"
#include "widgets/editor/note_editor_screen.h"

namespace {

void logError(const QString& prefix, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        appLog().error(prefix, error);
    } catch (...) {
        appLog().error(prefix + QStringLiteral("unknown error"));
    }
}

// A coroutine of its own rather than a capturing lambda: the lambda may be gone when it
// resumes, and so may the container (the dialog closes when its window goes).
QCoro::Task<void> ensureConsentAndRecord(QPointer<ProviderContainer> container, QWidget* context) {
    auto gate = PrivacyPolicyConsentGate::ensureAcceptedAfterLaunch(context, container.data());
    co_await gate;
    // What waits for consent (usage analytics) learns the answer.
    if (container && !container->isTearingDown())
        container->read(privacyConsentProvider).refresh();
}

} // namespace

HomeLaunchSteps::Services HomeLaunchSteps::Services::real(ProviderContainer& container,
                                                          QWidget* screen) {
    Services s;
    s.ensureConsent = [&container](QWidget* context) {
        return ensureConsentAndRecord(QPointer<ProviderContainer>(&container), context);
    };
    s.scheduleColdStartCheck = [&container] {
        container.read(updateManagerProvider).scheduleColdStartCheck();
    };
    s.quickActionsReady = [&container] {
        return container.read(quickActionsServiceProvider).ready();
    };
    s.consumeCreateNotePending = [&container] {
        return container.read(quickActionsServiceProvider).consumeCreateNotePending();
    };
    QPointer<QWidget> view(screen);
    s.createNote = [&container, view]() -> QCoro::Task<void> {
        auto context =
            std::make_shared<WidgetShellContext>(view.data(), container);
        co_await CreateAppNote::start(context, container);
    };
    s.loadSession = [&container] { return container.read(lastEditorSessionProvider).load(); };
    s.clearSession = [&container] { return container.read(lastEditorSessionProvider).clear(); };
    s.startBlankNoteSession = [&container] {
        return container.read(noteEditorProvider).startBlankNoteSession();
    };
    s.focusEditor = [view] { NoteEditorScreen::requestEditorFocusIn(view); };
    return s;
}

HomeLaunchSteps::HomeLaunchSteps(ProviderContainer& container, QWidget* screen, Services services)
    : m_container(container), m_screen(screen), m_services(std::move(services)) {}

QCoro::Task<void> HomeLaunchSteps::tryShowPrivacyPolicyConsentAfterLaunch() {
    if (m_consentAttempted)
        co_return;
    m_consentAttempted = true;
    co_await m_services.ensureConsent(m_screen.data());
}

QCoro::Task<void> HomeLaunchSteps::run() {
    const std::shared_ptr<bool> alive = m_alive;
    co_await tryShowPrivacyPolicyConsentAfterLaunch();
    if (!*alive || !isMounted())
        co_return;
    m_services.scheduleColdStartCheck();
    if (m_done)
        co_return;
    m_done = true;

    try {
        co_await m_services.quickActionsReady();
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("quick actions service not ready: "), error);
    }
    if (!*alive || !isMounted())
        co_return;
    if (m_services.consumeCreateNotePending()) {
        try {
            co_await m_services.createNote();
        } catch (...) {
            logError(QStringLiteral("creating a note from a quick action failed: "),
                     std::current_exception());
        }
        co_return;
    }

    std::exception_ptr failure;
    try {
        co_await resumeLastSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cleared so that the next launch does not try the same session again.
        logError(QStringLiteral("restoring the last editor session failed: "), failure);
        if (*alive)
            co_await m_services.clearSession();
    }
}

QCoro::Task<void> HomeLaunchSteps::resumeLastSession() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<LastEditorSession> session = co_await m_services.loadSession();
    if (!*alive || !isMounted())
        co_return;
    const bool resumes = session && session->resumeOnLaunch && session->noteId.has_value();
    const bool wide = m_screen->window()->width() >= kWideMinWidth;
    auto& explicitBlank = m_container.read(noteEditorExplicitBlankSessionProvider);

    if (!resumes) {
        if (wide && !explicitBlank.state())
            co_await m_services.startBlankNoteSession();
        co_return;
    }
    const QString noteId = *session->noteId;
    auto& openedNoteId = m_container.read(openedNoteIdProvider);
    if (wide) {
        const bool editorFailed = m_container.read(noteEditorProvider).state().error.has_value();
        if (editorFailed && !openedNoteId.state()) {
            if (!explicitBlank.state())
                co_await m_services.startBlankNoteSession();
            co_return;
        }
        if (openedNoteId.state() != noteId)
            openedNoteId.setState(noteId);
        explicitBlank.disable();
        // The reopened note is where the user types next.
        if (m_services.focusEditor)
            m_services.focusEditor();
        co_return;
    }
    Router& router = m_container.read(routerProvider);
    if (router.canPop())
        router.go(Routes::home());
    const AppRoute note = Routes::noteDetail(noteId, QStringLiteral("app_restore"));
    router.go(note.location, note.extra);
}
