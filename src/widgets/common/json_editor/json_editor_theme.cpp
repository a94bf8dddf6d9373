#include "widgets/common/json_editor/json_editor_theme.h"

#include "theme/desktop_compact_theme.h"
#include "theme/desktop_ui_tokens.h"

#include <QFontMetricsF>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

} // namespace

QColor JsonTypeColors::of(JsonFieldKind kind) {
    switch (kind) {
    case JsonFieldKind::string:
        return QColor(0x37, 0x8A, 0xDD);
    case JsonFieldKind::number:
        return QColor(0xBA, 0x75, 0x17);
    case JsonFieldKind::boolean:
        return QColor(0x63, 0x99, 0x22);
    case JsonFieldKind::object:
        return QColor(0x7F, 0x77, 0xDD);
    case JsonFieldKind::array:
        return QColor(0xD8, 0x5A, 0x30);
    }
    return QColor();
}

double JsonEditorTheme::scale(const AppTheme& theme) {
    return DesktopCompactContext::uiScaledFontSize(1.0, theme);
}

double JsonEditorTheme::rowMinHeight(const AppTheme& theme) {
    return DesktopUiTokens::of(theme).jsonEditorRowMinHeight * scale(theme);
}

double JsonEditorTheme::toggleWidth(const AppTheme& theme) {
    return 22 * scale(theme);
}

double JsonEditorTheme::pickerControlMinHeight(const AppTheme& theme) {
    return DesktopUiTokens::of(theme).jsonEditorPickerControlMinHeight * scale(theme);
}

QMarginsF JsonEditorTheme::sectionLabelGap(const AppTheme& theme) {
    return scaledInsets(QMarginsF(0, 0, 0, 4), theme);
}

QMarginsF JsonEditorTheme::scaledInsets(const QMarginsF& insets, const AppTheme& theme) {
    return insets * scale(theme);
}

QMarginsF JsonEditorTheme::valueFieldContentPadding(const AppTheme& theme) {
    return scaledInsets(QMarginsF(2, 12, 2, 12), theme);
}

QMarginsF JsonEditorTheme::keyFieldContentPadding(const AppTheme& theme) {
    return scaledInsets(QMarginsF(0, 12, 0, 12), theme);
}

double JsonEditorTheme::colonGapBefore(const AppTheme& theme) {
    return 2 * scale(theme);
}

double JsonEditorTheme::colonGapAfter(const AppTheme& theme) {
    return 4 * scale(theme);
}

double JsonEditorTheme::keyMaxWidth(const AppTheme& theme) {
    return 96 * scale(theme);
}

QFont JsonEditorTheme::monoFont(const AppTheme& theme) {
    QFont font = theme.font(TextRole::BodySmall, scale(theme));
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

QColor JsonEditorTheme::onSurfaceVariant(const AppTheme& theme) {
    return theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant
                                                   : theme.colors.onSurface;
}

QColor JsonEditorTheme::auxiliaryTextColor(const AppTheme& theme) {
    QColor color = onSurfaceVariant(theme);
    color.setAlphaF(0.38f);
    return color;
}

QFont JsonEditorTheme::sourceMonoFont(const AppTheme& theme) {
    const double medium = AppTheme::textStyle(TextRole::BodyMedium).size;
    QFont font = theme.font(TextRole::BodyMedium);
    font.setPixelSize(std::max(1, int(std::lround((medium > 0 ? medium : 14) * 0.92 *
                                                   scale(theme)))));
    font.setFamilies({QStringLiteral("Source Code Pro"), QStringLiteral("Menlo"),
                      QStringLiteral("Courier"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

double JsonEditorTheme::charWidth(const AppTheme& theme) {
    return QFontMetricsF(monoFont(theme)).horizontalAdvance(QStringLiteral("0"));
}

JsonEditorTheme::KeyColumn JsonEditorTheme::keyColumnMetrics(const QString& text,
                                                             const AppTheme& theme) {
    const double gap = 2 * scale(theme);
    if (text.isEmpty())
        return {0, charWidth(theme) + gap};
    const QFontMetricsF metrics(monoFont(theme));
    // The ink may start left of the origin (italic or combining marks): shift it back in.
    const QRectF ink = metrics.boundingRect(text);
    const double left = std::min(0.0, ink.left());
    const double right = std::max(metrics.horizontalAdvance(text), ink.right());
    const double measured = std::ceil(right - left);
    return {-left, std::clamp(measured + gap, 0.0, keyMaxWidth(theme))};
}

double JsonEditorControls::iconSize(const AppTheme& theme) {
    return 14 * JsonEditorTheme::scale(theme);
}

double JsonEditorControls::iconVisualSize(const AppTheme& theme) {
    return JsonEditorTheme::toggleWidth(theme);
}

double JsonEditorControls::smallTextButtonVisualHeight(const AppTheme& theme) {
    return 34 * JsonEditorTheme::scale(theme);
}

QToolButton* JsonEditorControls::iconButton(const QIcon& icon, std::function<void()> onPressed,
                                            const QString& tooltip, QWidget* parent) {
    const AppTheme& theme = AppTheme::current();
    auto* button = new QToolButton(parent);
    setAppButtonKind(button, AppButtonKind::Icon);
    const int side = int(std::lround(iconVisualSize(theme)));
    const int glyph = int(std::lround(iconSize(theme)));
    button->setIcon(icon);
    button->setIconSize(QSize(glyph, glyph));
    button->setFixedSize(side, side);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; border-radius: %1px; }")
                              .arg(side / 2));
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    button->setEnabled(bool(onPressed));
    if (onPressed)
        QObject::connect(button, &QToolButton::clicked, button,
                         [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

void JsonEditorControls::applySmallTextButtonStyle(QAbstractButton* button) {
    const AppTheme& theme = AppTheme::current();
    const double s = JsonEditorTheme::scale(theme);
    setAppButtonKind(button, AppButtonKind::Text);
    button->setFont(theme.font(TextRole::LabelSmall, s));
    button->setMinimumHeight(int(std::lround(smallTextButtonVisualHeight(theme))));
    button->setMinimumWidth(0);
    button->setStyleSheet(
        QStringLiteral("QPushButton, QToolButton { padding: %1px %2px; min-width: 0px; "
                       "border: none; border-radius: 4px; }"
                       "QPushButton:hover, QToolButton:hover { background-color: %3; }")
            .arg(std::lround(8 * s))
            .arg(std::lround(6 * s))
            .arg(css(QColor(theme.colors.primary.red(), theme.colors.primary.green(),
                            theme.colors.primary.blue(), 20))));
}

QPushButton* JsonEditorControls::labelTrailingTextButton(const QString& text,
                                                         std::function<void()> onPressed,
                                                         bool isDense, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    if (isDense)
        applySmallTextButtonStyle(button);
    else
        setAppButtonKind(button, AppButtonKind::Text);
    button->setEnabled(bool(onPressed));
    if (onPressed)
        QObject::connect(button, &QPushButton::clicked, button,
                         [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

void JsonEditorControls::applyPickerFilledButtonStyle(QPushButton* button) {
    const AppTheme& theme = AppTheme::current();
    const double s = JsonEditorTheme::scale(theme);
    setAppButtonKind(button, AppButtonKind::Filled);
    button->setFont(theme.font(TextRole::LabelMedium, s));
    button->setStyleSheet(QStringLiteral("QPushButton { padding: %1px %2px; }")
                              .arg(std::lround(8 * s))
                              .arg(std::lround(12 * s)));
}
