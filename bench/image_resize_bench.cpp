// The core's resizeImage on a 24-megapixel photo (6000×4000 JPEG, as a phone or camera writes
// it) to the app's sizes (shorter side 2048, longer side 4096 → 3072×2048 JPEG), one call per
// iteration, wall time over all of libvips' threads.
//
//   peak_rss_mb      the process's peak resident memory after the runs (the core library lives
//                    in the application's process, so this is the figure that counts)
//   baseline_rss_mb  the peak before the first resize (program, libraries, libvips started)
//
// The photo is written by a child process first, so making it does not count in the peak.

#include "images/image_service.h"

#include <benchmark/benchmark.h>

#include <vips/vips8>

#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path g_photo;

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Smooth shapes with grain, so the JPEG has a camera-like size (several MB), not a flat one.
void writePhoto(const fs::path& path)
{
    corelib::ensureImageLibrary();
    vips::VImage xy = vips::VImage::xyz(6000, 4000);
    vips::VImage r = (xy[0] / 24) % 256;
    vips::VImage g = (xy[1] / 16) % 256;
    vips::VImage b = ((xy[0] + xy[1]) / 40) % 256;
    vips::VImage grain = vips::VImage::gaussnoise(6000, 4000, vips::VImage::option()->set("sigma", 12));
    vips::VImage photo = (r.bandjoin({g, b}) + grain).cast(VIPS_FORMAT_UCHAR);
    photo.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 92));
}

void BM_Resize24MegapixelJpeg(benchmark::State& state)
{
    corelib::ensureImageLibrary();
    const double baseline = peakRssMb();
    for (auto _ : state) {
        const std::string out = corelib::resizeImageFile(g_photo.string(), 2048, 4096);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.counters["baseline_rss_mb"] = baseline;
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["photo_mb"] = double(fs::file_size(g_photo)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Resize24MegapixelJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    const fs::path dir = fs::temp_directory_path() / ("tulm-resize-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    g_photo = dir / "photo.jpg";
    const pid_t child = fork();
    if (child == 0) {
        writePhoto(g_photo);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(g_photo))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(dir);
    return 0;
}
