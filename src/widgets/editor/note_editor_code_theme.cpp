#include "widgets/editor/note_editor_code_theme.h"

#include <QColor>

#include <initializer_list>

namespace {

QTextCharFormat colour(const char* hex, bool italic = false) {
    QTextCharFormat format;
    format.setForeground(QColor(QLatin1String(hex)));
    if (italic)
        format.setFontItalic(true);
    return format;
}

void put(CodeTheme& theme, std::initializer_list<const char*> keys, const QTextCharFormat& format) {
    for (const char* key : keys)
        theme.insert(QLatin1String(key), format);
}

CodeTheme palette(Brightness brightness) {
    const bool dark = brightness == Brightness::Dark;
    CodeTheme theme;
    QTextCharFormat root = colour(dark ? "#ABB2BF" : "#383A42");
    root.setBackground(QColor(QLatin1String(dark ? "#282C34" : "#FAFAFA")));
    theme.insert(QStringLiteral("root"), root);
    put(theme, {"comment", "quote"}, colour(dark ? "#5C6370" : "#A0A1A7", true));
    put(theme, {"doctag", "keyword", "formula"}, colour(dark ? "#C678DD" : "#A626A4"));
    put(theme, {"section", "name", "selector-tag", "deletion", "subst"},
        colour(dark ? "#E06C75" : "#E45649"));
    put(theme, {"literal"}, colour(dark ? "#56B6C2" : "#0184BB"));
    put(theme, {"string", "regexp", "addition", "attribute", "meta-string"},
        colour(dark ? "#98C379" : "#50A14F"));
    put(theme,
        {"attr", "variable", "template-variable", "type", "selector-class", "selector-attr",
         "selector-pseudo", "number"},
        colour(dark ? "#D19A66" : "#986801"));
    put(theme, {"symbol", "bullet", "link", "meta", "selector-id"},
        colour(dark ? "#61AEEE" : "#4078F2"));
    // The rest of the palette's classes.
    put(theme, {"built_in", "title", "class"}, colour(dark ? "#E6C07B" : "#C18401"));
    QTextCharFormat emphasis;
    emphasis.setFontItalic(true);
    theme.insert(QStringLiteral("emphasis"), emphasis);
    QTextCharFormat strong;
    strong.setFontWeight(QFont::Bold);
    theme.insert(QStringLiteral("strong"), strong);
    return theme;
}

} // namespace

CodeTheme buildNoteEditorCodeThemeMap(Brightness brightness) {
    CodeTheme theme = palette(brightness);
    theme.insert(QStringLiteral("code_block"), theme.value(QStringLiteral("root")));
    return theme;
}

CodeThemePtr cachedNoteEditorCodeThemeLight() {
    static const CodeThemePtr light =
        std::make_shared<const CodeTheme>(buildNoteEditorCodeThemeMap(Brightness::Light));
    return light;
}

CodeThemePtr cachedNoteEditorCodeThemeDark() {
    static const CodeThemePtr dark =
        std::make_shared<const CodeTheme>(buildNoteEditorCodeThemeMap(Brightness::Dark));
    return dark;
}
