// The JSON text commands a user command sends while it runs, answered on its editor.
#include "core_bridge/core_call_handler.h"
#include "support/test_coro.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/editor_test_support.h"
#include "widgets/editor/js_text_bridge.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Stands in for the core running a user command: sends each command through the callback in
// turn and collects the answers ("-" for none, "!" + message for a failure).
QCoro::Task<QStringList> fakeCommandRun(CoreCallback callback, QStringList commands)
{
    QStringList answers;
    for (const QString& command : commands) {
        try {
            const std::optional<QString> answer = co_await callback(command);
            answers << answer.value_or(QStringLiteral("-"));
        } catch (const std::exception& e) {
            answers << QStringLiteral("!") + errorText(e);
        }
    }
    co_return answers;
}

struct TextCommandCase {
    const char* name;
    const char* before; // "|" caret, "[...]" selection
    const char* command;
    const char* answer;
    const char* after;
};

class JsTextCommandTest : public ::testing::TestWithParam<TextCommandCase> {
protected:
    MarkdownEditor m_editor;
    TemplateSessionManager m_templates;
    EditorCommandManager m_commands{m_editor, m_templates, [](const QString&) {}, [](const QString&) {}};
    JsTextBridge m_bridge{m_commands};
};

TEST_P(JsTextCommandTest, AnswersAndEdits)
{
    const TextCommandCase& c = GetParam();
    loadWithCaret(m_editor, QString::fromUtf8(c.before));
    const QString before = m_editor.text();
    const QStringList answers = runTask(fakeCommandRun(
        [this](QString command) { return m_bridge.handleCommand(std::move(command)); },
        {QString::fromUtf8(c.command)}));
    if (QString::fromUtf8(c.answer) == QStringLiteral("!")) {
        // Any failure arrives wrapped, with the command as received.
        EXPECT_TRUE(answers.value(0).startsWith(
            QStringLiteral("!JsTextCommandError: handling the JS instruction failed: ")));
        EXPECT_TRUE(answers.value(0).endsWith(QStringLiteral("\ninstruction: ") +
                                              QString::fromUtf8(c.command)));
    } else {
        EXPECT_EQ(answers.value(0), QString::fromUtf8(c.answer));
    }
    EXPECT_EQ(withCaret(m_editor), QString::fromUtf8(c.after));
    if (m_editor.text() != before) {
        m_editor.undo();
        EXPECT_EQ(m_editor.text(), before) << "one undo step";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, JsTextCommandTest,
    ::testing::Values(
        TextCommandCase{"getAllText", "a\u00A0\"b\"\n😀|", R"({"type":"getAllText","params":{}})",
                        "\"a\u00A0\\\"b\\\"\\n😀\"", "a\u00A0\"b\"\n😀|"},
        TextCommandCase{"getSelection", "a[bc]d", R"({"type":"getSelection","params":{}})",
                        R"({"end":3,"start":1,"text":"bc"})", "a[bc]d"},
        TextCommandCase{"getSelectionCollapsed", "ab|", R"({"type":"getSelection","params":{}})",
                        R"({"end":2,"start":2,"text":""})", "ab|"},
        TextCommandCase{"replaceRangeReversed", "abcdef|",
                        R"({"type":"replaceRange","params":{"text":"X","start":4,"end":1}})", "-",
                        "aX|ef"},
        TextCommandCase{"replaceRangeBeyondEndAppends", "ab|",
                        R"({"type":"replaceRange","params":{"text":"X","start":90,"end":99}})", "-",
                        "abX|"},
        TextCommandCase{"insertTextAtSelectionStart", "a[bc]d",
                        R"({"type":"insertText","params":{"text":"XY"}})", "-", "aXY|bcd"},
        TextCommandCase{"insertTextAtOffset", "abc|",
                        R"({"type":"insertText","params":{"text":"-","offset":-5}})", "-", "-|abc"},
        TextCommandCase{"setTextCaretAtEnd", "abc|",
                        R"({"type":"setText","params":{"text":"new\ntext"}})", "-", "new\ntext|"},
        TextCommandCase{"setTextSelection", "abc|",
                        R"({"type":"setText","params":{"text":"hello","start":4,"end":1}})", "-",
                        "h[ell]o"},
        TextCommandCase{"setSelectionOrdered", "abcdef|",
                        R"({"type":"setSelection","params":{"start":5,"end":2}})", "-", "ab[cde]f"},
        // Offsets between the halves of a surrogate pair move to the pair's start.
        TextCommandCase{"replaceRangeInsideAPair", "abcde😀f|",
                        R"({"type":"replaceRange","params":{"text":"Z","start":6,"end":6}})", "-",
                        "abcdeZ|😀f"},
        TextCommandCase{"replaceRangeEndingInsideAPair", "😀😀|",
                        R"({"type":"replaceRange","params":{"text":"Z","start":0,"end":3}})", "-",
                        "Z|😀"},
        TextCommandCase{"insertTextInsideAPair", "a😀|",
                        R"({"type":"insertText","params":{"text":"Z","offset":2}})", "-", "aZ|😀"},
        TextCommandCase{"setSelectionInsideAPair", "abcde😀f|",
                        R"({"type":"setSelection","params":{"start":6,"end":8}})", "-",
                        "abcde[😀f]"},
        TextCommandCase{"setTextCaretInsideAPair", "a|",
                        R"({"type":"setText","params":{"text":"x😀","start":2,"end":2}})", "-",
                        "x|😀"},
        TextCommandCase{"scrollToCursor", "a|b", R"({"type":"scrollToCursor","params":{}})", "-",
                        "a|b"},
        TextCommandCase{"applyTemplate", "a [b] c",
                        R"({"type":"applyTemplate","params":{"templateSource":"**${1}**${2}"}})",
                        "-", "a **b**| c"},
        TextCommandCase{
            "applyTemplateLinePrefix", "a\nb|",
            R"({"type":"applyTemplate","params":{"templateSource":"","linePrefix":"> "}})", "-",
            "a\n> b|"},
        TextCommandCase{
            "applyTemplateNumbered", "[a\nb]",
            R"({"type":"applyTemplate","params":{"templateSource":"","useNumberedPrefix":true}})",
            "-", "1. a\n2. b|"},
        TextCommandCase{"missingParams", "a|", R"({"type":"getAllText"})",
                        "!JsTextCommandError: handling the JS instruction failed: \"params\" is "
                        "missing or not an object\ninstruction: {\"type\":\"getAllText\"}",
                        "a|"},
        TextCommandCase{"unknownType", "a|", R"({"type":"GetAllText","params":{}})",
                        "!JsTextCommandError: handling the JS instruction failed: Unknown command "
                        "type: GetAllText\ninstruction: {\"type\":\"GetAllText\",\"params\":{}}",
                        "a|"},
        TextCommandCase{"notJson", "a|", "{", "!", "a|"},
        TextCommandCase{"notAnObject", "a|", "[1]", "!", "a|"},
        TextCommandCase{"mistypedParam", "a|",
                        R"({"type":"setSelection","params":{"start":"1","end":1}})", "!", "a|"},
        TextCommandCase{"fractionIsNoInteger", "a|",
                        R"({"type":"setSelection","params":{"start":0.5,"end":1}})", "!", "a|"}),
    [](const auto& info) { return std::string(info.param.name); });

class JsTextBridgeTest : public ::testing::Test {
protected:
    MarkdownEditor m_editor;
    TemplateSessionManager m_templates;
    EditorCommandManager m_commands{m_editor, m_templates, [](const QString&) {}, [](const QString&) {}};
    QString m_zone;
    JsTextBridge m_bridge{m_commands, [this] { return m_zone; }};
};

TEST_F(JsTextBridgeTest, LocaleAndTimeZone)
{
    // The platform's locale, as a JSON string: language, then "-" and the country if any.
    const QString locale = *m_bridge.handleCommandNow(QStringLiteral(R"({"type":"getLocale","params":{}})"));
    EXPECT_TRUE(locale.startsWith(QStringLiteral("\"") + QLocale::languageToCode(QLocale::system().language())))
        << locale.toStdString();

    m_zone.clear();
    EXPECT_EQ(m_bridge.handleCommandNow(QStringLiteral(R"({"type":"getTimeZone","params":{}})")),
              QStringLiteral("null"));
    m_zone = QStringLiteral("Asia/Shanghai");
    EXPECT_EQ(m_bridge.handleCommandNow(QStringLiteral(R"({"type":"getTimeZone","params":{}})")),
              QStringLiteral("\"Asia/Shanghai\""));
}

TEST_F(JsTextBridgeTest, SetTextBuiltOnAnOlderReadStaysUndoable)
{
    m_editor.loadText(QStringLiteral("draft"));
    m_bridge.handleCommandNow(QStringLiteral(R"({"type":"getAllText","params":{}})"));
    // The user types while the command works on what it read.
    m_editor.setSelection(LinearSelection::caret(5));
    typeText(m_editor, QStringLiteral("!"));
    m_bridge.handleCommandNow(QStringLiteral(R"({"type":"setText","params":{"text":"DRAFT"}})"));
    EXPECT_EQ(m_editor.text(), QStringLiteral("DRAFT"));
    m_editor.undo();
    EXPECT_EQ(m_editor.text(), QStringLiteral("draft!")) << "the typing comes back with one undo";
}

} // namespace
