#pragma once

#include "models/note_editor_state.h"
#include "models/property_map.h"
#include "platform/service_provider.h"
#include "platform/state_container.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppAnchoredDropdownField;
class EditorStateNotifier;
class JsonPropertyDualModeEditor;
class JsonTreeController;
class NoteEditorOutline;
class QLabel;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class TagInputWidget;

// Hosts the property editor for the open note's property map and keeps the two in step: every
// edit goes to the open-note session (saved 500 ms later); a map the session gets from
// elsewhere (a save, a reload) is pushed into the editor unless it already shows it. A
// different note gets a fresh controller and editor.
class NoteMetaSection final : public QWidget {
    Q_OBJECT

public:
    NoteMetaSection(ProviderContainer& container, QWidget* parent = nullptr);
    ~NoteMetaSection() override;

    JsonPropertyDualModeEditor* editor() const;
    JsonTreeController* controller() const { return m_controller.get(); }
    std::optional<QString> noteId() const { return m_noteId; }
    const std::optional<PropertyMap>& externalMetaOverride() const { return m_override; }
    // Says that the stored properties cannot be shown; visible only then.
    QLabel* unshownNotice() const { return m_unshown; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildForNote(const std::optional<QString>& noteId);
    void syncMetaFromProvider(const NoteEditorState& previous, const NoteEditorState& next);
    void applyExternalMetaIfNeeded(const PropertyMap& map);
    void commitMetaToProvider(const PropertyMap& map);
    void syncEnabled();
    void retranslateUi();

    ProviderContainer& m_container;
    std::optional<QString> m_noteId;
    std::unique_ptr<JsonTreeController> m_controller;
    QPointer<JsonPropertyDualModeEditor> m_editor;
    std::optional<PropertyMap> m_override;
    QVBoxLayout* m_layout;
    QLabel* m_unshown;
};

// The open note's space, tags, property map, times and character count.
class NoteEditorProperties final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxTags = 10;

    NoteEditorProperties(ProviderContainer& container, QWidget* parent = nullptr);

    AppAnchoredDropdownField* spaceField() const { return m_spaceField; }
    QWidget* spaceLoadingRow() const { return m_spaceLoading; }
    QWidget* spaceErrorRow() const { return m_spaceError; }
    TagInputWidget* tagInput() const { return m_tags; }
    NoteMetaSection* metaSection() const { return m_meta; }
    QLabel* createdValue() const { return m_createdValue; }
    QLabel* updatedValue() const { return m_updatedValue; }
    QLabel* deletedValue() const { return m_deletedValue; }
    QWidget* createdRow() const { return m_createdRow; }
    QWidget* deletedRow() const { return m_deletedRow; }
    QLabel* characterCountValue() const { return m_countValue; }

    // As choosing an entry of the space dropdown.
    void applyDirectoryChange(const QString& value);

    // "N characters": N is the body's length in UTF-16 code units.
    static QString characterCountText(const QString& body);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void refresh();
    void showSpace();

    ProviderContainer& m_container;
    QLabel* m_spaceLabel;
    QLabel* m_tagsLabel;
    QLabel* m_createdLabel;
    QLabel* m_updatedLabel;
    QLabel* m_deletedLabel;
    QLabel* m_countLabel;
    AppAnchoredDropdownField* m_spaceField;
    QWidget* m_spaceLoading;
    QWidget* m_spaceError;
    QLabel* m_spaceErrorText = nullptr;
    TagInputWidget* m_tags;
    NoteMetaSection* m_meta;
    QWidget* m_timesBlock;
    QWidget* m_createdRow;
    QWidget* m_deletedRow;
    QWidget* m_deletedDivider;
    QLabel* m_createdValue;
    QLabel* m_updatedValue;
    QLabel* m_deletedValue;
    QLabel* m_countValue;
};

// The last tab the properties panel showed in this window, before the preferences are read.
struct PropertiesPanelTabMemory {
    std::optional<int> index;
};

inline const ServiceProvider<PropertiesPanelTabMemory> propertiesPanelTabMemoryProvider;

// The editor's side panel: a Properties tab and an Outline tab. The last tab chosen is kept
// for the window (PropertiesPanelTabMemory) and in the preferences.
class NoteEditorPropertiesPanel final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kLastTabPreferenceKey =
        QStringLiteral("note_editor_properties_panel_last_tab_index");

    NoteEditorPropertiesPanel(ProviderContainer& container,
                              const NotifierProvider<EditorStateNotifier>& editorStateProvider,
                              std::function<void()> onHeadingSelected = {},
                              QWidget* parent = nullptr);

    int currentTab() const;
    void setCurrentTab(int index);
    QTabBar* tabBar() const { return m_tabs; }
    NoteEditorProperties* properties() const { return m_properties; }
    NoteEditorOutline* outline() const { return m_outline; }
    // Whether the tabs show their texts (half the panel at least the minimum text width).
    bool tabTextsShown() const { return m_textsShown; }

    std::optional<int> cachedTabIndex() const { return m_tabMemory.index; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadLastTabIndex();
    void saveLastTabIndex(int index);
    void updateTabLabels();

    PropertiesPanelTabMemory& m_tabMemory;
    QTabBar* m_tabs;
    QStackedWidget* m_stack;
    NoteEditorProperties* m_properties;
    NoteEditorOutline* m_outline;
    bool m_textsShown = true;
};
