#include "widgets/tag/note_tags_bar.h"

#include "l10n/app_localizations.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/note_editor_notifier.h"
#include "providers/space_list_notifier.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/space/app_space_dropdown_entries.h"
#include "widgets/tag/tag_input_widget.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// The note's space: the stored note's, or for a blank note the one it will be created in.
std::optional<QString> spaceOf(const NoteEditorState& state) {
    return state.noteDetail ? state.noteDetail->spaceId : state.draftSpaceId;
}

} // namespace

NoteTagsBar::NoteTagsBar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("noteTagsBar"));
    const AppLocalizations* l10n = AppLocalizations::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);

    m_spaceField = new AppAnchoredDropdownField(this);
    m_spaceField->setObjectName(QStringLiteral("noteSpaceField"));
    m_spaceField->setFixedWidth(180);
    m_spaceField->setOnChanged([this](const QVariant& value) { chooseSpace(value.toString()); });
    m_spaceLoading = SpaceListLoadingShared::propertiesDirectoryRow(this, this);
    m_spaceError = SpaceListLoadingShared::propertiesDirectoryError(
        this,
        [this] {
            fireAndForget(m_container.read(spaceListNotifierProvider).refresh(),
                          QStringLiteral("[NoteTagsBar] retry spaces"));
        },
        QString(), this);
    m_spaceErrorText = m_spaceError->findChild<QLabel*>(QStringLiteral("spaceFieldErrorText"));
    row->addWidget(m_spaceField, 0, Qt::AlignTop);
    row->addWidget(m_spaceLoading, 0, Qt::AlignTop);
    row->addWidget(m_spaceError, 0, Qt::AlignTop);

    m_tags = new TagInputWidget(this);
    m_tags->setMaxTags(kMaxTags);
    m_tags->setHintText(localizedText(l10n,
                                      QStringLiteral("Enter tag (supports hierarchy, e.g., "
                                                     "Work/Project)"),
                                      QStringLiteral("输入标签（支持层级，如：工作/项目）")));
    m_tags->setOnChanged([this](const QStringList& tags) {
        auto& session = m_container.read(noteEditorProvider);
        session.updateTags(tags);
        // The session may keep the list as it was; the input shows what it holds.
        m_tags->setTags(session.state().tags);
    });
    row->addWidget(m_tags, 1);

    m_tags->setTags(container.read(noteEditorProvider).state().tags);
    container.select(
        noteEditorProvider, this, [](const NoteEditorState& s) { return s.tags; },
        [this](const QStringList&, const QStringList& tags) { m_tags->setTags(tags); });
    container.select(
        noteEditorProvider, this, [](const NoteEditorState& s) { return spaceOf(s); },
        [this](const auto&, const auto&) { showSpace(); });
    container.listen(spaceListNotifierProvider, this,
                     [this](const auto&, const auto&) { showSpace(); });
    showSpace();
}

void NoteTagsBar::chooseSpace(const QString& value) {
    QString label;
    for (const auto& entry : m_spaceField->entries()) {
        if (entry.value.toString() == value)
            label = entry.label;
    }
    fireAndForget(m_container.read(noteEditorProvider)
                      .updateSpace(AppSpaceDropdownEntries::noteEditorSpaceIdForApi(value), label),
                  QStringLiteral("[NoteTagsBar] move note"));
}

void NoteTagsBar::showSpace() {
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    const SpaceListWithCountOut* data = spaces.value();
    m_spaceLoading->setVisible(!data && spaces.isLoading());
    m_spaceError->setVisible(!data && spaces.hasError());
    m_spaceField->setVisible(data != nullptr);
    if (spaces.hasError() && m_spaceErrorText)
        m_spaceErrorText->setText(errorText(spaces.error()));
    if (!data)
        return;
    const std::optional<QString> noteSpace = spaceOf(m_container.read(noteEditorProvider).state());
    const auto entries = AppSpaceDropdownEntries::forNoteEditorWithCurrent(
        noteSpace, AppLocalizations::of(this), *data);
    m_spaceField->setEntries(AppSpaceDropdownEntries::toFieldEntries(entries));
    m_spaceField->setValue(AppSpaceDropdownEntries::coerceNoteEditorSpaceId(noteSpace, entries));
}
