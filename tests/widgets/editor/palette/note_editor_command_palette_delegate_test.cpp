#include "widgets/editor/palette/note_editor_command_palette_delegate.h"

#include "core_bridge/core_errors.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/opened_note_id_notifier.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/command_palette/command_icons.h"
#include "widgets/editor/palette/note_editor_builtin_commands.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/palette/note_editor_search_indicator_commands.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/command_palette/command_palette_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

namespace {

using namespace testing_support;

// A delegate whose owner callbacks only record that they ran.
struct RecordingDelegate {
    explicit RecordingDelegate(PaletteWindow& w, bool hasPalette = true) {
        search = std::make_unique<NoteEditorSearchIndicatorCommands>(*w.editor, indicator);
        NoteEditorCommandPaletteDelegate::Callbacks c;
        c.onInsertImage = [this](QWidget*, std::function<void(const QString&)> done) {
            calls << "image";
            done(QStringLiteral("![](a.png)"));
        };
        c.runUserCommand = [this](QString key) -> QCoro::Task<void> {
            calls << "user:" + key;
            return ready();
        };
        delegate = std::make_unique<NoteEditorCommandPaletteDelegate>(
            w.container, w.page, *w.commands, search.get(), c, hasPalette);
        using D = NoteEditorCommandPaletteDelegate;
        D* d = delegate.get();
        auto note = [this](const char* name) { return [this, name] { calls << name; }; };
        QObject::connect(d, &D::saveNoteRequested, note("save"));
        QObject::connect(d, &D::findReplaceRequested, note("find"));
        QObject::connect(d, &D::recentNotesRequested, note("recent"));
        QObject::connect(d, &D::galleryImagesRequested, [this](QWidget*) { calls << "gallery"; });
        QObject::connect(d, &D::previewRequested, note("preview"));
        QObject::connect(d, &D::pdfExportRequested, note("pdf"));
        QObject::connect(d, &D::deleteNoteRequested,
                         [this](const QString& id) { calls << "delete:" + id; });
        QObject::connect(d, &D::restoreNoteRequested,
                         [this](const QString& id) { calls << "restore:" + id; });
        QObject::connect(d, &D::propertiesDrawerToggleRequested, note("drawer"));
        QObject::connect(d, &D::editorFontSizeRequested, [this](QWidget*) { calls << "font"; });
        QObject::connect(d, &D::helpRequested, [this](QWidget*, const QString&) { calls << "help"; });
        QObject::connect(d, &D::commandPaletteToggleRequested, note("palette"));
    }
    static QCoro::Task<void> ready() { co_return; }

    NoteEditorSearchIndicatorNotifier indicator;
    std::unique_ptr<NoteEditorSearchIndicatorCommands> search;
    std::unique_ptr<NoteEditorCommandPaletteDelegate> delegate;
    QStringList calls;
};

QStringList builtinIds() {
    QStringList ids;
    for (const auto& e : buildNoteEditorBuiltinCommandPaletteEntries({}, {}))
        ids << e.commandId;
    return ids;
}

TEST(NoteEditorBuiltinCommands, FortyNineUniqueEntriesWithTheirGroupsFlagsAndLabels) {
    const auto ids = builtinIds();
    EXPECT_EQ(ids.size(), 49);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 49);
    EXPECT_EQ(ids.first(), QStringLiteral("editor.cmd.toggle_command_palette"));
    EXPECT_EQ(ids.last(), QStringLiteral("editor.cmd.restore_note"));

    NoteEditorBuiltinCommandContext inTrash;
    inTrash.canSave = false;
    inTrash.canRestore = true;
    const QHash<QString, QString> labels{{"editor.cmd.save_note", "Ctrl+S"},
                                         {"editor.cmd.bold", "Ctrl+B"}};
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    const auto entries = buildNoteEditorBuiltinCommandPaletteEntries(inTrash, labels);
    auto find = [&](const char* id) {
        for (const auto& e : entries)
            if (e.commandId == QLatin1String(id))
                return e;
        ADD_FAILURE() << id;
        return CommandPaletteEntry{};
    };
    EXPECT_EQ(find("editor.cmd.find_replace").title, QStringLiteral("查找替换"));
    EXPECT_TRUE(find("editor.cmd.find_replace").keywords.contains("find"));
    EXPECT_EQ(find("editor.cmd.find_replace").group, QStringLiteral("Find"));
    EXPECT_FALSE(find("editor.cmd.save_note").enabled);
    EXPECT_EQ(find("editor.cmd.save_note").shortcutLabel, QStringLiteral("Ctrl+S"));
    // Only the rows marked for a label take one from the map.
    EXPECT_FALSE(find("editor.cmd.bold").shortcutLabel.has_value());
    EXPECT_TRUE(find("editor.cmd.restore_note").enabled);
    EXPECT_FALSE(find("editor.cmd.delete_note").enabled);
    EXPECT_FALSE(find("editor.cmd.search_next_match").enabled);
    // Every built-in entry has a picture of its own; the question mark is only for an unknown
    // command.
    for (const auto& e : entries) {
        EXPECT_FALSE(e.iconSvg.isEmpty()) << e.commandId.toStdString();
        // Help's own picture is the question mark.
        if (e.commandId != QStringLiteral("editor.cmd.open_help"))
            EXPECT_NE(e.iconSvg, EditorCommandIcons::fallbackSvg()) << e.commandId.toStdString();
    }
    EXPECT_EQ(EditorCommandIcons::requireSvg("editor.cmd.no_such"), EditorCommandIcons::fallbackSvg());
    EXPECT_EQ(AppCommandIcons::requireSvg("app.cmd.no_such"),
              AppCommandIcons::requireSvg("app.cmd.open_settings"));
}

TEST(NoteEditorBuiltinCommands, UserCommandEntriesKeepTheTrimmedDescriptionThenTheId) {
    struct Case {
        std::optional<QString> description;
        QStringList keywords;
    } cases[] = {
        {QStringLiteral("  sort  "), {"sort", "sort_lines"}},
        {QStringLiteral("   "), {"sort_lines"}},
        {std::nullopt, {"sort_lines"}},
    };
    for (const Case& c : cases) {
        const auto e = userCommandPaletteEntry("sort_lines", "Sort lines", c.description);
        EXPECT_EQ(e.commandId, QStringLiteral("editor.user_cmd.sort_lines"));
        EXPECT_EQ(e.group, QStringLiteral("Extended"));
        EXPECT_EQ(e.keywords, c.keywords);
        EXPECT_TRUE(e.enabled);
        EXPECT_FALSE(e.shortcutLabel.has_value());
    }
}

// Every built-in id travels the bus to the active editor and does what its row says, on plain
// text with no template marks, no task item and no footnote at the caret.
TEST(NoteEditorCommandPaletteDelegate, EveryBuiltInIdDispatchedOnTheBusReachesTheEditor) {
    PaletteWindow w;
    RecordingDelegate r(w);
    w.container.read(openedNoteIdProvider).setState(QStringLiteral("n1"));
    r.delegate->init();
    w.show();
    ASSERT_TRUE(waitUntil([&] { return r.delegate->activeSlotId().has_value(); }));

    enum Effect { text, none, notHandled };
    struct Case {
        const char* id;
        Effect effect;
        const char* call;
    } cases[] = {
        {"toggle_command_palette", none, "palette"},
        {"bold", text, nullptr}, {"italic", text, nullptr}, {"strikethrough", text, nullptr},
        {"heading1", text, nullptr}, {"heading2", text, nullptr}, {"heading3", text, nullptr},
        {"unordered_list", text, nullptr}, {"ordered_list", text, nullptr},
        {"task_list", text, nullptr}, {"blockquote", text, nullptr}, {"code_block", text, nullptr},
        {"formula_block", text, nullptr}, {"table", text, nullptr},
        {"horizontal_rule", text, nullptr}, {"footnote", text, nullptr},
        {"footnote_add_definition", notHandled, nullptr},
        {"footnote_goto_definition", notHandled, nullptr},
        {"footnote_goto_reference", notHandled, nullptr},
        {"link", text, nullptr}, {"inline_code", text, nullptr},
        {"template_remove", notHandled, nullptr}, {"template_prev", notHandled, nullptr},
        {"template_next", notHandled, nullptr}, {"toggle_task", notHandled, nullptr},
        {"move_to_prev_line_bound", none, nullptr}, {"move_to_next_line_bound", none, nullptr},
        {"select_parent", none, nullptr}, {"scroll_to_doc_start", none, nullptr},
        {"scroll_to_doc_end", none, nullptr}, {"select_current_line", none, nullptr},
        {"duplicate_lines_below", text, nullptr}, {"move_line_up", text, nullptr},
        {"move_line_down", text, nullptr}, {"delete_line", text, nullptr},
        {"delete_to_line_start", text, nullptr},
        {"insert_image", text, "image"}, {"insert_images_from_gallery", none, "gallery"},
        {"save_note", none, "save"}, {"open_recent_notes", none, "recent"},
        {"find_replace", none, "find"}, {"clear_find_results", none, nullptr},
        {"search_previous_match", none, nullptr}, {"search_next_match", none, nullptr},
        {"open_pdf_export", none, "pdf"}, {"adjust_editor_font_size", none, "font"},
        {"open_help", none, "help"}, {"delete_note", none, "delete:n1"},
        {"restore_note", none, "restore:n1"},
    };
    ASSERT_EQ(std::size(cases), 49u);
    QStringList tableIds;
    for (const Case& c : cases)
        tableIds << QStringLiteral("editor.cmd.") + QLatin1String(c.id);
    EXPECT_EQ(tableIds, builtinIds());

    auto& slot = w.container.read(activeEditorCommandSurfaceProvider);
    const QString start = QStringLiteral("one\ntwo\nthree");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        w.editor->loadText(start);
        w.editor->setSelection(LinearSelection::caret(5)); // inside "two"
        r.calls.clear();
        const CommandExecuteRequest request{QStringLiteral("editor.cmd.") + QLatin1String(c.id), {}};
        EXPECT_EQ(slot.dispatch(request), c.effect != notHandled);
        // The bus as the application wires it reaches the same editor.
        w.editor->loadText(start);
        w.editor->setSelection(LinearSelection::caret(5));
        r.calls.clear();
        w.container.read(commandPaletteBusProvider).dispatch(request);
        EXPECT_EQ(w.editor->text() != start, c.effect == text) << w.editor->text().toStdString();
        EXPECT_EQ(r.calls, c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{});
    }
    // Ids no row names, and those the dispatcher does not know, are not handled.
    for (const char* id : {"editor.cmd.heading4", "editor.cmd.nope", "app.cmd.nope"})
        EXPECT_FALSE(slot.dispatch(CommandExecuteRequest{QString::fromLatin1(id), {}})) << id;
}

TEST(NoteEditorCommandPaletteDelegate, ANewerEditorKeepsItsSlotAndEntriesWhenAnOlderOneGoes) {
    PaletteWindow w;
    auto a = std::make_unique<RecordingDelegate>(w);
    auto b = std::make_unique<RecordingDelegate>(w);
    w.show();
    a->delegate->init();
    ASSERT_TRUE(waitUntil([&] { return a->delegate->activeSlotId().has_value(); }));
    b->delegate->init();
    ASSERT_TRUE(waitUntil([&] { return b->delegate->activeSlotId().has_value(); }));
    EXPECT_EQ(*b->delegate->activeSlotId(), *a->delegate->activeSlotId() + 1);
    auto& registry = w.container.read(commandPaletteRegistryProvider);
    ASSERT_TRUE(registry.state().entriesBySource.contains("note_editor.builtin"));

    a.reset();
    QTest::qWait(20);
    EXPECT_TRUE(registry.state().entriesBySource.contains("note_editor.builtin"));
    w.container.read(commandPaletteBusProvider).dispatch(
        CommandExecuteRequest{QStringLiteral("editor.cmd.save_note"), {}});
    EXPECT_EQ(b->calls, QStringList{"save"});

    b.reset();
    ASSERT_TRUE(waitUntil([&] {
        return !registry.state().entriesBySource.contains("note_editor.builtin");
    }));
    EXPECT_FALSE(registry.state().entriesBySource.contains("note_editor.extended"));
    EXPECT_FALSE(w.container.read(activeEditorCommandSurfaceProvider).state());
}

TEST(NoteEditorCommandPaletteDelegate, UserCommandsAreListedRunByTheirKeyAndDroppedWhenListingFails) {
    PaletteWindow w;
    CommandListingCore core;
    useCore(w.container, core);
    core.commands = {{"insert_date", "Insert date", std::optional<QString>(" today "), "run:date"},
                     {"sort", "Sort lines", std::nullopt, "run:sort"}};
    RecordingDelegate r(w);
    r.delegate->init();
    w.show();
    ASSERT_TRUE(waitUntil([&] { return r.delegate->activeSlotId().has_value(); }));
    runTask(r.delegate->prepareBeforeOpen());
    auto& registry = w.container.read(commandPaletteRegistryProvider);
    const auto extended = registry.state().entriesBySource.value("note_editor.extended");
    ASSERT_EQ(extended.size(), 2);
    EXPECT_EQ(extended[0].commandId, QStringLiteral("editor.user_cmd.insert_date"));
    EXPECT_EQ(extended[0].keywords, (QStringList{"today", "insert_date"}));
    EXPECT_EQ(extended[1].keywords, QStringList{"sort"});
    ASSERT_EQ(core.langCodes.size(), 1);

    auto& slot = w.container.read(activeEditorCommandSurfaceProvider);
    EXPECT_TRUE(slot.dispatch(CommandExecuteRequest{QStringLiteral("editor.user_cmd.sort"), {}}));
    EXPECT_TRUE(waitUntil([&] { return r.calls.contains("user:run:sort"); }));

    core.fail = true;
    runTask(r.delegate->refreshUserCommands());
    EXPECT_TRUE(registry.state().entriesBySource.value("note_editor.extended").isEmpty());
    EXPECT_FALSE(slot.dispatch(CommandExecuteRequest{QStringLiteral("editor.user_cmd.sort"), {}}));
}

TEST(NoteEditorCommandPaletteDelegate, BeforeInitSaveIsTheOnlyEnabledFlag) {
    PaletteWindow w;
    RecordingDelegate r(w);
    EXPECT_EQ(r.delegate->buildBuiltinCommandContext(), NoteEditorBuiltinCommandContext{});
    EXPECT_TRUE(NoteEditorBuiltinCommandContext{}.canSave);
}

TEST(NoteEditorSearchIndicatorCommands, NextAndPreviousWalkTheMatchesAndClearEndsTheSearch) {
    PaletteWindow w;
    NoteEditorSearchIndicatorNotifier indicator;
    NoteEditorSearchIndicatorCommands commands(*w.editor, indicator);
    w.editor->loadText(QStringLiteral("ab ab ab"));
    commands.goToNextMatch(); // no keyword: nothing
    EXPECT_EQ(w.editor->selection(), LinearSelection::caret(0));

    indicator.updateSession(QStringLiteral("ab"), {});
    indicator.setCurrentMatchIndex(0);
    commands.goToNextMatch(); // keyword but no matches: the index is cleared
    EXPECT_FALSE(indicator.state().currentMatchIndex.has_value());

    QList<MatchResult> matches;
    for (int start : {0, 3, 6})
        matches.append(MatchResult{start, start + 2, QStringLiteral("ab")});
    indicator.updateSession(QStringLiteral("ab"), matches);
    w.editor->setSelection(LinearSelection::caret(1));
    struct Step {
        bool forward;
        int index;
    } steps[] = {{true, 1}, {true, 2}, {true, 0}, {false, 2}, {false, 1}};
    for (const Step& s : steps) {
        s.forward ? commands.goToNextMatch() : commands.goToPreviousMatch();
        EXPECT_EQ(indicator.state().currentMatchIndex, s.index);
        EXPECT_EQ(w.editor->selection().start(), matches[s.index].start);
    }
    commands.clearFindResults();
    EXPECT_TRUE(w.editor->selection().isCollapsed());
    EXPECT_TRUE(indicator.state().keyword.isEmpty());
    EXPECT_FALSE(commands.isSearchIndicatorActive());
}

} // namespace

namespace {

TEST(NoteEditorCommandPaletteDelegate, OpenPreviewTogglesThePanelFrom600WideAndOpensThePageBelow) {
    struct Case {
        int width;
        int panelRequests;
        QStringList calls;
    } cases[] = {{600, 1, {}}, {599, 0, {"preview"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        PaletteWindow w;
        RecordingDelegate r(w);
        w.window->resize(c.width, 500);
        w.show();
        r.delegate->init();
        EXPECT_TRUE(r.delegate->dispatchNoteEditorPaletteCommand("editor.cmd.open_preview"));
        EXPECT_EQ(w.container.read(desktopPreviewToggleRequestProvider).state(), c.panelRequests);
        EXPECT_EQ(r.calls, c.calls);
    }
}

} // namespace

// A click on a button, or the palette, may leave the focus anywhere; after a command on the
// text the next keys go to the editor. A field that holds the focus on purpose keeps it, and a
// command that opens something of its own leaves the focus to it.
TEST(NoteEditorCommandPaletteDelegate, TextCommandsGiveTheFocusBackToTheEditor) {
    PaletteWindow w;
    CommandListingCore core;
    useCore(w.container, core);
    core.commands = {{"sort", "Sort lines", std::nullopt, "run:sort"}};
    auto* button = new QPushButton(QStringLiteral("B"), w.page);
    auto* field = new QLineEdit(w.page);
    w.page->layout()->addWidget(button);
    w.page->layout()->addWidget(field);
    RecordingDelegate r(w);
    w.container.read(openedNoteIdProvider).setState(QStringLiteral("n1"));
    r.delegate->init();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    ASSERT_TRUE(waitUntil([&] { return r.delegate->activeSlotId().has_value(); }));
    runTask(r.delegate->prepareBeforeOpen());

    QWidget* editor = w.editor;
    struct Case {
        QWidget* start;
        const char* id;
        QWidget* expected;
    } cases[] = {
        {button, "cmd.bold", editor},
        {button, "cmd.save_note", editor},
        {button, "cmd.move_line_down", editor},
        {button, "user_cmd.sort", editor},
        {field, "cmd.bold", field},
        {button, "cmd.find_replace", button},
        {button, "cmd.open_pdf_export", button},
    };
    auto& bus = w.container.read(commandPaletteBusProvider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        c.start->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == c.start; }));
        r.calls.clear();
        bus.dispatch(CommandExecuteRequest{QStringLiteral("editor.") + QLatin1String(c.id), {}});
        if (c.expected == editor) {
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
            continue;
        }
        // The focus goes back on a later turn of the loop; let one pass after the command.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(waitUntil([&] { return turned; }));
        EXPECT_EQ(QApplication::focusWidget(), c.expected);
    }
}

namespace {

// The find rows of the palette follow the search while the palette is closed, as the editor's
// other state does.
TEST(NoteEditorPaletteAttachment, FindEntriesFollowTheSearchKeyword) {
    PaletteWindow w;
    NoteEditorSearchIndicatorNotifier indicator;
    NoteEditorPaletteAttachment attachment(w.container, w.page, *w.commands, &indicator, false);
    w.show();
    auto& registry = w.container.read(commandPaletteRegistryProvider);
    auto enabled = [&](const char* id) -> std::optional<bool> {
        for (const auto& e : registry.state().entriesBySource.value("note_editor.builtin"))
            if (e.commandId == QLatin1String(id))
                return e.enabled;
        return std::nullopt;
    };
    const char* findIds[] = {"editor.cmd.clear_find_results", "editor.cmd.search_previous_match",
                             "editor.cmd.search_next_match"};
    ASSERT_TRUE(waitUntil([&] { return enabled(findIds[0]).has_value(); }));
    EXPECT_EQ(enabled(findIds[0]), false);
    const struct {
        const char* keyword;
        bool enabled;
    } steps[] = {{"ab", true}, {"ab", true}, {"  ", false}, {"cd", true}, {"", false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keyword);
        indicator.updateSession(QString::fromUtf8(step.keyword), {});
        for (const char* id : findIds) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(waitUntil([&] { return enabled(id) == step.enabled; }, 1000));
        }
    }
}

} // namespace
