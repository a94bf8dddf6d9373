#include "widgets/editor/note_editor_content.h"

#include "platform/logger.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_actions.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/last_editor_session_manager.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "utils/keyboard_state_manager.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/js_text_bridge.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_host.h"
#include "widgets/editor/keyboard_toolbar/note_editor_primary_toolbar.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_code_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QToolButton>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace {

using namespace testing_support;
using Log = std::shared_ptr<QStringList>;

// ---- recording stand-ins for the parts other pieces supply ------------------------------------

class FakePart : public NoteEditorContentPart {
public:
    FakePart(Log log, QString name) : m_log(std::move(log)), m_name(std::move(name)) {}
    ~FakePart() override { *m_log << QStringLiteral("destroyed:") + m_name; }
    void dispose() override { *m_log << QStringLiteral("part-dispose:") + m_name; }

private:
    Log m_log;
    QString m_name;
};

class FakeToolbar final : public NoteEditorToolbarPart {
public:
    void setEditorFocused(bool focused) override {
        reports << focused;
        if (onReport)
            onReport();
    }
    void closeToolbar() override { ++closes; }
    void onKeyboardStateStart(const KeyboardStateEvent& e) override { keyboard << "start" << e; }
    void onKeyboardStateChange(const KeyboardStateEvent& e) override { keyboard << "change" << e; }
    void onKeyboardStateEnd(const KeyboardStateEvent& e) override { keyboard << "end" << e; }
    // "start showing 300 -" for each keyboard event.
    struct KeyboardLog {
        QStringList lines;
        QString kind;
        KeyboardLog& operator<<(const char* k) {
            kind = QString::fromLatin1(k);
            return *this;
        }
        KeyboardLog& operator<<(const KeyboardStateEvent& e) {
            lines << QStringLiteral("%1 %2 %3 %4")
                         .arg(kind, toString(e.state).mid(QStringLiteral("KeyboardState.").size()),
                              QString::number(e.current),
                              e.final ? QString::number(*e.final) : QStringLiteral("-"));
            return *this;
        }
    };
    QList<bool> reports;
    int closes = 0;
    KeyboardLog keyboard;
    std::function<void()> onReport;
};

class FakeAssets final : public NoteEditorAssetInsertPart {
public:
    QCoro::Task<bool> handlePasteFromClipboard() override {
        ++pastes;
        co_return inserts;
    }
    QCoro::Task<bool> handleDroppedItems(QList<QUrl> items) override {
        drops << items;
        co_return true;
    }
    bool inserts = false;
    int pastes = 0;
    QList<QList<QUrl>> drops;
};

class FakePalette final : public NoteEditorCommandPalettePart {
public:
    void dispatchCommand(const QString& id) override { dispatched << id; }
    QStringList dispatched;
};

class FakePersistence final : public NoteEditorUiPersistencePart {
public:
    explicit FakePersistence(Log log) : m_log(std::move(log)) {}
    ~FakePersistence() override { *m_log << QStringLiteral("destroyed:persistence"); }

    QCoro::Task<void> persistUiState(QString reason) override {
        *m_log << QStringLiteral("persistUiState:") + reason;
        // Suspends, as a real write does: the editor may be gone when it resumes.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    QCoro::Task<void> persistUiStateForNote(QString noteId, QString reason, QString title,
                                            std::optional<EditorUiState>) override {
        *m_log << QStringLiteral("persistUiStateForNote:%1:%2:%3").arg(noteId, reason, title);
        if (failPersistForNote)
            throw std::runtime_error("disk full");
        co_return;
    }
    QCoro::Task<void> persistLastEditorSession() override {
        *m_log << QStringLiteral("persistLastEditorSession");
        co_return;
    }
    QCoro::Task<void> flushRecentOpenedNotes() override {
        *m_log << QStringLiteral("flushRecentOpenedNotes");
        co_return;
    }
    QCoro::Task<bool> restoreUiState(std::optional<EditorUiState>, QString, QString) override {
        co_return false;
    }
    EditorUiState buildEditorUiState() override { return {}; }
    QString titleSnapshotForPersistence() override { return QStringLiteral("title"); }
    void setCurrentNoteId(const std::optional<QString>& id) override {
        *m_log << QStringLiteral("currentNoteId:") + id.value_or(QStringLiteral("none"));
    }
    void setLastTitleSnapshot(const QString&) override {}

    bool failPersistForNote = false;

private:
    Log m_log;
};

class FakeScheduler final : public NoteEditorUiRestoreSchedulerPart {
public:
    explicit FakeScheduler(Log log) : m_log(std::move(log)) {}
    QCoro::Task<bool> schedule(QString noteId, QString reason) override {
        *m_log << QStringLiteral("schedule:%1:%2").arg(noteId, reason);
        co_return applies;
    }
    void notifyReadinessChanged() override { ++readiness; }
    void cancel() override {}
    bool applies = true;
    int readiness = 0;

private:
    Log m_log;
};

// Every slot filled with a recording stand-in; each factory checks that the parts it builds on
// exist already.
struct AllParts {
    Log log = std::make_shared<QStringList>();
    Log trace = std::make_shared<QStringList>();
    std::shared_ptr<FakeToolbar> toolbar = std::make_shared<FakeToolbar>();
    std::shared_ptr<FakeAssets> assets = std::make_shared<FakeAssets>();
    std::shared_ptr<FakePalette> palette = std::make_shared<FakePalette>();
    std::shared_ptr<FakePersistence> persistence = std::make_shared<FakePersistence>(log);
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(log);
    QStringList missingBefore;

    NoteEditorContent::HostLinks links() {
        NoteEditorContent::HostLinks links;
        auto need = [this](const char* part, bool present) {
            if (!present)
                missingBefore << QString::fromLatin1(part);
        };
        auto& f = links.parts;
        f.toolbarNotifier = [this, need](NoteEditorContent& c) {
            need("toolbar: editor", c.editor());
            return toolbar;
        };
        f.cursorTouchpadAdapter = [this, need](NoteEditorContent& c) {
            need("touchpad: toolbar", c.toolbarNotifier());
            return std::make_shared<FakePart>(log, QStringLiteral("cursorTouchpadAdapter"));
        };
        f.assetInsertService = [this, need](NoteEditorContent& c) {
            need("assets: commands", c.commandManager());
            return assets;
        };
        f.findReplaceSupport = [](NoteEditorContent&) { return nullptr; };
        f.searchIndicatorCommands = [this](NoteEditorContent&) {
            return std::make_shared<FakePart>(log, QStringLiteral("searchIndicatorCommands"));
        };
        f.noteCommandsDelegate = [this, need](NoteEditorContent& c) {
            need("note commands: search indicator commands", c.searchIndicatorCommands());
            return std::make_shared<FakePart>(log, QStringLiteral("noteCommandsDelegate"));
        };
        f.commandPaletteDelegate = [this, need](NoteEditorContent& c) {
            need("palette: note commands", c.noteCommandsDelegate());
            return palette;
        };
        f.persistence = [this, need](NoteEditorContent& c) {
            need("persistence: palette", c.commandPaletteDelegate());
            return persistence;
        };
        f.previewScrollSync = [](NoteEditorContent&) { return nullptr; };
        f.uiRestoreScheduler = [this, need](NoteEditorContent& c) {
            need("scheduler: persistence", c.persistence());
            return scheduler;
        };
        links.trace = [trace = trace](const QString& step) { *trace << step; };
        return links;
    }
    // Drops the test's own references: the editor holds the parts alone.
    void release() {
        toolbar.reset();
        assets.reset();
        palette.reset();
        persistence.reset();
        scheduler.reset();
    }
};

class NoteEditorContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }
    void TearDown() override {
        content.reset();
        harness.reset();
    }

    ProviderContainer& container() { return *harness->container; }
    NoteEditorNotifier& session() { return harness->editor(); }
    const NoteEditorState& state() { return harness->state(); }
    QString storedNote(const QString& text) {
        runTask(session().startBlankNoteSession());
        session().updateContent(text);
        runTask(session().saveNow());
        return *state().noteDetailId;
    }
    // A content view for the session as it is, hosted as the wide screen hosts it.
    void makeContent(NoteEditorContent::HostLinks links = {}, bool hostedByRoute = false) {
        content = std::make_unique<NoteEditorContent>(container(), state().noteDetailId,
                                                      !state().noteDetail, hostedByRoute,
                                                      std::nullopt, std::move(links));
        content->resize(800, 600);
    }
    void follow() { content->update(state().noteDetailId, !state().noteDetail); }
    NoteBodyEditor& editor() { return *content->editor(); }

    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorContent> content;
};

// ---- the controller -----------------------------------------------------------------------------

TEST_F(NoteEditorContentTest, PartsAreCreatedInAssemblyOrderAndDisposedInTheirOrder) {
    runTask(session().startBlankNoteSession());
    AllParts parts;
    makeContent(parts.links());
    EXPECT_TRUE(parts.missingBefore.isEmpty()) << parts.missingBefore.join(", ").toStdString();
    // Empty slots (find and replace, preview scroll sync) are skipped.
    EXPECT_EQ(*parts.trace,
              QStringList({"create:templateManager", "create:templateKeyHandler", "create:editor",
                           "create:toolbarNotifier", "create:cursorTouchpadAdapter",
                           "create:commandManager", "create:assetInsertService",
                           "create:searchIndicatorCommands", "create:noteCommandsDelegate",
                           "create:commandPaletteDelegate", "create:persistence",
                           "create:uiRestoreScheduler"}));
    EXPECT_EQ(content->findReplaceSupport(), nullptr);

    parts.trace->clear();
    content.reset();
    EXPECT_EQ(*parts.trace, QStringList({"dispose:uiRestoreScheduler",
                                         "dispose:commandPaletteDelegate", "dispose:editor",
                                         "dispose:toolbarNotifier", "dispose:templateManager"}));
    // The parts the controller does not dispose are only dropped.
    EXPECT_FALSE(parts.log->contains(QStringLiteral("part-dispose:cursorTouchpadAdapter")));
    EXPECT_TRUE(parts.log->contains(QStringLiteral("destroyed:cursorTouchpadAdapter")));
}

TEST_F(NoteEditorContentTest, PersistenceAfterDisposeRunsToItsEndOnPartsItStillHolds) {
    const QString id = storedNote(QStringLiteral("kept"));
    AllParts parts;
    makeContent(parts.links());
    parts.release();
    parts.log->clear();

    content.reset(); // the dispose persist suspends inside persistUiState
    ASSERT_TRUE(waitUntil([&] { return parts.log->contains("destroyed:persistence"); }));
    // The deactivate and dispose persists ran every step, and the part went only after the
    // last one.
    const QStringList steps = parts.log->filter(QRegularExpression("persist|flush|destroyed:pers"));
    EXPECT_EQ(steps.join(" | ").toStdString(),
              "persistUiState:deactivate | persistUiState:dispose | persistLastEditorSession | "
              "flushRecentOpenedNotes | persistLastEditorSession | flushRecentOpenedNotes | "
              "destroyed:persistence");
    EXPECT_EQ(state().noteDetailId, id);
}

TEST_F(NoteEditorContentTest, FirstSaveOfANewNoteKeepsUndoCaretAndSchedulesNoRestore) {
    runTask(session().startBlankNoteSession());
    AllParts parts;
    makeContent(parts.links());
    QTest::keyClicks(&editor(), QStringLiteral("draft"));
    follow();
    ASSERT_TRUE(editor().canUndo());
    parts.log->clear();

    runTask(session().saveNow());
    ASSERT_TRUE(state().noteDetailId.has_value());
    follow();
    EXPECT_EQ(content->boundNoteId(), state().noteDetailId);
    EXPECT_TRUE(editor().canUndo());
    EXPECT_EQ(editor().textCursor().position(), 5);
    // No switch: nothing persisted under an old id, nothing restored.
    EXPECT_TRUE(parts.log->filter(QRegularExpression("schedule:|persistUiStateForNote")).isEmpty())
        << parts.log->join(" | ").toStdString();
}

TEST_F(NoteEditorContentTest, SwitchingNotesPersistsTheOldOneAndRestoresTheNewOne) {
    const QString first = storedNote(QStringLiteral("# First\nbody"));
    const QString second = storedNote(QStringLiteral("second"));
    runTask(session().loadNote(first));
    AllParts parts;
    makeContent(parts.links());
    ASSERT_EQ(editor().text(), QStringLiteral("# First\nbody"));
    EXPECT_TRUE(parts.log->contains(QStringLiteral("schedule:%1:open_note").arg(first)));
    editor().moveCaretToDocumentEnd();
    QTest::keyClicks(&editor(), QStringLiteral("!"));
    follow();
    const QString firstTitle = state().title.trimmed();
    ASSERT_FALSE(firstTitle.isEmpty());
    parts.log->clear();

    runTask(session().loadNote(second));
    follow();
    EXPECT_EQ(editor().text(), QStringLiteral("second"));
    EXPECT_FALSE(editor().canUndo()); // no undo back into the other note
    // The old note's view state under its own id and trimmed title, then the new note's restore.
    EXPECT_EQ(parts.log->filter(QRegularExpression("persistUiStateForNote|schedule:"))
                  .join(" | ")
                  .toStdString(),
              QStringLiteral("persistUiStateForNote:%1:switch_note:%2 | schedule:%3:switch_note")
                  .arg(first, firstTitle, second)
                  .toStdString());
    EXPECT_TRUE(parts.log->contains(QStringLiteral("currentNoteId:") + second));
}

TEST_F(NoteEditorContentTest, TheNotePageRestoresOnlyThroughItsOwnRequests) {
    const QString id = storedNote(QStringLiteral("on the page"));
    AllParts parts;
    makeContent(parts.links(), /*hostedByRoute=*/true);
    spin(10);
    EXPECT_TRUE(parts.log->filter("schedule:").isEmpty());

    struct Request {
        int generation;
        bool runs;
    };
    const Request requests[] = {{0, true}, {1, true}, {1, false}, {2, true}, {1, false}};
    for (const auto& [generation, runs] : requests) {
        SCOPED_TRACE(generation);
        parts.log->clear();
        content->update(id, false, EditorUiRestoreRequest{id, "open_note", generation, {}});
        spin(5);
        EXPECT_EQ(parts.log->filter("schedule:").size(), runs ? 1 : 0);
    }
    EXPECT_EQ(content->lastAppliedRestoreGeneration(), 2);
}

TEST_F(NoteEditorContentTest, AnAppRestoreThatFailsIsTriedOnceMoreOtherRestoresAreNot) {
    const QString id = storedNote(QStringLiteral("restored"));
    AllParts parts;
    parts.scheduler->applies = false;
    makeContent(parts.links(), true);
    const struct {
        const char* reason;
        int generation;
        int runs;
    } cases[] = {{"open_note", 1, 1}, {"app_restore", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        parts.log->clear();
        content->update(id, false, EditorUiRestoreRequest{id, c.reason, c.generation, {}});
        spin(5);
        EXPECT_EQ(parts.log->filter("schedule:").size(), c.runs);
    }
    EXPECT_EQ(content->lastAppliedRestoreGeneration(), -1);
}

TEST_F(NoteEditorContentTest, LeavingPersistsOnceAndQuitStillPersists) {
    const QString id = storedNote(QStringLiteral("left"));
    AllParts parts;
    makeContent(parts.links(), true);
    parts.log->clear();
    content->captureAndScheduleLeavePersist(EditorLeaveIntent::leaveToList);
    content->captureAndScheduleLeavePersist(EditorLeaveIntent::leaveToList);
    spin(5);
    EXPECT_EQ(parts.log->filter("persistUiStateForNote").size(), 1);
    EXPECT_TRUE(
        parts.log->contains(QStringLiteral("persistUiStateForNote:%1:leave_editor:title").arg(id)));

    parts.log->clear();
    runTask(container().read(desktopEditorExitPersistenceProvider).persistAll());
    // An explicit leave to the list keeps the last session from being written.
    EXPECT_EQ(parts.log->filter(QRegularExpression("persist|flush")),
              QStringList({"persistUiState:exit_requested", "flushRecentOpenedNotes"}));

    parts.log->clear();
    content.reset();
    spin(20);
    EXPECT_TRUE(parts.log->filter("persistUiState:").isEmpty())
        << "no dispose persist after a leave";
}

TEST_F(NoteEditorContentTest, EveryOpenEditorHasItsExitHookUntilItGoes) {
    harness->options.saveDelayMs = 60 * 60 * 1000;
    harness->container->invalidate(noteEditorProvider);
    const QString id = storedNote(QStringLiteral("two"));
    AllParts first;
    AllParts second;
    makeContent(first.links());
    auto other = std::make_unique<NoteEditorContent>(container(), id, false, true, std::nullopt,
                                                     second.links());
    auto& exit = container().read(desktopEditorExitPersistenceProvider);
    QTest::keyClicks(&editor(), QStringLiteral(" typed"));
    ASSERT_EQ(state().saveStatus, SaveStatus::unsaved);

    runTask(exit.persistAll());
    EXPECT_TRUE(first.log->contains("persistUiState:exit_requested"));
    EXPECT_TRUE(second.log->contains("persistUiState:exit_requested"));
    EXPECT_EQ(runTask(realCore().noteDetailWithDevice(id, true, "test-host")).content,
              QStringLiteral(" typedtwo"));

    content.reset();
    EXPECT_TRUE(exit.hasPersistHook()); // the page's editor still saves on quit
    other.reset();
    EXPECT_FALSE(exit.hasPersistHook());
}

// ---- the body editor inside the content view ----------------------------------------------------

TEST_F(NoteEditorContentTest, HeadingsReachTheEditorStateAndAnOutlineJumpMovesTheCaret) {
    runTask(session().startBlankNoteSession());
    makeContent();
    content->show();
    auto& editorState = container().read(content->editorStateProvider());
    QTest::keyClicks(&editor(), QStringLiteral("# One"));
    QTest::keyClick(&editor(), Qt::Key_Return);
    QTest::keyClicks(&editor(), QStringLiteral("text"));
    QTest::keyClick(&editor(), Qt::Key_Return);
    QTest::keyClicks(&editor(), QStringLiteral("## Two"));
    editor().viewport()->repaint(); // the paint asks for the analysis
    ASSERT_TRUE(waitUntil([&] { return editorState.state().headingItems.size() == 2; }));
    EXPECT_FALSE(editorState.state().ancestorTags.isEmpty());

    editorState.setCursorAndScroll(2);
    EXPECT_EQ(editor().textCursor().position(), 2);
}

TEST_F(NoteEditorContentTest, ANewNoteGetsTheFocusAStoredOneDoesNot) {
    const struct {
        const char* name;
        bool newNote;
    } cases[] = {{"stored", false}, {"new", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.newNote)
            runTask(session().startBlankNoteSession());
        else
            storedNote(QStringLiteral("stored"));
        QWidget window;
        window.resize(600, 400);
        auto* other = new QLineEdit(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        auto* view = new NoteEditorContent(container(), state().noteDetailId, c.newNote, false,
                                           std::nullopt, &window);
        view->setGeometry(0, 40, 600, 360);
        view->show();
        if (c.newNote) {
            EXPECT_TRUE(waitUntil([&] { return view->editor()->hasFocus(); }));
        } else {
            QTest::qWait(30);
            EXPECT_FALSE(view->editor()->hasFocus());
        }
    }
}

TEST_F(NoteEditorContentTest, APickedRecentNoteOpensHereWhenWideAndOnItsPageWhenNarrow) {
    container().overrideWith(routerProvider, [](Ref&) { return std::make_unique<Router>(); });
    const QString shown = storedNote(QStringLiteral("shown"));
    const QString picked = storedNote(QStringLiteral("picked"));
    runTask(session().loadNote(shown));
    container().read(openedNoteIdProvider).setState(shown);
    AllParts parts;
    makeContent(parts.links());
    const struct {
        int width;
        bool page;
    } cases[] = {{599, true}, {600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        container().read(openedNoteIdProvider).setState(shown);
        container().read(routerProvider).go(QStringLiteral("/"));
        parts.log->clear();
        content->resize(c.width, 500);
        runTask(content->openPickedRecentNote(picked));
        // This note's view state is saved first.
        EXPECT_TRUE(parts.log->contains("persistUiState:switch_note"));
        EXPECT_EQ(container().read(openedNoteIdProvider).state(), c.page ? shown : picked);
        EXPECT_EQ(container().read(routerProvider).location(),
                  c.page ? Routes::noteDetail(picked).location : QStringLiteral("/"));
    }
}

TEST_F(NoteEditorContentTest, PasteOffersTheClipboardToTheAssetsFirst) {
    runTask(session().startBlankNoteSession());
    AllParts parts;
    makeContent(parts.links());
    QApplication::clipboard()->setText(QStringLiteral("text"));

    parts.assets->inserts = true;
    QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
    spin(5);
    EXPECT_EQ(parts.assets->pastes, 1);
    EXPECT_EQ(editor().text(), QString()) << "an inserted image is not pasted as text too";

    parts.assets->inserts = false;
    QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
    spin(5);
    EXPECT_EQ(parts.assets->pastes, 2);
    EXPECT_EQ(editor().text(), QStringLiteral("text"));
}

bool dropOn(NoteBodyEditor& editor, QMimeData& data) {
    const QPoint at = editor.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &drop);
    return drop.isAccepted();
}

TEST_F(NoteEditorContentTest, DroppedFilesGoToTheAssetsAndANoteInTheTrashTakesNoDrop) {
    const QString trashed = storedNote(QStringLiteral("in the trash"));
    const QString kept = storedNote(QStringLiteral("kept"));
    AllParts parts;
    makeContent(parts.links());
    content->show();
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png"));
    QMimeData files;
    files.setUrls({file});
    EXPECT_TRUE(dropOn(editor(), files));
    EXPECT_EQ(parts.assets->drops, QList<QList<QUrl>>({{file}}));

    runTask(container().read(noteEditorActionsProvider).deleteAndUnlink(trashed, false));
    runTask(session().loadNote(trashed));
    follow();
    ASSERT_TRUE(editor().isReadOnly());
    QMimeData text;
    text.setText(QStringLiteral("dropped"));
    for (QMimeData* data : {&files, &text})
        EXPECT_FALSE(dropOn(editor(), *data));
    EXPECT_EQ(parts.assets->drops.size(), 1);
    EXPECT_EQ(editor().text(), QStringLiteral("in the trash"));
    Q_UNUSED(kept);
}

TEST_F(NoteEditorContentTest, NoteInTheTrashTakesNoEditFromKeysPasteCommandsOrTextCommands) {
    const QString trashed = storedNote(QStringLiteral("in the trash"));
    storedNote(QStringLiteral("other"));
    runTask(container().read(noteEditorActionsProvider).deleteAndUnlink(trashed, false));
    runTask(session().loadNote(trashed));
    AllParts parts;
    parts.assets->inserts = true;
    makeContent(parts.links());
    ASSERT_TRUE(editor().isReadOnly());
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    JsTextBridge bridge(content->commands());

    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"typing", [&] { QTest::keyClicks(&editor(), QStringLiteral("x")); }},
        {"ctrl+v", [&] { QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier); }},
        {"paste command", [&] { runTask(content->commands().paste()); }},
        {"template command", [&] { content->commands().runCommand("editor.cmd.bold"); }},
        {"line command", [&] { content->commands().runCommand("editor.cmd.delete_line"); }},
        {"text command from the core",
         [&] {
             try {
                 bridge.handleCommandNow(
                     R"({"type":"insertText","params":{"text":"core","offset":0}})");
             } catch (const std::exception&) {
             }
         }},
        {"undo", [&] { content->commands().undo(); }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        spin(2);
        EXPECT_EQ(editor().text(), QStringLiteral("in the trash")) << name;
    }
    EXPECT_EQ(parts.assets->pastes, 0) << "no asset is inserted into a note in the trash";
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);
}

TEST_F(NoteEditorContentTest, PreviewButtonAndPropertiesDrawerBelongToNarrowWindows) {
    storedNote(QStringLiteral("stored"));
    makeContent();
    const struct {
        int width;
        bool narrow;
    } cases[] = {{599, true}, {600, false}, {500, true}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        content->resize(c.width, 500);
        content->show();
        spin(1);
        EXPECT_EQ(content->previewButtonVisible(), c.narrow);
        EXPECT_EQ(content->scaffold()->rightDrawer() != nullptr, c.narrow);
        EXPECT_NEAR(content->scaffold()->edgeZoneWidth(), c.narrow ? 0.4 * c.width : 0.0, 0.5);
    }

    // A new note (not stored yet) has nothing to preview.
    runTask(session().startBlankNoteSession());
    content->resize(500, 500);
    follow();
    EXPECT_FALSE(content->previewButtonVisible());
}

TEST_F(NoteEditorContentTest, FencedCodeThemesAreBuiltOnceAndFollowTheOneDarkAndLightPalettes) {
    EXPECT_EQ(cachedNoteEditorCodeThemeLight(), cachedNoteEditorCodeThemeLight());
    EXPECT_EQ(cachedNoteEditorCodeThemeDark(), cachedNoteEditorCodeThemeDark());
    const struct {
        const char* key;
        const char* light;
        const char* dark;
    } cases[] = {
        {"root", "#383a42", "#abb2bf"},    {"comment", "#a0a1a7", "#5c6370"},
        {"keyword", "#a626a4", "#c678dd"}, {"subst", "#e45649", "#e06c75"},
        {"literal", "#0184bb", "#56b6c2"}, {"meta-string", "#50a14f", "#98c379"},
        {"number", "#986801", "#d19a66"},  {"selector-id", "#4078f2", "#61aeee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(cachedNoteEditorCodeThemeLight()->value(c.key).foreground().color().name(),
                  QLatin1String(c.light));
        EXPECT_EQ(cachedNoteEditorCodeThemeDark()->value(c.key).foreground().color().name(),
                  QLatin1String(c.dark));
    }
    EXPECT_TRUE(cachedNoteEditorCodeThemeDark()->value("quote").fontItalic());
    EXPECT_EQ(cachedNoteEditorCodeThemeDark()->value("code_block"),
              cachedNoteEditorCodeThemeDark()->value("root"));
    EXPECT_EQ(cachedNoteEditorCodeThemeLight()->value("root").background().color().name(),
              QLatin1String("#fafafa"));
}

TEST_F(NoteEditorContentTest, EditorFontSizeSettingSizesTextAndLineNumbers) {
    runTask(session().startBlankNoteSession());
    makeContent();
    const struct {
        int setting;
        int text;
        int numbers;
    } cases[] = {{15, 15, 12}, {18, 18, 14}, {20, 20, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        container().read(noteEditorFontSizeProvider).setFontSize(c.setting);
        EXPECT_EQ(editor().font().pixelSize(), c.text);
        EXPECT_EQ(editor().lineNumberFont().pixelSize(), c.numbers);
        EXPECT_DOUBLE_EQ(editor().typeScale().lineNumberHeight(), 2.0);
    }
    // The size is a stored preference: later tests of this program start from the default.
    container().read(noteEditorFontSizeProvider).setFontSize(NoteEditorFontSize::kDefault);
}

TEST_F(NoteEditorContentTest, ALongNoteScrollsOnPastItsLastLineAShortOneDoesNotScroll) {
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const struct {
        const char* name;
        QString text;
        bool scrolls;
    } cases[] = {{"long", lines.join('\n'), true}, {"short", QStringLiteral("one\ntwo"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storedNote(c.text);
        content.reset();
        makeContent();
        content->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        QScrollBar* bar = editor().verticalScrollBar();
        EXPECT_EQ(bar->maximum() > 0, c.scrolls);
        if (!c.scrolls)
            continue;
        editor().moveCaretToDocumentEnd();
        bar->setValue(bar->maximum());
        // The last line ends at least 100 pixels above the bottom of the view.
        EXPECT_GE(editor().viewport()->height() - editor().cursorRect().bottom(),
                  NoteBodyEditor::kBottomPadding - 2);
    }
}

// A settle timer fired by the test.
class StepTimer final : public KeyboardSettleTimer {
public:
    void start(int, std::function<void()> fire) override { pending = std::move(fire); }
    void cancel() override { pending = nullptr; }
    void fire() {
        if (auto f = std::exchange(pending, nullptr))
            f();
    }
    std::function<void()> pending;
};

QString longText(int lines) {
    QStringList all;
    for (int i = 0; i < lines; ++i)
        all << QStringLiteral("line %1").arg(i);
    return all.join('\n');
}

TEST_F(NoteEditorContentTest, SoftKeyboardPhasesReachTheToolbarAndSetTheVisibleFlag) {
    storedNote(longText(300));
    AllParts parts;
    auto links = parts.links();
    StepTimer* timer = nullptr;
    links.keyboardSettleTimer = [&timer] {
        auto made = std::make_unique<StepTimer>();
        timer = made.get();
        return made;
    };
    makeContent(std::move(links));
    content->resize(800, 300);
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    QApplication::setActiveWindow(content.get());
    editor().setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
    ASSERT_NE(timer, nullptr);
    KeyboardStateManager& keyboard = content->keyboardState();
    // A desktop without a soft keyboard never hears from it.
    spin(5);
    EXPECT_EQ(keyboard.state(), KeyboardState::hidden);
    EXPECT_TRUE(parts.toolbar->keyboard.lines.isEmpty());
    EXPECT_FALSE(content->isKeyboardVisible());

    // The caret is at the end, out of view, when the keyboard comes up.
    editor().moveCaretToDocumentEnd();
    editor().verticalScrollBar()->setValue(0);
    ASSERT_FALSE(editor().viewport()->rect().contains(editor().cursorRect()));
    keyboard.onKeyboardVisibilityChanged(true);
    keyboard.onBottomInsetChanged(300, 1);
    timer->fire();
    EXPECT_EQ(parts.toolbar->keyboard.lines,
              QStringList({"start showing 0 -", "change showing 0 -", "change showing 300 -",
                           "end shown 300 300", "change shown 300 300"}));
    EXPECT_TRUE(content->isKeyboardVisible());
    EXPECT_TRUE(waitUntil([&] {
        return editor().viewport()->rect().contains(editor().cursorRect());
    })) << "the caret is brought back into view once the keyboard has settled; bar at "
        << editor().verticalScrollBar()->value() << " focus " << editor().hasFocus();

    parts.toolbar->keyboard.lines.clear();
    keyboard.onKeyboardVisibilityChanged(false);
    keyboard.onBottomInsetChanged(0, 1);
    timer->fire();
    ASSERT_FALSE(parts.toolbar->keyboard.lines.isEmpty());
    EXPECT_TRUE(parts.toolbar->keyboard.lines.first().startsWith("start hiding"));
    EXPECT_TRUE(parts.toolbar->keyboard.lines.contains("end hidden 0 0"))
        << parts.toolbar->keyboard.lines.join(" | ").toStdString();
    EXPECT_FALSE(content->isKeyboardVisible());
}

TEST_F(NoteEditorContentTest, AKeyboardShownWhileTheEditorIsUnfocusedScrollsNothing) {
    storedNote(longText(300));
    AllParts parts;
    auto links = parts.links();
    StepTimer* timer = nullptr;
    links.keyboardSettleTimer = [&timer] {
        auto made = std::make_unique<StepTimer>();
        timer = made.get();
        return made;
    };
    makeContent(std::move(links));
    content->resize(800, 300);
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    editor().moveCaretToDocumentEnd();
    editor().clearFocus();
    editor().verticalScrollBar()->setValue(0);
    content->keyboardState().onKeyboardVisibilityChanged(true);
    content->keyboardState().onBottomInsetChanged(300, 1);
    timer->fire();
    spin(10);
    EXPECT_TRUE(content->isKeyboardVisible());
    EXPECT_EQ(editor().verticalScrollBar()->value(), 0);
}

TEST_F(NoteEditorContentTest, OnlyAQuickDownwardFingerFlingClosesTheToolbarAndTakesTheFocus) {
    storedNote(QStringLiteral("fling"));
    AllParts parts;
    makeContent(parts.links());
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    QApplication::setActiveWindow(content.get());
    // Qt keeps a registered device for the process without owning it.
    static QPointingDevice* finger = QTest::createTouchDevice();
    QWidget* target = editor().viewport();
    const QPointF start(100, 40);
    auto mouse = [&](QEvent::Type type, QPointF at, quint64 ms, const QPointingDevice* device) {
        QMouseEvent event(type, at, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier, device);
        event.setTimestamp(ms);
        QApplication::sendEvent(target, &event);
    };
    // A finger on a widget that takes no touch events reaches it as mouse events made from the
    // touch, which name the touch screen as their device.
    auto touch = [&](QEvent::Type type, QPointF at, quint64 ms) {
        const bool begin = type == QEvent::TouchBegin;
        QEventPoint point(0, begin ? QEventPoint::Pressed : QEventPoint::Released, at,
                          target->mapToGlobal(at));
        QTouchEvent event(type, finger, Qt::NoModifier, {point});
        event.setTimestamp(ms);
        QApplication::sendEvent(target, &event);
        mouse(begin ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at, ms, finger);
    };
    const struct {
        const char* name;
        bool byTouch;
        double dy;
        int ms;
        bool closes;
    } cases[] = {
        {"quick finger down", true, 100, 50, true},
        {"slow finger down", true, 100, 500, false},
        {"short finger flick", true, 30, 10, false},
        {"quick finger up", true, -100, 50, false},
        {"quick mouse drag down", false, 100, 50, false},
    };
    quint64 clock = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor().setFocus();
        ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
        const int before = parts.toolbar->closes;
        clock += 1000;
        const QPointF end = start + QPointF(0, c.dy);
        if (c.byTouch) {
            touch(QEvent::TouchBegin, start, clock);
            touch(QEvent::TouchEnd, end, clock + c.ms);
        } else {
            mouse(QEvent::MouseButtonPress, start, clock, QPointingDevice::primaryPointingDevice());
            mouse(QEvent::MouseButtonRelease, end, clock + c.ms,
                  QPointingDevice::primaryPointingDevice());
        }
        EXPECT_EQ(parts.toolbar->closes - before, c.closes ? 1 : 0);
        EXPECT_EQ(editor().hasFocus(), !c.closes);
    }
}

TEST_F(NoteEditorContentTest, ScrollThumbShowsWhileTheTextMovesAndNeverReflowsTheText) {
    storedNote(longText(300));
    makeContent();
    content->resize(800, 300);
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    QScrollBar* bar = editor().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    spin(NoteBodyEditor::kScrollThumbLingerMs + 50);
    EXPECT_FALSE(editor().scrollThumbShown()) << "no thumb while nothing scrolls";
    const int viewportWidth = editor().viewport()->width();

    bar->setValue(bar->maximum() / 2);
    EXPECT_TRUE(editor().scrollThumbShown());
    EXPECT_EQ(editor().viewport()->width(), viewportWidth);
    // Still scrolling: the thumb stays.
    spin(NoteBodyEditor::kScrollThumbLingerMs / 2);
    bar->setValue(bar->value() + 5);
    spin(NoteBodyEditor::kScrollThumbLingerMs / 2 + 50);
    EXPECT_TRUE(editor().scrollThumbShown());
    EXPECT_TRUE(waitUntil([&] { return !editor().scrollThumbShown(); }));
    EXPECT_EQ(editor().viewport()->width(), viewportWidth);
    // A thumb held down stays until it is let go.
    bar->setSliderDown(true);
    bar->setValue(bar->value() + 5);
    spin(NoteBodyEditor::kScrollThumbLingerMs + 100);
    EXPECT_TRUE(editor().scrollThumbShown());
    bar->setSliderDown(false);
    EXPECT_TRUE(waitUntil([&] { return !editor().scrollThumbShown(); }));
}

// Leaving records the view state, then the session, then flushes the recent notes so that the
// flush writes the state just recorded; a failure stops there with one error line.
TEST_F(NoteEditorContentTest, LeavingFlushesAfterTheViewStateAndLogsAFailureOnce) {
    const QString id = storedNote(QStringLiteral("left"));
    const struct {
        EditorLeaveIntent intent;
        bool fail;
        QStringList calls;
        QString failure;
    } cases[] = {
        {EditorLeaveIntent::leaveToList,
         false,
         {QStringLiteral("persistUiStateForNote:%1:leave_editor:title").arg(id),
          QStringLiteral("flushRecentOpenedNotes")},
         QString()},
        {EditorLeaveIntent::layoutHandoff,
         false,
         {QStringLiteral("persistUiStateForNote:%1:layout_handoff:title").arg(id),
          QStringLiteral("flushRecentOpenedNotes")},
         QString()},
        {EditorLeaveIntent::switchNote,
         false,
         {QStringLiteral("persistUiStateForNote:%1:switch_note:title").arg(id),
          QStringLiteral("flushRecentOpenedNotes")},
         QString()},
        {EditorLeaveIntent::leaveToList,
         true,
         {QStringLiteral("persistUiStateForNote:%1:leave_editor:title").arg(id)},
         QStringLiteral("EditorLeavePersist failed intent=leaveToList")},
        {EditorLeaveIntent::layoutHandoff,
         true,
         {QStringLiteral("persistUiStateForNote:%1:layout_handoff:title").arg(id)},
         QStringLiteral("EditorLeavePersist failed intent=layoutHandoff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls.first().toStdString());
        QStringList errors;
        appLog().setObserver([&errors](LogLevel level, const QString& line) {
            if (level == LogLevel::Error)
                errors << line;
        });
        AllParts parts;
        parts.persistence->failPersistForNote = c.fail;
        makeContent(parts.links(), true);
        parts.log->clear();
        content->captureAndScheduleLeavePersist(c.intent);
        spin(60);
        appLog().setObserver({});
        EXPECT_EQ(parts.log->filter(QRegularExpression("^(persistUiStateForNote|flush)")), c.calls);
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        } else {
            ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
            EXPECT_TRUE(errors.first().contains(c.failure)) << errors.first().toStdString();
            EXPECT_TRUE(errors.first().contains(QStringLiteral("disk full")));
        }
        content.reset();
    }
}

TEST_F(NoteEditorContentTest, LeavingToTheListEndsTheResumedSessionAHandoffOrASwitchKeepsIt) {
    harness->options.saveDelayMs = 60 * 60 * 1000;
    const QString id = storedNote(QStringLiteral("kept"));
    const struct {
        EditorLeaveIntent intent;
        bool sessionKept;
    } cases[] = {{EditorLeaveIntent::leaveToList, false},
                 {EditorLeaveIntent::layoutHandoff, true},
                 // The page of the note switched to records that one.
                 {EditorLeaveIntent::switchNote, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.intent));
        runTask(session().loadNote(id));
        runTask(LastEditorSessionManager().setLastEditor(id));
        content.reset();
        makeContent({}, true);
        editor().moveCaretToDocumentEnd();
        QTest::keyClicks(&editor(), QStringLiteral("!"));
        ASSERT_EQ(state().saveStatus, SaveStatus::unsaved);
        content->captureAndScheduleLeavePersist(c.intent);
        content.reset();
        EXPECT_TRUE(waitUntil([&] { return state().saveStatus == SaveStatus::saved; }));
        const QString stored =
            runTask(realCore().noteDetailWithDevice(id, true, "test-host")).content;
        EXPECT_TRUE(stored.endsWith(QStringLiteral("!"))) << stored.toStdString();
        spin(20);
        const auto last = runTask(LastEditorSessionManager().load());
        EXPECT_EQ(last.has_value(), c.sessionKept);
        // The next round types one more mark.
        runTask(session().loadNote(id));
    }
}

TEST_F(NoteEditorContentTest, AHandoffToTheWideLayoutRecordsTheNoteForTheNextStart) {
    // A note page that started blank recorded no note to resume; the handoff names the one
    // it hands over, whatever the record said before.
    const QString id = storedNote(QStringLiteral("handed over"));
    const std::optional<QString> before[] = {std::nullopt, QStringLiteral("some-other-note")};
    for (const std::optional<QString>& previous : before) {
        SCOPED_TRACE(previous.value_or(QStringLiteral("<none>")).toStdString());
        runTask(session().loadNote(id));
        if (previous)
            runTask(LastEditorSessionManager().setLastEditor(*previous));
        else
            runTask(LastEditorSessionManager().clear());
        makeContent({}, true);
        content->captureAndScheduleLeavePersist(EditorLeaveIntent::layoutHandoff);
        content.reset();
        EXPECT_TRUE(waitUntil([&] {
            const auto last = runTask(LastEditorSessionManager().load());
            return last && last->noteId == id;
        }));
    }
}

} // namespace

TEST_F(NoteEditorContentTest, ASoftKeyboardBringsTheKeyboardToolbarsAndADesktopNever) {
    storedNote(QStringLiteral("text"));
    NoteEditorContent::HostLinks links;
    StepTimer* timer = nullptr;
    links.keyboardSettleTimer = [&timer] {
        auto made = std::make_unique<StepTimer>();
        timer = made.get();
        return made;
    };
    makeContent(std::move(links));
    content->resize(800, 700);
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    QApplication::setActiveWindow(content.get());
    editor().setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
    spin(5);
    EXPECT_EQ(content->keyboardToolbarHost(), nullptr) << "nothing is built without a keyboard";

    KeyboardStateManager& keyboard = content->keyboardState();
    keyboard.onKeyboardVisibilityChanged(true);
    keyboard.onBottomInsetChanged(300, 1);
    timer->fire();
    NoteEditorToolbarWidget* host = content->keyboardToolbarHost();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->isVisibleTo(content.get()));
    EXPECT_EQ(host->height(), 348);
    EXPECT_FALSE(content->previewButtonVisible());
    // The command-panel button opens the regular tab and the editor keeps the focus.
    host->primaryToolbar()->commandPanelButton()->click();
    ASSERT_NE(host->secondaryToolbar(), nullptr);
    EXPECT_EQ(host->secondaryToolbar()->currentTab(), 0);
    EXPECT_TRUE(editor().hasFocus());

    keyboard.onKeyboardVisibilityChanged(false);
    keyboard.onBottomInsetChanged(0, 1);
    timer->fire();
    content->toolbarNotifier()->closeToolbar();
    EXPECT_FALSE(host->isVisibleTo(content.get()));
}
