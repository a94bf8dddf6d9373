/*
 * Pins the wire format in both directions: values are encoded and compared with bytes laid out by
 * hand, and such bytes are decoded and compared with values. Encoding runs through a heap-backed
 * WireWriter, whose growth and hand-over of its buffer are checked as well, and decoding through a
 * WireReader over a byte array. Malformed input has its own rules: truncated data, a bad
 * enumeration index, a bad union tag and bad UTF-8 each raise a definite error, except that a list
 * drops the element with the bad text and goes on.
 */
#include "core_bridge/wire_codec.h"

#include "bridge/markdown.h"
#include "bridge/notes.h"
#include "bridge/publishing.h"
#include "core_bridge/fake_core.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cstring>

namespace {

// The bytes are copied out before the writer and its buffer go away at the end of the function.
QByteArray written(const std::function<void(WireWriter&)>& encode)
{
    WireWriter w(CoreBufferAllocator::heap());
    encode(w);
    QByteArray out(reinterpret_cast<const char*>(w.data()), w.length());
    return out;
}

// Reads one value from the front of the input and does not look at what is left over, so a test
// learns from it only that the value is right, not that all bytes were used.
template <typename T>
T readBack(const QByteArray& bytes)
{
    WireReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return wireRead<T>(r);
}

TEST(WireCodec, ValueLayouts)
{
    // Rows that look alike are here for their difference: an absent optional text is one byte, a
    // present but empty one is five. The length of a text counts bytes and not characters, so "é"
    // has length 2. The number -2 is 0xFFFFFFFE and goes out lowest byte first.
    struct Case {
        const char* name;
        std::function<void(WireWriter&)> encode;
        QByteArray expected;
    } cases[] = {
        {"empty text is four zero bytes", [](WireWriter& w) { wireWrite(w, QString()); },
         bytesOf({0, 0, 0, 0})},
        {"absent optional text is one zero byte",
         [](WireWriter& w) { wireWrite(w, std::optional<QString>()); }, bytesOf({0})},
        {"present empty optional text", [](WireWriter& w) { wireWrite(w, std::optional<QString>(QString())); },
         bytesOf({1, 0, 0, 0, 0})},
        {"u64 minus one is eight 0xFF", [](WireWriter& w) { wireWrite(w, quint64(-1)); },
         bytesOf({255, 255, 255, 255, 255, 255, 255, 255})},
        {"text is UTF-8 with a length", [](WireWriter& w) { wireWrite(w, QStringLiteral("é")); },
         bytesOf({2, 0, 0, 0, 0xC3, 0xA9})},
        {"i32 is little-endian", [](WireWriter& w) { wireWrite(w, qint32(-2)); },
         bytesOf({0xFE, 0xFF, 0xFF, 0xFF})},
        {"enumeration is its i32 index", [](WireWriter& w) { wireWrite(w, MdNodeType::h1); },
         bytesOf({12, 0, 0, 0})},
        {"map of text to i64 is a list of pairs in the map's order",
         [](WireWriter& w) {
             // "b" is put in before "a" on purpose, since a sorted map would swap them. The bytes
             // are the count 2, then each key as a text followed by its value in eight bytes.
             wireWrite(w, OrderedMap<QString, qint64>{{QStringLiteral("b"), 1}, {QStringLiteral("a"), -1}});
         },
         bytesOf({2, 0, 0, 0, 1, 0, 0, 0, 'b', 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0xFF, 0xFF, 0xFF, 0xFF,
                  0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.encode).toHex(' '), c.expected.toHex(' '));
    }
    // The way back for the row with eight 0xFF: the bits must come out as the largest unsigned
    // value, with no loss to a signed type on the way.
    EXPECT_EQ(readBack<quint64>(bytesOf({255, 255, 255, 255, 255, 255, 255, 255})),
              std::numeric_limits<quint64>::max());
}

TEST(WireCodec, BufferGrowsByTheRuleOfTheRun)
{
    WireWriter w(CoreBufferAllocator::heap());
    EXPECT_EQ(w.capacity(), 8);
    w.writeText(QString(100, u'x'));
    EXPECT_EQ(w.capacity(), 104); // 4 length bytes + 100 bytes; twice 8 is smaller
    // Length and capacity are now equal, which sets up the next step: one more byte no longer
    // fits.
    EXPECT_EQ(w.length(), 104);
    w.writeU8(1); // a single byte that finds the buffer full doubles it
    EXPECT_EQ(w.capacity(), 208);
}

// A text is written as Qt's own UTF-8 of it, whatever its characters, behind its byte length.
TEST(WireCodec, TextIsWrittenAsItsUtf8)
{
    // The lone surrogates have no valid UTF-8 of their own, so these rows ask only for the same
    // bytes that Qt's toUtf8 gives. They pass an explicit length to fromUtf16. The long row is
    // 70000 characters of three bytes plus "end", 210003 bytes, far more than the writer's first
    // buffer.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"ascii", QStringLiteral("plain text\n")},
        {"two-byte", QStringLiteral("caf\u00e9 \u00fc\u00df")},
        {"three-byte", QStringLiteral("\u4e2d\u6587 \u20ac")},
        {"pair", QString::fromUtf16(u"a\U0001F600b")},
        {"lone high at the end", QString::fromUtf16(u"ab\xD83D", 3)},
        {"lone high before a letter", QString::fromUtf16(u"\xD83Dx", 2)},
        {"lone low", QString::fromUtf16(u"x\xDE00y", 3)},
        {"long", QString(70000, QChar(0x4e2d)) + QStringLiteral("end")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WireWriter w(CoreBufferAllocator::heap());
        w.writeText(c.text);
        const QByteArray utf8 = c.text.toUtf8();
        // Must hold before the raw read below, as it guarantees that the four length bytes are
        // there.
        ASSERT_EQ(w.length(), 4 + utf8.size());
        const QByteArray written(reinterpret_cast<const char*>(w.data()), w.length());
        quint32 length = 0;
        // Copied with memcpy, which needs no alignment, and then converted from little-endian, so
        // the check does not depend on the byte order of the machine.
        std::memcpy(&length, w.data(), 4);
        EXPECT_EQ(qFromLittleEndian(length), quint32(utf8.size()));
        EXPECT_EQ(written.mid(4), utf8);
    }
}

TEST(WireCodec, BufferIsHandedOverOnce)
{
    WireWriter w(CoreBufferAllocator::heap());
    // After this the memory belongs to the caller, who releases it with std::free. A second call
    // must throw, or two owners would free the same pointer.
    auto handed = w.handOver();
    EXPECT_THROW(w.handOver(), StateError);
    std::free(handed.ptr);
}

TEST(WireCodec, MalformedRepliesFailWithoutReadingPastTheEnd)
{
    // The text claims five bytes and only one follows.
    EXPECT_THROW(readBack<QString>(bytesOf({5, 0, 0, 0, 'a'})), RangeError);
    // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte. The length is right
    // here, so it is the content that fails, with a different error type.
    EXPECT_THROW(readBack<QString>(bytesOf({2, 0, 0, 0, 0xC3, 0x28})), FormatError);
    EXPECT_THROW(readBack<qint32>(bytesOf({1, 2})), RangeError);
    // A list count far larger than the reply is refused before anything is reserved.
    EXPECT_THROW(readBack<QStringList>(bytesOf({0xFF, 0xFF, 0xFF, 0x7F})), RangeError);
    // An enumeration index outside the declared list is a range error.
    EXPECT_THROW(readBack<MdNodeType>(bytesOf({66, 0, 0, 0})), RangeError);
    EXPECT_THROW(readBack<CursorContext>(bytesOf({1, 0, 0, 0, 66, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
                 RangeError);
    // A union tag outside the declared variants is an unimplemented-operation error.
    EXPECT_THROW(readBack<ExportEvent>(bytesOf({4, 0, 0, 0})), UnimplementedError);
}

// A stored title or tag that is not UTF-8 costs its own row, never the whole list: the note
// list would otherwise fail at every start.
TEST(WireCodec, MalformedUtf8InAListDropsOnlyItsRow)
{
    // Plain text that stands where the damage will go. It must not occur anywhere else in the
    // encoded data, because every occurrence is replaced.
    const QString marker = QStringLiteral("@@@@");
    // Four bytes for four, so the length written in front of the text stays true and only the
    // UTF-8 is broken. With another size the reader would lose its place and fail for a different
    // reason.
    const QByteArray invalid("\xC3\x28\xFF\xFE"); // as long as the marker
    // Encodes first and damages the bytes afterwards, since a QString is always written as valid
    // UTF-8 and could not carry the fault itself.
    const auto damaged = [&](const std::function<void(WireWriter&)>& encode) {
        return written(encode).replace(marker.toUtf8(), invalid);
    };
    const auto item = [](const char* id, QString title, QStringList tags = {}) {
        NoteItem note;
        note.id = QString::fromUtf8(id);
        note.title = std::move(title);
        note.tags = std::move(tags);
        return note;
    };
    const auto idsOf = [](const NoteListOut& list) {
        QStringList ids;
        for (const NoteItem& note : list.items)
            ids << note.id;
        return ids;
    };
    // In the second row the bad text sits in the list of tags inside a note. The whole note goes,
    // not just the tag, although a plain list of texts, checked further down, loses only the bad
    // one.
    struct Case {
        const char* name;
        QList<NoteItem> items;
        QStringList ids;
    } cases[] = {
        {"a bad title",
         {item("n1", QStringLiteral("one")), item("n2", marker),
          item("n3", QStringLiteral("three"))},
         {QStringLiteral("n1"), QStringLiteral("n3")}},
        {"a bad tag inside a row",
         {item("n1", QStringLiteral("one"), {QStringLiteral("ok"), marker})},
         {}},
        {"every row bad", {item("n1", marker), item("n2", marker)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteListOut list;
        list.items = c.items;
        // Set to the number of rows sent. It is not adjusted when rows are dropped, so in the
        // first case it reads 3 beside two notes.
        list.count = quint64(c.items.size());
        const NoteListOut read =
            readBack<NoteListOut>(damaged([&](WireWriter& w) { wireWrite(w, list); }));
        EXPECT_EQ(idsOf(read), c.ids);
        EXPECT_EQ(read.count, list.count); // what follows the list is read as ever
    }
    // A list of texts drops the bad text; outside any list a bad text still fails the reply.
    EXPECT_EQ(readBack<QStringList>(damaged([&](WireWriter& w) {
                  wireWrite(w, QStringList{QStringLiteral("a"), marker, QStringLiteral("c")});
              })),
              (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // This text is a field of a record that stands in no list, so there is no row to give up and
    // the error reaches the caller.
    NoteDetail detail;
    detail.metaJson = marker;
    EXPECT_THROW(readBack<NoteDetail>(damaged([&](WireWriter& w) { wireWrite(w, detail); })),
                 FormatError);
}

TEST(WireCodec, MapKeepsWireOrderAndARepeatedKeyTakesTheLaterValueInItsFirstPlace)
{
    // ("inbox", 1), ("", 2), ("inbox", 7): a sorted map would put "" first.
    const auto counts = readBack<NoteCount>(bytesOf({3, 0, 0, 0,
                                                     5, 0, 0, 0, 'i', 'n', 'b', 'o', 'x', 1, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                                     5, 0, 0, 0, 'i', 'n', 'b', 'o', 'x', 7, 0, 0, 0, 0, 0, 0, 0}));
    // The later 7 replaces the 1, but "inbox" keeps the first place it had, ahead of the empty
    // key.
    const QList<std::pair<QString, qint64>> expected = {{QStringLiteral("inbox"), 7}, {QString(), 2}};
    // Copied into a list of pairs so that the comparison covers the order as well as the content.
    const QList<std::pair<QString, qint64>> entries(counts.counts.begin(), counts.counts.end());
    EXPECT_EQ(entries, expected);
}

TEST(WireCodec, RecordsReadAndWriteTheirFieldsInDeclaredOrder)
{
    // A NoteItem laid out by hand: texts, optionals present and absent, an i16 and a list.
    const QByteArray bytes = bytesOf({
        2, 0, 0, 0, 'n', '1',                       // id
        7, 0, 0, 0, 'T', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, // title "Té😀"
        0, 0, 0, 0,                                 // summary ""
        1, 3, 0, 0, 0, 'a', 'l', 't',               // altSummary "alt"
        1, 0, 0, 0, 'c',                            // createdAt
        1, 0, 0, 0, 'u',                            // updatedAt
        0,                                          // deletedAt absent
        1, 2, 0, 0, 0, 's', '1',                    // spaceId "s1"
        1, 0, 0, 0, 0,                              // spaceName present and empty
        0xFF, 0xFF,                                 // pinned -1
        2, 0, 0, 0, 3, 0, 0, 0, 'a', '/', 'b', 1, 0, 0, 0, 'c', // tags
    });
    // The summary and deletedAt are not set, so their defaults must match the empty text and the
    // absent flag in the bytes. The title shows the length rule: 1 byte for "T", 2 for "é" and 4
    // for the emoji make 7.
    NoteItem expected;
    expected.id = QStringLiteral("n1");
    expected.title = QStringLiteral("Té😀");
    expected.altSummary = QStringLiteral("alt");
    expected.createdAt = QStringLiteral("c");
    expected.updatedAt = QStringLiteral("u");
    expected.spaceId = QStringLiteral("s1");
    expected.spaceName = QString();
    expected.pinned = -1;
    expected.tags = {QStringLiteral("a/b"), QStringLiteral("c")};

    // Reading and writing are each held against the same hand-made bytes. A round trip alone would
    // miss two fields swapped in both directions.
    EXPECT_EQ(readBack<NoteItem>(bytes), expected);
    EXPECT_EQ(written([&](WireWriter& w) { wireWrite(w, expected); }).toHex(' '), bytes.toHex(' '));
    // Records compare by value: one field apart is a different record.
    NoteItem other = expected;
    // Absent and present but empty are different values, just as they are different bytes, so
    // equality must not treat them as one.
    other.spaceName = std::nullopt;
    EXPECT_NE(other, expected);
}

TEST(WireCodec, UnionVariantsAndTheirTextForms)
{
    // The tag 1 followed by four counters of four bytes each, 20 bytes in all.
    const QByteArray bytes = bytesOf({1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
    const ExportEvent event{ExportEvent::progress{1, 2, 3, 4}};
    EXPECT_EQ(written([&](WireWriter& w) { wireWrite(w, event); }).toHex(' '), bytes.toHex(' '));
    EXPECT_EQ(readBack<ExportEvent>(bytes), event);
    EXPECT_EQ(toString(event),
              QStringLiteral("ExportEvent.progress(downloaded: 1, pending: 2, discovered: 3, failedCount: 4)"));
    EXPECT_EQ(toString(MdNodeType::codeFence), QStringLiteral("MdNodeType.codeFence"));
}

} // namespace
