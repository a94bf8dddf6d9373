/*
 * Tests the PDF export screen from its first render to the preview or the error page. Most tests
 * give it a renderer that records each call and waits, so the test decides when, in what order and
 * with what result a render ends. The screen starts the first render itself after opening; Retry
 * or startRender() adds another, and only the newest may change what is shown. One test uses the
 * real core instead and watches the typst child processes through /proc. Stored export settings
 * are shared through QSettings, so the fixture clears them around each test.
 */
#include "core_bridge/core_errors.h"
#include "platform/completer.h"
#include "providers/pdf_export/pdf_export_settings_notifier.h"
#include "services/pdf_export/pdf_export_settings_repository.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/preview/pdf/pdf_export_route_screen.h"
#include "widgets/preview/pdf/pdf_preview_screen.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using testing_support::makeTempDir;
using testing_support::waitUntil;

namespace {

QString writePdf(const QString& path) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("x"));
    // Ending the painter finishes the document, so the file is complete before its path is handed
    // to a preview that loads it.
    painter.end();
    return path;
}

// Renders held back until the test lets each one finish.
struct HeldRenders {
    struct Call {
        PdfRenderOptions options;
        Completer<PdfRenderResult> done;
    };
    // In the order the renders started, so an index names a render. The list and the waiting
    // coroutine share each call, and clearing the list does not destroy a completer that is still
    // awaited.
    QList<std::shared_ptr<Call>> calls;

    // The returned function keeps a pointer to this object, which therefore has to outlive every
    // screen that uses it.
    PdfExportRouteScreen::Renderer renderer() {
        return [this](QString, QString, PdfRenderOptions options) -> QCoro::Task<PdfRenderResult> {
            auto call = std::make_shared<Call>();
            call->options = options;
            // Recorded before the wait below, so a test can see the call and its options while the
            // render is still open.
            calls.append(call);
            co_return co_await call->done.future();
        };
    }
};

struct PdfExportRoute : ::testing::Test {
    // Cleared before as well as after, so that settings left by an interrupted run cannot change
    // the first render's options.
    PdfExportRoute() { QSettings().remove(QLatin1String(PdfExportSettingsRepository::kPreferenceKey)); }
    ~PdfExportRoute() override {
        QSettings().remove(QLatin1String(PdfExportSettingsRepository::kPreferenceKey));
    }

    // The screen refers to the container and the held renders. It is a local of the test body, so
    // it is gone before those fixture members are destroyed.
    std::unique_ptr<PdfExportRouteScreen> open(const QString& suggested = QStringLiteral("n.pdf")) {
        auto screen = std::make_unique<PdfExportRouteScreen>(
            container, PdfExportArgs{QStringLiteral("# Note"), suggested}, nullptr, renders.renderer());
        screen->resize(600, 800);
        screen->show();
        return screen;
    }

    ProviderContainer container;
    HeldRenders renders;
    QString folder = makeTempDir(QStringLiteral("pdf-route"));
};

TEST_F(PdfExportRoute, FirstRenderUsesStoredOptionsAndShowsThePdf) {
    PdfExportSettings stored;
    stored.pagePreset = PdfExportPagePreset::a5;
    stored.pageFooter = true;
    // Has to come before open(), because the first render already takes its options from the
    // stored settings.
    PdfExportSettingsRepository::save(stored);

    auto screen = open();
    EXPECT_EQ(screen->phase(), PdfExportRouteScreen::Phase::working);
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Export PDF"));
    // The first render is waited for, not expected at once: right after open() the test only
    // relies on the working phase.
    ASSERT_TRUE(waitUntil([&] { return renders.calls.size() == 1; }));
    EXPECT_EQ(renders.calls[0]->options.pagePreset, PdfPagePreset::a5);
    EXPECT_TRUE(renders.calls[0]->options.pageFooter);

    // A real file is needed here, since a path with nothing behind it leads to the error phase.
    renders.calls[0]->done.complete({writePdf(folder + QStringLiteral("/a.pdf")), std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::preview; }));
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("PDF Preview"));
    EXPECT_TRUE(screen->saveButton()->isVisible());
    ASSERT_NE(screen->preview(), nullptr);
    EXPECT_EQ(screen->preview()->fileName(), QStringLiteral("n.pdf"));
}

// A4 pages in a phone-wide window: the whole page across, whether the window was narrow from
// the start or became narrow with the PDF on screen.
TEST_F(PdfExportRoute, ThePdfFitsTheWidthOfANarrowWindow) {
    struct Case {
        int openWidth;
        int narrowWidth;
    };
    // Narrow from the start, narrowed with the PDF on screen, and widened a little from narrow.
    const Case cases[] = {{360, 360}, {900, 360}, {360, 520}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.openWidth).arg(c.narrowWidth).toStdString());
        // The fixture's list outlives each round; without this the wait for one call would count
        // renders of earlier rounds.
        renders.calls.clear();
        auto screen = open();
        screen->resize(c.openWidth, 700);
        ASSERT_TRUE(waitUntil([&] { return renders.calls.size() == 1; }));
        QPdfWriter writer(folder + QStringLiteral("/a4.pdf"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        {
            // The inner scope destroys the painter, which finishes the file before its path is
            // passed on.
            QPainter painter(&writer);
            painter.drawText(100, 100, QStringLiteral("x"));
        }
        renders.calls[0]->done.complete({folder + QStringLiteral("/a4.pdf"), std::nullopt});
        ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::preview; }));
        PdfPreviewScreen* preview = screen->preview();
        ASSERT_NE(preview, nullptr);
        // The preview phase can come before the document has its pages, and the resize below is
        // meant to hit a loaded one.
        ASSERT_TRUE(waitUntil([&] { return preview->pageCount() == 1; }));
        screen->resize(c.narrowWidth, 700);
        QCoreApplication::processEvents();
        // Gives the layout and the view time to settle at the new width before the page rectangles
        // are read.
        QTest::qWait(50);
        // A widget does not shrink below its minimum size, so this shows that the contents really
        // let the window become this narrow.
        EXPECT_EQ(screen->width(), c.narrowWidth);
        auto* view = preview->findChild<QAbstractScrollArea*>(QStringLiteral("pdfView"));
        ASSERT_NE(view, nullptr);
        const QList<QRect> pages = preview->visiblePageRects();
        ASSERT_FALSE(pages.isEmpty());
        EXPECT_GE(pages.first().left(), 0);
        // QRect::right() is left + width - 1, so a page filling a 360 pixel viewport ends at 359.
        EXPECT_LE(pages.first().right(), view->viewport()->width() - 1);
        // Not shrunk to a stamp either: the page takes most of the width.
        EXPECT_GT(pages.first().width(), view->viewport()->width() * 0.8);
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    }
}

TEST_F(PdfExportRoute, AnOlderRenderNeverReplacesANewerOne) {
    auto screen = open();
    ASSERT_TRUE(waitUntil([&] { return renders.calls.size() == 1; }));
    // Retry while the first render still runs.
    auto second = screen->startRender();
    ASSERT_EQ(renders.calls.size(), 2);
    const QString newer = writePdf(folder + QStringLiteral("/newer.pdf"));
    // The newer render finishes first. The older one then delivers a valid file too, so only its
    // age can keep it off the screen.
    renders.calls[1]->done.complete({newer, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::preview; }));
    renders.calls[0]->done.complete({writePdf(folder + QStringLiteral("/older.pdf")), std::nullopt});
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return second.isReady(); }));
    EXPECT_EQ(screen->pdfPath(), newer);

    // A stale failure does not show either.
    auto third = screen->startRender();
    auto fourth = screen->startRender();
    renders.calls[3]->done.complete({newer, std::nullopt});
    renders.calls[2]->done.fail(std::make_exception_ptr(StateError(QStringLiteral("late"))));
    // A render that was overtaken must still run to its end, even when it fails, so both tasks are
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return third.isReady() && fourth.isReady(); }));
    EXPECT_EQ(screen->phase(), PdfExportRouteScreen::Phase::preview);
    EXPECT_FALSE(screen->errorText());
}

TEST_F(PdfExportRoute, FailuresShowTheErrorWithRetry) {
    // With no suggested name the screen makes one from the date and time, which is why only its
    // pattern can be checked.
    auto screen = open(QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^TulmNote_\\d{8}_\\d{6}\\.pdf$"))
                    .match(screen->defaultFileName())
                    .hasMatch());
    ASSERT_TRUE(waitUntil([&] { return renders.calls.size() == 1; }));
    // The render reports success, but nothing was written at this path. The screen has to notice
    // that itself and show an error.
    renders.calls[0]->done.complete({folder + QStringLiteral("/nowhere.pdf"), std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::error; }));
    EXPECT_TRUE(screen->errorText()->contains(QStringLiteral("PDF not found: ") + folder));
    EXPECT_FALSE(screen->saveButton()->isVisible());

    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    // Checked without waiting: the click must start the new render, and return to the working
    // phase, before it comes back.
    ASSERT_EQ(renders.calls.size(), 2);
    EXPECT_EQ(screen->phase(), PdfExportRouteScreen::Phase::working);
    // The other way to fail: the render throws, and the message of the exception must reach the
    // error text.
    renders.calls[1]->done.fail(std::make_exception_ptr(
        StateError(QStringLiteral("PDF export needs the typst program"))));
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::error; }));
    EXPECT_TRUE(screen->errorText()->contains(QStringLiteral("PDF export needs the typst program")));

    // Escape with no router behind the page changes nothing.
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    EXPECT_TRUE(screen->isVisible());
}

TEST_F(PdfExportRoute, AnOpenPageFollowsALanguageSwitch) {
    auto screen = open();
    ASSERT_TRUE(waitUntil([&] { return renders.calls.size() == 1; }));
    renders.calls[0]->done.complete({folder + QStringLiteral("/nowhere.pdf"), std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::error; }));
    auto* retry = qobject_cast<QPushButton*>(screen->retryButton());
    ASSERT_NE(retry, nullptr);
    {
        // Switches the language for this block and back at its end. The screen is not reopened, so
        // title, button and tooltip must all change in place.
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        EXPECT_EQ(screen->appBar()->title(), QStringLiteral("导出 PDF"));
        EXPECT_EQ(retry->text(), QStringLiteral("重试"));
        EXPECT_EQ(screen->optionsButton()->toolTip(), QStringLiteral("修改选项"));
    }
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Export PDF"));
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    EXPECT_EQ(screen->optionsButton()->toolTip(), QStringLiteral("Options"));
}

// The core's error when the typesetter ran out of memory or processor time is shown in the
// interface's language, also after a switch; other core errors keep their text form.
TEST_F(PdfExportRoute, ATooLargeOrComplexNoteIsSaidInTheInterfacesLanguage) {
    const QString english =
        QStringLiteral("The PDF could not be made: the note is too large or too complex.");
    auto screen = open();
    ASSERT_TRUE(waitUntil([&] { return renders.calls.size() == 1; }));
    renders.calls[0]->done.fail(std::make_exception_ptr(CoreCallError(english)));
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::error; }));
    // Shown as the bare sentence, without the CoreCallError(...) wrapping that other core errors
    // get.
    EXPECT_EQ(*screen->errorText(), english);
    {
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        EXPECT_EQ(*screen->errorText(), QStringLiteral("无法生成 PDF：笔记过大或过于复杂。"));
        // The label on screen must be updated as well, not only the value the getter returns.
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("pdfExportErrorText"))->text(),
                  *screen->errorText());
    }
    EXPECT_EQ(*screen->errorText(), english);

    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    ASSERT_EQ(renders.calls.size(), 2);
    renders.calls[1]->done.fail(
        std::make_exception_ptr(CoreCallError(QStringLiteral("PDF typesetting failed: x"))));
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == PdfExportRouteScreen::Phase::error; }));
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    // This message has no translation of its own, so it stays in its wrapped form although the
    // interface is now Chinese.
    EXPECT_EQ(*screen->errorText(), QStringLiteral("CoreCallError(PDF typesetting failed: x)"));
}

// The typst processes this program started that still run.
QList<pid_t> runningTypesetters() {
    QList<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only entries whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        // A process may end between the listing and this read. The line is then empty, no bracket
        // is found, and the entry is skipped.
        std::getline(in, stat);
        // The program name stands in brackets and may itself hold spaces or brackets, so the
        // fields are counted from the last one. In "812 (typst) S 640 ..." the scan after it reads
        // state S and parent 640.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(typst)") == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        // Only direct children of this test count, so a typst started elsewhere does not disturb
        // it. Z marks a process that has ended but was not yet collected by its parent.
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
            parent == ::getpid() && state != 'Z')
            found.append(pid_t(std::stol(name)));
    }
    return found;
}

// Typesetting a long note takes typst many seconds and a gigabyte. It once ran on to its end
// after the page had asked for a newer PDF or been left: opened five times, the page left four
// typst processes running.
TEST(PdfExportRouteWithTheCore, ANewerRenderOrLeavingThePageStopsItsTypesetter) {
    testing_support::startRealCore();
    ProviderContainer container;
    testing_support::useRealCore(container);
    QString note = QStringLiteral("# Long\n\n");
    // About 600,000 characters keep typst busy far longer than the one second allowed below for
    // stopping it.
    while (note.size() < 600 * 1024)
        note += QStringLiteral("Lorem ipsum dolor sit amet, *consectetur* adipiscing elit, sed do "
                               "eiusmod tempor incididunt ut labore et dolore magna aliqua.\n\n");
    // No renderer is passed, so the screen renders through the real core.
    auto screen = std::make_unique<PdfExportRouteScreen>(
        container, PdfExportArgs{note, QStringLiteral("n.pdf")});
    screen->show();
    QList<pid_t> first;
    // The predicate also stores the list it found, so the process ids seen at that moment can be
    // compared later.
    ASSERT_TRUE(waitUntil([&] { return !(first = runningTypesetters()).isEmpty(); }, 30000))
        << "typst never started";

    // Options confirmed, or Retry: the older render's typst goes.
    auto again = screen->startRender();
    // The short limit is the point of the check: a typst left alone would still be working after
    // one second, so its absence means it was stopped.
    EXPECT_TRUE(waitUntil([&] { return !runningTypesetters().contains(first.front()); }, 1000))
        << "the older render's typst still runs";
    QList<pid_t> second;
    ASSERT_TRUE(waitUntil([&] { return !(second = runningTypesetters()).isEmpty(); }, 30000))
        << "the newer render's typst never started";
    // Exactly one: the newer render has its own process and nothing of the older one is left
    // beside it.
    EXPECT_EQ(second.size(), 1);

    // Leaving the page (the router deletes it): its typst goes.
    screen.reset();
    EXPECT_TRUE(waitUntil([&] { return runningTypesetters().isEmpty(); }, 1000))
        << "typst runs on after the page was left";
}

TEST(PdfExportFileName, IsMadeFromLocalTime) {
    // Single digits are padded with zeros: 5 March 2026, 7:08:09 becomes 20260305_070809, so every
    // part keeps its width.
    EXPECT_EQ(PdfExportRouteScreen::fileNameFor(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9))),
              QStringLiteral("TulmNote_20260305_070809.pdf"));
}

} // namespace
