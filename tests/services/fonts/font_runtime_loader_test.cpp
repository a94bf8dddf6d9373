/*
 * Drives FontRuntimeLoader with real DejaVu files copied into temporary font directories, and
 * judges it by its results and by the lines it logs. Two helpers watch the application log through
 * its observer, and a third occupies the application-bound pool so that queued work can be held
 * back and let go at a chosen moment. Coroutines are run to completion with runTask. The loader is
 * asked about a font by family name alone, so each load scenario uses a family name of its own.
 */
#include "services/fonts/font_runtime_loader.h"

#include "models/fonts/font_variant_utils.h"
#include "platform/app_error.h"
#include "platform/application_bound_pool.h"
#include "platform/logger.h"
#include "services/fonts/font_file_fixtures.h"
#include "services/fonts/font_paths.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Weight probe lines, which arrive from a worker.
class ProbeLines {
public:
    ProbeLines() {
        appLog().setObserver([this](LogLevel, const QString& line) {
            // Other lines are turned away before the lock, so unrelated logging does not contend
            // for the mutex.
            if (!line.contains(QLatin1String("weightProbe")))
                return;
            QMutexLocker lock(&m_mutex);
            m_lines << line;
        });
    }
    // The observer captures this, so it has to be removed before the members go; a later log line
    // would otherwise reach a destroyed object.
    ~ProbeLines() { appLog().setObserver({}); }
    QStringList lines() {
        // The list is copied under the lock, so the caller can inspect its copy while a worker
        // appends to the original.
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    QMutex m_mutex;
    QStringList m_lines;
};

// Keeps the application-bound pool's one worker busy until released, so what is handed to it
// waits in its queue.
class HeldPool {
public:
    HeldPool() : m_pool(applicationBoundPool()), m_maxThreads(m_pool->maxThreadCount()) {
        m_pool->setMaxThreadCount(1);
        // The job holds its own reference to the gate. After release() the HeldPool may be
        // destroyed before the job has returned from acquire(), and the semaphores must still
        // exist then.
        m_pool->start([gate = m_gate] {
            gate->holding.release();
            gate->letGo.acquire();
        });
        // Blocks until the job has started, so that the pool thread is already taken when the
        // constructor returns.
        m_gate->holding.acquire();
    }
    ~HeldPool() { release(); }
    void release() {
        // The test releases by hand and the destructor calls this again. The exchange lets only
        // the first call through, so the semaphore is released once and the thread limit is
        // restored once.
        if (std::exchange(m_released, true))
            return;
        m_gate->letGo.release();
        // The pool is not owned here and goes on being used after this object, so it gets its
        // former limit back.
        m_pool->setMaxThreadCount(m_maxThreads);
    }

private:
    struct Gate {
        // Both semaphores start at zero. The job signals holding to the constructor, and release()
        // signals letGo to the job.
        QSemaphore holding;
        QSemaphore letGo;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    // Must stay declared before m_maxThreads, whose initialiser calls through this pointer;
    // members are initialised in the order of declaration.
    QThreadPool* m_pool;
    int m_maxThreads;
    bool m_released = false;
};

TEST(FontRuntimeLoaderTest, WeightProbeMeasuresOnAWorkerWithoutHoldingTheLoad) {
    const QString documents = testing_support::makeTempDir(QStringLiteral("probe"));
    const QString fonts = FontPaths::userFontsDir(documents);
    ASSERT_TRUE(QDir().mkpath(fonts));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                            fonts + QStringLiteral("/Probed-Regular.ttf")));
    FontVariantFiles files;
    files.regular = QStringLiteral("Probed-Regular.ttf");

    // The observer and the held pool are both in place before the load starts, so no probe line
    // can be missed and no probe can run early.
    ProbeLines probe;
    HeldPool held;
    // The pool's only thread is blocked here, so a load that waited for its weight probe would not
    // finish.
    runTask(FontRuntimeLoader::ensureLoaded(documents, files, QStringLiteral("Probed")));
    EXPECT_TRUE(FontRuntimeLoader::isLoaded(QStringLiteral("Probed")));
    // The event loop goes on while the probe waits for a worker.
    bool turned = false;
    // A zero timer fires only when the event loop turns. Once it has fired, the empty list shows
    // that the probe is still queued and was not run on this thread.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_TRUE(probe.lines().isEmpty());

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !probe.lines().isEmpty(); }));
    EXPECT_TRUE(probe.lines().first().contains(QLatin1String("family=Probed weightProbe")))
        << probe.lines().first().toStdString();
}

TEST(FontRuntimeLoaderTest, FilesThatAreNoUsableFontsAreLeftOut) {
    const QByteArray sans = font_fixtures::dejaVu("DejaVuSans.ttf");
    // An empty why means the bytes are usable. The collection of exactly 256 faces sits on the
    // limit and passes, while the one of 10,000 is refused with both numbers in the reason. Plain
    // words and an empty array give the same reason.
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QString> why;
    } cases[] = {
        {"a font", sans, std::nullopt},
        {"a collection of 256 faces", font_fixtures::sharedFaceCollection(sans, 256), std::nullopt},
        {"a collection of 10,000 faces", font_fixtures::sharedFaceCollection(sans, 10000),
         QStringLiteral("a collection of 10000 faces, more than 256")},
        {"a text", "not a font, only words",
         QStringLiteral("not a font file the text engine can open")},
        {"nothing", {}, QStringLiteral("not a font file the text engine can open")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FontRuntimeLoader::whyUnusable(c.bytes), c.why);
    }

    // A font made only of such a collection registers nothing; one beside a usable face
    // registers the usable one.
    const QString documents = testing_support::makeTempDir(QStringLiteral("big"));
    const QString fonts = FontPaths::userFontsDir(documents);
    ASSERT_TRUE(QDir().mkpath(fonts));
    for (const QString& name :
         {QStringLiteral("/Huge-Regular.ttc"), QStringLiteral("/Mixed-Bold.ttc")}) {
        QFile file(fonts + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(font_fixtures::sharedFaceCollection(sans, 10000));
    }
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                            fonts + QStringLiteral("/Mixed-Regular.ttf")));
    // The only declared file is refused, so nothing is left to register: the load throws and the
    // family does not count as loaded.
    FontVariantFiles huge;
    huge.regular = QStringLiteral("Huge-Regular.ttc");
    EXPECT_THROW(runTask(FontRuntimeLoader::ensureLoaded(documents, huge, QStringLiteral("Huge"))),
                 StateError);
    EXPECT_FALSE(FontRuntimeLoader::isLoaded(QStringLiteral("Huge")));
    // Here the refused collection is only the bold face, so the load completes without throwing.
    // realFamilies gives the name stored in the usable font, not the name "Mixed" it was loaded
    // under.
    FontVariantFiles mixed;
    mixed.regular = QStringLiteral("Mixed-Regular.ttf");
    mixed.bold = QStringLiteral("Mixed-Bold.ttc");
    runTask(FontRuntimeLoader::ensureLoaded(documents, mixed, QStringLiteral("Mixed")));
    EXPECT_EQ(FontRuntimeLoader::realFamilies(QStringLiteral("Mixed")),
              QStringList{QStringLiteral("DejaVu Sans")});
}

} // namespace

namespace {

// The load order: declared faces first, then the font's other single-font files on disk, and
// a collection on disk only when a face names it or it carries a bold-slot word.
TEST(FontRuntimeLoaderOrder, DeclaredFacesFirstThenTheFontsOwnFiles) {
    // In the second case S-B.ttf, S-I.ttf and S-BI.ttf are not in the disk list and still keep
    // their places. Of the two collections on disk only S-SemiBold.ttc is added. In the last case
    // the same file is declared and on disk, and is listed once.
    const struct {
        const char* what;
        FontVariantFiles declared;
        QStringList disk;
        QStringList order;
    } cases[] = {
        {"bold filled from disk",
         {"S-Regular.ttf", std::nullopt, std::nullopt, std::nullopt},
         {"S-Regular.ttf", "S-Bold.ttf", "S-Medium.ttf", "S-Light.ttf"},
         {"S-Regular.ttf", "S-Bold.ttf", "S-Medium.ttf", "S-Light.ttf"}},
        {"collections on disk only with a bold-slot word",
         {"S-Regular.ttf", "S-B.ttf", "S-I.ttf", "S-BI.ttf"},
         {"S-Bold.ttc", "S-SemiBold.ttc", "S-Regular.ttf"},
         {"S-Regular.ttf", "S-B.ttf", "S-I.ttf", "S-BI.ttf", "S-SemiBold.ttc"}},
        {"another font's files only when declared",
         {"S-Regular.ttf", "Other-Bold.ttf", std::nullopt, std::nullopt},
         {"Other-Bold.ttf", "Other-Italic.ttf", "S-Regular.ttf"},
         {"S-Regular.ttf", "Other-Bold.ttf"}},
        {"a collection declared as regular comes first",
         {"S-Regular.ttc", std::nullopt, std::nullopt, std::nullopt},
         {"S-Regular.ttc"},
         {"S-Regular.ttc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The declared faces are first completed from the disk list and given their fallbacks, so
        // the order is checked on resolved faces, not on the raw declaration.
        const FontVariantFiles resolved = FontVariantUtils::resolveFallback(
            FontVariantUtils::reconcileMissingVariants(c.declared, c.disk, QStringLiteral("S")));
        EXPECT_EQ(FontRuntimeLoader::loadOrder(resolved, c.disk, QStringLiteral("S")), c.order);
    }
}

// Lines that say a file was handed to the engine for `family`.
class AddFontLines {
public:
    // The prefix includes the space after the family and the word addFont, so lines of a family
    // whose name merely begins the same way do not count.
    explicit AddFontLines(QString family) : m_prefix("family=" + family + " addFont ") {
        appLog().setObserver([this](LogLevel, const QString& line) {
            QMutexLocker lock(&m_mutex);
            if (line.contains(m_prefix))
                ++m_count;
            // Unlike the addFont lines, cache hits are counted without looking at the family.
            if (line.contains(QLatin1String("cache-hit")))
                ++m_cacheHits;
        });
    }
    ~AddFontLines() { appLog().setObserver({}); }
    int count() {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }
    int cacheHits() {
        QMutexLocker lock(&m_mutex);
        return m_cacheHits;
    }

private:
    QString m_prefix;
    QMutex m_mutex;
    int m_count = 0;
    int m_cacheHits = 0;
};

TEST(FontRuntimeLoaderLoads, ConcurrentCallsShareOneReadAndALoadedFamilyTouchesNoDisk) {
    const QString documents = testing_support::makeTempDir(QStringLiteral("shared"));
    const QString fonts = FontPaths::userFontsDir(documents);
    ASSERT_TRUE(QDir().mkpath(fonts));
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            fonts + "/Shared-Regular.ttf"));
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            fonts + "/Shared-Bold.ttf"));
    const QString family = QStringLiteral("Shared");
    FontVariantFiles declared;
    declared.regular = QStringLiteral("Shared-Regular.ttf");
    AddFontLines lines(family);
    // QCoro tasks begin running when they are called, so the first load is already under way when
    // the second is requested. Neither is awaited until both exist.
    auto first = FontRuntimeLoader::ensureLoaded(documents, declared, family);
    auto second = FontRuntimeLoader::ensureLoaded(documents, declared, family);
    // The tasks are taken by value, so the coroutine's frame owns them across its suspensions. The
    // lambda captures nothing that could go out of scope meanwhile.
    auto both = [](QCoro::Task<void> a, QCoro::Task<void> b) -> QCoro::Task<void> {
        co_await a;
        co_await b;
    };
    runTask(both(std::move(first), std::move(second)));
    EXPECT_TRUE(FontRuntimeLoader::isLoaded(family));
    // The regular file is declared and the bold one is found on disk, which makes two. Two
    // separate loads would have logged four.
    EXPECT_EQ(lines.count(), 2) << "each of the two files is read once";
    // Loaded: even with its files gone the family answers at once.
    QDir(fonts).removeRecursively();
    runTask(FontRuntimeLoader::ensureLoaded(documents, declared, family));
    EXPECT_EQ(lines.count(), 2);
    // The single hit belongs to the third call; the second, concurrent call joined the running
    // load and was not logged as a hit.
    EXPECT_EQ(lines.cacheHits(), 1);
}

// The load's debug block names the font's files on disk and which faces fell back to the
// regular file; a bold face taken from disk is reported at information level.
TEST(FontRuntimeLoaderLoads, TheLoadDescribesTheFilesItFoundAndTheFacesThatFellBack) {
    const QString documents = testing_support::makeTempDir(QStringLiteral("described"));
    const QString fonts = FontPaths::userFontsDir(documents);
    ASSERT_TRUE(QDir().mkpath(fonts));
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            fonts + "/Described-Regular.ttf"));
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            fonts + "/Described-Bold.ttf"));
    // This file belongs to another font in the same directory and must not turn up among the
    // matching names.
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            fonts + "/Other-Regular.ttf"));
    QMutex mutex;
    QList<std::pair<LogLevel, QString>> lines;
    appLog().setObserver([&](LogLevel level, const QString& line) {
        QMutexLocker lock(&mutex);
        if (line.contains(QLatin1String("Described")))
            lines.append({level, line});
    });
    FontVariantFiles declared;
    declared.regular = QStringLiteral("Described-Regular.ttf");
    runTask(FontRuntimeLoader::ensureLoaded(documents, declared, QStringLiteral("Described")));
    // The observer refers to local variables, and the loop below reads the list without the mutex,
    // so it is taken off first.
    appLog().setObserver({});
    QString block;
    bool boldFilled = false;
    for (const auto& [level, line] : lines) {
        if (level == LogLevel::Debug && line.contains(QLatin1String("diskMatching=")))
            block = line;
        boldFilled = boldFilled || (level == LogLevel::Info &&
                                    line.contains(QLatin1String("Described-Bold.ttf")));
    }
    ASSERT_FALSE(block.isEmpty());
    // Takes the text after the marker and cuts it at the line's end: "diskMatching=A.ttf, B.ttf"
    // followed by further lines gives "A.ttf, B.ttf". The names are sorted afterwards, so the
    // order in which the disk was listed does not matter.
    const QString matching =
        block.section(QLatin1String("diskMatching="), 1).section(QLatin1Char('\n'), 0, 0);
    QStringList names = matching.split(QStringLiteral(", "));
    names.sort();
    EXPECT_EQ(names, (QStringList{"Described-Bold.ttf", "Described-Regular.ttf"}));
    // A bold file is on disk, so bold keeps a face of its own; there is no italic file, so italic
    // falls back to the regular one.
    EXPECT_TRUE(block.contains(QLatin1String("boldCollapsedToRegular=false italicCollapsed=true")))
        << block.toStdString();
    EXPECT_TRUE(boldFilled);
}

TEST(FontRuntimeLoaderLoads, AFailedLoadIsForgottenAndTheNextCallLoads) {
    const QString documents = testing_support::makeTempDir(QStringLiteral("retry"));
    const QString fonts = FontPaths::userFontsDir(documents);
    const QString family = QStringLiteral("Retry");
    FontVariantFiles declared;
    declared.regular = QStringLiteral("Retry-Regular.ttf");
    // The exception is caught by hand because its text is checked too. If nothing is thrown,
    // ADD_FAILURE records that.
    try {
        runTask(FontRuntimeLoader::ensureLoaded(documents, declared, family));
        ADD_FAILURE() << "a missing regular face loads nothing";
    } catch (const std::exception& error) {
        EXPECT_TRUE(errorText(error).contains(QStringLiteral("font file missing, cannot load")))
            << errorText(error).toStdString();
    }
    EXPECT_FALSE(FontRuntimeLoader::isLoaded(family));
    // The directory and the file appear only now. The next call has the same arguments as the
    // failed one, so a remembered failure would show up as a second throw.
    ASSERT_TRUE(QDir().mkpath(fonts));
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            fonts + "/Retry-Regular.ttf"));
    runTask(FontRuntimeLoader::ensureLoaded(documents, declared, family));
    EXPECT_TRUE(FontRuntimeLoader::isLoaded(family));
}

} // namespace
