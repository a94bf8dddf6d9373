/*
 * Translates between key events, chord texts such as "ctrl+shift+k" and the labels shown for them.
 * A press is first normalised, which undoes what Shift does to digits and US punctuation; the
 * result is compared with an activator or collected in HeldKeys, from which a chord text is built.
 * In the other direction a text is parsed into an activator, which the display part turns into
 * "Ctrl+Shift+K". Parsing and text building share the key tables below, so a key without a letter,
 * digit, function-key or table token has no chord text.
 */
#include "services/command_shortcuts/chord.h"

#include "platform/logger.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

// Punctuation keys that have a word, by their character.
const QHash<QChar, Qt::Key>& punctuationKeys() {
    // There is no entry for '+', as it separates the words of a chord; that key is reached through
    // '=', to which shiftedCharacters() maps Key_Plus. The table is also searched by value in
    // mainTokenFromKey(), so each key may appear only once.
    static const QHash<QChar, Qt::Key> table{
        {u',', Qt::Key_Comma},        {u'.', Qt::Key_Period},     {u'-', Qt::Key_Minus},
        {u'=', Qt::Key_Equal},        {u'/', Qt::Key_Slash},      {u'\\', Qt::Key_Backslash},
        {u';', Qt::Key_Semicolon},    {u'\'', Qt::Key_Apostrophe}, {u'[', Qt::Key_BracketLeft},
        {u']', Qt::Key_BracketRight}, {u'`', Qt::Key_QuoteLeft},
    };
    return table;
}

const QHash<QString, Qt::Key>& namedKeys() {
    // The words are lower case because tryParse() lowers its text before the lookup. Two words for
    // one key would make mainTokenFromKey() return either of them, since a QHash has no fixed
    // order. "enter" stands for Key_Return, the code into which normalise() also turns the
    // keypad's Enter.
    static const QHash<QString, Qt::Key> table{
        {QStringLiteral("space"), Qt::Key_Space},
        {QStringLiteral("tab"), Qt::Key_Tab},
        {QStringLiteral("enter"), Qt::Key_Return},
        {QStringLiteral("escape"), Qt::Key_Escape},
        {QStringLiteral("backspace"), Qt::Key_Backspace},
        {QStringLiteral("delete"), Qt::Key_Delete},
        {QStringLiteral("up"), Qt::Key_Up},
        {QStringLiteral("down"), Qt::Key_Down},
        {QStringLiteral("left"), Qt::Key_Left},
        {QStringLiteral("right"), Qt::Key_Right},
    };
    return table;
}

// What Shift turns the keys of the US layout into, mapped back to the unshifted key.
const QHash<int, Qt::Key>& shiftedCharacters() {
    // Consulted only while Shift is down and the native codes named no digit; keys that are not
    // listed stay as they are.
    static const QHash<int, Qt::Key> table{
        {Qt::Key_Exclam, Qt::Key_1},       {Qt::Key_At, Qt::Key_2},
        {Qt::Key_NumberSign, Qt::Key_3},   {Qt::Key_Dollar, Qt::Key_4},
        {Qt::Key_Percent, Qt::Key_5},      {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},    {Qt::Key_Asterisk, Qt::Key_8},
        {Qt::Key_ParenLeft, Qt::Key_9},    {Qt::Key_ParenRight, Qt::Key_0},
        {Qt::Key_Underscore, Qt::Key_Minus}, {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft}, {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Bar, Qt::Key_Backslash},  {Qt::Key_Colon, Qt::Key_Semicolon},
        {Qt::Key_QuoteDbl, Qt::Key_Apostrophe}, {Qt::Key_Less, Qt::Key_Comma},
        {Qt::Key_Greater, Qt::Key_Period}, {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    };
    return table;
}

// The digit of the main row a native key code names, or none. X11 key codes 10 to 19 and
// Windows virtual keys '0' to '9' are the digit row on every layout.
std::optional<Qt::Key> digitRowKey(quint32 scanCode, quint32 virtualKey,
                                   KeyChordNormaliser::Platform platform) {
    using Platform = KeyChordNormaliser::Platform;
    // Code 10 is Key_1 and 12 is Key_3, but 19 is Key_0, because the zero sits to the right of the
    // nine; hence its own case.
    if (platform == Platform::xcb && scanCode >= 10 && scanCode <= 19)
        return scanCode == 19 ? Qt::Key_0 : Qt::Key(Qt::Key_1 + int(scanCode - 10));
    // These virtual keys run from zero upwards: 0x35 - 0x30 = 5 gives Key_5.
    if (platform == Platform::windows && virtualKey >= 0x30 && virtualKey <= 0x39)
        return Qt::Key(Qt::Key_0 + int(virtualKey - 0x30));
    // On other platforms the native codes are not interpreted, and normalise() falls back to the
    // table of shifted characters.
    return std::nullopt;
}

bool isControlKey(Qt::Key key) { return key == Qt::Key_Control; }
bool isShiftKey(Qt::Key key) { return key == Qt::Key_Shift; }
// AltGr has a key code of its own but is recorded as "alt".
bool isAltKey(Qt::Key key) { return key == Qt::Key_Alt || key == Qt::Key_AltGr; }
bool isMetaKey(Qt::Key key) {
    return key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

QString quoted(const QString& text) { return u'"' + text + u'"'; }

} // namespace

// ---- KeyChordNormaliser ------------------------------------------------------------------------

KeyChordNormaliser::Platform KeyChordNormaliser::currentPlatform() {
    // Names such as "wayland" end up as `other`, since the native codes are read only for the two
    // platforms tested here.
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("xcb"))
        return Platform::xcb;
    if (name == QLatin1String("windows"))
        return Platform::windows;
    return Platform::other;
}

NormalisedKeyPress KeyChordNormaliser::normalise(const QKeyEvent& event) {
    return normalise(event, currentPlatform());
}

NormalisedKeyPress KeyChordNormaliser::normalise(const QKeyEvent& event, Platform platform) {
    NormalisedKeyPress press = normalise(event.key(), event.modifiers(), event.nativeScanCode(),
                                         event.nativeVirtualKey(), platform);
    // Only the event knows about repeats, so the overload taking plain values leaves this flag
    // alone.
    press.autoRepeat = event.isAutoRepeat();
    return press;
}

NormalisedKeyPress KeyChordNormaliser::normalise(int key, Qt::KeyboardModifiers modifiers,
                                                 quint32 nativeScanCode, quint32 nativeVirtualKey,
                                                 Platform platform) {
    NormalisedKeyPress press;
    // Read from the argument, because the mask below drops the keypad flag along with everything
    // but the four modifiers that matches() compares.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    press.modifiers = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                                   Qt::MetaModifier);
    Qt::Key normalised = Qt::Key(key);
    // Qt reports Shift+Tab as Key_Backtab. Turned into Tab with Shift set, it matches an activator
    // parsed from "shift+tab".
    if (normalised == Qt::Key_Backtab) {
        normalised = Qt::Key_Tab;
        press.modifiers |= Qt::ShiftModifier;
    } else if (normalised == Qt::Key_Enter) {
        normalised = Qt::Key_Return;
    } else if (!keypad) {
        // The digit row goes first: on a French layout the unshifted 1 key arrives as
        // Key_Ampersand, yet X11 code 10 makes it Key_1. Otherwise Shift is undone by the table:
        // Key_Question becomes Key_Slash, so Shift+/ matches "shift+/". Keypad keys skip both
        // steps; the keypad's '*' pressed with Shift would otherwise turn into 8.
        if (auto digit = digitRowKey(nativeScanCode, nativeVirtualKey, platform))
            normalised = *digit;
        else if (press.modifiers.testFlag(Qt::ShiftModifier))
            normalised = shiftedCharacters().value(key, normalised);
    }
    press.key = normalised;
    return press;
}

bool KeyChordNormaliser::matches(const ChordActivator& activator,
                                 const NormalisedKeyPress& press) {
    // All four modifiers have to agree, both set and unset: an activator for Ctrl+K does not match
    // Ctrl+Shift+K. Whether the press is a repeat is not looked at, so that decision stays with
    // the caller.
    return activator.key == press.key &&
           activator.control == press.modifiers.testFlag(Qt::ControlModifier) &&
           activator.shift == press.modifiers.testFlag(Qt::ShiftModifier) &&
           activator.alt == press.modifiers.testFlag(Qt::AltModifier) &&
           activator.meta == press.modifiers.testFlag(Qt::MetaModifier);
}

// ---- HeldKeys -----------------------------------------------------------------------------------

bool HeldKeys::press(const QKeyEvent& event) {
    // A repeat changes nothing about what is held, and appending it again would move an older key
    // behind a newer one. The false result tells the caller that this was no fresh press.
    if (event.isAutoRepeat())
        return false;
    press(KeyChordNormaliser::normalise(event).key);
    return true;
}

void HeldKeys::release(const QKeyEvent& event) {
    // Some platforms send release and press pairs while a key repeats; taking such a release as
    // real would drop a key that is still down.
    if (event.isAutoRepeat())
        return;
    release(KeyChordNormaliser::normalise(event).key);
    // A release of a shifted key may arrive after Shift went up, as the unshifted character;
    // both forms name the same key once normalised, but the raw key is dropped too.
    release(Qt::Key(event.key()));
}

void HeldKeys::press(Qt::Key key) {
    // Removing before appending keeps each key once and in order of its latest press, on which
    // chordFromPressedKeys() relies to pick the main key.
    m_keys.removeAll(key);
    m_keys.append(key);
}

// Releasing a key that is not held does nothing, so release(event) may drop both forms of a key
// even when they are the same.
void HeldKeys::release(Qt::Key key) { m_keys.removeAll(key); }

// ---- ChordParser --------------------------------------------------------------------------------

std::optional<Qt::Key> ChordParser::mainKeyFromToken(const QString& token) {
    // Expects a token already trimmed and in lower case, as tryParse() passes it; "K" would find
    // nothing.
    if (token.size() == 1) {
        const QChar c = token.at(0);
        // Qt's letter codes are consecutive: 'c' is 2 after 'a', so it gives Key_A + 2 = Key_C.
        if (c >= u'a' && c <= u'z')
            return Qt::Key(Qt::Key_A + (c.unicode() - u'a'));
        if (c >= u'0' && c <= u'9')
            return Qt::Key(Qt::Key_0 + (c.unicode() - u'0'));
        if (auto it = punctuationKeys().constFind(c); it != punctuationKeys().constEnd())
            return *it;
        return std::nullopt;
    }
    // "f" and one or two digits: F1 to F12 ("f01" is F1); other numbers name no key.
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if ((token.size() == 2 || token.size() == 3) && token.at(0) == u'f' && isDigit(token.at(1)) &&
        (token.size() == 2 || isDigit(token.at(2)))) {
        // "f12" gives 12 and so Key_F1 + 11 = Key_F12. A lone "f" never gets here, as it was taken
        // for the letter above.
        const int number = QStringView(token).mid(1).toInt();
        if (number >= 1 && number <= 12)
            return Qt::Key(Qt::Key_F1 + number - 1);
        return std::nullopt;
    }
    if (auto it = namedKeys().constFind(token); it != namedKeys().constEnd())
        return *it;
    return std::nullopt;
}

// The reverse of mainKeyFromToken(): a token returned here is read back there as the same key.
// Keys without a token, such as Home, give none.
std::optional<QString> ChordParser::mainTokenFromKey(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("f") + QString::number(key - Qt::Key_F1 + 1);
    for (auto it = punctuationKeys().constBegin(); it != punctuationKeys().constEnd(); ++it) {
        if (it.value() == key)
            return QString(it.key());
    }
    for (auto it = namedKeys().constBegin(); it != namedKeys().constEnd(); ++it) {
        if (it.value() == key)
            return it.key();
    }
    return std::nullopt;
}

bool ChordParser::isModifierKey(Qt::Key key) {
    return isControlKey(key) || isShiftKey(key) || isAltKey(key) || isMetaKey(key);
}

std::optional<ChordActivator> ChordParser::tryParse(const QString& text, ChordParseLog log) {
    // Logs one line at the level the caller chose and returns the empty result, so each failure
    // below is a single return statement.
    auto fail = [log](const QString& line) -> std::optional<ChordActivator> {
        if (log == ChordParseLog::error)
            appLog().error(line);
        else
            appLog().debug(line);
        return std::nullopt;
    };
    // Lowering the case makes "Ctrl+K" and "ctrl+k" the same chord; the messages still quote the
    // text as it was given.
    const QString normalised = text.trimmed().toLower();
    if (normalised.isEmpty())
        return fail(QStringLiteral("ChordParser: empty chord ") + quoted(text));
    QStringList pieces;
    // Empty pieces are dropped: "ctrl++k" reads as "ctrl+k". A text of plus signs only leaves no
    // pieces and fails below.
    for (const QString& piece : normalised.split(u'+')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    if (pieces.isEmpty())
        return fail(QStringLiteral("ChordParser: no tokens in ") + quoted(text));
    // The last word has to be the main key, while the modifiers before it may come in any order.
    // "k+ctrl" and a bare "ctrl" both fail here, because "ctrl" names no main key.
    const QString mainWord = pieces.takeLast();
    const auto key = mainKeyFromToken(mainWord);
    if (!key)
        return fail(QStringLiteral("ChordParser: unknown main key ") + quoted(mainWord) +
                    QStringLiteral(" in ") + quoted(text));
    ChordActivator activator;
    activator.key = *key;
    for (const QString& word : pieces) {
        // All five words set the control flag, so "cmd+k", "meta+k" and "ctrl+k" give the same
        // activator. The meta field is not set from a text.
        if (word == u"mod" || word == u"ctrl" || word == u"control" || word == u"meta" ||
            word == u"cmd") {
            activator.control = true;
        } else if (word == u"shift") {
            activator.shift = true;
        } else if (word == u"alt" || word == u"option") {
            activator.alt = true;
        } else {
            return fail(QStringLiteral("ChordParser: unknown modifier ") + quoted(word) +
                        QStringLiteral(" in ") + quoted(text));
        }
    }
    return activator;
}

// The chord covers everything held so far, not just this event's key, so the caller has to pass
// the same HeldKeys for each event and report releases to it. A repeat leaves the keys as they are
// and gives the same chord again.
std::optional<QString> ChordParser::chordFromKeyDownEvent(const QKeyEvent& event,
                                                          HeldKeys& held) {
    held.press(event);
    return chordFromPressedKeys(held.keys());
}

std::optional<QString> ChordParser::chordFromPressedKeys(const QList<Qt::Key>& held) {
    if (held.isEmpty())
        return std::nullopt;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    std::optional<Qt::Key> main;
    // The keys come in order of pressing, so the last one that is no modifier wins: Ctrl, K, J
    // gives "ctrl+j". Meta counts as ctrl, in line with tryParse().
    for (Qt::Key key : held) {
        if (isControlKey(key) || isMetaKey(key))
            ctrl = true;
        else if (isShiftKey(key))
            shift = true;
        else if (isAltKey(key))
            alt = true;
        else
            main = key;
    }
    QStringList words;
    // The order ctrl, shift, alt is fixed, so the same keys give the same text however they were
    // pressed.
    if (ctrl)
        words.append(QStringLiteral("ctrl"));
    if (shift)
        words.append(QStringLiteral("shift"));
    if (alt)
        words.append(QStringLiteral("alt"));
    if (!main) {
        if (words.isEmpty())
            return std::nullopt;
        // With modifiers alone the text is partial, such as "ctrl+shift". tryParse() rejects it,
        // so it cannot serve as a finished chord.
        return words.join(u'+');
    }
    const auto token = mainTokenFromKey(*main);
    // A main key without a token voids the whole chord; returning only the modifiers would hide
    // that another key is down.
    if (!token)
        return std::nullopt;
    words.append(*token);
    return words.join(u'+');
}

// ---- ChordDisplay -------------------------------------------------------------------------------

QString ChordDisplay::formatChord(const QString& text, ChordParseLog log) {
    // A text that cannot be parsed is shown unchanged instead of as an empty label.
    const auto activator = ChordParser::tryParse(text, log);
    return activator ? formatActivator(*activator) : text;
}

QString ChordDisplay::formatActivator(const ChordActivator& activator) {
    QStringList parts;
    // Control and meta share one label, so an activator with both shows a single "Ctrl". The order
    // here is Ctrl, Alt, Shift: "ctrl+shift+alt+k" is shown as "Ctrl+Alt+Shift+K".
    if (activator.control || activator.meta)
        parts.append(QStringLiteral("Ctrl"));
    if (activator.alt)
        parts.append(QStringLiteral("Alt"));
    if (activator.shift)
        parts.append(QStringLiteral("Shift"));
    parts.append(mainKeyLabel(activator.key));
    return parts.join(u'+');
}

QString ChordDisplay::mainKeyLabel(Qt::Key key) {
    switch (key) {
    case Qt::Key_Up: return QStringLiteral("↑");
    case Qt::Key_Down: return QStringLiteral("↓");
    case Qt::Key_Left: return QStringLiteral("←");
    case Qt::Key_Right: return QStringLiteral("→");
    // Home, End and the page keys have no chord token, so tryParse() never yields them; these
    // labels serve activators built in another way.
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_PageUp: return QStringLiteral("PgUp");
    case Qt::Key_PageDown: return QStringLiteral("PgDn");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("↩");
    case Qt::Key_Escape: return QStringLiteral("Esc");
    case Qt::Key_Backspace: return QStringLiteral("⌫");
    case Qt::Key_Delete: return QStringLiteral("⌦");
    case Qt::Key_Space: return QStringLiteral(" ");
    default: break;
    }
    // Reaches up to F24, although the parser accepts no more than F12. Key_F5 is 4 after Key_F1,
    // which gives "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("F") + QString::number(key - Qt::Key_F1 + 1);
    // Letters, digits and punctuation: Qt's key codes of the Latin-1 range are the characters
    // (letters as capitals).
    if (key > Qt::Key_Space && key <= 0xff)
        return QString(QChar(char16_t(key)));
    // What is left, for instance Insert, gets the name Qt uses for it on this platform.
    return QKeySequence(key).toString(QKeySequence::NativeText);
}
