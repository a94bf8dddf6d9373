#include "widgets/note/note_editor_screen.h"

#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/component_placeholder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

NoteEditorScreen::NoteEditorScreen(NoteEditorSearchIndicatorNotifier* searchIndicator,
                                   std::optional<QString> layoutNotice,
                                   bool hostedByNoteDetailRoute, QWidget* parent)
    : QWidget(parent), m_searchIndicator(searchIndicator),
      m_hostedByNoteDetailRoute(hostedByNoteDetailRoute) {
    setObjectName(QStringLiteral("NoteEditorScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolsBar = new QWidget(this);
    m_toolsBar->setObjectName(QStringLiteral("editorDesktopToolsBar"));
    m_toolsBar->setAttribute(Qt::WA_StyledBackground);
    auto* bar = new QHBoxLayout(m_toolsBar);
    bar->setContentsMargins(8, 0, 8, 0);
    m_notice = new QLabel(m_toolsBar);
    m_notice->setObjectName(QStringLiteral("layoutNotice"));
    m_notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyTextRole(m_notice, TextRole::BodySmall);
    bar->addWidget(m_notice, 1);
    layout->addWidget(m_toolsBar);
    m_body = new ComponentPlaceholder(QStringLiteral("NoteEditorScreen"), this);
    layout->addWidget(m_body, 1);
    setLayoutNotice(std::move(layoutNotice));
    restyle();
}

void NoteEditorScreen::setLayoutNotice(std::optional<QString> notice) {
    m_layoutNotice = std::move(notice);
    m_notice->setVisible(m_layoutNotice.has_value());
    m_notice->setToolTip(m_layoutNotice.value_or(QString()));
    updateNoticeText();
}

void NoteEditorScreen::updateNoticeText() {
    if (!m_layoutNotice)
        return;
    const int available = std::max(0, m_notice->width());
    m_notice->setText(
        m_notice->fontMetrics().elidedText(*m_layoutNotice, Qt::ElideRight, available));
}

void NoteEditorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateNoticeText();
}

void NoteEditorScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void NoteEditorScreen::restyle() {
    const AppTheme& theme = AppTheme::current();
    m_toolsBar->setFixedHeight(int(std::lround(DesktopCompactContext::workspaceToolbarHeight())));
    m_toolsBar->setStyleSheet(QStringLiteral("#editorDesktopToolsBar { background: %1; }")
                                  .arg(cssColor(theme.colors.surfaceContainerHigh)));
    m_notice->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
    updateNoticeText();
}
