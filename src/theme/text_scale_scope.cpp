#include "theme/text_scale_scope.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr const char* kRoleProperty = "tulmTextRole";
constexpr const char* kAppliedProperty = "tulmTextRoleFont";

// Restyles widgets that carry a text role whenever something that decides their font changes.
class TextRoleFilter final : public QObject {
public:
    static TextRoleFilter* instance() {
        static auto* filter = new TextRoleFilter;
        return filter;
    }

    static void apply(QWidget* widget) {
        const QVariant role = widget->property(kRoleProperty);
        if (!role.isValid())
            return;
        const QFont font =
            AppTheme::current().font(TextRole(role.toInt()), TextScaleScope::factorOf(widget));
        // Compare with what was applied last: a style sheet can make font() differ from it,
        // and setFont() sends the FontChange that brings us back here.
        if (widget->property(kAppliedProperty).value<QFont>() == font)
            return;
        widget->setProperty(kAppliedProperty, font);
        widget->setFont(font);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::PaletteChange: // the theme changed
        case QEvent::FontChange:    // a scope around the widget changed its factor
            if (auto* widget = qobject_cast<QWidget*>(watched))
                apply(widget);
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

TextScaleScope::TextScaleScope(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    applyFont();
}

void TextScaleScope::setFactor(double factor) {
    if (factor == m_factor)
        return;
    m_factor = factor;
    applyFont();
}

double TextScaleScope::factorOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = dynamic_cast<const TextScaleScope*>(w))
            return scope->m_factor;
    }
    return 1.0;
}

void TextScaleScope::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyFont(); // a new theme may bring a new family
}

void TextScaleScope::applyFont() {
    // Children without a font of their own inherit the body text in the scaled size.
    const QFont font = AppTheme::current().font(TextRole::BodyMedium, m_factor);
    if (this->font() != font)
        setFont(font);
}

void applyTextRole(QWidget* widget, TextRole role) {
    widget->setProperty(kRoleProperty, int(role));
    widget->removeEventFilter(TextRoleFilter::instance());
    widget->installEventFilter(TextRoleFilter::instance());
    TextRoleFilter::apply(widget);
}
