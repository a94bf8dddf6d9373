// The export dialog over the real core: a finished export, its zip, and the host closing.
#include "platform/async_task.h"
#include "widgets/publish/publish_site_export_dialog.h"
#include "widgets/publish/publish_window.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace testing_support;

namespace {

class ExportDialogTest : public PublishWindowTest {
protected:
    void TearDown() override {
        PublishSiteExportDialog::saveTargetForTests() = {};
        PublishWindowTest::TearDown();
    }
};

QCoro::Task<void> showExport(QWidget* host, ProviderContainer& container, int32_t siteId,
                             bool* closed) {
    co_await PublishSiteExportDialog::show(host, container, siteId);
    *closed = true;
}

TEST_F(ExportDialogTest, TheSavedZipIsNamedInTheDialogAndClosingTheHostEndsTheWait) {
    const PublishSiteListItem travel = site(QStringLiteral("Travel"));
    auto* host = new QWidget;
    homeLayout->addWidget(host);
    bool closed = false;
    fireAndForget(showExport(host, container, travel.id, &closed), QStringLiteral("export"));
    PublishSiteExportDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = static_cast<PublishSiteExportDialog*>(
            host->window()->findChild<QWidget*>(QStringLiteral("PublishSiteExportDialog")));
        return dialog && dialog->state().phase != SiteExportState::Phase::running;
    }, 60000));
    ASSERT_EQ(dialog->state().phase, SiteExportState::Phase::done);
    // A card inside the window, not a window of its own.
    EXPECT_EQ(dialog->window(), host->window());

    const QString target = makeTempDir(QStringLiteral("zip")) + QStringLiteral("/mine.zip");
    auto* saveAs = dialog->findChild<QPushButton*>(QStringLiteral("exportSaveAs"));
    auto* spinner = dialog->findChild<QWidget*>(QStringLiteral("exportSaveAsSpinner"));
    ASSERT_TRUE(saveAs && spinner);
    EXPECT_EQ(saveAs->text(), QStringLiteral("Save As"));
    EXPECT_TRUE(spinner->isHidden());
    const int width = saveAs->width();
    // While saving, the button turns into an 18 by 18 spinner of the same width.
    bool spunWhileSaving = false;
    PublishSiteExportDialog::saveTargetForTests() = [&](const QString&) {
        spunWhileSaving = spinner->isVisible() && spinner->size() == QSize(18, 18) &&
                          saveAs->text().isEmpty() && saveAs->width() == width;
        return std::optional<QString>(target);
    };
    runTask(dialog->saveAs());
    EXPECT_TRUE(spunWhileSaving);
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(saveAs->text(), QStringLiteral("Save As"));
    EXPECT_TRUE(QFile::exists(target));
    // Said in the dialog, with the name the user chose.
    const auto* detail = dialog->findChild<QLabel*>(QStringLiteral("exportDetail"));
    ASSERT_TRUE(detail);
    EXPECT_FALSE(detail->isHidden());
    EXPECT_EQ(detail->text(), QStringLiteral("Saved as mine.zip"));
    // No toast over the dialog's own line.
    EXPECT_TRUE(toasts->visibleToasts().isEmpty());

    // The preview holding the dialog closes under it: whoever waits on it goes on.
    EXPECT_FALSE(closed);
    delete host;
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

// A site finished without some of its pages says so once the export is done, not only while
// it runs.
TEST_F(ExportDialogTest, TheDoneStateNamesThePagesThatFailed) {
    const PublishSiteListItem travel = site(QStringLiteral("Travel"));
    auto* host = new QWidget;
    homeLayout->addWidget(host);
    bool closed = false;
    fireAndForget(showExport(host, container, travel.id, &closed), QStringLiteral("export"));
    PublishSiteExportDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = static_cast<PublishSiteExportDialog*>(
            host->window()->findChild<QWidget*>(QStringLiteral("PublishSiteExportDialog")));
        return dialog && dialog->state().phase != SiteExportState::Phase::running;
    }, 60000));
    ASSERT_EQ(dialog->state().phase, SiteExportState::Phase::done);
    const auto* detail = dialog->findChild<QLabel*>(QStringLiteral("exportDetail"));
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->isHidden()); // every page was made
    // The core's report of a done export with a page it could not make.
    ExportEvent::done done;
    done.report.downloaded = 3;
    done.report.failed = 1;
    done.report.outputDir = dialog->state().outputPath.value_or(QString());
    dialog->applyEvent(ExportEvent{done});
    EXPECT_EQ(dialog->state().phase, SiteExportState::Phase::done);
    EXPECT_FALSE(detail->isHidden());
    EXPECT_EQ(detail->text(), QStringLiteral("1 page failed"));
    delete host;
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

} // namespace
