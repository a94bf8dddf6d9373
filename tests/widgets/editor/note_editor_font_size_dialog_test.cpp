/*
 * Opens the editor font size dialog and its controls over a real provider container and checks the
 * slider, the provider's state and the stored preference against each other. A click or drag goes
 * from the slider to the provider and on to the stored value; a new container brings that value
 * back. The tests share one stored preference, so those that write it remove it at the end. The
 * stored size reaches a container only after the event loop has turned, so a test settles the
 * container or waits before it relies on the size.
 */
#include "widgets/editor/note_editor_font_size_dialog.h"

#include "platform/state_container.h"
#include "providers/note_editor_font_size_notifier.h"
#include "support/stored_preference.h"
#include "support/test_support.h"
#include "widgets/common/step_value_slider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

#include <memory>

namespace {

using testing_support::waitUntil;

// Looks at the stored preference and not at the provider, so a test can tell a saved size from one
// held only in memory.
QString storedSize() {
    return testing_support::storedPreference(NoteEditorFontSize::kPreferenceKey).toString();
}

// Reads the holder once so that the stored value, read after a turn of the loop, has arrived.
void settle(ProviderContainer& container) {
    container.read(noteEditorFontSizeProvider);
    // The condition can't hold, so this is a plain pause that uses up its limit of 20 while events
    // are handled.
    waitUntil([] { return false; }, 20);
}

TEST(NoteEditorFontSizeDialog, OpensAtTheStoredSizeOrTheDefault) {
    // "40" lies above the maximum of 20 and is shown as 20; "x" is no number and gives the default
    // of 15, just as when nothing is stored.
    struct Case {
        const char* stored; // nullptr: nothing stored
        int shown;
    } cases[] = {{nullptr, 15}, {"18", 18}, {"40", 20}, {"x", 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored)
            QSettings().setValue(NoteEditorFontSize::kPreferenceKey, QString::fromUtf8(c.stored));
        else
            QSettings().remove(NoteEditorFontSize::kPreferenceKey);
        // Built after the preference is written, and anew for each case, so that it reads this
        // case's value and not the one before.
        ProviderContainer container;
        settle(container);
        // Declared after the container so that it is destroyed first, together with a dialog still
        // inside it.
        QWidget host;
        host.resize(800, 600);
        host.show();
        NoteEditorFontSizeDialog* dialog = NoteEditorFontSizeDialog::show(container, &host);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        // A card inside the window, not a window of its own.
        EXPECT_EQ(dialog->window(), &host);
        StepValueSlider* slider = dialog->controls()->slider();
        EXPECT_EQ(slider->localValue(), c.shown);
        EXPECT_EQ(slider->minimum(), 12);
        EXPECT_EQ(slider->maximum(), 20);
        EXPECT_EQ(slider->unitLabel(), QStringLiteral("px"));
        EXPECT_EQ(slider->commitDelay().count(), 300);
        // The dialog's controls have no label; the hint is there.
        EXPECT_EQ(dialog->controls()->label(), nullptr);
        EXPECT_EQ(dialog->controls()->hint()->text(),
                  QStringLiteral("Only affects note editor body text."));
        // "Close" closes it, and nothing else changes.
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("noteEditorFontSizeClose"));
        ASSERT_NE(close, nullptr);
        // Turns null when the dialog is destroyed, which tells a deleted dialog from one that is
        // merely hidden.
        QPointer<NoteEditorFontSizeDialog> guard(dialog);
        close->click();
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_TRUE(waitUntil([&] { return guard.isNull(); })); // goes with the card
    }
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
}

TEST(NoteEditorFontSizeDialog, ControlsAreThreeHundredSixtyPixelsWide) {
    ProviderContainer container;
    settle(container);
    QWidget host;
    host.resize(900, 600);
    host.show();
    NoteEditorFontSizeDialog* dialog = NoteEditorFontSizeDialog::show(container, &host);
    ASSERT_NE(dialog, nullptr);
    QPointer<NoteEditorFontSizeDialog> guard(dialog);
    // Lets the pending layout run; the widths read below are not final before that.
    QApplication::processEvents();
    EXPECT_EQ(dialog->controls()->width(), 360);
    EXPECT_EQ(dialog->controls()->slider()->width(), 360);
    dialog->findChild<QPushButton*>(QStringLiteral("noteEditorFontSizeClose"))->click();
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST(NoteEditorFontSizeControls, ButtonsStopAtTheBoundsAndCommitAtOnce) {
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
    ProviderContainer container;
    settle(container);
    // With true the controls bring their own label, which the dialog leaves out.
    NoteEditorFontSizeControls controls(container, true);
    ASSERT_NE(controls.label(), nullptr);
    EXPECT_EQ(controls.label()->text(), QStringLiteral("Editor text size"));
    StepValueSlider* slider = controls.slider();
    auto& fontSize = container.read(noteEditorFontSizeProvider);

    slider->plusButton()->click();
    // One step up from the default of 15, in place right after the click with no wait for the
    // commit delay.
    EXPECT_EQ(fontSize.state(), 16);
    EXPECT_EQ(storedSize(), QStringLiteral("16"));

    // Ten turns are more than the four steps from 16 to 20, so the loop ends at the bound and the
    // disabled button stops further clicks.
    for (int i = 0; i < 10; ++i)
        if (slider->plusButton()->isEnabled())
            slider->plusButton()->click();
    EXPECT_EQ(fontSize.state(), 20);
    EXPECT_FALSE(slider->plusButton()->isEnabled());
    EXPECT_TRUE(slider->minusButton()->isEnabled());

    // From 20 down to 12 takes eight of the ten turns.
    for (int i = 0; i < 10; ++i)
        if (slider->minusButton()->isEnabled())
            slider->minusButton()->click();
    EXPECT_EQ(fontSize.state(), 12);
    EXPECT_EQ(storedSize(), QStringLiteral("12"));
    EXPECT_FALSE(slider->minusButton()->isEnabled());
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
}

TEST(NoteEditorFontSizeControls, RestingThumbCommitsAfterTheDelayAndSurvivesARestart) {
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
    {
        // Lives in an inner block, so the container further down can know 18 only from the stored
        // preference.
        ProviderContainer container;
        settle(container);
        NoteEditorFontSizeControls controls(container, false);
        StepSliderTrack* track = controls.slider()->track();
        track->setSliderDown(true); // a drag
        track->setValue(17);
        track->setValue(18);
        EXPECT_EQ(controls.slider()->localValue(), 18);
        // Nothing is committed while the thumb has not rested yet.
        EXPECT_EQ(container.read(noteEditorFontSizeProvider).state(), 15);
        // The limit of 2000 leaves ample room for the slider's delay of 300.
        ASSERT_TRUE(waitUntil(
            [&] { return container.read(noteEditorFontSizeProvider).state() == 18; }, 2000));
        EXPECT_EQ(storedSize(), QStringLiteral("18"));
        // The thumb is still held, so the commit came from the delay and not from letting go.
        EXPECT_TRUE(controls.slider()->isDragging());
        track->setSliderDown(false);
    }
    // A new start reads the stored size, and open controls follow a change made elsewhere.
    ProviderContainer container;
    // Built without settling the container first, so the controls have to pick up 18 when it
    // arrives later.
    NoteEditorFontSizeControls controls(container, false);
    ASSERT_TRUE(waitUntil([&] { return controls.slider()->localValue() == 18; }));
    // Set through the provider and not the slider; the controls show 13 as soon as the call
    // returns.
    container.read(noteEditorFontSizeProvider).setFontSize(13);
    EXPECT_EQ(controls.slider()->localValue(), 13);
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
}

} // namespace
