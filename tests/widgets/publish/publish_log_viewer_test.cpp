// The publish log viewer: following a file, searching it and filtering it by level.
#include "services/publish/publish_log_level_filter_repository.h"
#include "widgets/publish/log_text_view.h"
#include "widgets/publish/publish_log_viewer.h"
#include "widgets/publish/publish_window.h"
#include "widgets/ui_events.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QToolButton>

using namespace testing_support;

namespace {

void append(const QString& path, const QByteArray& bytes, bool truncate = false) {
    QFile file(path);
    ASSERT_TRUE(file.open(truncate ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append));
    file.write(bytes);
}

class LogViewerTest : public PublishWindowTest {
protected:
    void SetUp() override {
        PublishWindowTest::SetUp();
        QSettings().clear();
        path = makeTempDir() + "/preview.log";
    }

    PublishLogEditor* editor(PublishLogEditor::Options options) {
        auto* made = new PublishLogEditor(container, std::move(options));
        homeLayout->addWidget(made);
        return made;
    }
    PublishLogEditor* editorFor(const QString& file) {
        PublishLogEditor::Options options;
        options.logPath = file;
        return editor(std::move(options));
    }

    QString path;
};

TEST_F(LogViewerTest, FollowsTheFileAsItGrowsAndStartsAnewWhenItShrinks) {
    append(path, "t INFO one\nt INFO tw", true);
    PublishLogEditor* log = editorFor(path);
    ASSERT_TRUE(waitUntil([&] { return log->view()->lines().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return log->isTailing(); }));

    append(path, "o\nt WARN three\n");
    ASSERT_TRUE(waitUntil([&] { return log->view()->lines().size() == 3; }, 8000));
    EXPECT_EQ(log->view()->lines(), (QStringList{"t INFO one", "t INFO two", "t WARN three"}));

    append(path, "t INFO fresh\n", true);
    ASSERT_TRUE(waitUntil([&] { return log->view()->lines() == QStringList{"t INFO fresh"}; }, 8000));

    // An unchanged file is not read again.
    const int reads = log->readCount();
    ASSERT_TRUE(waitUntil([&] { return log->readCount() > reads; }, 8000));
    EXPECT_EQ(log->view()->lines(), QStringList{"t INFO fresh"});
}

TEST_F(LogViewerTest, TheLevelFilterKeepsStackTracesWithTheirLineAndOneLevelAlwaysOn) {
    append(path, "banner\nt INFO a\n  at info frame\nt ERROR b\n  at error frame\n", true);
    PublishLogEditor* log = editorFor(path);
    ASSERT_TRUE(waitUntil([&] { return log->view()->lines().size() == 5; }));
    for (PublishLogLevel level : {PublishLogLevel::debug, PublishLogLevel::info, PublishLogLevel::warn})
        EXPECT_TRUE(log->toggleLogLevelFilter(level));
    EXPECT_EQ(log->view()->lines(), (QStringList{"banner", "t ERROR b", "  at error frame"}));
    EXPECT_FALSE(log->toggleLogLevelFilter(PublishLogLevel::error)) << "the last level stays";
    EXPECT_EQ(log->enabledLevels(), PublishLogLevelSet{PublishLogLevel::error});
    EXPECT_EQ(QSettings().value(QStringLiteral("publish_log_level_filter")).toStringList(),
              QStringList{"ERROR"});
    // The next viewer starts with the stored choice.
    PublishLogEditor* next = editorFor(path);
    EXPECT_EQ(next->enabledLevels(), PublishLogLevelSet{PublishLogLevel::error});
}

TEST_F(LogViewerTest, SearchIsCaseInsensitiveAndTheButtonsFollowTheMatches) {
    append(path, "t INFO start\nt ERROR one\nt INFO two\nt ERROR three\n", true);
    PublishLogEditor* log = editorFor(path);
    ASSERT_TRUE(waitUntil([&] { return log->view()->lines().size() == 4; }));
    PublishPreviewLogFindBar* bar = log->findBar();
    EXPECT_EQ(bar->matchLabel()->text(), "0/0");
    EXPECT_FALSE(bar->nextButton()->isEnabled());
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), QStringLiteral("error"));
    EXPECT_TRUE(log->view()->matches().empty()) << "not before the pause";
    ASSERT_TRUE(waitUntil([&] { return log->view()->matches().size() == 2; }));
    EXPECT_EQ(bar->matchLabel()->text(), "1/2");
    bar->nextButton()->click();
    EXPECT_EQ(bar->matchLabel()->text(), "2/2");
    EXPECT_EQ(log->view()->selectedText(), "ERROR");
    EXPECT_TRUE(bar->field()->hasFocus()) << "the buttons leave the focus in the field";

    // Escape clears a filled field and keeps the focus.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_EQ(bar->field()->text(), "");
    EXPECT_TRUE(log->view()->matches().empty()) << "clearing is never delayed";
    EXPECT_TRUE(bar->field()->hasFocus());
    // Enter searches at once.
    QTest::keyClicks(bar->field(), QStringLiteral("two"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(log->view()->matches().size(), 1u);
}

TEST_F(LogViewerTest, CopyTakesTheSelectionElseEveryShownLine) {
    append(path, "t INFO a\nt INFO b\n", true);
    PublishLogEditor* log = editorFor(path);
    ASSERT_TRUE(waitUntil([&] { return log->view()->lines().size() == 2; }));
    EXPECT_EQ(log->copyText(), PublishLogCopyScope::full);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "t INFO a\nt INFO b");
    log->view()->setSelection({1, 2}, {1, 6});
    EXPECT_EQ(log->copyText(), PublishLogCopyScope::selected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "INFO");
    PublishLogEditor* empty = editorFor(makeTempDir() + "/none.log");
    QApplication::processEvents();
    EXPECT_EQ(empty->copyText(), std::nullopt);
}

TEST(PublishLogDownload, SuggestsTheFilesOwnName) {
    const struct {
        const char* path;
        const char* fallback;
        const char* name;
    } cases[] = {
        {"/docs/logs/preview.log", "Preview logs", "preview.log"},
        {"/docs/logs/export.log.txt", "x", "export.log.txt"},
        {"/docs/logs/", "Preview logs", "Preview logs.log"},
        {"", "  ", "publish-log.log"},
        {"", "a/b:c*d?", "a_b_c_d_.log"},
        {"", "Run.LOG", "Run.LOG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PublishLogEditor::suggestDownloadFileName(QString::fromUtf8(c.path),
                                                            QString::fromUtf8(c.fallback)),
                  QString::fromUtf8(c.name));
    }
}

TEST_F(LogViewerTest, APreviewLogWithoutASessionClosesWithANotice) {
    bool ended = false;
    int asked = 0;
    PublishLogEditor::Options options;
    options.logPath = path;
    options.trackActiveSession = true;
    options.resolveLogPath = [&]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return asked == 1 ? std::optional<QString>(path) : std::nullopt;
    };
    options.onNoActiveSession = [&] { ended = true; };
    append(path, "t INFO a\n", true);
    PublishLogEditor* log = editor(std::move(options));
    ASSERT_TRUE(waitUntil([&] { return ended; }, 8000));
    EXPECT_FALSE(log->isTailing());

    // Through the menu entry: no session at all gives the notice and no viewer.
    runTask(PublishLogViewer::showPreviewSession(home, container));
    EXPECT_TRUE(toastTexts().contains("No active preview session. Start preview first."));
    EXPECT_EQ(ui_events::findWidget<PublishLogViewerPage>(window.get()), nullptr);
}

} // namespace
