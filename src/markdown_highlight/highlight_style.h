#pragma once

#include "markdown_highlight/code_theme.h"
#include "markdown_highlight/highlight_text_style_config.h"

#include <QCoroTask>
#include <QHash>
#include <QTextCharFormat>
#include <QVarLengthArray>

#include <memory>
#include <span>

// Resolves the style of a chain of Markdown node types against the highlight theme of the
// current brightness. The two themes are loaded once per process from the documents folder;
// each editor keeps its own small cache of resolved styles.
class HighlightStyle {
public:
    static constexpr qsizetype kCacheLimit = 256;

    // Loads the light theme, then the dark one, from "<documents>/cache/markdown-theme/". A
    // missing or malformed file gives the empty theme. Each theme is read once per process;
    // a call made while another is reading waits for it.
    static QCoro::Task<void> loadMdStyles();
    static QCoro::Task<void> loadMdStyles(QString documentsDir);

    // The loaded theme of a brightness; null until loaded.
    static std::shared_ptr<const HighlightTextStyleConfig> config(Brightness brightness);
    static QString themeFilePath(const QString& documentsDir, Brightness brightness);
    // Tests put their own themes in place (null = not loaded, so the next load reads the file).
    static void setConfigsForTesting(std::shared_ptr<const HighlightTextStyleConfig> light,
                                     std::shared_ptr<const HighlightTextStyleConfig> dark);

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

    QHash<Key, QTextCharFormat> m_cache;
};
