#include "services/fonts/font_runtime_loader.h"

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
            if (!line.contains(QLatin1String("weightProbe")))
                return;
            QMutexLocker lock(&m_mutex);
            m_lines << line;
        });
    }
    ~ProbeLines() { appLog().setObserver({}); }
    QStringList lines() {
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
        m_pool->start([gate = m_gate] {
            gate->holding.release();
            gate->letGo.acquire();
        });
        m_gate->holding.acquire();
    }
    ~HeldPool() { release(); }
    void release() {
        if (std::exchange(m_released, true))
            return;
        m_gate->letGo.release();
        m_pool->setMaxThreadCount(m_maxThreads);
    }

private:
    struct Gate {
        QSemaphore holding;
        QSemaphore letGo;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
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

    ProbeLines probe;
    HeldPool held;
    runTask(FontRuntimeLoader::ensureLoaded(documents, files, QStringLiteral("Probed")));
    EXPECT_TRUE(FontRuntimeLoader::isLoaded(QStringLiteral("Probed")));
    // The event loop goes on while the probe waits for a worker.
    bool turned = false;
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
    FontVariantFiles huge;
    huge.regular = QStringLiteral("Huge-Regular.ttc");
    EXPECT_THROW(runTask(FontRuntimeLoader::ensureLoaded(documents, huge, QStringLiteral("Huge"))),
                 StateError);
    EXPECT_FALSE(FontRuntimeLoader::isLoaded(QStringLiteral("Huge")));
    FontVariantFiles mixed;
    mixed.regular = QStringLiteral("Mixed-Regular.ttf");
    mixed.bold = QStringLiteral("Mixed-Bold.ttc");
    runTask(FontRuntimeLoader::ensureLoaded(documents, mixed, QStringLiteral("Mixed")));
    EXPECT_EQ(FontRuntimeLoader::realFamilies(QStringLiteral("Mixed")),
              QStringList{QStringLiteral("DejaVu Sans")});
}

} // namespace
