#pragma once

#include "widgets/common/dropdown/anchored_dropdown_layout.h"

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// The look shared by the inline form dropdowns: an outlined field showing a value or a
// placeholder, with a drop-down arrow that turns while the list is open, or a small spinner
// while options load.
class InlineFormDropdownFieldBase : public QWidget {
    Q_OBJECT

public:
    explicit InlineFormDropdownFieldBase(QWidget* parent = nullptr);

    void setHintText(const QString& hint);
    QString hintText() const { return m_hint; }
    bool isMenuOpen() const { return m_menuOpen; }
    bool isLoading() const { return m_loading; }
    // What the field shows, and whether it is shown as a placeholder.
    virtual QString displayText() const = 0;
    virtual bool displayIsPlaceholder() const = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // 0.75 × the icon size, kept between 12 and 16.
    static double loadingSize(double iconSize);

protected:
    // Whether the field reacts to clicks and keys (and takes focus).
    virtual bool isInteractive() const = 0;
    // Opens the list; `byKeyboard` when Enter or Space opened it.
    virtual void activate(bool byKeyboard) = 0;

    void setMenuOpen(bool open);
    void setLoading(bool loading);
    void refreshInteractivity();
    // Takes the focus from whoever has it, then focuses the field when it can.
    void claimAnchorFocus();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_hint;
    bool m_menuOpen = false;
    bool m_loading = false;
    double m_arrowTurn = 0; // 0 closed, 0.5 open (half a turn)
    QVariantAnimation* m_arrowAnimation;
    QVariantAnimation* m_spinner;
};

// A form field that picks one value from a short list shown right below or above it.
class AppAnchoredDropdownField final : public InlineFormDropdownFieldBase {
    Q_OBJECT

public:
    using Entry = AppAnchoredDropdownEntry<QVariant>;

    explicit AppAnchoredDropdownField(QWidget* parent = nullptr);

    void setEntries(QList<Entry> entries);
    QList<Entry> entries() const { return m_entries; }
    void setValue(QVariant value);
    QVariant value() const { return m_value; }
    // Without a callback the field is inert, as when disabled.
    void setOnChanged(std::function<void(const QVariant&)> onChanged);

    QString displayText() const override;
    bool displayIsPlaceholder() const override;

protected:
    bool isInteractive() const override;
    void activate(bool byKeyboard) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> openMenu(bool byKeyboard);

    QList<Entry> m_entries;
    QVariant m_value;
    std::function<void(const QVariant&)> m_onChanged;
};

// A dropdown whose options are loaded anew each time it opens (choices that live on a remote
// service). While they load the field shows a loading text and a spinner and cannot be opened.
class AppRemoteDropdownField final : public InlineFormDropdownFieldBase {
    Q_OBJECT

public:
    using Entry = AppAnchoredDropdownEntry<QVariant>;
    using Loader = std::function<QCoro::Task<QList<Entry>>()>;

    AppRemoteDropdownField(Loader loadEntries, std::function<void(const QVariant&)> onChanged,
                           QWidget* parent = nullptr);

    void setValue(std::optional<QVariant> value);
    void setKnownEntries(QList<Entry> entries);
    void setValueLabel(const QString& label);
    void setPlaceholderText(const QString& text);
    void setLoadingText(const QString& text);
    // A hover tooltip over the whole field; none when empty.
    void setTooltipText(const QString& text);

    QString valueLabel() const;
    QString displayText() const override;
    bool displayIsPlaceholder() const override;
    int loadCount() const { return m_loadCount; }

protected:
    bool isInteractive() const override;
    void activate(bool byKeyboard) override;

private:
    QCoro::Task<void> onSelectPressed(bool byKeyboard);

    Loader m_loadEntries;
    std::function<void(const QVariant&)> m_onChanged;
    std::optional<QVariant> m_value;
    QList<Entry> m_knownEntries;
    QString m_valueLabel;
    QString m_placeholder;
    QString m_loadingText;
    int m_loadCount = 0;
};
