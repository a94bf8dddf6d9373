#include "providers/command_shortcut_providers.h"

#include "platform/app_error.h"
#include "providers/app_modal_layer_coordinator.h"
#include "services/command_shortcuts/command_shortcuts_repository.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace testing_support;

const QString kBold = QStringLiteral("editor.cmd.bold");
const QString kItalic = QStringLiteral("editor.cmd.italic");
const QString kLink = QStringLiteral("editor.cmd.link");

class CommandShortcutBindingsNotifierTest : public ::testing::Test {
protected:
    QString folder = makeTempDir(QStringLiteral("bindings"));
    ProviderContainer container;

    void SetUp() override {
        writeFile(defaultsFile(), R"({"editor.cmd.bold": "ctrl+b", "editor.cmd.italic": "ctrl+i"})");
        container.overrideWith(defaultCommandShortcutsLoaderProvider, [this](Ref&) {
            return std::make_shared<DefaultCommandShortcutsLoader>(defaultsFile());
        });
        container.overrideWith(userCommandShortcutsRepositoryProvider, [this](Ref&) {
            return std::make_shared<UserCommandShortcutsRepository>(
                UserCommandShortcutsRepository::Environment{[folder = folder] { return folder; }});
        });
    }

    QString defaultsFile() const { return folder + QStringLiteral("/defaults.json"); }
    QString userFile() const { return folder + QStringLiteral("/user/user_command_shortcuts.json"); }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    static QByteArray readFile(const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    CommandShortcutBindingsNotifier& notifier() {
        return container.read(commandShortcutBindingsProvider);
    }
    const CommandShortcutBindings& loaded() {
        EXPECT_TRUE(waitUntil([this] { return notifier().state().hasValue(); }));
        return notifier().bindingsOrEmpty();
    }
    std::optional<QString> holder(const char* chord) {
        return loaded().commandForActivator(*ChordParser::tryParse(QString::fromUtf8(chord)));
    }
};

TEST_F(CommandShortcutBindingsNotifierTest, AnEmptyTableStandsInWhileLoading) {
    auto& bindings = notifier();
    EXPECT_TRUE(bindings.state().isLoading());
    EXPECT_TRUE(bindings.bindingsOrEmpty().activatorToCommandId.isEmpty());
    EXPECT_EQ(loaded().labelFor(kBold), QStringLiteral("Ctrl+B"));
}

TEST_F(CommandShortcutBindingsNotifierTest, SettingAChordStoresItUnlessAnotherCommandHoldsIt) {
    loaded();
    // Held by bold: refused, nothing written.
    EXPECT_EQ(runTask(notifier().setUserChord(QStringLiteral("ctrl+b"), kItalic)), kBold);
    EXPECT_FALSE(QFile::exists(userFile()));
    // The command's own current chord is stored as its own.
    EXPECT_EQ(runTask(notifier().setUserChord(QStringLiteral("ctrl+b"), kBold)), std::nullopt);
    EXPECT_EQ(readFile(userFile()), QByteArray("{\n  \"editor.cmd.bold\": \"ctrl+b\"\n}\n"));
    // A free chord: stored, and the table follows.
    EXPECT_EQ(runTask(notifier().setUserChord(QStringLiteral("ctrl+shift+k"), kLink)),
              std::nullopt);
    EXPECT_EQ(holder("ctrl+shift+k"), kLink);
    EXPECT_EQ(loaded().labelFor(kLink), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(loaded().userChordByCommandId.value(kLink), QStringLiteral("ctrl+shift+k"));
}

TEST_F(CommandShortcutBindingsNotifierTest, ClearingAnOverrideFallsBackToTheDefault) {
    writeFile(userFile(), R"({"editor.cmd.italic": "alt+i"})");
    EXPECT_EQ(holder("alt+i"), kItalic);
    EXPECT_EQ(holder("ctrl+i"), std::nullopt);
    runTask(notifier().clearUserOverride(kItalic));
    EXPECT_EQ(holder("ctrl+i"), kItalic);
    EXPECT_EQ(readFile(userFile()), QByteArray("{}\n"));
}

TEST_F(CommandShortcutBindingsNotifierTest, TwoQuickRecordingsOfOneChordCannotBothBeStored) {
    loaded();
    auto first = notifier().setUserChord(QStringLiteral("alt+x"), kLink);
    auto second = notifier().setUserChord(QStringLiteral("alt+x"), kItalic);
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    EXPECT_EQ(runTask(std::move(second)), kLink);
    EXPECT_EQ(holder("alt+x"), kLink);
    EXPECT_EQ(readFile(userFile()), QByteArray("{\n  \"editor.cmd.link\": \"alt+x\"\n}\n"));
}

TEST_F(CommandShortcutBindingsNotifierTest, AMalformedUserFileIsReportedAndKept) {
    const QByteArray broken = R"({"editor.cmd.italic": "alt+i",})";
    writeFile(userFile(), broken);
    const CommandShortcutBindings& bindings = loaded();
    EXPECT_TRUE(bindings.userFileProblem.contains(QStringLiteral("user_command_shortcuts.json")));
    // The defaults still work.
    EXPECT_EQ(holder("ctrl+i"), kItalic);
    // A recording is refused rather than replacing the user's file.
    EXPECT_THROW(runTask(notifier().setUserChord(QStringLiteral("alt+l"), kLink)), GenericError);
    EXPECT_THROW(runTask(notifier().clearUserOverride(kItalic)), GenericError);
    EXPECT_EQ(readFile(userFile()), broken);
    // Mended by hand: the next reload uses it and the problem goes.
    writeFile(userFile(), R"({"editor.cmd.italic": "alt+i"})");
    runTask(notifier().reload());
    EXPECT_TRUE(loaded().userFileProblem.isEmpty());
    EXPECT_EQ(holder("alt+i"), kItalic);
}

TEST(CommandShortcutScopeSnapshot, FollowsFocusModalAndRecording) {
    ProviderContainer container;
    using S = ShortcutScope;
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider), S::app | S::nothingUnsaved);
    container.read(commandShortcutFocusScopeProvider).setEditorFocused(true);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider),
              S::app | S::editor | S::nothingUnsaved);
    container.read(commandShortcutFocusScopeProvider).setNoteListFocused(true);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider),
              S::app | S::editor | S::noteList | S::nothingUnsaved);

    bool opened = false;
    auto open = container.read(appModalLayerCoordinatorProvider)
                    .requestOpen(AppModalSurfaceId::commandPalette, [&]() -> QCoro::Task<void> {
                        opened = true;
                        co_return;
                    });
    ASSERT_TRUE(runTask(std::move(open)));
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider),
              S::palette | S::nothingUnsaved);
    container.read(commandPaletteShortcutRecordingProvider).setActive(true);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider), ShortcutScopes());
    container.read(commandPaletteShortcutRecordingProvider).setActive(false);
    container.read(appModalLayerCoordinatorProvider).notifyClosed(AppModalSurfaceId::commandPalette);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider),
              S::app | S::editor | S::noteList | S::nothingUnsaved);
}

// Under a card, a sheet or a dialog only quitting may fire, and not over a form or over a page
// inside the surface that holds unsaved input.
TEST(CommandShortcutScopeSnapshot, AModalSurfaceWithoutUnsavedInputLetsTheQuitChordThrough) {
    using S = ShortcutScope;
    struct Case {
        AppModalSurfaceId surface;
        bool unsavedPage; // a page inside it holds typed input (a deploy token)
        bool quitFires;
    } cases[] = {
        {AppModalSurfaceId::desktopSettings, false, true},
        {AppModalSurfaceId::desktopSettings, true, false},
        {AppModalSurfaceId::recentOpenedSheet, false, true},
        {AppModalSurfaceId::spaceSelectorOverlay, false, true},
        {AppModalSurfaceId::findReplaceOverlay, false, true},
        {AppModalSurfaceId::spaceEdit, false, false},
        {AppModalSurfaceId::pdfExportOptions, false, false},
        {AppModalSurfaceId::insertImageDialog, false, false},
        {AppModalSurfaceId::createSpace, false, true},
        {AppModalSurfaceId::createSpace, true, false},
        {AppModalSurfaceId::publishSiteForm, true, false},
        {AppModalSurfaceId::addFieldCard, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.surface).toStdString() + (c.unsavedPage ? " unsaved" : ""));
        ProviderContainer container;
        const int page = 0;
        container.read(modalUnsavedInputProvider).setUnsaved(&page, c.unsavedPage);
        auto open = container.read(appModalLayerCoordinatorProvider)
                        .requestOpen(c.surface, []() -> QCoro::Task<void> { co_return; });
        ASSERT_TRUE(runTask(std::move(open)));
        EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider),
                  c.quitFires ? S::modal | S::nothingUnsaved : ShortcutScopes(S::modal));
        if (c.unsavedPage) {
            container.read(modalUnsavedInputProvider).setUnsaved(&page, false);
            EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider),
                      S::modal | S::nothingUnsaved)
                << "once the page's input is saved or gone";
        }
    }
}

// Typed input on a page (the deploy page of a narrow window) keeps the quit chord off as a
// form does; a card opened from a form keeps the form open beneath it and its input counts.
TEST(CommandShortcutScopeSnapshot, UnsavedInputOnAPageOrBeneathACardKeepsQuittingOff) {
    using S = ShortcutScope;
    ProviderContainer container;
    const int page = 0;
    container.read(modalUnsavedInputProvider).setUnsaved(&page, true);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider), ShortcutScopes(S::app));
    container.read(modalUnsavedInputProvider).setUnsaved(&page, false);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider), S::app | S::nothingUnsaved);

    auto& layer = container.read(appModalLayerCoordinatorProvider);
    auto open = layer.requestOpen(AppModalSurfaceId::spaceEdit,
                                  []() -> QCoro::Task<void> { co_return; });
    ASSERT_TRUE(runTask(std::move(open)));
    layer.openOver(AppModalSurfaceId::addFieldCard);
    EXPECT_EQ(layer.state().openSurface, AppModalSurfaceId::addFieldCard);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider), ShortcutScopes(S::modal));
    layer.notifyClosed(AppModalSurfaceId::addFieldCard);
    EXPECT_EQ(layer.state().openSurface, AppModalSurfaceId::spaceEdit) << "the form is open again";
    // The form going first leaves the card the open one, then nothing.
    layer.openOver(AppModalSurfaceId::addFieldCard);
    layer.notifyClosed(AppModalSurfaceId::spaceEdit);
    EXPECT_EQ(layer.state().openSurface, AppModalSurfaceId::addFieldCard);
    EXPECT_EQ(container.read(commandShortcutScopeSnapshotProvider), S::modal | S::nothingUnsaved);
    layer.notifyClosed(AppModalSurfaceId::addFieldCard);
    EXPECT_FALSE(layer.state().openSurface.has_value());
}

} // namespace
