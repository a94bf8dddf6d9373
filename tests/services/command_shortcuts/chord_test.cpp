#include "services/command_shortcuts/chord.h"

#include "platform/logger.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace {

using Platform = KeyChordNormaliser::Platform;

struct LogCapture {
    QStringList errors;
    LogCapture() {
        appLog().setObserver([this](LogLevel level, const QString& line) {
            if (level == LogLevel::Error)
                errors.append(line);
        });
    }
    ~LogCapture() { appLog().setObserver({}); }
};

TEST(ChordParser, ParsesAndLabelsChordTexts) {
    struct Case {
        const char* text;
        // Empty: the text is not a chord, and its label is the text itself.
        const char* label;
    } cases[] = {
        {"  MOD+Shift+P  ", "Ctrl+Shift+P"},
        {"alt+up", "Alt+↑"},
        {"ctrl+alt+shift+enter", "Ctrl+Alt+Shift+↩"},
        {"k", "K"},
        {"cmd+b", "Ctrl+B"},
        {"meta+b", "Ctrl+B"},
        {"control+b", "Ctrl+B"},
        {"option+shift+alt+x", "Alt+Shift+X"},
        {"ctrl+space", "Ctrl+ "},
        {"f12", "F12"},
        {"f01", "F1"},
        {"F5", "F5"},
        {"shift+1", "Shift+1"},
        {"5", "5"},
        {"ctrl+,", "Ctrl+,"},
        {"ctrl+\\", "Ctrl+\\"},
        {"ctrl+`", "Ctrl+`"},
        {"ctrl+shift+-", "Ctrl+Shift+-"},
        {"ctrl + [", "Ctrl+["},
        {"tab", "Tab"},
        {"escape", "Esc"},
        {"backspace", "⌫"},
        {"delete", "⌦"},
        {"left", "←"},
        {"ctrl+shift", ""},
        {"hyper+k", ""},
        {"+", ""},
        {"", ""},
        {"   ", ""},
        {"ctrl++", ""},
        {"f13", ""},
        {"f0", ""},
        {"f123", ""},
        {"ctrl+home", ""},
        {"ctrl+!", ""},
        {"ctrl+kk", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QString label = QString::fromUtf8(c.label);
        const auto activator = ChordParser::tryParse(text);
        EXPECT_EQ(activator.has_value(), !label.isEmpty());
        EXPECT_EQ(ChordDisplay::formatChord(text), label.isEmpty() ? text : label);
        if (activator)
            EXPECT_FALSE(activator->meta);
    }
}

TEST(ChordParser, ModifierSpellingsGiveTheSameActivator) {
    const auto reference = ChordParser::tryParse(QStringLiteral("ctrl+b"));
    ASSERT_TRUE(reference);
    for (const char* text : {"cmd+b", "meta+b", "mod+b", "CONTROL+B", "ctrl+ctrl+b"})
        EXPECT_EQ(ChordParser::tryParse(QString::fromUtf8(text)), reference) << text;
    EXPECT_NE(ChordParser::tryParse(QStringLiteral("ctrl+shift+b")), reference);
}

TEST(ChordParser, EveryFailureLogsItsReason) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"+", "ChordParser: no tokens in \"+\""},
        {"ctrl+shift", "ChordParser: unknown main key \"shift\" in \"ctrl+shift\""},
        {"Hyper+K", "ChordParser: unknown modifier \"hyper\" in \"Hyper+K\""},
        {"ctrl++", "ChordParser: unknown main key \"ctrl\" in \"ctrl++\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        EXPECT_FALSE(ChordParser::tryParse(QString::fromUtf8(c.text)));
        ASSERT_EQ(log.errors.size(), 1);
        EXPECT_TRUE(log.errors.first().contains(QString::fromUtf8(c.line)))
            << log.errors.first().toStdString();
    }
    LogCapture log;
    EXPECT_FALSE(ChordParser::tryParse(QStringLiteral("  ")));
    EXPECT_EQ(log.errors.size(), 1);
}

TEST(ChordParser, HeldKeysGiveTheRecordedChord) {
    using K = Qt::Key;
    struct Case {
        const char* name;
        QList<K> held;
        const char* chord; // null: none
    } cases[] = {
        {"nothing held", {}, nullptr},
        {"control and alt only", {Qt::Key_Control, Qt::Key_Alt}, "ctrl+alt"},
        {"shift only", {Qt::Key_Shift}, "shift"},
        {"windows key and B", {Qt::Key_Meta, Qt::Key_B}, "ctrl+b"},
        {"super key and B", {Qt::Key_Super_L, Qt::Key_B}, "ctrl+b"},
        {"control, windows key and B", {Qt::Key_Control, Qt::Key_Meta, Qt::Key_B}, "ctrl+b"},
        {"control and Home", {Qt::Key_Control, Qt::Key_Home}, nullptr},
        {"control, shift and K", {Qt::Key_Control, Qt::Key_Shift, Qt::Key_K}, "ctrl+shift+k"},
        {"modifiers in any order",
         {Qt::Key_Alt, Qt::Key_Shift, Qt::Key_Control, Qt::Key_X},
         "ctrl+shift+alt+x"},
        {"last key pressed wins", {Qt::Key_Shift, Qt::Key_A, Qt::Key_B}, "shift+b"},
        {"function key", {Qt::Key_F7}, "f7"},
        {"F13 has no word", {Qt::Key_F13}, nullptr},
        {"punctuation", {Qt::Key_Control, Qt::Key_BracketRight}, "ctrl+]"},
        {"named key", {Qt::Key_Alt, Qt::Key_Up}, "alt+up"},
        {"enter", {Qt::Key_Control, Qt::Key_Return}, "ctrl+enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chord = ChordParser::chordFromPressedKeys(c.held);
        if (!c.chord) {
            EXPECT_FALSE(chord) << chord->toStdString();
            continue;
        }
        ASSERT_TRUE(chord);
        EXPECT_EQ(*chord, QString::fromUtf8(c.chord));
    }
}

// What Qt reports for a press on this platform, the chord the user means by it, and whether a
// chord text typed into a shortcuts file matches the press.
TEST(KeyChordNormaliser, KeyPressesMatchTheChordTheUserTyped) {
    const auto Ctrl = Qt::ControlModifier;
    const auto Shift = Qt::ShiftModifier;
    const auto Alt = Qt::AltModifier;
    const auto Keypad = Qt::KeypadModifier;
    const auto None = Qt::NoModifier;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        quint32 virtualKey;
        Platform platform;
        const char* chord; // null: the press has no chord
    } cases[] = {
        {"Shift+1 (reported as !)", Qt::Key_Exclam, Shift, 0, 0, Platform::other, "shift+1"},
        {"Ctrl+Shift+1 on X11", Qt::Key_Exclam, Ctrl | Shift, 10, 0x21, Platform::xcb,
         "ctrl+shift+1"},
        {"Ctrl+Shift+0 on X11", Qt::Key_ParenRight, Ctrl | Shift, 19, 0x29, Platform::xcb,
         "ctrl+shift+0"},
        {"Ctrl+Shift+8 (reported as *)", Qt::Key_Asterisk, Ctrl | Shift, 0, 0, Platform::other,
         "ctrl+shift+8"},
        {"Ctrl+1 on an AZERTY layout, X11", Qt::Key_Ampersand, Ctrl, 10, 0x26, Platform::xcb,
         "ctrl+1"},
        {"Ctrl+1 on an AZERTY layout, Windows", Qt::Key_Ampersand, Ctrl, 2, 0x31,
         Platform::windows, "ctrl+1"},
        {"Shift+/ (reported as ?)", Qt::Key_Question, Shift, 0, 0, Platform::other, "shift+/"},
        {"Ctrl+Shift+; (reported as :)", Qt::Key_Colon, Ctrl | Shift, 0, 0, Platform::other,
         "ctrl+shift+;"},
        {"Ctrl+Shift+- (reported as _)", Qt::Key_Underscore, Ctrl | Shift, 0, 0, Platform::other,
         "ctrl+shift+-"},
        {"Alt+Shift+[ (reported as {)", Qt::Key_BraceLeft, Alt | Shift, 0, 0, Platform::other,
         "shift+alt+["},
        {"Ctrl+Shift+` (reported as ~)", Qt::Key_AsciiTilde, Ctrl | Shift, 0, 0,
         Platform::other, "ctrl+shift+`"},
        {"Shift+Tab (reported as Backtab)", Qt::Key_Backtab, Shift, 0, 0, Platform::other,
         "shift+tab"},
        {"Backtab reported without Shift", Qt::Key_Backtab, None, 0, 0, Platform::other,
         "shift+tab"},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Ctrl | Shift, 0, 0, Platform::other,
         "ctrl+shift+tab"},
        {"keypad Enter", Qt::Key_Enter, Keypad, 104, 0, Platform::xcb, "enter"},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Ctrl | Keypad, 0, 0, Platform::other,
         "ctrl+enter"},
        {"Ctrl+keypad 1 (Num Lock on)", Qt::Key_1, Ctrl | Keypad, 87, 0xffb1, Platform::xcb,
         "ctrl+1"},
        {"Alt+keypad 8 (Num Lock off, an arrow)", Qt::Key_Up, Alt | Keypad, 80, 0xff97,
         Platform::xcb, "alt+up"},
        {"arrow keys with the keypad flag", Qt::Key_Down, Alt | Keypad, 0, 0, Platform::other,
         "alt+down"},
        {"keypad minus", Qt::Key_Minus, Ctrl | Keypad, 82, 0, Platform::xcb, "ctrl+-"},
        {"letters stay", Qt::Key_K, Ctrl | Shift, 45, 0x4b, Platform::xcb, "ctrl+shift+k"},
        {"F3 with Shift", Qt::Key_F3, Shift, 69, 0, Platform::xcb, "shift+f3"},
        {"! without Shift has no word", Qt::Key_Exclam, None, 0, 0, Platform::other, nullptr},
        {"Home has no word", Qt::Key_Home, Ctrl, 0, 0, Platform::other, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NormalisedKeyPress press = KeyChordNormaliser::normalise(
            c.key, c.modifiers, c.scanCode, c.virtualKey, c.platform);
        EXPECT_FALSE(press.modifiers.testFlag(Qt::KeypadModifier));
        // Recording: the modifiers held, then the key.
        QList<Qt::Key> held;
        if (press.modifiers.testFlag(Qt::ControlModifier))
            held.append(Qt::Key_Control);
        if (press.modifiers.testFlag(Qt::ShiftModifier))
            held.append(Qt::Key_Shift);
        if (press.modifiers.testFlag(Qt::AltModifier))
            held.append(Qt::Key_Alt);
        held.append(press.key);
        const auto recorded = ChordParser::chordFromPressedKeys(held);
        if (!c.chord) {
            EXPECT_FALSE(recorded);
            continue;
        }
        ASSERT_TRUE(recorded);
        EXPECT_EQ(*recorded, QString::fromUtf8(c.chord));
        // Matching: the chord text as typed into the shortcuts file.
        const auto activator = ChordParser::tryParse(QString::fromUtf8(c.chord));
        ASSERT_TRUE(activator);
        EXPECT_TRUE(KeyChordNormaliser::matches(*activator, press));
    }
}

TEST(KeyChordNormaliser, AModifierTheChordDoesNotNameStopsTheMatch) {
    const auto ctrlB = *ChordParser::tryParse(QStringLiteral("ctrl+b"));
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool matches;
    } cases[] = {
        {Qt::ControlModifier, true},
        {Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::ControlModifier | Qt::MetaModifier, false},
        {Qt::MetaModifier, false},
        {Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        const auto press =
            KeyChordNormaliser::normalise(Qt::Key_B, c.modifiers, 0, 0, Platform::other);
        EXPECT_EQ(KeyChordNormaliser::matches(ctrlB, press), c.matches) << int(c.modifiers);
    }
}

TEST(HeldKeys, FollowsPressesAndReleasesAndIgnoresRepeats) {
    HeldKeys held;
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    QKeyEvent bang(QEvent::KeyPress, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier,
                   QStringLiteral("!"));
    EXPECT_EQ(ChordParser::chordFromKeyDownEvent(ctrl, held), QStringLiteral("ctrl"));
    EXPECT_EQ(ChordParser::chordFromKeyDownEvent(shift, held), QStringLiteral("ctrl+shift"));
    EXPECT_EQ(ChordParser::chordFromKeyDownEvent(bang, held), QStringLiteral("ctrl+shift+1"));

    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(), true);
    EXPECT_FALSE(held.press(repeat));
    EXPECT_EQ(held.keys().size(), 3);

    // Shift goes up first: the digit's release then arrives unshifted.
    held.release(QKeyEvent(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier));
    held.release(QKeyEvent(QEvent::KeyRelease, Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(held.keys(), QList<Qt::Key>{Qt::Key_Control});
}

} // namespace
