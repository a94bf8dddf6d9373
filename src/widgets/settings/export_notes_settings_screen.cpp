/*
 * Builds the notes export form and carries out the export it describes. Field changes are written
 * into m_form, and render() copies that form back into the widgets, so the form is the one record
 * of what will be exported. The run button starts _runExport(), a coroutine that waits for the
 * space list, has the service write an archive, asks for a destination and saves a copy there. The
 * busy flag keeps a second run or a reset from starting meanwhile. Its outcome appears as an
 * inline error or a result card.
 */
#include "widgets/settings/export_notes_settings_screen.h"

#include "analytics/analytics_service.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "services/settings/notes_exchange_service.h"
#include "utils/save_folder.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/settings/settings_tiles.h"
#include "widgets/common/tag_input_widget.h"
#include "widgets/settings/exchange_widgets.h"

#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the fields first, then connects their signals, and last fills in texts and values,
// because retranslatePage() and render() use every field pointer without checking it.
ExportNotesSettingsScreen::ExportNotesSettingsScreen(ProviderContainer& container, bool embedded,
                                                     QWidget* parent)
    : ExchangePage(container, embedded, [] { return tr("Export notes"); }, parent) {
    setObjectName(QStringLiteral("exportNotesSettingsScreen"));
    // The dialogs provider is read on each pick, not here. The lambda holds the container's
    // address, so the container must outlive both date fields.
    auto picker = [owner = &container](QWidget* context, QDate initial, QDate first, QDate last) {
        return owner->read(exchangeFileDialogsProvider).pickDate(context, initial, first, last);
    };

    // Created without a parent, like the other fields; adding it to the layout is what gives it an
    // owner.
    m_start = new ExchangeDateField;
    m_start->setObjectName(QStringLiteral("exportStartDate"));
    m_start->setDatePicker(picker);
    sections()->addWidget(m_start);

    m_moreHeader = new ExchangeMoreOptionsHeader;
    sections()->addWidget(m_moreHeader);
    m_more = new QWidget;
    m_more->setObjectName(QStringLiteral("exportMoreOptions"));
    auto* more = new QVBoxLayout(m_more);
    more->setContentsMargins(0, 0, 0, 0);
    more->setSpacing(20);
    m_end = new ExchangeDateField;
    m_end->setObjectName(QStringLiteral("exportEndDate"));
    m_end->setDatePicker(picker);
    // Evaluated through m_form when called, so it follows later edits: with a start date of 10
    // March and no end date, the end calendar opens on 10 March.
    m_end->setFallbackInitialDate([this] { return m_form.startDate; });
    more->addWidget(m_end);

    m_tags = new TagInputWidget;
    m_tags->setObjectName(QStringLiteral("exportTagFilter"));
    m_tags->setMaxTags(10);
    const LabelledField tags = labelledField(m_tags);
    m_tagsLabel = tags.label;
    m_tagsHelp = tags.help;
    more->addWidget(tags.box);

    m_tagRoot = new TagInputWidget;
    m_tagRoot->setObjectName(QStringLiteral("exportTagPathRoot"));
    // The form keeps the root as a tag list, and this limit holds the input to a single entry.
    m_tagRoot->setMaxTags(1);
    const LabelledField root = labelledField(m_tagRoot);
    m_tagRootLabel = root.label;
    m_tagRootHelp = root.help;
    more->addWidget(root.box);

    m_space = new ExchangeSpaceNameField(container, ExchangeSpaceFieldMode::exportFilter);
    m_space->setObjectName(QStringLiteral("exportSpaceField"));
    more->addWidget(m_space);
    sections()->addWidget(m_more);

    connect(m_start, &ExchangeDateField::dateChanged, this, [this](std::optional<QDate> date) {
        m_form.startDate = date;
        render();
    });
    connect(m_end, &ExchangeDateField::dateChanged, this, [this](std::optional<QDate> date) {
        m_form.endDate = date;
        render();
    });
    m_tags->setOnChanged([this](const QStringList& tags) {
        m_form.tags = tags;
        m_tags->setTags(tags);
        render();
    });
    m_tagRoot->setOnChanged([this](const QStringList& tags) {
        m_form.tagPathRoot = tags;
        m_tagRoot->setTags(tags);
        render();
    });
    connect(m_space, &ExchangeSpaceNameField::tokenChosen, this, [this](const QString& token) {
        m_form.spaceToken = token;
        m_space->setToken(token);
        render();
    });
    // The header only reports the click; its expanded state is flipped here, and render() then
    // shows or hides the options to match.
    connect(m_moreHeader, &ExchangeMoreOptionsHeader::toggled, this, [this] {
        m_moreHeader->setExpanded(!m_moreHeader->isExpanded());
        render();
    });
    connect(resetButton(), &QPushButton::clicked, this, [this] { _resetForm(); });
    connect(runButton(), &QPushButton::clicked, this,
            [this] { fireAndForget(_runExport(), QStringLiteral("[Settings] export notes")); });
    retranslatePage();
    render();
}

// Sets texts only and leaves the form's values alone, so it can run again at any time after the
// fields exist.
void ExportNotesSettingsScreen::retranslatePage() {
    m_start->setLabel(tr("Start date"));
    m_start->setHelpText(tr("Only export notes updated after this date. Leave empty for no lower "
                            "bound."));
    m_end->setLabel(tr("End date"));
    m_end->setHelpText(tr("Only export notes updated before this date. Leave empty for no upper "
                          "bound."));
    const QString hint = tr("Enter tag (supports hierarchy, e.g., Work/Project)");
    m_tagsLabel->setLabel(tr("Tag filter"));
    m_tags->setHintText(hint);
    m_tagsHelp->setText(tr("Only export notes containing these tags. Hierarchical tags are "
                           "supported (e.g. ROOT/project)."));
    m_tagRootLabel->setLabel(tr("Tag path root"));
    m_tagRoot->setHintText(hint);
    m_tagRootHelp->setText(tr("Maps hierarchical tags to folder paths. Example: ROOT/project/abc "
                              "with root=ROOT becomes project/abc."));
    m_space->setLabel(tr("Filter by space"));
    m_space->setHelpText(tr("Export only notes in this space; choose Inbox for notes with no "
                            "space; choose All to skip space filtering."));
    resetButton()->setText(tr("Reset"));
    setRunButton(tr("Run export"), SettingsIcons::download());
}

// Call this after every change to m_form or to the header's expanded state; widgets are not
// updated otherwise.
void ExportNotesSettingsScreen::render() {
    m_start->setDate(m_form.startDate);
    m_end->setDate(m_form.endDate);
    m_tags->setTags(m_form.tags);
    m_tagRoot->setTags(m_form.tagPathRoot);
    m_space->setToken(m_form.spaceToken);
    m_moreHeader->setConfigured(m_form.hasConfiguredMoreOptions());
    // Collapsing only hides these fields. Their values stay in m_form and still apply to the
    // export, which is why the header is told when any are set.
    m_more->setVisible(m_moreHeader->isExpanded());
}

void ExportNotesSettingsScreen::_resetForm() {
    // A run builds its options from m_form after waiting for the space list, so a reset in between
    // would change what gets exported.
    if (isBusy())
        return;
    m_form = ExportNotesForm{};
    for (ExchangeHelpText* help : findChildren<ExchangeHelpText*>())
        help->hide();
    m_moreHeader->setExpanded(false);
    setInlineError(QString());
    setResultCard(nullptr);
    render();
}

QCoro::Task<void> ExportNotesSettingsScreen::_runExport() {
    if (isBusy())
        co_return;
    // Checked before the page turns busy, so this exit has no busy state to undo. A start of 10
    // May with an end of 3 May stops here, and the card of an earlier run is removed.
    if (m_form.hasInvertedDates()) {
        setInlineError(tr("Start date cannot be later than end date"));
        setResultCard(nullptr);
        co_return;
    }
    // The page can be destroyed during any wait below, so self is tested after each co_await
    // before members are touched. The local container reference stays usable without going through
    // this.
    QPointer<ExportNotesSettingsScreen> self(this);
    ProviderContainer& container = m_container;
    setBusy(true);
    setInlineError(QString());
    setResultCard(nullptr);
    const std::optional<SpaceListWithCountOut> spaces = co_await requireSpaceListReady(container);
    if (!self)
        co_return;
    // The options are built against the space list, so the run ends here without one. This exit
    // must clear the busy state itself, as it skips the end of the function.
    if (!spaces) {
        setResultCard(new ExchangeResultCard(
            ExchangeResultTone::error, tr("Export failed"),
            tr("Space list is not loaded yet. Please try again in a moment."), {}));
        setBusy(false);
        co_return;
    }
    try {
        // Inside the try block, so an exception while building the options also ends in the error
        // card.
        const ExportNotesOptions options = buildExportNotesOptions(m_form, *spaces);
        auto& service = container.read(notesExchangeServiceProvider);
        // Each call is made before its co_await: g++ 12 destroys a temporary inside a
        // co_await twice.
        auto exporting = service.exportNotes(options);
        const QString archive = co_await std::move(exporting);
        if (!self)
            co_return;
        const QString name = NotesExchangeService::suggestedArchiveName(archive);
        const QString title = tr("Choose export destination");
        const QString suggested = SaveFolder::suggestedPath(name);
        auto choosing =
            container.read(exchangeFileDialogsProvider).chooseSaveFile(this, title, suggested);
        const std::optional<QString> destination = co_await std::move(choosing);
        if (!self)
            co_return;
        // A cancelled dialog is not a failure: no card is shown, and the run just leaves the busy
        // state.
        if (destination) {
            auto saving = service.saveArchiveAs(archive, *destination);
            co_await std::move(saving);
            // Comes before the self test so that the saved file is remembered even if the page
            // closed during the save.
            SaveFolder::rememberSavedFile(*destination);
            if (!self)
                co_return;
            // The file the user saved, under the name given in the dialog.
            setResultCard(
                new ExchangeResultCard(ExchangeResultTone::success, tr("Export completed"),
                                       tr("File name: ") + QFileInfo(*destination).fileName(), {}));
        }
    } catch (const std::exception& error) {
        // Logged before the self test, so a failure is recorded even when the page is gone; the
        // analytics event and the card need the page to be alive.
        appLog().error(QStringLiteral("exporting notes failed: "), error);
        if (!self)
            co_return;
        const QString text = errorText(error);
        container.read(analyticsServiceProvider)
            .trackFailure(QStringLiteral("notes_export_fail"), std::current_exception(), text);
        setResultCard(new ExchangeResultCard(ExchangeResultTone::error, tr("Export failed"), text, {}));
    }
    // Shared end for success, cancel and failure while the page exists.
    if (self)
        setBusy(false);
}
