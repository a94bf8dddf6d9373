#include "models/publish/site_export_state.h"

#include <gtest/gtest.h>

namespace {

using Phase = SiteExportState::Phase;

TEST(SiteExportState, EventsMoveThePhaseAndAStreamEndNeverStrandsIt) {
    const auto fold = [](std::vector<ExportEvent> events) {
        SiteExportState s;
        for (const ExportEvent& e : events)
            s = s.apply(e);
        return s;
    };
    const ExportEvent started{ExportEvent::started{"20261215-101500", "/l/export.log"}};
    const ExportEvent progress{ExportEvent::progress{5, 2, 7, 1}};
    const ExportEvent done{ExportEvent::done{{57, 0, "/c/dist", 1234}, "/l/export.log"}};
    const ExportEvent failed{ExportEvent::failed{"The export was cancelled", "/l/export.log", 1}};

    SiteExportState s = fold({started, progress});
    EXPECT_EQ(s.phase, Phase::running);
    EXPECT_EQ(s.discovered, 7);
    EXPECT_FALSE(s.canSaveAs());
    s = s.apply(done);
    EXPECT_EQ(s.phase, Phase::done);
    EXPECT_EQ(s.downloaded, 57);
    EXPECT_TRUE(s.canSaveAs());
    // A later progress only updates counts.
    EXPECT_EQ(s.apply(progress).phase, Phase::done);
    s.saving = true;
    EXPECT_FALSE(s.canSaveAs());

    SiteExportState f = fold({started, failed});
    EXPECT_EQ(f.phase, Phase::failed);
    EXPECT_EQ(f.failedPages, 1);
    EXPECT_FALSE(f.canSaveAs());
    // A confirmed cancel closes at the next final event only.
    f.cancelRequested = true;
    EXPECT_TRUE(f.closesAfter(failed));
    EXPECT_TRUE(f.closesAfter(done));
    EXPECT_FALSE(f.closesAfter(progress));

    // A stream that ends without a final event fails the dialog, so Close works.
    EXPECT_EQ(fold({started}).streamEnded(QStringLiteral("ended")).phase, Phase::failed);
    EXPECT_EQ(fold({started, done}).streamEnded(QStringLiteral("ended")).phase, Phase::done);
}

TEST(SiteExportState, ZipNames) {
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));
    const struct {
        std::optional<QString> title;
        std::optional<QString> tag;
        QString name;
    } cases[] = {
        {QStringLiteral(" Travel notes "), QStringLiteral("20261215-101500"), QStringLiteral("Travel notes-20261215-101500.zip")},
        {QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"), QStringLiteral(" "), QStringLiteral("a_b_c_d_e_f_g_h_i_j-20260102-030405.zip")},
        {std::nullopt, std::nullopt, QStringLiteral("publish-site-42-20260102-030405.zip")},
        {QStringLiteral("   "), QStringLiteral("t"), QStringLiteral("publish-site-42-t.zip")},
        {QString(100, u'x'), QStringLiteral("t"), QString(80, u'x') + QStringLiteral("-t.zip")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggestExportZipFileName(c.title, 42, c.tag, now), c.name);
}

} // namespace
