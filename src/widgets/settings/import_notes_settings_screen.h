#pragma once

#include "models/settings/notes_exchange_options.h"
#include "widgets/settings/exchange_page.h"

#include <optional>

class AppAnchoredDropdownField;
class ExchangeMoreOptionsHeader;
class ExchangeSpaceNameField;
class QLabel;
class QPushButton;
class SettingsFieldLabel;
class SettingsSwitchListTile;
class TagInputWidget;

// Imports notes from a zip archive, a folder of Markdown files (recursively) or one Markdown
// file through the core, with an id conflict policy, a default space, tags to append and a tag
// path root; shows the four counts and refreshes the note list and tag tree. `embedded`: the
// body of the desktop settings dialog's "/import" page; otherwise "/settings/import".
class ImportNotesSettingsScreen final : public ExchangePage {
    Q_OBJECT

public:
    ImportNotesSettingsScreen(ProviderContainer& container, bool embedded,
                              QWidget* parent = nullptr);

    const ImportNotesForm& form() const { return m_form; }
    std::optional<QString> sourcePath() const { return m_source; }
    QLabel* sourceText() const { return m_sourceText; }
    QPushButton* chooseFileButton() const { return m_chooseFile; }
    QPushButton* chooseFolderButton() const { return m_chooseFolder; }
    AppAnchoredDropdownField* conflictField() const { return m_conflict; }
    ExchangeMoreOptionsHeader* moreOptionsHeader() const { return m_moreHeader; }
    QWidget* moreOptions() const { return m_more; }
    ExchangeSpaceNameField* defaultSpaceField() const { return m_space; }
    SettingsSwitchListTile* forceSwitch() const { return m_force; }
    TagInputWidget* appendTagsInput() const { return m_appendTags; }
    TagInputWidget* tagPathRootInput() const { return m_tagRoot; }

    // "\" becomes "/"; a folder shows its whole path, a file its name.
    static QString _displaySourceLabel(const QString& path, bool isFolder);

    QCoro::Task<void> _pickSourceFile();
    QCoro::Task<void> _pickSourceFolder();
    QCoro::Task<void> _runImport();
    void _resetForm();

protected:
    void retranslatePage() override;

private:
    struct Result {
        ExchangeResultTone tone = ExchangeResultTone::success;
        QString title;
        QString message;
        std::optional<ImportNotesResult> counts;
    };

    void render();
    void showResult(std::optional<Result> result);
    QCoro::Task<void> _refreshNoteAndTagAfterImport();

    ImportNotesForm m_form;
    std::optional<QString> m_source;
    bool m_sourceIsFolder = false;
    std::optional<Result> m_result;

    SettingsFieldLabel* m_sourceLabel;
    QLabel* m_sourceText;
    QPushButton* m_chooseFile;
    QPushButton* m_chooseFolder;
    ExchangeHelpText* m_sourceHelp;
    SettingsFieldLabel* m_conflictLabel;
    AppAnchoredDropdownField* m_conflict;
    ExchangeHelpText* m_conflictHelp;
    ExchangeMoreOptionsHeader* m_moreHeader;
    QWidget* m_more;
    ExchangeSpaceNameField* m_space;
    SettingsFieldLabel* m_forceLabel;
    SettingsSwitchListTile* m_force;
    bool m_forceHelp = false;
    SettingsFieldLabel* m_appendLabel;
    TagInputWidget* m_appendTags;
    ExchangeHelpText* m_appendHelp;
    SettingsFieldLabel* m_tagRootLabel;
    TagInputWidget* m_tagRoot;
    ExchangeHelpText* m_tagRootHelp;
};
