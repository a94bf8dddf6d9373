#pragma once

#include <memory>

#include "models/last_editor_session.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;

// What the home screen does once after its first frame: the privacy consent, the cold-start
// update check, a pending create-note quick action, or else the resumption of the last editor
// session.
class HomeLaunchSteps {
public:
    // The services the steps call; `real` binds the application's own.
    struct Services {
        std::function<QCoro::Task<void>(QWidget* context)> ensureConsent;
        std::function<void()> scheduleColdStartCheck;
        std::function<QCoro::Task<void>()> quickActionsReady;
        std::function<bool()> consumeCreateNotePending;
        std::function<QCoro::Task<void>()> createNote;
        std::function<QCoro::Task<std::optional<LastEditorSession>>()> loadSession;
        std::function<QCoro::Task<void>()> clearSession;
        std::function<QCoro::Task<void>()> startBlankNoteSession;
        // Puts the keyboard focus into the editor once it shows the note (may be empty).
        std::function<void()> focusEditor;

        static Services real(ProviderContainer& container, QWidget* screen);
    };

    static constexpr double kWideMinWidth = 600;

    HomeLaunchSteps(ProviderContainer& container, QWidget* screen, Services services);
    ~HomeLaunchSteps() { *m_alive = false; }
    HomeLaunchSteps(const HomeLaunchSteps&) = delete;
    HomeLaunchSteps& operator=(const HomeLaunchSteps&) = delete;

    // Runs the steps; the consent at most once and the rest at most once per instance.
    QCoro::Task<void> run();

    bool consentAttempted() const { return m_consentAttempted; }
    bool launchStepsDone() const { return m_done; }

private:
    QCoro::Task<void> tryShowPrivacyPolicyConsentAfterLaunch();
    QCoro::Task<void> resumeLastSession();
    bool isMounted() const { return !m_screen.isNull(); }

    ProviderContainer& m_container;
    QPointer<QWidget> m_screen;
    Services m_services;
    bool m_consentAttempted = false;
    bool m_done = false;
    // The steps wait on dialogs and the core; the screen (and these steps with it) may be gone
    // when they resume.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
