#include "widgets/settings/exchange_page.h"

#include "platform/logger.h"
#include "platform/signal_or_gone.h"
#include "platform/state_container.h"
#include "providers/space_list_notifier.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "utils/save_folder.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/settings/settings_tiles.h"
#include "widgets/common/svg_icon.h"
#include "widgets/settings/settings_route_page.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kScrollMs = 220;

QCoro::Task<std::optional<QString>> runFileDialog(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    auto finished = signalOrGone(dialog, &QFileDialog::finished);
    const auto result = co_await finished;
    if (!result || std::get<0>(*result) != QDialog::Accepted || !guard ||
        guard->selectedFiles().isEmpty())
        co_return std::nullopt;
    const QString path = guard->selectedFiles().first();
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

QWidget* dialogParent(QWidget* context) {
    return context ? context->window() : nullptr;
}

} // namespace

// ---- ExchangeFileDialogs --------------------------------------------------------------------------

QCoro::Task<std::optional<QString>>
ExchangeFileDialogs::chooseSaveFile(QWidget* context, QString title, QString suggestedPath) {
    auto* dialog = new QFileDialog(dialogParent(context), title, suggestedPath,
                                   QStringLiteral("Zip (*.zip)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    co_return co_await runFileDialog(dialog);
}

QCoro::Task<std::optional<QString>> ExchangeFileDialogs::chooseSourceFile(QWidget* context,
                                                                          QString title) {
    auto* dialog = new QFileDialog(dialogParent(context), title, SaveFolder::initial(),
                                   QStringLiteral("Zip / Markdown (*.zip *.md)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_return co_await runFileDialog(dialog);
}

QCoro::Task<std::optional<QString>> ExchangeFileDialogs::chooseSourceFolder(QWidget* context,
                                                                            QString title) {
    auto* dialog = new QFileDialog(dialogParent(context), title, SaveFolder::initial());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    co_return co_await runFileDialog(dialog);
}

QCoro::Task<std::optional<QDate>> ExchangeFileDialogs::pickDate(QWidget* context, QDate initial,
                                                                QDate first, QDate last) {
    co_return co_await showExchangeDatePicker(context, initial, first, last);
}

QCoro::Task<std::optional<SpaceListWithCountOut>> requireSpaceListReady(
    ProviderContainer& container) {
    SpaceListNotifier& spaces = container.read(spaceListNotifierProvider);
    if (const SpaceListWithCountOut* value = spaces.state().value())
        co_return *value;
    try {
        co_await spaces.refresh();
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("[Settings] refreshing the space list failed: "), error);
    }
    if (const SpaceListWithCountOut* value = spaces.state().value())
        co_return *value;
    co_return std::nullopt;
}

// ---- ExchangePage -------------------------------------------------------------------------------

ExchangePage::ExchangePage(ProviderContainer& container, bool embedded,
                           std::function<QString()> title, QWidget* parent)
    : QWidget(parent), m_container(container), m_embedded(embedded) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(embedded ? QMargins() : QMargins(16, 16, 16, 24));
    column->setSpacing(16);
    m_sections = new QWidget(content);
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(20);
    column->addWidget(m_sections);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_reset = new QPushButton(content);
    m_reset->setObjectName(QStringLiteral("exchangeReset"));
    setAppButtonKind(m_reset, AppButtonKind::Outlined);
    buttons->addWidget(m_reset);
    m_run = new QPushButton(content);
    m_run->setObjectName(QStringLiteral("exchangeRun"));
    setAppButtonKind(m_run, AppButtonKind::Filled);
    buttons->addWidget(m_run);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("exchangeInlineError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    m_resultHolder = new QVBoxLayout;
    m_resultHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_resultHolder);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (embedded)
        layout->addWidget(content);
    else
        layout->addWidget(m_routePage = new SettingsRoutePage(std::move(title), content));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("exchangeBusyBar"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    m_progress->hide();
}

void ExchangePage::setRunButton(const QString& text, const QString& svg) {
    m_runSvg = svg;
    m_run->setText(text);
    m_run->setIcon(SvgIcon::icon(svg, 18, &AppColorScheme::onPrimary));
    m_reset->setIcon(SvgIcon::icon(SettingsIcons::refresh(), 18, &AppColorScheme::primary));
}

void ExchangePage::setBusy(bool busy) {
    m_busy = busy;
    m_reset->setEnabled(!busy);
    m_run->setEnabled(!busy);
    // The sections ignore the pointer while a run goes on.
    m_sections->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    m_progress->setVisible(busy);
    if (busy)
        m_progress->raise();
}

QString ExchangePage::inlineError() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

void ExchangePage::setInlineError(const QString& error) {
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    setThemeColor(m_error, QPalette::WindowText, &AppColorScheme::error);
}

void ExchangePage::setResultCard(ExchangeResultCard* card) {
    if (m_card)
        m_card->deleteLater();
    m_card = card;
    if (!card)
        return;
    m_resultHolder->addWidget(card);
    QPointer<ExchangePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->scrollToResult();
    });
}

namespace {

ExchangePage::LabelledField labelledFieldOf(bool required,
                                            const std::function<void(QVBoxLayout*)>& addInput) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* help = new ExchangeHelpText;
    auto* label = new SettingsFieldLabel(
        QString(), [help] { help->setVisible(help->isHidden()); }, required);
    column->addWidget(label);
    addInput(column);
    column->addWidget(help);
    return {box, label, help};
}

} // namespace

ExchangePage::LabelledField ExchangePage::labelledField(QWidget* input, bool required) {
    return labelledFieldOf(required, [input](QVBoxLayout* column) { column->addWidget(input); });
}

ExchangePage::LabelledField ExchangePage::labelledField(QLayout* input, bool required) {
    return labelledFieldOf(required, [input](QVBoxLayout* column) { column->addLayout(input); });
}

QScrollArea* ExchangePage::resultScrollArea() const {
    // The nearest scroll area holding the card: the page's own, or the dialog's when embedded
    // (another one inside the page, a field's, does not scroll the card).
    if (!m_card)
        return nullptr;
    for (QWidget* w = m_card->parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            if (scroll->widget() && scroll->widget()->isAncestorOf(m_card))
                return scroll;
    return nullptr;
}

void ExchangePage::scrollToResult() {
    QScrollArea* scroll = resultScrollArea();
    if (!scroll)
        return;
    // The card came in this turn: its layout, and the scroll range that follows from it, are
    // only requested so far. Settle them first, or the scroll stops short of the card.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = scroll->verticalScrollBar();
    const int bottom = m_card->mapTo(scroll->widget(), QPoint(0, m_card->height())).y();
    const int target =
        std::clamp(bottom + 16 - scroll->viewport()->height(), bar->minimum(), bar->maximum());
    if (target <= bar->value())
        return;
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kScrollMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ExchangePage::isResultCardInView() const {
    if (!m_card || !m_card->isVisible())
        return false;
    QScrollArea* scroll = resultScrollArea();
    if (!scroll)
        return true;
    const QRect card(m_card->mapTo(scroll->viewport(), QPoint(0, 0)), m_card->size());
    return scroll->viewport()->rect().contains(card);
}

void ExchangePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The top edge of the body: below the app bar of a route page.
    const int top = m_routePage ? m_routePage->appBar()->height() : 0;
    m_progress->setGeometry(0, top, width(), 2);
}

void ExchangePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslatePage();
    } else if (event->type() == QEvent::PaletteChange && !m_runSvg.isEmpty()) {
        setRunButton(m_run->text(), m_runSvg);
        setInlineError(inlineError());
    }
}
