#pragma once

#include "models/settings/notes_exchange_options.h"
#include "widgets/settings/exchange_page.h"

class ExchangeDateField;
class ExchangeMoreOptionsHeader;
class ExchangeSpaceNameField;
class SettingsFieldLabel;
class TagInputWidget;

// Exports a selection of notes (update dates, tags, tag path root, space) into one zip archive
// the core writes, then saves a copy where the user chooses. `embedded`: the body of the
// desktop settings dialog's "/export" page; otherwise the page of "/settings/export".
class ExportNotesSettingsScreen final : public ExchangePage {
    Q_OBJECT

public:
    ExportNotesSettingsScreen(ProviderContainer& container, bool embedded,
                              QWidget* parent = nullptr);

    const ExportNotesForm& form() const { return m_form; }
    ExchangeDateField* startDateField() const { return m_start; }
    ExchangeDateField* endDateField() const { return m_end; }
    TagInputWidget* tagFilterInput() const { return m_tags; }
    TagInputWidget* tagPathRootInput() const { return m_tagRoot; }
    ExchangeSpaceNameField* spaceField() const { return m_space; }
    ExchangeMoreOptionsHeader* moreOptionsHeader() const { return m_moreHeader; }
    QWidget* moreOptions() const { return m_more; }

    QCoro::Task<void> _runExport();
    void _resetForm();

protected:
    void retranslatePage() override;

private:
    void render();

    ExportNotesForm m_form;
    ExchangeDateField* m_start;
    ExchangeMoreOptionsHeader* m_moreHeader;
    QWidget* m_more;
    ExchangeDateField* m_end;
    SettingsFieldLabel* m_tagsLabel;
    TagInputWidget* m_tags;
    ExchangeHelpText* m_tagsHelp;
    SettingsFieldLabel* m_tagRootLabel;
    TagInputWidget* m_tagRoot;
    ExchangeHelpText* m_tagRootHelp;
    ExchangeSpaceNameField* m_space;
};
