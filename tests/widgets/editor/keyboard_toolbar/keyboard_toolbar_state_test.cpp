// The keyboard toolbar state, the right action's choice and the strip's paging, driven by a
// test clock, a test keyboard and test clipboard reads.
#include "services/external_keyboard_service.h"
#include "widgets/editor/keyboard_toolbar/keyboard_toolbar_paging.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"
#include "widgets/editor/keyboard_toolbar/primary_toolbar_right_action.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <functional>
#include <vector>

namespace {

// Drives the toolbar state, the right action's choice and the paging arithmetic without a window
// or a real clock. Time, frames, the watchdog and clipboard answers sit in plain fields, and the
// tests move them by hand. A scenario feeds keyboard events and presses to the notifier, or
// session events and clipboard answers to the controller, and then compares the public state with
// a table row. Each row gets a fresh fixture, so no state leaks between rows. Posted steps and
// clipboard reads wait until a test runs them, so a row that leaves them alone checks the state in
// between.
class StepTimer final : public KeyboardSettleTimer {
public:
    void start(int delay, std::function<void()> fire) override {
        delayMs = delay;
        pending = std::move(fire);
    }
    void cancel() override { pending = nullptr; }
    void fire() {
        if (auto f = std::exchange(pending, nullptr))
            f();
    }
    int delayMs = 0;
    std::function<void()> pending;
};

// A settled keyboard has both heights equal. That sets it apart from showing(), where the last
// value stays empty because the keyboard is still on its way.
KeyboardStateEvent shown(double h) {
    return {KeyboardState::shown, h, h};
}
KeyboardStateEvent hidden() {
    return {KeyboardState::hidden, 0, 0.0};
}
KeyboardStateEvent showing(double current) {
    return {KeyboardState::showing, current, std::nullopt};
}

// A notifier with a clock, keyboard and frame the test moves by hand.
struct Keyboard {
    qint64 now = 0;
    int shows = 0;
    int hides = 0;
    int focusRequests = 0;
    StepTimer* watchdog = nullptr;
    std::vector<std::function<void()>> frames;
    std::unique_ptr<NoteEditorToolbarNotifier> notifier;

    // The platform callbacks capture this, so a Keyboard must stay where it was built. The
    // notifier is the last member and is therefore destroyed first, while the counters and frames
    // its callbacks touch still exist.
    Keyboard() {
        NoteEditorToolbarNotifier::Platform platform;
        platform.now = [this] { return now; };
        platform.showSoftKeyboard = [this] { ++shows; };
        platform.hideSoftKeyboard = [this] { ++hides; };
        auto timer = std::make_unique<StepTimer>();
        // The raw pointer has to be taken before the timer is moved into the platform. The
        // notifier then owns the timer, and watchdog is valid for as long as the notifier lives.
        watchdog = timer.get();
        platform.watchdog = std::move(timer);
        // Steps are queued instead of run, so a test can look at the state between a press and the
        // frame after it.
        platform.postFrame = [this](std::function<void()> step) { frames.push_back(step); };
        notifier = std::make_unique<NoteEditorToolbarNotifier>(std::move(platform));
        QObject::connect(notifier.get(), &NoteEditorToolbarNotifier::editorFocusRequested,
                         [this] { ++focusRequests; });
        notifier->setEditorFocused(true);
    }
    NoteEditorToolbarNotifier& n() { return *notifier; }
    // A full keyboard that has settled while the editor is focused.
    void keyboardUp(double h, double padding = 0) {
        // The padding goes in before the keyboard settles because settling stores height plus
        // padding: 300 with a padding of 20 locks 320.
        n().syncBottomMetrics(0, padding);
        n().onKeyboardStateChange(shown(h));
        n().onKeyboardStateEnd(shown(h));
    }
    void pressAt(qint64 ms) {
        // The clock moves before the press, since the notifier judges the rhythm by the time it
        // reads during the call.
        now = ms;
        n().openCommandPanel();
    }
    void runFrames() {
        // The list is emptied before the steps run. A step that posts another one then adds to the
        // new list, which waits for the next runFrames() and does not disturb this loop.
        auto pending = std::exchange(frames, {});
        for (auto& f : pending)
            f();
    }
};

// Rows fill these fields by position, and hides stands before shows. An empty locked means that no
// keyboard height is stored.
struct Expect {
    bool open;
    int tab;
    std::optional<double> locked;
    bool switching;
    int hides;
    int shows;
};

// A press is judged by its gap to the press before it: up to 700 ms goes on to the next tab, and a
// longer gap closes the panel or switches back to the keyboard. Which of these two happens depends
// on whether the panel was opened at a locked keyboard height.
TEST(NoteEditorToolbarNotifier, PanelOperationsFollowTheKeyboardAndTheTapRhythm) {
    struct Case {
        const char* name;
        std::function<void(Keyboard&)> run;
        Expect expect;
    } cases[] = {
        {"first press over a full keyboard hides it and locks its height plus the padding",
         [](Keyboard& k) {
             k.keyboardUp(300, 20);
             k.pressAt(0);
         },
         {true, 0, 320, false, 1, 0}},
        {"first press without a keyboard opens at the default height and hides nothing",
         [](Keyboard& k) { k.pressAt(0); }, {true, 0, std::nullopt, false, 0, 0}},
        {"a slow press from the default height closes without asking for the keyboard",
         [](Keyboard& k) {
             k.pressAt(0);
             // The gap of 701 ms is one past the limit, so this press closes the panel instead of
             // moving to tab 1.
             k.pressAt(701);
             // Runs what the close may have posted. Without this a keyboard request waiting for a
             // frame would go unnoticed and shows would be 0 for the wrong reason.
             k.runFrames();
         },
         {false, 0, std::nullopt, false, 0, 0}},
        {"presses 500 ms apart cycle the tabs",
         [](Keyboard& k) {
             k.pressAt(0);
             k.pressAt(500);
             // This press comes 1000 ms after the first but 500 ms after the second. It still
             // counts as quick and reaches tab 2, so the gap is measured from the latest press.
             k.pressAt(1000);
         },
         {true, 2, std::nullopt, false, 0, 0}},
        {"exactly 700 ms still counts as quick",
         [](Keyboard& k) {
             k.pressAt(0);
             // The limit itself is included: 700 goes on to tab 1, while 701 in the row above
             // closes.
             k.pressAt(700);
         },
         {true, 1, std::nullopt, false, 0, 0}},
        {"a slow press from keyboard height switches back to the keyboard",
         [](Keyboard& k) {
             k.keyboardUp(300);
             k.pressAt(0);
             k.pressAt(1000);
             // The keyboard is asked for in a posted frame, so shows becomes 1 here. The next row
             // leaves the frames alone and expects 0.
             k.runFrames();
         },
         {false, 0, 300, true, 1, 1}},
        {"a press while switching changes nothing",
         [](Keyboard& k) {
             k.keyboardUp(300);
             k.pressAt(0);
             k.pressAt(1000);
             // Only 100 ms after the last press, this would count as quick in an open panel.
             // During a switch it must neither reopen the panel nor end the switch.
             k.pressAt(1100);
         },
         {false, 0, 300, true, 1, 0}},
        {"the watchdog ends a switch whose keyboard never came",
         [](Keyboard& k) {
             k.keyboardUp(300);
             k.pressAt(0);
             // The keyboard is reported fully gone before the switch begins, so nothing is on its
             // way when the watchdog fires. The switch ends then, but the locked 300 stays.
             k.n().onKeyboardStateEnd(hidden());
             k.pressAt(1000);
             k.watchdog->fire();
         },
         {false, 0, 300, false, 1, 0}},
        {"the watchdog leaves a keyboard that is showing to settle",
         [](Keyboard& k) {
             k.keyboardUp(300);
             k.pressAt(0);
             k.pressAt(1000);
             // The keyboard is already rising, so the watchdog must not end the switch. Switching
             // stays true until the keyboard has settled.
             k.n().onKeyboardStateChange(showing(120));
             k.watchdog->fire();
         },
         {false, 0, 300, true, 1, 0}},
        {"a press while the keyboard takes over reopens tab 0",
         [](Keyboard& k) {
             k.keyboardUp(300);
             k.pressAt(0);
             k.pressAt(300); // tab 1
             k.n().onKeyboardStateEnd(hidden());
             k.n().onKeyboardStateStart(showing(0));
             // A gap of 100 ms would normally lead from tab 1 to tab 2. Because the keyboard has
             // begun to rise over the panel, the press starts over at tab 0 and drops the locked
             // 300.
             k.pressAt(400);
         },
         {true, 0, std::nullopt, false, 1, 0}},
        {"a full keyboard settling over the panel closes it and relocks",
         [](Keyboard& k) {
             k.keyboardUp(300);
             k.pressAt(0);
             k.n().onKeyboardStateEnd(hidden());
             k.n().onKeyboardStateStart(showing(0));
             // The settled height replaces the old lock, 300 becoming 280, and the panel gives way
             // to the keyboard. The one hide comes from the press.
             k.n().onKeyboardStateEnd(shown(280));
         },
         {false, 0, 280, false, 1, 0}},
        {"a short keyboard leaves the panel open and locks nothing",
         [](Keyboard& k) {
             k.pressAt(0);
             // A height of 100 lies below the 150 a keyboard needs to count as full, so it neither
             // closes the panel nor sets a lock.
             k.n().onKeyboardStateEnd(shown(100));
         },
         {true, 0, std::nullopt, false, 0, 0}},
        {"a settled keyboard of 149 drops the lock",
         [](Keyboard& k) {
             k.keyboardUp(300);
             // One below the limit, so the stored 300 is cleared rather than kept. The next row
             // shows that 150 itself is enough for a lock.
             k.keyboardUp(149);
         },
         {false, 0, std::nullopt, false, 0, 0}},
        {"a settled keyboard of 150 locks 150 plus the padding",
         [](Keyboard& k) { k.keyboardUp(150, 10); }, {false, 0, 160, false, 0, 0}},
        {"a relock within 1 keeps the stored height",
         [](Keyboard& k) {
             k.keyboardUp(300);
             // The new height differs by 0.6, which is less than 1, so the stored 300 stays and
             // the panel does not shift by a fraction.
             k.keyboardUp(300.6);
         },
         {false, 0, 300, false, 0, 0}},
        {"focus loss closes the panel without touching the keyboard",
         [](Keyboard& k) {
             k.keyboardUp(300);
             k.pressAt(0);
             // The single hide counted in this row comes from the press. Losing the focus adds
             // none and keeps the lock.
             k.n().setEditorFocused(false);
         },
         {false, 0, 300, false, 1, 0}},
        {"a tab chosen in the panel is where a quick press goes on from",
         [](Keyboard& k) {
             k.pressAt(0);
             // 5 lies past the tabs 0 to 2. The quick press that follows has to come round to tab
             // 0.
             k.n().syncSecondaryTabIndexFromUi(5);
             k.pressAt(100);
         },
         {true, 0, std::nullopt, false, 0, 0}},
        {"close hides everything and the keyboard",
         [](Keyboard& k) {
             k.pressAt(0);
             // The keyboard is told to hide even though none was reported in this row, which is
             // the one hide expected.
             k.n().closeToolbar();
         },
         {false, 0, std::nullopt, false, 1, 0}},
        {"user-command panels open their tabs",
         [](Keyboard& k) {
             k.n().openCursorTouchpad();
             // The panel already stands on tab 1 and moves to tab 2 whatever the clock says, since
             // these calls name their tab and ignore the press rhythm.
             k.n().openExtendedPanel();
         },
         {true, 2, std::nullopt, false, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keyboard k;
        c.run(k);
        EXPECT_EQ(k.n().isSecondaryOpen(), c.expect.open);
        // The tab of a closed panel is not compared, so the 0 in those rows is a filler.
        if (c.expect.open)
            EXPECT_EQ(k.n().secondaryTabIndex(), c.expect.tab);
        EXPECT_EQ(k.n().lockedSecondaryHeight(), c.expect.locked);
        EXPECT_EQ(k.n().isSwitchingToKeyboard(), c.expect.switching);
        EXPECT_EQ(k.hides, c.expect.hides);
        EXPECT_EQ(k.shows, c.expect.shows);
    }
}

TEST(NoteEditorToolbarNotifier, TabJumpsCountOnlyTheNotifiersOwnChoices) {
    Keyboard k;
    int jumps = 0;
    QObject::connect(k.notifier.get(), &NoteEditorToolbarNotifier::secondaryTabJumped,
                     [&jumps] { ++jumps; });
    // Opening at tab 0 and going on to tab 1 are two jumps. The choice reported from the UI adds
    // none; if it did, the tab bar would be told to jump to where the user has just put it.
    k.pressAt(0);
    k.pressAt(100);
    k.n().syncSecondaryTabIndexFromUi(0);
    EXPECT_EQ(jumps, 2);
    EXPECT_EQ(k.n().secondaryTabJump(), 2);
    // The fixture's delay starts at 0 and is written by start() alone, so 0 proves that the
    // watchdog has not been started.
    EXPECT_EQ(k.watchdog->delayMs, 0) << "no switch was started";
    k.keyboardUp(300);
    k.n().closeToolbar();
    k.pressAt(1000);
    // The panel reopened at 1000 over a full keyboard, so this press with its gap of 2000 ms
    // begins a switch and starts the watchdog.
    k.pressAt(3000);
    EXPECT_EQ(k.watchdog->delayMs, NoteEditorToolbarNotifier::kSwitchWatchdogMs);
}

TEST(NoteEditorToolbarNotifier, HeightsOfThePanelAreaAndTheKeyboardSpacer) {
    using W = NoteEditorToolbarNotifier::WindowMetrics;
    {
        Keyboard k; // nothing locked, no default height
        // With nothing locked, the height is 33 % of the first metric, up to 320: 600 gives 198,
        // and 1200 would give 396 but is held at 320. A rising or settled keyboard replaces this
        // with its own height.
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{600, 0, 0}, hidden()), 198);
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{1200, 0, 0}, hidden()), 320);
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{600, 0, 0}, showing(0)), 0);
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{600, 0, 0}, shown(240)), 240);
    }
    {
        Keyboard k;
        // Locks 300 + 20 = 320. Without a keyboard the padding already used elsewhere is taken
        // off, 320 - (40 - 6) = 286, and with no padding at all the full 320 remains.
        k.keyboardUp(300, 20);
        k.pressAt(0);
        // 34 of the system padding was already consumed above the toolbar.
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{800, 40, 6}, hidden()), 286);
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{800, 40, 6}, shown(300)), 300);
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{800, 0, 0}, hidden()), 320);
    }
    {
        Keyboard k;
        k.pressAt(0);
        // Opening without a keyboard fixes the height at 260, not at 33 % of 800, which would be
        // 264. A short keyboard of 60 does not change it.
        EXPECT_DOUBLE_EQ(k.n().computeSecondaryHeight(W{800, 0, 0}, shown(60)), 260);
    }
    // The height depends on both the last state the notifier was told and the event passed in. The
    // row with a last state of shown(100) and a rising 80 gives 0, while the same event after
    // showing(80) gives 80.
    struct Spacer {
        KeyboardStateEvent last;
        KeyboardStateEvent event;
        double inset;
        double height;
    } spacers[] = {
        {shown(300), shown(300), 300, 300},
        {shown(300), shown(150), 150, 0}, // not strictly above 150
        {shown(100), shown(100), 100, 0}, // short keyboard
        {showing(80), showing(80), 80, 80},
        {shown(100), showing(80), 80, 0},
        {hidden(), hidden(), 40, 0},
        {shown(300), shown(300), 0, 0},
    };
    for (const Spacer& s : spacers) {
        Keyboard k;
        k.n().onKeyboardStateChange(s.last);
        EXPECT_DOUBLE_EQ(k.n().computePureKeyboardSpacerHeight(s.event, s.inset), s.height)
            << toString(s.event).toStdString() << " inset " << s.inset;
    }
}

TEST(NoteEditorToolbarNotifier, AHardwareKeyboardComingOrGoingIsPassedOn) {
    ExternalKeyboardService keyboard;
    NoteEditorToolbarNotifier::Platform platform;
    platform.externalKeyboard = &keyboard;
    // The service is declared before the notifier and so outlives it. The other platform fields
    // stay at their defaults, as this test needs none of them.
    NoteEditorToolbarNotifier notifier(std::move(platform));
    int changes = 0;
    QObject::connect(&notifier, &NoteEditorToolbarNotifier::changed, [&changes] { ++changes; });
    emit keyboard.isConnectedChanged(false);
    EXPECT_EQ(changes, 1);
    // The notifier object is still alive here, so the unchanged count below comes from dispose()
    // and not from Qt cutting the connection of a destroyed object.
    notifier.dispose();
    emit keyboard.isConnectedChanged(true);
    EXPECT_EQ(changes, 1);
}

TEST(NoteEditorToolbarNotifier, OnlyAFocusedSoftKeyboardBringsThePrimaryToolbar) {
    Keyboard k;
    EXPECT_FALSE(k.n().hasAnyToolbar());
    // A height of 20 is enough: a rising keyboard brings the toolbar before it is anywhere near
    // full.
    k.n().onKeyboardStateChange(showing(20));
    EXPECT_TRUE(k.n().softKeyboardDrivesPrimary());
    k.n().setEditorFocused(false);
    EXPECT_FALSE(k.n().hasAnyToolbar());
    // The focus comes back first, so the last check fails to find a toolbar because of the hidden
    // keyboard alone.
    k.n().setEditorFocused(true);
    k.n().onKeyboardStateEnd(hidden());
    EXPECT_FALSE(k.n().hasAnyToolbar());
}

// Clipboard reads that finish when the test says.
struct Clipboard {
    // Reads wait here until a test answers them, so an answer can come late or after a newer read
    // has begun.
    std::vector<PrimaryToolbarRightActionController::FingerprintReady> pending;
    std::optional<ClipboardFingerprint> content = ClipboardFingerprint{QStringLiteral("x")};
    std::unique_ptr<PrimaryToolbarRightActionController> controller =
        std::make_unique<PrimaryToolbarRightActionController>(
            [this](PrimaryToolbarRightActionController::FingerprintReady ready) {
                pending.push_back(std::move(ready));
            });
    // Every waiting read gets the content as it is now, not as it was when the read was asked for.
    // Set content before calling this.
    void answerAll() {
        auto reads = std::exchange(pending, {});
        for (auto& r : reads)
            r(content);
    }
    PrimaryToolbarRightActionController& c() { return *controller; }
    // Start and end are equal, so nothing is selected and the choice lies between paste and undo.
    PrimaryToolbarRightAction caret() { return c().resolveAction(1, 1); }
};

// Paste is offered in two ways: while a session is untouched, or after a return to the app with
// changed clipboard content. Any edit or a paste through the button withdraws it, and undo takes
// its place.
TEST(PrimaryToolbarRightAction, CopyPasteOrUndoFollowsSelectionSessionAndClipboard) {
    using A = PrimaryToolbarRightAction;
    const auto text = [](const char* s) { return std::optional<ClipboardFingerprint>(
                                              ClipboardFingerprint{QString::fromUtf8(s)}); };
    struct Case {
        const char* name;
        std::function<void(Clipboard&)> run;
        A expected;
    } cases[] = {
        {"fresh untouched session with text on the clipboard",
         [](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.answerAll();
         },
         A::paste},
        {"the first typed character ends the offer",
         [](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.answerAll();
             c.c().onContentTextChanged("abcd");
         },
         A::undo},
        {"deleting it again does not bring paste back",
         [](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.answerAll();
             c.c().onContentTextChanged("abcd");
             c.c().onContentTextChanged("abc");
             // The text equals the session's start again and a new focus may read the clipboard
             // once more. Paste still stays away, because having been edited is remembered and not
             // worked out from the text.
             c.c().onFirstFocusInSession();
             c.answerAll();
         },
         A::undo},
        {"whitespace only is not pasteable",
         [text](Clipboard& c) {
             c.content = text(" \n\t");
             c.c().onNoteSessionStart("abc");
             c.answerAll();
         },
         A::undo},
        {"an image alone is pasteable",
         [](Clipboard& c) {
             // No text, an image and no files: the image alone has to make the clipboard
             // pasteable.
             c.content = ClipboardFingerprint{std::nullopt, true, false};
             c.c().onNoteSessionStart("abc");
             c.answerAll();
         },
         A::paste},
        {"no clipboard at all",
         [](Clipboard& c) {
             c.content = std::nullopt;
             c.c().onNoteSessionStart("abc");
             c.answerAll();
         },
         A::undo},
        {"a paste through the button ends the offer",
         [](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.answerAll();
             c.c().onRightPasteExecuted();
         },
         A::undo},
        {"a return with new clipboard content offers paste in an edited session",
         [text](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.c().onContentTextChanged("abcd");
             c.answerAll();
             c.c().onAppLifecycleState(Qt::ApplicationInactive);
             // Leaving the app records "x" as the content to compare with. The return then reads
             // "new", and the difference brings paste back although the session has been edited.
             c.answerAll();
             c.content = text("new");
             c.c().onAppLifecycleState(Qt::ApplicationActive);
             c.answerAll();
         },
         A::paste},
        {"typing after the return removes that offer",
         [text](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.c().onContentTextChanged("abcd");
             c.c().onAppLifecycleState(Qt::ApplicationInactive);
             c.answerAll();
             c.content = text("new");
             c.c().onAppLifecycleState(Qt::ApplicationActive);
             c.answerAll();
             c.c().onContentTextChanged("abcde");
         },
         A::undo},
        {"a return with the same content offers nothing",
         [](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.c().onContentTextChanged("abcd");
             c.c().onAppLifecycleState(Qt::ApplicationInactive);
             c.answerAll();
             c.c().onAppLifecycleState(Qt::ApplicationActive);
             c.answerAll();
         },
         A::undo},
        {"a resume read overtaken by a later read is dropped",
         [text](Clipboard& c) {
             c.c().onNoteSessionStart("abc");
             c.c().onContentTextChanged("abcd");
             c.c().onAppLifecycleState(Qt::ApplicationInactive);
             c.answerAll();
             c.content = text("new");
             c.c().onAppLifecycleState(Qt::ApplicationActive);
             // The resume read is taken out of the queue unanswered, so that it can be answered
             // after a newer read has been started.
             auto resume = std::exchange(c.pending, {});
             c.c().onAppLifecycleState(Qt::ApplicationInactive); // a later snapshot
             for (auto& r : resume)
                 r(c.content);
         },
         A::undo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clipboard clipboard;
        c.run(clipboard);
        EXPECT_EQ(clipboard.caret(), c.expected);
    }
}

TEST(PrimaryToolbarRightAction, ASelectionIsCopyUnlessItIsExactlyOnePlaceholderMark) {
    Clipboard clipboard;
    const QString text = QStringLiteral("ab ‹1:name› cd");
    clipboard.c().onNoteSessionStart(text);
    clipboard.answerAll();
    // The mark runs from 3 to 11, the end being one past the closing sign at 10. Selecting exactly
    // that range counts as no real selection, so the fresh session's paste stays.
    const int mark = int(text.indexOf(QStringLiteral("‹")));
    const int markEnd = int(text.indexOf(QStringLiteral("›"))) + 1;
    EXPECT_EQ(clipboard.c().resolveAction(0, 3), PrimaryToolbarRightAction::copy);
    // A backward selection gives copy as well, so the order of the two ends does not matter.
    EXPECT_EQ(clipboard.c().resolveAction(3, 0), PrimaryToolbarRightAction::copy);
    EXPECT_EQ(clipboard.c().resolveAction(mark, markEnd), PrimaryToolbarRightAction::paste);
    // A negative end stands for no valid selection and is treated like a plain caret.
    EXPECT_EQ(clipboard.c().resolveAction(-1, 3), PrimaryToolbarRightAction::paste);
}

TEST(ClipboardFingerprint, ReadsTextImagesAndFiles) {
    QMimeData data;
    EXPECT_FALSE(clipboardFingerprintOf(nullptr));
    // Empty clipboard data still yields a fingerprint, one that is not pasteable. A null pointer
    // yields none at all.
    EXPECT_FALSE(clipboardFingerprintOf(&data)->isPasteable());
    // The single byte is no decodable picture, so the image is recognised by its format name.
    data.setData(QStringLiteral("image/webp"), QByteArray("x"));
    EXPECT_TRUE(clipboardFingerprintOf(&data)->hasImage);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    EXPECT_TRUE(clipboardFingerprintOf(&files)->hasFiles);
    EXPECT_TRUE(clipboardFingerprintOf(&files)->isPasteable());
}

namespace paging = keyboard_toolbar_paging;

TEST(KeyboardToolbarPaging, ButtonsPerPageGapsAndPages) {
    struct Case {
        // A button takes 40 plus a preferred gap of 6, so 92 / 46 gives two buttons and 91 one.
        // The count never falls below 1, even for a negative width, and 1000 is held at 12.
        double width;
        int perPage;
    } perPage[] = {{400, 8}, {1000, 12}, {40, 1}, {0, 1}, {-5, 1}, {91, 1}, {92, 2}};
    for (const Case& c : perPage)
        EXPECT_EQ(paging::buttonsPerPage(c.width), c.perPage) << c.width;
    EXPECT_EQ(paging::pageCount(18, 8), 3);
    EXPECT_EQ(paging::pageCount(0, 8), 1);
    // Of 400, 8 at either end and eight buttons of 40 leave 64 for the seven gaps.
    EXPECT_NEAR(paging::pageGap(400, 8, 8), 64.0 / 7, 1e-9);
    // The last page keeps the spacing of the full ones, left-aligned.
    EXPECT_NEAR(paging::pageGap(400, 8, 2), 64.0 / 7, 1e-9);
    EXPECT_EQ(paging::buttonPositions(400, 8, 2).first(), 8);
    EXPECT_EQ(paging::pageGap(40, 1, 1), 0);
    // Too narrow for the preferred 6: the page squeezes to what fits.
    EXPECT_NEAR(paging::pageGap(100, 2, 2), 4, 1e-9);
}

TEST(KeyboardToolbarPaging, ReleasesAndFlingsSettleOnPages) {
    // A slow release goes by the distance from the nearest page. From 2.45 the nearest is 2 and
    // 0.45 is far enough to go on to 3; from 2.55 the nearest is 3 and the same distance leads
    // back to 2. The turning point lies between 0.41 and 0.43.
    const double w = 400;
    // Speeds below this count as a slow release, so 10 at page 3.0 stays on page 3.
    const double tolerance = 20;
    struct Case {
        double page;
        double velocity;
        double target;
    } cases[] = {
        {2.3, 0, 2},   {2.45, 0, 3},    {2.55, 0, 2},     {2.7, 0, 3},   {2.43, 0, 3},
        {2.41, 0, 2},  {3.0, 10, 3},    {1.2, 1000, 2},   {1.2, 1549, 2}, {1.2, 1550, 3},
        {1.2, 3000, 4}, {1.2, 10000, 5}, {2.6, -2000, 1},  {0.0, -5000, -4},
    };
    // A faster fling crosses more pages, counted from the nearest one: from 1.2, 1549 goes one
    // page on, 1550 two and 10000 four. The target is not held to existing pages, as the -4 shows,
    // so the caller has to do that.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(paging::targetPixels(c.page * w, w, c.velocity, tolerance),
                         c.target * w)
            << "from page " << c.page << " at " << c.velocity;
    // 590 / 400 is 1.475 and rounds to page 1. 5000 lies far past the end and is held at the last
    // index, 2.
    EXPECT_EQ(paging::currentPage(590, 400, 3), 1);
    EXPECT_EQ(paging::currentPage(5000, 400, 3), 2);
}

} // namespace
