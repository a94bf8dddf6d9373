#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QString>

class QAbstractButton;
class QFontMetricsF;
class QPushButton;
class QToolButton;
class QWidget;

enum class JsonFieldKind { string, number, boolean, object, array };

// Colours of the value types, shared by the form rows and the add-field picker.
struct JsonTypeColors {
    static QColor of(JsonFieldKind kind);
    static QColor booleanTrue() { return QColor(0x3B, 0x6D, 0x11); }
    static QColor booleanFalse() { return QColor(0xA3, 0x2D, 0x2D); }
};

// The property editor's compact metrics and text styles. Lengths are multiplied by the
// interface scale of the theme passed in (the one in use by default).
struct JsonEditorTheme {
    struct KeyColumn {
        double inset = 0;
        double width = 0;
    };

    static double scale(const AppTheme& theme = AppTheme::current());
    static double rowMinHeight(const AppTheme& theme = AppTheme::current());
    static double toggleWidth(const AppTheme& theme = AppTheme::current());
    static double pickerControlMinHeight(const AppTheme& theme = AppTheme::current());
    static QMarginsF sectionLabelGap(const AppTheme& theme = AppTheme::current());
    static QMarginsF scaledInsets(const QMarginsF& insets,
                                  const AppTheme& theme = AppTheme::current());
    static QMarginsF valueFieldContentPadding(const AppTheme& theme = AppTheme::current());
    static QMarginsF keyFieldContentPadding(const AppTheme& theme = AppTheme::current());
    static double colonGapBefore(const AppTheme& theme = AppTheme::current());
    static double colonGapAfter(const AppTheme& theme = AppTheme::current());
    static double keyMaxWidth(const AppTheme& theme = AppTheme::current());

    // The small body font in a monospaced family with tabular figures.
    static QFont monoFont(const AppTheme& theme = AppTheme::current());
    static QColor onSurfaceVariant(const AppTheme& theme = AppTheme::current());
    static QColor auxiliaryTextColor(const AppTheme& theme = AppTheme::current());
    // The medium body font at 0.92 of its size in a code family, for the YAML source text.
    static QFont sourceMonoFont(const AppTheme& theme = AppTheme::current());
    // The source editor's lines are this many times the font's height.
    static constexpr double kSourceLineHeight = 1.45;

    // Width of "0" in the mono font.
    static double charWidth(const AppTheme& theme = AppTheme::current());
    // The inset and width of a row's key column for `text`: its measured width plus a gap,
    // clamped to keyMaxWidth; one digit plus the gap for an empty key.
    static KeyColumn keyColumnMetrics(const QString& text,
                                      const AppTheme& theme = AppTheme::current());
};

// Builders and sizes of the editor's small controls.
struct JsonEditorControls {
    static double iconSize(const AppTheme& theme = AppTheme::current());
    static double iconVisualSize(const AppTheme& theme = AppTheme::current());
    static double smallTextButtonVisualHeight(const AppTheme& theme = AppTheme::current());

    // A compact round icon button of iconVisualSize; disabled without a handler.
    static QToolButton* iconButton(const QIcon& icon, std::function<void()> onPressed,
                                   const QString& tooltip = QString(), QWidget* parent = nullptr);
    // A small text button: 6/8 padding, 34 high at least, small label font, radius 4.
    static void applySmallTextButtonStyle(QAbstractButton* button);
    // A text button; dense ones use the small text button style.
    static QPushButton* labelTrailingTextButton(const QString& text,
                                                std::function<void()> onPressed,
                                                bool isDense = false, QWidget* parent = nullptr);
    // The filled button of the add-field dialog: 12/8 padding, medium label font.
    static void applyPickerFilledButtonStyle(QPushButton* button);
};
