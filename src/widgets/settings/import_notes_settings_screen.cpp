#include "widgets/settings/import_notes_settings_screen.h"

#include "analytics/analytics_service.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/tag_tree_controller.h"
#include "services/settings/notes_exchange_service.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/settings/settings_tiles.h"
#include "widgets/settings/exchange_widgets.h"
#include "widgets/common/tag_input_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dropdown's order, which is not the wire order.
constexpr ImportNoteIdConflict kConflictOrder[] = {
    ImportNoteIdConflict::skip, ImportNoteIdConflict::overwrite, ImportNoteIdConflict::newCopy};

} // namespace

ImportNotesSettingsScreen::ImportNotesSettingsScreen(ProviderContainer& container, bool embedded,
                                                     QWidget* parent)
    : ExchangePage(container, embedded, [] { return tr("Import notes"); }, parent) {
    setObjectName(QStringLiteral("importNotesSettingsScreen"));

    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(8);
    m_sourceText = new QLabel;
    m_sourceText->setObjectName(QStringLiteral("importSourceText"));
    m_sourceText->setWordWrap(true);
    m_sourceText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextRole(m_sourceText, TextRole::BodyMedium);
    sourceRow->addWidget(m_sourceText, 1);
    m_chooseFile = new QPushButton;
    m_chooseFile->setObjectName(QStringLiteral("importChooseFile"));
    setAppButtonKind(m_chooseFile, AppButtonKind::Outlined);
    sourceRow->addWidget(m_chooseFile);
    m_chooseFolder = new QPushButton;
    m_chooseFolder->setObjectName(QStringLiteral("importChooseFolder"));
    setAppButtonKind(m_chooseFolder, AppButtonKind::Outlined);
    sourceRow->addWidget(m_chooseFolder);
    const LabelledField source = labelledField(sourceRow, true);
    m_sourceLabel = source.label;
    m_sourceHelp = source.help;
    sections()->addWidget(source.box);

    m_conflict = new AppAnchoredDropdownField;
    m_conflict->setObjectName(QStringLiteral("importConflictField"));
    const LabelledField conflict = labelledField(m_conflict);
    m_conflictLabel = conflict.label;
    m_conflictHelp = conflict.help;
    sections()->addWidget(conflict.box);

    m_moreHeader = new ExchangeMoreOptionsHeader;
    sections()->addWidget(m_moreHeader);
    m_more = new QWidget;
    m_more->setObjectName(QStringLiteral("importMoreOptions"));
    auto* more = new QVBoxLayout(m_more);
    more->setContentsMargins(0, 0, 0, 0);
    more->setSpacing(20);
    m_space = new ExchangeSpaceNameField(container, ExchangeSpaceFieldMode::importDefaultSpace);
    m_space->setObjectName(QStringLiteral("importDefaultSpaceField"));
    more->addWidget(m_space);
    m_forceLabel = new SettingsFieldLabel(QString(), [this] {
        m_forceHelp = !m_forceHelp;
        retranslatePage();
    });
    m_force = new SettingsSwitchListTile(m_forceLabel);
    m_force->setObjectName(QStringLiteral("importForceSwitch"));
    more->addWidget(m_force);

    m_appendTags = new TagInputWidget;
    m_appendTags->setObjectName(QStringLiteral("importAppendTags"));
    m_appendTags->setMaxTags(10);
    const LabelledField append = labelledField(m_appendTags);
    m_appendLabel = append.label;
    m_appendHelp = append.help;
    more->addWidget(append.box);

    m_tagRoot = new TagInputWidget;
    m_tagRoot->setObjectName(QStringLiteral("importTagPathRoot"));
    m_tagRoot->setMaxTags(1);
    const LabelledField root = labelledField(m_tagRoot);
    m_tagRootLabel = root.label;
    m_tagRootHelp = root.help;
    more->addWidget(root.box);
    sections()->addWidget(m_more);

    connect(m_chooseFile, &QPushButton::clicked, this,
            [this] { fireAndForget(_pickSourceFile(), QStringLiteral("[Settings] import file")); });
    connect(m_chooseFolder, &QPushButton::clicked, this, [this] {
        fireAndForget(_pickSourceFolder(), QStringLiteral("[Settings] import folder"));
    });
    m_conflict->setOnChanged([this](const QVariant& value) {
        m_form.conflict = ImportNoteIdConflict(value.toInt());
        render();
    });
    connect(m_space, &ExchangeSpaceNameField::tokenChosen, this, [this](const QString& token) {
        m_form.defaultSpaceToken = token;
        // With no default space the switch means nothing: it goes off with it.
        if (token == ExchangeSpaceToken::importUnset)
            m_form.forceDir = false;
        render();
    });
    connect(m_force, &SettingsSwitchListTile::changed, this, [this](bool value) {
        m_form.forceDir = value;
        render();
    });
    m_appendTags->setOnChanged([this](const QStringList& tags) {
        m_form.appendTags = tags;
        render();
    });
    m_tagRoot->setOnChanged([this](const QStringList& tags) {
        m_form.tagPathRoot = tags;
        render();
    });
    connect(m_moreHeader, &ExchangeMoreOptionsHeader::toggled, this, [this] {
        m_moreHeader->setExpanded(!m_moreHeader->isExpanded());
        render();
    });
    connect(resetButton(), &QPushButton::clicked, this, [this] { _resetForm(); });
    connect(runButton(), &QPushButton::clicked, this,
            [this] { fireAndForget(_runImport(), QStringLiteral("[Settings] import notes")); });
    retranslatePage();
    render();
}

QString ImportNotesSettingsScreen::_displaySourceLabel(const QString& path, bool isFolder) {
    QString shown = path;
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isFolder)
        return shown;
    return shown.mid(shown.lastIndexOf(QLatin1Char('/')) + 1);
}

void ImportNotesSettingsScreen::retranslatePage() {
    m_sourceLabel->setLabel(tr("Choose import source"));
    m_sourceHelp->setText(tr("Supports zip archives, a folder of markdown files, or a single .md "
                             "file."));
    m_chooseFile->setText(tr("Choose file"));
    m_chooseFolder->setText(tr("Choose folder"));
    m_conflictLabel->setLabel(tr("ID conflict strategy"));
    m_conflictHelp->setText(tr("Defines how to handle note ID conflicts between imported data "
                               "and local notes."));
    QList<AppAnchoredDropdownField::Entry> entries;
    for (ImportNoteIdConflict policy : kConflictOrder) {
        QString label;
        switch (policy) {
        case ImportNoteIdConflict::skip:
            label = tr("Skip existing notes");
            break;
        case ImportNoteIdConflict::overwrite:
            label = tr("Overwrite local notes");
            break;
        case ImportNoteIdConflict::newCopy:
            label = tr("Import as new copy");
            break;
        }
        entries.append({QVariant(int(policy)), label});
    }
    m_conflict->setEntries(entries);
    m_space->setLabel(tr("Default space"));
    m_space->setHelpText(tr("When METABLOCK has no valid space or a fallback is needed, imported "
                            "notes go here; choose Not specified to follow METABLOCK and system "
                            "rules."));
    m_forceLabel->setLabel(tr("Ignore space in METABLOCK"));
    m_force->setSubtitle(m_forceHelp ? tr("When enabled, always use the Default space above and "
                                          "ignore METABLOCK dir.")
                                     : QString());
    const QString hint = tr("Enter tag (supports hierarchy, e.g., Work/Project)");
    m_appendLabel->setLabel(tr("Append tags"));
    m_appendTags->setHintText(hint);
    m_appendHelp->setText(tr("Append these tags to every imported note without removing existing "
                             "tags."));
    m_tagRootLabel->setLabel(tr("Tag path root"));
    m_tagRoot->setHintText(hint);
    m_tagRootHelp->setText(tr("Maps hierarchical tags to folder paths. Example: ROOT/project/abc "
                              "with root=ROOT becomes project/abc."));
    resetButton()->setText(tr("Reset"));
    setRunButton(tr("Run import"), SettingsIcons::upload());
    render();
    // A success card follows the language; an error card keeps the words it was made with.
    if (m_result && m_result->counts)
        showResult(m_result);
}

void ImportNotesSettingsScreen::render() {
    m_sourceText->setText(m_source ? _displaySourceLabel(*m_source, m_sourceIsFolder)
                                   : tr("No import source selected yet"));
    m_conflict->setValue(QVariant(int(m_form.conflict)));
    m_space->setToken(m_form.defaultSpaceToken);
    m_force->setVisible(m_form.defaultSpaceToken != ExchangeSpaceToken::importUnset);
    m_force->setValue(m_form.forceDir);
    m_appendTags->setTags(m_form.appendTags);
    m_tagRoot->setTags(m_form.tagPathRoot);
    m_moreHeader->setConfigured(m_form.hasConfiguredMoreOptions());
    m_more->setVisible(m_moreHeader->isExpanded());
}

void ImportNotesSettingsScreen::showResult(std::optional<Result> result) {
    m_result = std::move(result);
    if (!m_result) {
        setResultCard(nullptr);
        return;
    }
    if (m_result->tone == ExchangeResultTone::success && m_result->counts) {
        const ImportNotesResult& counts = *m_result->counts;
        // Counters are 64-bit: shown exactly, never through a double.
        setResultCard(new ExchangeResultCard(
            ExchangeResultTone::success, tr("Import completed"), QString(),
            {{tr("Added"), QString::number(counts.added)},
             {tr("Skipped"), QString::number(counts.skipped)},
             {tr("Overwritten"), QString::number(counts.overwritten)},
             {tr("Copies"), QString::number(counts.copies)}}));
        return;
    }
    setResultCard(
        new ExchangeResultCard(m_result->tone, m_result->title, m_result->message, {}));
}

QCoro::Task<void> ImportNotesSettingsScreen::_pickSourceFile() {
    QPointer<ImportNotesSettingsScreen> self(this);
    // Made before the co_await: g++ 12 destroys a temporary inside a co_await twice.
    const QString title = tr("Choose file");
    auto choosing = m_container.read(exchangeFileDialogsProvider).chooseSourceFile(this, title);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!self || !path || path->isEmpty())
        co_return;
    m_source = *path;
    m_sourceIsFolder = false;
    setInlineError(QString());
    render();
}

QCoro::Task<void> ImportNotesSettingsScreen::_pickSourceFolder() {
    QPointer<ImportNotesSettingsScreen> self(this);
    const QString title = tr("Choose folder");
    auto choosing = m_container.read(exchangeFileDialogsProvider).chooseSourceFolder(this, title);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!self || !path || path->isEmpty())
        co_return;
    m_source = *path;
    m_sourceIsFolder = true;
    setInlineError(QString());
    render();
}

void ImportNotesSettingsScreen::_resetForm() {
    if (isBusy())
        return;
    m_form = ImportNotesForm{};
    m_source.reset();
    m_sourceIsFolder = false;
    m_forceHelp = false;
    for (ExchangeHelpText* help : findChildren<ExchangeHelpText*>())
        help->hide();
    m_moreHeader->setExpanded(false);
    setInlineError(QString());
    showResult(std::nullopt);
    retranslatePage();
}

QCoro::Task<void> ImportNotesSettingsScreen::_runImport() {
    if (isBusy())
        co_return;
    if (!m_source || m_source->isEmpty()) {
        setInlineError(tr("Please choose a zip, folder, or markdown file first"));
        showResult(std::nullopt);
        co_return;
    }
    QPointer<ImportNotesSettingsScreen> self(this);
    ProviderContainer& container = m_container;
    setBusy(true);
    setInlineError(QString());
    showResult(std::nullopt);
    const std::optional<SpaceListWithCountOut> spaces = co_await requireSpaceListReady(container);
    if (!self)
        co_return;
    if (!spaces) {
        showResult(Result{ExchangeResultTone::error, tr("Import failed"),
                          tr("Space list is not loaded yet. Please try again in a moment."),
                          std::nullopt});
        setBusy(false);
        co_return;
    }
    try {
        // A valid tag still typed in an input counts as entered.
        m_tagRoot->flushPendingInput();
        const std::optional<QString> pendingRoot = m_tagRoot->peekPendingValidTag();
        m_appendTags->flushPendingInput();
        const std::optional<QString> pendingAppend = m_appendTags->peekPendingValidTag();
        const ImportNotesOptions options =
            buildImportNotesOptions(m_form, *spaces, pendingRoot, pendingAppend);
        auto importing = container.read(notesExchangeServiceProvider).importNotes(*m_source, options);
        const ImportNotesResult counts = co_await std::move(importing);
        if (!self)
            co_return;
        showResult(Result{ExchangeResultTone::success, tr("Import completed"), QString(), counts});
        co_await _refreshNoteAndTagAfterImport();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("importing notes failed: "), error);
        if (!self)
            co_return;
        container.read(analyticsServiceProvider)
            .trackFailure(QStringLiteral("notes_import_fail"), std::current_exception(),
                          errorText(error));
        // The user reads the message; the type name is for the log and the report.
        showResult(Result{ExchangeResultTone::error, tr("Import failed"), errorMessage(error),
                          std::nullopt});
    }
    if (self)
        setBusy(false);
}

QCoro::Task<void> ImportNotesSettingsScreen::_refreshNoteAndTagAfterImport() {
    ProviderContainer& container = m_container;
    const FilterState filter = container.read(filterStateProvider).state();
    try {
        auto refreshing = container.read(noteListProvider).refresh(filter);
        co_await std::move(refreshing);
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("refreshing the note list after the import failed: "),
                         error);
    }
    try {
        co_await container.read(tagTreeStateProvider).refresh();
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("refreshing the tag tree after the import failed: "),
                         error);
    }
}
