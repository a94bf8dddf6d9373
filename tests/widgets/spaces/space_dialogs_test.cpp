#include "widgets/spaces/space_dialogs.h"

#include "core_bridge/core_lib.h"
#include "providers/space_list_notifier.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/spaces/sidebar_entry.h"
#include "widgets/spaces/space_sidebar.h"
#include "widgets/ui_events.h"
#include "theme/app_theme.h"

#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "platform/detached_tasks.h"
#include "platform/navigator.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/command_shortcut_providers.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/toast_host.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

QCoro::Task<void> askInto(QWidget* context, ProviderContainer& container,
                          std::optional<std::optional<QString>>* result) {
    *result = co_await CreateSpaceDialog::ask(context, container);
}

// The card inside the window: Save and Enter accept only a valid name, trimmed; Cancel and
// Escape give none; nothing opens as a window of its own.
TEST(CreateSpaceDialog, AsksInACardInsideTheWindowAndAcceptsOnlyValidNamesTrimmed) {
    ProviderContainer container;
    QWidget window;
    window.resize(900, 700);
    auto* context = new QLabel(QStringLiteral("sidebar"), &window);
    window.show();
    const auto& layer = container.read(appModalLayerCoordinatorProvider);
    const int topLevels = int(QApplication::topLevelWidgets().size());
    enum class Answer { enter, save, cancel, escape };
    struct Case {
        QString typed;
        Answer answer;
        std::optional<QString> accepted; // none: refused, the card stays with a message
    };
    const std::vector<Case> cases{
        {QStringLiteral("  Work  "), Answer::enter, QStringLiteral("Work")},
        {QStringLiteral("日本語のメモ"), Answer::save, QStringLiteral("日本語のメモ")},
        {QStringLiteral("   "), Answer::enter, std::nullopt},
        {QStringLiteral(".hidden"), Answer::save, std::nullopt},
        {QStringLiteral("Typed"), Answer::cancel, std::nullopt},
        {QStringLiteral("Typed"), Answer::escape, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        std::optional<std::optional<QString>> result;
        auto asking = askInto(context, container, &result);
        CreateSpaceDialog* page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = window.findChild<CreateSpaceDialog*>();
            return page && page->isVisible() && page->field()->hasFocus();
        }));
        EXPECT_EQ(int(QApplication::topLevelWidgets().size()), topLevels);
        // The card is the open surface; what is typed in it is unsaved input.
        EXPECT_EQ(layer.state().openSurface, AppModalSurfaceId::createSpace);
        EXPECT_FALSE(container.read(modalUnsavedInputProvider).state());
        page->field()->setText(c.typed);
        EXPECT_TRUE(container.read(modalUnsavedInputProvider).state());
        switch (c.answer) {
        case Answer::enter: QTest::keyClick(page->field(), Qt::Key_Return); break;
        case Answer::save: page->findChild<QPushButton*>("saveButton")->click(); break;
        case Answer::cancel: page->findChild<QPushButton*>("cancelButton")->click(); break;
        case Answer::escape: QTest::keyClick(page->field(), Qt::Key_Escape); break;
        }
        const bool refused = !c.accepted && (c.answer == Answer::enter || c.answer == Answer::save);
        if (refused) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(result.has_value());
            EXPECT_FALSE(page->message().isEmpty());
            QTest::keyClicks(page->field(), QStringLiteral("x")); // an edit clears the message
            EXPECT_TRUE(page->message().isEmpty());
            page->findChild<QPushButton*>("cancelButton")->click();
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
            EXPECT_EQ(*result, std::nullopt);
        } else {
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
            EXPECT_EQ(*result, c.accepted);
        }
        ASSERT_TRUE(waitUntil([&] {
            auto* left = window.findChild<CreateSpaceDialog*>();
            return !left || !left->isVisible();
        }));
        EXPECT_TRUE(waitUntil([&] {
            return !layer.state().openSurface && !container.read(modalUnsavedInputProvider).state();
        }));
    }
    // The field stops at 50 units.
    CreateSpaceDialog page;
    QTest::keyClicks(page.field(), QString(60, u'a'));
    EXPECT_EQ(page.field()->text().size(), 50);
}

class SpaceDialogRealCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        testing_support::useRealCore(*container);
        testing_support::setCoreBootstrap(*container,
                                          CoreLibraryBootstrapState::ready(documents));
        sidebar = std::make_unique<SpaceSidebar>(*container, [] {});
        sidebar->resize(280, 700);
        sidebar->show();
        dialog = std::make_unique<SpaceEditDialog>(*container);
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return spaces().state().hasValue(); }));
    }
    void TearDown() override {
        dialog.reset();
        sidebar.reset();
        container.reset();
    }
    SpaceListNotifier& spaces() { return container->read(spaceListNotifierProvider); }
    QStringList dialogNames() {
        QStringList out;
        for (int i = 0; i < dialog->rowCount(); ++i) {
            if (!dialog->rowName(i).isEmpty())
                out.append(dialog->rowName(i));
        }
        return out;
    }
    QStringList sidebarNames() {
        QStringList out;
        for (SidebarEntry* entry : sidebar->spaceEntries())
            out.append(entry->label());
        return out;
    }
    void saveInput(const QString& name) {
        SpaceNameInput* input = dialog->openInput();
        ASSERT_NE(input, nullptr);
        input->field()->setText(name);
        QTest::keyClick(input->field(), Qt::Key_Return);
    }

    QString documents;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<SpaceSidebar> sidebar;
    std::unique_ptr<SpaceEditDialog> dialog;
};

TEST_F(SpaceDialogRealCoreTest, CreateRenameReorderDeleteAndTheSidebarFollows) {
    for (const char* name : {"A", "B", "C"}) {
        dialog->startCreating();
        saveInput(QString::fromUtf8(name));
        ASSERT_TRUE(waitUntil([&] { return dialog->openInput() == nullptr; }));
    }
    ASSERT_TRUE(waitUntil([&] { return sidebarNames().size() == 3; }));
    EXPECT_EQ(dialogNames(), (QStringList{"A", "B", "C"}));

    // A first tap highlights, a second opens the name field; others then ignore taps.
    dialog->tapRow(1);
    EXPECT_EQ(dialog->openInput(), nullptr);
    dialog->tapRow(1);
    ASSERT_NE(dialog->openInput(), nullptr);
    EXPECT_TRUE(dialog->isBusy());
    dialog->tapRow(0);
    // An invalid name keeps the field open with its message.
    saveInput(QStringLiteral("-bad"));
    ASSERT_NE(dialog->openInput(), nullptr);
    EXPECT_FALSE(dialog->openInput()->message().isEmpty());
    saveInput(QStringLiteral("  Beta  "));
    ASSERT_TRUE(waitUntil([&] { return sidebarNames().contains(QStringLiteral("Beta")); }));
    EXPECT_EQ(dialogNames(), (QStringList{"A", "Beta", "C"}));
    EXPECT_FALSE(dialog->isBusy());

    // Dragging A's handle below the last row moves it to the end.
    QWidget* handle = dialog->dragHandle(0);
    const QPoint below =
        handle->mapFrom(dialog.get(), dialog->dragHandle(2)->mapTo(dialog.get(), QPoint(2, 0)) +
                                          QPoint(0, dialog->dragHandle(2)->height() + 20));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    ASSERT_TRUE(waitUntil([&] {
        return sidebarNames() == QStringList{"Beta", "C", "A"} && !spaces().state().isLoading();
    }));
    EXPECT_EQ(dialogNames(), (QStringList{"Beta", "C", "A"}));
    // The list shows the move at once; the delete below must not overtake the order call.
    ASSERT_TRUE(waitUntil([&] {
        QStringList stored;
        for (const SpaceItem& item : runTask(testing_support::realCore().spaceList()).items)
            stored.append(item.name);
        return stored == QStringList{"Beta", "C", "A"};
    }));

    dialog->deleteRow(1, true);
    ASSERT_TRUE(waitUntil([&] { return sidebarNames() == QStringList{"Beta", "A"}; }))
        << sidebarNames().join(',').toStdString() << " / " << dialog->errorText().toStdString();
    dialog->deleteRow(0, false); // declined
    EXPECT_EQ(sidebarNames(), (QStringList{"Beta", "A"}));

    // Asked, the question is a card inside the window: Cancel keeps the space, Delete removes it.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        dialog->deleteRow(1, std::nullopt);
        QWidget* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = nullptr;
            for (QWidget* found :
                 dialog->window()->findChildren<QWidget*>(QStringLiteral("spaceDeleteConfirm")))
                if (found->isVisible())
                    card = found;
            return card != nullptr;
        }));
        EXPECT_EQ(card->window(), dialog->window());
        card->findChild<QPushButton*>(yes ? QStringLiteral("confirmButton")
                                          : QStringLiteral("cancelButton"))
            ->click();
        const QStringList expected = yes ? QStringList{"Beta"} : QStringList{"Beta", "A"};
        EXPECT_TRUE(waitUntil([&] { return sidebarNames() == expected; }))
            << sidebarNames().join(',').toStdString();
    }
}

TEST_F(SpaceDialogRealCoreTest, EscapeClosesOnlyTheNameField) {
    dialog->startCreating();
    ASSERT_NE(dialog->openInput(), nullptr);
    QTest::keyClick(dialog->openInput()->field(), Qt::Key_Escape);
    EXPECT_EQ(dialog->openInput(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SpaceDialogRealCoreTest, ManagingSpacesKeepsCountsAndTheNoteListInStep) {
    const auto idOf = [&](const QString& name) {
        for (const auto& entry : spaces().state().value()->spaces) {
            if (entry.space.name == name)
                return entry.space.id;
        }
        return QString();
    };
    const auto rowOf = [&](const QString& name) -> SidebarEntry* {
        for (SidebarEntry* entry : sidebar->spaceEntries()) {
            if (entry->label() == name)
                return entry;
        }
        return nullptr;
    };
    const auto listShows = [&](const FilterState& filter) {
        runTask(container->read(noteListProvider).refresh(filter));
        return container->read(noteListProvider).state().items.size();
    };

    dialog->startCreating();
    saveInput(QStringLiteral("Work"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("Work")) != nullptr; }));
    const QString work = idOf(QStringLiteral("Work"));
    for (int i = 0; i < 2; ++i)
        runTask(testing_support::realCore().noteCreate(QString(), QStringLiteral("# w"), work, {},
                                                      QStringLiteral("{}"), QStringLiteral("d")));
    runTask(testing_support::realCore().noteCreate(QString(), QStringLiteral("# i"), std::nullopt,
                                                  {}, QStringLiteral("{}"), QStringLiteral("d")));
    // Choosing the space in the sidebar shows its notes; the counts follow the settled list.
    QTest::mouseClick(rowOf(QStringLiteral("Work")), Qt::LeftButton);
    EXPECT_EQ(listShows(container->read(filterStateProvider).state()), 2);
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("Work"))->countText() == "(2)"; }));
    EXPECT_EQ(sidebar->allNotesEntry()->countText(), QStringLiteral("(3)"));
    EXPECT_EQ(sidebar->inboxEntry()->countText(), QStringLiteral("(1)"));

    // A new name keeps the row, its count, its selection and the notes it shows.
    dialog->editRow(0);
    saveInput(QStringLiteral("Projekt Ä"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("Projekt Ä")) != nullptr; }));
    EXPECT_EQ(rowOf(QStringLiteral("Projekt Ä"))->countText(), QStringLiteral("(2)"));
    EXPECT_TRUE(rowOf(QStringLiteral("Projekt Ä"))->isSelected());
    EXPECT_EQ(listShows(container->read(filterStateProvider).state()), 2);

    dialog->startCreating();
    saveInput(QStringLiteral("Alpha"));
    ASSERT_TRUE(waitUntil([&] { return sidebarNames().size() == 2; }));
    dialog->moveRow(1, 0);
    ASSERT_TRUE(waitUntil([&] {
        return sidebarNames() == QStringList{"Alpha", "Projekt Ä"} && !spaces().state().isLoading();
    }));
    EXPECT_EQ(rowOf(QStringLiteral("Projekt Ä"))->countText(), QStringLiteral("(2)"));
    QStringList inCore;
    ASSERT_TRUE(waitUntil([&] { // the order call has reached the core
        inCore.clear();
        for (const SpaceItem& item : runTask(testing_support::realCore().spaceList()).items)
            inCore.append(item.name);
        return inCore == QStringList{"Alpha", "Projekt Ä"};
    })) << inCore.join(',').toStdString() << " / " << dialog->errorText().toStdString();

    // Deleting the space moves its notes to the inbox.
    dialog->deleteRow(1, true);
    ASSERT_TRUE(waitUntil([&] { return sidebarNames() == QStringList{"Alpha"}; }));
    ASSERT_TRUE(waitUntil([&] { return sidebar->inboxEntry()->countText() == "(3)"; }));
    EXPECT_EQ(sidebar->allNotesEntry()->countText(), QStringLiteral("(3)"));
    QTest::mouseClick(sidebar->inboxEntry(), Qt::LeftButton);
    EXPECT_EQ(listShows(container->read(filterStateProvider).state()), 3);
}

TEST_F(SpaceDialogRealCoreTest, DraggingAHandleShowsWhereTheRowWillLand) {
    for (const char* name : {"A", "B", "C"}) {
        dialog->startCreating();
        saveInput(QString::fromUtf8(name));
        ASSERT_TRUE(waitUntil([&] { return dialog->openInput() == nullptr; }));
    }
    ASSERT_TRUE(waitUntil([&] { return dialogNames().size() == 3; }));
    QWidget* handle = dialog->dragHandle(2);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(dialog->draggedRow(), 2);
    // Over the top half of the first row: the line sits at that row's top edge.
    QWidget* first = dialog->dragHandle(0);
    const QPoint overFirst =
        handle->mapFrom(dialog.get(), first->mapTo(dialog.get(), QPoint(2, 1)));
    QMouseEvent move(QEvent::MouseMove, QPointF(overFirst), handle->mapToGlobal(QPointF(overFirst)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    ASSERT_TRUE(dialog->dropIndicator()->isVisible());
    const int firstRowTop = first->parentWidget()->parentWidget()->mapTo(dialog.get(), QPoint()).y();
    EXPECT_LE(std::abs(dialog->dropIndicator()->geometry().center().y() - firstRowTop), 1);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, overFirst);
    EXPECT_FALSE(dialog->dropIndicator()->isVisible());
    EXPECT_EQ(dialog->draggedRow(), -1);
    ASSERT_TRUE(waitUntil([&] {
        return sidebarNames() == QStringList{"C", "A", "B"} && !spaces().state().isLoading();
    }));
}

// The real core, with one space call failing.
class RenameRefusingCore final : public CoreLibApiUnimplemented {
public:
    QCoro::Task<SpaceListOut> spaceList() override {
        return testing_support::realCore().spaceList();
    }
    QCoro::Task<NoteCount> noteCount() override {
        return testing_support::realCore().noteCount();
    }
    QCoro::Task<SpaceCreateOut> spaceCreate(const QString& name) override {
        return testing_support::realCore().spaceCreate(name);
    }
    QCoro::Task<void> spaceUpdate(const QString&, const QString&) override {
        throw CoreCallError(QStringLiteral("store is read-only"));
    }
};

// A window with a root navigator, as the application root has, over the given core.
class SpaceModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = testing_support::startRealCore();
        testing_support::useCore(container, core);
        testing_support::setCoreBootstrap(container, CoreLibraryBootstrapState::ready(documents));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        home = new QWidget;
        navigator->push(home, "/");
        toasts = std::make_unique<ToastHost>(window.get());
        window->resize(1000, 700);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The modal's tasks end with it; they must not outlive the window and the container.
        if (openSurface()) {
            SpaceEditDialog::showFor(home, container);
            waitUntil([&] { return !openSurface().has_value(); });
        }
        // The modal's task still tells the layer it closed after the surface is gone, through
        // the container this fixture owns.
        waitUntil([] { return runningDetachedTasks() == 0; }, 10000);
        toasts.reset();
        window.reset();
    }
    SpaceEditDialog* openDialog() const {
        return ui_events::findWidget<SpaceEditDialog>(window.get());
    }
    std::optional<AppModalSurfaceId> openSurface() {
        return container.read(appModalLayerCoordinatorProvider).state().openSurface;
    }

    RenameRefusingCore core;
    QString documents;
    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ToastHost> toasts;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
};

TEST_F(SpaceModalTest, OpensThroughTheModalLayerAndASecondRequestClosesIt) {
    SpaceEditDialog::showFor(home, container);
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    EXPECT_EQ(openSurface(), AppModalSurfaceId::spaceEdit);
    EXPECT_NE(AdaptiveModalScope::maybeOf(openDialog()), nullptr);

    SpaceEditDialog::showFor(home, container);
    ASSERT_TRUE(waitUntil([&] { return openDialog() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !openSurface().has_value(); }));

    // Its own close button ends it and reports the surface closed.
    SpaceEditDialog::showFor(home, container);
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    QTest::mouseClick(openDialog()->headerActions().last(), Qt::LeftButton);
    // The route is deleted later; closed means no longer shown.
    ASSERT_TRUE(waitUntil([&] { return !openDialog() || !openDialog()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return !openSurface().has_value(); }));
}

TEST_F(SpaceModalTest, AFailedRenameShowsARedSnackBarAndKeepsTheFieldOpen) {
    runTask(container.read(spaceListNotifierProvider).createSpace(QStringLiteral("Work")));
    SpaceEditDialog::showFor(home, container);
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    SpaceEditDialog* dialog = openDialog();
    ASSERT_TRUE(waitUntil([&] { return dialog->rowName(0) == QStringLiteral("Work"); }));
    dialog->editRow(0);
    ASSERT_NE(dialog->openInput(), nullptr);
    dialog->openInput()->field()->setText(QStringLiteral("Home"));
    QTest::keyClick(dialog->openInput()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return toasts->snackBar() != nullptr; }));
    EXPECT_TRUE(dialog->errorText().startsWith(QStringLiteral("Failed to update space: ")));
    EXPECT_TRUE(dialog->errorText().contains(QStringLiteral("store is read-only")))
        << dialog->errorText().toStdString();
    EXPECT_EQ(toasts->snackBar()->findChild<QLabel*>()->property("fullText").toString(),
              dialog->errorText());
    EXPECT_TRUE(
        toasts->snackBar()->styleSheet().contains(cssColor(AppTheme::current().colors.error)));
    EXPECT_NE(dialog->openInput(), nullptr);
    EXPECT_EQ(dialog->rowName(0), QStringLiteral("Work"));
}

TEST_F(SpaceModalTest, EscapeInANameFieldClosesTheFieldNotTheModal) {
    SpaceEditDialog::showFor(home, container);
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    SpaceEditDialog* dialog = openDialog();
    ui_events::mouseClick(dialog->newSpaceButton());
    ASSERT_NE(dialog->openInput(), nullptr);
    QLineEdit* field = dialog->openInput()->field();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(dialog->openInput(), nullptr);
    EXPECT_EQ(openSurface(), AppModalSurfaceId::spaceEdit);
    EXPECT_TRUE(openDialog() && openDialog()->isVisible());
}

} // namespace
