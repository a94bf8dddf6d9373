#include "services/command_shortcuts/command_shortcut_bindings.h"

#include "platform/logger.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace {

ChordActivator parse(const char* chord) {
    const auto activator = ChordParser::tryParse(QString::fromUtf8(chord));
    EXPECT_TRUE(activator) << chord;
    return activator.value_or(ChordActivator{});
}

std::optional<QString> holderOf(const CommandShortcutBindings& bindings, const char* chord) {
    return bindings.commandForActivator(parse(chord));
}

const QString kBold = QStringLiteral("editor.cmd.bold");
const QString kItalic = QStringLiteral("editor.cmd.italic");
const QString kSettings = QStringLiteral("app.cmd.open_settings");
const QString kPalette = QStringLiteral("editor.cmd.toggle_command_palette");

TEST(CommandShortcutBindingsBuilder, WithoutUserChordsTheTableIsTheDefaults) {
    const OrderedChordMap defaults{{kBold, QStringLiteral("ctrl+b")},
                                   {kSettings, QStringLiteral(" ctrl+, ")}};
    const auto bindings = CommandShortcutBindingsBuilder::build(defaults, {});
    EXPECT_EQ(bindings.activatorToCommandId.size(), 2);
    EXPECT_EQ(holderOf(bindings, "ctrl+b"), kBold);
    EXPECT_EQ(holderOf(bindings, "ctrl+,"), kSettings);
    EXPECT_EQ(bindings.labelFor(kBold), QStringLiteral("Ctrl+B"));
    EXPECT_EQ(bindings.labelFor(kSettings), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(bindings.effectiveChordByCommandId, defaults);
    EXPECT_EQ(bindings.defaultChordByCommandId, defaults);
    EXPECT_TRUE(bindings.userChordByCommandId.isEmpty());
    EXPECT_EQ(bindings.scopesByCommandId.value(kBold), ShortcutScopes(ShortcutScope::editor));
}

// Who holds each chord after laying user chords over defaults.
TEST(CommandShortcutBindingsBuilder, ConflictsAndUnbindingResolveAsDocumented) {
    struct Case {
        const char* name;
        OrderedChordMap defaults;
        OrderedChordMap user;
        QList<QPair<const char*, QString>> holders; // chord → command ("" none)
        QHash<QString, QString> labels;             // command → label ("" none)
    } cases[] = {
        {"two defaults on one chord: the first keeps it",
         {{kBold, QStringLiteral("ctrl+b")}, {kItalic, QStringLiteral("ctrl+b")}},
         {},
         {{"ctrl+b", kBold}},
         {{kBold, QStringLiteral("Ctrl+B")}, {kItalic, QStringLiteral("Ctrl+B")}}},
        {"a blank user chord unbinds the default and drops its label",
         {{kBold, QStringLiteral("ctrl+b")}},
         {{kBold, QStringLiteral("  ")}},
         {{"ctrl+b", QString()}},
         {{kBold, QString()}}},
        {"a user chord takes another command's default",
         {{kBold, QStringLiteral("ctrl+b")}, {kItalic, QStringLiteral("ctrl+i")}},
         {{kItalic, QStringLiteral("ctrl+b")}},
         {{"ctrl+b", kItalic}, {"ctrl+i", QString()}},
         {{kBold, QStringLiteral("Ctrl+B")}, {kItalic, QStringLiteral("Ctrl+B")}}},
        {"two user chords on one chord: the later wins",
         {},
         {{kBold, QStringLiteral("alt+x")}, {kItalic, QStringLiteral("alt+x")}},
         {{"alt+x", kItalic}},
         {}},
        {"a user chord moves the command off its default",
         {{kBold, QStringLiteral("ctrl+b")}},
         {{kBold, QStringLiteral("ctrl+shift+b")}},
         {{"ctrl+b", QString()}, {"ctrl+shift+b", kBold}},
         {{kBold, QStringLiteral("Ctrl+Shift+B")}}},
        {"an unparsable chord binds nothing but keeps its text as label",
         {{kBold, QStringLiteral(" ctrl+home ")}},
         {},
         {{"ctrl+b", QString()}},
         {{kBold, QStringLiteral("ctrl+home")}}},
        {"a number in the file binds the digit key",
         {},
         {{kBold, QStringLiteral("5")}},
         {{"5", kBold}},
         {{kBold, QStringLiteral("5")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bindings = CommandShortcutBindingsBuilder::build(c.defaults, c.user);
        for (const auto& [chord, command] : c.holders)
            EXPECT_EQ(holderOf(bindings, chord).value_or(QString()), command) << chord;
        for (auto it = c.labels.constBegin(); it != c.labels.constEnd(); ++it)
            EXPECT_EQ(bindings.labelFor(it.key()), it.value()) << it.key().toStdString();
        // Never two activators for one command.
        QStringList commands;
        for (const auto& entry : bindings.activatorToCommandId)
            commands.append(entry.second);
        EXPECT_EQ(commands.size(), QSet<QString>(commands.begin(), commands.end()).size());
    }
}

TEST(CommandShortcutBindingsBuilder, ADroppedDefaultIsNamedInTheLog) {
    QStringList lines;
    appLog().setObserver([&](LogLevel, const QString& line) { lines.append(line); });
    CommandShortcutBindingsBuilder::build(
        {{kBold, QStringLiteral("ctrl+b")}, {kItalic, QStringLiteral("ctrl+b")}}, {});
    appLog().setObserver({});
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(
        QStringLiteral("dropping default \"editor.cmd.italic\", activator already used by "
                       "\"editor.cmd.bold\" for \"ctrl+b\"")))
        << lines.last().toStdString();
}

TEST(CommandShortcutBindingsBuilder, FindsTheOtherCommandHoldingAChord) {
    const auto bindings = CommandShortcutBindingsBuilder::build(
        {{kBold, QStringLiteral("ctrl+b")}, {kItalic, QStringLiteral("ctrl+i")}}, {});
    struct Case {
        const char* chord;
        QString commandId;
        std::optional<QString> conflict;
    } cases[] = {
        {"ctrl+b", kItalic, kBold},
        {"CMD+B", kItalic, kBold},
        {"ctrl+b", kBold, std::nullopt},
        {"ctrl+shift+b", kItalic, std::nullopt},
        {"ctrl+shift", kItalic, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandShortcutBindingsBuilder::findConflictCommandId(
                      bindings, QString::fromUtf8(c.chord), c.commandId),
                  c.conflict)
            << c.chord;
    }
}

TEST(CommandShortcutDefaultScopes, ScopesFollowTheCommandId) {
    using S = ShortcutScope;
    struct Case {
        const char* id;
        ShortcutScopes scopes;
    } cases[] = {
        {"editor.cmd.toggle_command_palette", S::app | S::editor | S::palette},
        {"editor.cmd.open_recent_notes", S::app | S::editor},
        {"app.cmd.focus_note_list_search", S::app | S::noteList},
        {"app.cmd.open_settings", S::app},
        {"app.cmd.quit", S::nothingUnsaved},
        {"editor.cmd.bold", S::editor},
        {"editor.user_cmd.sort_lines", S::editor},
        {"something.else", S::app},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandShortcutDefaultScopes::forCommandId(QString::fromUtf8(c.id)), c.scopes)
            << c.id;
}

TEST(CommandShortcutScopeResolver, ActiveScopesByFocusModalAndRecording) {
    using S = ShortcutScope;
    struct Case {
        const char* name;
        bool editor, palette, otherModal, holdsInput, noteList, recording;
        ShortcutScopes scopes;
    } cases[] = {
        {"nothing focused", false, false, false, false, false, false, S::app | S::nothingUnsaved},
        {"editor focused", true, false, false, false, false, false,
         S::app | S::editor | S::nothingUnsaved},
        {"note list focused", false, false, false, false, true, false,
         S::app | S::noteList | S::nothingUnsaved},
        {"a page holds input", false, false, false, true, false, false, S::app},
        {"palette open", true, true, false, false, false, false, S::palette | S::nothingUnsaved},
        {"another modal open", true, false, true, false, true, false,
         S::modal | S::nothingUnsaved},
        {"a form open", true, false, true, true, true, false, S::modal},
        {"recording", true, true, false, false, false, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandShortcutScopeResolver::resolve(c.editor, c.palette, c.otherModal,
                                                        c.holdsInput, c.noteList, c.recording),
                  c.scopes)
            << c.name;
    }
}

// Which command a key press triggers with the shipped-like table, by active scopes.
TEST(CommandShortcutBindings, KeyPressesFireOnlyInTheirScopes) {
    using S = ShortcutScope;
    const auto bindings = CommandShortcutBindingsBuilder::build(
        {{kPalette, QStringLiteral("ctrl+shift+p")},
         {kSettings, QStringLiteral("ctrl+,")},
         {kBold, QStringLiteral("ctrl+b")},
         {QStringLiteral("editor.user_cmd.sort"), QStringLiteral("alt+s")},
         {QStringLiteral("editor.cmd.open_recent_notes"), QStringLiteral("ctrl+p")},
         {QStringLiteral("app.cmd.focus_note_list_search"), QStringLiteral("ctrl+shift+f")},
         {QStringLiteral("app.cmd.quit"), QStringLiteral("ctrl+q")}},
        {});
    struct Case {
        const char* name;
        ShortcutScopes active;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString command; // empty: none
    } cases[] = {
        {"bold in the editor", S::app | S::editor, Qt::Key_B, Qt::ControlModifier, kBold},
        {"bold outside the editor", S::app, Qt::Key_B, Qt::ControlModifier, {}},
        {"user command in the editor", S::app | S::editor, Qt::Key_S, Qt::AltModifier,
         QStringLiteral("editor.user_cmd.sort")},
        {"settings anywhere", S::app, Qt::Key_Comma, Qt::ControlModifier, kSettings},
        {"settings from the editor", S::app | S::editor, Qt::Key_Comma, Qt::ControlModifier,
         kSettings},
        {"recent notes with nothing focused", S::app, Qt::Key_P, Qt::ControlModifier,
         QStringLiteral("editor.cmd.open_recent_notes")},
        {"note list search from the editor", S::app | S::editor, Qt::Key_F,
         Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("app.cmd.focus_note_list_search")},
        {"palette toggle while the palette is open", S::palette, Qt::Key_P,
         Qt::ControlModifier | Qt::ShiftModifier, kPalette},
        {"settings while the palette is open", S::palette, Qt::Key_Comma, Qt::ControlModifier,
         {}},
        {"palette toggle under another modal", S::modal, Qt::Key_P,
         Qt::ControlModifier | Qt::ShiftModifier, {}},
        {"quit from the editor", S::app | S::editor | S::nothingUnsaved, Qt::Key_Q,
         Qt::ControlModifier, QStringLiteral("app.cmd.quit")},
        {"quit from a page holding input", S::app, Qt::Key_Q, Qt::ControlModifier, {}},
        {"quit under a card without input", S::modal | S::nothingUnsaved, Qt::Key_Q,
         Qt::ControlModifier, QStringLiteral("app.cmd.quit")},
        {"quit while the palette is open", S::palette | S::nothingUnsaved, Qt::Key_Q,
         Qt::ControlModifier, QStringLiteral("app.cmd.quit")},
        {"quit under a form", S::modal, Qt::Key_Q, Qt::ControlModifier, {}},
        {"settings under a card without input", S::modal | S::nothingUnsaved, Qt::Key_Comma,
         Qt::ControlModifier, {}},
        {"palette toggle while recording", {}, Qt::Key_P,
         Qt::ControlModifier | Qt::ShiftModifier, {}},
        {"an extra modifier", S::app | S::editor, Qt::Key_B,
         Qt::ControlModifier | Qt::AltModifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(bindings.commandFor(event, c.active).value_or(QString()), c.command);
    }
    EXPECT_TRUE(bindings.activatorMapForScopes({}).isEmpty());
    ASSERT_EQ(bindings.activatorMapForScopes(S::palette).size(), 1);
    EXPECT_EQ(bindings.activatorMapForScopes(S::palette).first().second, kPalette);
    EXPECT_FALSE(CommandShortcutBindings{}.allowsDispatch(kBold, S::editor));
}

TEST(CommandShortcutsFile, ReadsValuesAsTextAndWritesIndentedWithAFinalLineFeed) {
    const auto decoded = CommandShortcutsFile::decode(
        R"({"b": "ctrl+b", "n": 5, "t": true, "z": null, "o": {"x": 1}, "a": ""})");
    EXPECT_TRUE(decoded.problem.isEmpty());
    QStringList order;
    for (const auto& entry : decoded.bindings.entries())
        order.append(entry.first + u'=' + entry.second);
    EXPECT_EQ(order, (QStringList{QStringLiteral("b=ctrl+b"), QStringLiteral("n=5"),
                                  QStringLiteral("t=true"), QStringLiteral("z=null"),
                                  QStringLiteral("o={\"x\":1}"), QStringLiteral("a=")}));

    for (const char* bad : {"[1, 2]", "\"ctrl+b\"", "{\"a\": ", "not json"}) {
        const auto refused = CommandShortcutsFile::decode(bad);
        EXPECT_FALSE(refused.problem.isEmpty()) << bad;
        EXPECT_TRUE(refused.bindings.isEmpty());
    }
    EXPECT_TRUE(CommandShortcutsFile::decode(" \n ").problem.isEmpty());

    EXPECT_EQ(CommandShortcutsFile::encode({}), QByteArray("{}\n"));
    EXPECT_EQ(CommandShortcutsFile::encode(
                  {{QStringLiteral("z.b"), QStringLiteral("ctrl+b")},
                   {QStringLiteral("a.k"), QStringLiteral("ctrl+\\")}}),
              QByteArray("{\n  \"z.b\": \"ctrl+b\",\n  \"a.k\": \"ctrl+\\\\\"\n}\n"));
}

} // namespace
