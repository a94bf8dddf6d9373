#include "widgets/properties/note_editor_properties_panel.h"

#include "models/json_tree_serializer.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/space_list_notifier.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/theme_changes.h"
#include "utils/date_time_format.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/app_space_dropdown_entries.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/json_editor/json_property_dual_mode_editor.h"
#include "widgets/common/json_editor/json_property_edit_mode_repository.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"
#include "widgets/common/tag_input_widget.h"
#include "widgets/properties/note_editor_outline.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

enum class RowIcon { space, tags, created, updated, deleted, count, info, outline };

QPixmap rowIcon(RowIcon kind, int size, const QColor& color) {
    return paintOnIconGrid(size, 2, [&](QPainter& p) {
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (kind) {
        case RowIcon::space: {
            QPainterPath folder = closedOutline({{3, 7}, {3, 19}, {21, 19}, {21, 8}, {12, 8},
                                                 {10, 5}, {3, 5}});
            p.drawPath(folder);
            break;
        }
        case RowIcon::tags: {
            QPainterPath tag = closedOutline({{3, 6}, {15, 6}, {21, 12}, {15, 18}, {3, 18}});
            p.drawPath(tag);
            break;
        }
        case RowIcon::created:
        case RowIcon::updated:
            p.drawEllipse(QPointF(12, 12), 8, 8);
            p.drawPolyline(QPolygonF({{12, 7}, {12, 12}, {15.5, 14}}));
            if (kind == RowIcon::updated)
                p.drawPolyline(QPolygonF({{2, 9}, {4, 12}, {6.5, 9.5}}));
            break;
        case RowIcon::deleted:
            p.drawRect(QRectF(7, 8, 10, 12));
            p.drawLine(QPointF(5, 8), QPointF(19, 8));
            p.drawLine(QPointF(10, 5), QPointF(14, 5));
            break;
        case RowIcon::count:
            p.drawRect(QRectF(4, 4, 16, 16));
            p.drawLine(QPointF(8, 16), QPointF(8, 12));
            p.drawLine(QPointF(12, 16), QPointF(12, 8));
            p.drawLine(QPointF(16, 16), QPointF(16, 10));
            break;
        case RowIcon::info:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 11), QPointF(12, 16));
            p.drawPoint(QPointF(12, 8));
            break;
        case RowIcon::outline:
            for (int i = 0; i < 3; ++i) {
                p.drawPoint(QPointF(5, 7 + i * 5));
                p.drawLine(QPointF(9, 7 + i * 5), QPointF(20, 7 + i * 5));
            }
            break;
        }
    });
}

QString hex(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// The note's space: the stored note's, or for a blank note the one it will be created in.
std::optional<QString> spaceOf(const NoteEditorState& state) {
    return state.noteDetail ? state.noteDetail->spaceId : state.draftSpaceId;
}

bool inTrash(const NoteEditorState& state) {
    return state.noteDetail && state.noteDetail->deletedAt.has_value();
}

bool metaEditable(const NoteEditorState& state) {
    return !inTrash(state) && !state.metaUnshown;
}

bool sameMap(const PropertyMap& a, const PropertyMap& b) {
    if (&a.json() == &b.json())
        return true;
    try {
        return JsonTreeSerializer::encodeMetaMap(a) == JsonTreeSerializer::encodeMetaMap(b);
    } catch (const std::exception&) {
        return false;
    }
}

// An icon, then the label over the value.
struct PropertyItem {
    QWidget* row;
    QLabel* label;
    QVBoxLayout* valueColumn;
};

PropertyItem propertyItem(RowIcon icon, const QString& label, int labelGap, QWidget* parent) {
    const AppTheme& theme = AppTheme::current();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* iconLabel = new QLabel(row);
    ThemeChanges::follow(iconLabel, [iconLabel, icon] {
        iconLabel->setPixmap(rowIcon(icon, 20, AppTheme::current().colors.onSurfaceVariant));
    });
    iconLabel->setFixedSize(20, 20);
    layout->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(labelGap);
    auto* text = new QLabel(label, row);
    text->setFont(theme.font(TextRole::BodySmall));
    setThemeColor(text, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    column->addWidget(text);
    layout->addLayout(column, 1);
    return {row, text, column};
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(24);
    auto* layout = new QVBoxLayout(line);
    layout->setContentsMargins(0, 11, 0, 12);
    auto* rule = new QFrame(line);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    setThemeStyleSheet(rule, [] {
        return QStringLiteral("background-color: %1; border: none;")
            .arg(hex(AppTheme::current().colors.outlineVariant));
    });
    layout->addWidget(rule);
    return line;
}

QLabel* valueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- NoteMetaSection ----------------------------------------------------------------------

NoteMetaSection::NoteMetaSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("noteMetaSection"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_unshown = valueLabel(this);
    m_unshown->setObjectName(QStringLiteral("noteMetaUnshown"));
    m_unshown->setVisible(container.read(noteEditorProvider).state().metaUnshown.has_value());
    setThemeStyleSheet(m_unshown, [] {
        return QStringLiteral("color: %1;").arg(hex(AppTheme::current().colors.error));
    });
    m_layout->addWidget(m_unshown);
    retranslateUi();
    rebuildForNote(container.read(openedNoteIdProvider).state());
    container.listen(openedNoteIdProvider, this,
                     [this](const std::optional<QString>&, const std::optional<QString>& next) {
                         if (next == m_noteId)
                             return;
                         // The blank note shown here was just created: the same note, so the
                         // editor (and text being typed in it) stays.
                         const NoteEditorState& state = m_container.read(noteEditorProvider).state();
                         if (!m_noteId && next && state.noteDetailId == next) {
                             m_noteId = next;
                             if (m_editor)
                                 m_editor->setObjectName(QStringLiteral("note-meta-dual-") + *next);
                             return;
                         }
                         rebuildForNote(next);
                     });
    container.listen(noteEditorProvider, this,
                     [this](const NoteEditorState& previous, const NoteEditorState& next) {
                         syncMetaFromProvider(previous, next);
                         syncEnabled();
                     });
}

NoteMetaSection::~NoteMetaSection() {
    // The editor listens to the controller: it goes first.
    delete m_editor;
}

JsonPropertyDualModeEditor* NoteMetaSection::editor() const {
    return m_editor;
}

void NoteMetaSection::rebuildForNote(const std::optional<QString>& noteId) {
    delete m_editor;
    m_noteId = noteId;
    m_override.reset();
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    m_controller = std::make_unique<JsonTreeController>(
        JsonTreeSerializer::importFromJson(state.meta));
    JsonPropertyDualModeEditor::Options options;
    options.controller = m_controller.get();
    options.modes = &m_container.read(jsonPropertyEditModeProvider);
    options.container = &m_container;
    options.title = tr("Meta");
    options.enabled = metaEditable(state);
    options.externalMap = state.meta;
    options.onSourceMapChanged = [this](const PropertyMap& map) { commitMetaToProvider(map); };
    options.onTreeMapChanged = [this](const PropertyMap& map) { commitMetaToProvider(map); };
    m_editor = new JsonPropertyDualModeEditor(std::move(options), this);
    m_editor->setObjectName(QStringLiteral("note-meta-dual-") + noteId.value_or(QString()));
    m_layout->addWidget(m_editor);
}

void NoteMetaSection::syncMetaFromProvider(const NoteEditorState& previous,
                                           const NoteEditorState& next) {
    if (!m_editor || !m_controller)
        return;
    m_unshown->setVisible(next.metaUnshown.has_value());
    PropertyMap map = next.meta;
    if (sameMap(map, previous.meta)) {
        // After a save the stored text is authoritative, unless the editor cannot read it.
        if (next.metaUnshown || next.saveStatus != SaveStatus::saved || !next.noteDetail ||
            next.noteDetail->metaJson.trimmed().isEmpty())
            return;
        map = JsonTreeSerializer::parseMetaMap(next.noteDetail->metaJson);
    } else {
        m_override.reset();
    }
    applyExternalMetaIfNeeded(map);
    m_editor->setExternalMap(m_override ? *m_override : next.meta);
}

void NoteMetaSection::applyExternalMetaIfNeeded(const PropertyMap& map) {
    if (!sameMap(m_controller->exportJson(), map))
        m_override = map;
}

void NoteMetaSection::commitMetaToProvider(const PropertyMap& map) {
    try {
        m_container.read(noteEditorProvider).updateMeta(map);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("[NoteMetaSection] updating the properties failed"), e);
    }
}

void NoteMetaSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
        if (m_editor)
            m_editor->setTitle(tr("Meta"));
    }
}

void NoteMetaSection::retranslateUi() {
    m_unshown->setText(tr("These properties are too large, nested too deeply or not readable to "
                          "show here. They are kept as they are and cannot be edited here."));
}

void NoteMetaSection::syncEnabled() {
    if (m_editor)
        m_editor->setEditingEnabled(metaEditable(m_container.read(noteEditorProvider).state()));
}

// ---- NoteEditorProperties -----------------------------------------------------------------

NoteEditorProperties::NoteEditorProperties(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("noteEditorProperties"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("notePropertiesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(0);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Space.
    auto space = propertyItem(RowIcon::space, QString(), 8, content);
    m_spaceLabel = space.label;
    m_spaceField = new AppAnchoredDropdownField(space.row);
    m_spaceField->setObjectName(QStringLiteral("dir-selector"));
    m_spaceLoading = SpaceListLoadingShared::propertiesDirectoryRow(content);
    m_spaceError = SpaceListLoadingShared::propertiesDirectoryError(
        [this] {
            fireAndForget(m_container.read(spaceListNotifierProvider).refresh(),
                          QStringLiteral("[NoteEditorProperties] retry spaces"));
        },
        QString(), content);
    m_spaceErrorText = m_spaceError->findChild<QLabel*>(QStringLiteral("spaceFieldErrorText"));
    space.valueColumn->addWidget(m_spaceField);
    list->addWidget(space.row);
    list->addWidget(m_spaceLoading);
    list->addWidget(m_spaceError);
    list->addWidget(divider(content));

    // Tags.
    auto tags = propertyItem(RowIcon::tags, QString(), 8, content);
    m_tagsLabel = tags.label;
    m_tags = new TagInputWidget(tags.row);
    m_tags->setMaxTags(kMaxTags);
    m_tags->setOnChanged([this](const QStringList& next) {
        auto& session = m_container.read(noteEditorProvider);
        session.updateTags(next);
        // The session may keep the list as it was; the input shows what it holds.
        m_tags->setTags(session.state().tags);
    });
    tags.valueColumn->addWidget(m_tags);
    list->addWidget(tags.row);
    list->addWidget(divider(content));

    // Properties.
    m_meta = new NoteMetaSection(container, content);
    list->addWidget(m_meta);
    list->addWidget(divider(content));

    // Times, for a stored note.
    m_timesBlock = new QWidget(content);
    auto* times = new QVBoxLayout(m_timesBlock);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(0);
    auto created = propertyItem(RowIcon::created, QString(), 4, m_timesBlock);
    m_createdLabel = created.label;
    m_createdRow = created.row;
    m_createdValue = valueLabel(created.row);
    m_createdValue->setObjectName(QStringLiteral("noteCreatedTime"));
    created.valueColumn->addWidget(m_createdValue);
    times->addWidget(created.row);
    times->addWidget(divider(m_timesBlock));
    auto updated = propertyItem(RowIcon::updated, QString(), 4, m_timesBlock);
    m_updatedLabel = updated.label;
    m_updatedValue = valueLabel(updated.row);
    m_updatedValue->setObjectName(QStringLiteral("noteUpdatedTime"));
    updated.valueColumn->addWidget(m_updatedValue);
    times->addWidget(updated.row);
    m_deletedDivider = divider(m_timesBlock);
    times->addWidget(m_deletedDivider);
    auto deleted = propertyItem(RowIcon::deleted, QString(), 4, m_timesBlock);
    m_deletedLabel = deleted.label;
    m_deletedRow = deleted.row;
    m_deletedValue = valueLabel(deleted.row);
    m_deletedValue->setObjectName(QStringLiteral("noteDeletedTime"));
    deleted.valueColumn->addWidget(m_deletedValue);
    times->addWidget(deleted.row);
    times->addWidget(divider(m_timesBlock));
    list->addWidget(m_timesBlock);

    // Character count.
    auto count = propertyItem(RowIcon::count, QString(), 4, content);
    m_countLabel = count.label;
    m_countValue = valueLabel(count.row);
    m_countValue->setObjectName(QStringLiteral("noteCharacterCount"));
    count.valueColumn->addWidget(m_countValue);
    list->addWidget(count.row);
    list->addStretch(1);

    container.listen(noteEditorProvider, this, [this](const auto&, const auto&) { refresh(); });
    // The dropdown is rebuilt only when the note's space or its trash state changes, not on
    // every keystroke of the body.
    container.select(
        noteEditorProvider, this,
        [](const NoteEditorState& s) { return std::make_pair(spaceOf(s), inTrash(s)); },
        [this](const auto&, const auto&) { showSpace(); });
    container.listen(spaceListNotifierProvider, this,
                     [this](const auto&, const auto&) { showSpace(); });
    retranslateUi();
}

void NoteEditorProperties::retranslateUi() {
    m_spaceLabel->setText(tr("Space"));
    m_tagsLabel->setText(tr("Tags"));
    m_tags->setHintText(tr("Enter tag (supports hierarchy, e.g., Work/Project)"));
    m_createdLabel->setText(tr("Created Time"));
    m_updatedLabel->setText(tr("Updated Time"));
    m_deletedLabel->setText(tr("Deleted Time"));
    m_countLabel->setText(tr("Character count"));
    refresh();
    showSpace();
}

void NoteEditorProperties::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

QString NoteEditorProperties::characterCountText(const QString& body) {
    // QString::size() counts UTF-16 code units: an emoji counts two.
    return tr("%n character(s)", nullptr, int(body.size()));
}

void NoteEditorProperties::refresh() {
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    const bool trashed = inTrash(state);
    if (m_tags->tags() != state.tags)
        m_tags->setTags(state.tags);
    m_tags->setInputEnabled(!trashed);
    m_timesBlock->setVisible(state.noteDetail.has_value());
    if (state.noteDetail) {
        m_createdValue->setText(formatDateTime(state.noteDetail->createdAt));
        m_updatedValue->setText(formatDateTime(state.noteDetail->updatedAt));
        m_deletedRow->setVisible(trashed);
        m_deletedDivider->setVisible(trashed);
        m_deletedValue->setText(trashed ? formatDateTime(*state.noteDetail->deletedAt) : QString());
    }
    m_countValue->setText(characterCountText(state.content));
}

void NoteEditorProperties::showSpace() {
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    const SpaceListWithCountOut* data = spaces.value();
    // A reload keeps the field while the previous list is there.
    m_spaceLoading->setVisible(!data && spaces.isLoading());
    m_spaceError->setVisible(!data && spaces.hasError());
    m_spaceField->parentWidget()->setVisible(data != nullptr);
    if (spaces.hasError() && m_spaceErrorText)
        m_spaceErrorText->setText(errorText(spaces.error()));
    if (!data)
        return;
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    const std::optional<QString> noteSpace = spaceOf(state);
    const auto entries = AppSpaceDropdownEntries::forNoteEditorWithCurrent(noteSpace, *data);
    m_spaceField->setEntries(AppSpaceDropdownEntries::toFieldEntries(entries));
    m_spaceField->setValue(AppSpaceDropdownEntries::coerceNoteEditorSpaceId(noteSpace, entries));
    if (inTrash(state))
        m_spaceField->setOnChanged({});
    else
        m_spaceField->setOnChanged(
            [this](const QVariant& value) { applyDirectoryChange(value.toString()); });
    m_spaceField->setEnabled(!inTrash(state));
}

void NoteEditorProperties::applyDirectoryChange(const QString& value) {
    const std::optional<QString> id = AppSpaceDropdownEntries::noteEditorSpaceIdForApi(value);
    QString name;
    if (!id) {
        name = tr("Inbox");
    } else {
        const SpaceListWithCountOut* data =
            m_container.read(spaceListNotifierProvider).state().value();
        std::optional<QString> found;
        if (data) {
            for (const auto& item : data->spaces) {
                if (item.space.id == *id)
                    found = item.space.name;
            }
        }
        if (!found) {
            appLog().error(QStringLiteral("[NoteEditorProperties] Directory not found: ") + *id);
            showToast(tr("Directory not found"), ToastType::Error);
            return;
        }
        name = *found;
    }
    fireAndForget(m_container.read(noteEditorProvider).updateSpace(id, name),
                  QStringLiteral("[NoteEditorProperties] move note"));
}

// ---- NoteEditorPropertiesPanel ------------------------------------------------------------

NoteEditorPropertiesPanel::NoteEditorPropertiesPanel(
    ProviderContainer& container, const NotifierProvider<EditorStateNotifier>& editorStateProvider,
    std::function<void()> onHeadingSelected, QWidget* parent)
    : QWidget(parent), m_tabMemory(container.read(propertiesPanelTabMemoryProvider)) {
    setObjectName(QStringLiteral("noteEditorPropertiesPanel"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("notePropertiesTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->addTab(QString());
    m_tabs->addTab(QString());
    column->addWidget(m_tabs);
    m_stack = new QStackedWidget(this);
    m_properties = new NoteEditorProperties(container, m_stack);
    m_outline = new NoteEditorOutline(container, editorStateProvider, std::move(onHeadingSelected),
                                      m_stack);
    m_stack->addWidget(m_properties);
    m_stack->addWidget(m_outline);
    column->addWidget(m_stack, 1);

    const int initial = std::clamp(m_tabMemory.index.value_or(0), 0, 1);
    m_tabs->setCurrentIndex(initial);
    m_stack->setCurrentIndex(initial);
    updateTabLabels();
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        m_stack->setCurrentIndex(index);
        saveLastTabIndex(index);
    });
    QTimer::singleShot(0, this, [this] { loadLastTabIndex(); });
}

int NoteEditorPropertiesPanel::currentTab() const {
    return m_tabs->currentIndex();
}

void NoteEditorPropertiesPanel::setCurrentTab(int index) {
    m_tabs->setCurrentIndex(index);
}

void NoteEditorPropertiesPanel::loadLastTabIndex() {
    QSettings settings;
    bool ok = false;
    const int stored = settings.value(kLastTabPreferenceKey).toInt(&ok);
    if (settings.status() != QSettings::NoError || !ok || stored < 0 || stored > 1) {
        m_tabMemory.index = 0;
        return;
    }
    m_tabMemory.index = stored;
    if (m_tabs->currentIndex() != stored) {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(stored);
        m_stack->setCurrentIndex(stored);
    }
}

void NoteEditorPropertiesPanel::saveLastTabIndex(int index) {
    QSettings settings;
    settings.setValue(kLastTabPreferenceKey, index);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        m_tabMemory.index = index;
}

void NoteEditorPropertiesPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateTabLabels();
}

void NoteEditorPropertiesPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        updateTabLabels();
}

void NoteEditorPropertiesPanel::updateTabLabels() {
    const AppTheme& theme = AppTheme::current();
    m_textsShown = width() / 2.0 >= DesktopCompactContext::listTabTextMinSlotWidth(theme);
    const int iconSize = int(std::lround(DesktopCompactContext::listTabSecondaryIconSize(theme)));
    const QColor color = theme.colors.onSurfaceVariant;
    m_tabs->setIconSize(QSize(iconSize, iconSize));
    m_tabs->setTabIcon(0, QIcon(rowIcon(RowIcon::info, iconSize, color)));
    m_tabs->setTabIcon(1, QIcon(rowIcon(RowIcon::outline, iconSize, color)));
    const QString properties = tr("Properties");
    const QString outline = tr("Outline");
    m_tabs->setTabText(0, m_textsShown ? properties : QString());
    m_tabs->setTabText(1, m_textsShown ? outline : QString());
    m_tabs->setTabToolTip(0, properties);
    m_tabs->setTabToolTip(1, outline);
}
