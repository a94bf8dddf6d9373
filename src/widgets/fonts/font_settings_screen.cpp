/*
 * Shows the font page: a sample text, size controls and lists of local, system and cloud fonts,
 * kept in step with the font store. A store change calls render(), buildRows() turns the state
 * into row models, and the rows are either updated in place or rebuilt. Clicks travel back through
 * row callbacks into coroutines that act on the store or the selection. Those coroutines may
 * outlast the page, so they hold the container by pointer and the page by QPointer. render()
 * touches widgets from all over the page and must not run before the constructor has made them.
 */
#include "widgets/fonts/font_settings_screen.h"

#include "l10n/app_localizations.h"
#include "models/fonts/font_display_name.h"
#include "models/fonts/font_variant_utils.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/font_notifier.h"
#include "providers/fonts/remote_fonts_controller.h"
#include "providers/ui_font_scale_notifier.h"
#include "services/fonts/font_runtime_loader.h"
#include "services/fonts/font_store_config.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/feature_links.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/step_value_slider.h"
#include "widgets/common/turning_icon.h"
#include "widgets/fonts/font_choice_row.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Serves as the first text of the field, as its placeholder and as the fallback when the field is
// blank. It mixes Latin and Chinese so that a font lacking either script shows it at once.
const QString kDefaultSample = QStringLiteral("Hello world 你好世界");

// Made without a parent; the layout it is added to gives it one.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("fontSettingsDivider"));
    return line;
}

QLabel* sectionTitle(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

// True only when there is at least one recorded file and all of them are collections. The empty
// check matters because std::all_of is true for an empty range, which would hide entries that
// record no files.
bool isCollectionOnlyEntry(const InstalledFontEntry& entry) {
    const QStringList names = entry.recordedFileNames();
    return !names.isEmpty() && std::all_of(names.begin(), names.end(), [](const QString& n) {
        return FontVariantUtils::isCollectionFileName(n);
    });
}

// Compares the entry's files with the names the manifest returns for this id. One file missing
// from that list is enough to make the result false, and so is an entry without files, for the
// same reason as in isCollectionOnlyEntry().
bool filesAllOwnedByOthers(const FontManifest& manifest, const QString& id,
                           const InstalledFontEntry& entry) {
    const QStringList names = entry.recordedFileNames();
    const QStringList others = manifest.ownedFileNames(id);
    return !names.isEmpty() && std::all_of(names.begin(), names.end(), [&](const QString& n) {
        return others.contains(n);
    });
}

// Overlays the live download state on a row. The row must already have a fontId, since it is
// dereferenced without a check; the "Follow system" row has none and is not passed here. With no
// download recorded, the row keeps the flags it came with.
void applyDownload(FontRowModel& row, const RemoteFontsState& state) {
    const auto download = state.downloads.constFind(*row.fontId);
    if (download == state.downloads.cend())
        return;
    row.downloading = download->kind == FontDownloadState::Kind::downloading;
    row.failed = download->kind == FontDownloadState::Kind::failed;
    // Byte counts are copied only for a running download, so a failed one leaves the row's counts
    // as they were.
    if (row.downloading) {
        row.received = download->received;
        row.total = download->total;
    }
}

} // namespace

// ---- FontChoiceRow

FontChoiceRow::FontChoiceRow(FontRowModel model, Actions actions, QWidget* parent)
    : QFrame(parent), m_model(std::move(model)), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("fontChoiceRow"));
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // The radio is decided once, from the kind given at construction; update() neither adds nor
    // removes it. Turning a cloud row into an installed one therefore takes a new row, not an
    // update.
    if (m_model.kind != FontRowModel::Kind::cloud) {
        m_radio = new QRadioButton(this);
        m_radio->setObjectName(QStringLiteral("fontChoiceRadio"));
        line->addWidget(m_radio);
        // QRadioButton emits clicked when it is activated, not when setChecked() is called, so
        // render() can mark the selected row without starting another selection.
        connect(m_radio, &QRadioButton::clicked, this, [this] {
            if (m_model.enabled && m_actions.choose)
                m_actions.choose();
        });
    }
    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    // The stretch of 1 gives the title the spare width and pushes the controls after it to the
    // right edge.
    line->addWidget(m_title, 1);

    // Ring and percentage share one container, so update() can hide both and fix their joint width
    // in one place.
    m_progress = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    m_spinner = new ProgressRing(18, 2, m_progress);
    m_percent = new QLabel(m_progress);
    progressLayout->addWidget(m_spinner);
    progressLayout->addWidget(m_percent);
    line->addWidget(m_progress);

    auto toolButton = [this](const char* name, QStyle::StandardPixmap icon) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(style()->standardIcon(icon));
        button->setAutoRaise(true);
        return button;
    };
    m_download = toolButton("fontDownloadButton", QStyle::SP_ArrowDown);
    m_retry = toolButton("fontRetryButton", QStyle::SP_BrowserReload);
    m_delete = toolButton("fontDeleteButton", QStyle::SP_TrashIcon);
    line->addWidget(m_download);
    line->addWidget(m_retry);
    line->addWidget(m_delete);
    connect(m_download, &QToolButton::clicked, this, [this] {
        if (!m_model.downloading && m_actions.download)
            m_actions.download();
    });
    connect(m_retry, &QToolButton::clicked, this, [this] {
        if (m_actions.retry)
            m_actions.retry();
    });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_actions.remove)
            m_actions.remove();
    });
    column->addLayout(line);

    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("fontChoiceSample"));
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    // Comes last because update() touches the children created above. It is handed the row's own
    // model, so its first assignment is a self-assignment that changes nothing.
    update(m_model);
}

void FontChoiceRow::update(const FontRowModel& model) {
    m_model = model;
    const bool cloud = model.kind == FontRowModel::Kind::cloud;
    m_title->setText(model.title);
    // At most two lines of the sample, cut with an ellipsis.
    const QFontMetrics metrics(m_subtitle->font());
    // A label that has not been laid out may report a small width, so 120 is the floor. The text
    // is elided as one long line of two widths less 24 pixels, which leaves slack because wrapping
    // at words seldom fills a line. At a width of 300 the budget is 576; at 80 it is 120 * 2 - 24
    // = 216.
    const int width = qMax(120, m_subtitle->width());
    m_subtitle->setText(metrics.elidedText(model.subtitle, Qt::ElideRight, width * 2 - 24));
    QFont sample = m_subtitle->font();
    // For these two kinds fontId doubles as the font family name, so an installed font draws its
    // sample correctly only once it is registered under its id. Until then Qt substitutes another
    // font, which is why schedulePreload() has the rows rebuilt afterwards. The other kinds use
    // the theme's family followed by its fallbacks, which supply glyphs the first family lacks.
    if ((model.kind == FontRowModel::Kind::installed ||
         model.kind == FontRowModel::Kind::systemFamily) &&
        model.fontId)
        sample.setFamilies({*model.fontId});
    else
        sample.setFamilies(AppTheme::current().fontFamilyFallback.isEmpty()
                               ? QStringList{AppTheme::current().fontFamily}
                               : QStringList{AppTheme::current().fontFamily} +
                                     AppTheme::current().fontFamilyFallback);
    sample.setPixelSize(14);
    sample.setWeight(QFont::Normal);
    m_subtitle->setFont(sample);

    m_progress->setVisible(model.downloading);
    // Empty until both counts are positive, in which case only the ring is shown.
    const QString percent = FontSettingsScreen::progressText(model.received, model.total);
    m_percent->setText(percent);
    m_percent->setVisible(!percent.isEmpty());
    // A fixed width keeps the title from shifting as the text grows from 9% to 10% and then to
    // 100%. 24 holds the 18 pixel ring alone; 64 adds room for the gap and the label.
    m_progress->setFixedWidth(percent.isEmpty() ? 24 : 64);
    m_download->setVisible(cloud && !model.downloading);
    // A failed cloud download keeps this same button and callback and only changes the icon. The
    // separate retry button belongs to rows that are not cloud rows.
    m_download->setIcon(style()->standardIcon(model.failed ? QStyle::SP_BrowserReload
                                                           : QStyle::SP_ArrowDown));
    m_download->setToolTip(QCoreApplication::translate("FontSettingsScreen", "Download"));
    m_retry->setVisible(!cloud && model.showRetry);
    m_retry->setToolTip(QCoreApplication::translate("FontSettingsScreen", "Retry"));
    m_delete->setVisible(!cloud && model.showDelete);
    m_delete->setToolTip(QCoreApplication::translate("FontSettingsScreen", "Delete"));
    if (m_radio)
        m_radio->setEnabled(model.enabled);
    setCursor(model.enabled && !model.downloading ? Qt::PointingHandCursor : Qt::ArrowCursor);
    restyle();
}

// Applies what depends on the theme and on the enabled flag. A disabled row is dimmed twice: the
// effect fades the whole row to 0.6, while the labels also get a text alpha of 0.38, so their text
// ends at about 0.6 * 0.38 = 0.23.
void FontChoiceRow::restyle() {
    const AppColorScheme& colors = AppTheme::current().colors;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!m_model.enabled) {
        // An effect left from an earlier call is reused, so repeated updates of a disabled row do
        // not replace it each time.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(0.6);
    } else if (effect) {
        // Qt deletes the installed effect when it is replaced by null, so the local pointer must
        // not be used after this. The next time the row is disabled a new one is created.
        setGraphicsEffect(nullptr);
    }
    // Colours through the palette, not a style sheet: a sheet on the row would have the radio
    // drawn by the sheet's style, which loses the indicator's ring.
    QColor text = colors.onSurface;
    if (!m_model.enabled)
        text.setAlphaF(0.38);
    QPalette labels = m_title->palette();
    labels.setColor(QPalette::WindowText, text);
    m_title->setPalette(labels);
    m_subtitle->setPalette(labels);
    m_percent->setPalette(labels);
    // The base call is qualified because update(model) hides it. The repaint carries m_hovered to
    // the screen, since the tint exists only in paintEvent().
    QWidget::update();
}

// Tints a hovered cloud row, where the whole surface starts a download. The tint goes over the
// frame but under the labels and buttons, because Qt paints child widgets after their parent.
void FontChoiceRow::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!m_hovered || m_model.kind != FontRowModel::Kind::cloud)
        return;
    QColor hover = AppTheme::current().colors.onSurface;
    hover.setAlphaF(0.06);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hover);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// Makes the whole row act as a button. Plain text labels leave mouse events unhandled, so clicks
// on the title or the sample arrive here, while the tool buttons and the radio consume their own
// and do not trigger the row as well.
void FontChoiceRow::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Releasing outside the row after pressing inside it cancels the click, as with an ordinary
    // button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (m_model.kind == FontRowModel::Kind::cloud) {
        // The same test as on the download button, so clicking the row during a download does not
        // ask for a second one.
        if (!m_model.downloading && m_actions.download)
            m_actions.download();
    } else if (m_model.enabled && m_actions.choose) {
        m_actions.choose();
    }
}

void FontChoiceRow::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    m_hovered = true;
    restyle();
}

void FontChoiceRow::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    m_hovered = false;
    restyle();
}

// ---- FontSettingsScreen

QString FontSettingsScreen::formatBytes(qint64 bytes) {
    if (bytes < 1)
        return QStringLiteral("0 B");
    const double kb = 1024.0, mb = kb * 1024.0;
    if (bytes >= mb)
        return QString::number(bytes / mb, 'f', 1) + QStringLiteral(" MB");
    if (bytes >= kb)
        return QString::number(bytes / kb, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

// Returns an empty string while nothing has arrived or the total is unknown, which also rules out
// a division by zero. update() takes the empty string as the sign to show the ring alone.
QString FontSettingsScreen::progressText(qint64 received, qint64 total) {
    if (received < 1 || total < 1)
        return {};
    // The clamp covers a total that is too small: 2100 of 2000 bytes would be 105 and becomes 100.
    // Rounding is to the nearest whole number, so 995 of 1000 already reads "100%" and is no proof
    // that the download has ended.
    const double percent = std::clamp(double(received) / double(total) * 100.0, 0.0, 100.0);
    return QString::number(int(std::lround(percent))) + QLatin1Char('%');
}

// Builds the models from its arguments without touching widgets. The order is fixed: "Follow
// system", installed fonts by name, system families, then cloud fonts. render() compares rows by
// position and rowFor() takes the first match, so changing this order affects both.
QList<FontRowModel> FontSettingsScreen::buildRows(const RemoteFontsState& state,
                                                  const QString& sample, const QString& localeTag) {
    QList<FontRowModel> rows;
    // Has no fontId, which is how rowFor(std::nullopt) finds it. It is added unconditionally, so
    // the result is not empty even with an empty store.
    FontRowModel system;
    system.kind = FontRowModel::Kind::system;
    system.title = QCoreApplication::translate("FontSettingsScreen", "Follow system");
    system.subtitle = sample;
    rows << system;

    struct Installed {
        QString id;
        QString name;
        // Borrowed from the manifest, not owned, so this helper list has to be used up while the
        // state is still unchanged.
        const InstalledFontEntry* entry;
    };
    QList<Installed> installed;
    for (const auto& [id, entry] : state.manifest.installed.entries()) {
        const RemoteFontIndexItem* item = state.index.find(id);
        // A font counts as supporting if either the manifest or the index says so; the index may
        // have no item for it, hence the null test.
        if (entry.supporting || (item && item->supporting))
            continue;
        const bool inIndex = item != nullptr;
        // A remote font is listed only while the index still knows it. A font from another source
        // is listed if the index knows it, or if it has some file that is not a collection and
        // some file absent from the owned names. One made up of a single collection file and
        // unknown to the index is therefore left out.
        const bool shown = entry.source == FontInstallSource::remote
                               ? inIndex
                               : inIndex || (!isCollectionOnlyEntry(entry) &&
                                             !filesAllOwnedByOthers(state.manifest, id, entry));
        if (!shown)
            continue;
        installed.append({id, RemoteFontDisplayName::forInstalled(entry, id, state.index, localeTag),
                          &entry});
    }
    // Lower case makes "Alpha" sort before "beta". Names that differ only in case compare equal,
    // and the stable sort keeps them in manifest order, so rows do not swap places between
    // renders.
    std::stable_sort(installed.begin(), installed.end(), [](const Installed& a, const Installed& b) {
        return a.name.toLower() < b.name.toLower();
    });
    for (const Installed& font : installed) {
        FontRowModel row;
        row.kind = FontRowModel::Kind::installed;
        row.fontId = font.id;
        row.title = font.name;
        const bool healthy = state.healthyFontIds.contains(font.id);
        // Has to run before the enabled and retry flags below, which read the downloading and
        // failed flags it sets.
        applyDownload(row, state);
        row.subtitle = healthy ? sample : QCoreApplication::translate("FontSettingsScreen", "Installation incomplete. Please retry download.");
        // Files in good order are not enough: a healthy font whose new download failed keeps its
        // sample text but cannot be chosen, and gets a retry button.
        row.enabled = healthy && !row.downloading && !row.failed;
        // An incomplete font from a source other than remote gets no retry button unless a
        // download of it has failed.
        row.showRetry = row.failed || (!healthy && font.entry->source == FontInstallSource::remote);
        row.showDelete = !font.entry->isProtected;
        if (const RemoteFontIndexItem* item = state.index.find(font.id))
            row.item = *item;
        rows << row;
    }
    for (const QString& family : state.systemFontFamilies) {
        FontRowModel row;
        row.kind = FontRowModel::Kind::systemFamily;
        row.fontId = family;
        row.title = family;
        row.subtitle = sample;
        rows << row;
    }
    // Cloud rows show the archive size in place of the sample, as the font is not there to draw
    // with.
    for (const RemoteFontIndexItem& item : state.cloudItems()) {
        FontRowModel row;
        row.kind = FontRowModel::Kind::cloud;
        row.fontId = item.id;
        row.item = item;
        row.title = RemoteFontDisplayName::fromIndexItem(item, localeTag);
        row.subtitle = QCoreApplication::translate("FontSettingsScreen", "Zip size: ") + formatBytes(item.size);
        applyDownload(row, state);
        rows << row;
    }
    return rows;
}

// Builds the widgets first, then the group and the outer layout, then the listeners, and only then
// calls retranslateUi(), whose closing render() needs them. A new widget used in render() has to
// be created before that call.
FontSettingsScreen::FontSettingsScreen(ProviderContainer& container, bool embedded, QWidget* parent)
    : QWidget(parent), m_container(container), m_embedded(embedded) {
    setObjectName(QStringLiteral("fontSettingsScreen"));
    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(embedded ? 0 : 16, embedded ? 0 : 12, embedded ? 0 : 16, 16);
    list->setSpacing(10);

    m_sampleLabel = new QLabel(body);
    m_sample = new QLineEdit(kDefaultSample, body);
    m_sample->setObjectName(QStringLiteral("fontSampleField"));
    m_sample->setPlaceholderText(kDefaultSample);
    list->addWidget(m_sampleLabel);
    list->addWidget(m_sample);
    // Connected after the field received its first text, so filling it in does not call render()
    // on a half-built page.
    connect(m_sample, &QLineEdit::textChanged, this, [this] { render(); });

    m_uiSizeLabel = new QLabel(body);
    m_uiSize = new StepValueSlider(container.read(uiFontScaleProvider).state(), 12, 20,
                                   QStringLiteral("px"), std::chrono::milliseconds(300), body);
    m_uiSize->setObjectName(QStringLiteral("interfaceTextSizeSlider"));
    m_uiSize->setOnChanged([this](int size) { m_container.read(uiFontScaleProvider).setFontSize(size); });
    m_uiSizeNote = new QLabel(body);
    m_uiSizeNote->setFont(scaledFont(m_uiSizeNote->font(), 0.9));
    list->addWidget(m_uiSizeLabel);
    list->addWidget(m_uiSize);
    list->addWidget(m_uiSizeNote);
    // Keeps the slider right when the size is changed from somewhere other than this page.
    container.listen(uiFontScaleProvider, this, [this](int, int next) { m_uiSize->setValue(next); });
    // The link may be unset, and the function behind it may return null. In both cases the page
    // goes without these controls.
    if (QWidget* editorSize = container.read(featureLinksProvider)
                                  .editorFontSizeControls
                              ? container.read(featureLinksProvider).editorFontSizeControls(container, body)
                              : nullptr)
        list->addWidget(editorSize);
    list->addWidget(divider());

    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(8);
    m_loadingRing = new ProgressRing(18, 2, body);
    m_loadingRing->setObjectName(QStringLiteral("fontStoreLoading"));
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("fontStoreStatus"));
    m_status->setWordWrap(true);
    statusLine->addWidget(m_loadingRing, 0, Qt::AlignVCenter);
    statusLine->addWidget(m_status, 1);
    list->addLayout(statusLine);
    m_localTitle = sectionTitle(body);
    list->addWidget(m_localTitle);
    // The three row layouts start empty and stay in place; render() fills and clears them, so the
    // rows land between the fixed titles.
    m_localRows = new QVBoxLayout;
    m_localRows->setSpacing(2);
    list->addLayout(m_localRows);
    m_systemTitle = sectionTitle(body);
    m_systemTitle->setObjectName(QStringLiteral("systemFontsTitle"));
    list->addWidget(m_systemTitle);
    m_systemRows = new QVBoxLayout;
    m_systemRows->setSpacing(2);
    list->addLayout(m_systemRows);
    list->addWidget(divider());
    m_cloudTitle = sectionTitle(body);
    list->addWidget(m_cloudTitle);
    m_noCloud = new QLabel(body);
    m_noCloud->setObjectName(QStringLiteral("noCloudFonts"));
    list->addWidget(m_noCloud);
    m_cloudRows = new QVBoxLayout;
    m_cloudRows->setSpacing(2);
    list->addLayout(m_cloudRows);
    m_refresh = new QPushButton(body);
    m_refresh->setObjectName(QStringLiteral("refreshCloudFonts"));
    m_refreshIcon = new TurningIcon(m_refresh, std::chrono::milliseconds(800));
    m_refreshIcon->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    setAppButtonKind(m_refresh, AppButtonKind::Outlined);
    auto* refreshLine = new QHBoxLayout;
    refreshLine->addWidget(m_refresh);
    refreshLine->addStretch(1);
    list->addLayout(refreshLine);
    m_cloudUnavailable = new QLabel(body);
    m_cloudUnavailable->setObjectName(QStringLiteral("cloudFontsUnavailable"));
    m_cloudUnavailable->setWordWrap(true);
    m_cloudUnavailable->setFont(scaledFont(m_cloudUnavailable->font(), 0.9));
    list->addWidget(m_cloudUnavailable);
    list->addStretch(1);
    connect(m_refresh, &QPushButton::clicked, this, [this] { refreshIndex(); });

    // Radio buttons exclude each other by themselves only under a common parent, and here each
    // radio's parent is its own row. The group makes the choice exclusive across the local and
    // system lists.
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // An embedded page has neither app bar nor scroll area, which leaves scrolling to the host.
    if (embedded) {
        outer->addWidget(body);
    } else {
        outer->addWidget(new RoutePageAppBar(tr("Font")));
        auto* scroll = new QScrollArea(this);
        // Lets the body follow the width of the viewport, which the labels with word wrap need to
        // break their lines.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(body);
        outer->addWidget(scroll, 1);
    }

    // The button texts are translated when the question is asked, so they follow a language change
    // made after the page was built.
    m_confirmDelete = [this](const QString& title, const QString& text, std::function<void(bool)> answer) {
        ModalConfirm::Request request;
        request.title = title;
        request.text = text;
        request.confirmLabel = tr("Delete");
        request.cancelLabel = tr("Cancel");
        request.destructive = true;
        request.objectName = QStringLiteral("fontDeleteDialog");
        ModalConfirm::ask(this, std::move(request), std::move(answer));
    };

    container.listen(remoteFontsControllerProvider, this,
                     [this](const RemoteFontsState&, const RemoteFontsState&) { render(); });
    container.listen(fontProvider, this,
                     [this](const std::optional<QString>&, const std::optional<QString>&) { render(); });
    retranslateUi();
    // The store may have been loaded before this page opened. Then the rows are already up from
    // retranslateUi(), and only a rescan of the disk is started.
    if (!container.read(remoteFontsControllerProvider).state().loaded) {
        std::weak_ptr<bool> alive = m_alive;
        QPointer<FontSettingsScreen> self(this);
        // Captures nothing and takes what it needs as parameters. A coroutine keeps its parameters
        // in its own frame, whereas captures live in the lambda object, which is gone once this
        // block ends. The later coroutines follow the same rule.
        auto load = [](ProviderContainer* owner, QPointer<FontSettingsScreen> page) -> QCoro::Task<void> {
            try {
                co_await owner->read(remoteFontsControllerProvider).load();
            } catch (const std::exception& error) {
                // The failure is logged even if the page has been closed; only the visible part
                // depends on the page.
                appLog().error(QStringLiteral("Loading the font store failed: "), error);
                if (page) {
                    // Set before render(), which then hides the ring and keeps the message,
                    // because it writes the loading text only into an empty status.
                    page->m_loadFailed = true;
                    page->m_status->setText(QCoreApplication::translate(
                        "FontSettingsScreen",
                        "The font list could not be read. Close this page and open it again."));
                    page->render();
                }
            }
        };
        fireAndForget(load(&container, self), QStringLiteral("[FONTS] load store"));
    } else {
        // Fonts copied into the user font folder since the store was read show up now.
        fireAndForget(container.read(remoteFontsControllerProvider).reloadFromDisk(),
                      QStringLiteral("[FONTS] rescan"));
    }
}

FontSettingsScreen::~FontSettingsScreen() { *m_alive = false; }

// Text made only of spaces counts as blank, so the rows always have something to draw.
QString FontSettingsScreen::sampleText() const {
    const QString text = m_sample->text().trimmed();
    return text.isEmpty() ? kDefaultSample : text;
}

// Without loaded localizations the default QLocale decides which form of the font names is shown.
QString FontSettingsScreen::localeTag() const {
    const auto localizations = AppLocalizations::current();
    const QLocale locale = localizations ? localizations->locale().toQLocale() : QLocale();
    return RemoteFontDisplayName::localeBcp47From(locale);
}

// Returns the first match in display order, or null. An empty id matches the "Follow system" row,
// because two empty optionals compare equal.
FontChoiceRow* FontSettingsScreen::rowFor(const std::optional<QString>& fontId) const {
    for (FontChoiceRow* row : m_rows)
        if (row->model().fontId == fontId)
            return row;
    return nullptr;
}

// Sets the fixed texts and then renders, as the row texts and tool tips are translated on that
// path. Also used by the constructor for the first fill.
void FontSettingsScreen::retranslateUi() {
    m_sampleLabel->setText(tr("Preview Text"));
    m_uiSizeLabel->setText(tr("Interface text size"));
    m_uiSizeNote->setText(tr("Does not affect note editor body text."));
    m_localTitle->setText(tr("Available locally"));
    m_systemTitle->setText(tr("Installed on this computer"));
    m_cloudTitle->setText(tr("Available in cloud"));
    m_noCloud->setText(tr("No cloud fonts available"));
    m_refresh->setText(tr("Refresh cloud fonts"));
    m_cloudUnavailable->setText(tr("Cloud fonts are not available in this build. Fonts copied "
                                   "into the user fonts folder can still be used."));
    render();
}

// Brings the page in line with the store, the selection and the sample text. It can be called at
// any time after construction and as often as needed: with nothing changed it merely updates the
// existing rows.
void FontSettingsScreen::render() {
    const RemoteFontsState& state = m_container.read(remoteFontsControllerProvider).state();
    const bool loaded = state.loaded;
    if (!loaded && m_status->text().isEmpty())
        m_status->setText(tr("Loading remote fonts…"));
    if (loaded)
        m_status->clear();
    m_status->setVisible(!m_status->text().isEmpty());
    m_loadingRing->setVisible(!loaded && !m_loadFailed);
    for (QWidget* w : std::initializer_list<QWidget*>{m_localTitle, m_cloudTitle, m_refresh})
        w->setVisible(loaded);
    // A build without index mirrors has nothing to refresh: say so instead of failing later.
    m_cloudUnavailable->setVisible(loaded && !state.cloudConfigured);
    m_refresh->setToolTip(loaded && !state.cloudConfigured ? m_cloudUnavailable->text()
                                                           : QString());
    // Until the store is loaded there is nothing to list, so no rows are built and the two labels
    // whose visibility depends on the models are hidden here.
    if (!loaded) {
        m_noCloud->hide();
        m_systemTitle->hide();
        return;
    }
    // Runs before the rows are compared. Should the preload finish without suspending, its own
    // nested render() is complete before this one looks at m_models.
    schedulePreload();
    const QList<FontRowModel> models = buildRows(state, sampleText(), localeTag());
    // Both lists must have the same length and match position by position. This is the usual case
    // during a download, where only the progress changes, and it keeps the widgets and the scroll
    // position undisturbed.
    const bool sameRows = models.size() == m_models.size() &&
                          std::equal(models.begin(), models.end(), m_models.begin(),
                                     [](const FontRowModel& a, const FontRowModel& b) { return a.sameRow(b); });
    if (sameRows) {
        // Relies on m_rows and m_models having been filled in the same order. The callbacks stay
        // as they were; they hold only the id and look the row up when clicked, so they see the
        // newest model.
        for (qsizetype i = 0; i < models.size(); ++i)
            m_rows[i]->update(models[i]);
    } else {
        for (FontChoiceRow* row : m_rows) {
            // The old row lives on until the event loop runs. Taken out of the group now, its
            // radio can no longer take part in the exclusive choice.
            if (row->radio())
                m_group->removeButton(row->radio());
            // A rebuild may be reached from a click handler of this very row, so deleting it at
            // once could pull the object from under the running handler.
            row->deleteLater();
        }
        m_rows.clear();
        for (const FontRowModel& model : models) {
            FontChoiceRow::Actions actions;
            const std::optional<QString> id = model.fontId;
            actions.choose = [this, id] { choose(id); };
            if (model.kind == FontRowModel::Kind::cloud) {
                // Takes the item from the row at the time of the click, not from when the row was
                // made, so a refreshed index is used. If no row has the id any more, nothing
                // happens.
                actions.download = [this, id] {
                    if (FontChoiceRow* row = rowFor(id))
                        download(row->model().item);
                };
            } else if (id) {
                actions.retry = [this, id] { retry(*id); };
                actions.remove = [this, id] {
                    if (FontChoiceRow* row = rowFor(id))
                        confirmDelete(*id, row->model().title);
                };
            }
            auto* row = new FontChoiceRow(model, actions);
            QVBoxLayout* rows = model.kind == FontRowModel::Kind::cloud          ? m_cloudRows
                                : model.kind == FontRowModel::Kind::systemFamily ? m_systemRows
                                                                                 : m_localRows;
            // The row is created without a parent; adding it to a layout installed on the body
            // makes the body its owner.
            rows->addWidget(row);
            if (row->radio())
                m_group->addButton(row->radio());
            m_rows << row;
        }
    }
    // Stored in both branches, so the next comparison is made against what is on screen now.
    m_models = models;
    m_systemTitle->setVisible(std::any_of(models.begin(), models.end(), [](const FontRowModel& m) {
        return m.kind == FontRowModel::Kind::systemFamily;
    }));
    m_noCloud->setVisible(std::none_of(models.begin(), models.end(), [](const FontRowModel& m) {
        return m.kind == FontRowModel::Kind::cloud;
    }));
    const std::optional<QString> selected = m_container.read(fontProvider).state();
    FontChoiceRow* chosen = rowFor(selected);
    // The selected font may have been deleted, leaving no row or only a cloud row, which has no
    // radio. "Follow system" is then marked instead, so one choice is always visible.
    if (!chosen || chosen->model().kind == FontRowModel::Kind::cloud)
        chosen = rowFor(std::nullopt);
    if (chosen && chosen->radio())
        chosen->radio()->setChecked(true);
    m_refresh->setEnabled(!m_refreshing && state.cloudConfigured);
}

// Registers installed fonts once per page, so that their samples can be drawn in their own face.
void FontSettingsScreen::schedulePreload() {
    if (m_preloadConsidered)
        return;
    // Set before the check and even if nothing is missing. The render() after the preload comes
    // back here, and a font that cannot be loaded would otherwise start the preload again and
    // again.
    m_preloadConsidered = true;
    const RemoteFontsState& state = m_container.read(remoteFontsControllerProvider).state();
    const bool missing = std::any_of(state.healthyFontIds.begin(), state.healthyFontIds.end(),
                                     [](const QString& id) { return !FontRuntimeLoader::isLoaded(id); });
    if (!missing)
        return;
    QPointer<FontSettingsScreen> self(this);
    auto preload = [](ProviderContainer* owner, QPointer<FontSettingsScreen> page) -> QCoro::Task<void> {
        co_await owner->read(remoteFontsControllerProvider).preloadHealthyFonts();
        if (page) {
            // With the old models gone the sizes differ, as buildRows() returns at least one row,
            // so render() takes the rebuild branch. An update in place would keep the labels made
            // before the fonts were registered.
            page->m_models.clear(); // rebuild: the samples now draw in the registered fonts
            page->render();
        }
    };
    fireAndForget(preload(&m_container, self), QStringLiteral("[FONTS] preload"));
}

// An empty id selects "Follow system". The radio is not set here; the listener on fontProvider
// renders again when the selection changes.
void FontSettingsScreen::choose(const std::optional<QString>& fontId) {
    fireAndForget(m_container.read(fontProvider).selectFont(fontId), QStringLiteral("[FONTS] select"));
}

// The item is copied into the coroutine's parameter. Callers pass references into the store state
// or a row model, and both may be replaced while the download is running.
void FontSettingsScreen::download(const RemoteFontIndexItem& item) {
    auto run = [](ProviderContainer* owner, RemoteFontIndexItem font) -> QCoro::Task<void> {
        co_await owner->read(remoteFontsControllerProvider).downloadAndInstall(font);
    };
    fireAndForget(run(&m_container, item), QStringLiteral("[FONTS] download"));
}

// Looks the font up in the current index and does nothing if it is not there, since the item is
// needed to start a download.
void FontSettingsScreen::retry(const QString& fontId) {
    const RemoteFontsState& state = m_container.read(remoteFontsControllerProvider).state();
    if (const RemoteFontIndexItem* item = state.index.find(fontId))
        download(*item);
}

void FontSettingsScreen::confirmDelete(const QString& fontId, const QString& displayName) {
    const QString text = tr("Delete \"%1\"? If it's currently selected, the app will switch to "
                            "\"Follow system\" first, then remove all downloaded files.")
                             .arg(displayName);
    // The answer may come after the page is gone, so the callback captures a guarded pointer and
    // the container, not this.
    QPointer<FontSettingsScreen> self(this);
    ProviderContainer* owner = &m_container;
    m_confirmDelete(tr("Delete font"), text, [self, owner, fontId](bool yes) {
        if (!yes)
            return;
        auto run = [](ProviderContainer* owner, QString id, QPointer<FontSettingsScreen> page) -> QCoro::Task<void> {
            // The selection is moved away before the files are removed, so the app does not stay
            // on a font that is being deleted. If the switch throws, the deletion is not reached.
            if (owner->read(fontProvider).state() == id)
                co_await owner->read(fontProvider).selectFont(std::nullopt);
            const bool deleted = co_await owner->read(remoteFontsControllerProvider).deleteRemoteFont(id);
            // The deletion goes through even if the page was closed meanwhile; only the toast is
            // dropped.
            if (!page)
                co_return;
            if (deleted)
                showToast(QCoreApplication::translate("FontSettingsScreen", "Font deleted"), ToastType::Success);
            else
                showToast(QCoreApplication::translate("FontSettingsScreen", "Failed to delete font"), ToastType::Error);
        };
        fireAndForget(run(owner, fontId, self), QStringLiteral("[FONTS] delete"));
    });
}

QString FontSettingsScreen::refreshFailedText() {
    return QCoreApplication::translate("FontSettingsScreen",
                                       "The cloud font list could not be refreshed. Check your "
                                       "internet connection and try again.");
}

// Starts one refresh at a time. The flag is needed besides the disabled button, because render()
// may run during the refresh and sets the button's state from it.
void FontSettingsScreen::refreshIndex() {
    if (m_refreshing || !m_container.read(remoteFontsControllerProvider).state().cloudConfigured)
        return;
    m_refreshing = true;
    m_refresh->setEnabled(false);
    m_refreshIcon->start();
    QPointer<FontSettingsScreen> self(this);
    auto run = [](ProviderContainer* owner, QPointer<FontSettingsScreen> page) -> QCoro::Task<void> {
        using Kind = RemoteIndexRefreshResult::Kind;
        try {
            const RemoteIndexRefreshResult result =
                co_await owner->read(remoteFontsControllerProvider).refreshRemoteIndex();
            if (page) {
                switch (result.kind) {
                case Kind::updated:
                    showToast(QCoreApplication::translate("FontSettingsScreen", "Remote fonts refreshed"), ToastType::Success);
                    break;
                case Kind::skippedByEtag:
                    showToast(QCoreApplication::translate("FontSettingsScreen", "No updates"), ToastType::Info);
                    break;
                // Differs from a plain failure in that an earlier index is still in use, so the
                // cloud rows remain and the message says so.
                case Kind::failedKeepCache:
                    showToast(QCoreApplication::translate("FontSettingsScreen", "Refresh failed. Using cached index."), ToastType::Error);
                    break;
                case Kind::failed:
                    // The reason is for the log; the user needs what to do.
                    appLog().warning(QStringLiteral("refreshing the cloud fonts failed: ") +
                                     result.message);
                    showToast(refreshFailedText(), ToastType::Error);
                    break;
                }
            }
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("Refreshing the cloud fonts failed: "), error);
            if (page)
                showToast(refreshFailedText(), ToastType::Error);
        }
        // Reached after success and failure alike. The flag must be cleared before render(), which
        // would otherwise leave the button disabled.
        if (page) {
            page->m_refreshing = false;
            page->m_refreshIcon->stop();
            page->render();
        }
    };
    fireAndForget(run(&m_container, self), QStringLiteral("[FONTS] refresh index"));
}

// Qt sends LanguageChange when a translator is installed or removed, which lets an open page
// switch language without being rebuilt.
void FontSettingsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}
