#include "app/feature_links.h"

#include "models/route_arguments.h"
#include "platform/state_container.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_notifier.h"
#include "widgets/common/feature_links.h"
#include "widgets/preview/note_preview_screen.h"
#include "widgets/properties/note_editor_properties_panel.h"
#include "widgets/update/optional_discovery_banner.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <memory>

namespace {

class FeatureLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        NoteEditorNotifier::Options options = NoteEditorNotifier::defaultOptions();
        options.saveDelayMs = 60000; // nothing is saved while the test runs
        container.overrideWith(noteEditorProvider, [options](Ref& ref) {
            return std::make_unique<NoteEditorNotifier>(ref, options);
        });
    }

    // Each link a feature hands another, built through the links as the features build them.
    struct Case {
        const char* name;
        std::function<QWidget*(const FeatureLinks&, ProviderContainer&, QWidget*)> build;
        std::function<bool(QWidget*)> isOwnersWidget;
    };
    std::vector<Case> widgetCases() const {
        const NotifierProvider<EditorStateNotifier>* state = &editorState;
        return {
            {"properties panel",
             [state](const FeatureLinks& links, ProviderContainer& c, QWidget* parent) {
                 return links.buildNotePropertiesPanel(c, *state, {}, parent);
             },
             [](QWidget* w) { return dynamic_cast<NoteEditorPropertiesPanel*>(w) != nullptr; }},
            {"preview",
             [](const FeatureLinks& links, ProviderContainer& c, QWidget* parent) {
                 NotePreviewArgs args;
                 args.content = QStringLiteral("# Title");
                 return links.buildNotePreview(c, args, parent);
             },
             [](QWidget* w) { return dynamic_cast<NotePreviewScreen*>(w) != nullptr; }},
            {"update banner",
             [](const FeatureLinks& links, ProviderContainer& c, QWidget* parent) {
                 return links.buildUpdateBanner(c, parent);
             },
             [](QWidget* w) { return dynamic_cast<OptionalDiscoveryBanner*>(w) != nullptr; }},
        };
    }

    ProviderContainer container;
    const NotifierProvider<EditorStateNotifier> editorState;
};

TEST_F(FeatureLinksTest, TheApplicationLinksEachPanelToTheFeatureThatOwnsIt) {
    provideFeatureLinks(container);
    const FeatureLinks& links = container.read(featureLinksProvider);
    QWidget host;
    for (const Case& c : widgetCases()) {
        SCOPED_TRACE(c.name);
        QWidget* built = c.build(links, container, &host);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->parentWidget(), &host);
        EXPECT_TRUE(c.isOwnersWidget(built));
    }
    EXPECT_TRUE(links.openRecentNotes);
    EXPECT_TRUE(links.openSpaceSelector);
    EXPECT_TRUE(links.createSpace);
    EXPECT_TRUE(links.focusNoteListSearch);
}

TEST_F(FeatureLinksTest, WithoutTheLinksAFeatureGetsEmptyStandInsAndOpensNothing) {
    const FeatureLinks& links = container.read(featureLinksProvider);
    QWidget host;
    for (const Case& c : widgetCases()) {
        SCOPED_TRACE(c.name);
        QWidget* built = c.build(links, container, &host);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->parentWidget(), &host);
        EXPECT_FALSE(c.isOwnersWidget(built));
    }
    links.showRecentNotes(&host, container);
    links.showSpaceSelector(&host, container);
    links.showCreateSpace(&host, container);
    links.focusNoteListSearchField(&host, container);
    EXPECT_EQ(host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 3);
}

} // namespace
