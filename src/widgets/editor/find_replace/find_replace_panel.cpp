#include "widgets/editor/find_replace/find_replace_panel.h"

#include "widgets/common/literal_ampersands.h"

#include "platform/logger.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/svg_icon.h"
#include "widgets/common/themed_icon.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/wrap_layout.h"
#include "widgets/editor/engine/text_target.h"
#include "widgets/editor/find_replace/find_search_history.h"
#include "widgets/editor/find_replace/find_search_runner.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include <QAbstractListModel>
#include <QAction>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// Very long matches (a regex over whole lines) are shown cut.
constexpr int kShownMatchUnits = 160;

QString shown(const QString& text) {
    const QString cut = FindReplaceLogic::cutWithoutSplittingPair(text, kShownMatchUnits);
    return (cut.size() < text.size() ? cut + QStringLiteral("…") : cut).toHtmlEscaped();
}

QString span(const QString& text, const QString& style) {
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text);
}

QString colorCss(const QColor& color) {
    return color.name(QColor::HexArgb).size() == 9 && color.alpha() < 255
               ? QStringLiteral("rgba(%1,%2,%3,%4)")
                     .arg(color.red())
                     .arg(color.green())
                     .arg(color.blue())
                     .arg(color.alphaF(), 0, 'f', 3)
               : color.name();
}

// A match row: its context as rich text, wrapped to the row's width; the row is as tall as the
// wrapped text (a replacement beside the match wraps more often, and CJK lines stand taller
// than the font's own line) with its space above and below.
class HtmlRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        if (index.data(Qt::UserRole + 1).toBool())
            opt.backgroundBrush = withOpacity(AppTheme::current().colors.primary, 0.08);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        QTextDocument doc;
        layOut(doc, opt.font, index, textRect.width());
        painter->save();
        painter->translate(textRect.left(),
                           textRect.top() +
                               std::max(0.0, (textRect.height() - doc.size().height()) / 2));
        doc.drawContents(painter, QRectF(0, 0, textRect.width(), textRect.height()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const bool replace = index.data(Qt::CheckStateRole).isValid();
        const int padding = replace ? 12 : 24;
        // The width the row gets is the view's; the text's share of it is the style's.
        const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
        if (!view || view->viewport()->width() <= 0) {
            size.setHeight(std::max(size.height(), opt.fontMetrics.height()) + padding);
            return size;
        }
        opt.rect = QRect(0, 0, view->viewport()->width(), opt.fontMetrics.height() + padding);
        const QRect textRect =
            view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
        QTextDocument doc;
        layOut(doc, opt.font, index, textRect.width());
        const int text = int(std::ceil(doc.size().height()));
        size.setHeight(std::max({size.height(), opt.fontMetrics.height(), text}) + padding);
        return size;
    }

private:
    static void layOut(QTextDocument& doc, const QFont& font, const QModelIndex& index, int width) {
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setHtml(index.data(Qt::UserRole).toString());
        doc.setTextWidth(width);
    }
};

} // namespace

// The match rows: the context around each match, a tick in replace mode.
class FindResultsModel final : public QAbstractListModel {
public:
    explicit FindResultsModel(FindReplacePanel& panel)
        : QAbstractListModel(&panel), m_panel(panel) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_panel.matches().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const int row = index.row();
        if (!index.isValid() || row >= m_panel.matches().size())
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return m_panel.matches()[row].matchedText;
        case Qt::UserRole:
            return m_panel.rowHtml(row);
        case Qt::UserRole + 1:
            return m_panel.isReplaceMode() && m_panel.selectedMatchIndices().contains(row);
        case Qt::CheckStateRole:
            if (!m_panel.isReplaceMode())
                return {};
            return m_panel.selectedMatchIndices().contains(row) ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
        }
    }
    // The row's click toggles the tick, so the box itself takes no clicks of its own.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    void reload() {
        beginResetModel();
        endResetModel();
    }
    void refreshRows() {
        if (!m_panel.matches().isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_panel.matches().size()) - 1));
    }

private:
    FindReplacePanel& m_panel;
};

FindReplacePanel::FindReplacePanel(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("findReplacePanel"));
    m_runner = new FindSearchRunner(
        [this](const FindSearchOutcome& outcome, const std::optional<QString>& error) {
            onSearchFinished(outcome, error);
        },
        this);
    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(kPreviewDelayMs);
    connect(&m_previewTimer, &QTimer::timeout, this, [this] {
        if (m_finished)
            return;
        m_model->refreshRows();
        // Another replacement can wrap the rows differently.
        m_resultView->doItemsLayout();
    });
    buildUi();

    // Opening: the last session's form wins over the selection.
    m_suppressFieldListeners = true;
    restoreFromIndicator();
    if (m_findField->text().trimmed().isEmpty() && m_options.initialQuery &&
        !m_options.initialQuery->trimmed().isEmpty())
        m_findField->setText(m_options.initialQuery->trimmed());
    if (m_options.isReadOnly) {
        m_replaceMode = false;
        m_selected.clear();
    }
    m_suppressFieldListeners = false;
    reloadHistory();
    restyle();
    refreshResultArea();

    QPointer<FindReplacePanel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_finished)
            return;
        if (!self->m_findField->text().trimmed().isEmpty())
            self->searchNow(0);
        else
            self->m_findField->setFocus(Qt::OtherFocusReason);
    });
}

FindReplacePanel::~FindReplacePanel() {
    if (m_finished)
        return;
    m_finished = true;
    m_previewTimer.stop();
    m_runner->cancel();
    FindSearchHistory::addHistory(m_findField->text());
}

void FindReplacePanel::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_previewTimer.stop();
    m_runner->cancel();
    const QString query = m_findField->text();
    if (!query.trimmed().isEmpty()) {
        std::optional<int> current;
        if (targetAlive()) {
            const LinearSelection selection = m_options.target->selection();
            const int start = std::min(selection.base, selection.extent);
            const int end = std::max(selection.base, selection.extent);
            for (int i = 0; i < m_matches.size(); ++i)
                if (m_matches[i].start == start && m_matches[i].end == end) {
                    current = i;
                    break;
                }
        }
        publish(query, m_matches, current);
        FindSearchHistory::addHistory(query);
    } else {
        publish(QString(), {}, std::nullopt);
    }
    if (!m_jumped && m_options.indicator)
        m_options.indicator->dismissSession();
}

bool FindReplacePanel::targetAlive() const {
    return m_options.target && m_options.targetGuard;
}

QString FindReplacePanel::currentText() const {
    return targetAlive() ? m_options.target->text() : QString();
}

FindReplaceSearchConfig FindReplacePanel::config() const {
    FindReplaceSearchConfig config;
    config.query = m_findField->text();
    config.ignoreCase = m_ignoreCase;
    config.matchWordBoundary = m_wholeWord;
    config.useRegex = m_useRegex;
    config.contextLength = FindReplaceLogic::kContextLength;
    return config;
}

namespace {

constexpr int kModeIconSize = 16;
constexpr int kReplaceIconSize = 18;

// A magnifier whose ring is an arrow turning round: find, then put something else in.
QPixmap replaceGlyph(const QColor& color, qreal dpr) {
    return paintOnIconGrid(kReplaceIconSize, dpr, [&](QPainter& painter) {
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF centre(10, 10);
        const double radius = 6.5;
        const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        // Clockwise from just left of the top round to the left side, leaving a gap for the
        // arrow's head.
        const double startDegrees = 100;
        const double sweepDegrees = -275;
        QPainterPath arc;
        arc.arcMoveTo(ring, startDegrees);
        arc.arcTo(ring, startDegrees, sweepDegrees);
        painter.drawPath(arc);
        painter.drawLine(QPointF(14.8, 14.8), QPointF(20.5, 20.5));
        // The head at the arc's end, pointing along the ring.
        const double end = qDegreesToRadians(startDegrees + sweepDegrees);
        const QPointF at = centre + QPointF(radius * std::cos(end), -radius * std::sin(end));
        const QPointF along(std::sin(end), std::cos(end));
        const QPointF across(along.y(), -along.x());
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({at + along * 4.0, at + across * 3.2, at - across * 3.2}));
    });
}

} // namespace

void FindReplacePanel::buildUi() {
    auto* column = new QVBoxLayout(this);
    // The content lines up with the toolbar above it and never touches a window edge.
    const int inset = m_options.horizontalInset;
    column->setContentsMargins(
        qRound(DesktopCompactContext::workspaceToolbarLeadingInset()) + inset, 8,
        qRound(DesktopCompactContext::workspaceToolbarTrailingInset()) + inset, 0);
    column->setSpacing(0);

    auto* findRow = new QHBoxLayout;
    findRow->setSpacing(4);
    m_findField = new QLineEdit(this);
    m_findField->setObjectName(QStringLiteral("findReplaceFindField"));
    m_findField->setPlaceholderText(tr("Find"));
    // Our own clear button: it names itself and leaves the focus in the field for the next
    // query (the stock one does neither).
    QAction* clearFind = m_findField->addAction(
        appIcon(AppIconKind::close, 16, &AppColorScheme::onSurfaceVariant),
        QLineEdit::TrailingPosition);
    clearFind->setObjectName(QStringLiteral("findReplaceClearFind"));
    clearFind->setToolTip(tr("Clear"));
    clearFind->setVisible(false);
    connect(m_findField, &QLineEdit::textChanged, clearFind,
            [clearFind](const QString& text) { clearFind->setVisible(!text.isEmpty()); });
    connect(clearFind, &QAction::triggered, this, [this] {
        m_findField->clear();
        m_findField->setFocus(Qt::OtherFocusReason);
    });
    findRow->addWidget(m_findField, 1);
    m_modeToggle = new QToolButton(this);
    m_modeToggle->setObjectName(QStringLiteral("findReplaceModeToggle"));
    m_modeToggle->setFixedSize(32, 32);
    m_modeToggle->setIconSize(QSize(kModeIconSize, kModeIconSize));
    m_modeToggle->setToolTip(tr("Replace"));
    findRow->addWidget(m_modeToggle);
    column->addLayout(findRow);

    m_replaceRow = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 8, 0, 0);
    replaceRow->setSpacing(4);
    m_replaceField = new QLineEdit(m_replaceRow);
    m_replaceField->setObjectName(QStringLiteral("findReplaceReplaceField"));
    m_replaceField->setPlaceholderText(tr("Replace with"));
    replaceRow->addWidget(m_replaceField, 1);
    m_replaceButton = new QToolButton(m_replaceRow);
    m_replaceButton->setObjectName(QStringLiteral("findReplaceReplaceButton"));
    m_replaceButton->setFixedSize(32, 32);
    m_replaceButton->setIconSize(QSize(kReplaceIconSize, kReplaceIconSize));
    m_replaceIcon = themedIcon(replaceGlyph, kReplaceIconSize, &AppColorScheme::primary);
    m_replaceIconDimmed =
        themedIcon(replaceGlyph, kReplaceIconSize, &AppColorScheme::onSurfaceVariant);
    m_replaceButton->setToolTip(m_modeToggle->toolTip());
    replaceRow->addWidget(m_replaceButton);
    column->addWidget(m_replaceRow);

    // The chips wrap onto a second line in a panel narrower than the three: a chip is never
    // cut.
    auto* chipStrip = new QWidget(this);
    chipStrip->setObjectName(QStringLiteral("findReplaceChipRow"));
    auto* chips = new WrapLayout(chipStrip, 4);
    chips->setContentsMargins(0, 4, 0, 0);
    auto chip = [&](const QString& name, const QString& text) {
        auto* button = new QToolButton(chipStrip);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setProperty("chipLabel", text);
        button->setText(literalAmpersands(text));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        chips->addWidget(button);
        return button;
    };
    m_ignoreCaseChip = chip(QStringLiteral("findReplaceIgnoreCase"), tr("Ignore case"));
    m_wholeWordChip = chip(QStringLiteral("findReplaceWholeWord"), tr("Match word boundary"));
    m_regexChip = chip(QStringLiteral("findReplaceRegex"), tr("Regular expression"));
    column->addWidget(chipStrip);
    column->addSpacing(12);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("findReplaceSectionHeader"));
    m_header->setFixedHeight(43);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(10, 0, 10, 0);
    m_sectionLabel = new QLabel(m_header);
    applyTextRole(m_sectionLabel, TextRole::LabelSmall);
    header->addWidget(m_sectionLabel);
    m_selectAll = new QPushButton(tr("Select all"), m_header);
    m_invert = new QPushButton(tr("Invert selection"), m_header);
    for (QPushButton* button : {m_selectAll, m_invert}) {
        setAppButtonKind(button, AppButtonKind::Text);
        header->addWidget(button);
    }
    header->addStretch(1);
    m_tickCounter = new QLabel(m_header);
    header->addWidget(m_tickCounter);
    m_headerCheck = new QCheckBox(m_header);
    m_headerCheck->setObjectName(QStringLiteral("findReplaceHeaderCheck"));
    header->addWidget(m_headerCheck);
    column->addWidget(m_header);

    m_moreMatches = new QLabel(this);
    m_moreMatches->setObjectName(QStringLiteral("findReplaceMoreMatches"));
    m_moreMatches->setContentsMargins(10, 0, 10, 4);
    m_moreMatches->setText(tr("More matches: the first %1 are shown")
                               .arg(QLocale().toString(FindReplaceLogic::kMaxMatches)));
    column->addWidget(m_moreMatches);

    m_resultArea = new QStackedWidget(this);
    m_hint = new QLabel(m_resultArea);
    m_hint->setObjectName(QStringLiteral("findReplaceHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_resultArea->addWidget(m_hint);
    m_resultView = new QListView(m_resultArea);
    m_resultView->setObjectName(QStringLiteral("findReplaceResults"));
    m_model = new FindResultsModel(*this);
    m_resultView->setModel(m_model);
    m_resultView->setItemDelegate(new HtmlRowDelegate(m_resultView));
    // Rows wrap to the panel's width, each to its own height; thousands of them are measured
    // a batch at a time, so the first rows show at once.
    m_resultView->setResizeMode(QListView::Adjust);
    m_resultView->setLayoutMode(QListView::Batched);
    m_resultView->setBatchSize(20);
    m_resultView->setSelectionMode(QAbstractItemView::NoSelection);
    m_resultView->setFrameShape(QFrame::NoFrame);
    m_resultArea->addWidget(m_resultView);
    m_historyView = new QListWidget(m_resultArea);
    m_historyView->setObjectName(QStringLiteral("findReplaceHistory"));
    m_historyView->setFrameShape(QFrame::NoFrame);
    m_historyView->setSelectionMode(QAbstractItemView::NoSelection);
    m_resultArea->addWidget(m_historyView);
    column->addWidget(m_resultArea, 1);

    connect(m_findField, &QLineEdit::textChanged, this, [this] {
        if (m_suppressFieldListeners)
            return;
        updateFormState();
        refreshResultArea();
        searchNow(FindSearchRunner::kDebounceMs);
    });
    connect(m_replaceField, &QLineEdit::textChanged, this, [this] {
        if (m_suppressFieldListeners)
            return;
        updateFormState();
        if (m_replaceMode && !m_matches.isEmpty())
            m_previewTimer.start();
    });
    connect(m_modeToggle, &QToolButton::clicked, this, [this] { setReplaceMode(!m_replaceMode); });
    connect(m_replaceButton, &QToolButton::clicked, this, [this] { replaceSelected(); });
    connect(m_ignoreCaseChip, &QToolButton::clicked, this,
            [this] { setIgnoreCase(!m_ignoreCase); });
    connect(m_wholeWordChip, &QToolButton::clicked, this,
            [this] { setMatchWordBoundary(!m_wholeWord); });
    connect(m_regexChip, &QToolButton::clicked, this, [this] { setUseRegex(!m_useRegex); });
    connect(m_selectAll, &QPushButton::clicked, this, [this] { selectAll(); });
    connect(m_invert, &QPushButton::clicked, this, [this] { invertSelection(); });
    connect(m_headerCheck, &QCheckBox::clicked, this, [this](bool on) { setAllSelected(on); });
    connect(m_resultView, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (m_replaceMode)
            toggleSelected(index.row());
        else
            jumpToMatch(index.row());
    });
}

void FindReplacePanel::restyle() {
    const AppColorScheme& colors = AppTheme::current().colors;
    // Down while the replace row is open, right while it is closed.
    m_modeToggle->setIcon(
        SvgIcon::icon(m_replaceMode ? SettingsIcons::expandMore() : SettingsIcons::chevronRight(),
                      kModeIconSize, &AppColorScheme::onSurfaceVariant));
    m_modeToggle->setEnabled(!m_options.isReadOnly);
    m_replaceRow->setVisible(m_replaceMode);
    refreshReplaceButton();
    m_ignoreCaseChip->setChecked(m_ignoreCase);
    m_wholeWordChip->setChecked(m_wholeWord);
    m_regexChip->setChecked(m_useRegex);
    // A selected chip is filled and ticked, an unselected one only outlined: the two must not
    // be told apart by a shade alone, in a light or a dark theme.
    const QColor selected =
        colors.secondaryContainer.isValid() ? colors.secondaryContainer : colors.primaryContainer;
    const QColor onSelected = colors.onSecondaryContainer.isValid() ? colors.onSecondaryContainer
                                                                    : colors.onPrimaryContainer;
    const QString chipStyle =
        QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; padding: 4px 10px;"
                       " background: transparent; color: %2; }"
                       " QToolButton:checked { border-color: %3; background: %3; color: %4; }"
                       " QToolButton:hover:!checked { background: %5; }")
            .arg(cssColor(colors.outline), cssColor(colors.onSurfaceVariant), cssColor(selected),
                 cssColor(onSelected), cssColor(withOpacity(colors.onSurface, 0.06)));
    for (QToolButton* chip : {m_ignoreCaseChip, m_wholeWordChip, m_regexChip}) {
        if (chip->styleSheet() != chipStyle)
            chip->setStyleSheet(chipStyle);
        const QString label = chip->property("chipLabel").toString();
        const QString shown =
            literalAmpersands(chip->isChecked() ? QStringLiteral("\u2713 ") + label : label);
        if (chip->text() != shown)
            chip->setText(shown);
    }
    QPalette hint = m_hint->palette();
    hint.setColor(QPalette::WindowText, colors.onSurfaceVariant);
    m_hint->setPalette(hint);
    m_sectionLabel->setPalette(hint);
    m_moreMatches->setPalette(hint);
}

void FindReplacePanel::restoreFromIndicator() {
    if (!m_options.indicator)
        return;
    const NoteEditorSearchIndicatorState state = m_options.indicator->state();
    const bool differs = !state.keyword.trimmed().isEmpty() || !state.replaceText.isEmpty() ||
                         state.isReplaceMode || !state.ignoreCase || state.matchWordBoundary ||
                         state.useRegex;
    if (!differs)
        return;
    m_findField->setText(state.keyword);
    m_replaceField->setText(state.replaceText);
    m_ignoreCase = state.ignoreCase;
    m_wholeWord = state.matchWordBoundary;
    m_useRegex = state.useRegex;
    if (!m_options.isReadOnly)
        m_replaceMode = state.isReplaceMode;
    if (!state.keyword.trimmed().isEmpty())
        FindSearchHistory::addHistory(state.keyword);
}

void FindReplacePanel::updateFormState() {
    if (m_options.indicator)
        m_options.indicator->updateFindReplaceFormState(m_findField->text(), m_ignoreCase,
                                                        m_replaceMode, m_wholeWord,
                                                        m_replaceField->text(), m_useRegex);
}

void FindReplacePanel::publish(const QString& query, const QList<MatchResult>& matches,
                               std::optional<int> current) {
    if (m_options.onSessionChanged)
        m_options.onSessionChanged(query, matches, current);
}

bool FindReplacePanel::isSearching() const {
    return m_runner->isBusy();
}

void FindReplacePanel::searchNow(int delayMs) {
    if (m_finished)
        return;
    const QString query = m_findField->text();
    const QString text = currentText();
    if (query.isEmpty() || text.isEmpty()) {
        m_runner->cancel();
        m_matches.clear();
        m_selected.clear();
        m_truncated = false;
        m_incomplete = false;
        m_model->reload();
        publish(query.isEmpty() ? QString() : query, {}, std::nullopt);
        refreshResultArea();
        return;
    }
    m_runner->request(text, config(), delayMs);
}

void FindReplacePanel::onSearchFinished(const FindSearchOutcome& outcome,
                                        const std::optional<QString>& error) {
    if (m_finished)
        return;
    if (error) {
        appLog().error(QStringLiteral("[FindReplacePanel] search failed: ") + *error);
        m_matches.clear();
        m_truncated = false;
        m_incomplete = false;
    } else {
        m_matches = outcome.matches;
        m_truncated = outcome.truncated;
        m_incomplete = outcome.incomplete;
        if (m_incomplete)
            appLog().warning(QStringLiteral(
                "[FindReplacePanel] the pattern gave up before the end of the note"));
    }
    // Every new search starts with nothing ticked.
    m_selected.clear();
    m_model->reload();
    publish(m_findField->text(), m_matches, std::nullopt);
    refreshResultArea();
}

void FindReplacePanel::refreshResultArea() {
    const QString query = m_findField->text();
    const bool showHistory = query.isEmpty() && !m_history.isEmpty();
    const bool showMatches = !query.isEmpty() && !m_matches.isEmpty();
    if (showHistory)
        m_resultArea->setCurrentWidget(m_historyView);
    else if (showMatches)
        m_resultArea->setCurrentWidget(m_resultView);
    else {
        if (query.isEmpty())
            m_hint->setText(tr("Enter search content"));
        else
            m_hint->setText(tr("No matches found"));
        m_resultArea->setCurrentWidget(m_hint);
    }
    m_header->setVisible(showHistory || showMatches);
    if (m_incomplete && !query.isEmpty()) {
        m_moreMatches->setText(tr("The pattern is too costly: the search stopped before the end"));
    } else {
        m_moreMatches->setText(tr("More matches: the first %1 are shown")
                                   .arg(QLocale().toString(FindReplaceLogic::kMaxMatches)));
    }
    m_moreMatches->setVisible(!query.isEmpty() && ((showMatches && m_truncated) || m_incomplete));
    refreshHeader();
    restyle();
}

QString FindReplacePanel::sectionTitle() const {
    if (m_findField->text().isEmpty())
        return tr("Recent searches");
    if (m_replaceMode)
        return tr("Find & Replace");
    return tr("Search results (%1)").arg(m_matches.size());
}

QString FindReplacePanel::tickCounterText() const {
    return QStringLiteral("%1/%2").arg(m_selected.size()).arg(m_matches.size());
}

QString FindReplacePanel::hintText() const {
    return m_resultArea->currentWidget() == m_hint ? m_hint->text() : QString();
}

bool FindReplacePanel::isMoreMatchesShown() const {
    return !m_moreMatches->isHidden() && m_truncated;
}

bool FindReplacePanel::isIncompleteShown() const {
    return !m_moreMatches->isHidden() && m_incomplete;
}

void FindReplacePanel::refreshHeader() {
    m_sectionLabel->setText(sectionTitle());
    const bool ticking = m_replaceMode && !m_matches.isEmpty() && !m_findField->text().isEmpty();
    for (QWidget* widget :
         {static_cast<QWidget*>(m_selectAll), static_cast<QWidget*>(m_invert),
          static_cast<QWidget*>(m_tickCounter), static_cast<QWidget*>(m_headerCheck)})
        widget->setVisible(ticking);
    m_tickCounter->setText(tickCounterText());
    m_headerCheck->setChecked(!m_matches.isEmpty() && m_selected.size() == m_matches.size());
    refreshReplaceButton();
}

void FindReplacePanel::refreshReplaceButton() {
    const bool enabled = !m_selected.isEmpty();
    m_replaceButton->setEnabled(enabled);
    // Primary while there is something to replace; the dimmed icon colour otherwise.
    const QIcon& icon = enabled ? m_replaceIcon : m_replaceIconDimmed;
    if (m_replaceButton->icon().cacheKey() != icon.cacheKey())
        m_replaceButton->setIcon(icon);
}

QString FindReplacePanel::rowHtml(int index) const {
    if (index < 0 || index >= m_matches.size())
        return {};
    const AppColorScheme& colors = AppTheme::current().colors;
    const MatchResult& match = m_matches[index];
    const QString hint = QStringLiteral("color:%1").arg(colorCss(colors.onSurfaceVariant));
    QString html = span(QString::number(index + 1), hint) + QStringLiteral("&nbsp;&nbsp;&nbsp;");
    if (!match.isAtLineStart && !match.beforeText.isEmpty())
        html += span(QStringLiteral("…"), hint);
    html += span(shown(match.beforeText), hint);
    if (!m_replaceMode) {
        html += span(shown(match.matchedText),
                     QStringLiteral("color:#FFA000;background-color:#FFECB3;font-weight:700"));
    } else {
        const QString replacement =
            FindReplaceLogic::replacementFor(match, m_replaceField->text(), m_useRegex);
        if (replacement == match.matchedText) {
            html += span(shown(match.matchedText),
                         QStringLiteral("color:%1").arg(colorCss(colors.onSurface)));
        } else {
            if (!match.matchedText.isEmpty())
                html += span(
                    shown(match.matchedText),
                    QStringLiteral("color:%1;background-color:%2;text-decoration:line-through")
                        .arg(colorCss(colors.error), colorCss(withOpacity(colors.error, 0.1))));
            if (!replacement.isEmpty()) {
                const bool ticked = m_selected.contains(index);
                html += span(shown(replacement),
                             ticked ? QStringLiteral(
                                          "color:#43A047;background-color:#E8F5E9;font-weight:500")
                                    : QStringLiteral("color:#388E3C;background-color:rgba(232,245,"
                                                     "233,0.3);font-weight:500"));
            }
        }
    }
    html += span(shown(match.afterText), hint);
    if (!match.isAtLineEnd && !match.afterText.isEmpty())
        html += span(QStringLiteral("…"), hint);
    // The spaces around the match are kept as typed.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + html +
           QStringLiteral("</span>");
}

void FindReplacePanel::setReplaceMode(bool on) {
    if (on && m_options.isReadOnly)
        return;
    m_previewTimer.stop();
    m_replaceMode = on;
    if (!on)
        m_selected.clear();
    updateFormState();
    m_model->reload();
    refreshResultArea();
}

void FindReplacePanel::setIgnoreCase(bool on) {
    m_ignoreCase = on;
    searchNow(0);
    updateFormState();
    restyle();
}

void FindReplacePanel::setMatchWordBoundary(bool on) {
    m_wholeWord = on;
    searchNow(0);
    updateFormState();
    restyle();
}

void FindReplacePanel::setUseRegex(bool on) {
    m_useRegex = on;
    searchNow(0);
    updateFormState();
    restyle();
}

void FindReplacePanel::toggleSelected(int index) {
    if (!m_replaceMode || index < 0 || index >= m_matches.size())
        return;
    if (!m_selected.remove(index))
        m_selected.insert(index);
    m_model->refreshRows();
    refreshHeader();
}

void FindReplacePanel::selectAll() {
    setAllSelected(true);
}

void FindReplacePanel::setAllSelected(bool on) {
    if (!m_replaceMode)
        return;
    m_selected.clear();
    if (on)
        for (int i = 0; i < m_matches.size(); ++i)
            m_selected.insert(i);
    m_model->refreshRows();
    refreshHeader();
}

void FindReplacePanel::invertSelection() {
    if (!m_replaceMode)
        return;
    QSet<int> inverted;
    for (int i = 0; i < m_matches.size(); ++i)
        if (!m_selected.contains(i))
            inverted.insert(i);
    m_selected = std::move(inverted);
    m_model->refreshRows();
    refreshHeader();
}

void FindReplacePanel::replaceSelected() {
    if (m_selected.isEmpty() || !targetAlive() || m_options.isReadOnly)
        return;
    const int count = int(m_selected.size());
    if (m_options.confirmReplace) {
        if (m_options.confirmReplace(this, count))
            applyReplace();
        return;
    }
    if (m_confirmingReplace)
        return;
    m_confirmingReplace = true;
    ModalConfirm::Request request;
    request.title = QCoreApplication::translate("FindReplacePanel", "Confirm Replace");
    request.text = QCoreApplication::translate(
        "FindReplacePanel", "Are you sure you want to replace %n match(es)?", nullptr, count);
    request.confirmLabel = QCoreApplication::translate("FindReplacePanel", "OK");
    request.cancelLabel = QCoreApplication::translate("FindReplacePanel", "Cancel");
    request.objectName = QStringLiteral("findReplaceConfirm");
    ModalConfirm::ask(this, std::move(request), [this](bool yes) {
        m_confirmingReplace = false;
        if (yes)
            applyReplace();
    });
}

void FindReplacePanel::applyReplace() {
    if (m_finished || !targetAlive() || m_selected.isEmpty() || m_options.isReadOnly)
        return;
    const QString text = m_options.target->text();
    const std::optional<QString> replaced = FindReplaceLogic::performTextReplace(
        text, m_matches, m_selected, m_replaceField->text(), m_useRegex);
    if (!replaced) {
        // The note changed after the search: nothing is replaced, the list is refreshed.
        showToast(tr("The note changed; the results were refreshed"), ToastType::Warning);
        searchNow(0);
        return;
    }
    const LinearSelection selection = m_options.target->selection();
    const int caret = selection.base < 0 || selection.extent < 0
                          ? 0
                          : std::clamp(selection.extent, 0, int(replaced->size()));
    m_options.target->applyValue(*replaced, LinearSelection{caret, caret});
    searchNow(0);
}

void FindReplacePanel::jumpToMatch(int index) {
    if (index < 0 || index >= m_matches.size() || !targetAlive())
        return;
    const MatchResult& match = m_matches[index];
    const QString text = m_options.target->text();
    const int length = int(text.size());
    if (match.end > length ||
        QStringView(text).mid(match.start, match.end - match.start) != match.matchedText) {
        // The note changed under the list: show the matches of the text as it is now.
        searchNow(0);
        return;
    }
    m_options.target->setSelection(
        LinearSelection{std::clamp(match.start, 0, length), std::clamp(match.end, 0, length)});
    QSet<QString> texts;
    for (const MatchResult& each : m_matches)
        if (!each.matchedText.isEmpty())
            texts.insert(each.matchedText);
    const QString query = m_findField->text();
    const QList<MatchResult> matches = m_matches;
    m_jumped = true;
    auto onSelected = m_options.onMatchesSelected;
    auto onSession = m_options.onSessionChanged;
    auto close = m_options.onRequestClose;
    QTimer::singleShot(0, this, [texts, query, matches, index, onSelected, onSession, close] {
        if (onSelected)
            onSelected(texts);
        if (onSession)
            onSession(query, matches, index);
        if (close)
            close();
    });
}

void FindReplacePanel::reset() {
    m_previewTimer.stop();
    m_runner->cancel();
    m_suppressFieldListeners = true;
    m_findField->clear();
    m_replaceField->clear();
    m_suppressFieldListeners = false;
    m_replaceMode = false;
    m_ignoreCase = true;
    m_wholeWord = false;
    m_useRegex = false;
    m_matches.clear();
    m_selected.clear();
    m_truncated = false;
    m_incomplete = false;
    m_model->reload();
    updateFormState();
    m_findField->setFocus(Qt::OtherFocusReason);
    publish(QString(), {}, std::nullopt);
    refreshResultArea();
}

void FindReplacePanel::useHistoryEntry(const QString& text) {
    m_findField->setText(text);
    m_findField->setFocus(Qt::OtherFocusReason);
}

void FindReplacePanel::removeHistoryEntry(const QString& text) {
    FindSearchHistory::removeHistory(text);
    reloadHistory();
    refreshResultArea();
}

void FindReplacePanel::reloadHistory() {
    m_history = FindSearchHistory::getHistory();
    m_historyView->clear();
    for (const QString& entry : m_history) {
        auto* item = new QListWidgetItem(m_historyView);
        item->setData(Qt::UserRole, entry);
        auto* row = new QWidget(m_historyView);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(10);
        // Drawn icons: a clock or cross from the font can be a missing-glyph box.
        const QColor muted = AppTheme::current().colors.onSurfaceVariant;
        // The entry as typed: a button would take its "&" for a mnemonic.
        auto* text = new QPushButton(literalAmpersands(entry), row);
        text->setIcon(appIcon(AppIconKind::history, 18, muted));
        setAppButtonKind(text, AppButtonKind::Text);
        text->setStyleSheet(QStringLiteral("text-align:left"));
        layout->addWidget(text, 1);
        auto* remove = new QToolButton(row);
        remove->setIcon(appIcon(AppIconKind::close, 16, muted));
        remove->setMinimumSize(32, 32);
        remove->setToolTip(tr("Delete"));
        layout->addWidget(remove);
        item->setSizeHint(row->sizeHint());
        m_historyView->setItemWidget(item, row);
        connect(text, &QPushButton::clicked, this, [this, entry] { useHistoryEntry(entry); });
        connect(remove, &QToolButton::clicked, this, [this, entry] {
            // After this click has finished: the row goes with the reload.
            QTimer::singleShot(0, this, [this, entry] { removeHistoryEntry(entry); });
        });
    }
}

void FindReplacePanel::scrollToTop() {
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_resultView),
                                    static_cast<QAbstractItemView*>(m_historyView)}) {
        QScrollBar* bar = view->verticalScrollBar();
        if (bar->value() == bar->minimum())
            continue;
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->minimum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}
