/*
 * Generates repeatable Markdown text and tag paths for benchmarks to store. The constructor draws
 * a vocabulary from the seeded generator and builds the weighted pickers; each later note draws
 * its length, layout and words from that same generator. A note's text therefore depends on the
 * seed and on the calls made before it, not on its index alone. To get the same corpus again,
 * start from a fresh object with the same seed and ask for the notes in the same order.
 */
#pragma once

// The synthetic notes the notes benchmarks store: 100,000 notes of 1–5 KB over 20 spaces and
// 200 tags, the same for every run.

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace notes_corpus {

inline constexpr int kNotes = 100000;
inline constexpr int kSpaces = 20;
// Must stay equal to the size of tagPaths(), which has its own loop bounds.
inline constexpr int kTags = 200;
// Bump when the generated data changes, so an old cached store is not reused.
inline constexpr const char* kCorpusVersion = "notes-corpus-5";

// Synthetic notes of 1–5 KB: Markdown with a heading, paragraphs and lists; about a third
// mostly Chinese. Words and characters follow a Zipf-like distribution, so some words are in most
// notes and many in only a few.
class Corpus {
public:
    explicit Corpus(uint64_t seed) : m_rng(seed) {
        static const char* const kFunctionWords[] = {
            "the", "of",   "and", "to",    "in",   "is",   "that",  "for",   "it",  "with",
            "as",  "was",  "on",  "be",    "at",   "by",   "this",  "had",   "not", "are",
            "but", "from", "or",  "have",  "an",   "they", "which", "one",   "you", "were",
            "all", "we",   "can", "there", "more", "when", "will",  "about", "if",  "out"};
        // Function words go in first because a word's position is its frequency rank: with 12,000
        // words "the" is about one draw in ten.
        for (const char* w : kFunctionWords)
            m_words.emplace_back(w);
        static const char* const kSyllables[] = {
            "ka",  "lo",  "mi",  "ren", "tor", "val", "dex", "sun", "pra", "qui", "nel",
            "bor", "fin", "gar", "hol", "jet", "kin", "lum", "mor", "nix", "pol", "rus",
            "sel", "tam", "ux",  "ven", "wol", "yar", "zen", "cor", "dra", "est"};
        // The bounds are inclusive and must match the 32 entries of kSyllables.
        std::uniform_int_distribution<int> syllable(0, 31);
        std::uniform_int_distribution<int> count(2, 4);
        // Repeats are kept: two syllables give only 1,024 combinations, so some words hold several
        // ranks and their weights add up.
        while (m_words.size() < 12000) {
            std::string w;
            for (int k = count(m_rng); k > 0; --k)
                w += kSyllables[syllable(m_rng)];
            m_words.push_back(w);
        }
        // Common Han characters: a fixed spread over the main block.
        for (char32_t c = 0x4E00; m_han.size() < 3000; c += 7)
            m_han.push_back(c);
        const auto wordWeights = zipf(m_words.size());
        const auto hanWeights = zipf(m_han.size());
        m_wordPick = std::discrete_distribution<size_t>(wordWeights.begin(), wordWeights.end());
        m_hanPick = std::discrete_distribution<size_t>(hanWeights.begin(), hanWeights.end());
    }

    std::string note(int index) {
        std::uniform_int_distribution<int> size(1000, 5000);
        const size_t target = size_t(size(m_rng));
        // The index decides only the language: 0, 3, 6 and so on are Chinese.
        const bool chinese = index % 3 == 0;
        // The heading is a single line, so a caller can drop it by cutting at the first newline.
        std::string out = "# " + (chinese ? hanSentence(4, 10) : sentence(3, 7, false)) + "\n\n";
        // The target counts bytes, not characters, and is checked only between blocks, so a note
        // may run past it by part of its last block.
        while (out.size() < target) {
            const int kind = int(m_rng() % 10);
            if (kind < 2) {
                for (int k = 0; k < 3; ++k)
                    out += "- " + (chinese ? hanSentence(6, 16) : sentence(4, 10, false)) + "\n";
            } else if (kind == 2 && !chinese) {
                // English only: a Chinese note that draws 2 gets a paragraph, so 8 in 10 of its
                // blocks are paragraphs against 7 in 10.
                out += "```\n" + sentence(3, 6, false) + "\n```\n";
            } else {
                for (int k = 0; k < 3; ++k)
                    out += (chinese ? hanSentence(12, 40) + (m_rng() % 4 == 0 ? " " + word() : "")
                                    : sentence(8, 20, true)) +
                           " ";
            }
            out += "\n\n";
        }
        return out;
    }

private:
    static std::vector<double> zipf(size_t n) {
        std::vector<double> w(n);
        // Weights 1, 1/2, 1/3 and so on; they need not sum to 1, as discrete_distribution
        // normalises them.
        for (size_t k = 0; k < n; ++k)
            w[k] = 1.0 / double(k + 1);
        return w;
    }

    const std::string& word() { return m_words[m_wordPick(m_rng)]; }

    std::string sentence(int minWords, int maxWords, bool period) {
        std::uniform_int_distribution<int> n(minWords, maxWords);
        std::string out;
        for (int k = n(m_rng); k > 0; --k) {
            if (!out.empty())
                out += ' ';
            out += word();
        }
        if (!out.empty())
            out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
        return period ? out + "." : out;
    }

    std::string hanSentence(int minChars, int maxChars) {
        std::uniform_int_distribution<int> n(minChars, maxChars);
        std::string out;
        for (int k = n(m_rng); k > 0; --k) {
            const char32_t c = m_han[m_hanPick(m_rng)];
            // Three-byte UTF-8, enough because m_han runs from 0x4E00 to 0xA001: 0x4E00 becomes E4
            // B8 80.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out + "。";
    }

    // Adding, removing or reordering a draw anywhere shifts all the text after it, which calls for
    // a new kCorpusVersion.
    std::mt19937_64 m_rng;
    std::vector<std::string> m_words;
    std::vector<char32_t> m_han;
    std::discrete_distribution<size_t> m_wordPick;
    std::discrete_distribution<size_t> m_hanPick;
};

inline std::vector<std::string> tagPaths() {
    // 40 top-level tags, each with four children: 200 paths.
    std::vector<std::string> tags;
    for (int top = 0; top < 40; ++top) {
        const std::string root = "area" + std::to_string(top);
        // The parent is listed before its children: area0, area0/topic0 to area0/topic3, then
        // area1.
        tags.push_back(root);
        for (int child = 0; child < 4; ++child)
            tags.push_back(root + "/topic" + std::to_string(child));
    }
    return tags;
}

} // namespace notes_corpus
