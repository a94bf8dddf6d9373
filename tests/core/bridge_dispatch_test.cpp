#include "core_generated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Answers one call of three modules and leaves every other call, and every other module,
// unimplemented.
struct System final : corelib::SystemCalls {
    std::string getTimeZone() override { return "UTC"; }
};
struct Notes final : corelib::NotesCalls {
    corelib::NoteCount noteCount() override
    {
        corelib::NoteCount out;
        out.counts["s2"] = 3;
        out.counts["inbox"] = 1;
        return out;
    }
};
struct Spaces final : corelib::SpacesCalls {
    void spaceDelete(const std::string& spaceId) override { deleted.push_back(spaceId); }
    std::vector<std::string> deleted;
};

struct ThreeModules : corelib::CoreServices {
    ThreeModules()
    {
        system = std::make_shared<System>();
        notes = std::make_shared<Notes>();
        spaces = spacesModule;
    }
    std::shared_ptr<Spaces> spacesModule = std::make_shared<Spaces>();
};

Bytes dispatch(corelib::CoreServices& services, int32_t id, const Bytes& args)
{
    return corelib::dispatchCall(services, id, args.data(), args.size());
}

TEST(BridgeDispatch, EachCallReachesItsModuleAndRepliesInTheSharedLayout)
{
    ThreeModules services;
    struct Case {
        const char* name;
        int32_t id;
        Bytes args;
        Bytes reply;
    } cases[] = {
        {"system: a text", 21, {}, {0, 3, 0, 0, 0, 'U', 'T', 'C'}},
        {"notes: counts in the order they were set",
         33,
         {},
         {0, 2, 0, 0, 0, 2, 0, 0, 0, 's', '2', 3, 0, 0, 0, 0, 0, 0, 0,
          5, 0, 0, 0, 'i', 'n', 'b', 'o', 'x', 1, 0, 0, 0, 0, 0, 0, 0}},
        {"spaces: no result", 87, {2, 0, 0, 0, 's', '1'}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dispatch(services, c.id, c.args), c.reply);
    }
    EXPECT_EQ(services.spacesModule->deleted, std::vector<std::string>{"s1"});
}

TEST(BridgeDispatch, MalformedArgumentsAndMissingCallsAnswerAnErrorUnknownIdsAPanic)
{
    ThreeModules services;
    struct Case {
        const char* name;
        int32_t id;
        Bytes args;
        uint8_t action;
        std::string message;
    } cases[] = {
        {"text longer than the bytes", 87, {9, 0, 0, 0, 's'}, 1,
         "malformed arguments: arguments shorter than their layout"},
        {"invalid UTF-8", 87, {2, 0, 0, 0, 0xC3, 0x28}, 1, "malformed arguments: invalid UTF-8 in text"},
        {"bytes after the arguments", 87, {1, 0, 0, 0, 's', 0}, 1,
         "malformed arguments: unexpected bytes after the arguments"},
        {"enumeration index out of range", 18, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1,
         "malformed arguments: invalid value index for CommandType"},
        {"a call its module leaves unimplemented", 88, {}, 1, "spaceList is not available in this core"},
        {"a module without an object", 96, {0, 0, 0}, 1,
         "tagListWithNoteCount is not available in this core"},
        {"unknown function", 9999, {}, 3, "unknown function id 9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes reply = dispatch(services, c.id, c.args);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0], c.action);
        corelib::WireReader r(reply.data() + 1, reply.size() - 1);
        EXPECT_EQ(r.readText(), c.message);
    }
    EXPECT_TRUE(services.spacesModule->deleted.empty());
}

TEST(BridgeDispatch, TheCoreReadsRecordsAndMapsAsTheApplicationWritesThem)
{
    // The same hand-laid NoteItem the application's codec test reads.
    const Bytes bytes = {
        2, 0, 0, 0, 'n', '1',
        7, 0, 0, 0, 'T', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80,
        0, 0, 0, 0,
        1, 3, 0, 0, 0, 'a', 'l', 't',
        1, 0, 0, 0, 'c',
        1, 0, 0, 0, 'u',
        0,
        1, 2, 0, 0, 0, 's', '1',
        1, 0, 0, 0, 0,
        0xFF, 0xFF,
        2, 0, 0, 0, 3, 0, 0, 0, 'a', '/', 'b', 1, 0, 0, 0, 'c',
    };
    corelib::NoteItem expected;
    expected.id = "n1";
    expected.title = "T\xC3\xA9\xF0\x9F\x98\x80";
    expected.altSummary = "alt";
    expected.createdAt = "c";
    expected.updatedAt = "u";
    expected.spaceId = "s1";
    expected.spaceName = "";
    expected.pinned = -1;
    expected.tags = {"a/b", "c"};
    corelib::WireReader r(bytes.data(), bytes.size());
    EXPECT_EQ(corelib::wireRead<corelib::NoteItem>(r), expected);
    r.expectEnd();
    corelib::WireWriter w;
    corelib::wireWrite(w, expected);
    EXPECT_EQ(w.bytes(), bytes);

    // A repeated key keeps its first place and takes the later value.
    const Bytes map = {3, 0, 0, 0, 1, 0, 0, 0, 'b', 1, 0, 0, 0, 0, 0, 0, 0,
                       1, 0, 0, 0, 'a', 2, 0, 0, 0, 0, 0, 0, 0,
                       1, 0, 0, 0, 'b', 7, 0, 0, 0, 0, 0, 0, 0};
    corelib::WireReader mr(map.data(), map.size());
    const auto counts = corelib::wireRead<corelib::OrderedMap<std::string, int64_t>>(mr);
    const std::vector<std::pair<std::string, int64_t>> entries(counts.begin(), counts.end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int64_t>>{{"b", 7}, {"a", 2}}));
}

TEST(WireFormat, TextsMustBeStrictUtf8WhereverTheBadByteSits)
{
    const std::string ascii16 = "abcdefghijklmnop"; // past the eight-byte ASCII runs
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"ASCII only", ascii16 + "q", true},
        {"two-, three- and four-byte forms after an ASCII run", ascii16 + "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        {"bad continuation right after a run", ascii16 + "\xC3\x28", false},
        {"bad byte inside a run", "abcd\xFF" + ascii16, false},
        {"sequence cut off at the end", ascii16 + "\xE4\xB8", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tulm_wire::isValidUtf8(c.text.data(), c.text.size()), c.valid);
    }
}

} // namespace
