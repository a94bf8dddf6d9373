#include "widgets/editor/engine/footnote_task.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QString referenceLabel(const QString& nodeText)
{
    static const QRegularExpression re(QStringLiteral("^\\[\\^([^\\]]+)\\]$"));
    return re.match(nodeText).captured(1);
}

QString definitionLabel(const QString& nodeText)
{
    static const QRegularExpression re(QStringLiteral("^\\[\\^([^\\]]+)\\]:"));
    QString head = nodeText.left(256);
    const qsizetype lineEnd = head.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0)
        head.truncate(lineEnd);
    return re.match(head).captured(1);
}

QRegularExpressionMatch findDefinition(const QString& text, const QString& label)
{
    const QRegularExpression re(QStringLiteral("^\\[\\^") + QRegularExpression::escape(label)
                                    + QStringLiteral("\\]:"),
                                QRegularExpression::MultilineOption);
    return re.match(text);
}

QRegularExpressionMatch findReference(const QString& text, const QString& label)
{
    const QRegularExpression re(QStringLiteral("\\[\\^") + QRegularExpression::escape(label)
                                + QStringLiteral("\\](?!:)"));
    return re.match(text);
}

QString nodeText(const QString& text, const AstTag& tag)
{
    const int start = std::clamp(int(tag.start), 0, int(text.size()));
    const int end = std::clamp(int(tag.end), start, int(text.size()));
    return text.mid(start, end - start);
}

} // namespace

bool FootnoteContextManager::definitionExists(const QString& text, const QString& label)
{
    return findDefinition(text, label).hasMatch();
}

FootnoteContextState FootnoteContextManager::resolve(const QList<AstTag>& tags) const
{
    if (tags.isEmpty())
        return {};
    const QString text = m_target.text();
    for (const AstTag& tag : tags) {
        if (tag.tag == MdNodeType::footnoteReference) {
            const QString label = referenceLabel(nodeText(text, tag));
            if (label.isEmpty())
                return {};
            return {definitionExists(text, label) ? FootnoteContextKind::GotoDefinition
                                                  : FootnoteContextKind::AddDefinition,
                    label};
        }
        if (tag.tag == MdNodeType::footnoteDefinition) {
            const QString label = definitionLabel(nodeText(text, tag));
            if (!label.isEmpty() && findReference(text, label).hasMatch())
                return {FootnoteContextKind::GotoReference, label};
            return {};
        }
    }
    return {};
}

bool FootnoteContextManager::gotoReference(const QList<AstTag>& tags)
{
    const FootnoteContextState state = resolve(tags);
    if (state.kind != FootnoteContextKind::GotoReference)
        return false;
    const auto m = findReference(m_target.text(), state.label);
    if (!m.hasMatch())
        return false;
    m_target.setSelection({int(m.capturedStart()), int(m.capturedEnd())});
    return true;
}

bool FootnoteContextManager::gotoDefinition(const QList<AstTag>& tags)
{
    const FootnoteContextState state = resolve(tags);
    if (state.kind != FootnoteContextKind::GotoDefinition
        && state.kind != FootnoteContextKind::AddDefinition)
        return false;
    return jumpToDefinitionLabel(state.label);
}

bool FootnoteContextManager::jumpToDefinitionLabel(const QString& label)
{
    if (label.isEmpty())
        return false;
    const QString text = m_target.text();
    const auto m = findDefinition(text, label);
    if (!m.hasMatch())
        return false;
    qsizetype caret = m.capturedEnd();
    while (caret < text.size() && (text[caret] == QLatin1Char(' ') || text[caret] == QLatin1Char('\t')))
        ++caret;
    m_target.setSelection(LinearSelection::caret(int(caret)));
    return true;
}

std::optional<QString> FootnoteContextManager::buildAddDefinitionTemplateSource(
    const QList<AstTag>& tags) const
{
    const FootnoteContextState state = resolve(tags);
    if (state.kind != FootnoteContextKind::AddDefinition)
        return std::nullopt;
    const QString text = m_target.text();
    if (definitionExists(text, state.label))
        return std::nullopt;
    QString separator;
    if (text.isEmpty() || text.endsWith(QStringLiteral("\n\n")))
        separator.clear();
    else if (text.endsWith(QLatin1Char('\n')))
        separator = QStringLiteral("\n");
    else
        separator = QStringLiteral("\n\n");
    return separator + QStringLiteral("[^") + state.label + QStringLiteral("]: ${1}");
}

void FootnoteContextManager::moveSelectionToDocumentEnd()
{
    m_target.setSelection(LinearSelection::caret(m_target.textLength()));
}

TaskState TaskManager::calculateTaskState(const QList<AstTag>& tags)
{
    for (const AstTag& tag : tags) {
        if (tag.tag == MdNodeType::taskListMarker) {
            std::optional<bool> checked;
            if (tag.meta && tag.meta->task)
                checked = tag.meta->task->checked;
            return {true, checked};
        }
    }
    return {};
}

bool TaskManager::toggleTaskListMarker(const QList<AstTag>& tags, bool checked)
{
    const QString text = m_target.text();
    if (text.isEmpty() || tags.isEmpty())
        return false;
    const auto marker = std::find_if(tags.begin(), tags.end(), [](const AstTag& t) {
        return t.tag == MdNodeType::taskListMarker;
    });
    if (marker == tags.end())
        return false;
    const int start = std::clamp(int(marker->start), 0, int(text.size()));
    const int end = std::clamp(int(marker->end), start, int(text.size()));
    if (start == end)
        return false;
    // The nodes may come from an analysis of an earlier text: only a checkbox is replaced.
    static const QRegularExpression checkbox(QStringLiteral("^\\[[ xX]\\]$"));
    if (!checkbox.match(text.mid(start, end - start)).hasMatch())
        return false;
    const LinearSelection keep = m_target.selection();
    m_target.replaceRange(start, end, checked ? QStringLiteral("[x]") : QStringLiteral("[ ]"), keep);
    return true;
}

namespace selection_mode {

LinearSelection moveToLineBound(LinearSelection selection, const QString& text, bool forward)
{
    if (text.isEmpty())
        return selection;
    const int length = int(text.size());
    const int base = selection.isValid() ? selection.base : selection.extent;
    const int e = std::clamp(selection.extent, 0, length);
    int lineEnd = int(text.indexOf(QLatin1Char('\n'), e));
    if (lineEnd < 0)
        lineEnd = length;
    const int previousBreak = e == 0 ? -1 : int(text.lastIndexOf(QLatin1Char('\n'), e - 1));
    const int lineStart = previousBreak + 1;
    int extent = 0;
    if (forward)
        extent = e == lineEnd ? std::min(lineEnd + 1, length) : lineEnd;
    else
        extent = e == lineStart ? std::max(previousBreak, 0) : lineStart;
    return {base, extent};
}

LinearSelection moveCharacter(LinearSelection selection, int delta, int textLength)
{
    return {selection.base, std::clamp(selection.extent + delta, 0, textLength)};
}

} // namespace selection_mode
