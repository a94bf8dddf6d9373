#pragma once

#include "markdown_highlight/code_theme.h"
#include "markdown_highlight/highlight_text_style_config.h"
#include "platform/service_provider.h"

#include <QCoroTask>
#include <QHash>
#include <QTextCharFormat>
#include <QVarLengthArray>

#include <memory>
#include <span>

// The light and dark highlight themes, loaded once at start-up from the documents folder.
class HighlightThemes final {
public:
    HighlightThemes();

    // Loads the light theme, then the dark one, from "<documents>/cache/markdown-theme/". A
    // missing or malformed file gives the empty theme. Each theme is read once; a call made
    // while another is reading waits for it.
    QCoro::Task<void> loadMdStyles();
    QCoro::Task<void> loadMdStyles(QString documentsDir);

    // The loaded theme of a brightness; null until loaded.
    std::shared_ptr<const HighlightTextStyleConfig> config(Brightness brightness) const;
    static QString themeFilePath(const QString& documentsDir, Brightness brightness);
    // Puts themes in place (null = not loaded, so the next load reads the file).
    void setConfigs(std::shared_ptr<const HighlightTextStyleConfig> light,
                    std::shared_ptr<const HighlightTextStyleConfig> dark);

private:
    struct State;
    static QCoro::Task<std::shared_ptr<const HighlightTextStyleConfig>>
    loadTheme(std::shared_ptr<State> state, QString documentsDir, Brightness brightness);

    // Shared with a load in progress, so a read that finishes late never reaches a gone object.
    std::shared_ptr<State> m_state;
};

inline const ServiceProvider<HighlightThemes> highlightThemesProvider;

// Resolves the style of a chain of Markdown node types against the highlight theme of the
// current brightness. Each editor keeps its own small cache of resolved styles.
class HighlightStyle {
public:
    static constexpr qsizetype kCacheLimit = 256;

    // `themes` outlives this style (it is the container's service).
    explicit HighlightStyle(const HighlightThemes& themes) : m_themes(&themes) {}

    // The base style with each node's entry merged over it, outermost node first. Paragraph
    // nodes and values outside the node types are ignored.
    QTextCharFormat resolveStyleFromTagValues(std::span<const int> values,
                                              const CodeThemePtr& codeTheme,
                                              const QTextCharFormat& base, Brightness brightness);

    qsizetype cacheSize() const { return m_cache.size(); }

private:
    struct Key {
        QVarLengthArray<int, 16> values;
        CodeThemePtr codeTheme; // held, so that its address stays its identity
        QTextCharFormat base;
        Brightness brightness = Brightness::Light;

        bool operator==(const Key& other) const;
    };
    friend size_t qHash(const Key& key, size_t seed);

    const HighlightThemes* m_themes;
    QHash<Key, QTextCharFormat> m_cache;
};
