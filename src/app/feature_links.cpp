#include "app/feature_links.h"

#include "platform/async_task.h"
#include "platform/state_container.h"
#include "widgets/common/feature_links.h"
#include "widgets/common/settings/settings_external_pages.h"
#include "widgets/editor/note_editor_font_size_dialog.h"
#include "widgets/fonts/font_settings_screen.h"
#include "widgets/note_list/recent_opened_notes_switcher.h"
#include "widgets/preview/note_preview_screen.h"
#include "widgets/properties/note_editor_properties_panel.h"
#include "widgets/publish/deploy_settings_screen.h"
#include "widgets/spaces/open_space_selector.h"
#include "widgets/spaces/space_dialogs.h"
#include "widgets/update/optional_discovery_banner.h"

void provideFeatureLinks(ProviderContainer& container) {
    container.overrideWith(featureLinksProvider, [](Ref&) {
        auto links = std::make_shared<FeatureLinks>();
        links->notePropertiesPanel = [](ProviderContainer& owner,
                                        const NotifierProvider<EditorStateNotifier>& editorState,
                                        std::function<void()> onHeadingSelected,
                                        QWidget* parent) -> QWidget* {
            return new NoteEditorPropertiesPanel(owner, editorState, std::move(onHeadingSelected),
                                                 parent);
        };
        links->notePreview = [](ProviderContainer& owner, const NotePreviewArgs& args,
                                QWidget* parent) -> QWidget* {
            return new NotePreviewScreen(owner, args, parent);
        };
        links->updateBanner = [](ProviderContainer& owner, QWidget* parent) -> QWidget* {
            return new OptionalDiscoveryBanner(owner, parent);
        };
        links->openRecentNotes = [](QWidget* context, ProviderContainer& owner,
                                    EditorPickActions editor) {
            OpenRecentOpenedNotes::openFrom(context, owner, std::move(editor));
        };
        links->openSpaceSelector = [](QWidget* context, ProviderContainer& owner) {
            fireAndForget(openSpaceSelector(context, owner),
                          QStringLiteral("[CommandPalette] switch space"));
        };
        links->createSpace = [](QWidget* context, ProviderContainer& owner) {
            CreateAppSpace::show(context, owner);
        };
        links->editorFontSizeControls = [](ProviderContainer& owner, QWidget* parent) -> QWidget* {
            return new NoteEditorFontSizeControls(owner, true, parent);
        };
        return links;
    });
    // The deploy targets page belongs to the publish feature and the font page to the fonts
    // feature; the settings reach them here.
    container.overrideWith(settingsExternalPagesProvider, [](Ref& ref) {
        auto pages = std::make_shared<SettingsExternalPages>();
        ProviderContainer* owner = &ref.container();
        pages->deploy = [owner](bool embedded) -> QWidget* {
            return new DeploySettingsScreen(*owner, embedded);
        };
        pages->font = [owner](bool embedded) -> QWidget* {
            return new FontSettingsScreen(*owner, embedded);
        };
        return pages;
    });
}
