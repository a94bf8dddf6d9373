#pragma once

#include "core_api/exchange.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corelib {

class Library;

// Notes export to a zip archive and import from an archive, a folder of Markdown files or one
// Markdown file.
//
// An archive holds each note as <folder>/<safe title>-<first 8 characters of the id>.md: a
// METABLOCK (YAML between two "---" lines: id, title, dir, tags, created_at, updated_at and meta,
// the note's property map as JSON text), then the body as it is stored. The folder is the note's
// first tag below the tag path root with the root cut off, else its space's name (the archive's
// top for the inbox). Images a note links as quodo://assets/<12 hex>.<ext> are stored once each
// under assets/<64 hex digest>.<ext>.
class NotesExchange {
public:
    // What an archive may hold before an import refuses it whole.
    struct Limits {
        uint64_t maxEntries = 100000;
        uint64_t maxUnpackedBytes = uint64_t(2) << 30;
        uint64_t maxNoteBytes = uint64_t(16) << 20;
        // Unpacked size over packed size. An image entry is checked from ratioCheckFromBytes on
        // (pictures barely compress); the whole archive, over its size on disk, from
        // archiveRatioCheckFromBytes on. Note text is held to maxNoteBytes each, to
        // maxUnpackedBytes and to the free space, so a log pasted into a note may compress as
        // well as it does.
        uint64_t maxRatio = 100;
        uint64_t ratioCheckFromBytes = uint64_t(64) << 10;
        uint64_t archiveRatioCheckFromBytes = uint64_t(256) << 20;
        // What the store takes for each byte of note text (the body, its first version, the
        // search index and the write-ahead log), and for each note besides its text (its rows,
        // index entries and the import's record), for the free-space check.
        uint64_t storeBytesPerNoteByte = 4;
        uint64_t storeBytesPerNote = 4096;
        // Room held in the store's folder while an import writes and given back before a
        // failed one is taken back, so the take-back has room on a disk the import filled (the
        // write-ahead log grows up to 32 MiB before it starts over).
        uint64_t takeBackReserveBytes = uint64_t(48) << 20;
        // The bytes free below the documents folder; an import never unpacks more. Empty: what
        // the file system says.
        std::function<uint64_t(const std::filesystem::path&)> freeBytes;
        // How long one transaction of an import writes before a waiting save gets its turn.
        std::chrono::milliseconds batchTime{50};
        // Called after each of an import's transactions, outside the store's lock.
        std::function<void()> afterBatch;
    };
    // Exports kept in <documents>/cache/exports; older ones are removed.
    static constexpr int kKeptExports = 10;

    explicit NotesExchange(Library& library) : m_library(library) {}

    void setLimits(const Limits& limits) { m_limits = limits; }

    // Writes <documents>/cache/exports/notes_export_<yyyyMMdd-HHmmss>.zip and answers its path.
    // Notes in the trash are never exported; dates are local days, both ends included; a tag
    // takes the notes carrying it or a tag below it; a space is named ("" is the inbox). What
    // an export that never finished left in the folder is removed first.
    std::string exportNotes(const std::string& documentsDir,
                            const std::optional<ExportNotesOptions>& options);

    // Imports everything or nothing: the notes are written in short transactions (Limits::
    // batchTime) so saves go on meanwhile, and a failure takes back what the earlier ones wrote,
    // the images put into uploads/ included. Entries an archive must not hold (names leaving
    // the archive, links), files that are not UTF-8 and notes whose properties nest deeper than
    // kMaxPropertyDepth or hold more than kMaxPropertyValues keys and values are skipped and
    // counted as skipped; an archive over the limits is refused
    // whole. Every stored text is valid UTF-8 (names and block values have bad bytes replaced),
    // and a note keeps at most kMaxNoteTags tags (see boundedTags).
    ImportNotesResult importNotes(const std::string& documentsDir, const std::string& sourcePath,
                                  const std::optional<ImportNotesOptions>& options);

    // Takes back an import that never ended (the application was killed while it wrote): each
    // of its transactions leaves a record in the store until the import ends. The room the
    // import held goes first, so this works on a full disk. Answers how many notes it took
    // back; 0 when no import was cut.
    size_t takeBackCutImport();

private:
    Library& m_library;
    Limits m_limits;
};

} // namespace corelib
