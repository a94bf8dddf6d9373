#pragma once

#include "models/property_map.h"
#include "widgets/common/json_editor/logic/meta_yaml_serializer.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class JsonFormKeyboardAccessory;
class JsonNodeList;
class JsonPropertyEditModeRepository;
class JsonTreeController;
class ProviderContainer;
class JsonYamlSourceEditor;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The property editor the application places: a header (icon, title, mode toggle) over either
// the form or the YAML source text of the same map. The tree controller is the shared model:
// every valid parse of the source replaces the tree, and source mode can be left only when its
// text parses. The mode is one application-wide preference.
class JsonPropertyDualModeEditor final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Owned by the host; must outlive the editor.
        JsonTreeController* controller = nullptr;
        // The mode preference every property editor shares (the container's); must outlive
        // the editor.
        JsonPropertyEditModeRepository* modes = nullptr;
        QString title;
        bool enabled = true;
        // The host's map; applied whenever it changes.
        std::optional<PropertyMap> externalMap;
        // Every valid map parsed from the source text.
        std::function<void(const PropertyMap&)> onSourceMapChanged;
        // The exported map after each change of the tree made in form mode.
        std::function<void(const PropertyMap&)> onTreeMapChanged;
        std::optional<QMarginsF> contentPadding;
        // A 1-pixel outline with radius 4 around the body.
        bool outlinedBody = false;
        int parseDelayMs = 300;
        // The window's; with it the add-field card is the open modal surface while it shows.
        ProviderContainer* container = nullptr;
    };

    explicit JsonPropertyDualModeEditor(Options options, QWidget* parent = nullptr);
    ~JsonPropertyDualModeEditor() override;

    bool isSourceMode() const { return m_isSourceMode; }
    // As the mode toggle: leaves source mode only when its text parses.
    void toggleMode();
    // True when the tree now holds what is being edited (always in form mode); false when the
    // source text does not parse, whose error then shows under it.
    bool commitSourceToTree();

    void setEditingEnabled(bool enabled);
    bool isEditingEnabled() const { return m_options.enabled; }
    // The host's map changed (none: the host pushes nothing).
    void setExternalMap(const std::optional<PropertyMap>& map);

    QString sourceText() const { return m_sourceText; }
    const std::optional<MetaYamlParseError>& sourceParseError() const { return m_sourceParseResult; }
    JsonYamlSourceEditor* sourceEditor() const;
    // The form while it is shown.
    JsonNodeList* formList() const;
    QPushButton* toggleButton() const { return m_toggle; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }
    // The host sets its title again when the language changes.
    void setTitle(const QString& title);

protected:
    void changeEvent(QEvent* event) override;

private:
    void enterSourceMode();
    void setSourceMode(bool source);
    void rebuildBody();
    void replaceRootsGuarded(const PropertyMap& map);
    void dropHiddenForm();
    void onSourceTextChanged(const QString& text);
    void onSourceValidMapChanged(const PropertyMap& map);
    void onSourceParseError(const std::optional<MetaYamlParseError>& error);
    void refreshChrome();
    static bool mapsEqual(const PropertyMap& a, const PropertyMap& b);

    Options m_options;
    QPointer<JsonTreeController> m_controller;
    bool m_isSourceMode = false;
    QString m_sourceText;
    std::optional<PropertyMap> m_lastValidSourceMap;
    std::optional<MetaYamlParseError> m_sourceParseResult;
    bool m_applyingTreeUpdate = false;

    QLabel* m_icon = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_toggle = nullptr;
    QWidget* m_bodyBox = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPointer<JsonYamlSourceEditor> m_sourceEditor;
    QPointer<JsonNodeList> m_formList;
    QPointer<JsonFormKeyboardAccessory> m_accessory;
};
