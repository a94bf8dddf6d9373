// One hostile input, run once in this process: an image handed to the core's resize, a property
// YAML document parsed as the editor parses it, a user command script, a large command file
// listed. Prints one line of JSON: how long the call took to answer, the process's peak resident
// memory (the core runs inside the application's process, so this is the figure that counts),
// the baseline before the call, and what the call answered.
//
//   hostile_input_case <case> <scratch folder>
//   hostile_input_case --list
//
// bench/hostile/hostile_bench.py runs every case in a process of its own, against this build and
// an earlier one in turn, and prints medians with min and max.

#include "../tests/core/hostile_image_fixtures.h"
#include "../tests/widgets/common/json_editor/logic/hostile_yaml_fixtures.h"

#include "images/image_service.h"
#include "commands/commands_module.h"
#include "commands/user_script.h"
#include "widgets/common/json_editor/logic/meta_yaml_serializer.h"

#include <vips/vips8>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text.substr(0, 300)) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            out += ' ';
        else
            out += c;
    }
    return out + "\"";
}

struct Prepared {
    std::function<std::string()> run; // the call; answers "ok ..." or the error text
};

// ---- images: the files are written before the baseline is taken

// Large pngs take longer to write than to check: with TULM_HOSTILE_FIXTURES set they are made
// once in that folder and kept for the next runs.
fs::path noisyPng(const fs::path& scratchPath, int side)
{
    fs::path path = scratchPath;
    if (const char* keep = std::getenv("TULM_HOSTILE_FIXTURES"); keep && *keep) {
        fs::create_directories(keep);
        path = fs::path(keep) / ("checks-" + std::to_string(side) + ".png");
        if (fs::exists(path))
            return path;
    }
    // Flat with a little structure: a real png of a few megabytes.
    vips::VImage xy = vips::VImage::xyz(side, side);
    vips::VImage band = ((xy[0] / 64 + xy[1] / 64) % 2) * 255;
    band.cast(VIPS_FORMAT_UCHAR).bandjoin({band.cast(VIPS_FORMAT_UCHAR), band.cast(VIPS_FORMAT_UCHAR)})
        .pngsave((path.string() + ".partial").c_str(), vips::VImage::option()->set("compression", 9));
    fs::rename(path.string() + ".partial", path);
    return path;
}

Prepared resize(fs::path file)
{
    return {[file] {
        try {
            const std::string out = corelib::resizeImageFile(file.string(), 2048, 4096);
            return "ok " + fs::path(out).filename().string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }};
}

// ---- YAML

Prepared yaml(QString text)
{
    return {[text] {
        const MetaYamlParseResult result = MetaYamlSerializer::parse(text);
        if (std::holds_alternative<MetaYamlParseOk>(result))
            return std::string("ok");
        return toString(result).toStdString();
    }};
}

// ---- scripts: how long the call takes to answer

Prepared script(std::string body)
{
    return {[body] {
        corelib::UserScriptLimits limits;
        const auto noEditor = [](const std::string&) -> std::optional<std::string> {
            return std::nullopt;
        };
        try {
            const auto result = corelib::runUserScript("bench", body, noEditor, limits);
            return "ok " + result.value_or("(none)").substr(0, 40);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }};
}

// A shutdown while the script sits in a built-in: how long the stop waits.
Prepared stopDuring(std::string body)
{
    return {[body] {
        corelib::CommandsModule service;
        std::string failure = "ok";
        const fs::path dir = fs::temp_directory_path() / ("tulm-hostile-stop-" + std::to_string(::getpid()));
        fs::create_directories(dir / "user");
        std::ofstream(dir / "user" / "user_commands.yaml")
            << "commands:\n  - id: slow\n    name: Slow\n    script: |\n      " << body << "\n";
        service.setLog([](const std::string&) {});
        service.getCommands(dir.string(), corelib::CommandType::user, std::nullopt);
        std::thread running([&] {
            try {
                service.run("slow", [](const std::string&) -> std::optional<std::string> {
                    return std::nullopt;
                });
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto stoppedAt = std::chrono::steady_clock::now();
        service.stopUserScripts();
        running.join();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stoppedAt).count();
        fs::remove_all(dir);
        return "stop waited " + std::to_string(int(ms)) + " ms: " + failure;
    }};
}

// ---- command files

Prepared commandFile(const fs::path& dir)
{
    fs::create_directories(dir / "user");
    std::ofstream out(dir / "user" / "user_commands.yaml");
    out << "commands:\n";
    for (int k = 0; k < 150000; ++k)
        out << "  - {id: c" << k << ", name: Command " << k << ", description: Does thing number " << k
            << ", script: \"return " << k << ";\"}\n";
    out.close();
    return {[dir] {
        corelib::CommandsModule service;
        service.setLog([](const std::string&) {});
        // Two listings, as the palette lists when it opens and again when it filters.
        std::size_t count = 0;
        for (int i = 0; i < 2; ++i)
            count = service.getCommands(dir.string(), corelib::CommandType::user, std::nullopt).size();
        return "ok " + std::to_string(count) + " commands listed";
    }};
}

using Maker = std::function<Prepared(const fs::path& scratch)>;

const std::map<std::string, Maker>& cases()
{
    static const std::map<std::string, Maker> all{
        {"image.gif-declaring-65535x65535",
         [](const fs::path& d) { return resize(hostile_images::declaredGif(d / "a.gif", 65535, 65535)); }},
        {"image.gif-declaring-20000x20000",
         [](const fs::path& d) { return resize(hostile_images::declaredGif(d / "b.gif", 20000, 20000)); }},
        {"image.gif-declaring-40000x40000",
         [](const fs::path& d) { return resize(hostile_images::declaredGif(d / "c.gif", 40000, 40000)); }},
        {"image.png-30000x30000-real",
         [](const fs::path& d) { return resize(noisyPng(d / "d.png", 30000)); }},
        {"image.png-10000x10000-largest-accepted",
         [](const fs::path& d) { return resize(noisyPng(d / "e.png", 10000)); }},
        {"image.jpeg-with-corrupt-data",
         [](const fs::path& d) { return resize(hostile_images::corruptJpeg(d / "f.jpg")); }},
        {"yaml.aliases-9-levels-430-bytes", [](const fs::path&) { return yaml(hostile_yaml::nestedAliases(9)); }},
        {"yaml.aliases-8-levels", [](const fs::path&) { return yaml(hostile_yaml::nestedAliases(8)); }},
        {"yaml.keys-40000", [](const fs::path&) { return yaml(hostile_yaml::manyKeys(40000)); }},
        {"yaml.keys-200000", [](const fs::path&) { return yaml(hostile_yaml::manyKeys(200000)); }},
        {"yaml.scalar-50MB", [](const fs::path&) { return yaml(hostile_yaml::longScalar(50'000'000)); }},
        {"script.join-20M", [](const fs::path&) { return script("return new Array(20000000).join('z').length;"); }},
        {"script.sort-4M",
         [](const fs::path&) {
             return script("var a = []; for (var i = 0; i < 4000000; i++) a.push((i * 7919) % 4000000);"
                           " a.sort(); return 'sorted';");
         }},
        {"script.indexOf-50M",
         [](const fs::path&) { return script("return new Array(50000000).indexOf(1);"); }},
        {"script.regex-backtracking",
         [](const fs::path&) { return script("return /(a+)+$/.test(new Array(40).join('a') + '!');"); }},
        {"script.small-objects-until-the-cap",
         [](const fs::path&) { return script("var all = []; for (;;) all.push({ n: all.length });"); }},
        {"script.chain-1M-deep",
         [](const fs::path&) {
             return script("var o = {}; for (var i = 0; i < 1000000; i++) o = { next: o }; return 'built';");
         }},
        {"script.stop-during-join-20M",
         [](const fs::path&) { return stopDuring("return new Array(20000000).join('z').length;"); }},
        {"script.stop-during-small-objects",
         [](const fs::path&) { return stopDuring("var all = []; for (;;) all.push({ n: all.length });"); }},
        {"commands.file-10MB-150000-entries", [](const fs::path& d) { return commandFile(d / "docs"); }},
    };
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& [name, maker] : cases())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc != 3 || !cases().contains(argv[1])) {
        std::fprintf(stderr, "usage: %s <case> <scratch folder> | --list\n", argv[0]);
        return 2;
    }
    const fs::path scratch(argv[2]);
    fs::create_directories(scratch);
    corelib::ensureImageLibrary();
    const Prepared prepared = cases().at(argv[1])(scratch);
    const double baseline = peakRssMb();
    const auto start = std::chrono::steady_clock::now();
    const std::string outcome = prepared.run();
    const double answeredMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"case\": %s, \"answered_ms\": %.1f, \"peak_rss_mb\": %.1f, \"baseline_rss_mb\": %.1f, "
                "\"outcome\": %s}\n",
                jsonText(argv[1]).c_str(), answeredMs, peakRssMb(), baseline, jsonText(outcome).c_str());
    std::fflush(stdout);
    // An abandoned script engine may still run; the process ends without waiting for it.
    std::_Exit(0);
}
