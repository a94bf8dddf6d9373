#pragma once

// Shared set-up of the open-note tests: a state container whose recently opened notes live in a
// temporary folder and whose open-note session saves after milliseconds instead of seconds.

#include "app/feature_links.h"
#include "platform/state_container.h"
#include "providers/note_editor_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/last_editor_session_manager.h"
#include "services/recent_opened_notes_repository.h"
#include "support/real_core.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace testing_support {

// Runs the event loop for `ms` milliseconds (short waits only: to show that nothing happens).
inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline RecentOpenedNotesRepository::Environment recentNotesIn(const QString& folder,
                                                              std::function<qint64()> clock = {}) {
    if (!clock)
        clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return {[folder] { return QDir(folder).filePath(QStringLiteral("support")); },
            [folder] { return QDir(folder).filePath(QStringLiteral("documents")); }, clock};
}

class OpenNoteHarness {
public:
    // `core` answers the session's calls; it must outlive the harness.
    explicit OpenNoteHarness(CoreLibApi& core,
                             NoteEditorNotifier::Options editorOptions = fastOptions())
        : folder(makeTempDir(QStringLiteral("open-note"))), options(std::move(editorOptions)) {
        QSettings().remove(LastEditorSessionManager::kPreferenceKey);
        container = std::make_unique<ProviderContainer>();
        useCore(*container, core);
        provideFeatureLinks(*container);
        const QString recentFolder = folder;
        container->overrideWith(recentOpenedNotesProvider, [recentFolder](Ref&) {
            return std::make_unique<RecentOpenedNotesNotifier>(
                RecentOpenedNotesRepository(recentNotesIn(recentFolder)));
        });
        container->overrideWith(noteEditorProvider, [this](Ref& ref) {
            NoteEditorNotifier::Options o = options;
            o.tagTreeRefresh = [this] { ++tagTreeRefreshes; };
            return std::make_unique<NoteEditorNotifier>(ref, o);
        });
    }

    static NoteEditorNotifier::Options fastOptions() {
        NoteEditorNotifier::Options o;
        o.saveDelayMs = 40;
        o.propertySaveDelayMs = 10;
        o.deviceNameLookup = [] { return QStringLiteral("test-host"); };
        return o;
    }

    NoteEditorNotifier& editor() { return container->read(noteEditorProvider); }
    const NoteEditorState& state() { return editor().state(); }

    QString folder;
    NoteEditorNotifier::Options options;
    int tagTreeRefreshes = 0;
    std::unique_ptr<ProviderContainer> container;
};

} // namespace testing_support
