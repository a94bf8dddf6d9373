#include "widgets/editor/engine/text_target.h"

void TextTarget::applyValue(const QString& newText, LinearSelection after)
{
    const QString old = text();
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(old.size(), newText.size());
    while (prefix < shorter && old[prefix] == newText[prefix])
        ++prefix;
    // Never split a surrogate pair.
    if (prefix > 0 && prefix < old.size() && old[prefix].isLowSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix
           && old[old.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && old.size() - suffix < old.size() && old[old.size() - suffix].isLowSurrogate())
        --suffix;
    replaceRange(int(prefix), int(old.size() - suffix),
                 newText.mid(prefix, newText.size() - suffix - prefix), after);
}
