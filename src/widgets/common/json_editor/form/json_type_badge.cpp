#include "widgets/common/json_editor/form/json_type_badge.h"

#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/json_editor/json_editor_theme.h"

#include <QEvent>

JsonTypeBadge::JsonTypeBadge(JsonContainerKind kind, int count, QWidget* parent)
    : QLabel(parent) {
    setFont(AppTheme::current().font(TextRole::LabelSmall, DesktopCompactContext::effectiveScale()));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, withOpacity(JsonEditorTheme::onSurfaceVariant(), 0.38));
    setPalette(palette);
    setSummary(kind, count);
}

void JsonTypeBadge::setSummary(JsonContainerKind kind, int count) {
    m_kind = kind;
    m_count = count;
    // The words stay plural for one, as the summary is a count, not a phrase.
    setText(kind == JsonContainerKind::array ? tr("%1 items").arg(count)
                                             : tr("%1 keys").arg(count));
}

void JsonTypeBadge::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        setSummary(m_kind, m_count);
}
