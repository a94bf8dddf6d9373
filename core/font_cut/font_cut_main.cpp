// tulm-font-cut: cuts the CJK faces one PDF job needs, for the core library, which starts it
// beside the typesetter. Cutting a face for a note with tens of thousands of distinct characters
// takes hundreds of megabytes for a moment; made here, that memory goes back with the process
// instead of staying in the application's heap.
//
//   tulm-font-cut --kept FOLDER --text FILE --out FOLDER [--family NAME]... FONT...
//
// Writes into --out the faces of the FONT files whose family is one of the --family names, cut to
// the characters of the --text file, answering from the cuts kept in --kept where one covers
// them; prints each file written on a line of its own.
#include "pdf/font_subset.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::path kept, textFile, out;
    std::vector<std::string> families;
    std::vector<fs::path> fonts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--kept" && hasValue)
            kept = argv[++i];
        else if (arg == "--text" && hasValue)
            textFile = argv[++i];
        else if (arg == "--out" && hasValue)
            out = argv[++i];
        else if (arg == "--family" && hasValue)
            families.emplace_back(argv[++i]);
        else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "tulm-font-cut: unknown option %s\n", arg.c_str());
            return 2;
        } else
            fonts.emplace_back(arg);
    }
    if (textFile.empty() || out.empty()) {
        std::fprintf(stderr, "tulm-font-cut: --text and --out are required\n");
        return 2;
    }
    std::ifstream in(textFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tulm-font-cut: cannot read %s\n", textFile.c_str());
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    corelib::pdf::FontSubsetCache cache(kept, kept.empty() ? 0 : corelib::pdf::FontSubsetCache::kDefaultMaxBytes);
    for (const fs::path& written : cache.write(fonts, families, text, out))
        std::printf("%s\n", written.c_str());
    return 0;
}
