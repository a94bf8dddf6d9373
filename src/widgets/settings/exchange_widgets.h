#pragma once

#include "widgets/common/app_space_dropdown_entries.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppAnchoredDropdownField;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class SettingsFieldLabel;

// Pieces the notes import and export pages share.

enum class ExchangeResultTone { success, error, info };

struct ExchangeResultMetric {
    QString label;
    QString value;
};

// The outcome of a run: the tone's icon and the title, then the message and the metrics.
class ExchangeResultCard final : public QWidget {
    Q_OBJECT

public:
    ExchangeResultCard(ExchangeResultTone tone, const QString& title, const QString& message,
                       const QList<ExchangeResultMetric>& metrics, QWidget* parent = nullptr);

    ExchangeResultTone tone() const { return m_tone; }
    QString title() const;
    // The message as shown; empty when blank.
    QString message() const;
    QList<ExchangeResultMetric> metrics() const { return m_metrics; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    ExchangeResultTone m_tone;
    QList<ExchangeResultMetric> m_metrics;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_message = nullptr;
    QList<QLabel*> m_metricLabels;
};

// A help text under a field, shown while its info button is on.
class ExchangeHelpText final : public QWidget {
public:
    explicit ExchangeHelpText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QLabel* m_label;
};

// The space field: its label, then by the space list's state a thin progress bar, the error in
// the error colour, or the dropdown of tokens (the page's neutral entry, Inbox, each space).
// A token no entry has shows as the neutral entry but is kept.
class ExchangeSpaceNameField final : public QWidget {
    Q_OBJECT

public:
    ExchangeSpaceNameField(ProviderContainer& container, ExchangeSpaceFieldMode mode,
                           QWidget* parent = nullptr);

    void setToken(const QString& token);
    QString token() const { return m_token; }
    void setLabel(const QString& label);
    void setHelpText(const QString& help);
    void setHelpVisible(bool visible);
    bool isHelpVisible() const;
    AppAnchoredDropdownField* dropdown() const { return m_dropdown; }
    SettingsFieldLabel* label() const { return m_label; }

Q_SIGNALS:
    void tokenChosen(const QString& token);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    ProviderContainer& m_container;
    ExchangeSpaceFieldMode m_mode;
    QString m_token;
    SettingsFieldLabel* m_label;
    QProgressBar* m_loading;
    QLabel* m_error;
    AppAnchoredDropdownField* m_dropdown;
    ExchangeHelpText* m_help;
};

// The collapsible "More options" header: title, a "Configured" badge while options are set,
// "Collapse"/"Expand" and an arrow, then a divider.
class ExchangeMoreOptionsHeader final : public QWidget {
    Q_OBJECT

public:
    explicit ExchangeMoreOptionsHeader(QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    void setConfigured(bool configured);
    bool isConfiguredBadgeShown() const;

Q_SIGNALS:
    void toggled();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void restyle();

    bool m_expanded = false;
    QLabel* m_title;
    QLabel* m_badge;
    QLabel* m_action;
    QLabel* m_arrow;
};

// A date field: label with help, a read-only field showing the date as year-MM-DD, a clear
// button while a date is set and a calendar button (a tap on the field opens the calendar too).
// The calendar offers 1 January twenty years back to 1 January twenty years ahead.
class ExchangeDateField final : public QWidget {
    Q_OBJECT

public:
    // The calendar: initial, first and last selectable date; none when cancelled. Tests hand in
    // their own.
    using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(QWidget* context,
                                                                       QDate initial, QDate first,
                                                                       QDate last)>;

    explicit ExchangeDateField(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setHelpText(const QString& help);
    void setHelpVisible(bool visible);
    bool isHelpVisible() const;
    void setDate(std::optional<QDate> date);
    std::optional<QDate> date() const { return m_date; }
    // The date the calendar opens on when no date is set (the start date for the end field).
    void setFallbackInitialDate(std::function<std::optional<QDate>()> fallback);
    void setDatePicker(DatePicker picker);
    QLineEdit* field() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* pickButton() const { return m_pick; }

    static QDate firstSelectableDate(QDate today);
    static QDate lastSelectableDate(QDate today);

Q_SIGNALS:
    // The user picked or cleared the date.
    void dateChanged(std::optional<QDate> date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> _pickDate();
    void retranslateUi();
    void restyle();

    std::optional<QDate> m_date;
    std::function<std::optional<QDate>()> m_fallback;
    DatePicker m_picker;
    SettingsFieldLabel* m_label;
    QLineEdit* m_field;
    QToolButton* m_clear;
    QToolButton* m_pick;
    ExchangeHelpText* m_help;
    bool m_picking = false;
};

// The calendar dialog the date field opens by default.
QCoro::Task<std::optional<QDate>> showExchangeDatePicker(QWidget* context, QDate initial,
                                                         QDate first, QDate last);
