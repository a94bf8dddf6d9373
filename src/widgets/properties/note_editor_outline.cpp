#include "widgets/properties/note_editor_outline.h"

#include "platform/logger.h"
#include "providers/editor_state_notifier.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/keep_translated.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int kListPadding = 12;

} // namespace

NoteEditorOutline::NoteEditorOutline(
    ProviderContainer& container, const NotifierProvider<EditorStateNotifier>& editorStateProvider,
    std::function<void()> onHeadingSelected, QWidget* parent)
    : QWidget(parent), m_container(container), m_editorStateProvider(editorStateProvider),
      m_onHeadingSelected(std::move(onHeadingSelected)) {
    setObjectName(QStringLiteral("noteEditorOutline"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_empty = new QLabel(this);
    keepTranslated(m_empty, [label = m_empty] { label->setText(tr("No headings")); });
    m_empty->setObjectName(QStringLiteral("noteOutlineEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    setThemeColor(m_empty, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    layout->addWidget(m_empty, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("noteOutlineList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(kListPadding, kListPadding, kListPadding, kListPadding);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    layout->addWidget(m_scroll, 1);

    m_followTimer.setSingleShot(true);
    m_followTimer.setInterval(kFollowDelayMs);
    connect(&m_followTimer, &QTimer::timeout, this, [this] {
        if (m_pendingScrollIndex && *m_pendingScrollIndex < rowCount())
            scrollToHeading(*m_pendingScrollIndex);
    });

    // Only the headings and the view top matter; cursor moves change the rest of the state.
    using Watched = std::pair<QList<MarkdownHeading>, std::optional<int>>;
    container.select(
        editorStateProvider, this,
        [](const EditorStateData& state) {
            return Watched{state.headingItems, state.viewportTopOffset};
        },
        [this](const Watched&, const Watched&) {
            rebuild(m_container.read(m_editorStateProvider).state());
        });
    rebuild(container.read(editorStateProvider).state());
}

std::optional<int> NoteEditorOutline::indexOfNearestHeading(const QList<MarkdownHeading>& headings,
                                                            int offset) {
    if (headings.isEmpty())
        return std::nullopt;
    // A heading counts from its line's start, where the view's top is when it shows that line
    // first: its title starts after its marks.
    const auto from = [&](int i) { return headings[i].lineStart.value_or(headings[i].start); };
    std::optional<int> best;
    for (int i = 0; i < headings.size(); ++i) {
        if (from(i) <= offset && (!best || from(i) > from(*best)))
            best = i;
    }
    return best.value_or(0);
}

NoteOutlineListTile* NoteEditorOutline::row(int index) const {
    if (index < 0 || index >= rowCount())
        return nullptr;
    return m_rows[size_t(index)];
}

void NoteEditorOutline::rebuild(const EditorStateData& state) {
    const std::optional<int> top = state.viewportTopOffset;
    const bool headingsChanged = state.headingItems != m_headings;
    m_headings = state.headingItems;
    const int count = rowCount();
    const std::optional<int> nearest =
        top && count > 0 ? indexOfNearestHeading(m_headings, *top) : std::nullopt;
    if (m_tappedIndex && *m_tappedIndex >= count)
        m_tappedIndex.reset();
    m_activeIndex = nearest ? nearest : m_tappedIndex;

    if (!m_lastHeadingCount || *m_lastHeadingCount != count) {
        m_lastHeadingCount = count;
        m_initialSyncDone = false;
        m_initialSyncPending = false;
    }

    if (!m_initialSyncPending && top && nearest &&
        (!m_lastSyncedViewportTop || !m_initialSyncDone)) {
        // First time for this list: bring the row in right after this pass, without waiting.
        m_lastSyncedViewportTop = top;
        m_initialSyncPending = true;
        m_followTimer.stop();
        const QList<MarkdownHeading> captured = m_headings;
        const int index = *nearest;
        QTimer::singleShot(0, this, [this, index, captured] {
            m_initialSyncPending = false;
            if (index < rowCount() && captured == m_headings) {
                scrollToHeading(index);
                m_initialSyncDone = true;
            }
        });
    } else if (top && top != m_lastSyncedViewportTop && nearest) {
        m_lastSyncedViewportTop = top;
        m_pendingScrollIndex = nearest;
        m_followTimer.start();
    }

    if (!headingsChanged && count == int(m_rows.size())) {
        for (int i = 0; i < count; ++i)
            m_rows[size_t(i)]->setHeading(m_headings[i].level, m_headings[i].title,
                                      m_activeIndex == i);
    } else {
        // Rows are reused by index; only the surplus is removed or the shortfall added.
        while (int(m_rows.size()) > count) {
            delete m_rows.back();
            m_rows.pop_back();
        }
        for (int i = 0; i < count; ++i) {
            const MarkdownHeading& heading = m_headings[i];
            if (i < int(m_rows.size())) {
                m_rows[size_t(i)]->setHeading(heading.level, heading.title, m_activeIndex == i);
                continue;
            }
            auto* tile = new NoteOutlineListTile(heading.level, heading.title, m_activeIndex == i,
                                                 [this, i] { selectRow(i); }, m_rowsHost);
            m_rowsLayout->insertWidget(i, tile);
            m_rows.push_back(tile);
        }
    }
    m_empty->setVisible(count == 0);
    m_scroll->setVisible(count > 0);
}

void NoteEditorOutline::scrollToHeading(int index) {
    if (index < 0 || index >= rowCount())
        return;
    const MarkdownHeading& heading = m_headings[index];
    appLog().debug(
        QStringLiteral(
            "[Outline] scrolling to the heading: index=%1, level=%2, text=\"%3\", startOffset=%4")
            .arg(index)
            .arg(heading.level)
            .arg(heading.title)
            .arg(heading.start));
    m_lastScrolledIndex = index;
    if (NoteOutlineListTile* tile = row(index)) {
        m_rowsHost->layout()->activate();
        m_scroll->verticalScrollBar()->setValue(std::max(0, tile->y() - kListPadding));
    }
}

void NoteEditorOutline::selectRow(int index) {
    if (index < 0 || index >= rowCount())
        return;
    m_tappedIndex = index;
    const int start = m_headings[index].start;
    rebuild(m_container.read(m_editorStateProvider).state());
    m_container.read(m_editorStateProvider).setCursorAndScroll(start);
    if (m_onHeadingSelected) {
        QPointer<NoteEditorOutline> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_onHeadingSelected)
                self->m_onHeadingSelected();
        });
    }
}
