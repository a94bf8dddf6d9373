#include "widgets/preview/note_preview_outline.h"

#include "providers/preview_outline_notifier.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "widgets/common/keep_translated.h"
#include "widgets/common/note_outline_list_tile.h"

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

NotePreviewOutline::NotePreviewOutline(ProviderContainer& container,
                                       const NotifierProvider<PreviewOutlineNotifier>& outline,
                                       std::function<void(int)> onItemTap,
                                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_container(container), m_outline(outline), m_onItemTap(std::move(onItemTap)),
      m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("NotePreviewOutline"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(12, 12, 12, 12);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll);
    m_empty = new QLabel(this);
    keepTranslated(m_empty, [label = m_empty] { label->setText(tr("No headings")); });
    m_empty->setObjectName(QStringLiteral("previewOutlineEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    applyTextRole(m_empty, TextRole::BodySmall);
    setThemeColor(m_empty, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    layout->addWidget(m_empty);
    m_container.listen(m_outline, this, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

int NotePreviewOutline::rowCount() const {
    return m_rows->count() - 1;
}

NoteOutlineListTile* NotePreviewOutline::row(int index) const {
    if (index < 0 || index >= rowCount())
        return nullptr;
    return dynamic_cast<NoteOutlineListTile*>(m_rows->itemAt(index)->widget());
}

bool NotePreviewOutline::emptyTextShown() const {
    return !m_empty->isHidden();
}

int NotePreviewOutline::scrollValue() const {
    return m_scroll->verticalScrollBar()->value();
}

void NotePreviewOutline::rebuild() {
    const PreviewOutlineState& state = m_container.read(m_outline).state();
    // Rows are reused in place; only the surplus goes.
    while (rowCount() > state.items.size()) {
        QLayoutItem* item = m_rows->takeAt(rowCount() - 1);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < state.items.size(); ++i) {
        const PreviewOutlineItem& item = state.items.at(i);
        const bool active = state.activeIndex == i;
        auto onTap = [this, i] {
            if (m_onItemTap)
                m_onItemTap(i);
            QPointer<NotePreviewOutline> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && self->m_onClose)
                    self->m_onClose();
            });
        };
        if (NoteOutlineListTile* tile = row(i)) {
            tile->setHeading(item.level, item.title, active);
            tile->setOnTap(onTap);
        } else {
            m_rows->insertWidget(i, new NoteOutlineListTile(item.level, item.title, active, onTap));
        }
    }
    m_scroll->setHidden(state.items.isEmpty());
    m_empty->setHidden(!state.items.isEmpty());
    QPointer<NotePreviewOutline> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->keepActiveRowInView();
    });
}

void NotePreviewOutline::keepActiveRowInView() {
    const std::optional<int> index = m_container.read(m_outline).state().activeIndex;
    NoteOutlineListTile* tile = index ? row(*index) : nullptr;
    if (!tile || index == m_lastScrolledIndex)
        return;
    m_lastScrolledIndex = index;
    // The row's middle in the middle of the view, glided to so the eye can follow the mark.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int middle = std::clamp(
        tile->y() + tile->height() / 2 - m_scroll->viewport()->height() / 2, bar->minimum(),
        bar->maximum());
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    if (bar->value() == middle)
        return;
    m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
    m_scrollAnimation->setDuration(kScrollAnimationMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    m_scrollAnimation->setEndValue(middle);
    m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}
