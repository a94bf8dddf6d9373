#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// The building blocks every settings page shares: rows with a leading icon, title, subtitle and
// a trailing control; switch rows; field labels; footer links; a copy button. They take their
// sizes from the theme's desktop tokens and restyle themselves when the theme changes.

// "v2.0.0 (7)".
QString formatSettingsVersionSubtitle(const QString& version, const QString& buildNumber);

// An icon given as SVG text, in a square of the theme's icon size (24 when none is set), in
// the given colour, else the theme's icon colour, else on-surface-variant.
class SettingsListTileLeadingIcon final : public QWidget {
public:
    explicit SettingsListTileLeadingIcon(QString svg, std::optional<QColor> color = std::nullopt,
                                         QWidget* parent = nullptr);

    void setSvg(const QString& svg);
    void setColor(std::optional<QColor> color);
    // Drawn at 38 % opacity, as a disabled row's icon is.
    void setFaded(bool faded);
    bool isFaded() const { return m_faded; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_svg;
    std::optional<QColor> m_color;
    bool m_faded = false;
};

// A 48 by 48 slot at a row's end that centres its child (none: an empty slot of that size).
class SettingsListTileTrailingSlot : public QWidget {
    Q_OBJECT

public:
    explicit SettingsListTileTrailingSlot(QWidget* child = nullptr, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

private:
    QWidget* m_child;
};

// The empty trailing slot.
class SettingsListTileTrailingPlaceholder final : public SettingsListTileTrailingSlot {
    Q_OBJECT

public:
    explicit SettingsListTileTrailingPlaceholder(QWidget* parent = nullptr)
        : SettingsListTileTrailingSlot(nullptr, parent) {}
};

// A trailing slot with a spinner in the primary colour.
class SettingsListTileBusyIndicator final : public SettingsListTileTrailingSlot {
    Q_OBJECT

public:
    explicit SettingsListTileBusyIndicator(QWidget* parent = nullptr);
};

// A trailing slot with a copy button: puts `text` on the clipboard, then shows `message` as an
// info toast while the row is still shown.
class SettingsCopyTrailing final : public SettingsListTileTrailingSlot {
    Q_OBJECT

public:
    SettingsCopyTrailing(QString text, QString message, QWidget* parent = nullptr);

    void setText(const QString& text) { m_text = text; }
    QString text() const { return m_text; }
    QToolButton* button() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void retranslateUi();

    QString m_text;
    QString m_message;
};

// A horizontal line, 1 logical pixel high.
class SettingsListDivider final : public QWidget {
public:
    explicit SettingsListDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A settings row: leading icon, title and optional subtitle, trailing view, then a divider. It
// reacts to a click, Enter or Space only while enabled and tappable.
class SettingsListTile final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsListTile(const QString& leadingSvg, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // The empty text hides the subtitle.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    // Overrides the subtitle colour, also while disabled (none: on-surface-variant, faded when
    // disabled).
    void setSubtitleColor(std::optional<QColor> color);
    // Replaces the trailing view, which the row then owns (null: none).
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return m_trailing; }
    void setTappable(bool tappable);
    void setTileEnabled(bool enabled);
    bool isTileEnabled() const { return m_enabled; }
    SettingsListTileLeadingIcon* leadingIcon() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool reacts() const { return m_enabled && m_tappable; }
    void restyle();

    SettingsListTileLeadingIcon* m_icon;
    QWidget* m_row;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_trailingHolder;
    QWidget* m_trailing = nullptr;
    std::optional<QColor> m_subtitleColor;
    bool m_enabled = true;
    bool m_tappable = false;
    bool m_hovered = false;
    bool m_pressed = false;
};

// An on/off switch drawn as a track with a sliding knob.
class AppSwitch final : public QAbstractButton {
public:
    explicit AppSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row with a title view (and an optional subtitle) that fills the width and a switch at its
// end; a click on the title flips the switch. No divider.
class SettingsSwitchListTile final : public QWidget {
    Q_OBJECT

public:
    // Takes `title` (a label, or a SettingsFieldLabel) as its own.
    explicit SettingsSwitchListTile(QWidget* title, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    void setValue(bool value);
    bool value() const;
    AppSwitch* switchButton() const { return m_switch; }

Q_SIGNALS:
    // The value the user asks for; the owner sets it back with setValue.
    void changed(bool value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QWidget* m_title;
    QLabel* m_subtitle;
    AppSwitch* m_switch;
};

// A form field's label, an optional "*" in the error colour when required, and an optional info
// button (its tooltip the label) that calls `onInfo`. Assistive technology reads the label, with
// " (required)" when required.
class SettingsFieldLabel final : public QWidget {
    Q_OBJECT

public:
    SettingsFieldLabel(const QString& label, std::function<void()> onInfo = {},
                       bool required = false, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return m_label; }
    QToolButton* infoButton() const { return m_info; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void retranslateUi();

    QString m_label;
    bool m_required;
    QLabel* m_text;
    QLabel* m_marker = nullptr;
    QToolButton* m_info = nullptr;
};

// A small underlined-on-hover link text in the footer.
class SettingsFooterLink final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsFooterLink(const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    bool isHovered() const { return m_hovered; }
    bool hasFocusHighlight() const { return m_focusHighlight; }

Q_SIGNALS:
    void tapped();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QLabel* m_text;
    bool m_hovered = false;
    bool m_focusHighlight = false;
};

// The "·" between footer links.
class SettingsFooterLinkSeparator final : public QWidget {
public:
    explicit SettingsFooterLinkSeparator(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QLabel* m_text;
};
