#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

// One main key plus modifier flags: what a chord text such as "mod+shift+p" stands for. The
// main key is a normalised key code (see KeyChordNormaliser): digits and punctuation are their
// unshifted keys, Enter is Qt::Key_Return, Tab is Qt::Key_Tab also for Shift+Tab.
struct ChordActivator {
    Qt::Key key = Qt::Key_unknown;
    bool control = false;
    bool shift = false;
    bool alt = false;
    // Never set by the parser; a held Meta key therefore stops a match.
    bool meta = false;

    bool operator==(const ChordActivator&) const = default;
};

inline size_t qHash(const ChordActivator& activator, size_t seed = 0) {
    const int flags = (activator.control ? 1 : 0) | (activator.shift ? 2 : 0) |
                      (activator.alt ? 4 : 0) | (activator.meta ? 8 : 0);
    return qHashMulti(seed, int(activator.key), flags);
}

// A key press as the shortcut layers see it, after undoing what the platform layer adds.
struct NormalisedKeyPress {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers; // only Control, Shift, Alt and Meta
    bool autoRepeat = false;

    bool operator==(const NormalisedKeyPress&) const = default;
};

// Turns what Qt reports for a key press into the key the user pressed:
// - Shift with a digit or punctuation key arrives as the shifted character (Shift+1 as "!");
//   the digit row is recognised by its native key code where the platform gives one, the rest
//   through the shifted characters of the US layout;
// - Shift+Tab arrives as Backtab;
// - keys of the numeric keypad (and, on some platforms, every arrow key) carry a keypad flag,
//   which is dropped, and the keypad's Enter is Enter.
class KeyChordNormaliser {
public:
    enum class Platform { other, xcb, windows };
    // The platform of the running application (by the Qt platform plugin's name).
    static Platform currentPlatform();

    static NormalisedKeyPress normalise(const QKeyEvent& event);
    static NormalisedKeyPress normalise(const QKeyEvent& event, Platform platform);
    // The parts of a key press: key code, modifiers and the native codes Qt reports.
    static NormalisedKeyPress normalise(int key, Qt::KeyboardModifiers modifiers,
                                        quint32 nativeScanCode, quint32 nativeVirtualKey,
                                        Platform platform);

    // Whether a press matches an activator: same key and exactly the same modifiers.
    static bool matches(const ChordActivator& activator, const NormalisedKeyPress& press);
};

// The keys held down while a chord is recorded, in the order they were pressed. Fed with every
// key press and release that reaches the recorder.
class HeldKeys {
public:
    // Returns false for an automatic repeat (nothing changes).
    bool press(const QKeyEvent& event);
    void release(const QKeyEvent& event);
    // Adds or removes a normalised key directly.
    void press(Qt::Key key);
    void release(Qt::Key key);
    void clear() { m_keys.clear(); }
    const QList<Qt::Key>& keys() const { return m_keys; }

private:
    QList<Qt::Key> m_keys;
};

// How a chord text that does not parse is reported: as an error, or (for the half-typed chords
// of a recording, an expected outcome) as a debug line.
enum class ChordParseLog { error, debug };

// Chord texts: lower-case words joined by "+", modifiers first ("mod", "ctrl", "control",
// "meta", "cmd" set control; "shift"; "alt", "option"), the main key last.
class ChordParser {
public:
    // The activator of a chord text, or none (the reason is logged at `log`'s level).
    static std::optional<ChordActivator> tryParse(const QString& text,
                                                  ChordParseLog log = ChordParseLog::error);

    // The chord text of the keys held now, `event` (a key press) among them: "ctrl", "shift",
    // "alt" in that order, then the main key's word. Only modifiers held: their words alone
    // (a preview, not a valid chord). None when nothing is held or the main key has no word.
    static std::optional<QString> chordFromKeyDownEvent(const QKeyEvent& event, HeldKeys& held);
    static std::optional<QString> chordFromPressedKeys(const QList<Qt::Key>& held);

    // The main key a word names, or none.
    static std::optional<Qt::Key> mainKeyFromToken(const QString& token);
    // The word of a normalised main key, or none (Home, End, keypad-only keys, F13 and above).
    static std::optional<QString> mainTokenFromKey(Qt::Key key);
    static bool isModifierKey(Qt::Key key);
};

// Labels shown next to a command: "Ctrl+Alt+Shift+↩", "Alt+↑", "F5".
class ChordDisplay {
public:
    // The label of a chord text; a text that does not parse is returned unchanged.
    static QString formatChord(const QString& text, ChordParseLog log = ChordParseLog::error);
    static QString formatActivator(const ChordActivator& activator);
    static QString mainKeyLabel(Qt::Key key);
};
