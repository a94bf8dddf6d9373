// The preview's screenshot of a note whose page is about 10,000 px tall, as the user waits for
// it after choosing "Screenshot": the page built from the note, captured tile by tile in a
// hidden web view, the tiles stitched by the core and the image written where the user chose.
//
//   BM_ScreenshotTenThousandPx  the whole path; counters:
//       page_px          height of the stitched image
//       stitch_ms        the core's stitch of the same tiles on its own, after the capture
//       peak_added_mb    this process's peak resident memory during the capture above what it
//                        held before it (the core stitches in this process; the page is drawn
//                        in the web engine's helper processes, not counted)
//       peak_rss_mb      the process's peak resident memory during the capture
//
// The web engine has started before the timed runs (a screenshot is taken from an open
// preview): one capture sizes the note to the page height first. Runs headless unless
// QT_QPA_PLATFORM says otherwise (e.g. xcb under Xvfb).
#include "bench_home.h"
#include "bench_support.h"

#include "core_bridge/core_lib.h"
#include "platform/state_container.h"
#include "platform/web_engine_sandbox.h"
#include "services/app_documents.h"
#include "services/quodo_web_view_environment.h"
#include "services/repositories/images_repository.h"
#include "services/repositories/markdown_repository.h"
#include "utils/save_file_dialog.h"
#include "widgets/preview/screenshot/web_view_screenshot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

ProviderContainer* g_container = nullptr;
QWidget* g_window = nullptr;
QString g_note;
QString g_saveTo;

constexpr int kWidth = 800;
constexpr int kTargetHeight = 9900;

QString noteOf(int sections) {
    QString text = QStringLiteral("# Long note\n\n");
    for (int i = 1; i <= sections; ++i) {
        text += QStringLiteral(
                    "## Section %1\n\nA paragraph with *emphasis*, **strong** words, `code` and a "
                    "[link](https://example.com/%1), long enough to wrap over more than one line "
                    "of the page at its usual width.\n\n- item one\n- item two\n- item three\n\n"
                    "```cpp\nint f%1() {\n    return %1;\n}\n```\n\n"
                    "> A quoted line in section %1.\n\n中文段落：快速的棕色狐狸跳过了懒狗。\n\n")
                    .arg(i);
    }
    return text;
}

// A status line of this process in KiB.
double statusKib(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// The peak resident figure starts again from the current one.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString captureOnce(const QString& note) {
    const QString html =
        await(g_container->read(markdownRepositoryProvider).previewPage(note, AppBrightness::Light, true));
    return await(WebViewScreenshot::captureFullPage(g_window, *g_container, html, kWidth, std::nullopt));
}

int imageHeight(const QString& path) {
    return QImageReader(path).size().height();
}

void BM_ScreenshotTenThousandPx(benchmark::State& state) {
    SaveFileDialogs dialogs;
    dialogs.choose = [](const QString&, const QString&) { return g_saveTo; };
    int height = 0;
    double stitchMs = 0, peakAdded = 0, peak = 0;
    for (auto _ : state) {
        resetPeak();
        const double before = statusKib("VmRSS:");
        QString path;
        try {
            path = captureOnce(g_note);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        QFile image(path);
        if (!image.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no image");
            return;
        }
        const auto saved = saveFileWithDialog(dialogs, g_window, QStringLiteral("Save"),
                                              QStringLiteral("shot.jpg"), QStringLiteral("jpg"),
                                              image.readAll());
        state.PauseTiming();
        peak = statusKib("VmHWM:") / 1024.0;
        peakAdded = peak - before / 1024.0;
        height = saved ? imageHeight(*saved) : 0;
        const QString folder = QFileInfo(path).absolutePath();
        QElapsedTimer stitch;
        stitch.start();
        await(g_container->read(imagesRepositoryProvider)
                  .stitchWebScreenshots(folder, folder + QStringLiteral("/output.jpg"), 1.0f,
                                        quint32(height), quint32(WebViewScreenshot::kMaxTileHeight)));
        stitchMs = double(stitch.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["page_px"] = height;
    state.counters["stitch_ms"] = stitchMs;
    state.counters["peak_added_mb"] = peakAdded;
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_ScreenshotTenThousandPx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Sizes the note so its page is a little under kTargetHeight (the action refuses pages over
// 10,000 px); the captures start the web engine as well.
bool sizeTheNote() {
    int sections = 40;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int height = imageHeight(captureOnce(noteOf(sections)));
        if (height <= 0)
            return false;
        if (height <= 10000 && height >= kTargetHeight - 400) {
            g_note = noteOf(sections);
            return true;
        }
        sections = std::max(1, int(double(sections) * kTargetHeight / height));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QTemporaryDir home;
    useBenchHome(home);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    prepareWebViewEnvironment();
    applyWebEngineSandboxPolicy();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TulmNote"));
    QApplication::setApplicationName(QStringLiteral("TulmNote"));
    benchmark::Initialize(&argc, argv);

    await(startBenchCore(getAppDocumentsDirectory()));
    ProviderContainer container;
    container.overrideWith(coreLibApiProvider, [](Ref&) {
        return std::shared_ptr<CoreLibApi>(&benchCore(), [](auto*) {});
    });
    g_container = &container;
    QWidget window;
    window.resize(1400, 900);
    window.show();
    g_window = &window;
    g_saveTo = home.path() + QStringLiteral("/shot.jpg");
    try {
        if (!sizeTheNote()) {
            std::fprintf(stderr, "could not size the note to a page of about %d px\n", kTargetHeight);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the first capture failed: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
