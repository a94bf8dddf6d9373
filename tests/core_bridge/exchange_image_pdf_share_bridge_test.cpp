// The notes exchange, image, PDF, share and update calls: the bytes the application sends, and
// what the real core answers for the features it does not offer yet.
#include "bridge/exchange.h"
#include "bridge/images.h"
#include "bridge/pdf.h"
#include "bridge/publishing.h"
#include "bridge/sharing.h"
#include "bridge/updates.h"
#include "core_bridge/core_errors.h"
#include "core_bridge/fake_core.h"
#include "core_bridge/reply_channels.h"
#include "core_bridge_generated.h"
#include "support/real_core.h"
#include "support/test_coro.h"

#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing_support::realCore;
using testing_support::runTask;

namespace {

// Puts the generated api on top of FakeCore, so each call ends as a recorded function number and
// argument bytes. The members build on one another, api on handler and handler on wire, and are
// constructed in the order declared, so that order must stay.
class AssetCallBytes : public ::testing::Test {
protected:
    // FakeCore keeps its state in statics, which would otherwise carry over from the test before.
    void SetUp() override { FakeCore::reset(); }

    CoreLibWire wire{FakeCore::resolver()};
    CoreCallHandler handler{wire, ReplyChannels::instance()};
    CoreLibApiImpl api{handler};
};

TEST_F(AssetCallBytes, ArgumentsInWireOrderWithTheFixedValues)
{
    PdfRenderOptions a4;
    a4.pagePreset = PdfPagePreset::a4;
    a4.headingNumbering = true;
    a4.embedImages = a4.renderMath = true;
    a4.assetScheme = QStringLiteral("q");
    // Starts as a copy of a4, so the two PDF cases differ only in the preset, the sizes and the
    // job number. A size that is set goes out as a 1 and two bytes, 100 as 1, 100, 0; one that is
    // not set is a single 0.
    PdfRenderOptions custom = a4;
    custom.pagePreset = PdfPagePreset::custom;
    custom.pageWidthMm = 100;
    custom.pageHeightMm = 150;
    custom.marginMm = 25;
    // Has two different non-zero bytes, so a wrong byte order would show: it is sent as 2A 01 and
    // six zeros.
    custom.jobId = 0x12A;

    // The expected bytes follow a few rules. Numbers go lowest byte first, so 2048 is 00 08 00 00
    // and 300 is 2C 01 00 00. A text is its length in four bytes and then its characters, so "/p"
    // is 2, 0, 0, 0, '/', 'p'. An absent optional value is one 0 byte, and fields have no names,
    // so their order is all that identifies them.
    struct Case {
        const char* name;
        std::function<void()> call;
        int32_t funcId;
        QByteArray expected;
    } cases[] = {
        {"resizeImage sends 2048 then 4096 after the path",
         [&] { bridge::resizeImage(api, QStringLiteral("/p")); }, 81,
         bytesOf({2, 0, 0, 0, '/', 'p', 0x00, 0x08, 0, 0, 0x00, 0x10, 0, 0})},
        {"generateImageThumbnails sends the widths 640, 1200, 1600",
         [&] { bridge::generateImageThumbnails(api, QStringLiteral("/d"), QStringLiteral("/s")); }, 17,
         bytesOf({2, 0, 0, 0, '/', 'd', 2, 0, 0, 0, '/', 's', 3, 0, 0, 0, 0x80, 0x02, 0, 0, 0xB0,
                  0x04, 0, 0, 0x40, 0x06, 0, 0})},
        {"resolveImagePath without a width",
         [&] { bridge::resolveImagePath(api, QStringLiteral("/d"), QStringLiteral("u"), std::nullopt); },
         82, bytesOf({2, 0, 0, 0, '/', 'd', 1, 0, 0, 0, 'u', 0})},
        {"importNotes with nothing chosen: options present, skip, everything else absent",
         [&] {
             ImportNotesOptions options;
             options.idConflict = ImportNoteIdConflict::skip;
             bridge::importNotes(api, QStringLiteral("/d"), QStringLiteral("s"), options);
         },
         24, bytesOf({2, 0, 0, 0, '/', 'd', 1, 0, 0, 0, 's', 1, 0, 1, 0, 0, 0, 0, 0, 0})},
        {"exportNotes with no filter", [&] { bridge::exportNotes(api, QStringLiteral("/d"), ExportNotesOptions{}); },
         16, bytesOf({2, 0, 0, 0, '/', 'd', 1, 0, 0, 0, 0, 0})},
        {"PDF on a preset page sends three absent sizes and no job number",
         [&] { bridge::compileTypstToPdfV2(api, QStringLiteral("/d"), QStringLiteral("m"), a4); }, 6,
         bytesOf({2, 0, 0, 0, '/', 'd', 1, 0, 0, 0, 'm', 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                  0, 0, 1, 1, 1, 1, 0, 0, 0, 'q', 0})},
        {"PDF on a custom page sends its sizes, margin and job number",
         [&] { bridge::compileTypstToPdfV2(api, QStringLiteral("/d"), QStringLiteral("m"), custom); }, 6,
         bytesOf({2, 0, 0, 0, '/', 'd', 1, 0, 0, 0, 'm', 3, 0, 0, 0, 1, 100, 0, 1, 150, 0, 1, 25, 0,
                  1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 'q', 1, 0x2A, 1, 0, 0, 0, 0, 0, 0})},
        {"cancelTypesetting sends the job's number",
         [&] {
             // This call waits for its answer, so a reply must be ready beforehand. It is set
             // inside the case because the loop clears syncReply just before running it.
             FakeCore::syncReply = bytesOf({0});
             bridge::cancelTypesetting(api, 0x12A);
         },
         1006, bytesOf({0x2A, 1, 0, 0, 0, 0, 0, 0})},
        {"stitchWebScreenshots",
         [&] { bridge::stitchWebScreenshots(api, QStringLiteral("t"), QStringLiteral("o"), 2.0f, 300, 100); },
         91, bytesOf({1, 0, 0, 0, 't', 1, 0, 0, 0, 'o', 0, 0, 0, 0x40, 0x2C, 0x01, 0, 0, 100, 0, 0, 0})},
        {"tivaraShareGet", [&] { bridge::tivaraShareGet(api, QStringLiteral("n")); }, 103,
         bytesOf({1, 0, 0, 0, 'n'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::reset();
        // The returned task is dropped and no event loop runs, so the arguments must already have
        // been sent when the call returns.
        c.call();
        // Stops here if nothing was sent, since the next lines read the first entry.
        ASSERT_EQ(FakeCore::dispatches.size(), 1);
        EXPECT_EQ(FakeCore::dispatches[0].funcId, c.funcId);
        // Compared as spaced hex, so that a failure prints bytes that can be counted.
        EXPECT_EQ(FakeCore::dispatches[0].args.toHex(' '), c.expected.toHex(' '));
    }
}

TEST_F(AssetCallBytes, RecordsAndAnAbsentShare)
{
    EXPECT_EQ(toString(ImportNoteIdConflict::newCopy), QStringLiteral("ImportNoteIdConflict.newCopy"));
    // verifyOtaArtifact blocks until the core answers; its error is a plain text.
    FakeCore::syncReply = bytesOf({1, 3, 0, 0, 0, 'b', 'a', 'd'});
    // The reply set above is a 1 for an error, the length 3 and the letters "bad". The decoded
    // text must be exactly those letters, with nothing added around them.
    try {
        bridge::verifyOtaArtifact(api, QStringLiteral("/f"), QStringLiteral("00"), QStringLiteral("c2ln"));
        ADD_FAILURE() << "verified";
    } catch (const CoreTextError& error) {
        EXPECT_EQ(error.toString(), QStringLiteral("bad"));
    }
    // A lone 0 is success with no value, so the same call must now return without throwing.
    FakeCore::syncReply = bytesOf({0});
    EXPECT_NO_THROW(bridge::verifyOtaArtifact(api, QStringLiteral("/f"), QStringLiteral("00"),
                                              QStringLiteral("c2ln")));
}

// The PDF, screenshot and sharing calls reach the core's real services.
TEST(PdfAndShareCalls, ReachTheRealCore)
{
    const QString documents = testing_support::startRealCore();
    CoreLibApi& core = realCore();
    PdfRenderOptions options;
    options.pagePreset = PdfPagePreset::a5;
    options.embedImages = true;
    options.renderMath = true;
    options.assetScheme = QStringLiteral("quodo");
    const PdfRenderResult pdf =
        runTask(bridge::compileTypstToPdfV2(core, documents, QStringLiteral("# Title\n\nText"), options));
    // The result names a real file, and it must lie in the cache folder below the documents folder
    // that this core was started with.
    EXPECT_TRUE(QFileInfo::exists(pdf.pdfPath)) << pdf.pdfPath.toStdString();
    EXPECT_TRUE(pdf.pdfPath.startsWith(documents + QStringLiteral("/cache/pdf/")));

    // The stitcher's errors arrive as plain text.
    try {
        // The output path is the point of this call: the core refuses "elsewhere.jpg", and its
        // error mentions "output.jpg".
        runTask(bridge::stitchWebScreenshots(core, documents, documents + "/elsewhere.jpg", 1.0f, 2, 1));
        ADD_FAILURE() << "stitched";
    } catch (const CoreTextError& error) {
        EXPECT_TRUE(error.toString().contains(QStringLiteral("output.jpg"))) << error.toString().toStdString();
    }

    // This build has no sharing service.
    try {
        runTask(bridge::tivaraShareGet(core, QStringLiteral("n")));
        ADD_FAILURE() << "answered";
    } catch (const AppError& error) {
        // Compared as a whole and not by a fragment, so a change of wording in the core shows up
        // here.
        EXPECT_EQ(error.message(), QStringLiteral("Sharing is not configured in this build"));
    }
}

} // namespace
