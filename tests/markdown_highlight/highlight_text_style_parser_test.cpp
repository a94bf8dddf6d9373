#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/highlight_text_style_parser.h"
#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/bootstrap_files.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMutex>

using namespace testing_support;

namespace {

const HighlightThemeEntry& entryOf(const HighlightTextStyleConfig& config, MdNodeType type) {
    static const HighlightThemeEntry none;
    const HighlightThemeEntry* entry = config.entry(type);
    return entry ? *entry : none;
}

QString colourOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return QStringLiteral("none");
    return format.foreground().color().name(QColor::HexArgb);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Collects the log lines of one test.
class LogLines {
public:
    LogLines() {
        appLog().setObserver([this](LogLevel level, const QString& line) {
            QMutexLocker lock(&m_mutex);
            m_lines.append({level, line});
        });
    }
    ~LogLines() { appLog().setObserver({}); }

    QStringList at(LogLevel level) const {
        QMutexLocker lock(&m_mutex);
        QStringList lines;
        for (const auto& [lineLevel, text] : m_lines) {
            if (lineLevel == level)
                lines << text;
        }
        return lines;
    }

private:
    mutable QMutex m_mutex;
    QList<QPair<LogLevel, QString>> m_lines;
};

TEST(HighlightTextStyleParser, ColourForms) {
    struct Case {
        const char* yaml;
        const char* expected; // #AARRGGBB, or "none"
    } cases[] = {
        {"\"#abc\"", "#ffaabbcc"},     // three digits, each doubled, full alpha
        {"\"#1A2B3C\"", "#ff1a2b3c"},  // six digits
        {"\"80112233\"", "#80112233"}, // eight digits keep their alpha, "#" optional
        {"\"  #FFF  \"", "#ffffffff"}, // blanks trimmed
        {"\"#12345\"", "none"},        // five digits
        {"\"#GG0000\"", "none"},       // not hexadecimal
        {"0xFF336699", "#ff336699"},   // integer: the ARGB value
        {"4278190335", "#ff0000ff"},   // decimal integer
        {"true", "none"},              // a boolean is no colour
        {"[1, 2]", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const auto config = HighlightTextStyleParser::parseFromString(
            QStringLiteral("highlights:\n  h1: { color: %1, bold: true }\n").arg(c.yaml));
        EXPECT_EQ(colourOf(entryOf(config, MdNodeType::h1).style), QLatin1String(c.expected));
    }
}

TEST(HighlightTextStyleParser, EntryForms) {
    const auto config = HighlightTextStyleParser::parseFromString(QStringLiteral(R"(
fontSize: 15
lineHeight: 1.5
highlights:
  strong: { bold: true, italic: false }
  italic: { bold: false, italic: true }
  h2: { bold: "yes", italic: 1, color: "#000" }
  link_destination: { decoration: " Underline " }
  STRIKETHROUGH: { decoration: line_through }
  superscript: { decoration: linethrough }
  subscript: { decoration: wavy, color: "#111" }
  code:
    fontFamily: Source Code Pro
    fontFamilyFallback: [Menlo, "", 12]
    backgroundColor: "#10FFFFFF"
  codeBlock: { fontFamily: 42, fontFamilyFallback: Menlo, color: "#222" }
  strongMarker: { alpha: 1.7 }
  italicMarker: { alpha: -3 }
  linkMarker: { alpha: "0.5", color: "#333" }
  notANode: { color: "#444" }
  listMarker: "#555"
  rule: {}
  table: { decoration: none }
)"));
    EXPECT_EQ(config.fontSize, 15.0);
    EXPECT_EQ(config.lineHeight, 1.5);

    const auto& strong = entryOf(config, MdNodeType::strong).style;
    EXPECT_EQ(strong.fontWeight(), QFont::Bold);
    EXPECT_TRUE(strong.hasProperty(QTextFormat::FontItalic));
    EXPECT_FALSE(strong.fontItalic());
    EXPECT_EQ(entryOf(config, MdNodeType::italic).style.fontWeight(), QFont::Normal);

    // Values of the wrong type leave their attribute unset.
    const auto& h2 = entryOf(config, MdNodeType::h2).style;
    EXPECT_FALSE(h2.hasProperty(QTextFormat::FontWeight));
    EXPECT_FALSE(h2.hasProperty(QTextFormat::FontItalic));

    EXPECT_TRUE(entryOf(config, MdNodeType::linkDestination).style.fontUnderline());
    EXPECT_TRUE(entryOf(config, MdNodeType::strikethrough).style.fontStrikeOut());
    EXPECT_TRUE(entryOf(config, MdNodeType::superscript).style.fontStrikeOut());
    EXPECT_FALSE(
        entryOf(config, MdNodeType::subscript).style.hasProperty(QTextFormat::TextUnderlineStyle));
    EXPECT_FALSE(
        entryOf(config, MdNodeType::subscript).style.hasProperty(QTextFormat::FontStrikeOut));

    const auto& code = entryOf(config, MdNodeType::code);
    EXPECT_EQ(code.fontFamily, QStringLiteral("Source Code Pro"));
    EXPECT_EQ(code.fontFamilyFallback, (QStringList{"Menlo", "12"}));
    EXPECT_EQ(code.style.background().color().name(QColor::HexArgb), QStringLiteral("#10ffffff"));

    const auto& codeBlock = entryOf(config, MdNodeType::codeBlock);
    EXPECT_FALSE(codeBlock.fontFamily);
    EXPECT_FALSE(codeBlock.fontFamilyFallback);

    EXPECT_EQ(entryOf(config, MdNodeType::strongMarker).alpha, 1.0);
    EXPECT_EQ(entryOf(config, MdNodeType::italicMarker).alpha, 0.0);
    EXPECT_FALSE(entryOf(config, MdNodeType::linkMarker).alpha);

    // Entries that are not maps, or that set nothing, are dropped; unknown names are skipped.
    EXPECT_EQ(config.entry(MdNodeType::listMarker), nullptr);
    EXPECT_EQ(config.entry(MdNodeType::rule), nullptr);
    EXPECT_EQ(config.entry(MdNodeType::table), nullptr);
}

TEST(HighlightTextStyleParser, DocumentsThatAreNotThemes) {
    EXPECT_TRUE(HighlightTextStyleParser::parseFromString(QString()).isEmpty());
    EXPECT_TRUE(
        HighlightTextStyleParser::parseFromString(QStringLiteral("# only a comment\n")).isEmpty());
    EXPECT_TRUE(HighlightTextStyleParser::parseFromString(QStringLiteral("highlights: [1, 2]\n"))
                    .isEmpty());
    EXPECT_THROW(HighlightTextStyleParser::parseFromString(QStringLiteral("- a\n- b\n")),
                 FormatError);
    EXPECT_THROW(HighlightTextStyleParser::parseFromString(QStringLiteral("just text")),
                 FormatError);
    EXPECT_THROW(HighlightTextStyleParser::parseFromString(QStringLiteral("highlights: {h1: [")),
                 FormatError);
    try {
        HighlightTextStyleParser::parseFromFile(QStringLiteral("/no/such/theme.yaml"));
        FAIL() << "a missing file must throw";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("file missing: /no/such/theme.yaml"));
    }
}

// Every entry written in a shipped theme must come through: a key or value in a form the
// reader skips would silently lose a colour.
TEST(HighlightTextStyleParser, ShippedThemesLoseNoEntry) {
    const QDir themes(shippedAssetRoot() + QStringLiteral("assets/markdown-theme"));
    const QStringList names{"atom-one-light.yaml", "atom-one-dark.yaml", "quodo-light.yaml",
                            "quodo-dark.yaml"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(themes.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const auto config = HighlightTextStyleParser::parseFromString(QString::fromUtf8(text));
        const YAML::Node raw = YAML::Load(text.toStdString());
        int written = 0;
        for (const auto& item : raw["highlights"])
            written += 1;
        int parsed = 0;
        for (const auto& entry : config.highlights)
            parsed += entry.has_value() ? 1 : 0;
        EXPECT_EQ(parsed, written);
        EXPECT_TRUE(config.fontSize);
        for (const MdNodeType heading : {MdNodeType::h1, MdNodeType::h6, MdNodeType::tableHead,
                                         MdNodeType::linkDestination, MdNodeType::rule}) {
            ASSERT_NE(config.entry(heading), nullptr) << int(heading);
            EXPECT_TRUE(config.entry(heading)->style.hasProperty(QTextFormat::ForegroundBrush));
        }
    }
}

class HighlightThemeLoading : public ::testing::Test {
protected:
    void SetUp() override { m_docs = makeTempDir(QStringLiteral("docs")); }

    QString themePath(Brightness brightness) const {
        return HighlightThemes::themeFilePath(m_docs, brightness);
    }

    QString m_docs;
    HighlightThemes m_themes;
};

TEST_F(HighlightThemeLoading, ReadsBothThemesFromTheDocumentsFolder) {
    EXPECT_EQ(themePath(Brightness::Light),
              QDir(m_docs).filePath(QStringLiteral("cache/markdown-theme/atom-one-light.yaml")));
    writeFile(themePath(Brightness::Light), "highlights:\n  h1: { color: \"#010203\" }\n");
    writeFile(themePath(Brightness::Dark), "highlights:\n  h1: { color: \"#040506\" }\n");
    LogLines log;

    runTask(m_themes.loadMdStyles(m_docs));

    ASSERT_TRUE(m_themes.config(Brightness::Light));
    ASSERT_TRUE(m_themes.config(Brightness::Dark));
    EXPECT_EQ(colourOf(entryOf(*m_themes.config(Brightness::Light), MdNodeType::h1).style),
              QStringLiteral("#ff010203"));
    EXPECT_EQ(colourOf(entryOf(*m_themes.config(Brightness::Dark), MdNodeType::h1).style),
              QStringLiteral("#ff040506"));
    EXPECT_TRUE(
        log.at(LogLevel::Debug).contains(QStringLiteral("Markdown style configuration loaded")));
    EXPECT_TRUE(log.at(LogLevel::Warning).isEmpty());
}

// A broken theme never stops the editor: its brightness gets the empty theme, with one
// warning that names the file.
TEST_F(HighlightThemeLoading, BrokenThemeFilesFallBackToDefaults) {
    struct Case {
        const char* name;
        std::optional<QByteArray> content; // nullopt: no file at all
    } cases[] = {
        {"missing file", std::nullopt},
        {"unreadable YAML", QByteArray("highlights: {h1: [unclosed\n")},
        {"not a map", QByteArray("- h1\n- h2\n")},
        {"binary garbage", QByteArray("\x00\xff\xfe\x01:\n\t- [", 10)},
        {"tab-indented", QByteArray("highlights:\n\th1: { color: red }\n")},
        {"empty file", QByteArray()},
        {"only blank lines", QByteArray("\n  \n\t\n")},
        {"only a comment", QByteArray("# nothing here\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_themes.setConfigs(nullptr, nullptr);
        QFile::remove(themePath(Brightness::Light));
        if (c.content)
            writeFile(themePath(Brightness::Light), *c.content);
        writeFile(themePath(Brightness::Dark), "highlights:\n  h1: { bold: true }\n");
        LogLines log;

        runTask(m_themes.loadMdStyles(m_docs));

        ASSERT_TRUE(m_themes.config(Brightness::Light));
        EXPECT_TRUE(m_themes.config(Brightness::Light)->isEmpty());
        EXPECT_NE(m_themes.config(Brightness::Dark)->entry(MdNodeType::h1), nullptr);
        const QStringList warnings = log.at(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.first().contains(themePath(Brightness::Light)));
    }
}

TEST_F(HighlightThemeLoading, ConcurrentLoadsReadEachFileOnce) {
    writeFile(themePath(Brightness::Light), "highlights:\n  h1: [not, a, map, but: fine]\n- x");
    writeFile(themePath(Brightness::Dark), "highlights:\n  h2: { italic: true }\n");
    LogLines log;

    // Tasks start at once: the second finds the first still reading.
    const QString docs = m_docs;
    auto a = m_themes.loadMdStyles(docs);
    auto b = m_themes.loadMdStyles(docs);
    runTask(std::move(a));
    runTask(std::move(b));

    // The light file is malformed: read once, so warned about once.
    EXPECT_EQ(log.at(LogLevel::Warning).size(), 1);
    const auto light = m_themes.config(Brightness::Light);
    runTask(m_themes.loadMdStyles(docs));
    EXPECT_EQ(m_themes.config(Brightness::Light), light);
    EXPECT_EQ(log.at(LogLevel::Warning).size(), 1);
}

} // namespace
