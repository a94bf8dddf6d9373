#include "theme/theme_changes.h"

#include <QWidget>

namespace {

// What a widget keeps in the theme: one per palette role, one for its style sheet. Kept as a
// child of the widget, so that setting the same role again replaces the colour rather than
// adding another listener.
class ThemeBinding final : public QObject {
public:
    ThemeBinding(QWidget* widget, const QString& name) : QObject(widget) {
        setObjectName(name);
        connect(&ThemeChanges::instance(), &ThemeChanges::changed, this, [this] { apply(); });
    }

    static ThemeBinding* of(QWidget* widget, const QString& name) {
        if (auto* found = widget->findChild<ThemeBinding*>(name, Qt::FindDirectChildrenOnly))
            return found;
        return new ThemeBinding(widget, name);
    }

    std::function<void()> restyle;

    void apply() {
        if (restyle)
            restyle();
    }
};

} // namespace

ThemeChanges& ThemeChanges::instance() {
    static ThemeChanges* changes = new ThemeChanges;
    return *changes;
}

void ThemeChanges::follow(QObject* owner, std::function<void()> apply) {
    apply();
    connect(&instance(), &ThemeChanges::changed, owner, std::move(apply));
}

void setThemeColor(QWidget* widget, QPalette::ColorRole role, ThemeColor color) {
    ThemeBinding* binding = ThemeBinding::of(widget, QStringLiteral("themeColor%1").arg(int(role)));
    binding->restyle = [widget, role, color] {
        QPalette palette = widget->palette();
        palette.setColor(role, color.resolve());
        widget->setPalette(palette);
    };
    binding->apply();
}

void setThemeStyleSheet(QWidget* widget, std::function<QString()> css) {
    ThemeBinding* binding = ThemeBinding::of(widget, QStringLiteral("themeStyleSheet"));
    binding->restyle = [widget, css = std::move(css)] { widget->setStyleSheet(css()); };
    binding->apply();
}
