#include "markdown_highlight/markdown_highlight.h"

#include "analytics/analytics_service.h"
#include "markdown_highlight/code_block_highlight.h"
#include "markdown_highlight/fake_highlight_core.h"
#include "markdown_highlight/highlight_fonts.h"
#include "markdown_highlight/highlight_result_builder.h"
#include "markdown_highlight/highlight_text_style_parser.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

using namespace testing_support;

void PrintTo(const MarkdownHeading& heading, std::ostream* out) {
    *out << "{" << heading.level << ", \"" << heading.title.toStdString() << "\", " << heading.start
         << ", line at " << heading.lineStart.value_or(-1) << "}";
}

namespace {

// Every failure report of the highlighter, each one sent (the throttle's clock jumps an hour
// at every look).
class RecordingAnalytics final : public AnalyticsClient {
public:
    QCoro::Task<bool> sendEvent(QString name, QVariantMap data) override {
        events.append({name, data});
        co_return true;
    }
    QStringList reasons() const {
        QStringList list;
        for (const auto& event : events)
            list << event.second.value(QStringLiteral("reason")).toString();
        return list;
    }
    QList<QPair<QString, QVariantMap>> events;
};

QString colourOf(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::ForegroundBrush)
               ? format.foreground().color().name(QColor::HexArgb)
               : QStringLiteral("base");
}

class MarkdownHighlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().remove(QLatin1String(AnalyticsThrottle::kPreferenceKey));
        m_analyticsService.setClient(m_analytics, [this] {
            m_clock = m_clock.addSecs(7200);
            return m_clock;
        });
        m_themes.setConfigs(
            std::make_shared<const HighlightTextStyleConfig>(
                HighlightTextStyleParser::parseFromString(QStringLiteral(R"(
highlights:
  h1: { color: "#110000" }
  strong: { color: "#220000", bold: true }
  hardBreak: { color: "#330000" }
)"))),
            nullptr);
        m_base.setForeground(QColor(QStringLiteral("#000000")));
    }
    void TearDown() override {
        QSettings().remove(QLatin1String(AnalyticsThrottle::kPreferenceKey));
    }

    // Lets queued callbacks and background reports run.
    void settle() {
        waitUntil([] { return false; }, 20);
    }

    // A new highlighter asks for the buffer's address again.
    std::unique_ptr<MarkdownHighlight> makeHighlight() {
        m_bufferAddress = 0;
        return std::make_unique<MarkdownHighlight>(
            m_analyticsService, m_themes,
            [this](const QList<AstTag>& tags) {
                m_calls << QStringLiteral("tags");
                m_tags = tags;
            },
            [this](const QList<MarkdownHeading>& headings) {
                m_calls << QStringLiteral("headings");
                m_headings = headings;
            });
    }

    // One exchange with the fake core, handed to `highlight` (the worker's steps, here).
    bool parseAst(MarkdownHighlight& highlight, const QString& text, int start, int end) {
        return highlight.adopt(MarkdownHighlight::exchange(m_core, m_bufferAddress, text, start, end));
    }

    FakeHighlightCore m_core;
    quintptr m_bufferAddress = 0;
    std::shared_ptr<RecordingAnalytics> m_analytics = std::make_shared<RecordingAnalytics>();
    AnalyticsService m_analyticsService;
    HighlightThemes m_themes;
    QDateTime m_clock = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    QTextCharFormat m_base;
    QStringList m_calls;
    QList<AstTag> m_tags;
    QList<MarkdownHeading> m_headings;
};

TEST_F(MarkdownHighlightTest, TextIsWrittenAsUtf16AndNamedByItsByteLength) {
    m_core.result = buildResult({.ranges = {{0, 3, nodes({MdNodeType::strong})}}});
    auto highlight = makeHighlight();
    const QString text = QStringLiteral("**a** \U0001F600 中文\r\n");

    EXPECT_TRUE(parseAst(*highlight, text, 7, 3));
    EXPECT_EQ(m_core.lastByteLength, quint64(text.size() * 2));
    EXPECT_EQ(m_core.writtenText(), text);
    EXPECT_EQ(m_core.lastStart, 7u);
    EXPECT_EQ(m_core.lastEnd, 3u);

    // Negative offsets never wrap around to huge ones.
    EXPECT_TRUE(parseAst(*highlight, QString(), -5, -1));
    EXPECT_EQ(m_core.lastByteLength, 0u);
    EXPECT_EQ(m_core.lastStart, 0u);
    EXPECT_EQ(m_core.lastEnd, 0u);
}

TEST_F(MarkdownHighlightTest, BufferLimitIsTheWholeSharedBuffer) {
    m_core.result = buildResult({.ranges = {{0, 1, nodes({MdNodeType::h1})}}});
    auto highlight = makeHighlight();
    QString largest(MarkdownHighlight::kMaxTextUnits, QLatin1Char('a'));
    largest[largest.size() - 1] = QLatin1Char('z');

    EXPECT_TRUE(parseAst(*highlight, largest, 0, 0));
    EXPECT_EQ(m_core.lastByteLength, 3'145'728u);
    EXPECT_EQ(m_core.writtenText().back(), QLatin1Char('z'));

    const QString tooLong = largest + QLatin1Char('!');
    EXPECT_FALSE(parseAst(*highlight, tooLong, 0, 0));
    EXPECT_FALSE(highlight->hasResult());
    EXPECT_EQ(m_core.parseCalls, 1);
    EXPECT_FALSE(highlight->renderTextSpan(tooLong, m_base, Brightness::Light, 0, 5));
    settle();
    EXPECT_EQ(m_analytics->reasons(), QStringList{"buffer_too_long"});
}

TEST_F(MarkdownHighlightTest, ZeroAddressIsNotKeptAndAskedForAgain) {
    m_core.result = buildResult({.ranges = {{0, 1, nodes({MdNodeType::h1})}}});
    m_core.addressAnswers = {0};
    auto highlight = makeHighlight();

    EXPECT_FALSE(parseAst(*highlight, QStringLiteral("# a"), 0, 0));
    EXPECT_EQ(m_core.parseCalls, 0);
    EXPECT_TRUE(parseAst(*highlight, QStringLiteral("# a"), 0, 0));
    EXPECT_TRUE(parseAst(*highlight, QStringLiteral("# b"), 0, 0));
    // Once known, the address is kept for the life of the highlighter.
    EXPECT_EQ(m_core.addressCalls, 2);
    settle();
    EXPECT_EQ(m_analytics->reasons(), QStringList{"null_ptr"});
}

TEST_F(MarkdownHighlightTest, MisalignedAddressIsRejectedBeforeAnythingIsWritten) {
    std::memset(m_core.buffer(), 0xAB, 64);
    m_core.addressAnswers = {m_core.bufferAddress() + 1};
    auto highlight = makeHighlight();

    EXPECT_FALSE(parseAst(*highlight, QStringLiteral("text"), 0, 0));
    EXPECT_EQ(m_core.parseCalls, 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(m_core.buffer()[i], 0xAB) << i;
    settle();
    EXPECT_EQ(m_analytics->reasons(), QStringList{"null_ptr"});
}

// Whatever the core answers, nothing is read outside the result bytes, and a bad answer leaves
// the lines plain and the outline as it was.
TEST_F(MarkdownHighlightTest, FailedExchangesAreReportedByKind) {
    const QByteArray good = buildResult(
        {.ranges = {{0, 1, nodes({MdNodeType::h1})}}, .headings = {{1, 0, 3}}, .contentsHash = 9});
    struct Case {
        const char* name;
        std::function<void(FakeHighlightCore&)> arrange;
        const char* reason;
        bool hasMessage;
    } cases[] = {
        {"parse throws",
         [](FakeHighlightCore& core) { core.parseError = QStringLiteral("core panicked"); }, "ffi",
         true},
        {"zero length", [](FakeHighlightCore& core) { core.lengthAnswer = 0; }, "empty_result",
         false},
        {"negative length", [](FakeHighlightCore& core) { core.lengthAnswer = -1; }, "empty_result",
         false},
        {"length past the buffer", [](FakeHighlightCore& core) { core.lengthAnswer = 3'145'729; },
         "fbs_parse", true},
        {"length cut short",
         [good](FakeHighlightCore& core) { core.lengthAnswer = qint32(good.size() / 2); },
         "fbs_parse", true},
        {"random bytes",
         [](FakeHighlightCore& core) {
             core.result = QByteArray("\x10\x00\x00\x00garbage-garbage-garbage", 27);
         },
         "fbs_parse", true},
        {"root offset past the end",
         [good](FakeHighlightCore& core) {
             QByteArray bytes = good;
             const quint32 far = 0x7FFFFFF0u;
             std::memcpy(bytes.data(), &far, 4);
             core.result = bytes;
         },
         "fbs_parse", true},
        {"three bytes", [](FakeHighlightCore& core) { core.result = QByteArray("abc"); },
         "fbs_parse", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_core.result = good;
        m_core.lengthAnswer.reset();
        m_core.parseError.reset();
        m_analytics->events.clear();
        auto highlight = makeHighlight();
        ASSERT_TRUE(parseAst(*highlight, QStringLiteral("# heading"), 0, 0));
        settle();
        m_calls.clear();

        c.arrange(m_core);
        highlight->resetHighlightResult();
        EXPECT_FALSE(parseAst(*highlight, QStringLiteral("# heading"), 0, 0));
        EXPECT_FALSE(highlight->hasResult());
        EXPECT_EQ(highlight->latestContentHash(), 0);
        EXPECT_FALSE(highlight->renderTextSpan(QStringLiteral("# heading"), m_base,
                                               Brightness::Light, 0, 9));
        settle();
        EXPECT_TRUE(m_calls.isEmpty()) << m_calls.join(',').toStdString();
        ASSERT_EQ(m_analytics->events.size(), 1);
        const QVariantMap data = m_analytics->events[0].second;
        EXPECT_EQ(data.value(QStringLiteral("reason")).toString(), QLatin1String(c.reason));
        EXPECT_EQ(data.contains(QStringLiteral("message")), c.hasMessage);
    }
}

TEST_F(MarkdownHighlightTest, CallbacksComeAfterTheParseHeadingsFirst) {
    // Heading items name the heading's text without its markers.
    const QString text = QStringLiteral("#  Title  \n##   \n### Cut");
    m_core.result = buildResult({
        .ranges = {{0, 10, nodes({MdNodeType::h1})}},
        .headings = {{1, 1, 10}, {2, 13, 16}, {3, 21, 400}, {4, -2, 3}, {5, 9, 4}},
        .ancestorTags = {{int(MdNodeType::listItem), 0, 5, std::nullopt, true},
                         {int(MdNodeType::codeBlock), 1, 4, std::string("rust"), std::nullopt},
                         {70, 2, 3}},
        .contentsHash = -42,
    });
    auto highlight = makeHighlight();

    ASSERT_TRUE(parseAst(*highlight, text, 0, 0));
    EXPECT_TRUE(m_calls.isEmpty()); // never inside the paint that parsed
    settle();
    EXPECT_EQ(m_calls, (QStringList{"headings", "tags"}));
    // Trimmed; only blanks left out; cut at the text's end; out-of-range items left out. Each
    // knows where its line starts.
    const QList<MarkdownHeading> expectedHeadings{{1, QStringLiteral("Title"), 1, 0},
                                                  {3, QStringLiteral("Cut"), 21, 17}};
    EXPECT_EQ(m_headings, expectedHeadings);
    ASSERT_EQ(m_tags.size(), 3);
    EXPECT_EQ(m_tags[0].tag, MdNodeType::listItem);
    ASSERT_TRUE(m_tags[0].meta && m_tags[0].meta->task);
    EXPECT_TRUE(m_tags[0].meta->task->checked);
    EXPECT_FALSE(m_tags[0].meta->codeBlock);
    EXPECT_EQ(m_tags[1].meta->codeBlock->lang, QStringLiteral("rust"));
    EXPECT_EQ(m_tags[2].tag, MdNodeType::text); // outside the node types
    EXPECT_EQ(m_tags[2].start, 2);
    EXPECT_EQ(highlight->latestContentHash(), -42);

    // A result without success, or without ranges, gives empty lists in the same order.
    for (const ResultShape& shape :
         {ResultShape{.ranges = {{0, 1, nodes({MdNodeType::h1})}},
         .headings = {{1, 0, 3}},
         .success = false},
          ResultShape{.headings = {{1, 0, 3}}, .ancestorTags = {{1, 0, 1}}}}) {
        m_calls.clear();
        m_core.result = buildResult(shape);
        highlight->resetHighlightResult();
        ASSERT_TRUE(parseAst(*highlight, QString(), 0, 0));
        settle();
        EXPECT_EQ(m_calls, (QStringList{"headings", "tags"}));
        EXPECT_TRUE(m_headings.isEmpty());
        EXPECT_TRUE(m_tags.isEmpty());
        // Lines are painted in the base style.
        const auto line =
            highlight->renderTextSpan(QStringLiteral("abc"), m_base, Brightness::Light, 0, 3);
        ASSERT_TRUE(line);
        ASSERT_EQ(line->formats.size(), 1);
        EXPECT_EQ(line->formats[0].format, m_base);
    }
}

TEST_F(MarkdownHighlightTest, TheResultIsCopiedOutOfTheSharedBuffer) {
    const QString text = QStringLiteral("# Heading");
    m_core.result = buildResult({.ranges = {{0, 9, nodes({MdNodeType::h1})}}});
    auto highlight = makeHighlight();
    ASSERT_TRUE(parseAst(*highlight, text, 0, 0));

    // The next exchange (of any editor) overwrites the buffer.
    std::memset(m_core.buffer(), 0xFF, 4096);
    const auto line = highlight->renderTextSpan(text, m_base, Brightness::Light, 0, 9);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->formats.size(), 1);
    EXPECT_EQ(colourOf(line->formats[0].format), QStringLiteral("#ff110000"));
}

struct Span {
    int start;
    int length;
    QString colour;
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Span& span) {
    return out << "{" << span.start << "," << span.length << "," << span.colour.toStdString()
               << "}";
}

std::vector<Span> spansOf(const HighlightedLine& line) {
    std::vector<Span> spans;
    for (const auto& range : line.formats)
        spans.push_back({range.start, range.length, colourOf(range.format)});
    return spans;
}

TEST_F(MarkdownHighlightTest, SpansPerLine) {
    // Lines: [0, 12) "ab **cd** ef", [13, 23) "line two  ", [24, 30) "third\", [31, 34) "end".
    const QString text = QStringLiteral("ab **cd** ef\nline two  \nthird\\\nend");
    // Ranges: strong over "**cd**", one from the end of line 1 into line 2, a two-space hard
    // break and a backslash hard break.
    m_core.result =
        buildResult({.ranges = {
                         {3, 9, nodes({MdNodeType::paragraph, MdNodeType::strong})},
                         {11, 16, nodes({MdNodeType::h1})},
                         {21, 23, nodes({MdNodeType::paragraph, MdNodeType::hardBreak})},
                         {29, 30, nodes({MdNodeType::hardBreak})},
                     }});
    QColor fadedColour(QStringLiteral("#330000"));
    fadedColour.setAlphaF(0.3f);
    const QString faded = fadedColour.name(QColor::HexArgb);
    auto highlight = makeHighlight();
    ASSERT_TRUE(parseAst(*highlight, text, 0, 0));

    struct Case {
        const char* name;
        int start;
        int end;
        std::vector<Span> spans;
        QString shown;
    } cases[] = {
        {"gaps before, between and after",
         0,
         12,
         {{0, 3, "#ff000000"}, {3, 6, "#ff220000"}, {9, 2, "#ff000000"}, {11, 1, "#ff110000"}},
         QStringLiteral("ab **cd** ef")},
        {"a range from the line above is cut",
         13,
         23,
         {{0, 3, "#ff110000"}, {3, 5, "#ff000000"}, {8, 2, faded}},
         QStringLiteral("line two··")},
        {"a backslash hard break keeps its text",
         24,
         30,
         {{0, 5, "#ff000000"}, {5, 1, "#ff330000"}},
         QStringLiteral("third\\")},
        {"a line without any range", 31, 34, {{0, 3, "#ff000000"}}, QStringLiteral("end")},
        {"offsets past the text are clamped", 31, 99, {{0, 3, "#ff000000"}}, QStringLiteral("end")},
        {"an empty line", 12, 12, {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line =
            highlight->renderTextSpan(text, m_base, Brightness::Light, c.start, c.end);
        ASSERT_TRUE(line);
        EXPECT_EQ(spansOf(*line), c.spans);
        EXPECT_EQ(line->text, c.shown);
    }
}

TEST_F(MarkdownHighlightTest, CodeBlocksAndHtmlGoToTheCodeHighlighter) {
    //                                    0         1          2
    //                                    0123456 789012345678901234
    const QString text = QStringLiteral("```rs\nfn main() {}\n```\n<b>x</b>\n`y`");
    m_core.result = buildResult(
        {.ranges = {
             {6, 18, nodes({MdNodeType::codeBlock, MdNodeType::codeBlockContent}), "Rust "},
             {23, 26, nodes({MdNodeType::paragraph, MdNodeType::inlineHtml})},
             {32, 35, nodes({MdNodeType::code}), "ignored"},
         }});
    auto highlight = makeHighlight();
    ASSERT_TRUE(parseAst(*highlight, text, 0, 0));

    // Without code themes the ranges resolve like any other.
    auto line = highlight->renderTextSpan(text, m_base, Brightness::Light, 6, 18);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->formats.size(), 1);

    CodeTheme light;
    QTextCharFormat root;
    root.setForeground(QColor(QStringLiteral("#010101")));
    light.insert(QStringLiteral("root"), root);
    QTextCharFormat keyword;
    keyword.setForeground(QColor(QStringLiteral("#020202")));
    light.insert(QStringLiteral("keyword"), keyword);
    QTextCharFormat tag;
    tag.setForeground(QColor(QStringLiteral("#030303")));
    light.insert(QStringLiteral("name"), tag);
    auto lightTheme = std::make_shared<const CodeTheme>(light);
    highlight->initCodeTheme(lightTheme, lightTheme);
    CodeBlockHighlight* first = highlight->codeBlockHighlight();
    highlight->initCodeTheme(lightTheme, lightTheme);
    EXPECT_EQ(highlight->codeBlockHighlight(), first); // the same maps change nothing

    line = highlight->renderTextSpan(text, m_base, Brightness::Light, 6, 18);
    ASSERT_TRUE(line);
    EXPECT_EQ(colourOf(line->formats[0].format), QStringLiteral("#ff020202")); // fn
    EXPECT_EQ(highlight_fonts::family(line->formats[0].format), QStringLiteral("Source Code Pro"));
    EXPECT_EQ(first->cachedResultCount(), 1);

    line = highlight->renderTextSpan(text, m_base, Brightness::Light, 23, 31);
    ASSERT_TRUE(line);
    EXPECT_EQ(colourOf(line->formats[1].format), QStringLiteral("#ff030303")); // "b" of <b>

    // Other maps replace the code highlighter and so its caches.
    highlight->initCodeTheme(std::make_shared<const CodeTheme>(light), lightTheme);
    EXPECT_NE(highlight->codeBlockHighlight(), nullptr);
    EXPECT_EQ(highlight->codeBlockHighlight()->cachedResultCount(), 0);
}

// The editor paints each visible line; after a text change the first line parses and every
// other line of the frame reuses that one result.
TEST_F(MarkdownHighlightTest, EveryLineOfALongNoteAfterOneParse) {
    QStringList lines;
    std::vector<RangeShape> ranges;
    qsizetype offset = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString line = i % 10 == 0 ? QStringLiteral("# Heading %1").arg(i)
                                         : QStringLiteral("Some **strong** words %1").arg(i);
        if (i % 10 == 0)
            ranges.push_back({int(offset), int(offset + line.size()), nodes({MdNodeType::h1})});
        else
            ranges.push_back({int(offset + 5), int(offset + 15), nodes({MdNodeType::strong})});
        lines << line;
        offset += line.size() + 1;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    m_core.result = buildResult({.ranges = ranges});
    auto highlight = makeHighlight();

    ASSERT_TRUE(parseAst(*highlight, text, 0, 0));
    qsizetype start = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const auto line = highlight->renderTextSpan(text, m_base, Brightness::Light, int(start),
                                                    int(start + lines[i].size()));
        ASSERT_TRUE(line);
        EXPECT_EQ(colourOf(line->formats[i % 10 == 0 ? 0 : 1].format),
                  i % 10 == 0 ? QStringLiteral("#ff110000") : QStringLiteral("#ff220000"))
            << i;
        start += lines[i].size() + 1;
    }
    EXPECT_EQ(m_core.parseCalls, 1);
}

} // namespace
