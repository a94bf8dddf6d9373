#include "exchange/notes_exchange.h"

#include "images/image_service.h"
#include "library/library.h"
#include "notes/note_text.h"
#include "notes/notes_store.h"
#include "notes/search_store.h"
#include "notes/utf8.h"
#include "spaces/spaces_store.h"
#include "store/bulk_pass.h"
#include "store/meta_store.h"
#include "store/record_values.h"
#include "tags/tag_paths.h"
#include "tags/tags_store.h"
#include "wire.h"
#include "wire_format.h"

#include <sodium.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

namespace corelib {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExportPrefix = "notes_export_";
constexpr const char* kDevice = "import";

// Midnight starting the local day "yyyy-MM-dd", in milliseconds since the epoch.
int64_t localDayStartMs(const std::string& ymd, const char* what) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    if (std::sscanf(ymd.c_str(), "%d-%d-%d%c", &year, &month, &day, &tail) != 3 || month < 1 ||
        month > 12 || day < 1 || day > 31)
        throw CallError(std::string("invalid ") + what + ": " + ymd + " (expected yyyy-MM-dd)");
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    if (t == time_t(-1))
        throw CallError(std::string("invalid ") + what + ": " + ymd);
    return int64_t(t) * 1000;
}

// "2024-05-01T12:34:56.789Z" (milliseconds optional) to milliseconds; none when malformed.
std::optional<int64_t> parseIsoMs(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s,
                    &consumed) != 6)
        return std::nullopt;
    std::string rest = text.substr(size_t(consumed));
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = 1;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
            ++digits;
        const std::string fraction = (rest.substr(1, digits - 1) + "000").substr(0, 3);
        ms = std::atoi(fraction.c_str());
        rest = rest.substr(digits);
    }
    if (rest != "Z" || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return int64_t(timegm(&tm)) * 1000 + ms;
}

std::string localStamp() {
    const time_t t = time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Cuts a UTF-8 text to at most `bytes` without splitting a character.
std::string cutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The text without control characters (C0, DEL and C1): a title, a tag or a space name never
// holds one. Tabs and line breaks become spaces, so the words they parted stay apart.
std::string withoutControls(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        const auto u = static_cast<unsigned char>(text[k]);
        if (u == '\t' || u == '\n' || u == '\r') {
            out += ' ';
            continue;
        }
        if (u < 0x20 || u == 0x7F)
            continue;
        if (u == 0xC2 && k + 1 < text.size() &&
            static_cast<unsigned char>(text[k + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[k + 1]) <= 0x9F) {
            ++k;
            continue;
        }
        out += text[k];
    }
    return out;
}

// One path segment a file system accepts everywhere: no separators, reserved characters or
// control characters, no leading or trailing dots and blanks.
std::string safeSegment(const std::string& text, const std::string& fallback) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::strchr("/\\:*?\"<>|", c))
            out += '_';
        else
            out += c;
    }
    const auto first = out.find_first_not_of(" .");
    const auto last = out.find_last_not_of(" .");
    out = first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
    out = cutUtf8(out, 80);
    return out.empty() ? fallback : out;
}

// The non-empty pieces of `text` between `separator`s.
std::vector<std::string> splitNonEmpty(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> splitPath(const std::string& path) {
    return splitNonEmpty(path, '/');
}

std::string joinPath(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

bool hasTagOrBelow(const std::vector<std::string>& noteTags, const std::string& tag) {
    return std::any_of(noteTags.begin(), noteTags.end(), [&](const std::string& t) {
        return t == tag || (t.size() > tag.size() && t.compare(0, tag.size(), tag) == 0 &&
                            t[tag.size()] == '/');
    });
}

// The note's folder in the archive: its first tag below the root with the root cut off, else
// its space's name ("" for the inbox, the archive's top).
std::string folderOf(const std::vector<std::string>& tags, const std::optional<std::string>& root,
                     const std::string& spaceName) {
    if (root && !root->empty()) {
        for (const auto& tag : tags) {
            if (tag.size() > root->size() + 1 && tag.compare(0, root->size(), *root) == 0 &&
                tag[root->size()] == '/')
                return tag.substr(root->size() + 1);
        }
    }
    return spaceName;
}

// An open archive; a CallError of `failure` and libzip's reason otherwise.
zip_t* openZip(const std::string& path, int flags, const std::string& failure) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), flags, &error);
    if (archive)
        return archive;
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string reason = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw CallError(failure + reason);
}

// ---- the METABLOCK ------------------------------------------------------------------------------

struct MetaBlock {
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> dir;
    std::vector<std::string> tags;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> metaJson;
};

std::string writeMetaBlock(const MetaBlock& meta) {
    YAML::Emitter out;
    out << YAML::BeginMap;
    out << YAML::Key << "id" << YAML::Value << YAML::DoubleQuoted << meta.id.value_or("");
    out << YAML::Key << "title" << YAML::Value << YAML::DoubleQuoted << meta.title.value_or("");
    out << YAML::Key << "dir" << YAML::Value << YAML::DoubleQuoted << meta.dir.value_or("");
    out << YAML::Key << "tags" << YAML::Value << YAML::Flow << YAML::BeginSeq;
    for (const auto& tag : meta.tags)
        out << YAML::DoubleQuoted << tag;
    out << YAML::EndSeq;
    out << YAML::Key << "created_at" << YAML::Value << YAML::DoubleQuoted
        << meta.createdAt.value_or("");
    out << YAML::Key << "updated_at" << YAML::Value << YAML::DoubleQuoted
        << meta.updatedAt.value_or("");
    out << YAML::Key << "meta" << YAML::Value << YAML::DoubleQuoted << meta.metaJson.value_or("{}");
    out << YAML::EndMap;
    return std::string("---\n") + out.c_str() + "\n---\n";
}

std::optional<std::string> scalarOf(const YAML::Node& node, const char* key) {
    const YAML::Node value = node[key];
    if (!value || !value.IsScalar())
        return std::nullopt;
    return value.as<std::string>();
}

struct ParsedNote {
    std::optional<MetaBlock> meta;
    std::string body;
};

// A double-quoted YAML scalar that fills the rest of the line, with no escape but \" and \\;
// none for anything else.
std::optional<std::string> plainQuoted(std::string_view& rest) {
    if (rest.empty() || rest.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t k = 1; k < rest.size(); ++k) {
        const char c = rest[k];
        if (c == '"') {
            rest.remove_prefix(k + 1);
            return out;
        }
        if (c == '\\') {
            if (k + 1 >= rest.size() || (rest[k + 1] != '"' && rest[k + 1] != '\\'))
                return std::nullopt;
            out += rest[++k];
            continue;
        }
        // Tabs and other control characters, and what some readers take for a line break or a
        // byte order mark (U+0085, U+2028, U+2029, U+FEFF), go the long way.
        const std::string_view from = rest.substr(k);
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
        if (static_cast<unsigned char>(c) >= 0xC2 &&
            (from.rfind("\xC2\x85", 0) == 0 || from.rfind("\xE2\x80\xA8", 0) == 0 ||
             from.rfind("\xE2\x80\xA9", 0) == 0 || from.rfind("\xEF\xBB\xBF", 0) == 0))
            return std::nullopt;
        out += c;
    }
    return std::nullopt;
}

// The block as the export writes it, read without a YAML parser: one known key per line, each
// once, a double-quoted value (tags: a flow list of them); none when the block is anything
// else, which then goes to the parser. Parsing every note's block took a sixth of an import.
std::optional<MetaBlock> plainMetaBlock(std::string_view yaml) {
    MetaBlock meta;
    std::set<std::string_view> seen;
    while (!yaml.empty()) {
        const size_t end = yaml.find('\n');
        std::string_view line = yaml.substr(0, end);
        yaml.remove_prefix(end == std::string_view::npos ? yaml.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t colon = line.find(": ");
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 2);
        if (!seen.insert(key).second)
            return std::nullopt;
        if (key == "tags") {
            if (rest.empty() || rest.front() != '[')
                return std::nullopt;
            rest.remove_prefix(1);
            if (!rest.empty() && rest.front() == ']') {
                rest.remove_prefix(1);
            } else {
                for (;;) {
                    auto tag = plainQuoted(rest);
                    if (!tag)
                        return std::nullopt;
                    meta.tags.push_back(std::move(*tag));
                    if (rest.rfind(", ", 0) == 0) {
                        rest.remove_prefix(2);
                        continue;
                    }
                    if (rest.empty() || rest.front() != ']')
                        return std::nullopt;
                    rest.remove_prefix(1);
                    break;
                }
            }
            if (!rest.empty())
                return std::nullopt;
            continue;
        }
        std::optional<std::string>* field = key == "id"           ? &meta.id
                                             : key == "title"      ? &meta.title
                                             : key == "dir"        ? &meta.dir
                                             : key == "created_at" ? &meta.createdAt
                                             : key == "updated_at" ? &meta.updatedAt
                                             : key == "meta"       ? &meta.metaJson
                                                                   : nullptr;
        if (!field)
            return std::nullopt;
        *field = plainQuoted(rest);
        if (!*field || !rest.empty())
            return std::nullopt;
    }
    if (seen.empty())
        return std::nullopt;
    return meta;
}

// Splits the leading METABLOCK off; a block that is not a YAML map leaves the text whole.
ParsedNote parseNoteText(const std::string& text) {
    ParsedNote out{std::nullopt, text};
    if (text.rfind("---\n", 0) != 0 && text.rfind("---\r\n", 0) != 0)
        return out;
    size_t lineStart = text.find('\n') + 1;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        const size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        std::string line = text.substr(lineStart, next - lineStart);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line == "---") {
            const std::string yaml = text.substr(text.find('\n') + 1, lineStart - text.find('\n') - 1);
            if (auto plain = plainMetaBlock(yaml)) {
                out.meta = std::move(plain);
                out.body = text.substr(next);
                return out;
            }
            try {
                const YAML::Node node = YAML::Load(yaml);
                if (!node.IsMap())
                    return out;
                MetaBlock meta;
                meta.id = scalarOf(node, "id");
                meta.title = scalarOf(node, "title");
                meta.dir = scalarOf(node, "dir");
                meta.createdAt = scalarOf(node, "created_at");
                meta.updatedAt = scalarOf(node, "updated_at");
                meta.metaJson = scalarOf(node, "meta");
                if (const YAML::Node tags = node["tags"]; tags && tags.IsSequence()) {
                    for (const auto& tag : tags) {
                        if (tag.IsScalar())
                            meta.tags.push_back(tag.as<std::string>());
                    }
                }
                out.meta = std::move(meta);
                out.body = text.substr(next);
            } catch (const YAML::Exception&) {
                // Imported as plain text, the block kept in the body.
            }
            return out;
        }
        lineStart = next;
    }
    return out;
}

bool isValidNoteId(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

// ---- export -------------------------------------------------------------------------------------

// One raw deflate stream the whole export reuses. libzip would set up and free a compressor
// per entry, and on a busy machine handing those buffers back to the system and faulting them
// in again took most of an export's time.
class Deflater {
public:
    Deflater() {
        if (deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw CallError("cannot start compressing the archive");
    }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::string compress(const std::string& text) {
        deflateReset(&m_stream);
        std::string out(deflateBound(&m_stream, uLong(text.size())), '\0');
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        m_stream.avail_in = uInt(text.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = uInt(out.size());
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            throw CallError("cannot compress a note for the archive");
        out.resize(out.size() - m_stream.avail_out);
        return out;
    }

private:
    z_stream m_stream{};
};

// Writes the notes' texts as libzip asks for them, reading each from the store again by its row
// number: libzip holds every entry until the archive is closed, so an entry keeps only that
// number and the sizes and checksum libzip asks for after it was written.
class ExportSource {
public:
    struct Entry {
        ExportSource* source = nullptr;
        int64_t seq = 0;
        uint64_t size = 0;
        uint32_t crc = 0;
        bool written = false; // closed after libzip read it: its sizes are known
    };

    ExportSource(SqliteConnection& c, const std::map<std::string, std::string>& spaceNames)
        : m_c(c), m_tags(c), m_spaceNames(spaceNames) {
        zip_error_init(&m_error);
    }
    ~ExportSource() { zip_error_fini(&m_error); }
    ExportSource(const ExportSource&) = delete;
    ExportSource& operator=(const ExportSource&) = delete;

    // Held here rather than by the archive's sources: a deque never moves what it holds.
    Entry* newEntry(int64_t seq) { return &m_entries.emplace_back(Entry{this, seq}); }

    // The entry's deflated bytes. libzip writes one entry at a time, so one buffer serves all;
    // an entry asked for out of turn is made again.
    const std::string& packed(Entry& entry) {
        if (m_packedFor != &entry) {
            m_packedFor = nullptr;
            const std::string text = noteText(entry.seq);
            entry.size = text.size();
            entry.crc = uint32_t(crc32(crc32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(text.data()),
                                       uInt(text.size())));
            m_packed = m_deflater.compress(text);
            m_packedFor = &entry;
        }
        return m_packed;
    }
    bool holdsPacked(const Entry& entry) const { return m_packedFor == &entry; }
    void dropPacked() {
        m_packedFor = nullptr;
        std::string().swap(m_packed);
    }
    size_t offset = 0; // of the entry being read, in packed()
    zip_error_t& error() { return m_error; }

private:
    std::string noteText(int64_t seq) {
        auto row = m_c.prepare("SELECT n.id, n.title, n.space_id, n.created_at, n.updated_at, "
                               "b.meta_json, b.content FROM notes n JOIN note_bodies b "
                               "ON b.note_seq = n.seq WHERE n.seq = ?1");
        row.bind(1, seq);
        if (!row.step())
            throw CallError("a note left the store while it was exported");
        std::string spaceName;
        if (const auto spaceId = row.optText(2)) {
            const auto it = m_spaceNames.find(*spaceId);
            spaceName = it == m_spaceNames.end() ? std::string() : it->second;
        }
        const MetaBlock meta{row.text(0),  row.text(1), spaceName, m_tags.pathsOfNote(seq),
                             row.text(3), row.text(4), row.text(5)};
        return writeMetaBlock(meta) + row.text(6);
    }

    SqliteConnection& m_c;
    TagsStore m_tags;
    const std::map<std::string, std::string>& m_spaceNames;
    Deflater m_deflater;
    std::deque<Entry> m_entries;
    std::string m_packed;
    const Entry* m_packedFor = nullptr;
    zip_error_t m_error;
};

// One note of the archive, made only when libzip comes to write it. It hands libzip the
// deflated bytes with their sizes and checksum, which libzip then copies as they are.
zip_int64_t lazyEntryCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* entry = static_cast<ExportSource::Entry*>(state);
    ExportSource& source = *entry->source;
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        try {
            source.packed(*entry);
        } catch (...) {
            zip_error_set(&source.error(), ZIP_ER_READ, 0);
            return -1;
        }
        entry->written = false;
        source.offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::string* packed = nullptr;
        try {
            packed = &source.packed(*entry);
        } catch (...) {
            zip_error_set(&source.error(), ZIP_ER_READ, 0);
            return -1;
        }
        const size_t n = std::min<size_t>(length, packed->size() - source.offset);
        std::memcpy(data, packed->data() + source.offset, n);
        source.offset += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        // The sizes and checksum stay for libzip's last look; the bytes go.
        entry->written = true;
        if (source.holdsPacked(*entry))
            source.dropPacked();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error());
        if (!st)
            return -1;
        size_t packedSize = 0;
        if (!entry->written) {
            try {
                packedSize = source.packed(*entry).size();
            } catch (...) {
                zip_error_set(&source.error(), ZIP_ER_READ, 0);
                return -1;
            }
        }
        zip_stat_init(st);
        st->mtime = time(nullptr);
        st->size = entry->size;
        st->comp_size = packedSize;
        st->crc = entry->crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid |= ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
        if (packedSize > 0 || entry->size == 0)
            st->valid |= ZIP_STAT_COMP_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source.error(), data, length);
    case ZIP_SOURCE_FREE:
        return 0; // the entry belongs to the export source
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&source.error(), ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

void addLazyEntry(zip_t* archive, const std::string& name, ExportSource& notes, int64_t seq) {
    zip_source_t* source = zip_source_function(archive, lazyEntryCallback, notes.newEntry(seq));
    if (!source)
        throw CallError("cannot add " + name + " to the archive");
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        throw CallError("cannot add " + name + " to the archive: " + zip_strerror(archive));
    }
}

void pruneOldExports(const fs::path& folder, const fs::path& keep) {
    std::vector<fs::path> exports;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kExportPrefix, 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".zip") == 0 && !it->is_symlink(ec))
            exports.push_back(it->path());
    }
    // The stamp in the name sorts as time does.
    std::sort(exports.begin(), exports.end(), std::greater<>());
    int kept = 0;
    for (const auto& path : exports) {
        if (path == keep || kept < NotesExchange::kKeptExports - 1) {
            if (path != keep)
                ++kept;
            continue;
        }
        fs::remove(path, ec);
    }
}

// What exports that never finished (the application was killed) left: our ".part" file and the
// temporary file libzip writes beside it before renaming ("<name>.part.XXXXXX").
void removeUnfinishedExports(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t part = name.find(".zip.part");
        if (name.rfind(kExportPrefix, 0) == 0 && part != std::string::npos &&
            (part + 9 == name.size() || name[part + 9] == '.'))
            leftovers.push_back(it->path());
    }
    for (const auto& path : leftovers)
        fs::remove(path, ec);
}

// One export at a time, so the leftovers an export removes are never another one's files.
std::mutex& exportMutex() {
    static std::mutex mutex;
    return mutex;
}

struct ExportRow {
    int64_t seq = 0;
    std::string id;
    std::string title;
    std::optional<std::string> spaceId;
};

// ---- import -------------------------------------------------------------------------------------

// A note or asset an import reads, checked against the limits before anything is read; its
// text is read only shortly before its turn comes, so an import holds a bounded number of notes
// (see NoteReadAhead). The files of a folder are listed; the entries of an archive are looked at
// again when they are read.
struct Pending {
    zip_uint64_t index = 0;          // in the archive
    fs::path path;                   // on disk, outside an archive
    std::vector<std::string> folder; // the folders above it, relative to the source
    std::string name;                // the file name, or an asset's entry name
    uint64_t size = 0;
    uint64_t packedSize = 0;         // in the archive
    bool note = true;
};

bool endsWithMd(const std::string& name) {
    return name.size() > 3 && lowerAscii(name.substr(name.size() - 3)) == ".md";
}

// A name from an archive that must not be followed: leaving the archive, absolute, with a drive
// or a backslash.
bool isHostileName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return true;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return true;
    for (const auto& part : splitPath(name)) {
        if (part == "..")
            return true;
    }
    return name.find('\0') != std::string::npos;
}

bool isSymlinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0)
        return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

enum class EntryUse { none, refused, note, asset };

// What an import does with an archive entry: a note or an asset fills `entry` (and `fullName`,
// when given, with the entry's name); a name that leaves the archive or a link is refused;
// anything else is passed over.
EntryUse archiveEntry(zip_t* archive, zip_uint64_t index, Pending& entry, std::string* fullName) {
    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) < 0 || !(st.valid & ZIP_STAT_NAME))
        return EntryUse::none;
    const std::string name = st.name;
    if (fullName)
        *fullName = name;
    if (!name.empty() && name.back() == '/')
        return EntryUse::none;
    if (isHostileName(name) || isSymlinkEntry(archive, index))
        return EntryUse::refused;
    const bool note = endsWithMd(name);
    const bool asset = name.rfind("assets/", 0) == 0 && name.size() > 7;
    if (!note && !asset)
        return EntryUse::none;
    entry = Pending{};
    entry.index = index;
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.packedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    entry.note = note;
    if (note) {
        entry.folder = splitPath(name);
        entry.name = entry.folder.back();
        entry.folder.pop_back();
    } else {
        entry.name = name;
    }
    return note ? EntryUse::note : EntryUse::asset;
}

// Hands an entry's bytes to `sink` in chunks, never more than its header declared.
void readEntry(zip_t* archive, zip_uint64_t index, uint64_t declared,
               const std::function<void(const char*, size_t)>& sink) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, index, 0),
                                                            &zip_fclose);
    if (!file)
        throw CallError(std::string("cannot read the archive: ") + zip_strerror(archive));
    char buffer[65536];
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0)
            throw CallError(std::string("cannot read the archive: ") +
                            zip_file_strerror(file.get()));
        if (n == 0)
            break;
        total += uint64_t(n);
        // Whatever the data claims, a header that lied is a bomb.
        if (total > declared)
            throw CallError("the archive holds an entry larger than it declares; nothing was "
                            "imported");
        sink(buffer, size_t(n));
    }
}

std::string readEntryText(zip_t* archive, zip_uint64_t index, uint64_t declared) {
    std::string out;
    out.reserve(size_t(declared));
    readEntry(archive, index, declared,
              [&](const char* data, size_t n) { out.append(data, n); });
    return out;
}

// A file of the folder or the single file; it may have grown since it was listed.
std::string readFileText(const fs::path& path, uint64_t cap) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CallError("cannot read " + path.string() + "; nothing was imported");
    std::string out;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        out.append(buffer, size_t(in.gcount()));
        if (out.size() > cap)
            throw CallError("a note is larger than 16 MiB: " + path.string() +
                            "; nothing was imported");
    }
    if (in.bad())
        throw CallError("cannot read " + path.string() + "; nothing was imported");
    return out;
}

// Streams an asset entry into uploads/xx/yy/<sha256>.<ext>, hashing as it is written: the
// archive's name never becomes a path, only its extension is kept. Answers the file when it is
// new, none when the store had it already.
std::optional<fs::path> storeAssetEntry(zip_t* archive, const Pending& asset,
                                        const fs::path& uploads,
                                        const std::unordered_set<std::string>& linked) {
    static const int ready = sodium_init(); // picks the fastest implementation; safe to repeat
    (void)ready;
    std::string ext = lowerAscii(fs::path(asset.name).extension().string());
    if (!ext.empty())
        ext.erase(0, 1);
    if (ext.empty() || ext.size() > 10 ||
        !std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        ext = "bin";
    std::error_code ec;
    fs::create_directories(uploads, ec);
    const fs::path temp = uploads / ("." + randomId('a') + ".part");
    struct RemoveTemp {
        const fs::path& path;
        bool armed = true;
        ~RemoveTemp() {
            std::error_code ignored;
            if (armed)
                fs::remove(path, ignored);
        }
    } cleanup{temp};
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        readEntry(archive, asset.index, asset.size, [&](const char* data, size_t n) {
            crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(data), n);
            out.write(data, std::streamsize(n));
        });
        out.flush();
        if (!out)
            throw CallError("cannot store an image of the import in " + uploads.string());
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0xF];
    }
    // Its name may lie about its content: what no note links is not kept.
    if (!linked.count(hex.substr(0, 12) + "." + ext))
        return std::nullopt;
    const fs::path folder = uploads / hex.substr(0, 2) / hex.substr(2, 2);
    const fs::path target = folder / (hex + "." + ext);
    if (fs::exists(target, ec))
        return std::nullopt;
    fs::create_directories(folder, ec);
    fs::rename(temp, target, ec);
    if (ec)
        throw CallError("cannot store an image of the import in " + folder.string() + ": " +
                        ec.message());
    cleanup.armed = false;
    return target;
}

// Runs `step` until it answers false, in transactions of about `batch` each, letting the
// writers that wait for the store in between (a transaction ends after the step that was running
// when one began to wait); `closing` writes last into each transaction and
// `committed` follows it. `ready`, when given, says whether the next step can run without
// waiting (for what it reads): a transaction begins only once it can, and ends when it cannot,
// so that the store is never held while the step waits.
void inBatches(StoreAccess& access, std::chrono::milliseconds batch,
               const std::function<bool(SqliteConnection&)>& step,
               const std::function<void()>& committed = {},
               const std::function<void(SqliteConnection&)>& closing = {},
               const std::function<bool(bool wait)>& ready = {}) {
    bool more = true;
    while (more) {
        if (ready)
            ready(true);
        access.write([&](SqliteConnection& c) {
            BulkPass bulk(c);
            const auto until = std::chrono::steady_clock::now() + batch;
            do {
                more = step(c);
            } while (more && std::chrono::steady_clock::now() < until && (!ready || ready(false)) &&
                     !access.writerWaiting());
            if (closing)
                closing(c);
        });
        if (committed)
            committed();
        if (more)
            access.letWaitingWritersIn();
    }
}

// What an import wrote, so that a failure can take it back: the import commits in short
// transactions, yet a failed import must leave nothing. The rows of the transaction that failed
// rolled back already; the images it put into uploads/ did not.
class ImportJournal {
public:
    explicit ImportJournal(Library& library) : m_library(library) {}

    // Each transaction of an import records what it wrote under kRecordPrefix in core_meta,
    // in that same transaction, so an import cut by a kill can be taken back at the next start.
    static constexpr std::string_view kRecordPrefix = "import_journal/";

    // The records of the transaction being written, its last write.
    void record(SqliteConnection& c) {
        if (m_pending.empty() && m_pendingSpaces.empty() && m_pendingFiles.empty())
            return;
        std::string text;
        for (const Change& change : m_pending)
            text += "n\t" + std::to_string(change.seq) + "\t" + change.historyId + "\t" +
                    change.previousHistoryId.value_or("") + "\t" +
                    std::to_string(change.previousUpdatedMs) + "\n";
        for (const std::string& id : m_pendingSpaces)
            text += "s\t" + id + "\n";
        for (const fs::path& file : m_pendingFiles)
            text += "f\t" + file.filename().string() + "\n";
        char number[24];
        std::snprintf(number, sizeof number, "%010zu", m_records++);
        MetaStore(c).set(std::string(kRecordPrefix) + m_token + "/" + number, text);
    }
    // Whether an earlier import left records: it was cut before it ended.
    static bool anyRecord(SqliteConnection& c) {
        auto rows = c.prepare("SELECT 1 FROM core_meta WHERE key >= ?1 AND key < ?2 LIMIT 1");
        rows.bind(1, kRecordPrefix).bind(2, std::string_view("import_journal0"));
        return rows.step();
    }
    // Loads what a cut import recorded, its images looked for below `uploads`.
    void load(SqliteConnection& c, const fs::path& uploads) {
        auto rows = c.prepare("SELECT value FROM core_meta WHERE key >= ?1 AND key < ?2 "
                              "ORDER BY key");
        rows.bind(1, kRecordPrefix).bind(2, std::string_view("import_journal0"));
        while (rows.step()) {
            for (const std::string& line : splitNonEmpty(rows.text(0), '\n')) {
                std::vector<std::string> field;
                size_t start = 0;
                for (size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                     start = tab + 1)
                    field.push_back(line.substr(start, tab - start));
                field.push_back(line.substr(start));
                if (field[0] == "n" && field.size() == 5) {
                    Change change{std::atoll(field[1].c_str()), field[2], std::nullopt,
                                  std::atoll(field[4].c_str())};
                    if (!field[3].empty())
                        change.previousHistoryId = field[3];
                    m_changes.push_back(std::move(change));
                } else if (field[0] == "s" && field.size() == 2) {
                    m_spaces.push_back(field[1]);
                } else if (field[0] == "f" && field.size() == 2 && field[1].size() > 4) {
                    m_files.push_back(uploads / field[1].substr(0, 2) / field[1].substr(2, 2) /
                                      field[1]);
                }
            }
        }
    }
    // The import ended, or what it wrote was taken back: its records go (with `all`, those of
    // every import, after a cut one was taken back).
    void forget(bool all = false) {
        const std::string from = std::string(kRecordPrefix) + (all ? "" : m_token + "/");
        const std::string to = all ? std::string("import_journal0")
                                   : std::string(kRecordPrefix) + m_token + "0";
        m_library.access().write([&](SqliteConnection& c) {
            c.prepare("DELETE FROM core_meta WHERE key >= ?1 AND key < ?2")
                .bind(1, std::string_view(from))
                .bind(2, std::string_view(to))
                .run();
        });
    }
    size_t changes() const { return m_changes.size(); }

    // A note the import added; `historyId` is the version it wrote.
    void added(int64_t seq, const std::string& historyId) {
        m_pending.push_back(Change{seq, historyId, std::nullopt, 0});
    }
    // A note the import overwrote; the replaced version is kept under `previousHistoryId`.
    void overwritten(int64_t seq, const std::string& historyId,
                     const std::string& previousHistoryId, int64_t previousUpdatedMs) {
        m_pending.push_back(Change{seq, historyId, previousHistoryId, previousUpdatedMs});
    }
    void spaceCreated(const std::string& spaceId) { m_pendingSpaces.push_back(spaceId); }
    void fileStored(const fs::path& file) {
        m_files.push_back(file);
        m_pendingFiles.push_back(file);
    }
    void committed() {
        m_changes.insert(m_changes.end(), m_pending.begin(), m_pending.end());
        m_spaces.insert(m_spaces.end(), m_pendingSpaces.begin(), m_pendingSpaces.end());
        m_pending.clear();
        m_pendingSpaces.clear();
        m_pendingFiles.clear();
    }

    // Newest change first, in short transactions too. A note saved since the import wrote it
    // keeps that save. The images go only once no row of the import is left to show them.
    bool undo(std::chrono::milliseconds batch) noexcept {
        try {
            size_t next = m_changes.size();
            if (next > 0) {
                inBatches(m_library.access(), batch, [&](SqliteConnection& c) {
                    undoChange(c, m_changes[--next]);
                    return next > 0;
                });
            }
            m_library.access().write([&](SqliteConnection& c) {
                SpacesStore spaces(c);
                for (const std::string& id : m_spaces) {
                    auto used = c.prepare("SELECT 1 FROM notes WHERE space_id = ?1 LIMIT 1");
                    used.bind(1, std::string_view(id));
                    if (!used.step())
                        spaces.remove(id);
                }
                // Under the write lock, so no save lands between the look and the removal: the
                // user may have saved a link to the very same picture while the import ran.
                removeFilesNoNoteShows(c);
            });
        } catch (const std::exception&) {
            return false; // the rows left may show the images
        }
        return true;
    }

private:
    void removeFilesNoNoteShows(SqliteConnection& c) {
        if (m_files.empty())
            return;
        std::unordered_set<std::string> shown; // "<12 hex>.<ext>", as links name them
        const auto look = [&](const std::string& text) {
            for (const AssetLink& link : findAssetLinks(text))
                shown.emplace(link.name);
        };
        {
            auto rows = c.prepare("SELECT content FROM note_bodies");
            while (rows.step())
                look(rows.text(0));
        }
        // A long version is kept in blocks: its links are looked for in its whole text.
        NotesStore notes(c);
        auto rows = c.prepare("SELECT history_id, content FROM note_versions");
        while (rows.step()) {
            std::string content = rows.text(1);
            look(content.empty() ? notes.versionText(rows.text(0), std::string()) : content);
        }
        std::error_code ec;
        for (const fs::path& file : m_files) {
            const std::string name = file.filename().string();
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos && dot >= 12 &&
                shown.count(name.substr(0, 12) + name.substr(dot)))
                continue;
            fs::remove(file, ec);
        }
    }

    struct Change {
        int64_t seq = 0;
        std::string historyId;
        std::optional<std::string> previousHistoryId; // none: the note was added
        int64_t previousUpdatedMs = 0;
    };

    void undoChange(SqliteConnection& c, const Change& change) {
        std::string title, content;
        {
            auto now = c.prepare("SELECT n.history_id, n.title, b.content FROM notes n JOIN "
                                 "note_bodies b ON b.note_seq = n.seq WHERE n.seq = ?1");
            now.bind(1, change.seq);
            if (!now.step() || now.text(0) != change.historyId)
                return; // gone, or saved since
            title = now.text(1);
            content = now.text(2);
        }
        NotesStore notes(c);
        TagsStore tags(c);
        SearchStore index(c);
        m_library.searchIndex().dropPartial(c, change.seq, content);
        const bool indexed = m_library.searchIndex().holds(change.seq);
        if (!change.previousHistoryId) {
            if (indexed)
                index.unindex(change.seq, title, content);
            const auto tagIds = tags.idsOfNote(change.seq);
            notes.remove(change.seq);
            tags.prune(tagIds);
            return;
        }
        NoteChange back;
        std::string oldTags;
        {
            auto old = c.prepare("SELECT parent_history_id, branch, saved_at, device, space_id, "
                                 "tags, title, meta_json, content FROM note_versions "
                                 "WHERE history_id = ?1 AND note_seq = ?2");
            old.bind(1, std::string_view(*change.previousHistoryId)).bind(2, change.seq);
            if (!old.step())
                return;
            back = NoteChange{change.seq,
                              old.optText(4),
                              change.previousUpdatedMs,
                              old.text(2),
                              old.text(6),
                              std::string(),
                              *change.previousHistoryId,
                              old.optText(0),
                              old.optText(1),
                              old.text(3),
                              old.text(7),
                              std::string()};
            back.content = notes.versionText(*change.previousHistoryId, old.text(8));
            oldTags = old.text(5);
        }
        if (back.spaceId && !SpacesStore(c).exists(*back.spaceId))
            back.spaceId.reset();
        back.summary = note_text::deriveSummary(back.content);
        notes.update(back);
        tags.replaceNoteTags(change.seq, splitNonEmpty(oldTags, '\n'));
        if (indexed)
            index.reindex(change.seq, title, content, back.title, back.content);
        c.prepare("DELETE FROM note_versions WHERE history_id = ?1")
            .bind(1, std::string_view(*change.previousHistoryId))
            .run();
    }

    Library& m_library;
    std::vector<Change> m_changes;
    std::vector<Change> m_pending;
    std::vector<std::string> m_spaces;
    std::vector<std::string> m_pendingSpaces;
    std::vector<fs::path> m_files;
    std::vector<fs::path> m_pendingFiles;
    std::string m_token = randomId('i'); // this import's records
    size_t m_records = 0;
};

// A note of the source read and parsed, ready to be written: nothing in it depends on the
// store.
struct PreparedNote {
    bool absent = false;  // the entry turned out to be no note
    bool skipped = false; // not UTF-8
    MetaBlock meta;
    std::string body;
    std::string title;
    std::optional<std::string> dirName;
    std::vector<std::string> tags;
    std::optional<int64_t> updatedMs; // the block's, when it is a valid time
    bool createdAtValid = false;
    std::string metaJson;
    std::string summary;
    std::vector<std::string> links; // the images it links, "<12 hex>.<ext>" in lower case
};

// Reads and prepares an import's notes in order on a thread of its own while the importing
// thread writes the ones before, holding a bounded amount ahead. What reading a note threw is
// thrown where that note is taken, so a failure lands where it did without the thread.
class NoteReadAhead {
public:
    static constexpr size_t kMaxNotesAhead = 256;
    static constexpr size_t kMaxBytesAhead = size_t(8) << 20;

    NoteReadAhead(size_t count, std::function<PreparedNote(size_t)> make)
        : m_count(count), m_make(std::move(make)) {
        if (m_count > 0)
            m_thread = std::thread([this] { run(); });
    }
    ~NoteReadAhead() { finish(); }
    NoteReadAhead(const NoteReadAhead&) = delete;
    NoteReadAhead& operator=(const NoteReadAhead&) = delete;

    // The next note, at most `count` times.
    PreparedNote next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        Item item = std::move(m_ready.front());
        m_ready.pop_front();
        m_heldBytes -= item.bytes;
        lock.unlock();
        m_changed.notify_all();
        if (item.error)
            std::rethrow_exception(item.error);
        return std::move(item.note);
    }
    // Whether the next note is read (or failed), waiting for it when `wait`. Only while notes
    // are left to take.
    bool ready(bool wait) {
        std::unique_lock lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [this] { return !m_ready.empty() || m_stopping; });
        return !m_ready.empty();
    }
    // Stops reading and waits for the thread; the source is then the caller's again.
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Item {
        PreparedNote note;
        std::exception_ptr error;
        size_t bytes = 0;
    };

    void run() {
        for (size_t k = 0; k < m_count; ++k) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] {
                    return m_stopping ||
                           (m_ready.size() < kMaxNotesAhead && m_heldBytes < kMaxBytesAhead);
                });
                if (m_stopping)
                    return;
            }
            Item item;
            try {
                item.note = m_make(k);
                item.bytes = item.note.body.size() + item.note.metaJson.size();
            } catch (...) {
                item.error = std::current_exception();
            }
            const bool failed = bool(item.error);
            {
                std::lock_guard lock(m_mutex);
                m_heldBytes += item.bytes;
                m_ready.push_back(std::move(item));
            }
            m_changed.notify_all();
            if (failed)
                return; // the import ends there
        }
    }

    const size_t m_count;
    const std::function<PreparedNote(size_t)> m_make;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_ready;
    size_t m_heldBytes = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

uint64_t freeBytesBelow(const fs::path& folder) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    return ec ? UINT64_MAX : uint64_t(space.available);
}

// Room an import holds on the store's disk while it writes, given back before what it wrote is
// taken back: removing rows needs room too (the log, the index), which a disk the import filled
// no longer has. A cut import leaves it for the next start's take-back.
constexpr std::string_view kReservePrefix = "import-reserve-";

fs::path reserveFolder(Library& library) {
    return library.store().path().parent_path();
}

// False when the disk has no room for it.
bool holdReserve(const fs::path& file, uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool held = ::posix_fallocate(fd, 0, off_t(bytes)) == 0;
    ::close(fd);
    if (!held) {
        std::error_code ec;
        fs::remove(file, ec);
    }
    return held;
}

// Gives back the room of every import's reserve (with `only`, that one's).
void releaseReserves(const fs::path& folder, const std::optional<fs::path>& only = std::nullopt) noexcept {
    std::error_code ec;
    if (only) {
        fs::remove(*only, ec);
        return;
    }
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(kReservePrefix, 0) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

} // namespace

std::string NotesExchange::exportNotes(const std::string& documentsDir,
                                       const std::optional<ExportNotesOptions>& options) {
    const fs::path documents(documentsDir);
    if (documentsDir.empty() || !documents.is_absolute())
        throw CallError("the documents folder path must be absolute: " + documentsDir);
    const ExportNotesOptions filter = options.value_or(ExportNotesOptions{});
    std::optional<int64_t> fromMs, untilMs;
    if (filter.startDate)
        fromMs = localDayStartMs(*filter.startDate, "start date");
    if (filter.endDate) {
        // The end day is included: up to the next local midnight, whatever the day's length.
        const int64_t endStart = localDayStartMs(*filter.endDate, "end date");
        time_t t = time_t(endStart / 1000);
        std::tm tm{};
        localtime_r(&t, &tm);
        tm.tm_mday += 1;
        tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
        tm.tm_isdst = -1;
        untilMs = int64_t(mktime(&tm)) * 1000;
    }
    std::vector<std::string> tagFilter;
    if (filter.tags)
        tagFilter = normalizeTags(*filter.tags);
    std::optional<std::string> root;
    if (filter.tagPathRoot) {
        const auto normalized = normalizeTags({*filter.tagPathRoot});
        if (!normalized.empty())
            root = normalized.front();
    }

    const fs::path folder = documents / "cache" / "exports";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw CallError("cannot create " + folder.string() + ": " + ec.message());
    const std::lock_guard oneExport(exportMutex());
    removeUnfinishedExports(folder);
    fs::path target = folder / (std::string(kExportPrefix) + localStamp() + ".zip");
    for (int n = 2; fs::exists(target, ec); ++n)
        target = folder / (std::string(kExportPrefix) + localStamp() + "-" + std::to_string(n) +
                           ".zip");
    const fs::path partial = target.string() + ".part";

    auto lease = m_library.access().readers().acquire();
    SqliteConnection& c = *lease;
    BulkPass bulk(c);
    Transaction snapshot(c, false);
    TagsStore tagLinks(c);
    const std::map<std::string, std::string> spaceNames = SpacesStore(c).names();

    ExportSource notes(c, spaceNames); // outlives the archive, whose entries read through it
    zip_t* archive = openZip(partial.string(), ZIP_CREATE | ZIP_TRUNCATE,
                             "cannot write " + partial.string() + ": ");
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);

    auto rows = c.prepare("SELECT n.seq, n.id, n.title, n.space_id FROM notes n "
                          "JOIN note_bodies b ON b.note_seq = n.seq WHERE n.deleted_ms IS NULL AND n.updated_ms >= ?1 AND n.updated_ms < ?2 "
                          "ORDER BY n.updated_ms DESC, n.seq DESC");
    rows.bind(1, fromMs.value_or(INT64_MIN)).bind(2, untilMs.value_or(INT64_MAX));
    // A note's name is free when the archive does not hold it yet (libzip keeps the names).
    const auto taken = [archive](const std::string& name) {
        return zip_name_locate(archive, name.c_str(), 0) >= 0;
    };
    std::set<std::string> addedAssets;
    while (rows.step()) {
        const ExportRow row{rows.int64(0), rows.text(1), rows.text(2), rows.optText(3)};
        std::string spaceName;
        if (row.spaceId) {
            const auto it = spaceNames.find(*row.spaceId);
            spaceName = it == spaceNames.end() ? std::string() : it->second;
        }
        if (filter.byDir && *filter.byDir != spaceName)
            continue;
        if (filter.byDir && !filter.byDir->empty() && !row.spaceId)
            continue;
        const std::vector<std::string> tags = tagLinks.pathsOfNote(row.seq);
        if (!tagFilter.empty() &&
            std::none_of(tagFilter.begin(), tagFilter.end(),
                         [&](const std::string& t) { return hasTagOrBelow(tags, t); }))
            continue;

        std::vector<std::string> folderParts;
        for (const auto& part : splitPath(folderOf(tags, root, spaceName)))
            folderParts.push_back(safeSegment(part, "_"));
        const std::string base = safeSegment(row.title, "untitled") + "-" +
                                 safeSegment(row.id.substr(0, 8), "note");
        std::string name = joinPath(folderParts);
        name += (name.empty() ? "" : "/") + base;
        std::string unique = name + ".md";
        for (int n = 2; taken(unique); ++n)
            unique = name + "-" + std::to_string(n) + ".md";

        // The text is read again as libzip writes it, in this same snapshot.
        addLazyEntry(archive, unique, notes, row.seq);

        // The images the note links, each once.
        auto body = c.prepare("SELECT content FROM note_bodies WHERE note_seq = ?1");
        body.bind(1, row.seq);
        const std::string content = body.step() ? body.text(0) : std::string();
        for (const AssetLink& link : findAssetLinks(content)) {
            const std::string url(content, link.at, link.length);
            if (addedAssets.count(url))
                continue;
            addedAssets.insert(url);
            std::string stored;
            try {
                stored = resolveImagePath(documentsDir, url, std::nullopt);
            } catch (const CallError&) {
                continue; // a link to a file that is gone exports as it is
            }
            const std::string entry = "assets/" + fs::path(stored).filename().string();
            zip_source_t* source = zip_source_file(archive, stored.c_str(), 0, -1);
            if (!source)
                throw CallError("cannot add " + stored + " to the archive");
            const zip_int64_t index =
                zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0) {
                zip_source_free(source);
                throw CallError("cannot add " + stored + " to the archive");
            }
            // Images are compressed already.
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
    }
    if (zip_close(archive) < 0)
        throw CallError("cannot write " + partial.string() + ": " + zip_strerror(archive));
    guard.release();
    snapshot.commit();
    if (!fs::exists(partial, ec)) {
        // libzip writes no file for an archive without entries: an empty archive is the 22
        // bytes of its end record.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        static const char endRecord[22] = {'P', 'K', 5, 6};
        out.write(endRecord, sizeof endRecord);
    }
    fs::rename(partial, target, ec);
    if (ec)
        throw CallError("cannot write " + target.string() + ": " + ec.message());
    pruneOldExports(folder, target);
    return target.string();
}

ImportNotesResult NotesExchange::importNotes(const std::string& documentsDir,
                                             const std::string& sourcePath,
                                             const std::optional<ImportNotesOptions>& options) {
    const fs::path documents(documentsDir);
    if (documentsDir.empty() || !documents.is_absolute())
        throw CallError("the documents folder path must be absolute: " + documentsDir);
    const ImportNotesOptions opts = options.value_or(ImportNotesOptions{});
    ImportNotesResult result;
    std::vector<Pending> pending; // a folder's or a single file's notes
    zip_uint64_t archiveEntries = 0;
    std::vector<zip_uint64_t> entryOrder; // an archive's notes, then its images
    size_t archiveNotes = 0;              // of them, notes
    uint64_t total = 0; // bytes the import unpacks or reads
    uint64_t noteBytes = 0; // of them, note text

    const fs::path source(sourcePath);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (sourcePath.empty() || ec || !fs::exists(status))
        throw CallError("import source not found: " + sourcePath);

    zip_t* archive = nullptr;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archiveGuard(nullptr, &zip_discard);
    if (fs::is_directory(status)) {
        fs::recursive_directory_iterator it(source, fs::directory_options::none, ec);
        if (ec)
            throw CallError("cannot read the folder " + sourcePath + ": " + ec.message());
        for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                throw CallError("cannot read the folder " + it->path().string() + ": " +
                                ec.message());
            // Links are never followed, to files or to folders.
            if (it->is_symlink(ec) || !it->is_regular_file(ec) ||
                !endsWithMd(it->path().filename().string()))
                continue;
            const uint64_t size = it->file_size(ec);
            if (size > m_limits.maxNoteBytes)
                throw CallError("a note is larger than 16 MiB: " + it->path().string() +
                                "; nothing was imported");
            total += size;
            noteBytes += size;
            if (total > m_limits.maxUnpackedBytes)
                throw CallError("the folder holds more than 2 GiB of notes; nothing was imported");
            Pending note;
            note.path = it->path();
            for (const auto& part : fs::relative(it->path().parent_path(), source))
                if (part != ".")
                    note.folder.push_back(part.string());
            note.name = it->path().filename().string();
            note.size = size;
            pending.push_back(std::move(note));
        }
    } else if (fs::is_regular_file(status) && endsWithMd(source.filename().string())) {
        const uint64_t size = fs::file_size(source, ec);
        if (ec || size > m_limits.maxNoteBytes)
            throw CallError(ec ? "cannot read " + sourcePath
                               : "a note is larger than 16 MiB: " + sourcePath);
        Pending note;
        note.path = source;
        note.name = source.filename().string();
        note.size = size;
        total = size;
        noteBytes = size;
        pending.push_back(std::move(note));
    } else if (fs::is_regular_file(status)) {
        archive = openZip(sourcePath, ZIP_RDONLY | ZIP_CHECKCONS,
                          "not a zip archive, folder or .md file: " + sourcePath + ": ");
        archiveGuard.reset(archive);
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        if (count < 0 || uint64_t(count) > m_limits.maxEntries)
            throw CallError("the archive has more than 100000 entries; nothing was imported");
        // Every limit is checked on the whole archive before anything is read.
        const uint64_t fileSize = fs::file_size(source, ec);
        uint64_t packedAll = 0; // of every entry, read or not
        std::vector<zip_uint64_t> assets;
        Pending entry;
        std::string name;
        for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
            zip_stat_t st;
            if (zip_stat_index(archive, i, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE))
                packedAll += st.comp_size;
            const EntryUse use = archiveEntry(archive, i, entry, &name);
            if (use == EntryUse::refused)
                ++result.skipped;
            if (use != EntryUse::note && use != EntryUse::asset)
                continue;
            if (entry.note && entry.size > m_limits.maxNoteBytes)
                throw CallError("a note in the archive is larger than 16 MiB: " + name +
                                "; nothing was imported");
            if (!entry.note && entry.size >= m_limits.ratioCheckFromBytes &&
                (entry.packedSize == 0 || entry.size / entry.packedSize > m_limits.maxRatio))
                throw CallError("the archive looks like a zip bomb (" + name +
                                " unpacks over 100 times its size); nothing was imported");
            total += entry.size;
            if (entry.note)
                noteBytes += entry.size;
            if (total > m_limits.maxUnpackedBytes)
                throw CallError("the archive unpacks to more than 2 GiB; nothing was imported");
            (entry.note ? entryOrder : assets).push_back(i);
        }
        // Entries that share their bytes (one header quoting the next) take more from the file
        // than it has.
        if (ec || packedAll > fileSize)
            throw CallError("the archive looks like a zip bomb (its entries overlap); nothing "
                            "was imported");
        // Many entries, each under the size checked above, add up.
        if (total >= m_limits.archiveRatioCheckFromBytes &&
            (fileSize == 0 || total / fileSize > m_limits.maxRatio))
            throw CallError("the archive looks like a zip bomb (it unpacks over 100 times its "
                            "size); nothing was imported");
        // The notes first: an image goes in only when a note that came in links it.
        archiveNotes = entryOrder.size();
        entryOrder.insert(entryOrder.end(), assets.begin(), assets.end());
        archiveEntries = zip_uint64_t(entryOrder.size());
    } else {
        throw CallError("not a zip archive, folder or .md file: " + sourcePath);
    }
    // The store takes several times the text it is given, and rows of its own for every note
    // (thousands of small notes take more than their text); the reserve keeps room to take back
    // what was written when the disk fills up all the same.
    const uint64_t room =
        m_limits.freeBytes ? m_limits.freeBytes(documents) : freeBytesBelow(documents);
    const uint64_t notesCount = archive ? archiveNotes : pending.size();
    const uint64_t needed = total - noteBytes + noteBytes * m_limits.storeBytesPerNoteByte +
                            notesCount * m_limits.storeBytesPerNote + m_limits.takeBackReserveBytes;
    if (needed > room)
        throw CallError("the import needs " + std::to_string(needed >> 20) + " MiB, more than the " +
                        std::to_string(room >> 20) + " MiB free on the disk; nothing was imported");
    const fs::path reserve = reserveFolder(m_library) / (std::string(kReservePrefix) + randomId('r'));
    if (m_limits.takeBackReserveBytes > 0 && !holdReserve(reserve, m_limits.takeBackReserveBytes))
        throw CallError("the import needs " + std::to_string(needed >> 20) +
                        " MiB, more than is free on the disk; nothing was imported");
    struct ReserveGuard {
        fs::path file;
        ~ReserveGuard() { releaseReserves({}, file); }
    } reserveGuard{reserve};

    std::optional<std::string> root;
    if (opts.tagPathRoot) {
        const auto normalized = normalizeTags({*opts.tagPathRoot});
        if (!normalized.empty())
            root = normalized.front();
    }
    const std::vector<std::string> appended = normalizeTags(opts.appendTags.value_or(
        std::vector<std::string>{}));
    const bool force = opts.forceDir.value_or(false);
    const fs::path uploads = documents / "uploads";
    SearchIndex& searchIndex = m_library.searchIndex();
    ImportJournal journal(m_library);

    std::map<std::string, std::string> spaceByName;
    m_library.access().read([&](SqliteConnection& c) {
        for (const auto& space : SpacesStore(c).inOrder())
            spaceByName.emplace(space.name, space.id); // the first of a name wins
    });
    // What the open transaction has looked up already: spaces found to exist and tag ids. A
    // space or a tag may be removed between two transactions, so both start empty in each.
    std::unordered_set<std::string> spacesSeen;
    TagsStore::KnownTags knownTags;
    const auto forgetLookups = [&] {
        spacesSeen.clear();
        knownTags.clear();
    };
    auto spaceFor = [&](SqliteConnection& c,
                        const std::string& name) -> std::optional<std::string> {
        if (name.find_first_not_of(" \t\r\n") == std::string::npos)
            return std::nullopt; // the inbox
        if (const auto it = spaceByName.find(name); it != spaceByName.end()) {
            if (spacesSeen.count(it->second) || SpacesStore(c).exists(it->second)) {
                spacesSeen.insert(it->second);
                return it->second;
            }
            spaceByName.erase(it); // deleted while the import ran
        }
        const std::string id = randomId('s');
        SpacesStore(c).insert(id, name, isoTime(m_library.now()));
        spaceByName.emplace(name, id);
        spacesSeen.insert(id);
        journal.spaceCreated(id);
        return id;
    };
    // The images the notes that came in link ("<12 hex>.<ext>"): no other image is stored.
    std::unordered_set<std::string> linked;
    // Stores one image of the archive, when a note that came in links it.
    const auto takeAsset = [&](const Pending& file) {
        if (linked.empty())
            return;
        const std::string name = lowerAscii(fs::path(file.name).filename().string());
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot < 12 ||
            !linked.count(name.substr(0, 12) + name.substr(dot)))
            return;
        if (const auto stored = storeAssetEntry(archive, file, uploads, linked))
            journal.fileStored(*stored);
    };
    // Reads and parses one note of the source; touches neither the store nor the import's state,
    // so it runs ahead on the reading thread.
    const auto prepare = [&](const Pending& file) {
        PreparedNote out;
        std::string text = archive ? readEntryText(archive, file.index, file.size)
                                   : readFileText(file.path, m_limits.maxNoteBytes);
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        if (!tulm_wire::isValidUtf8(text.data(), text.size())) {
            out.skipped = true;
            return out;
        }
        ParsedNote parsed = parseNoteText(text);
        std::string().swap(text);
        out.meta = parsed.meta.value_or(MetaBlock{});
        const MetaBlock& meta = out.meta;
        // Properties are stored as the text they are, however deep or large: the editor shows
        // what it cannot read as kept, so a note comes back from its own export whole.
        out.body = std::move(parsed.body);
        const std::string& body = out.body;
        // Names on disk and escapes in the block need not be UTF-8; the bridge refuses a list
        // reply holding one bad text.
        // Without a title of its own a note is titled as every saved note is, so its title and
        // summary stay what they are when it is first edited; a text that gives no title is named
        // after its file.
        // A title the block gives is kept as written, "无标题文档" included.
        out.title = withoutControls(utf8::withValidUtf8(meta.title.value_or("")));
        if (out.title.empty()) {
            out.title = note_text::deriveTitle(body);
            if (out.title == note_text::kUntitled)
                out.title = withoutControls(
                    utf8::withValidUtf8(file.name.substr(0, file.name.size() - 3)));
        }

        const std::string dir = withoutControls(utf8::withValidUtf8(meta.dir.value_or("")));
        if (!force && !dir.empty())
            out.dirName = dir;
        else if (opts.defaultDir)
            out.dirName = withoutControls(*opts.defaultDir);

        std::vector<std::string> tags;
        for (const auto& tag : meta.tags) {
            tags.push_back(withoutControls(utf8::withValidUtf8(tag)));
            if (tags.size() >= kMaxNoteTags)
                break; // boundedTags keeps no more
        }
        if (root && !file.folder.empty())
            tags.push_back(*root + "/" + withoutControls(utf8::withValidUtf8(joinPath(file.folder))));
        tags.insert(tags.end(), appended.begin(), appended.end());
        out.tags = boundedTags(tags);

        out.createdAtValid = meta.createdAt && parseIsoMs(*meta.createdAt);
        out.updatedMs = meta.updatedAt ? parseIsoMs(*meta.updatedAt) : std::nullopt;
        out.metaJson = meta.metaJson && !meta.metaJson->empty()
                           ? utf8::withValidUtf8(*meta.metaJson)
                           : std::string("{}");
        out.summary = note_text::deriveSummary(body);
        for (const AssetLink& link : findAssetLinks(body))
            out.links.push_back(lowerAscii(std::string(link.name)));
        return out;
    };
    // Writes one prepared note into the open transaction.
    const auto store = [&](SqliteConnection& c, const PreparedNote& prepared) {
        if (prepared.absent)
            return;
        if (prepared.skipped) {
            ++result.skipped;
            return;
        }
        const MetaBlock& meta = prepared.meta;
        const std::string& body = prepared.body;
        const std::string& title = prepared.title;
        const std::string& summary = prepared.summary;
        const std::string& metaJson = prepared.metaJson;
        const std::vector<std::string>& tags = prepared.tags;
        const std::optional<std::string> spaceId =
            prepared.dirName ? spaceFor(c, *prepared.dirName) : std::nullopt;

        const int64_t now = m_library.now();
        const std::string createdAt = prepared.createdAtValid ? *meta.createdAt : isoTime(now);
        const int64_t ms = prepared.updatedMs.value_or(now);
        const std::string updatedAt = prepared.updatedMs ? *meta.updatedAt : isoTime(ms);

        NotesStore notes(c);
        TagsStore tagLinks(c);
        std::string id = meta.id && isValidNoteId(*meta.id) ? *meta.id : randomId('n');
        const std::string historyId = randomId('h');
        bool copy = false;
        if (const auto existing = notes.stored(id)) {
            if (opts.idConflict == ImportNoteIdConflict::skip) {
                ++result.skipped;
                return;
            }
            if (opts.idConflict == ImportNoteIdConflict::overwrite) {
                // The replaced version stays in the note's history.
                std::string joined;
                for (const auto& t : tagLinks.pathsOfNote(existing->seq))
                    joined += (joined.empty() ? "" : "\n") + t;
                const NoteSortKey was = notes.sortKeyOf(id).value_or(NoteSortKey{});
                notes.insertVersion(*existing, joined);
                notes.update(NoteChange{existing->seq, spaceId, ms, updatedAt, title, summary,
                                        historyId, existing->historyId, existing->branch, kDevice,
                                        metaJson, body});
                tagLinks.replaceNoteTags(existing->seq, tags);
                knownTags.clear(); // the tags the note lost may be gone
                searchIndex.dropPartial(c, existing->seq, existing->content);
                if (searchIndex.holds(existing->seq)) {
                    SearchStore(c).reindex(existing->seq, existing->title, existing->content, title,
                                           body);
                }
                journal.overwritten(existing->seq, historyId, existing->historyId, was.updatedMs);
                linked.insert(prepared.links.begin(), prepared.links.end());
                ++result.overwritten;
                return;
            }
            id = randomId('n');
            copy = true;
        }
        const int64_t seq = notes.insert(NewNote{id, spaceId, ms, createdAt, title, summary,
                                                 historyId, kDevice, metaJson, body, updatedAt});
        tagLinks.linkNewNote(seq, tags, spaceId, ms, knownTags);
        if (searchIndex.holds(seq))
            SearchStore(c).index(seq, title, body);
        journal.added(seq, historyId);
        linked.insert(prepared.links.begin(), prepared.links.end());
        ++(copy ? result.copies : result.added);
    };

    // Short transactions, so a save asked for meanwhile waits for one of them at most.
    const size_t items = size_t(archiveEntries) + pending.size();
    const size_t noteItems = archive ? archiveNotes : pending.size();
    size_t next = 0;
    NoteReadAhead reader(noteItems, [&](size_t k) {
        if (!archive)
            return prepare(pending[k]);
        Pending entry;
        if (archiveEntry(archive, entryOrder[k], entry, nullptr) != EntryUse::note)
            return PreparedNote{true};
        return prepare(entry);
    });
    // The notes added go into the search index together once they are all in.
    bool deferred = false;
    const auto indexDeferred = [&]() noexcept {
        if (!deferred)
            return;
        try {
            searchIndex.finishDeferred();
        } catch (const std::exception&) {
            // Left as an unfinished rebuild, which the next start finishes.
        }
    };
    try {
        if (items > 0) {
            m_library.access().write(
                [&](SqliteConnection& c) { deferred = searchIndex.deferNewNotes(c); });
            Pending entry;
            inBatches(
                m_library.access(), m_limits.batchTime,
                [&](SqliteConnection& c) {
                    const size_t at = next++;
                    if (at < noteItems) {
                        store(c, reader.next());
                    } else {
                        // The images come after the notes: the reading thread is done with the
                        // archive.
                        reader.finish();
                        if (archiveEntry(archive, entryOrder[at], entry, nullptr) ==
                            EntryUse::asset)
                            takeAsset(entry);
                    }
                    return next < items;
                },
                [&] {
                    journal.committed();
                    forgetLookups();
                    if (m_limits.afterBatch)
                        m_limits.afterBatch();
                },
                [&](SqliteConnection& c) { journal.record(c); },
                [&](bool wait) { return next >= noteItems || reader.ready(wait); });
        }
    } catch (...) {
        reader.finish();
        releaseReserves({}, reserve);
        if (journal.undo(m_limits.batchTime)) {
            try {
                journal.forget();
            } catch (const std::exception&) {
                // The records stay; the next start takes back what is left, which is nothing.
            }
        }
        indexDeferred();
        throw;
    }
    // The import ended: what it wrote stays.
    try {
        journal.forget();
    } catch (const std::exception&) {
        // Taken for a cut import at the next start.
        releaseReserves({}, reserve);
        journal.undo(m_limits.batchTime);
        indexDeferred();
        throw;
    }
    indexDeferred();
    return result;
}

} // namespace corelib

namespace corelib {

size_t NotesExchange::takeBackCutImport() {
    // The room a cut import held is what taking it back on a full disk needs.
    releaseReserves(reserveFolder(m_library));
    ImportJournal journal(m_library);
    bool cut = false;
    m_library.access().read([&](SqliteConnection& c) { cut = ImportJournal::anyRecord(c); });
    if (!cut)
        return 0;
    m_library.access().read([&](SqliteConnection& c) {
        journal.load(c, m_library.store().path().parent_path().parent_path() / "uploads");
    });
    if (!journal.undo(m_limits.batchTime))
        throw CallError("cannot take back an import that was cut short");
    journal.forget(true);
    return journal.changes();
}

} // namespace corelib
