#include "providers/desktop_layout_notifier.h"

#include "platform/logger.h"
#include "support/stored_preference.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using testing_support::runTask;

namespace {

class DesktopLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        QSettings().sync();
    }
    void TearDown() override { Logger::instance().setObserver({}); }

    DesktopLayoutState startUp()
    {
        auto& layout = m_container.read(desktopLayoutProvider);
        runTask(layout.bootstrap());
        return layout.state();
    }

    ProviderContainer m_container;
};

TEST_F(DesktopLayoutTest, EmptyPreferencesGiveTheDefaultRecord)
{
    const DesktopLayoutState state = startUp();
    EXPECT_EQ(state, DesktopLayoutState{});
    EXPECT_EQ(state.navigationWidth, 280);
    EXPECT_EQ(state.noteListWidth, 240);
    EXPECT_EQ(state.propertiesWidth, 220);
    EXPECT_EQ(state.previewWidth, 360);
    EXPECT_FALSE(state.isNavigationOpen);
    EXPECT_TRUE(state.isPropertiesOpen);
    EXPECT_FALSE(state.isPreviewOpen);
    EXPECT_EQ(state.listTab, DesktopListTab::notes);
}

TEST_F(DesktopLayoutTest, StoredValuesAreClampedWhenLoaded)
{
    struct Case {
        const char* key;
        QVariant stored;
        double DesktopLayoutState::*field;
        double expected;
    } cases[] = {
        {"desktop_preview_width_v1", 1000.0, &DesktopLayoutState::previewWidth, 600},
        {"desktop_note_list_width_v1", 219.9, &DesktopLayoutState::noteListWidth, 220},
        {"desktop_navigation_width_v1", 500.0, &DesktopLayoutState::navigationWidth, 360},
        {"desktop_navigation_width_v1", 100.0, &DesktopLayoutState::navigationWidth, 180},
        {"desktop_properties_width_v1", 300.5, &DesktopLayoutState::propertiesWidth, 300.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QSettings().clear();
        QSettings().setValue(QLatin1String(c.key), c.stored);
        const DesktopLayoutState state = runTask(DesktopLayoutNotifier::loadPersistedState());
        EXPECT_DOUBLE_EQ(state.*c.field, c.expected);
    }
}

TEST_F(DesktopLayoutTest, StartUpBringsTheStoredLayoutIntoTheHolder)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("desktop_note_list_width_v1"), 300.0);
        settings.setValue(QStringLiteral("desktop_is_preview_open_v1"), true);
    }
    const DesktopLayoutState state = startUp();
    EXPECT_EQ(state.noteListWidth, 300);
    EXPECT_TRUE(state.isPreviewOpen);
    EXPECT_EQ(state.navigationWidth, 280);
}

TEST_F(DesktopLayoutTest, AValueOfTheWrongKindGivesTheWholeDefault)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("desktop_preview_width_v1"), 500.0);
        settings.setValue(QStringLiteral("desktop_is_preview_open_v1"), QStringLiteral("maybe"));
    }
    EXPECT_EQ(runTask(DesktopLayoutNotifier::loadPersistedState()), DesktopLayoutState{});
}

TEST_F(DesktopLayoutTest, WidthsChangeOnlyByHalfAPixelOrMoreAndArePersisted)
{
    auto& layout = m_container.read(desktopLayoutProvider);
    int changes = 0;
    m_container.listen(desktopLayoutProvider, &m_container, [&](const auto&, const auto&) { ++changes; });

    runTask(layout.setNoteListWidth(240.4));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("desktop_note_list_width_v1")));

    runTask(layout.setNoteListWidth(240.5));
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(layout.state().noteListWidth, 240.5);
    EXPECT_DOUBLE_EQ(QSettings().value(QStringLiteral("desktop_note_list_width_v1")).toDouble(), 240.5);

    runTask(layout.setNavigationWidth(100)); // clamps to 180, then to a change
    EXPECT_EQ(layout.state().navigationWidth, 180);
    runTask(layout.setNavigationWidth(50)); // clamps to the same 180: nothing
    EXPECT_EQ(changes, 2);
}

TEST_F(DesktopLayoutTest, FlagsWriteOnlyOnAChangeAndTheListTabIsNeverStored)
{
    auto& layout = m_container.read(desktopLayoutProvider);
    runTask(layout.setPreviewOpen(false)); // already closed
    EXPECT_FALSE(QSettings().contains(QStringLiteral("desktop_is_preview_open_v1")));
    runTask(layout.setPreviewOpen(true));
    runTask(layout.setPropertiesOpen(false));
    layout.setListTab(DesktopListTab::publish);
    EXPECT_EQ(layout.state().listTab, DesktopListTab::publish);

    // A restart reads the flags back and shows the notes tab again.
    const DesktopLayoutState restarted = runTask(DesktopLayoutNotifier::loadPersistedState());
    EXPECT_TRUE(restarted.isPreviewOpen);
    EXPECT_FALSE(restarted.isPropertiesOpen);
    EXPECT_EQ(restarted.listTab, DesktopListTab::notes);

    layout.ensureNotesTabBeforeNavigation();
    EXPECT_EQ(layout.state().listTab, DesktopListTab::notes);
}

TEST_F(DesktopLayoutTest, AFailedWriteKeepsTheNewValueAndOnlyLogs)
{
    auto& layout = m_container.read(desktopLayoutProvider);
    QStringList errors;
    {
        const testing_support::UnwritablePreferences unwritable;
        ASSERT_TRUE(unwritable.isInPlace());
        runTask(layout.setPreviewWidth(400));
        runTask(layout.setNavigationOpen(true));
        errors = unwritable.errors();
    }
    EXPECT_DOUBLE_EQ(layout.state().previewWidth, 400);
    EXPECT_TRUE(layout.state().isNavigationOpen);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(
        QStringLiteral("saving the desktop layout snapshot failed: preview_width")));
    EXPECT_TRUE(errors[1].startsWith(
        QStringLiteral("saving the desktop layout switch failed: navigation_open")));
}

} // namespace
