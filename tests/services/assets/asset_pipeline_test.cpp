#include "bridge/images.h"
#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "services/assets/asset_paths.h"
#include "services/assets/asset_pipeline.h"

#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing_support::makeTempDir;
using testing_support::realCore;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Encodes in memory, with the buffer writing straight into the returned array. The quality of 90
// costs detail in a JPEG only, since PNG is lossless.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// White with a coloured top left quarter. With noisy set, each pixel is then overwritten, which
// makes the encoded file large for its dimensions.
QImage picture(int width, int height, bool noisy = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 40, 90));
    // The painter has to let go of the image before pixels are set directly and the image is
    // returned.
    painter.end();
    if (noisy) {
        // A fixed seed gives the same picture, and so the same bytes to encode, on each run.
        quint32 seed = 7;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The unsigned arithmetic wraps at 32 bits by design. The shift drops the low
                // bits, which are the least random ones in this kind of generator.
                seed = seed * 1664525u + 1013904223u;
                image.setPixel(x, y, seed >> 8);
            }
    }
    return image;
}

// A jpeg whose EXIF says "turn 90° clockwise to show" (orientation 6).
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    const QByteArray jpeg = encoded(image, "JPEG");
    QByteArray tiff("II*\0\x08\0\0\0", 8); // little endian, first directory at 8
    auto put16 = [&](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) { put16(quint16(v & 0xFFFF)); put16(quint16(v >> 16)); };
    put16(1);                                  // one entry
    put16(0x0112); put16(3); put32(1);         // Orientation, SHORT, count 1
    put16(orientation); put16(0);
    put32(0);                                  // no next directory
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment length counts its own two bytes but not the FF E1 marker. Here that is 6
    // bytes of Exif prefix plus 26 of tiff plus 2, so 34, written high byte first although the
    // tiff part is little endian.
    const quint16 length = quint16(app1.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(app1);
    // The segment goes directly behind the two-byte start-of-image marker, where readers look for
    // EXIF.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The smallest gif: one white pixel.
const QByteArray kGif = QByteArray::fromHex(
    "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
const QByteArray kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" "
    "height=\"8\"/></svg>";

// Returns the path so that calls can be nested. The folder must exist already, and EXPECT is used
// because ASSERT cannot return from a function with a result.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

// Paths are relative to the folder and sorted, since directory iteration has no fixed order.
// Hidden files are included so that a leftover dot file shows up too; a missing folder gives an
// empty list.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QSize storedSize(const QString& path)
{
    QImageReader reader(path);
    // Reports the pixels as they are stored, so an image that merely carries an orientation tag
    // would not pass as a turned one.
    reader.setAutoTransform(false);
    return reader.size();
}

class AssetPipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing_support::startRealCore(); }

    void SetUp() override
    {
        m_documents = makeTempDir(QStringLiteral("documents"));
        m_sources = makeTempDir(QStringLiteral("sources"));
        // The pipeline asks for the core and the documents folder through callbacks. The second
        // one captures the fixture, so the pipeline must not outlive it.
        m_pipeline = std::make_unique<AssetPipeline>([]() -> CoreLibApi& { return realCore(); },
                                                     [this] { return m_documents; });
    }

    void TearDown() override
    {
        // Background thumbnails finish before the folder goes.
        EXPECT_TRUE(waitUntil([&] { return m_pipeline->pendingThumbnails() == 0; }, 20000));
    }

    // An AssetStoreError thrown inside the coroutine comes out of this call, which the failure
    // tests rely on.
    StoredAsset store(const QString& path) { return runTask(m_pipeline->storeFile(path)); }
    QString source(const QString& name, const QByteArray& bytes)
    {
        return writeFile(m_sources + u'/' + name, bytes);
    }
    QStringList uploads() const { return filesBelow(m_documents + QStringLiteral("/uploads")); }
    QStringList staging() const { return filesBelow(m_documents + QStringLiteral("/cache/uploads")); }
    // Without a width the core is asked for the stored file itself; with one it may answer with a
    // thumbnail.
    QString resolve(const QString& url, std::optional<quint32> width = {})
    {
        return runTask(bridge::resolveImagePath(realCore(), m_documents, url, width));
    }

    QString m_documents;
    QString m_sources;
    std::unique_ptr<AssetPipeline> m_pipeline;
};

TEST_F(AssetPipelineTest, SameContentIsStoredOnceUnderItsDigest)
{
    const QByteArray png = encoded(picture(40, 30), "PNG");
    const QString first = source(QStringLiteral("first.png"), png);
    // The upper case extension is deliberate: it must be lowered, or the same content would get a
    // second stored path.
    const QString second = source(QStringLiteral("copy of first.PNG"), png);

    const StoredAsset a = store(first);
    const StoredAsset b = store(second);

    const QString digest = QFileInfo(a.storedPath).completeBaseName();
    // The checks below take the first 12 characters of the digest, so a wrong length ends the test
    // here.
    ASSERT_EQ(digest.size(), 64);
    EXPECT_EQ(a.storedPath, m_documents + u'/' + assetStoreRelativePath(digest, QStringLiteral("png")));
    // The url carries just the first 12 of the 64 digest characters, while the file name on disk
    // has all of them.
    EXPECT_EQ(a.url, QStringLiteral("quodo://assets/") + digest.left(12) + QStringLiteral(".png"));
    EXPECT_EQ(b.url, a.url);
    EXPECT_EQ(b.storedPath, a.storedPath);
    EXPECT_EQ(a.displayName, QStringLiteral("first.png"));
    EXPECT_EQ(b.displayName, QStringLiteral("copy of first.PNG"));
    EXPECT_TRUE(a.isImage);
    EXPECT_EQ(uploads().size(), 1); // a 40×30 image gets no thumbnails
    EXPECT_TRUE(staging().isEmpty());
    EXPECT_TRUE(QFile::exists(first) && QFile::exists(second)) << "the user's files are left alone";
    EXPECT_EQ(resolve(a.url), a.storedPath);
}

TEST_F(AssetPipelineTest, LargeImageIsShrunkAndGetsThumbnailsTheUrlResolvesTo)
{
    const StoredAsset asset = store(source(QStringLiteral("big.png"), encoded(picture(2400, 2200), "PNG")));
    // The shorter side is brought down to 2048 and the other follows: 2400 * 2048 / 2200 =
    // 2234.18, stored as 2234.
    EXPECT_EQ(storedSize(asset.storedPath), QSize(2234, 2048));
    ASSERT_TRUE(waitUntil([&] { return m_pipeline->pendingThumbnails() == 0; }, 20000));
    const QString digest = QFileInfo(asset.storedPath).completeBaseName();
    const QString folder = QFileInfo(asset.storedPath).path() + u'/';
    for (const int width : {640, 1200, 1600})
        EXPECT_EQ(storedSize(folder + digest + u'.' + QString::number(width) + QStringLiteral("w.png")).width(),
                  width);
    // A request gets the narrowest thumbnail that is at least as wide: for 700 the 640 one is too
    // small, so 1200 is chosen. 1700 exceeds the widest thumbnail, 1600, and falls back to the
    // stored image.
    EXPECT_EQ(resolve(asset.url, 700), folder + digest + QStringLiteral(".1200w.png"));
    EXPECT_EQ(resolve(asset.url, 1700), asset.storedPath);
    EXPECT_EQ(resolve(asset.url), asset.storedPath);
    EXPECT_TRUE(staging().isEmpty());
}

TEST_F(AssetPipelineTest, JpegIsTurnedUprightByItsExifOrientation)
{
    const StoredAsset asset =
        store(source(QStringLiteral("phone.jpg"), jpegWithOrientation(picture(60, 20), 6)));
    EXPECT_TRUE(asset.url.endsWith(QStringLiteral(".jpg")));
    // 60×20 turned by 90° is 20×60. Because storedSize ignores orientation tags, this shows that
    // the pixels themselves were turned.
    EXPECT_EQ(storedSize(asset.storedPath), QSize(20, 60));
}

TEST_F(AssetPipelineTest, GifAndSvgAreStoredAsTheyAreWithoutThumbnails)
{
    const StoredAsset gif = store(source(QStringLiteral("dot.gif"), kGif));
    const StoredAsset svg = store(source(QStringLiteral("box.svg"), kSvg));
    EXPECT_TRUE(gif.url.endsWith(QStringLiteral(".gif")));
    EXPECT_TRUE(svg.url.endsWith(QStringLiteral(".svg")));
    EXPECT_TRUE(gif.isImage && svg.isImage);
    QFile stored(svg.storedPath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), kSvg);
    // Checked without waiting, so no thumbnail work may even have been queued.
    EXPECT_EQ(m_pipeline->pendingThumbnails(), 0);
    EXPECT_EQ(uploads().size(), 2);
    // With no thumbnails to choose from, a requested width still resolves to the stored file.
    EXPECT_EQ(resolve(gif.url, 640), gif.storedPath);
    EXPECT_EQ(resolve(svg.url), svg.storedPath);
}

TEST_F(AssetPipelineTest, UndecodableImageFailsAtResizeAndLeavesNothingBehind)
{
    // Noise makes the compressed pixel data dominate the file, so cutting it in half leaves the
    // header intact and damages the image data.
    QByteArray truncated = encoded(picture(300, 200, true), "JPEG");
    truncated.truncate(truncated.size() / 2);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"cut.jpg", truncated},
                 {"notes.png", "just text"},
                 {"empty.webp", {}},
                 // Named svg, but no svg at all: not stored as it is.
                 {"page.svg", "<html><body><script>alert(1)</script></body></html>"}};
    for (const auto& c : cases) {
        // A plain EXPECT_THROW would not give access to the error, and its stage and message are
        // part of what is checked.
        try {
            store(source(QString::fromLatin1(c.name), c.bytes));
            ADD_FAILURE() << c.name << " was stored";
        } catch (const AssetStoreError& error) {
            EXPECT_EQ(error.stage(), AssetStoreError::Stage::Resize) << c.name;
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_TRUE(staging().isEmpty());
}

TEST_F(AssetPipelineTest, FilesThatAreNotImagesAreAttachments)
{
    // No extension: nothing says it is an image, even when its bytes are one.
    const StoredAsset bare = store(source(QStringLiteral("scan"), encoded(picture(10, 10), "PNG")));
    // The extension is lowered for the url, while the display name and the link text keep the
    // user's spelling.
    const StoredAsset pdf = store(source(QStringLiteral("Report.PDF"), "%PDF-1.4 ..."));
    EXPECT_FALSE(bare.isImage);
    EXPECT_TRUE(bare.url.endsWith(QStringLiteral(".bin")));
    EXPECT_EQ(bare.displayName, QStringLiteral("scan"));
    EXPECT_FALSE(pdf.isImage);
    EXPECT_TRUE(pdf.url.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(assetMarkdown(pdf), QStringLiteral("[Report.PDF](") + pdf.url + u')');
    EXPECT_THROW(store(m_sources + QStringLiteral("/missing.pdf")), AssetStoreError);
    // The two attachments only; the missing file added nothing.
    EXPECT_EQ(uploads().size(), 2);
}

TEST_F(AssetPipelineTest, PastedBytesTakeTheExtensionOfTheirFormat)
{
    // Pasted bytes come without a name, so the extension can come from the content alone.
    const struct {
        QByteArray bytes;
        const char* extension;
    } cases[] = {{encoded(picture(8, 8), "PNG"), ".png"},
                 {encoded(picture(8, 8), "JPEG"), ".jpg"},
                 {kGif, ".gif"},
                 {kSvg, ".svg"}};
    for (const auto& c : cases) {
        const StoredAsset asset = runTask(m_pipeline->storeImageBytes(c.bytes));
        EXPECT_TRUE(asset.url.endsWith(QString::fromLatin1(c.extension))) << asset.url.toStdString();
        EXPECT_TRUE(asset.isImage);
    }
    try {
        runTask(m_pipeline->storeImageBytes("plain text, not an image"));
        ADD_FAILURE() << "text was stored";
    } catch (const AssetStoreError& error) {
        // Bytes of no known image format already fail at Staging, whereas a file with an image
        // extension and bad content gets as far as Resize.
        EXPECT_EQ(error.stage(), AssetStoreError::Stage::Staging);
    }
    EXPECT_TRUE(staging().isEmpty());
}

TEST_F(AssetPipelineTest, QuickInsertsOfDifferentFilesDoNotOverwriteEachOther)
{
    QList<QByteArray> pictures;
    // Widths 20 to 23 make four different contents and therefore four digests.
    for (int i = 0; i < 4; ++i)
        pictures << encoded(picture(20 + i, 20), "PNG");
    QList<StoredAsset> stored;
    // The lambda captures by reference and its coroutine uses those captures after suspending, so
    // it is kept in a named variable that lives until runTask returns.
    auto all = [&]() -> QCoro::Task<void> {
        // QCoro tasks start running when they are called, so all eight stores are under way before
        // the first one is awaited.
        std::vector<QCoro::Task<StoredAsset>> running;
        for (int i = 0; i < pictures.size(); ++i) {
            running.push_back(m_pipeline->storeFile(source(QStringLiteral("p%1.png").arg(i), pictures[i])));
            running.push_back(m_pipeline->storeImageBytes(pictures[i]));
        }
        // Awaiting in start order puts the file store of picture i at index 2 * i and the byte
        // store of the same picture at 2 * i + 1.
        for (auto& task : running)
            stored << co_await std::move(task);
    };
    runTask(all());
    for (int i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(stored[2 * i].url, stored[2 * i + 1].url);
        QFile file(stored[2 * i].storedPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), pictures[i]);
    }
    // Eight stores leave four files, as both ways of storing a picture end at the same digest.
    EXPECT_EQ(uploads().size(), pictures.size());
}

TEST_F(AssetPipelineTest, HostileAssetUrlsAreRefusedThroughTheBridge)
{
    const StoredAsset asset = store(source(QStringLiteral("a.png"), encoded(picture(9, 9), "PNG")));
    const QString key = asset.url.mid(15, 12);
    // The target really exists, so a refusal below cannot be explained by a missing file.
    writeFile(m_documents + QStringLiteral("/secret.png"), encoded(picture(9, 9), "PNG"));
    // Covers plain and percent-encoded parent steps, a backslash, a path without the scheme, a key
    // one character short and an extension that does not belong to the asset.
    for (const QString& url : {QStringLiteral("quodo://assets/../secret.png"),
                               QStringLiteral("quodo://assets/%2e%2e/secret.png"),
                               QStringLiteral("quodo://assets/..%2fsecret.png"),
                               QStringLiteral("quodo://assets/") + key + QStringLiteral("/../../secret.png"),
                               QStringLiteral("quodo://assets/..\\secret.png"),
                               m_documents + QStringLiteral("/secret.png"),
                               QStringLiteral("quodo://assets/") + key.left(11) + QStringLiteral(".png"),
                               QStringLiteral("quodo://assets/") + key + QStringLiteral(".sh")}) {
        EXPECT_THROW(resolve(url), CoreCallError) << url.toStdString();
    }
    // The proper url still resolves, so the refusals are not just a resolver that rejects
    // everything.
    EXPECT_EQ(resolve(asset.url), asset.storedPath);
}

TEST(AssetPaths, ExtensionsNamesAndLinks)
{
    // nullopt means that no usable extension is left. A dot in a folder name does not count, nor
    // does one with nothing usable behind it.
    const struct {
        const char* path;
        std::optional<QString> extension;
    } extensions[] = {
        {"C:\\pics\\Photo.JPG", QStringLiteral("jpg")},
        {"/tmp/a.tar.gz", QStringLiteral("gz")},
        {"/tmp/my.folder/file", std::nullopt},
        {"/tmp/ends.with.", std::nullopt},
        {"noext", std::nullopt},
        {"/tmp/x. PNG ", QStringLiteral("png")},
        // Whatever could break the inserted link goes.
        {"/tmp/odd.a b", QStringLiteral("ab")},
        {"/tmp/odd.p\nng", QStringLiteral("png")},
        {"/tmp/odd.md)](x", QStringLiteral("mdx")},
        {"/tmp/odd.中文", std::nullopt},
        {"/tmp/odd.. ", std::nullopt},
    };
    for (const auto& c : extensions)
        EXPECT_EQ(assetExtensionFromPath(QString::fromLatin1(c.path)), c.extension) << c.path;

    EXPECT_EQ(assetBaseName(QStringLiteral("C:\\pics\\Photo.JPG")), QStringLiteral("Photo.JPG"));
    // With nothing behind the last separator the whole path is returned instead of an empty name.
    EXPECT_EQ(assetBaseName(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
    const QString digest = QStringLiteral("3fa2") + QString(60, u'0');
    // The first two pairs of digest characters become nested folders, here 3f and a2, and the file
    // name repeats the full digest.
    EXPECT_EQ(assetStoreRelativePath(digest, QStringLiteral("png")),
              QStringLiteral("uploads/3f/a2/") + digest + QStringLiteral(".png"));
    EXPECT_EQ(assetUrl(digest, QStringLiteral("png")), QStringLiteral("quodo://assets/3fa200000000.png"));

    StoredAsset link{QStringLiteral("quodo://assets/3fa200000000.pdf"), {}, QStringLiteral("a](b) [c].pdf"), false};
    // Brackets and parentheses in the name are escaped so that they cannot end the link text
    // early.
    EXPECT_EQ(assetMarkdown(link), QStringLiteral("[a\\]\\(b\\) \\[c\\].pdf](quodo://assets/3fa200000000.pdf)"));
    link.isImage = true;
    // An image link has an empty description, so the display name is dropped.
    EXPECT_EQ(assetMarkdown(link), QStringLiteral("![](quodo://assets/3fa200000000.pdf)"));
}

} // namespace
