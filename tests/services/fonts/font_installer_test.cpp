#include "services/fonts/font_installer.h"

#include "services/fonts/font_file_fixtures.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/font_paths.h"
#include "support/hostile_answers.h"
#include "support/loopback_http_server.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTest>
#include <QtConcurrent>

#include <zip.h>

#include <map>

namespace {

using testing_support::LoopbackHttpServer;
using testing_support::runTask;

using Entries = std::vector<std::pair<std::string, QByteArray>>;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray dejaVu(const char* name) {
    const QByteArray bytes = readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + name);
    EXPECT_FALSE(bytes.isEmpty()) << name;
    return bytes;
}

QByteArray makeZip(const Entries& entries) {
    const QString path = testing_support::makeTempDir(QStringLiteral("zip")) + "/a.zip";
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), bytes.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return readFile(path);
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList folderFiles(const QString& dir) {
    QStringList out = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return out;
}

class FontInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        regular = dejaVu("DejaVuSans.ttf");
        bold = dejaVu("DejaVuSans-Bold.ttf");
    }

    RemoteFontIndexItem item(const QString& id, const QByteArray& archive, QStringList paths) {
        RemoteFontIndexItem out;
        out.id = id;
        out.name = id + QStringLiteral(" Sans");
        out.sha256 = sha256(archive).toUpper();
        out.size = archive.size();
        out.version = QStringLiteral("1");
        for (const QString& p : paths)
            out.downloadUrls << server.baseUrl() + p;
        return out;
    }
    void serveZip(const std::string& path, const QByteArray& bytes) {
        server.serve("GET", path, 200, bytes.toStdString(), "application/zip");
    }
    FontInstallResult install(const RemoteFontIndexItem& i, bool registerRuntime = true) {
        return runTask(installer.installRemoteFont(documents, i, false,
                                                   [this](qint64 r, qint64 t) {
                                                       progress.push_back({r, t});
                                                   },
                                                   registerRuntime));
    }
    QString userFonts() const { return FontPaths::userFontsDir(documents); }
    QString tmp() const { return FontPaths::installTempDir(documents); }

    QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    LoopbackHttpServer server;
    QNetworkAccessManager client;
    FontManifestService manifests;
    std::vector<QString> registered;
    std::vector<std::pair<qint64, qint64>> progress;
    FontInstaller installer{&client, &manifests, {},
                            [this](QString, FontVariantFiles files, QString id) -> QCoro::Task<void> {
                                registered.push_back(id + ":" + files.regular);
                                co_return;
                            }};
    QByteArray regular;
    QByteArray bold;
};

TEST_F(FontInstallerTest, InstallsFlatFromTheFirstWorkingAddress) {
    const QByteArray zip = makeZip({{"fonts/S-Regular.ttf", regular},
                                    {"fonts\\S-Bold.ttf", bold},
                                    {"LICENSE.txt", "licence"},
                                    {"README.md", "skipped"},
                                    {"fonts/", {}}});
    server.serve("GET", "/one.zip", 404, "");
    serveZip("/two.zip", zip);
    const RemoteFontIndexItem i = item("S", zip, {"/one.zip", "/two.zip"});

    EXPECT_EQ(install(i), FontInstallResult::success());
    EXPECT_EQ(folderFiles(userFonts()),
              (QStringList{"LICENSE.txt", "S-Bold.ttf", "S-Regular.ttf", "manifest.json"}));
    EXPECT_EQ(readFile(userFonts() + "/S-Regular.ttf"), regular);
    EXPECT_TRUE(folderFiles(tmp()).isEmpty());
    const FontManifest manifest = manifests.read(documents);
    const InstalledFontEntry* entry = manifest.installed.find("S");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->files, (FontVariantFiles{"S-Regular.ttf", "S-Bold.ttf", std::nullopt, std::nullopt}));
    EXPECT_EQ(entry->zip, server.baseUrl() + "/two.zip");
    EXPECT_EQ(entry->sha256, i.sha256);
    EXPECT_EQ(entry->source, FontInstallSource::remote);
    EXPECT_EQ(registered, std::vector<QString>{"S:S-Regular.ttf"});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, zip.size());
}

// Licence texts are small: filler named like one, under the size the ratio check starts at,
// stays in the archive.
TEST_F(FontInstallerTest, OnlySmallTextsComeWithAFont) {
    Entries entries = {{"S-Regular.ttf", regular}, {"OFL.txt", QByteArray(4000, 'l')}};
    for (int n = 0; n < 8; ++n)
        entries.push_back({"filler-" + std::to_string(n) + ".txt", QByteArray(1024 * 1024 - 1, '\0')});
    // Each under the cap of one text, together over the cap of all of them.
    for (int n = 0; n < 6; ++n)
        entries.push_back({"notes-" + std::to_string(n) + ".txt", QByteArray(200 * 1024, 'n')});
    const QByteArray zip = makeZip(entries);
    serveZip("/s.zip", zip);
    EXPECT_EQ(install(item("S", zip, {"/s.zip"})), FontInstallResult::success());
    const QStringList files = folderFiles(userFonts());
    EXPECT_TRUE(files.contains("S-Regular.ttf"));
    EXPECT_TRUE(files.contains("OFL.txt"));
    qint64 total = 0;
    for (const QString& name : files) {
        EXPECT_FALSE(name.startsWith("filler-")) << name.toStdString();
        total += QFileInfo(userFonts() + "/" + name).size();
    }
    EXPECT_LE(total, regular.size() + 1024 * 1024 + 64 * 1024);
}

TEST_F(FontInstallerTest, ReinstallReplacesTheEntryInPlace) {
    const QByteArray zipA = makeZip({{"A-Regular.ttf", regular}});
    const QByteArray zipS = makeZip({{"S-Regular.ttf", regular}});
    serveZip("/a.zip", zipA);
    serveZip("/s.zip", zipS);
    ASSERT_TRUE(install(item("S", zipS, {"/s.zip"}), false).ok);
    ASSERT_TRUE(install(item("A", zipA, {"/a.zip"}), false).ok);
    const QDateTime first = manifests.read(documents).installed.find("S")->installedAt;
    QTest::qWait(5); // a later millisecond for the new stamp
    ASSERT_TRUE(install(item("S", zipS, {"/s.zip"}), false).ok);
    const FontManifest manifest = manifests.read(documents);
    EXPECT_EQ(manifest.installed.keys(), (QStringList{"S", "A"}));
    EXPECT_GT(manifest.installed.find("S")->installedAt, first);
    EXPECT_TRUE(registered.empty());
}

// A font file the user copied into the folder, recorded by no downloaded font, is theirs: an
// archive entry of the same name refuses the download; a licence text of that name stays.
TEST_F(FontInstallerTest, AFileTheUserPutThereIsNeverOverwritten) {
    QDir().mkpath(userFonts());
    const struct {
        const char* name;
        bool fontFile;
    } cases[] = {{"L-Regular.ttf", true}, {"LICENSE.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(userFonts()).removeRecursively();
        QDir().mkpath(userFonts());
        QFile loose(userFonts() + "/" + c.name);
        ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
        loose.write("the user's own");
        loose.close();
        const QByteArray zip = makeZip({{"L-Regular.ttf", regular}, {"LICENSE.txt", "licence"}});
        serveZip("/l.zip", zip);
        const FontInstallResult result = install(item("L", zip, {"/l.zip"}), false);
        EXPECT_EQ(result.ok, !c.fontFile);
        EXPECT_EQ(readFile(userFonts() + "/" + c.name), "the user's own");
        EXPECT_EQ(manifests.read(documents).installed.contains("L"), !c.fontFile);
    }
    // A font's own downloaded files are replaced by its reinstallation.
    const QByteArray zip = makeZip({{"L-Regular.ttf", bold}});
    serveZip("/l2.zip", zip);
    EXPECT_TRUE(install(item("L", zip, {"/l2.zip"}), false).ok);
    EXPECT_EQ(readFile(userFonts() + "/L-Regular.ttf"), bold);
}

TEST_F(FontInstallerTest, RefusedAndFailedInstallsChangeNothing) {
    // Another font is installed: its file and its entry must survive every case.
    const QByteArray zipO = makeZip({{"O-Regular.ttf", bold}});
    serveZip("/o.zip", zipO);
    ASSERT_TRUE(install(item("O", zipO, {"/o.zip"}), false).ok);
    const QByteArray manifestBefore = readFile(FontPaths::manifestFile(documents));
    const QStringList filesBefore = folderFiles(userFonts());

    QByteArray zeros(3 * 1024 * 1024, '\0');
    Entries many;
    for (int n = 0; n < 201; ++n)
        many.push_back({"f" + std::to_string(n) + ".txt", "x"});
    many.push_back({"S-Regular.ttf", regular});

    struct Case {
        const char* what;
        QByteArray archive;
        QString message;
        QString id = QStringLiteral("S");
        bool badDigest = false;
        int status = 200;
    };
    const QString refused = QStringLiteral("unsafe font archive refused");
    const Case cases[] = {
        {"manifest entry", makeZip({{"S-Regular.ttf", regular}, {"manifest.json", "{}"}}), refused},
        {"another font's file", makeZip({{"S-Regular.ttf", regular}, {"x/O-Regular.ttf", regular}}),
         refused},
        {"climbing name only", makeZip({{"../S-Regular.ttf", regular}, {"a/../../x.ttf", regular}}),
         QStringLiteral("no usable Regular font file")},
        {"no regular face", makeZip({{"S-Bold.ttf", bold}, {"LICENSE", "l"}}),
         QStringLiteral("no usable Regular font file")},
        {"ratio bomb", makeZip({{"S-Regular.ttf", zeros}}), refused},
        {"too many entries", makeZip(many), refused},
        {"a text named like a font", makeZip({{"S-Regular.ttf", "not a font at all"}}),
         QStringLiteral("unusable font file refused: S-Regular.ttf (not a font file the text "
                        "engine can open)")},
        {"a collection of 300 faces",
         makeZip({{"S-Regular.ttf", regular},
                  {"S-Extra.ttc", font_fixtures::sharedFaceCollection(regular, 300)}}),
         QStringLiteral("unusable font file refused: S-Extra.ttc (a collection of 300 faces, more "
                        "than 256)")},
        {"bad digest", makeZip({{"S-Regular.ttf", regular}}),
         QStringLiteral("the sha256 digest does not match"), QStringLiteral("S"), true},
        {"not a zip", "PK not really", QStringLiteral("installation failed")},
        {"unsafe id", makeZip({{"S-Regular.ttf", regular}}), QStringLiteral("installation failed"),
         QStringLiteral("../S")},
        {"mirror failing", makeZip({{"S-Regular.ttf", regular}}),
         QStringLiteral("every mirror failed"), QStringLiteral("S"), false, 503},
    };
    for (const Case& c : cases) {
        server.serve("GET", "/s.zip", c.status, c.archive.toStdString(), "application/zip");
        RemoteFontIndexItem i = item("S", c.archive, {"/s.zip"});
        i.id = c.id;
        if (c.badDigest)
            i.sha256 = QString(64, QLatin1Char('0'));
        const FontInstallResult result = install(i);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_EQ(folderFiles(userFonts()), filesBefore) << c.what;
        EXPECT_EQ(readFile(userFonts() + "/O-Regular.ttf"), bold) << c.what;
        EXPECT_EQ(readFile(FontPaths::manifestFile(documents)), manifestBefore) << c.what;
        EXPECT_TRUE(folderFiles(tmp()).isEmpty()) << c.what;
        EXPECT_FALSE(QFile::exists(documents + "/cache/fonts/x.ttf")) << c.what;
        EXPECT_FALSE(QFile::exists(documents + "/user/S-Regular.ttf")) << c.what;
    }
    EXPECT_TRUE(registered.empty());

    RemoteFontIndexItem noUrl = item("S", {}, {});
    EXPECT_EQ(install(noUrl), FontInstallResult::failed(QStringLiteral("no download address")));
}

TEST_F(FontInstallerTest, ConcurrentInstallsAndASyncWriterKeepEveryEntry) {
    const QByteArray zipA = makeZip({{"A-Regular.ttf", regular}});
    const QByteArray zipB = makeZip({{"B-Regular.ttf", bold}});
    serveZip("/a.zip", zipA);
    serveZip("/b.zip", zipB);
    // A writer on another thread, as the sync worker is, adds entries meanwhile.
    auto syncWrites = [this] {
        for (int n = 0; n < 20; ++n)
            manifests.update(documents, [n](FontManifest m) {
                InstalledFontEntry e;
                e.displayName = QStringLiteral("L%1").arg(n);
                e.source = FontInstallSource::local;
                e.files.regular = QStringLiteral("L%1.ttf").arg(n);
                e.installedAt = QDateTime::currentDateTimeUtc();
                return FontManifestService::upsertInstalled(std::move(m), e.displayName, e);
            });
    };
    QFuture<void> sync = QtConcurrent::run(syncWrites);
    auto both = [&]() -> QCoro::Task<std::pair<FontInstallResult, FontInstallResult>> {
        auto a = installer.installRemoteFont(documents, item("A", zipA, {"/a.zip"}), false, {}, false);
        auto b = installer.installRemoteFont(documents, item("B", zipB, {"/b.zip"}), true, {}, false);
        auto ra = co_await a;
        auto rb = co_await b;
        co_return std::pair{ra, rb};
    };
    const auto [a, b] = runTask(both());
    sync.waitForFinished();
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(b.ok);
    const FontManifest manifest = manifests.read(documents);
    EXPECT_EQ(manifest.installed.size(), 22);
    EXPECT_TRUE(manifest.installed.contains("A"));
    ASSERT_TRUE(manifest.installed.contains("B"));
    EXPECT_TRUE(manifest.installed.find("B")->isProtected);
    EXPECT_TRUE(folderFiles(tmp()).isEmpty());
}

TEST_F(FontInstallerTest, HostileMirrorsFailTheInstallAndLeaveNoFile) {
    namespace hostile = testing_support::hostile;
    const QByteArray zip = makeZip({{"S-Regular.ttf", regular}});
    LoopbackHttpServer elsewhere;
    serveZip("/ok.zip", zip);
    elsewhere.serve("GET", "/s.zip", 200, zip.toStdString(), "application/zip");
    const hostile::Stopping stopping = [this] { return server.isStopping(); };
    // Short enough that a trickling mirror ends the test soon.
    FontInstaller impatient{&client, &manifests, {{5000, 5000, 1500}, {}}};

    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
        qint64 listedSize;
    };
    const Case cases[] = {
        {"endless", [&](httplib::Response& r) { hostile::endlessBody(r, stopping); }, zip.size()},
        {"larger than the index lists",
         [&](httplib::Response& r) { r.set_content(zip.toStdString(), "application/zip"); },
         zip.size() - 1},
        {"trickling", [&](httplib::Response& r) { hostile::tricklingBody(r, 20, stopping); },
         zip.size()},
        {"redirected to another host",
         [&](httplib::Response& r) {
             hostile::redirectTo(r,
                                 "http://localhost:" + std::to_string(elsewhere.port()) + "/s.zip");
         },
         zip.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.on("GET", "/s.zip",
                  [&c](const httplib::Request&, httplib::Response& r) { c.answer(r); });
        RemoteFontIndexItem i = item("S", zip, {"/s.zip"});
        i.size = c.listedSize;
        EXPECT_EQ(runTask(impatient.installRemoteFont(documents, i, false, {}, false)),
                  FontInstallResult::failed(QStringLiteral("every mirror failed")));
        EXPECT_TRUE(folderFiles(tmp()).isEmpty());
        EXPECT_FALSE(QFile::exists(userFonts() + "/S-Regular.ttf"));
    }
    EXPECT_TRUE(elsewhere.requests().empty());

    // The archive of the listed size from the next mirror installs.
    RemoteFontIndexItem i = item("S", zip, {"/s.zip", "/ok.zip"});
    EXPECT_EQ(runTask(impatient.installRemoteFont(documents, i, false, {}, false)),
              FontInstallResult::success());
}

} // namespace
