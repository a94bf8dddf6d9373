#include "widgets/publish/log_text_view.h"

#include "theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGutterPadding = 12;
constexpr int kRightMargin = 8;
constexpr int kBottomMargin = 8;

bool isWide(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6);
}

double luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

LogTextView::Colors LogTextView::colorsFor(const QColor& background, const QColor& text,
                                           const QColor& outline) {
    Colors colors;
    colors.text = text;
    colors.background = background;
    colors.lineNumber = outline;
    const bool light = luminance(background) >= 0.45;
    colors.selection = light ? withOpacity(QColor(0xE6, 0x51, 0x00), 0.78)
                             : withOpacity(QColor(0xFF, 0x6D, 0x00), 0.90);
    colors.findMatch = light ? withOpacity(QColor(0xFF, 0xF9, 0xC4), 0.58)
                             : withOpacity(QColor(0xFF, 0xD6, 0x00), 0.28);
    colors.cursorLine = light ? QColor(0xAA, 0x00, 0xFF) : QColor(0xEA, 0x80, 0xFC);
    return colors;
}

LogTextView::LogTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("logTextView"));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::IBeamCursor);
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(200);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    const AppTheme& theme = AppTheme::current();
    const QColor background = theme.colors.surfaceContainerHigh.isValid()
                                  ? theme.colors.surfaceContainerHigh
                                  : theme.colors.surface;
    m_colors = colorsFor(background, theme.colors.onSurface, theme.colors.outline);
    applyFont();
}

void LogTextView::applyFont() {
    QFont font(QStringLiteral("Source Code Pro"));
    font.setFamilies({QStringLiteral("Source Code Pro"), QStringLiteral("Menlo"),
                      QStringLiteral("Courier"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    setFont(font);
    const QFontMetrics metrics(font);
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    m_rowHeight = int(std::lround(12 * 1.4));
    relayout();
}

void LogTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
}

int LogTextView::columnsOf(QStringView text) const {
    int columns = 0;
    for (QChar c : text)
        columns += isWide(c) ? 2 : (c == QLatin1Char('\t') ? 4 : 1);
    return columns;
}

int LogTextView::gutterWidth() const {
    int digits = 1;
    for (qsizetype n = std::max<qsizetype>(m_lines.size(), 1); n >= 10; n /= 10)
        ++digits;
    return std::max(4, digits) * m_charWidth + kGutterPadding;
}

int LogTextView::textColumns() const {
    return std::max(8, (viewport()->width() - gutterWidth() - kRightMargin) / m_charWidth);
}

QList<std::pair<int, int>> LogTextView::rowRanges(int line) const {
    const QString& text = m_lines[line];
    if (!m_wrap || text.isEmpty())
        return {{0, int(text.size())}};
    const int width = textColumns();
    QList<std::pair<int, int>> rows;
    int start = 0;
    int columns = 0;
    for (int i = 0; i < text.size(); ++i) {
        const int w = isWide(text[i]) ? 2 : (text[i] == QLatin1Char('\t') ? 4 : 1);
        if (columns + w > width && i > start) {
            rows.append({start, i});
            start = i;
            columns = 0;
        }
        columns += w;
    }
    rows.append({start, int(text.size())});
    return rows;
}

int LogTextView::rowsOf(int line) const {
    if (!m_wrap)
        return 1;
    const int columns = columnsOf(m_lines[line]);
    return std::max(1, (columns + textColumns() - 1) / textColumns());
}

void LogTextView::relayout() {
    m_maxColumns = 0;
    int totalRows = int(m_lines.size());
    if (m_wrap) {
        m_rowStart.assign(size_t(m_lines.size()) + 1, 0);
        int row = 0;
        for (int i = 0; i < m_lines.size(); ++i) {
            m_rowStart[size_t(i)] = row;
            row += rowsOf(i);
        }
        m_rowStart[size_t(m_lines.size())] = row;
        totalRows = row;
    } else {
        m_rowStart.clear();
        for (const QString& line : m_lines)
            m_maxColumns = std::max(m_maxColumns, int(line.size()));
    }
    const int contentHeight = totalRows * m_rowHeight + kBottomMargin;
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(m_rowHeight);
    const int contentWidth = m_wrap ? 0 : m_maxColumns * m_charWidth + kRightMargin;
    horizontalScrollBar()->setRange(
        0, std::max(0, contentWidth - (viewport()->width() - gutterWidth())));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(m_charWidth * 4);
    viewport()->update();
}

void LogTextView::setLines(const QStringList& lines, bool scrollToEndAfter) {
    if (lines != m_lines) {
        m_lines = lines;
        const auto clamp = [this](Position p) {
            if (m_lines.isEmpty())
                return Position{};
            p.line = std::clamp(p.line, 0, int(m_lines.size()) - 1);
            p.column = std::clamp(p.column, 0, int(m_lines[p.line].size()));
            return p;
        };
        m_anchor = clamp(m_anchor);
        m_cursor = clamp(m_cursor);
        relayout();
        if (!m_pattern.trimmed().isEmpty())
            recomputeMatches();
    }
    if (scrollToEndAfter)
        scrollToEnd();
}

void LogTextView::setWordWrap(bool wrap) {
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    relayout();
}

void LogTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

int LogTextView::yOfLine(int line) const {
    const int row = m_wrap ? m_rowStart[size_t(line)] : line;
    return row * m_rowHeight;
}

std::pair<int, int> LogTextView::lineAtY(int y) const {
    if (m_lines.isEmpty())
        return {0, 0};
    const int row = std::max(0, y / m_rowHeight);
    if (!m_wrap) {
        const int line = std::min(row, int(m_lines.size()) - 1);
        return {line, 0};
    }
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end() - 1, row);
    const int line = std::clamp(int(it - m_rowStart.begin()) - 1, 0, int(m_lines.size()) - 1);
    return {line, row - m_rowStart[size_t(line)]};
}

int LogTextView::firstVisibleLine() const {
    return lineAtY(verticalScrollBar()->value()).first;
}

bool LogTextView::isVisible(Position position) const {
    if (m_lines.isEmpty())
        return true;
    int row = 0;
    if (m_wrap) {
        const QList<std::pair<int, int>> ranges = rowRanges(position.line);
        for (int r = 0; r < ranges.size(); ++r)
            if (position.column >= ranges[r].first)
                row = r;
    }
    const int y = yOfLine(position.line) + row * m_rowHeight;
    const int top = verticalScrollBar()->value();
    return y >= top && y + m_rowHeight <= top + viewport()->height();
}

void LogTextView::centerOn(Position position) {
    if (m_lines.isEmpty())
        return;
    m_scrollAnimation->stop();
    const int y = yOfLine(position.line);
    verticalScrollBar()->setValue(y - (viewport()->height() - m_rowHeight) / 2);
    if (!m_wrap) {
        const int x = position.column * m_charWidth;
        const int visible = viewport()->width() - gutterWidth() - kRightMargin;
        const int left = horizontalScrollBar()->value();
        if (x < left || x > left + visible)
            horizontalScrollBar()->setValue(x - visible / 2);
    }
}

bool LogTextView::isAtEnd() const {
    return verticalScrollBar()->maximum() - verticalScrollBar()->value() < 1;
}

void LogTextView::scrollToEnd() {
    const int target = verticalScrollBar()->maximum();
    if (std::abs(target - verticalScrollBar()->value()) < 1)
        return;
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(verticalScrollBar()->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void LogTextView::setSelection(Position anchor, Position cursor) {
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
    Q_EMIT selectionChanged();
}

void LogTextView::selectAll() {
    if (m_lines.isEmpty())
        return;
    const int last = int(m_lines.size()) - 1;
    setSelection({0, 0}, {last, int(m_lines[last].size())});
}

QString LogTextView::selectedText() const {
    if (!hasSelection() || m_lines.isEmpty())
        return {};
    const Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);
    if (from.line == to.line)
        return m_lines[from.line].mid(from.column, to.column - from.column);
    QStringList parts;
    parts << m_lines[from.line].mid(from.column);
    for (int line = from.line + 1; line < to.line; ++line)
        parts << m_lines[line];
    parts << m_lines[to.line].left(to.column);
    return parts.join(QLatin1Char('\n'));
}

void LogTextView::setFindPattern(const QString& pattern) {
    if (pattern == m_pattern)
        return;
    m_pattern = pattern;
    recomputeMatches();
}

void LogTextView::recomputeMatches() {
    const std::optional<Match> previous =
        m_currentMatch ? std::optional(m_matches[size_t(*m_currentMatch)]) : std::nullopt;
    m_matches.clear();
    m_currentMatch.reset();
    if (!m_pattern.isEmpty()) {
        for (int line = 0; line < m_lines.size(); ++line) {
            const QString& text = m_lines[line];
            qsizetype at = 0;
            while ((at = text.indexOf(m_pattern, at, Qt::CaseInsensitive)) >= 0) {
                m_matches.push_back({line, int(at), int(m_pattern.size())});
                at += std::max<qsizetype>(1, m_pattern.size());
            }
        }
        if (!m_matches.empty()) {
            // Keep the reader's place: the match they were on, else the first one after it.
            int index = 0;
            if (previous) {
                for (size_t i = 0; i < m_matches.size(); ++i) {
                    if (m_matches[i].line > previous->line ||
                        (m_matches[i].line == previous->line &&
                         m_matches[i].start >= previous->start)) {
                        index = int(i);
                        break;
                    }
                }
            }
            m_currentMatch = index;
        }
    }
    viewport()->update();
    Q_EMIT findResultChanged();
}

void LogTextView::nextMatch() {
    if (m_matches.empty())
        return;
    m_currentMatch = m_currentMatch ? (*m_currentMatch + 1) % int(m_matches.size()) : 0;
    Q_EMIT findResultChanged();
}

void LogTextView::previousMatch() {
    if (m_matches.empty())
        return;
    const int n = int(m_matches.size());
    m_currentMatch = m_currentMatch ? (*m_currentMatch + n - 1) % n : n - 1;
    Q_EMIT findResultChanged();
}

void LogTextView::revealCurrentMatch() {
    if (!m_currentMatch)
        return;
    const Match& match = m_matches[size_t(*m_currentMatch)];
    setSelection({match.line, match.start}, {match.line, match.start + match.length});
    const Position middle{match.line, match.start + match.length / 2};
    if (!isVisible(middle))
        centerOn(middle);
}

LogTextView::Position LogTextView::positionAt(const QPoint& point) const {
    if (m_lines.isEmpty())
        return {};
    const int y = point.y() + verticalScrollBar()->value();
    auto [line, row] = lineAtY(y);
    const QList<std::pair<int, int>> ranges = rowRanges(line);
    row = std::clamp(row, 0, int(ranges.size()) - 1);
    const auto [start, end] = ranges[row];
    const int x = point.x() - gutterWidth() + (m_wrap ? 0 : horizontalScrollBar()->value());
    const QFontMetrics metrics(font());
    const QString& text = m_lines[line];
    int column = start;
    while (column < end &&
           metrics.horizontalAdvance(text.mid(start, column - start + 1)) -
                   metrics.horizontalAdvance(text[column]) / 2 <
               x)
        ++column;
    return {line, column};
}

void LogTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const Position at = positionAt(event->position().toPoint());
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
    m_selecting = true;
}

void LogTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    setSelection(m_anchor, positionAt(event->position().toPoint()));
}

void LogTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    const Position at = positionAt(event->position().toPoint());
    if (m_lines.isEmpty())
        return;
    const QString& text = m_lines[at.line];
    int start = at.column;
    int end = at.column;
    const auto word = [&](int i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); };
    while (word(start - 1))
        --start;
    while (word(end))
        ++end;
    setSelection({at.line, start}, {at.line, end});
}

void LogTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (hasSelection())
            QApplication::clipboard()->setText(selectedText());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), m_colors.background);
    if (m_lines.isEmpty())
        return;
    const int gutter = gutterWidth();
    const int top = verticalScrollBar()->value();
    const int left = m_wrap ? 0 : horizontalScrollBar()->value();
    const QFontMetrics metrics(font());
    const int ascent = metrics.ascent() + (m_rowHeight - metrics.height()) / 2;
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);
    const int selectionActive = m_anchor != m_cursor;

    // Matches by line, for the lines on screen.
    auto [firstLine, firstRow] = lineAtY(top);
    auto matchIt = std::lower_bound(m_matches.begin(), m_matches.end(), firstLine,
                                    [](const Match& m, int line) { return m.line < line; });
    int y = yOfLine(firstLine) - top;
    for (int line = firstLine; line < m_lines.size() && y < viewport()->height(); ++line) {
        const QString& text = m_lines[line];
        const bool cursorLine = line == m_cursor.line;
        const QList<std::pair<int, int>> ranges = rowRanges(line);
        painter.setFont(cursorLine ? bold : font());
        painter.setPen(cursorLine ? m_colors.cursorLine : m_colors.lineNumber);
        painter.drawText(QRect(0, y, gutter - kGutterPadding / 2, m_rowHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
        for (const auto& [start, end] : ranges) {
            if (y + m_rowHeight >= 0) {
                const auto xOf = [&](int column) {
                    return gutter - left +
                           metrics.horizontalAdvance(text.mid(start, column - start));
                };
                painter.save();
                painter.setClipRect(QRect(gutter, 0, viewport()->width() - gutter,
                                          viewport()->height()));
                for (auto m = matchIt; m != m_matches.end() && m->line == line; ++m) {
                    const int s = std::max(m->start, start);
                    const int e = std::min(m->start + m->length, end);
                    if (s < e)
                        painter.fillRect(QRect(xOf(s), y, xOf(e) - xOf(s), m_rowHeight),
                                         m_colors.findMatch);
                }
                if (selectionActive && line >= from.line && line <= to.line) {
                    const int s = std::max(start, line == from.line ? from.column : 0);
                    const int e = std::min(end, line == to.line ? to.column : int(text.size()));
                    if (s < e)
                        painter.fillRect(QRect(xOf(s), y, xOf(e) - xOf(s), m_rowHeight),
                                         m_colors.selection);
                    else if (line != to.line && end == int(text.size()))
                        painter.fillRect(QRect(xOf(end), y, m_charWidth / 2, m_rowHeight),
                                         m_colors.selection);
                }
                painter.setPen(cursorLine ? m_colors.cursorLine : m_colors.text);
                painter.drawText(QPoint(gutter - left, y + ascent), text.mid(start, end - start));
                if (cursorLine && hasFocus() && m_cursor.column >= start &&
                    (m_cursor.column < end || end == int(text.size())))
                    painter.fillRect(QRect(xOf(m_cursor.column), y + 2, 1, m_rowHeight - 4),
                                     AppTheme::current().colors.primary);
                painter.restore();
            }
            y += m_rowHeight;
        }
        while (matchIt != m_matches.end() && matchIt->line == line)
            ++matchIt;
    }
}
