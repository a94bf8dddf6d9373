#include "widgets/space/space_dialogs.h"

#include "core_bridge/core_lib.h"
#include "providers/space_list_notifier.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/space/sidebar_entry.h"
#include "widgets/space/space_sidebar.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

TEST(CreateSpaceDialog, AcceptsOnlyValidNamesTrimmed) {
    struct Case {
        QString typed;
        QString accepted; // empty: refused with a message
    };
    const std::vector<Case> cases{
        {QStringLiteral("  Work  "), QStringLiteral("Work")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral(".hidden"), QString()},
        {QStringLiteral("日本語のメモ"), QStringLiteral("日本語のメモ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        CreateSpaceDialog dialog;
        dialog.show();
        dialog.field()->setText(c.typed);
        QTest::keyClick(dialog.field(), Qt::Key_Return);
        EXPECT_EQ(dialog.acceptedName(), c.accepted);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, !c.accepted.isEmpty());
        EXPECT_EQ(dialog.message().isEmpty(), !c.accepted.isEmpty());
        if (!c.accepted.isEmpty())
            continue;
        QTest::keyClicks(dialog.field(), QStringLiteral("x")); // an edit clears the message
        EXPECT_TRUE(dialog.message().isEmpty());
    }
    // The field stops at 50 units.
    CreateSpaceDialog dialog;
    QTest::keyClicks(dialog.field(), QString(60, u'a'));
    EXPECT_EQ(dialog.field()->text().size(), 50);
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

    dialog->deleteRow(1, true);
    ASSERT_TRUE(waitUntil([&] { return sidebarNames() == QStringList{"Beta", "A"}; }));
    dialog->deleteRow(0, false); // declined
    EXPECT_EQ(sidebarNames(), (QStringList{"Beta", "A"}));
}

TEST_F(SpaceDialogRealCoreTest, EscapeClosesOnlyTheNameField) {
    dialog->startCreating();
    ASSERT_NE(dialog->openInput(), nullptr);
    QTest::keyClick(dialog->openInput()->field(), Qt::Key_Escape);
    EXPECT_EQ(dialog->openInput(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
}

} // namespace
