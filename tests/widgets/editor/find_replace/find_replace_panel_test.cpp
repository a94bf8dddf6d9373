#include "widgets/editor/find_replace/find_replace_panel.h"

#include "support/test_support.h"
#include "widgets/editor/palette/note_editor_search_indicator_commands.h"
#include "widgets/editor/engine/text_target.h"
#include "widgets/editor/find_replace/find_search_history.h"
#include "widgets/editor/find_replace/note_editor_find_replace_support.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include "theme/app_theme.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QPushButton>

#include <memory>

using testing_support::waitUntil;

namespace {

// A note's text and selection.
class FakeTarget final : public QWidget, public TextTarget {
public:
    explicit FakeTarget(QString text) : m_text(std::move(text)) {}

    QString text() const override { return m_text; }
    LinearSelection selection() const override { return m_selection; }
    void setSelection(LinearSelection selection) override { m_selection = selection; }
    void replaceRange(int start, int end, const QString& replacement,
                      LinearSelection after) override {
        m_text.replace(start, end - start, replacement);
        m_selection = after;
    }
    void setText(const QString& text) { m_text = text; }

private:
    QString m_text;
    LinearSelection m_selection{0, 0};
};

struct Published {
    QString query;
    QList<MatchResult> matches;
    std::optional<int> current;
};

class FindReplacePanelTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(FindSearchHistory::kPreferenceKey); }

    std::unique_ptr<FindReplacePanel> open(FakeTarget& target,
                                           std::optional<QString> initialQuery = std::nullopt,
                                           bool readOnly = false, bool userAnswers = false) {
        FindReplacePanel::Options options;
        options.target = &target;
        options.targetGuard = &target;
        options.isReadOnly = readOnly;
        options.initialQuery = std::move(initialQuery);
        options.indicator = &indicator;
        options.onSessionChanged = [this](const QString& query, const QList<MatchResult>& matches,
                                          std::optional<int> current) {
            published = {query, matches, current};
            // What the editor screen does with it.
            indicator.updateSession(query, matches);
            indicator.setCurrentMatchIndex(current);
        };
        options.onRequestClose = [this] { closeRequested = true; };
        if (!userAnswers) {
            options.confirmReplace = [this](QWidget*, int count) {
                confirmedCount = count;
                return confirmAnswer;
            };
        }
        auto panel = std::make_unique<FindReplacePanel>(std::move(options));
        settle(*panel);
        return panel;
    }

    static void settle(FindReplacePanel& panel) {
        // The first search waits for the first frame, then runs off the interface thread. The
        // events are processed at least once: on a busy machine the 10 ms can pass before the
        // first look, and the search would not have been asked for yet.
        QCoreApplication::processEvents();
        waitUntil([] { return false; }, 10);
        ASSERT_TRUE(waitUntil([&] { return !panel.isSearching(); }));
    }

    NoteEditorSearchIndicatorNotifier indicator;
    Published published;
    bool closeRequested = false;
    bool confirmAnswer = true;
    int confirmedCount = 0;
};

TEST_F(FindReplacePanelTest, OpensWithTheSelectionOrTheLastSessionAndSearchesAtOnce) {
    FakeTarget note(QStringLiteral("Abc abc ABC xyz"));
    {
        auto panel = open(note, QStringLiteral("  Abc "));
        EXPECT_EQ(panel->findField()->text(), QStringLiteral("Abc"));
        EXPECT_EQ(panel->matches().size(), 3);
        EXPECT_EQ(panel->sectionTitle(), QStringLiteral("Search results (3)"));
        panel->setIgnoreCase(false);
        settle(*panel);
        EXPECT_EQ(panel->matches().size(), 1);
    }
    // Closing kept the query and the option; the next selection does not replace them.
    EXPECT_EQ(indicator.state().keyword, QStringLiteral("Abc"));
    EXPECT_FALSE(indicator.state().ignoreCase);
    auto again = open(note, QStringLiteral("xyz"));
    EXPECT_EQ(again->findField()->text(), QStringLiteral("Abc"));
    EXPECT_FALSE(again->ignoreCase());
    EXPECT_EQ(again->matches().size(), 1);
}

TEST_F(FindReplacePanelTest, InvalidPatternShowsNoMatchesAndEmptyQueryAsksForInput) {
    FakeTarget note(QStringLiteral("a(b"));
    auto panel = open(note);
    EXPECT_EQ(panel->hintText(), QStringLiteral("Enter search content"));
    panel->setUseRegex(true);
    panel->findField()->setText(QStringLiteral("(b"));
    settle(*panel);
    EXPECT_TRUE(panel->matches().isEmpty());
    EXPECT_EQ(panel->hintText(), QStringLiteral("No matches found"));
    EXPECT_EQ(published.query, QStringLiteral("(b"));
    panel->setUseRegex(false);
    settle(*panel);
    EXPECT_EQ(panel->matches().size(), 1);
}

TEST_F(FindReplacePanelTest, ClearButtonShowsWithTextAndLeavesTheFocusInTheField) {
    FakeTarget note(QStringLiteral("abc abc"));
    auto panel = open(note);
    panel->show();
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QToolButton* clear = nullptr;
    for (QToolButton* button : panel->findField()->findChildren<QToolButton*>()) {
        if (button->defaultAction() &&
            button->defaultAction()->objectName() == QLatin1String("findReplaceClearFind"))
            clear = button;
    }
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisible());

    panel->findField()->setFocus();
    QTest::keyClicks(panel->findField(), QStringLiteral("abc"));
    settle(*panel);
    EXPECT_EQ(panel->matches().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return clear->isVisible(); }));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear"));

    // The focus is elsewhere in the panel when the button is clicked.
    panel->replaceModeToggle()->setFocus();
    ASSERT_FALSE(panel->findField()->hasFocus());
    QTest::mouseClick(clear, Qt::LeftButton);
    settle(*panel);
    EXPECT_TRUE(panel->findField()->text().isEmpty());
    EXPECT_TRUE(panel->findField()->hasFocus());
    EXPECT_TRUE(panel->matches().isEmpty());
    EXPECT_EQ(panel->hintText(), QStringLiteral("Enter search content"));
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(FindReplacePanelTest, TickingSelectAllInvertAndHeaderBox) {
    FakeTarget note(QStringLiteral("aXbXcX"));
    auto panel = open(note, QStringLiteral("X"));
    // Ticking belongs to replace mode.
    panel->toggleSelected(0);
    EXPECT_TRUE(panel->selectedMatchIndices().isEmpty());
    panel->setReplaceMode(true);
    EXPECT_EQ(panel->sectionTitle(), QStringLiteral("Find & Replace"));
    EXPECT_FALSE(panel->replaceButton()->isEnabled());
    panel->toggleSelected(0);
    panel->toggleSelected(2);
    panel->toggleSelected(9); // outside the list
    EXPECT_EQ(panel->tickCounterText(), QStringLiteral("2/3"));
    EXPECT_TRUE(panel->replaceButton()->isEnabled());
    panel->invertSelection();
    EXPECT_EQ(panel->selectedMatchIndices(), QSet<int>({1}));
    panel->selectAll();
    EXPECT_EQ(panel->tickCounterText(), QStringLiteral("3/3"));
    panel->setAllSelected(false);
    EXPECT_TRUE(panel->selectedMatchIndices().isEmpty());
    panel->toggleSelected(1);
    // Leaving replace mode drops the ticks; a new search starts with none.
    panel->setReplaceMode(false);
    EXPECT_TRUE(panel->selectedMatchIndices().isEmpty());
    panel->setReplaceMode(true);
    panel->toggleSelected(1);
    panel->setMatchWordBoundary(true);
    settle(*panel);
    EXPECT_TRUE(panel->selectedMatchIndices().isEmpty());
}

TEST_F(FindReplacePanelTest, ReplaceAsksFirstThenSearchesTheNewText) {
    FakeTarget note(QStringLiteral("aXbXcX"));
    note.setSelection(LinearSelection{1, 6});
    auto panel = open(note, QStringLiteral("X"));
    panel->setReplaceMode(true);
    panel->replaceField()->setText(QStringLiteral("YY"));
    panel->toggleSelected(0);
    panel->toggleSelected(2);

    confirmAnswer = false;
    panel->replaceSelected();
    EXPECT_EQ(confirmedCount, 2);
    EXPECT_EQ(note.text(), QStringLiteral("aXbXcX"));

    confirmAnswer = true;
    panel->replaceSelected();
    EXPECT_EQ(note.text(), QStringLiteral("aYYbXcYY"));
    // The caret stays at the selection's moving end.
    EXPECT_EQ(note.selection().extent, 6);
    EXPECT_EQ(note.selection().base, 6);
    settle(*panel);
    EXPECT_EQ(panel->matches().size(), 1);
    EXPECT_TRUE(panel->selectedMatchIndices().isEmpty());
}

// Asked as a card inside the panel's window; only its OK replaces.
TEST_F(FindReplacePanelTest, ReplaceAsksWithACardInsideTheWindow) {
    FakeTarget note(QStringLiteral("aXbXcX"));
    auto panel = open(note, QStringLiteral("X"), false, true);
    panel->resize(700, 600);
    panel->show();
    panel->setReplaceMode(true);
    panel->replaceField()->setText(QStringLiteral("YY"));
    panel->toggleSelected(0);
    panel->toggleSelected(2);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        // The previous question ends a turn of the loop after its card closes.
        QWidget* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = nullptr;
            for (QWidget* found : panel->findChildren<QWidget*>(QStringLiteral("findReplaceConfirm")))
                if (found->isVisible())
                    card = found;
            if (!card)
                panel->replaceSelected();
            return card != nullptr;
        }));
        EXPECT_EQ(card->window(), panel.get());
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("adaptiveModalTitle"))->text(),
                  QStringLiteral("Confirm Replace"));
        // A second request while the card is up asks nothing more.
        panel->replaceSelected();
        QCoreApplication::processEvents();
        int shown = 0;
        for (QWidget* found : panel->findChildren<QWidget*>(QStringLiteral("findReplaceConfirm")))
            shown += found->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 1);
        card->findChild<QPushButton*>(yes ? QStringLiteral("confirmButton")
                                          : QStringLiteral("cancelButton"))
            ->click();
        if (yes)
            EXPECT_TRUE(waitUntil([&] { return note.text() == QStringLiteral("aYYbXcYY"); }));
        else
            EXPECT_TRUE(waitUntil([&] {
                for (QWidget* found : panel->findChildren<QWidget*>(QStringLiteral("findReplaceConfirm")))
                    if (found->isVisible())
                        return false;
                return true;
            }));
    }
}

TEST_F(FindReplacePanelTest, ReplaceAfterTheNoteChangedReplacesNothingAndSearchesAgain) {
    FakeTarget note(QStringLiteral("one cat two cat"));
    auto panel = open(note, QStringLiteral("cat"));
    panel->setReplaceMode(true);
    panel->replaceField()->setText(QStringLiteral("dog"));
    panel->selectAll();
    // Typed in the editor after the search.
    note.setText(QStringLiteral(">> one cat two cat"));
    panel->replaceSelected();
    EXPECT_EQ(note.text(), QStringLiteral(">> one cat two cat"));
    settle(*panel);
    ASSERT_EQ(panel->matches().size(), 2);
    EXPECT_EQ(panel->matches()[0].start, 7);
}

TEST_F(FindReplacePanelTest, NoteInTheTrashOpensWithoutReplaceMode) {
    indicator.updateFindReplaceFormState(QStringLiteral("cat"), true, true, false,
                                         QStringLiteral("dog"), false);
    FakeTarget note(QStringLiteral("cat"));
    auto panel = open(note, std::nullopt, true);
    EXPECT_FALSE(panel->isReplaceMode());
    EXPECT_FALSE(panel->replaceModeToggle()->isEnabled());
    panel->setReplaceMode(true);
    EXPECT_FALSE(panel->isReplaceMode());
    EXPECT_EQ(panel->replaceField()->text(), QStringLiteral("dog"));
}

TEST_F(FindReplacePanelTest, ManyMatchesAreCappedAndSaySo) {
    FakeTarget note(QString(FindReplaceLogic::kMaxMatches + 5, QLatin1Char('a')));
    auto panel = open(note, QStringLiteral("a"));
    EXPECT_EQ(panel->matches().size(), FindReplaceLogic::kMaxMatches);
    EXPECT_TRUE(panel->isMoreMatchesShown());
    panel->findField()->setText(QStringLiteral("aaaaa"));
    settle(*panel);
    EXPECT_FALSE(panel->isMoreMatchesShown());
}

TEST_F(FindReplacePanelTest, PatternThatGivesUpSaysTheSearchIsIncomplete) {
    FakeTarget note(QString(40, QLatin1Char('a')) + QStringLiteral("!\naaaa"));
    auto panel = open(note);
    panel->setUseRegex(true);
    panel->findField()->setText(QStringLiteral("(a+)+$"));
    settle(*panel);
    EXPECT_TRUE(panel->isIncompleteShown());
    panel->findField()->setText(QStringLiteral("a!"));
    settle(*panel);
    EXPECT_FALSE(panel->isIncompleteShown());
    EXPECT_EQ(panel->matches().size(), 1);
}

TEST_F(FindReplacePanelTest, NewerKeystrokeWinsOverTheSearchBeforeIt) {
    FakeTarget note(QStringLiteral("alpha beta gamma"));
    auto panel = open(note);
    panel->findField()->setText(QStringLiteral("alp"));
    panel->findField()->setText(QStringLiteral("gam"));
    settle(*panel);
    ASSERT_EQ(panel->matches().size(), 1);
    EXPECT_EQ(panel->matches()[0].matchedText, QStringLiteral("gam"));
    EXPECT_EQ(published.query, QStringLiteral("gam"));
}

TEST_F(FindReplacePanelTest, HistoryKeepsTwentyNewestFirstAndMovesARepeatToTheTop) {
    for (int i = 1; i <= 21; ++i)
        FindSearchHistory::addHistory(QStringLiteral("q%1").arg(i));
    QStringList history = FindSearchHistory::getHistory();
    ASSERT_EQ(history.size(), 20);
    EXPECT_EQ(history.first(), QStringLiteral("q21"));
    EXPECT_EQ(history.last(), QStringLiteral("q2"));
    FindSearchHistory::addHistory(QStringLiteral("   "));
    EXPECT_EQ(FindSearchHistory::getHistory().size(), 20);

    FakeTarget note(QStringLiteral("q5 q5"));
    {
        auto panel = open(note);
        EXPECT_EQ(panel->sectionTitle(), QStringLiteral("Recent searches"));
        EXPECT_EQ(panel->searchHistory().size(), 20);
        panel->removeHistoryEntry(QStringLiteral("q21"));
        EXPECT_EQ(panel->searchHistory().first(), QStringLiteral("q20"));
        panel->useHistoryEntry(QStringLiteral("q5"));
        settle(*panel);
        EXPECT_EQ(panel->matches().size(), 2);
    }
    // Closing stores the find text as the newest entry.
    history = FindSearchHistory::getHistory();
    EXPECT_EQ(history.first(), QStringLiteral("q5"));
    EXPECT_EQ(history.count(QStringLiteral("q5")), 1);
    EXPECT_FALSE(history.contains(QStringLiteral("q21")));
}

TEST_F(FindReplacePanelTest, HistoryEntriesShowAnAmpersandAsTyped) {
    for (const char* entry : {"plain", "R&D", "a && b", "&"})
        FindSearchHistory::addHistory(QString::fromLatin1(entry));
    FakeTarget note(QStringLiteral("R&D"));
    auto panel = open(note);
    QStringList shown;
    for (QPushButton* button : panel->findChildren<QPushButton*>()) {
        const QString text = button->text();
        if (!button->icon().isNull() && !text.isEmpty()) {
            // What the button paints: "&&" is one "&", a lone "&" marks a mnemonic.
            EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
            shown << QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
    }
    for (const char* entry : {"plain", "R&D", "a && b", "&"})
        EXPECT_TRUE(shown.contains(QString::fromLatin1(entry))) << entry;
}

TEST_F(FindReplacePanelTest, JumpSelectsTheMatchPublishesItAndCloses) {
    FakeTarget note(QStringLiteral("cat dog cat"));
    auto panel = open(note, QStringLiteral("cat"));
    panel->jumpToMatch(5);
    EXPECT_FALSE(closeRequested);
    panel->jumpToMatch(1);
    EXPECT_EQ(note.selection().base, 8);
    EXPECT_EQ(note.selection().extent, 11);
    ASSERT_TRUE(waitUntil([&] { return closeRequested; }));
    EXPECT_EQ(indicator.state().currentMatchIndex, 1);
}

TEST_F(FindReplacePanelTest, JumpAfterTheNoteChangedSearchesAgainInsteadOfSelecting) {
    FakeTarget note(QStringLiteral("cat dog cat"));
    auto panel = open(note, QStringLiteral("cat"));
    note.setText(QStringLiteral("a cat dog cat"));
    panel->jumpToMatch(1);
    settle(*panel);
    EXPECT_FALSE(waitUntil([&] { return closeRequested; }, 50));
    EXPECT_EQ(note.selection().base, 0);
    ASSERT_EQ(panel->matches().size(), 2);
    EXPECT_EQ(panel->matches()[1].start, 10);
}

// The session lives in the host's indicator: it outlasts the panel and the note.
TEST_F(FindReplacePanelTest, FindSessionSurvivesPanelCloseAndNoteSwitch) {
    FakeTarget first(QStringLiteral("cat and cat"));
    {
        auto panel = open(first, QStringLiteral("cat"));
        panel->setMatchWordBoundary(true);
        settle(*panel);
    }
    EXPECT_EQ(indicator.state().keyword, QStringLiteral("cat"));
    EXPECT_EQ(indicator.state().matches.size(), 2);
    EXPECT_TRUE(indicator.state().matchWordBoundary);

    // Stepping through the matches with the panel closed.
    NoteEditorFindReplaceSupport::Inputs inputs;
    inputs.target = &first;
    inputs.view = &first;
    inputs.indicator = &indicator;
    NoteEditorFindReplaceSupport support(inputs);
    EXPECT_EQ(support.navigateToAdjacentSearchMatch(true, indicator.state().matches), 0);
    EXPECT_EQ(support.navigateToAdjacentSearchMatch(true, indicator.state().matches), 1);
    EXPECT_EQ(support.findSelectedSearchMatchIndex(indicator.state().matches), 1);

    // Another note: the panel opens with the same session and searches that note.
    FakeTarget second(QStringLiteral("a cat, a concat, a cat"));
    second.setSelection(LinearSelection{2, 5});
    auto panel = open(second, QStringLiteral("other"));
    EXPECT_EQ(panel->findField()->text(), QStringLiteral("cat"));
    EXPECT_TRUE(panel->matchWordBoundary());
    EXPECT_EQ(panel->matches().size(), 2);
    EXPECT_EQ(indicator.state().matches.size(), 2);
    EXPECT_EQ(indicator.state().matches[1].start, 19);
}

// After the note changed (or another note opened) the old offsets would select unrelated text.
TEST_F(FindReplacePanelTest, StepAfterTheNoteChangedSearchesAgainFirst) {
    FakeTarget note(QStringLiteral("cat cat"));
    { auto panel = open(note, QStringLiteral("cat")); }
    ASSERT_EQ(indicator.state().matches.size(), 2);
    note.setText(QStringLiteral("xx cat dog cat"));
    note.setSelection(LinearSelection{0, 0});
    NoteEditorSearchIndicatorCommands commands(note, indicator);
    commands.goToNextMatch();
    ASSERT_TRUE(waitUntil([&] { return !commands.isRefreshing(); }));
    ASSERT_EQ(indicator.state().matches.size(), 2);
    EXPECT_EQ(indicator.state().matches[1].start, 11);
    EXPECT_EQ(note.selection().base, 3);
    EXPECT_EQ(note.selection().extent, 6);
    EXPECT_EQ(indicator.state().currentMatchIndex, 0);
    // Unchanged text steps at once.
    commands.goToNextMatch();
    EXPECT_FALSE(commands.isRefreshing());
    EXPECT_EQ(indicator.state().currentMatchIndex, 1);
}

TEST(NoteEditorFindReplaceSupport, SeedIsTheSelectionCutToAHundredUnits) {
    const QString pair = QString::fromUtf8("😀");
    struct Case {
        const char* name;
        QString text;
        LinearSelection selection;
        std::optional<QString> seed;
    };
    const QString longText(250, QLatin1Char('x'));
    const QString pairAtCut = QString(99, QLatin1Char('y')) + pair + QStringLiteral("z");
    const std::vector<Case> cases = {
        {"plain", "hello world", {6, 11}, QStringLiteral("world")},
        {"backwards selection", "hello world", {11, 6}, QStringLiteral("world")},
        {"collapsed", "hello", {2, 2}, std::nullopt},
        {"only spaces", "a    b", {1, 5}, std::nullopt},
        {"invalid", "hello", {-1, 3}, std::nullopt},
        {"250 units", longText, {0, 250}, QString(100, QLatin1Char('x'))},
        {"pair across the cut",
         pairAtCut,
         {0, int(pairAtCut.size())},
         QString(99, QLatin1Char('y'))},
        {"clamped to the text", "abc", {1, 40}, QStringLiteral("bc")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeTarget target(test.text);
        target.setSelection(test.selection);
        EXPECT_EQ(NoteEditorFindReplaceSupport::seedFromSelection(target), test.seed);
    }
}

TEST(NoteEditorFindReplaceSupport, NavigationWrapsAndNeverSkipsAnAdjacentMatch) {
    FakeTarget target(QStringLiteral("aaaa bb"));
    NoteEditorFindReplaceSupport::Inputs inputs;
    inputs.target = &target;
    inputs.view = &target;
    NoteEditorFindReplaceSupport support(inputs);
    const QList<MatchResult> matches = {MatchResult{0, 2, QStringLiteral("aa")},
                                        MatchResult{2, 4, QStringLiteral("aa")}};
    EXPECT_FALSE(support.navigateToAdjacentSearchMatch(true, {}));
    target.setSelection(LinearSelection{0, 2});
    EXPECT_EQ(support.navigateToAdjacentSearchMatch(true, matches), 1);
    EXPECT_EQ(support.navigateToAdjacentSearchMatch(true, matches), 0);  // wraps
    EXPECT_EQ(support.navigateToAdjacentSearchMatch(false, matches), 1); // wraps back
    EXPECT_EQ(support.navigateToAdjacentSearchMatch(false, matches), 0);
    target.setSelection(LinearSelection{6, 6});
    EXPECT_EQ(support.navigateToAdjacentSearchMatch(true, matches), 0);
    EXPECT_EQ(support.findSelectedSearchMatchIndex(matches), 0);
    target.setSelection(LinearSelection{0, 3});
    EXPECT_FALSE(support.findSelectedSearchMatchIndex(matches));
    support.collapseCurrentSelection();
    EXPECT_EQ(target.selection().base, 3);
    EXPECT_EQ(target.selection().extent, 3);
}

} // namespace

namespace {

// The mean colour of a widget as drawn.
QColor meanColour(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = std::max<qint64>(1, qint64(image.width()) * image.height());
    return QColor(int(r / n), int(g / n), int(b / n));
}

} // namespace

// Pixels of `widget` within `tolerance` of `color` on every channel.
int pixelsNear(QWidget* widget, const QColor& color, int tolerance = 30) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - color.red()) <= tolerance &&
                std::abs(qGreen(p) - color.green()) <= tolerance &&
                std::abs(qBlue(p) - color.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// The replace button and the mode toggle show drawn icons, the replace icon in the primary
// colour only while something is ticked to replace.
TEST_F(FindReplacePanelTest, ReplaceButtonsShowDrawnIcons) {
    // The application's look: its style and style sheet.
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    AppTheme::applyToApplication(before);
    FakeTarget note(QStringLiteral("aXbXcX"));
    auto panel = open(note, QStringLiteral("X"));
    panel->resize(600, 400);
    panel->show();
    QToolButton* toggle = panel->replaceModeToggle();
    const QImage closedChevron = toggle->icon().pixmap(16, 16).toImage();
    EXPECT_TRUE(toggle->text().isEmpty());
    EXPECT_FALSE(closedChevron.isNull());
    EXPECT_EQ(toggle->iconSize(), QSize(16, 16));
    panel->setReplaceMode(true);
    EXPECT_TRUE(toggle->text().isEmpty());
    EXPECT_NE(toggle->icon().pixmap(16, 16).toImage(), closedChevron) << "the chevron turns down";

    QToolButton* replace = panel->replaceButton();
    ASSERT_TRUE(replace->isVisible());
    EXPECT_TRUE(replace->text().isEmpty());
    EXPECT_FALSE(replace->icon().isNull());
    EXPECT_EQ(replace->iconSize(), QSize(18, 18));
    EXPECT_EQ(replace->toolTip(), QStringLiteral("Replace"));
    const QColor primary = AppTheme::current().colors.primary;
    struct Case {
        int ticked;
        bool primaryIcon;
    } cases[] = {{0, false}, {1, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticked);
        if (c.ticked)
            panel->toggleSelected(0);
        else
            panel->setAllSelected(false);
        EXPECT_EQ(replace->isEnabled(), c.primaryIcon);
        const int primaryPixels = pixelsNear(replace, primary);
        if (c.primaryIcon)
            EXPECT_GT(primaryPixels, 10);
        else
            EXPECT_EQ(primaryPixels, 0);
    }
}

// An option chip that is on looks plainly unlike one that is off, in a light and a dark theme.
TEST_F(FindReplacePanelTest, OptionChipsShowTheirOnStateInLightAndDark) {
    const AppTheme before = AppTheme::current();
    for (const AppBrightness brightness : {AppBrightness::Light, AppBrightness::Dark}) {
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        FakeTarget target(QStringLiteral("alpha"));
        auto panel = open(target);
        panel->resize(600, 400);
        panel->show();
        auto* chip = panel->findChild<QToolButton*>(QStringLiteral("findReplaceRegex"));
        ASSERT_NE(chip, nullptr);
        ASSERT_FALSE(chip->isChecked());
        const QColor off = meanColour(chip);
        const QString offText = chip->text();
        chip->click();
        ASSERT_TRUE(chip->isChecked());
        const QColor on = meanColour(chip);
        const int distance = std::abs(on.red() - off.red()) + std::abs(on.green() - off.green()) +
                             std::abs(on.blue() - off.blue());
        EXPECT_GT(distance, 30) << "off " << off.name().toStdString() << " on "
                                << on.name().toStdString();
        EXPECT_NE(chip->text(), offText);
        // The indicator keeps the options for the next panel: the next theme starts off again.
        chip->click();
        ASSERT_FALSE(chip->isChecked());
    }
    AppTheme::applyToApplication(before);
}

namespace {

// A result row reads as the note does: the spaces on either side of the match stay.
TEST_F(FindReplacePanelTest, ResultRowKeepsTheSpacesAroundTheMatch) {
    FakeTarget note(QStringLiteral("Roadmap for the trip\n  the start"));
    auto panel = open(note, QStringLiteral("the"));
    ASSERT_EQ(panel->matches().size(), 2);
    QTextDocument row;
    row.setHtml(panel->rowHtml(0));
    EXPECT_TRUE(row.toPlainText().endsWith(QStringLiteral("Roadmap for the trip")))
        << row.toPlainText().toStdString();
    row.setHtml(panel->rowHtml(1));
    EXPECT_TRUE(row.toPlainText().endsWith(QStringLiteral("the start")))
        << row.toPlainText().toStdString();
}

} // namespace

namespace {

// A replace preview row is as tall as its text wrapped to the row, with its space above and
// below: a replacement that wraps the row to more lines is not cut off, whichever row it is
// and whenever the replacement changes.
TEST_F(FindReplacePanelTest, ReplacePreviewRowsShowTheirWholeText) {
    FakeTarget note(
        QString::fromUtf8("a cat\nthe long road where the cat walks\n中文标点：cat，中文"));
    auto panel = open(note, QStringLiteral("cat"));
    ASSERT_EQ(panel->matches().size(), 3);
    QWidget card;
    card.resize(800, 600);
    panel->setParent(&card);
    panel->setGeometry(0, 0, 320, 560);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    panel->setReplaceMode(true);
    auto* view = panel->findChild<QListView*>(QStringLiteral("findReplaceResults"));
    ASSERT_NE(view, nullptr);
    // The text of a row can have no more than the row's width: laid out that wide it is no
    // taller than in the row.
    const auto cutRows = [&] {
        QStringList cut;
        for (int row = 0; row < panel->matches().size(); ++row) {
            QTextDocument text;
            text.setDefaultFont(view->font());
            text.setDocumentMargin(0);
            text.setHtml(panel->rowHtml(row));
            text.setTextWidth(view->viewport()->width());
            const int shown = view->visualRect(view->model()->index(row, 0)).height();
            if (shown < text.size().height() + 12)
                cut << QStringLiteral("row %1: %2 high for %3")
                           .arg(row)
                           .arg(shown)
                           .arg(text.size().height());
        }
        return cut;
    };
    for (const char* replacement :
         {"dog", "a small grey animal that sleeps all day long in the warm sun", "cow"}) {
        SCOPED_TRACE(replacement);
        panel->replaceField()->setText(QString::fromLatin1(replacement));
        QStringList cut;
        waitUntil(
            [&] {
                cut = cutRows();
                return cut.isEmpty();
            },
            FindReplacePanel::kPreviewDelayMs + 1000);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
    }
    panel->setParent(nullptr);
}

// A panel narrower than its option chips wraps them instead of cutting their labels.
TEST_F(FindReplacePanelTest, OptionChipsKeepTheirWholeLabelsInANarrowPanel) {
    FakeTarget note(QStringLiteral("text"));
    auto panel = open(note);
    // Placed by its card, which sets its geometry whatever the panel's minimum.
    QWidget card;
    card.resize(800, 600);
    panel->setParent(&card);
    card.show();
    for (int width : {300, 420, 700}) {
        SCOPED_TRACE(width);
        panel->setGeometry(0, 0, width, 500);
        QCoreApplication::processEvents();
        for (const char* name :
             {"findReplaceIgnoreCase", "findReplaceWholeWord", "findReplaceRegex"}) {
            auto* chip = panel->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(chip, nullptr);
            EXPECT_GE(chip->width(), chip->sizeHint().width()) << name;
        }
    }
    panel->setParent(nullptr);
}

} // namespace
