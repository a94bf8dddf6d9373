#include "widgets/settings/exchange_widgets.h"

#include "models/settings/notes_exchange_options.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/space_list_notifier.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/settings/settings_tiles.h"
#include "widgets/common/svg_icon.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QPushButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const AppColorScheme& colors() {
    return AppTheme::current().colors;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QColor orFallback(const QColor& color, const QColor& fallback) {
    return color.isValid() ? color : fallback;
}

struct ToneColors {
    QColor background;
    QColor foreground;
};

ToneColors toneColors(ExchangeResultTone tone) {
    const AppColorScheme& c = colors();
    switch (tone) {
    case ExchangeResultTone::success:
        return {c.tertiaryContainer, c.onTertiaryContainer};
    case ExchangeResultTone::error:
        return {orFallback(c.errorContainer, c.error), orFallback(c.onErrorContainer, c.onError)};
    case ExchangeResultTone::info:
        break;
    }
    return {orFallback(c.secondaryContainer, c.secondary),
            orFallback(c.onSecondaryContainer, c.onSecondary)};
}

QString toneIcon(ExchangeResultTone tone) {
    switch (tone) {
    case ExchangeResultTone::success:
        return SettingsIcons::checkCircleOutline();
    case ExchangeResultTone::error:
        return SettingsIcons::errorOutline();
    case ExchangeResultTone::info:
        break;
    }
    return SettingsIcons::infoOutline();
}

QToolButton* iconButton(const QString& svg, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    button->setIcon(SvgIcon::icon(svg, 20));
    return button;
}

} // namespace

// ---- ExchangeResultCard -------------------------------------------------------------------------

ExchangeResultCard::ExchangeResultCard(ExchangeResultTone tone, const QString& title,
                                       const QString& message,
                                       const QList<ExchangeResultMetric>& metrics,
                                       QWidget* parent)
    : QWidget(parent), m_tone(tone), m_metrics(metrics) {
    setObjectName(QStringLiteral("exchangeResultCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(20, 20);
    head->addWidget(m_icon, 0, Qt::AlignTop);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("exchangeResultTitle"));
    m_title->setWordWrap(true);
    applyTextRole(m_title, TextRole::TitleSmall);
    head->addWidget(m_title, 1);
    column->addLayout(head);
    // Message and metrics line up with the title.
    const QMargins indent(28, 0, 0, 0);
    if (!message.trimmed().isEmpty()) {
        m_message = new QLabel(message, this);
        m_message->setObjectName(QStringLiteral("exchangeResultMessage"));
        m_message->setWordWrap(true);
        m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_message->setContentsMargins(indent);
        applyTextRole(m_message, TextRole::BodyMedium);
        column->addWidget(m_message);
    }
    if (!metrics.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(indent);
        row->setSpacing(16);
        for (const ExchangeResultMetric& metric : metrics) {
            auto* chip = new QVBoxLayout;
            chip->setSpacing(0);
            auto* value = new QLabel(metric.value, this);
            value->setObjectName(QStringLiteral("exchangeMetricValue"));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            applyTextRole(value, TextRole::TitleMedium);
            auto* label = new QLabel(metric.label, this);
            label->setObjectName(QStringLiteral("exchangeMetricLabel"));
            applyTextRole(label, TextRole::LabelSmall);
            chip->addWidget(value);
            chip->addWidget(label);
            row->addLayout(chip);
            m_metricLabels << value << label;
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    restyle();
}

QString ExchangeResultCard::title() const {
    return m_title->text();
}

QString ExchangeResultCard::message() const {
    return m_message ? m_message->text() : QString();
}

void ExchangeResultCard::restyle() {
    const ToneColors tone = toneColors(m_tone);
    m_icon->setPixmap(SvgIcon::pixmap(toneIcon(m_tone), 20, tone.foreground, devicePixelRatioF()));
    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    setTextColor(m_title, tone.foreground);
    if (m_message)
        setTextColor(m_message, tone.foreground);
    for (int i = 0; i < m_metricLabels.size(); ++i) {
        QLabel* label = m_metricLabels[i];
        const bool isValue = i % 2 == 0;
        setTextColor(label, isValue ? tone.foreground : withOpacity(tone.foreground, 0.85));
        if (isValue) {
            QFont font = label->font();
            font.setWeight(QFont::Bold);
            label->setFont(font);
        }
    }
    update();
}

void ExchangeResultCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, toneColors(m_tone).background);
}

void ExchangeResultCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// ---- ExchangeHelpText ---------------------------------------------------------------------------

ExchangeHelpText::ExchangeHelpText(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    applyTextRole(m_label, TextRole::BodySmall);
    layout->addWidget(m_label);
    restyle();
    hide();
}

void ExchangeHelpText::setText(const QString& text) {
    m_label->setText(text);
}

QString ExchangeHelpText::text() const {
    return m_label->text();
}

void ExchangeHelpText::restyle() {
    const AppColorScheme& c = colors();
    setTextColor(m_label, orFallback(c.onSurfaceVariant, c.onSurface));
}

void ExchangeHelpText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// ---- ExchangeSpaceNameField ---------------------------------------------------------------------

ExchangeSpaceNameField::ExchangeSpaceNameField(ProviderContainer& container,
                                               ExchangeSpaceFieldMode mode, QWidget* parent)
    : QWidget(parent), m_container(container), m_mode(mode),
      m_token(mode == ExchangeSpaceFieldMode::exportFilter ? ExchangeSpaceToken::exportAll
                                                           : ExchangeSpaceToken::importUnset) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_label = new SettingsFieldLabel(
        QString(), [this] { setHelpVisible(!isHelpVisible()); }, false, this);
    column->addWidget(m_label);
    m_loading = new QProgressBar(this);
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedHeight(2);
    column->addWidget(m_loading);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("exchangeSpaceError"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    m_dropdown = new AppAnchoredDropdownField(this);
    m_dropdown->setObjectName(QStringLiteral("exchangeSpaceDropdown"));
    m_dropdown->setOnChanged([this](const QVariant& value) { Q_EMIT tokenChosen(value.toString()); });
    column->addWidget(m_dropdown);
    m_help = new ExchangeHelpText(this);
    column->addWidget(m_help);
    container.listen(spaceListNotifierProvider, this, [this](const auto&, const auto&) { render(); });
    render();
}

void ExchangeSpaceNameField::setToken(const QString& token) {
    m_token = token;
    render();
}

void ExchangeSpaceNameField::setLabel(const QString& label) {
    m_label->setLabel(label);
}

void ExchangeSpaceNameField::setHelpText(const QString& help) {
    m_help->setText(help);
}

void ExchangeSpaceNameField::setHelpVisible(bool visible) {
    m_help->setVisible(visible);
}

bool ExchangeSpaceNameField::isHelpVisible() const {
    return !m_help->isHidden();
}

void ExchangeSpaceNameField::render() {
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    m_loading->setVisible(spaces.isLoading());
    m_error->setVisible(!spaces.hasValue() && spaces.hasError());
    if (spaces.hasError() && !spaces.hasValue()) {
        m_error->setText(errorMessage(spaces.error()));
        setTextColor(m_error, colors().error);
    }
    m_dropdown->setVisible(spaces.hasValue());
    if (!spaces.hasValue())
        return;
    const auto entries = m_mode == ExchangeSpaceFieldMode::exportFilter
                             ? AppSpaceDropdownEntries::forExchangeExport(*spaces.value())
                             : AppSpaceDropdownEntries::forExchangeImport(*spaces.value());
    m_dropdown->setEntries(AppSpaceDropdownEntries::toFieldEntries(entries));
    m_dropdown->setValue(AppSpaceDropdownEntries::coerceExchangeToken(entries, m_mode, m_token));
}

void ExchangeSpaceNameField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
}

// ---- ExchangeMoreOptionsHeader ------------------------------------------------------------------

ExchangeMoreOptionsHeader::ExchangeMoreOptionsHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("exchangeMoreOptions"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_title = new QLabel(this);
    applyTextRole(m_title, TextRole::TitleSmall);
    row->addWidget(m_title);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("exchangeConfiguredBadge"));
    applyTextRole(m_badge, TextRole::LabelSmall);
    m_badge->hide();
    row->addWidget(m_badge);
    row->addStretch(1);
    m_action = new QLabel(this);
    applyTextRole(m_action, TextRole::LabelLarge);
    row->addWidget(m_action);
    m_arrow = new QLabel(this);
    m_arrow->setFixedSize(20, 20);
    row->addWidget(m_arrow);
    column->addLayout(row);
    column->addWidget(new SettingsListDivider(this));
    retranslateUi();
    restyle();
}

void ExchangeMoreOptionsHeader::setExpanded(bool expanded) {
    m_expanded = expanded;
    retranslateUi();
    restyle();
}

void ExchangeMoreOptionsHeader::setConfigured(bool configured) {
    m_badge->setVisible(configured);
}

bool ExchangeMoreOptionsHeader::isConfiguredBadgeShown() const {
    return !m_badge->isHidden();
}

void ExchangeMoreOptionsHeader::retranslateUi() {
    m_title->setText(tr("More options"));
    m_badge->setText(tr("Configured"));
    m_action->setText(m_expanded ? tr("Collapse") : tr("Expand"));
    setAccessibleName(m_title->text());
}

void ExchangeMoreOptionsHeader::restyle() {
    const AppColorScheme& c = colors();
    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    setTextColor(m_title, c.tertiary);
    setTextColor(m_action, c.tertiary);
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px;"
                                          " padding: 1px 8px; }")
                               .arg(cssColor(c.tertiaryContainer), cssColor(c.onTertiaryContainer)));
    m_arrow->setPixmap(SvgIcon::pixmap(m_expanded ? SettingsIcons::expandLess()
                                                  : SettingsIcons::expandMore(),
                                       20, c.tertiary, devicePixelRatioF()));
}

void ExchangeMoreOptionsHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT toggled();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ExchangeMoreOptionsHeader::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        Q_EMIT toggled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExchangeMoreOptionsHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    else if (event->type() == QEvent::PaletteChange)
        restyle();
}

// ---- ExchangeDateField --------------------------------------------------------------------------

ExchangeDateField::ExchangeDateField(QWidget* parent)
    : QWidget(parent), m_picker(showExchangeDatePicker) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_label = new SettingsFieldLabel(
        QString(), [this] { setHelpVisible(!isHelpVisible()); }, false, this);
    column->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setReadOnly(true);
    m_field->setCursor(Qt::PointingHandCursor);
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_clear = iconButton(SettingsIcons::clear(), this);
    m_clear->setObjectName(QStringLiteral("exchangeDateClear"));
    m_clear->hide();
    connect(m_clear, &QToolButton::clicked, this, [this] {
        setDate(std::nullopt);
        Q_EMIT dateChanged(std::nullopt);
    });
    row->addWidget(m_clear);
    m_pick = iconButton(SettingsIcons::calendar(), this);
    m_pick->setObjectName(QStringLiteral("exchangeDatePick"));
    connect(m_pick, &QToolButton::clicked, this,
            [this] { fireAndForget(_pickDate(), QStringLiteral("[Settings] pick date")); });
    row->addWidget(m_pick);
    column->addLayout(row);
    m_help = new ExchangeHelpText(this);
    column->addWidget(m_help);
    retranslateUi();
}

void ExchangeDateField::setLabel(const QString& label) {
    m_label->setLabel(label);
}

void ExchangeDateField::setHelpText(const QString& help) {
    m_help->setText(help);
}

void ExchangeDateField::setHelpVisible(bool visible) {
    m_help->setVisible(visible);
}

bool ExchangeDateField::isHelpVisible() const {
    return !m_help->isHidden();
}

void ExchangeDateField::setDate(std::optional<QDate> date) {
    m_date = date;
    m_field->setText(formatExchangeYmd(date).value_or(QString()));
    m_clear->setVisible(date.has_value());
}

void ExchangeDateField::setFallbackInitialDate(std::function<std::optional<QDate>()> fallback) {
    m_fallback = std::move(fallback);
}

void ExchangeDateField::setDatePicker(DatePicker picker) {
    m_picker = std::move(picker);
}

QDate ExchangeDateField::firstSelectableDate(QDate today) {
    return QDate(today.year() - 20, 1, 1);
}

QDate ExchangeDateField::lastSelectableDate(QDate today) {
    return QDate(today.year() + 20, 1, 1);
}

QCoro::Task<void> ExchangeDateField::_pickDate() {
    if (m_picking || !m_picker)
        co_return;
    QPointer<ExchangeDateField> self(this);
    const QDate today = QDate::currentDate();
    QDate initial = today;
    if (m_date)
        initial = *m_date;
    else if (auto fallback = m_fallback ? m_fallback() : std::nullopt)
        initial = *fallback;
    const QDate first = firstSelectableDate(today);
    const QDate last = lastSelectableDate(today);
    initial = std::clamp(initial, first, last);
    m_picking = true;
    std::optional<QDate> picked;
    try {
        picked = co_await m_picker(this, initial, first, last);
    } catch (...) {
        if (self)
            self->m_picking = false;
        throw;
    }
    if (!self)
        co_return;
    m_picking = false;
    if (!picked || !picked->isValid())
        co_return;
    setDate(*picked);
    Q_EMIT dateChanged(*picked);
}

bool ExchangeDateField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::MouseButtonRelease) {
        fireAndForget(_pickDate(), QStringLiteral("[Settings] pick date"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ExchangeDateField::retranslateUi() {
    m_field->setPlaceholderText(tr("YYYY-MM-DD"));
    m_clear->setToolTip(tr("Clear"));
    m_clear->setAccessibleName(tr("Clear"));
    m_pick->setToolTip(tr("Pick date"));
    m_pick->setAccessibleName(tr("Pick date"));
}

void ExchangeDateField::restyle() {
    m_clear->setIcon(SvgIcon::icon(SettingsIcons::clear(), 20));
    m_pick->setIcon(SvgIcon::icon(SettingsIcons::calendar(), 20));
}

void ExchangeDateField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    else if (event->type() == QEvent::PaletteChange)
        restyle();
}

QCoro::Task<std::optional<QDate>> showExchangeDatePicker(QWidget* context, QDate initial,
                                                         QDate first, QDate last) {
    AdaptiveModal::RouteGenerator generator = [initial, first, last](const QString& name,
                                                                     const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("exchangeDatePicker"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        auto* calendar = new QCalendarWidget(body);
        calendar->setDateRange(first, last);
        calendar->setSelectedDate(initial);
        calendar->setGridVisible(false);
        column->addWidget(calendar);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        auto* cancel = new QPushButton(QCoreApplication::translate("ExchangeDateField", "Cancel"), body);
        setAppButtonKind(cancel, AppButtonKind::Text);
        auto* ok = new QPushButton(QCoreApplication::translate("ExchangeDateField", "OK"), body);
        ok->setObjectName(QStringLiteral("exchangeDatePickerOk"));
        setAppButtonKind(ok, AppButtonKind::Filled);
        actions->addWidget(cancel);
        actions->addWidget(ok);
        column->addLayout(actions);
        auto answer = [body](const QVariant& result) {
            if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(body); scope && scope->dismiss)
                scope->dismiss(result);
        };
        QObject::connect(cancel, &QPushButton::clicked, body, [answer] { answer(QVariant()); });
        QObject::connect(ok, &QPushButton::clicked, body,
                         [answer, calendar] { answer(calendar->selectedDate()); });
        QObject::connect(calendar, &QCalendarWidget::activated, body,
                         [answer](QDate date) { answer(date); });
        AdaptiveModalScaffold::Options options;
        options.automaticallyImplyLeading = false;
        return new AdaptiveModalScaffold(QCoreApplication::translate("ExchangeDateField", "Pick date"),
                                         body, options);
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth = 420;
    const QVariant result =
        co_await AdaptiveModal::show(context, QStringLiteral("/"), std::move(generator), options);
    if (!result.canConvert<QDate>() || !result.toDate().isValid())
        co_return std::nullopt;
    co_return result.toDate();
}
