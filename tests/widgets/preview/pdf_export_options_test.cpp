/*
 * Drives the PDF export options page through its own fields, chips, slider and buttons, then
 * checks what it shows and what it hands back. Each test opens a page on a shared host widget,
 * acts on it, and reads the page's draft, the snack bar text or the result stored by the onDone
 * callback. OK delivers settings only when the page size and margins pass the checks; otherwise a
 * message appears and the page stays open. Cancel delivers an empty result.
 */
#include "support/test_support.h"
#include "widgets/common/step_value_slider.h"
#include "widgets/common/toast_host.h"
#include "widgets/preview/pdf/pdf_export_options_modal.h"
#include "widgets/common/settings/settings_tiles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Preset = PdfExportPagePreset;

struct OptionsPage : ::testing::Test {
    OptionsPage() { host.resize(800, 600); }

    // The page has two owners, the returned pointer and its parent host. The pointer is a local of
    // the test body, so it goes before the fixture does, and Qt then takes the page off the host's
    // child list.
    std::unique_ptr<PdfExportOptionsPage> open(PdfExportSettings settings = {}) {
        auto page = std::make_unique<PdfExportOptionsPage>(std::move(settings), &host);
        page->onDone = [this](std::optional<PdfExportSettings> result) {
            // Cancel passes an empty optional, which looks the same as no call at all, so the call
            // itself is recorded separately.
            done = true;
            confirmed = std::move(result);
        };
        page->show();
        return page;
    }

    QString snackText() const {
        // Gives an empty string while no bar is up. The text comes from the label's fullText
        // property, not from what the label displays.
        QWidget* bar = toasts.snackBar();
        return bar ? bar->findChild<QLabel*>()->property("fullText").toString() : QString();
    }

    // Never shown, so isVisible() would be false for everything inside it; the tests ask
    // isVisibleTo(page) instead. It must stay declared before toasts, which takes its address.
    QWidget host;
    ToastHost toasts{&host};
    bool done = false;
    std::optional<PdfExportSettings> confirmed;
};

TEST_F(OptionsPage, SizeFieldsStepWithArrowKeysAndTakeOnlyDigits) {
    auto page = open();
    CustomPageSizeMmField* width = page->widthField();
    CustomPageSizeMmField* height = page->heightField();
    // Widths run from 80 to 420 and heights end at 594. An empty field counts as 80, so Up gives
    // 81. Shift takes a larger step, cut off at the limit: 590 goes to 594, not beyond.
    struct Case {
        CustomPageSizeMmField* field;
        const char* start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    } cases[] = {
        {width, "", Qt::Key_Up, Qt::NoModifier, "81"},
        {width, "", Qt::Key_Down, Qt::NoModifier, ""}, // 80 - 1 clamps to 80: no change
        {width, "415", Qt::Key_Up, Qt::ShiftModifier, "420"},
        {width, "420", Qt::Key_Up, Qt::NoModifier, "420"},
        {width, "85", Qt::Key_Down, Qt::ShiftModifier, "80"},
        {height, "590", Qt::Key_Up, Qt::ShiftModifier, "594"},
        {height, "200", Qt::Key_Down, Qt::NoModifier, "199"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << int(c.key));
        c.field->setText(QString::fromLatin1(c.start));
        QTest::keyClick(c.field, c.key, c.modifiers);
        EXPECT_EQ(c.field->text(), QString::fromLatin1(c.expected));
    }
    // setText leaves the cursor at the end, so the one digit that gets through, 3, lands after 12
    // and makes 123.
    width->setText(QStringLiteral("12"));
    width->setFocus();
    QTest::keyClicks(width, QStringLiteral("a-b.3"));
    EXPECT_EQ(width->text(), QStringLiteral("123"));
}

// A chosen margin stays when the page size changes; leaving the custom size forgets it.
TEST_F(OptionsPage, PresetsKeepTheChosenMarginAndForgetCustomSizes) {
    PdfExportSettings start;
    start.pagePreset = Preset::custom;
    start.pageWidthMm = 150;
    start.pageHeightMm = 200;
    start.marginFollowPage = false;
    start.marginMm = 18;
    auto page = open(start);
    EXPECT_EQ(page->widthField()->text(), QStringLiteral("150"));
    EXPECT_TRUE(page->widthField()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->marginChips()[2]->isChecked()); // Loose

    page->presetChip(Preset::custom)->click();
    page->presetChip(Preset::a5)->click();
    EXPECT_FALSE(page->draft().marginFollowPage);
    EXPECT_EQ(page->draft().marginMm, 18);
    EXPECT_TRUE(page->marginChips()[2]->isChecked());
    EXPECT_FALSE(page->widthField()->isVisibleTo(page.get()));
    // The fields come back with 210 x 297, the size of A4, and not with the 150 x 200 the page was
    // opened with.
    page->presetChip(Preset::custom)->click();
    EXPECT_EQ(page->widthField()->text(), QStringLiteral("210"));
    EXPECT_EQ(page->heightField()->text(), QStringLiteral("297"));

    // "Standard" keeps following the page it is on.
    page->marginChips()[1]->click();
    page->presetChip(Preset::phonePortrait)->click();
    EXPECT_TRUE(page->draft().marginFollowPage);
    // The same chip means 11 mm on this page and 21 mm on the default one, so the number has to be
    // worked out again when the preset changes.
    EXPECT_EQ(page->marginSlider()->value(), 11);
    page->presetChip(Preset::custom)->click();

    page->okButton()->click();
    // Stops the test here if OK was refused, since the lines below read through the optional.
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->pagePreset, Preset::custom);
    EXPECT_EQ(confirmed->pageWidthMm, 210);
    EXPECT_EQ(confirmed->pageHeightMm, 297);
    EXPECT_TRUE(confirmed->marginFollowPage);
}

// "Standard" is the page's own margin: the chips stand in the order of their sizes.
// The margin chips stand still whatever the page size: Compact, Standard, Loose, Wide.
TEST_F(OptionsPage, MarginChipsKeepTheirPlacesOnEveryPageSize) {
    auto page = open();
    const QList<QAbstractButton*> chips = page->marginChips();
    auto places = [&] {
        QList<QPoint> out;
        for (QAbstractButton* chip : chips)
            out.append(chip->pos());
        return out;
    };
    const QList<QPoint> first = places();
    // Reading order: each chip is either in a lower row than the one before it or further right in
    // the same row, so wrapping is allowed.
    for (int i = 1; i < first.size(); ++i)
        EXPECT_TRUE(first[i - 1].y() < first[i].y() ||
                    (first[i - 1].y() == first[i].y() && first[i - 1].x() < first[i].x()));
    struct Case {
        Preset preset;
        const char* width; // custom only
    } cases[] = {{Preset::a5, ""},
                 {Preset::phonePortrait, ""},
                 {Preset::custom, "400"},
                 {Preset::custom, "80"},
                 {Preset::a4, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.preset) << " " << c.width);
        page->presetChip(c.preset)->click();
        if (c.preset == Preset::custom) {
            page->widthField()->setText(QString::fromLatin1(c.width));
            // setText does not emit textEdited, so the signal is sent by hand to make the page
            // react as it would to typing.
            Q_EMIT page->widthField()->textEdited(page->widthField()->text());
        }
        EXPECT_EQ(places(), first);
    }
}

TEST_F(OptionsPage, MarginSliderAndChipsAgree) {
    auto page = open();
    const QList<QAbstractButton*> chips = page->marginChips(); // Compact, Standard, Loose, Wide
    EXPECT_EQ(page->marginSlider()->value(), 21);
    EXPECT_TRUE(chips[1]->isChecked());

    page->setMarginMm(18);
    EXPECT_TRUE(chips[2]->isChecked());
    EXPECT_FALSE(chips[1]->isChecked());
    // One millimetre past Loose matches no chip, so the chips must allow a state where none is
    // checked.
    page->setMarginMm(19);
    for (QAbstractButton* chip : chips)
        EXPECT_FALSE(chip->isChecked());
    chips[0]->click();
    EXPECT_EQ(page->draft().marginMm, 8);
    EXPECT_EQ(page->marginSlider()->value(), 8);
    chips[1]->click();
    EXPECT_EQ(page->marginSlider()->value(), 21);
    EXPECT_TRUE(page->draft().marginFollowPage);

    // The kit's switches, as in the settings, not check boxes.
    for (QAbstractButton* toggle :
         {page->headingSwitch(), page->footerSwitch(), page->lineNumbersSwitch()})
        EXPECT_NE(dynamic_cast<AppSwitch*>(toggle), nullptr);
    // Both clicks flip a default: the footer starts off and the line numbers start on.
    page->footerSwitch()->click();
    page->lineNumbersSwitch()->click();
    page->okButton()->click();
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(confirmed->pageFooter);
    EXPECT_FALSE(confirmed->codeLineNumbers);
    // No custom size was chosen, so the result carries no page width.
    EXPECT_FALSE(confirmed->pageWidthMm);
}

TEST_F(OptionsPage, OkShowsTheCheckMessageAndStaysOpen) {
    auto page = open();
    page->presetChip(Preset::custom)->click();
    // 420 x 100 has sides within the limits but a ratio of 4.2 to 1, while 79 is one below the
    // smallest width. The same page serves every row, so each message must replace the one before.
    struct Case {
        const char* width;
        const char* height;
        const char* message;
    } cases[] = {
        {"420", "100", "Page aspect ratio is not allowed"},
        {"79", "100", "Page size is out of allowed range"},
        {"", "", "Enter custom page width and height"},
        // Too many digits for a number is far out of range, never an empty field.
        {"99999999999", "150", "Page size is out of allowed range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        page->widthField()->setText(QString::fromLatin1(c.width));
        page->heightField()->setText(QString::fromLatin1(c.height));
        page->okButton()->click();
        EXPECT_FALSE(done);
        EXPECT_EQ(snackText(), QString::fromLatin1(c.message));
    }
    // The size itself is accepted here, but margins of 25 on both sides leave only 97 - 50 = 47 mm
    // for the content.
    page->setMarginMm(25);
    page->widthField()->setText(QStringLiteral("97"));
    page->heightField()->setText(QStringLiteral("150"));
    page->okButton()->click();
    EXPECT_EQ(snackText(), QStringLiteral("Content area is too narrow; reduce margins or enlarge the page"));
    // The refused attempts must not leave settings behind: the callback runs now, with nothing in
    // it.
    page->cancelButton()->click();
    EXPECT_TRUE(done);
    EXPECT_FALSE(confirmed);
}

} // namespace
