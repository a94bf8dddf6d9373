// Fills a documents folder's store with N notes through the core's notes module, for the
// start-up benchmark (bench/startup/startup_bench.py). Notes are 1–5 KB of Markdown built from a
// fixed word list, spread over a few spaces and tags, so every run gets the same store. With a
// Markdown file as third argument, its text is added last as one more note (the newest one), for
// benchmarks that open a long note (bench/editor/typing_memory.py).
//
//   startup_store_gen <documents folder> <note count> [<markdown file>]
#include "library/library.h"
#include "notes/notes_module.h"
#include "spaces/spaces_module.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <documents folder> <note count> [<markdown file>]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path documents = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    if (count < 0) {
        std::fprintf(stderr, "note count must not be negative\n");
        return 2;
    }
    const auto library = std::make_shared<corelib::Library>(documents);
    const corelib::LibraryAccess access = [library] { return library; };
    corelib::NotesModule notes(access);
    corelib::SpacesModule spacesModule(access);

    std::mt19937_64 rng(20261214);
    std::vector<std::string> words;
    static const char* const kSyllables[] = {"ka",  "lo",  "mi",  "ren", "tor", "val", "dex",
                                             "sun", "pra", "qui", "nel", "bor", "fin", "gar"};
    for (int k = 0; k < 4000; ++k) {
        std::string w;
        for (int s = 2 + int(rng() % 3); s > 0; --s)
            w += kSyllables[rng() % std::size(kSyllables)];
        words.push_back(w);
    }
    std::vector<std::string> spaces;
    if (count > 0)
        for (int k = 0; k < 10; ++k)
            spaces.push_back(spacesModule.spaceCreate("Space " + std::to_string(k)).id);
    std::uniform_int_distribution<int> size(1000, 5000);
    for (long k = 0; k < count; ++k) {
        const size_t target = size_t(size(rng));
        std::string text =
            "# " + words[rng() % words.size()] + " " + words[rng() % words.size()] + "\n\n";
        while (text.size() < target) {
            if (rng() % 5 == 0)
                text += "- " + words[rng() % words.size()] + "\n";
            text += words[rng() % 64] + " " + words[rng() % words.size()] + " ";
            if (rng() % 12 == 0)
                text += "\n\n";
        }
        std::vector<std::string> tags;
        if (k % 3 == 0)
            tags.push_back("area" + std::to_string(k % 20));
        const size_t space = size_t(rng() % (spaces.size() + 1));
        const auto spaceId = space < spaces.size() ? std::optional(spaces[space]) : std::nullopt;
        notes.noteCreate("", text, spaceId, tags, "{}", "bench");
        if (k > 0 && k % 20000 == 0)
            std::fprintf(stderr, "%ld notes\n", k);
    }
    if (argc == 4) {
        std::ifstream file(argv[3], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 1;
        }
        std::ostringstream text;
        text << file.rdbuf();
        notes.noteCreate("", text.str(), std::nullopt, {}, "{}", "bench");
    }
    sqlite3_exec(library->store().db(), "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    return 0;
}
