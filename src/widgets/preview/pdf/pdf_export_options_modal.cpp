#include "widgets/preview/pdf/pdf_export_options_modal.h"

#include "widgets/common/settings/settings_tiles.h"

#include "platform/logger.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/open_surface_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/step_value_slider.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

std::optional<int> wholeNumber(const QString& text) {
    const QString digits = text.trimmed();
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    if (ok)
        return value;
    // More digits than an integer holds is a size far out of range, not an empty field.
    if (!digits.isEmpty() &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::numeric_limits<int>::max();
    return std::nullopt;
}

QPushButton* chip(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setCursor(Qt::PointingHandCursor);
    const AppTheme& theme = AppTheme::current();
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 6px 14px; "
                       "background: transparent; color: %2; }"
                       "QPushButton:checked { background: %3; color: %4; border-color: %3; }")
            .arg(theme.colors.outline.name(), theme.colors.onSurface.name(),
                 theme.colors.secondaryContainer.name(), theme.colors.onSecondaryContainer.name()));
    return button;
}

QLabel* fieldLabel(const QString& label) {
    auto* title = new QLabel(label);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

// A row that wraps its chips onto further lines (8 apart) when they do not fit.
class ChipRow final : public QWidget {
public:
    explicit ChipRow(QWidget* parent = nullptr) : QWidget(parent) {}
    void add(QWidget* chip) {
        chip->setParent(this);
        m_chips.append(chip);
        relayout();
    }
    QSize sizeHint() const override { return {width() > 0 ? width() : 320, heightFor(width() > 0 ? width() : 320)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return heightFor(w); }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    int heightFor(int w) const {
        int x = 0, y = 0, line = 0;
        for (QWidget* c : m_chips) {
            const QSize s = c->sizeHint();
            if (x > 0 && x + s.width() > w) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            x += s.width() + 8;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    void relayout() {
        int x = 0, y = 0, line = 0;
        for (QWidget* c : m_chips) {
            const QSize s = c->sizeHint();
            if (x > 0 && x + s.width() > width()) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            c->setGeometry(x, y, s.width(), s.height());
            c->show();
            x += s.width() + 8;
            line = std::max(line, s.height());
        }
        updateGeometry();
    }
    QList<QWidget*> m_chips;
};

} // namespace

CustomPageSizeMmField::CustomPageSizeMmField(int maximum, QWidget* parent)
    : QLineEdit(parent), m_maximum(maximum) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setInputMethodHints(Qt::ImhDigitsOnly);
}

void CustomPageSizeMmField::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    const int current = wholeNumber(text()).value_or(PdfExportSettings::kMinCustomMm);
    const int next = std::clamp(current + (event->key() == Qt::Key_Up ? step : -step),
                                PdfExportSettings::kMinCustomMm, m_maximum);
    event->accept();
    if (next == current)
        return;
    setText(QString::number(next));
    setCursorPosition(int(text().size()));
    Q_EMIT textEdited(text());
}

PdfExportOptionsPage::PdfExportOptionsPage(PdfExportSettings settings, QWidget* parent)
    : QWidget(parent), m_draft(std::move(settings)) {
    setObjectName(QStringLiteral("PdfExportOptionsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(fieldLabel(QCoreApplication::translate("PdfExportOptionsPage", "Page size")));
    auto* presets = new ChipRow;
    const struct {
        PdfExportPagePreset preset;
        const char* label;
    } presetChips[] = {
        {PdfExportPagePreset::a4, QT_TRANSLATE_NOOP("PdfExportOptionsPage", "A4")},
        {PdfExportPagePreset::a5, QT_TRANSLATE_NOOP("PdfExportOptionsPage", "A5")},
        {PdfExportPagePreset::phonePortrait, QT_TRANSLATE_NOOP("PdfExportOptionsPage", "Phone")},
        {PdfExportPagePreset::custom, QT_TRANSLATE_NOOP("PdfExportOptionsPage", "Custom")},
    };
    for (const auto& p : presetChips) {
        QPushButton* button = chip(QCoreApplication::translate("PdfExportOptionsPage", p.label), presets);
        button->setProperty("preset", int(p.preset));
        connect(button, &QPushButton::clicked, this, [this, preset = p.preset] { applyPreset(preset); });
        m_presetChips.append(button);
        presets->add(button);
    }
    layout->addWidget(presets);

    m_sizeRow = new QWidget;
    auto* sizes = new QHBoxLayout(m_sizeRow);
    sizes->setContentsMargins(0, 0, 0, 0);
    sizes->setSpacing(12);
    auto sizeField = [this](const QString& label, int maximum, CustomPageSizeMmField*& field) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(new QLabel(label));
        auto* row = new QHBoxLayout;
        field = new CustomPageSizeMmField(maximum);
        row->addWidget(field, 1);
        row->addWidget(new QLabel(QStringLiteral("mm")));
        column->addLayout(row);
        // Typing only redraws; the values are read on OK.
        connect(field, &QLineEdit::textEdited, this, [this] { refresh(); });
        return box;
    };
    sizes->addWidget(sizeField(QCoreApplication::translate("PdfExportOptionsPage", "Width"), PdfExportSettings::kMaxCustomWidthMm, m_width), 1);
    sizes->addWidget(sizeField(QCoreApplication::translate("PdfExportOptionsPage", "Height"), PdfExportSettings::kMaxCustomHeightMm, m_height), 1);
    m_width->setObjectName(QStringLiteral("customWidthField"));
    m_height->setObjectName(QStringLiteral("customHeightField"));
    layout->addWidget(m_sizeRow);

    layout->addWidget(fieldLabel(QCoreApplication::translate("PdfExportOptionsPage", "Margins")));
    m_slider = new StepValueSlider(m_draft.resolvedMarginMm(), PdfExportSettings::kMinMarginMm,
                                   PdfExportSettings::kMaxMarginMm, QStringLiteral("mm"),
                                   std::chrono::milliseconds(0));
    m_slider->setObjectName(QStringLiteral("marginSlider"));
    m_slider->setOnChanged([this](int value) { setMarginMm(value); });
    layout->addWidget(m_slider);

    auto* margins = new ChipRow;
    const struct {
        const char* label;
        int mm; // 0: follow the page
    } marginChips[] = {{QT_TRANSLATE_NOOP("PdfExportOptionsPage", "Compact"), 8},
                       {QT_TRANSLATE_NOOP("PdfExportOptionsPage", "Standard"), 0},
                       {QT_TRANSLATE_NOOP("PdfExportOptionsPage", "Loose"), 18},
                       {QT_TRANSLATE_NOOP("PdfExportOptionsPage", "Wide"), 25}};
    for (const auto& m : marginChips) {
        QPushButton* button = chip(QCoreApplication::translate("PdfExportOptionsPage", m.label), margins);
        button->setProperty("marginMm", m.mm);
        connect(button, &QPushButton::clicked, this, [this, mm = m.mm] {
            if (mm == 0)
                applyStandardMargin();
            else
                setMarginMm(mm);
        });
        m_marginChips.append(button);
        margins->add(button);
    }
    layout->addWidget(margins);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);

    auto switchRow = [this, layout](const QString& label, SettingsSwitchListTile*& tile,
                                    std::function<void(bool)> set) {
        tile = new SettingsSwitchListTile(new QLabel(label));
        connect(tile, &SettingsSwitchListTile::changed, this,
                [set = std::move(set)](bool on) { set(on); });
        layout->addWidget(tile);
    };
    switchRow(QCoreApplication::translate("PdfExportOptionsPage", "Heading numbering"), m_heading, [this](bool on) {
        setDraft(m_draft.copyWith({.headingNumbering = on}));
    });
    switchRow(QCoreApplication::translate("PdfExportOptionsPage", "Page footer"), m_footer, [this](bool on) {
        setDraft(m_draft.copyWith({.pageFooter = on}));
    });
    switchRow(QCoreApplication::translate("PdfExportOptionsPage", "Code line numbers"), m_lineNumbers, [this](bool on) {
        setDraft(m_draft.copyWith({.codeLineNumbers = on}));
    });
    layout->addStretch();

    m_cancel = new QPushButton(QCoreApplication::translate("PdfExportOptionsPage", "Cancel"));
    m_cancel->setFlat(true);
    m_cancel->setObjectName(QStringLiteral("pdfOptionsCancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (onDone)
            onDone(std::nullopt);
    });
    m_ok = new QPushButton(QCoreApplication::translate("PdfExportOptionsPage", "OK"));
    m_ok->setDefault(true);
    m_ok->setObjectName(QStringLiteral("pdfOptionsOk"));
    connect(m_ok, &QPushButton::clicked, this, [this] { confirm(); });

    syncCustomControllers();
    refresh();
}

QList<QWidget*> PdfExportOptionsPage::headerActions() const {
    return {m_cancel, m_ok};
}

QAbstractButton* PdfExportOptionsPage::presetChip(PdfExportPagePreset preset) const {
    for (QAbstractButton* b : m_presetChips)
        if (b->property("preset").toInt() == int(preset))
            return b;
    return nullptr;
}

QAbstractButton* PdfExportOptionsPage::headingSwitch() const {
    return m_heading->switchButton();
}

QAbstractButton* PdfExportOptionsPage::footerSwitch() const {
    return m_footer->switchButton();
}

QAbstractButton* PdfExportOptionsPage::lineNumbersSwitch() const {
    return m_lineNumbers->switchButton();
}

void PdfExportOptionsPage::setDraft(PdfExportSettings next) {
    m_draft = std::move(next);
    refresh();
}

void PdfExportOptionsPage::applyPreset(PdfExportPagePreset preset) {
    // The margin the user chose stays with a new page size ("Standard" still follows it).
    PdfExportSettings::Change change;
    change.pagePreset = preset;
    if (preset != PdfExportPagePreset::custom) {
        change.clearPageWidthMm = true;
        change.clearPageHeightMm = true;
    }
    m_draft = m_draft.copyWith(change);
    syncCustomControllers();
    refresh();
}

void PdfExportOptionsPage::setMarginMm(int mm) {
    setDraft(m_draft.copyWith({.marginMm = std::clamp(mm, PdfExportSettings::kMinMarginMm,
                                                      PdfExportSettings::kMaxMarginMm),
                               .marginFollowPage = false}));
}

void PdfExportOptionsPage::applyStandardMargin() {
    setDraft(m_draft.copyWith({.marginFollowPage = true, .clearMarginMm = true}));
}

void PdfExportOptionsPage::syncCustomControllers() {
    m_width->setText(QString::number(m_draft.pageWidthMm.value_or(m_draft.effectivePageWidthMm())));
    m_height->setText(
        QString::number(m_draft.pageHeightMm.value_or(m_draft.effectivePageHeightMm())));
}

void PdfExportOptionsPage::refresh() {
    m_refreshing = true;
    for (QAbstractButton* b : m_presetChips)
        b->setChecked(b->property("preset").toInt() == int(m_draft.pagePreset));
    m_sizeRow->setVisible(m_draft.pagePreset == PdfExportPagePreset::custom);
    m_slider->setValue(m_draft.resolvedMarginMm());
    const bool follow = m_draft.marginFollowPage;
    const std::optional<int> margin = m_draft.marginMm;
    const bool selected[] = {!follow && margin == 8, follow, !follow && margin == 18,
                             !follow && margin == 25};
    for (int i = 0; i < m_marginChips.size(); ++i)
        m_marginChips[i]->setChecked(selected[i]);
    m_heading->setValue(m_draft.headingNumbering);
    m_footer->setValue(m_draft.pageFooter);
    m_lineNumbers->setValue(m_draft.codeLineNumbers);
    m_refreshing = false;
}

PdfExportSettings PdfExportOptionsPage::confirmedSettings() const {
    if (m_draft.pagePreset != PdfExportPagePreset::custom)
        return m_draft.copyWith({.clearPageWidthMm = true, .clearPageHeightMm = true});
    PdfExportSettings::Change change;
    change.pageWidthMm = wholeNumber(m_width->text());
    change.pageHeightMm = wholeNumber(m_height->text());
    return m_draft.copyWith(change);
}

std::optional<QString> PdfExportOptionsPage::validationMessage() const {
    if (m_draft.pagePreset != PdfExportPagePreset::custom)
        return std::nullopt;
    // An empty field contributes nothing: the size the draft holds is checked instead.
    if (const auto code = confirmedSettings().validateCustomPage())
        return PdfExportOptionsModal::messageFor(*code, this);
    return std::nullopt;
}

void PdfExportOptionsPage::confirm() {
    if (const auto message = validationMessage()) {
        showMessageSnackBar(*message);
        return;
    }
    if (onDone)
        onDone(confirmedSettings());
}

QString PdfExportOptionsModal::messageFor(const QString& code, const QWidget* context) {
    if (code == QLatin1String("custom_page_size_required"))
        return QCoreApplication::translate("PdfExportOptionsPage", "Enter custom page width and height");
    if (code == QLatin1String("custom_page_out_of_range"))
        return QCoreApplication::translate("PdfExportOptionsPage", "Page size is out of allowed range");
    if (code == QLatin1String("custom_page_bad_aspect"))
        return QCoreApplication::translate("PdfExportOptionsPage", "Page aspect ratio is not allowed");
    return QCoreApplication::translate("PdfExportOptionsPage", "Content area is too narrow; reduce margins or enlarge the page");
}

QCoro::Task<std::optional<PdfExportSettings>>
PdfExportOptionsModal::show(QWidget* context, ProviderContainer& container,
                            PdfExportSettings settings) {
    auto result = std::make_shared<std::optional<PdfExportSettings>>();
    AdaptiveModal::RouteGenerator generator = [settings, result](const QString& name,
                                                                 const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        auto* page = new PdfExportOptionsPage(settings);
        AdaptiveModalScaffold::Options options;
        options.trailing = page->headerActions();
        options.scrollable = true;
        options.automaticallyImplyLeading = false;
        auto* scaffold = new AdaptiveModalScaffold(
            QCoreApplication::translate("PdfExportOptionsPage", "PDF export settings"),
            page, options);
        QPointer<PdfExportOptionsPage> guard(page);
        page->onDone = [guard, result](std::optional<PdfExportSettings> confirmed) {
            if (!guard)
                return;
            *result = std::move(confirmed);
            if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(guard); scope && scope->dismiss)
                scope->dismiss(QVariant());
        };
        return scaffold;
    };
    AdaptiveModal::Options options;
    options.surfaceId = AppModalSurfaceId::pdfExportOptions;
    options.size = AdaptiveModalSize::standard;
    options.narrowPresentation = AdaptiveModalNarrowPresentation::fullScreen;
    auto shown = showModalAsOpenSurface(context, container, QStringLiteral("/"), generator, options);
    co_await std::move(shown);
    co_return *result;
}
