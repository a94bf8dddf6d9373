/*
 * Loads the light and dark Markdown themes from YAML files and turns a chain of node types into
 * one text format. A load goes from loadMdStyles to loadTheme, which runs readTheme on a pool
 * thread and puts the result into the slot of its brightness in the shared State.
 * resolveStyleFromTagValues takes the theme from that slot through config(), merges the nodes'
 * entries over the base style and caches the outcome. An unreadable theme ends as an empty
 * configuration rather than an error.
 */
#include "markdown_highlight/highlight_style.h"

#include "markdown_highlight/highlight_text_style_parser.h"
#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/app_documents.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QtConcurrent>

#include <optional>

namespace {

using ConfigPtr = std::shared_ptr<const HighlightTextStyleConfig>;

// With neither field set the theme is unread; `loading` alone means a read is running. A set
// `config` ends the matter, even when the theme in it is empty, because loadTheme tests it first.
struct ThemeSlot {
    ConfigPtr config;
    std::optional<QFuture<ConfigPtr>> loading;
};

// Trimming also removes the \r of Windows line ends. A file that cannot be opened counts as not
// blank, so readTheme does not report it as empty.
bool isBlankFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith('#'))
            return false;
    }
    return true;
}

// Runs on a worker thread; never throws.
ConfigPtr readTheme(const QString& path) {
    QString failure;
    try {
        auto config = std::make_shared<const HighlightTextStyleConfig>(
            HighlightTextStyleParser::parseFromFile(path));
        // An empty configuration alone is no failure: a file with content but no usable entry is
        // accepted as it stands. The second read of the file happens only when parsing yielded
        // nothing.
        if (!config->isEmpty() || config->fontSize || config->lineHeight || !isBlankFile(path))
            return config;
        // Nothing but blanks or comments: most likely a damaged or truncated file.
        failure = QStringLiteral("the theme file is empty");
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    appLog().warning(
        QStringLiteral("reading the Markdown highlight theme failed, using the default style: ") +
        path + QStringLiteral(" (") + failure + QLatin1Char(')'));
    // Not null, since loadTheme takes a null config as unread and would read the file again on the
    // next call.
    return std::make_shared<const HighlightTextStyleConfig>();
}

} // namespace

struct HighlightThemes::State {
    ThemeSlot light;
    ThemeSlot dark;

    ThemeSlot& slotFor(Brightness brightness) {
        return brightness == Brightness::Dark ? dark : light;
    }
};

// The state comes in by value, so the coroutine frame keeps it, and the `slot` reference into it,
// valid across the co_await even if the HighlightThemes object is gone.
QCoro::Task<ConfigPtr> HighlightThemes::loadTheme(std::shared_ptr<State> state,
                                                  QString documentsDir, Brightness brightness) {
    ThemeSlot& slot = state->slotFor(brightness);
    // A copy: QCoro moves from an lvalue handed to co_return.
    if (slot.config)
        co_return ConfigPtr(slot.config);
    if (slot.loading) {
        // Another caller is reading this theme: share its result instead of reading it twice.
        QFuture<ConfigPtr> running = *slot.loading;
        // Waits on a copy, because the first caller resets slot.loading when it resumes, perhaps
        // while this one is still suspended.
        co_return co_await running;
    }
    const QString path = themeFilePath(documentsDir, brightness);
    QFuture<ConfigPtr> reading = QtConcurrent::run([path] { return readTheme(path); });
    // Stored before the co_await: a second call that arrives while this one is suspended must find
    // it, or it would start a read of its own.
    slot.loading = reading;
    ConfigPtr config = co_await reading;
    slot.config = config;
    slot.loading.reset();
    co_return config;
}

HighlightThemes::HighlightThemes() : m_state(std::make_shared<State>()) {}

// For "/docs" and Dark this gives "/docs/cache/markdown-theme/atom-one-dark.yaml".
QString HighlightThemes::themeFilePath(const QString& documentsDir, Brightness brightness) {
    const QString name = brightness == Brightness::Dark ? QStringLiteral("atom-one-dark.yaml")
                                                        : QStringLiteral("atom-one-light.yaml");
    return QDir(documentsDir).filePath(QStringLiteral("cache/markdown-theme/") + name);
}

QCoro::Task<void> HighlightThemes::loadMdStyles() {
    QString documentsDir;
    try {
        documentsDir = getAppDocumentsDirectory();
    } catch (const std::exception& error) {
        // No documents folder: both themes stay empty, and painting goes on in the base style.
        appLog().warning(
            QStringLiteral(
                "the Markdown highlight theme folder is unavailable, using the default style: "),
            error);
    }
    // The wait stands after the try block because C++ allows no co_await in a catch handler; the
    // failure travels on as an empty documentsDir.
    co_await loadMdStyles(documentsDir);
}

QCoro::Task<void> HighlightThemes::loadMdStyles(QString documentsDir) {
    // The coroutine works on this copy from here on, since `this` may be gone after the first
    // suspension.
    const std::shared_ptr<State> state = m_state;
    if (documentsDir.isEmpty()) {
        for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
            // Fills only a slot that has no configuration, so a theme already in place survives a
            // call without a folder.
            if (!state->slotFor(brightness).config)
                state->slotFor(brightness).config =
                    std::make_shared<const HighlightTextStyleConfig>();
        }
    } else {
        co_await loadTheme(state, documentsDir, Brightness::Light);
        co_await loadTheme(state, documentsDir, Brightness::Dark);
    }
    appLog().debug(QStringLiteral("Markdown style configuration loaded"));
}

std::shared_ptr<const HighlightTextStyleConfig> HighlightThemes::config(Brightness brightness) const {
    return m_state->slotFor(brightness).config;
}

void HighlightThemes::setConfigs(std::shared_ptr<const HighlightTextStyleConfig> light,
                                 std::shared_ptr<const HighlightTextStyleConfig> dark) {
    m_state->light.config = std::move(light);
    m_state->dark.config = std::move(dark);
}

// The code theme is compared by address, so two themes of equal content give different keys. The
// order of `values` counts too, because a later node overrides an earlier one.
bool HighlightStyle::Key::operator==(const Key& other) const {
    return codeTheme.get() == other.codeTheme.get() && brightness == other.brightness &&
           values == other.values && base == other.base;
}

size_t qHash(const HighlightStyle::Key& key, size_t seed) {
    // The base style is left out of the hash (Qt offers none); equal chains with different
    // base styles only share a bucket.
    size_t hash = qHashRange(key.values.cbegin(), key.values.cend(), seed);
    hash = qHashMulti(hash, key.codeTheme.get(), int(key.brightness));
    return hash;
}

QTextCharFormat HighlightStyle::resolveStyleFromTagValues(std::span<const int> values,
                                                          const CodeThemePtr& codeTheme,
                                                          const QTextCharFormat& base,
                                                          Brightness brightness) {
    Key key;
    // Paragraph nodes stay out of the key as well as the merge, so {paragraph, code} and {code}
    // share one cache entry.
    for (const int value : values) {
        if (value != int(MdNodeType::paragraph))
            key.values.append(value);
    }
    key.codeTheme = codeTheme;
    key.base = base;
    key.brightness = brightness;
    if (const auto found = m_cache.constFind(key); found != m_cache.cend())
        return *found;

    QTextCharFormat style = base;
    if (const auto theme = m_themes->config(brightness)) {
        for (const int value : key.values) {
            // Checked before the cast, since the number may name no node type.
            if (value < 0 || value >= kMdNodeTypeCount)
                continue;
            // The merge starts from the result so far, so where two nodes set the same property
            // the inner one wins. nullopt leaves the style as it is.
            if (const auto merged = theme->mergeHighlightStyle(style, MdNodeType(value)))
                style.merge(*merged);
        }
    }
    // The cache is dropped whole: with 256 styles stored, the next new key clears them and
    // cacheSize() becomes 1.
    if (m_cache.size() >= kCacheLimit)
        m_cache.clear();
    m_cache.insert(std::move(key), style);
    return style;
}
