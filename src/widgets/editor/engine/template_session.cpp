/*
 * Keeps the list of marks in a note together with the current one, and moves the selection between
 * them in id order. Entry points that need the marks rescan the text first, then work on indices
 * into that scan, and every change of state goes through publish. m_lastText holds the text the
 * session was last matched to, so code that edits the text itself must update it or refresh
 * afterwards. When the current mark disappears, its id stays behind as an anchor from which the
 * next step continues. The key handler decides whether Tab or Enter concerns a mark and otherwise
 * leaves the key to its caller.
 */
#include "widgets/editor/engine/template_session.h"

#include <QRegularExpression>

#include <algorithm>

using template_placeholders::scanTemplateHoles;

// Emits just on a real difference in marks, index or anchor, so callers may publish freely. The
// state is stored before the signal, so a slot that reads session() sees the new one.
void TemplateSessionManager::publish(TemplateSessionState state)
{
    if (state == m_session)
        return;
    m_session = std::move(state);
    emit sessionChanged();
}

void TemplateSessionManager::refreshSessionFromText(const QString& text)
{
    // The same text gives the same marks, and returning here also keeps a current index that was
    // set since the last scan.
    if (text == m_lastText)
        return;
    m_lastText = text;
    const QList<TemplateHole> holes = scanTemplateHoles(text);
    const auto& old = m_session;
    // Indices shift when marks come or go, so the current mark is carried over by its id. If that
    // id is gone the index becomes -1 but the anchor stays: with marks 1, 2, 3 and 2 typed over,
    // the state is index -1, anchor 2. Once no marks are left, the anchor is dropped too.
    std::optional<int> anchor = old.anchoredId;
    if (old.currentIndex >= 0 && old.currentIndex < old.holes.size())
        anchor = old.holes[old.currentIndex].id;
    if (holes.isEmpty()) {
        publish({});
    } else if (!anchor) {
        publish({holes, -1, std::nullopt});
    } else {
        const auto found = std::find_if(holes.begin(), holes.end(),
                                        [&](const TemplateHole& h) { return h.id == *anchor; });
        publish({holes, found == holes.end() ? -1 : int(found - holes.begin()), anchor});
    }
}

void TemplateSessionManager::reset()
{
    // Without this, a refresh with the former text would return early and leave the session empty.
    m_lastText.clear();
    publish({});
}

// Only a selection of exactly one whole mark changes the current index. A caret or another
// selection leaves it alone, so the session remembers its place while the user types elsewhere.
void TemplateSessionManager::updateCurrentIndexFromSelection(LinearSelection selection)
{
    if (!m_session.isActive() || !selection.isValid() || selection.isCollapsed())
        return;
    for (int i = 0; i < m_session.holes.size(); ++i) {
        const TemplateHole& h = m_session.holes[i];
        if (h.start == selection.start() && h.end == selection.end()) {
            publish({m_session.holes, i, h.id});
            return;
        }
    }
}

// Returns indices into `holes`, which is in text order, sorted by id and then by position. For
// "‹3› ‹1› ‹2›" the result is 1, 2, 0.
QList<int> TemplateSessionManager::sortedHoleIndices(const QList<TemplateHole>& holes)
{
    QList<int> indices(holes.size());
    for (int i = 0; i < holes.size(); ++i)
        indices[i] = i;
    std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) {
        return holes[a].id != holes[b].id ? holes[a].id < holes[b].id : holes[a].start < holes[b].start;
    });
    return indices;
}

// Picks the lowest id above `id` and wraps to the first mark when there is none. `id` itself need
// not exist: with marks 1 and 3, after 2 comes 3, and after 3 comes 1.
std::optional<int> TemplateSessionManager::holeIndexAfterId(const QList<TemplateHole>& holes, int id)
{
    const QList<int> sorted = sortedHoleIndices(holes);
    if (sorted.isEmpty())
        return std::nullopt;
    for (int i : sorted) {
        if (holes[i].id > id)
            return i;
    }
    return sorted.first();
}

// The mirror of holeIndexAfterId: with marks 1 and 3, before 2 comes 1, and before 1 comes 3.
// Where several marks share the lower id, the last of them in the text is taken.
std::optional<int> TemplateSessionManager::holeIndexBeforeId(const QList<TemplateHole>& holes, int id)
{
    const QList<int> sorted = sortedHoleIndices(holes);
    if (sorted.isEmpty())
        return std::nullopt;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (holes[*it].id < id)
            return *it;
    }
    return sorted.last();
}

bool TemplateSessionManager::selectionCoversHole(LinearSelection s, const TemplateHole& hole)
{
    return s.isValid() && !s.isCollapsed() && s.start() == hole.start && s.end() == hole.end;
}

// A range counts when it overlaps the mark, a caret when it lies in [start, end). A caret just
// behind "›" is therefore outside, which handleTabKey has to allow for.
bool TemplateSessionManager::selectionInHoleSpan(LinearSelection s, const TemplateHole& hole)
{
    if (!s.isValid() || hole.start >= hole.end)
        return false;
    if (!s.isCollapsed())
        return s.start() < hole.end && hole.start < s.end();
    return hole.start <= s.start() && s.start() < hole.end;
}

// An index out of range gives no current mark but keeps the anchor, so stepping can still continue
// from it.
TemplateSessionState TemplateSessionManager::stateForIndex(int index) const
{
    if (index >= 0 && index < m_session.holes.size())
        return {m_session.holes, index, m_session.holes[index].id};
    return {m_session.holes, -1, m_session.anchoredId};
}

// The selection takes precedence over the stored index, so a step starts from the mark the user is
// really in, not from the one visited last.
std::optional<int> TemplateSessionManager::navigationIndexAt(LinearSelection selection) const
{
    const auto& holes = m_session.holes;
    for (int i = 0; i < holes.size(); ++i) {
        if (selectionCoversHole(selection, holes[i]) || selectionInHoleSpan(selection, holes[i]))
            return i;
    }
    if (m_session.currentIndex >= 0 && m_session.currentIndex < holes.size())
        return m_session.currentIndex;
    return std::nullopt;
}

void TemplateSessionManager::step(TextTarget& target, bool forward)
{
    refreshSessionFromText(target.text());
    const auto& holes = m_session.holes;
    if (holes.isEmpty())
        return;
    const QList<int> sorted = sortedHoleIndices(holes);
    int targetIndex = 0;
    // The mark last visited is gone, so the step starts from its id, whatever the selection is.
    // The dereference is valid because both lookups return nothing only for an empty list, and
    // that case has returned above.
    if (m_session.currentIndex == -1 && m_session.anchoredId) {
        targetIndex = *(forward ? holeIndexAfterId(holes, *m_session.anchoredId)
                                : holeIndexBeforeId(holes, *m_session.anchoredId));
    } else if (auto at = navigationIndexAt(target.selection()); !at) {
        targetIndex = forward ? sorted.first() : sorted.last();
    } else {
        publish(stateForIndex(*at));
        if (holes.size() == 1) {
            targetIndex = 0;
        } else {
            const int position = int(sorted.indexOf(*at));
            const int n = int(sorted.size());
            // Adding n - 1 steps back by one without a negative operand: with three marks, going
            // back from position 0 gives (0 + 2) % 3 = 2, the last one.
            targetIndex = sorted[(position + (forward ? 1 : n - 1)) % n];
        }
    }
    jumpToHole(target, targetIndex);
}

void TemplateSessionManager::next(TextTarget& target)
{
    step(target, true);
}

void TemplateSessionManager::prev(TextTarget& target)
{
    step(target, false);
}

void TemplateSessionManager::jumpToHole(TextTarget& target, int index)
{
    if (m_session.holes.isEmpty())
        return;
    index = std::clamp(index, 0, int(m_session.holes.size()) - 1);
    const int length = target.textLength();
    // Copied, because publish replaces the list this mark lives in.
    const TemplateHole hole = m_session.holes[index];
    publish(stateForIndex(index));
    target.setSelection({std::clamp(hole.start, 0, length), std::clamp(hole.end, 0, length)});
}

bool TemplateSessionManager::canNextAtCursor(LinearSelection selection) const
{
    if (m_session.holes.isEmpty())
        return false;
    // With a single mark a step leads back to that same mark, so it is of use only while the mark
    // is not yet selected.
    if (m_session.holes.size() == 1)
        return !selectionCoversHole(selection, m_session.holes.first());
    return true;
}

void TemplateSessionManager::removePlaceholders(TextTarget& target)
{
    QString text = target.text();
    const QList<TemplateHole> holes = scanTemplateHoles(text);
    if (holes.isEmpty())
        return;
    const int caret = target.selection().start();
    // Removing from the back keeps the offsets of the earlier marks valid.
    for (auto it = holes.rbegin(); it != holes.rend(); ++it)
        text.remove(it->start, it->end - it->start);
    target.applyValue(text, LinearSelection::caret(std::clamp(caret, 0, int(text.size()))));
    m_lastText = text;
    publish({});
}

// A block mark has a line break in its default, such as "‹1:a\nb›". The range checked leaves out
// the two brackets. The key handler ignores these marks, so Tab and Enter keep their usual meaning
// there.
bool TemplateSessionManager::isBlockHole(const TemplateHole& hole, const QString& text)
{
    if (!hole.hasDefault)
        return false;
    const int from = hole.start + 1;
    const int to = hole.end - 1;
    if (from < 0 || to > text.size() || from >= to)
        return false;
    return QStringView(text).mid(from, to - from).contains(QLatin1Char('\n'));
}

// Works in one of two ways. With a prefix or numbering, the lines touched by the selection are
// rewritten and the template source is not used; a given prefix wins over numbering. Otherwise the
// template is expanded in place of the selection, and the session is set to match the result.
LinearSelection TemplateSessionManager::applyTemplateAtSelection(
    TextTarget& target, const QString& templateSource, const std::optional<QString>& linePrefix,
    bool useNumberedPrefix)
{
    const QString text = target.text();
    const int length = int(text.size());
    const LinearSelection sel = target.selection();
    const int s = std::clamp(sel.start(), 0, length);
    const int e = std::clamp(sel.end(), 0, length);

    if (linePrefix || useNumberedPrefix) {
        // Widens the selection to whole lines. In "ab\ncd\nef" a caret at 4 gives the block 3 to
        // 5, "cd". The test for s > 0 is needed because lastIndexOf takes -1 as a search from the
        // end of the text.
        const int blockStart = s > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), s - 1)) + 1 : 0;
        int blockEnd = e;
        if (e < length) {
            const int found = int(text.indexOf(QLatin1Char('\n'), e));
            blockEnd = found < 0 ? length : found;
        }
        QStringList lines = text.mid(blockStart, blockEnd - blockStart).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (linePrefix) {
                lines[i].prepend(*linePrefix);
                continue;
            }
            // A bullet item becomes a numbered one: its marker is replaced, not kept after the
            // number ("1. - item" is a number in front of a bullet).
            const QString number = QString::number(i + 1) + QStringLiteral(". ");
            // Group 1 keeps the indentation, so "  - item" on the first line becomes "  1. item".
            static const QRegularExpression bullet(QStringLiteral("^([ \\t]*)[-*+][ \\t]+"));
            const QRegularExpressionMatch found = bullet.match(lines[i]);
            if (found.hasMatch())
                lines[i].replace(0, found.capturedLength(0), found.captured(1) + number);
            else
                lines[i].prepend(number);
        }
        const QString block = lines.join(QLatin1Char('\n'));
        const QString newText = text.left(blockStart) + block + text.mid(blockEnd);
        const LinearSelection caret = LinearSelection::caret(blockStart + int(block.size()));
        target.applyValue(newText, caret);
        refreshSessionFromText(newText);
        return caret;
    }

    QString source = templateSource;
    if (sel.isValid() && s < e) {
        // The same pattern as authorHoleRe in template_placeholders.cpp; the two must change
        // together, or the selected text would go into something that expandTemplate does not see
        // as a hole.
        static const QRegularExpression authorHole(
            QStringLiteral("\\$\\{([1-9])\\}|\\{\\$([1-9]):([\\s\\S]*?)\\}"));
        // The selected text fills the first hole in source order, not the one with the lowest
        // number, and that hole then yields no mark. "**${1}**" applied to "word" gives
        // "**word**". A template without holes simply replaces the selection.
        const auto m = authorHole.match(source);
        if (m.hasMatch())
            source.replace(m.capturedStart(), m.capturedLength(), text.mid(s, e - s));
    }
    // Numbering looks at the whole note, so the new ids stay apart from marks that are already
    // there.
    const ExpandedTemplate expanded = template_placeholders::expandTemplate(source, text);
    QString newText = text.left(s) + expanded.text + text.mid(e);
    const int newLength = int(newText.size());
    LinearSelection selection = LinearSelection::caret(std::clamp(s + int(expanded.text.size()), 0, newLength));
    if (!expanded.holes.isEmpty()) {
        // The new mark with the lowest id is selected first, wherever it stands in the template.
        // Its offsets count from the start of the expansion, hence the shift by s.
        const TemplateHole first = *std::min_element(
            expanded.holes.begin(), expanded.holes.end(), [](const auto& a, const auto& b) {
                return a.id != b.id ? a.id < b.id : a.start < b.start;
            });
        selection = {std::clamp(s + first.start, 0, newLength), std::clamp(s + first.end, 0, newLength)};
    }
    // The session covers the marks of the whole note, not just those the template brought, so the
    // result is scanned afresh.
    const QList<TemplateHole> scanned = scanTemplateHoles(newText);
    TemplateSessionState state;
    if (scanned.size() == 1 && !scanned.first().hasDefault) {
        // A lone plain mark only says where the caret goes.
        newText.remove(scanned.first().start, scanned.first().end - scanned.first().start);
        selection = LinearSelection::caret(scanned.first().start);
    } else {
        // Finds the selected mark's index in the full scan. It stays -1 when the template brought
        // no marks; the session then keeps its former anchor.
        int current = -1;
        if (!expanded.holes.isEmpty()) {
            for (int i = 0; i < scanned.size(); ++i) {
                if (scanned[i].start == selection.start() && scanned[i].end == selection.end()) {
                    current = i;
                    break;
                }
            }
        }
        state = {scanned, current,
                 current >= 0 ? std::optional<int>(scanned[current].id) : m_session.anchoredId};
        if (scanned.isEmpty())
            state = {};
    }
    target.applyValue(newText, selection);
    // Recorded by hand so that a later refresh with this text returns early and does not replace
    // the index chosen here.
    m_lastText = newText;
    publish(state);
    return selection;
}

// Acts only when the selection is exactly one mark, or when a caret stands directly at one of its
// edges; anything else is ignored.
TemplateInteractionKeyHandler::KeyResult
TemplateInteractionKeyHandler::handleTabKey(TextTarget& target, bool forward)
{
    const QString text = target.text();
    m_manager.refreshSessionFromText(text);
    const auto holes = m_manager.session().holes;
    if (holes.isEmpty())
        return KeyResult::Ignored;
    const LinearSelection sel = target.selection();
    enum class Kind { Covered, AtLeftSeparator, AtRightSeparator };
    std::optional<std::pair<int, Kind>> context;
    for (int i = 0; i < holes.size() && !context; ++i) {
        if (TemplateSessionManager::selectionCoversHole(sel, holes[i]))
            context = {i, Kind::Covered};
    }
    if (!context && sel.isValid() && sel.isCollapsed()) {
        for (int i = 0; i < holes.size() && !context; ++i) {
            if (holes[i].start == sel.start())
                context = {i, Kind::AtLeftSeparator};
            else if (holes[i].end == sel.start())
                context = {i, Kind::AtRightSeparator};
        }
    }
    if (!context || TemplateSessionManager::isBlockHole(holes[context->first], text))
        return KeyResult::Ignored;
    // A caret behind "›" is in no mark for navigationIndexAt, which then falls back to the current
    // index. Setting it here makes the step start from the mark just left of the caret.
    m_manager.updateCurrentIndexFromSelection({holes[context->first].start, holes[context->first].end});
    // From the left edge both Tab and Shift+Tab select this very mark, as it has not been visited
    // yet.
    if (context->second == Kind::AtLeftSeparator)
        m_manager.jumpToHole(target, context->first);
    else if (forward)
        m_manager.next(target);
    else
        m_manager.prev(target);
    return KeyResult::Handled;
}

// Deletes the selected mark and moves on to the next by id. In "‹1› and ‹2›", Enter on the first
// leaves " and ‹2›"; as one plain mark remains, it is removed too and the caret ends at 5.
TemplateInteractionKeyHandler::KeyResult TemplateInteractionKeyHandler::handleEnter(TextTarget& target)
{
    const QString text = target.text();
    m_manager.refreshSessionFromText(text);
    const auto holes = m_manager.session().holes;
    if (holes.isEmpty())
        return KeyResult::Ignored;
    const LinearSelection sel = target.selection();
    int index = -1;
    for (int i = 0; i < holes.size(); ++i) {
        if (TemplateSessionManager::selectionCoversHole(sel, holes[i])) {
            index = i;
            break;
        }
    }
    if (index < 0 || TemplateSessionManager::isBlockHole(holes[index], text))
        return KeyResult::Ignored;
    const int length = int(text.size());
    const int start = std::clamp(holes[index].start, 0, length);
    const int end = std::clamp(holes[index].end, 0, length);
    if (start >= end)
        return KeyResult::Handled;
    // Remembered by id, since the removal below shifts both indices and offsets. Behind the
    // highest id it wraps to the lowest; a single mark has no follower, and the caret just stays
    // where it was.
    std::optional<int> followingId;
    if (holes.size() > 1) {
        const QList<int> sorted = TemplateSessionManager::sortedHoleIndices(holes);
        const int position = int(sorted.indexOf(index));
        followingId = holes[sorted[(position + 1) % sorted.size()]].id;
    }
    QString newText = text;
    newText.remove(start, end - start);
    LinearSelection selection = LinearSelection::caret(start);
    std::optional<int> jumpIndex;
    const QList<TemplateHole> remaining = scanTemplateHoles(newText);
    if (followingId) {
        const auto found = std::find_if(remaining.begin(), remaining.end(),
                                        [&](const TemplateHole& h) { return h.id == *followingId; });
        if (found != remaining.end()) {
            // A last mark that has a default is still selected, because its text is content the
            // user may want to keep or change.
            if (remaining.size() > 1 || found->hasDefault) {
                jumpIndex = int(found - remaining.begin());
            } else {
                // Only the final plain mark is left: the template is done.
                newText.remove(found->start, found->end - found->start);
                selection = LinearSelection::caret(found->start);
            }
        }
    }
    // One undo step for the removal(s); the selection of the next mark is no text edit.
    target.applyValue(newText, selection);
    // jumpToHole works on the session's list, so the session must know the new text first, and the
    // mark is then looked up again in that list.
    m_manager.refreshSessionFromText(newText);
    if (jumpIndex) {
        const auto& now = m_manager.session().holes;
        const auto found = std::find_if(now.begin(), now.end(),
                                        [&](const TemplateHole& h) { return h.id == *followingId; });
        if (found != now.end())
            m_manager.jumpToHole(target, int(found - now.begin()));
    }
    return KeyResult::Handled;
}
