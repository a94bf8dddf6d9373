#include "widgets/editor/find_replace/find_replace_screen.h"

#include "platform/navigator.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/open_note_test_support.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/document/soft_breaks.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/editor/find_replace/find_search_history.h"
#include "widgets/editor/find_replace/note_editor_find_replace_support.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_header_title.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/ui_events.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// The editor's Find command on a real editor screen, in a window of a given width.
class FindReplaceScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().remove(FindSearchHistory::kPreferenceKey);
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }
    void TearDown() override {
        window.reset();
        lifecycle.reset();
        harness.reset();
    }

    void showWindow(int width) {
        window.reset();
        lifecycle.reset();
        window = std::make_unique<QWidget>();
        window->resize(width, 700);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Routes the palette's commands to the editor that claimed them.
        lifecycle = std::make_unique<AppCommandPaletteLifecycle>(*harness->container, nullptr);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        screen = new NoteEditorScreen(*harness->container, &indicator, std::nullopt, false);
        navigator->push(screen, QStringLiteral("/"));
        window->show();
        QApplication::processEvents();
    }
    void startNote(const QString& text) {
        runTask(harness->editor().startBlankNoteSession());
        ASSERT_TRUE(waitUntil([&] { return screen->body() == NoteEditorScreen::Body::editor; }));
        editor().setPlainText(text);
    }
    MarkdownEditor& editor() { return screen->commands().editor(); }
    FindReplacePanel* panel() const {
        if (auto* overlay = ui_events::findWidget<FindReplaceOverlayHost>(window.get()))
            return overlay->panel();
        if (auto* page = ui_events::findWidget<FindReplacePage>(window.get()))
            return page->panel();
        return nullptr;
    }
    void find() {
        harness->container->read(commandPaletteBusProvider)
            .dispatch(QStringLiteral("editor.cmd.find_replace"));
    }
    // A closed route's widgets go a loop turn later.
    bool closed() const { return panel() == nullptr || !panel()->isVisible(); }

    std::unique_ptr<OpenNoteHarness> harness;
    NoteEditorSearchIndicatorNotifier indicator;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    std::unique_ptr<AppCommandPaletteLifecycle> lifecycle;
    NoteEditorScreen* screen = nullptr;
};

TEST_F(FindReplaceScreenTest, FindCommandOpensOverlayOnWideWindowsAndPageOnNarrowOnes) {
    struct Case {
        int width;
        bool overlay;
    } cases[] = {{600, true}, {599, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        showWindow(c.width);
        startNote(QStringLiteral("cat and cat"));
        ASSERT_EQ(editor().window(), window.get());
        editor().setSelection(LinearSelection{0, 3});
        find();
        ASSERT_TRUE(waitUntil([&] { return panel() && !panel()->matches().isEmpty(); }));
        EXPECT_EQ(ui_events::findWidget<FindReplaceOverlayHost>(window.get()) != nullptr,
                  c.overlay);
        EXPECT_EQ(panel()->findField()->text(), QStringLiteral("cat"));
        EXPECT_EQ(panel()->matches().size(), 2);
        // A jump to a match keeps the search in the header to step through.
        panel()->jumpToMatch(1);
        ASSERT_TRUE(waitUntil([&] { return closed(); }));
        EXPECT_EQ(indicator.state().keyword, QStringLiteral("cat"));
        EXPECT_EQ(indicator.state().matches.size(), 2);
        EXPECT_EQ(indicator.state().currentMatchIndex, 1);
        EXPECT_TRUE(indicator.state().isActive());
        if (c.overlay) // a narrow window shows it in the note page's bar
            EXPECT_TRUE(screen->searchIndicatorTitle()->isVisibleTo(window.get()));
        indicator.clearSession();
        window.reset();
    }
}

// Find closed by the user without a jump leaves the header to the note ("Edit Note") and the
// editor without marks; its keyword and options come back when find opens again.
TEST_F(FindReplaceScreenTest, ClosingFindWithoutAJumpGivesTheHeaderBackToTheNote) {
    enum class Close { closeButton, escape, background, back };
    struct Case {
        const char* name;
        int width;
        Close close;
    } cases[] = {{"close button", 900, Close::closeButton},
                 {"Escape", 900, Close::escape},
                 {"dimmed background", 900, Close::background},
                 {"page back", 480, Close::back}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showWindow(c.width);
        startNote(QStringLiteral("# Cat\n\ncat and cat"));
        editor().setSelection(LinearSelection::caret(0));
        find();
        ASSERT_TRUE(waitUntil([&] { return panel() != nullptr && panel()->isVisible(); }));
        panel()->findField()->setText(QStringLiteral("cat"));
        ASSERT_TRUE(waitUntil([&] { return panel()->matches().size() == 3; }));
        panel()->findField()->setFocus();
        switch (c.close) {
        case Close::closeButton: {
            auto* overlay = ui_events::findWidget<FindReplaceOverlayHost>(window.get());
            ASSERT_NE(overlay, nullptr);
            auto* button = overlay->findChild<QToolButton*>(QStringLiteral("findReplaceClose"));
            ASSERT_NE(button, nullptr);
            button->click();
            break;
        }
        case Close::escape:
            ui_events::keyClick(panel()->findField(), Qt::Key_Escape);
            break;
        case Close::background: {
            auto* overlay = ui_events::findWidget<FindReplaceOverlayHost>(window.get());
            ASSERT_NE(overlay, nullptr);
            ui_events::mouseClick(overlay, QPoint(3, 3));
            break;
        }
        case Close::back: {
            auto* page = ui_events::findWidget<FindReplacePage>(window.get());
            ASSERT_NE(page, nullptr);
            auto* button = page->findChild<QToolButton*>(QStringLiteral("findReplaceBack"));
            ASSERT_NE(button, nullptr);
            button->click();
            break;
        }
        }
        ASSERT_TRUE(waitUntil([&] { return closed(); }));
        QApplication::processEvents();
        EXPECT_FALSE(indicator.state().isActive());
        EXPECT_FALSE(screen->searchIndicatorTitle()->isVisibleTo(window.get()));
        const QString title = screen->toolsBarTitle();
        EXPECT_TRUE(title == QStringLiteral("New Note") || title == QStringLiteral("Edit Note"))
            << title.toStdString();
        EXPECT_TRUE(editor().extraSelections().isEmpty());
        // The match keys have nothing to step through.
        const LinearSelection before = editor().selection();
        harness->container->read(commandPaletteBusProvider)
            .dispatch(QStringLiteral("editor.cmd.search_next_match"));
        QApplication::processEvents();
        EXPECT_EQ(editor().selection(), before);
        // Typing a match does not bring the search back.
        editor().insertPlainText(QStringLiteral(" cat"));
        QTest::qWait(NoteEditorFindReplaceSupport::kFollowDelayMs * 2);
        EXPECT_FALSE(indicator.state().isActive());

        find();
        ASSERT_TRUE(waitUntil([&] { return panel() != nullptr && panel()->isVisible(); }));
        EXPECT_EQ(panel()->findField()->text(), QStringLiteral("cat"));
        EXPECT_TRUE(waitUntil([&] { return panel()->matches().size() == 4; }));
        panel()->jumpToMatch(0);
        ASSERT_TRUE(waitUntil([&] { return closed(); }));
        EXPECT_TRUE(indicator.state().isActive());
        indicator.clearSession();
        window.reset();
    }
}

TEST_F(FindReplaceScreenTest, HeaderTitleFollowsTheSessionAndTheSelectedMatch) {
    showWindow(900);
    startNote(QStringLiteral("dog cat dog"));
    find();
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
    panel()->findField()->setText(QStringLiteral("dog"));
    ASSERT_TRUE(waitUntil([&] { return panel()->matches().size() == 2; }));
    panel()->jumpToMatch(1);
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(screen->toolsBarTitle(), QStringLiteral("\u201Cdog\u201D  2/2"));
    // A selection made by hand on a match counts as the current one.
    editor().setSelection(LinearSelection{0, 3});
    EXPECT_TRUE(waitUntil(
        [&] { return screen->toolsBarTitle() == QStringLiteral("\u201Cdog\u201D  1/2"); }));

    // The indicator's own buttons step through the matches and end the session.
    NoteEditorSearchIndicatorTitle* title = screen->searchIndicatorTitle();
    ASSERT_TRUE(title->isVisible());
    EXPECT_EQ(title->keywordText(), QStringLiteral("dog"));
    EXPECT_EQ(title->counterText(), QStringLiteral("1/2"));
    title->nextButton()->click();
    EXPECT_TRUE(waitUntil([&] { return title->counterText() == QStringLiteral("2/2"); }));
    EXPECT_EQ(editor().selection().base, 8);
    title->nextButton()->click(); // wraps
    EXPECT_TRUE(waitUntil([&] { return title->counterText() == QStringLiteral("1/2"); }));
    title->clearButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !title->isVisible(); }));
    EXPECT_TRUE(indicator.state().isEmpty());
    EXPECT_FALSE(screen->toolsBarTitle().contains(QStringLiteral("dog")));
}

} // namespace

namespace {

// The header's counter when the search was typed, not stepped: the match at the caret.
TEST_F(FindReplaceScreenTest, CounterFollowsTheCaretAndTheTextAfterTheSearch) {
    showWindow(900);
    startNote(QStringLiteral("dog cat dog"));
    editor().setSelection(LinearSelection::caret(5));
    find();
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
    panel()->findField()->setText(QStringLiteral("dog"));
    ASSERT_TRUE(waitUntil([&] { return panel()->matches().size() == 2; }));
    panel()->jumpToMatch(0);
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    editor().setSelection(LinearSelection::caret(5));
    EXPECT_TRUE(waitUntil([&] { return screen->toolsBarTitle() == "\u201C" "dog" "\u201D  2/2"; }))
        << screen->toolsBarTitle().toStdString();
    // Every match is marked in the editor.
    EXPECT_EQ(editor().extraSelections().size(), 2);
    editor().setSelection(LinearSelection::caret(0));
    EXPECT_TRUE(waitUntil([&] { return screen->toolsBarTitle() == "\u201C" "dog" "\u201D  1/2"; }));

    // All replaced, then undone: the matches come back with the text.
    editor().applyValue(QStringLiteral("cow cat cow"), LinearSelection::caret(0));
    EXPECT_TRUE(waitUntil([&] { return screen->toolsBarTitle() == "\u201C" "dog" "\u201D  0/0"; }))
        << screen->toolsBarTitle().toStdString();
    EXPECT_TRUE(editor().extraSelections().isEmpty());
    editor().undo();
    EXPECT_TRUE(waitUntil([&] { return indicator.state().matches.size() == 2; }));
    EXPECT_TRUE(screen->toolsBarTitle().endsWith(QStringLiteral("/2")))
        << screen->toolsBarTitle().toStdString();
    EXPECT_EQ(editor().extraSelections().size(), 2);

    // Ending the session takes the marks away.
    indicator.clearSession();
    EXPECT_TRUE(editor().extraSelections().isEmpty());
}

// A long line shows as pieces: a word across the break between two is found, marked over
// exactly its letters, and replaced with the rest of the note as it was.
TEST_F(FindReplaceScreenTest, AWordAcrossTheBreakBetweenALongLinesPiecesIsFoundMarkedAndReplaced) {
    constexpr int piece = SoftBreaks::kPieceLength;
    showWindow(900);
    startNote(QString());
    const QString note = QStringLiteral("intro\n") + QString(piece - 3, u'x') +
                         QStringLiteral("needle") + QString(2 * piece, u'x') +
                         QStringLiteral(" needle\nend");
    editor().replaceRange(0, 0, note, LinearSelection::caret(0));
    ASSERT_FALSE(editor().noteDocument().softBreaks().isEmpty());
    find();
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
    panel()->findField()->setText(QStringLiteral("needle"));
    ASSERT_TRUE(waitUntil([&] { return panel()->matches().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return editor().extraSelections().size() == 2; }));
    // Each mark covers its match's letters and, for the first, the soft break between them.
    const QList<MatchResult> matches = panel()->matches();
    const QList<QTextEdit::ExtraSelection> marks = editor().extraSelections();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QTextCursor& mark = marks[i].cursor;
        EXPECT_EQ(editor().noteOffset(mark.selectionStart()), matches[i].start);
        EXPECT_EQ(editor().noteOffset(mark.selectionEnd()), matches[i].end);
        EXPECT_EQ(mark.selectedText().remove(QChar::ParagraphSeparator), QStringLiteral("needle"));
    }
    EXPECT_TRUE(marks[0].cursor.selectedText().contains(QChar::ParagraphSeparator));

    // All replaced, as the panel does it, then undone.
    QString replaced = note;
    replaced.replace(QStringLiteral("needle"), QStringLiteral("pin"));
    editor().applyValue(replaced, LinearSelection::caret(0));
    EXPECT_EQ(editor().text(), replaced);
    EXPECT_EQ(editor().textForSaving(), replaced);
    EXPECT_EQ(editor().lineCount(), 3);
    EXPECT_EQ(editor().lineText(2), QStringLiteral("end"));
    editor().undo();
    EXPECT_EQ(editor().text(), note);
}

TEST(FindReplaceMatchAtCaret, SelectedMatchElseTheOneAtOrAfterTheCaret) {
    auto match = [](int start, int end) {
        MatchResult m;
        m.start = start;
        m.end = end;
        return m;
    };
    const QList<MatchResult> matches = {match(0, 3), match(8, 11), match(20, 23)};
    struct Case {
        const char* name;
        LinearSelection selection;
        std::optional<int> expected;
    } cases[] = {
        {"caret at the start", LinearSelection::caret(0), 0},
        {"caret inside the first", LinearSelection::caret(2), 0},
        {"caret at the end of the first", LinearSelection::caret(3), 0},
        {"caret between", LinearSelection::caret(5), 1},
        {"second selected", {8, 11}, 1},
        {"second selected backwards", {11, 8}, 1},
        {"caret after the last", LinearSelection::caret(30), 2},
        {"invalid selection counts as the start", {-1, -1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteEditorFindReplaceSupport::matchAtCaret(matches, c.selection), c.expected);
    }
    EXPECT_EQ(NoteEditorFindReplaceSupport::matchAtCaret({}, LinearSelection::caret(0)),
              std::nullopt);
}

// A wide window keeps the note readable: the card stands in the room beside it, or at the right
// edge over the ends of the note's lines while most of the note shows.
TEST(FindReplaceOverlayPlacement, CardKeepsMostOfTheNoteInView) {
    enum class Place { beside, edge, centred };
    struct Case {
        const char* name;
        QSize window;
        QRect note;
        Place place;
    } cases[] = {
        {"room on the left", {1400, 800}, QRect(600, 0, 800, 800), Place::beside},
        {"room on the right", {1400, 800}, QRect(0, 0, 700, 800), Place::beside},
        {"list and properties open", {1280, 800}, QRect(242, 0, 816, 800), Place::edge},
        {"too little room on either side", {1400, 800}, QRect(300, 0, 800, 800), Place::edge},
        {"the note fills a wide window", {1400, 800}, QRect(0, 0, 1400, 800), Place::edge},
        {"the note fills a small window", {700, 800}, QRect(0, 0, 700, 800), Place::centred},
        {"no note", {1400, 800}, QRect(), Place::centred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect centred = FindReplaceOverlayHost::cardGeometry(c.window);
        const QRect card = FindReplaceOverlayHost::cardGeometryBeside(c.window, c.note);
        if (c.place == Place::centred) {
            EXPECT_EQ(card, centred);
            continue;
        }
        EXPECT_NE(card, centred);
        EXPECT_EQ(card.intersects(c.note), c.place == Place::edge);
        const int covered = card.intersected(c.note).width();
        EXPECT_GE((c.note.width() - covered) * 5, c.note.width() * 3);
        if (c.place == Place::edge)
            EXPECT_EQ(card.right(), c.window.width() - 25);
        EXPECT_GE(card.width(), FindReplaceOverlayHost::kMinBesideWidth);
        EXPECT_LE(card.width(), 580);
        EXPECT_GE(card.left(), 24);
        EXPECT_LE(card.right(), c.window.width() - 24);
        EXPECT_EQ(card.top(), centred.top());
    }
}

// On a narrow window the page's fields keep off the window's edges, and its title scrolls back.
TEST_F(FindReplaceScreenTest, PageKeepsItsInsetsAndItsTitleGoesBackToTop) {
    showWindow(420);
    startNote(QStringLiteral("cat and cat"));
    find();
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr && panel()->isVisible(); }));
    auto* page = ui_events::findWidget<FindReplacePage>(window.get());
    ASSERT_NE(page, nullptr);
    const QPoint field = panel()->findField()->mapTo(window.get(), QPoint(0, 0));
    EXPECT_GE(field.x(), qRound(DesktopCompactContext::workspaceToolbarLeadingInset()));
    EXPECT_GT(field.x(), 0);
    EXPECT_LE(field.x() + panel()->findField()->width(), window->width() - 8);
    auto* title = page->findChild<QLabel*>(QStringLiteral("findReplaceTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->toolTip(), QStringLiteral("Back to top"));
    EXPECT_EQ(title->cursor().shape(), Qt::PointingHandCursor);
    navigator->maybePop();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
}

} // namespace
