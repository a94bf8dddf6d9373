#include "widgets/common/json_editor/json_add_field_dialog.h"
#include "widgets/common/json_editor/json_editor_theme.h"

#include "widgets/common/json_editor/form/json_add_field_row.h"
#include "widgets/common/json_editor/form/json_node_list.h"
#include "widgets/common/json_editor/form/json_node_row.h"

#include "models/json_tree_ops.h"
#include "models/json_tree_serializer.h"
#include "providers/open_note_test_support.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/common/json_editor/json_form_keyboard_accessory.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QImage>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using namespace testing_support;
using Json = nlohmann::ordered_json;

std::unique_ptr<JsonTreeController> controllerOf(const char* json) {
    return std::make_unique<JsonTreeController>(
        JsonTreeSerializer::importFromJson(PropertyMap::fromJson(Json::parse(json))));
}

// The id of the node at `path` ("tags", "tags/2").
QString idAt(const JsonTreeController& controller, const QString& path) {
    QList<JsonNode> level = controller.roots();
    QString id;
    for (const QString& key : path.split(u'/')) {
        for (const JsonNode& node : level) {
            if (node.key == key) {
                id = node.id;
                level = node.children;
                break;
            }
        }
    }
    return id;
}

std::string exported(const JsonTreeController& controller) {
    return JsonTreeSerializer::encodeMetaMap(controller.exportJson()).toStdString();
}

TEST(JsonAddFieldTitles, NameWhereTheFieldGoes) {
    const auto controller =
        controllerOf(R"({"meta":{"a":1},"tags":["x"],"items":[{"k":1},{"k":2},{"k":3}]})");
    struct Case {
        QString parentId;
        const char* title;
        std::optional<QString> subtitle;
    };
    const QList<Case> cases = {
        {jsonRootId(), "Add root field", std::nullopt},
        {QStringLiteral("missing"), "Add field", std::nullopt},
        {idAt(*controller, QStringLiteral("meta")), "Add field to \"meta\"", QStringLiteral("meta")},
        {idAt(*controller, QStringLiteral("tags")), "Add item to \"tags\"", QStringLiteral("tags")},
        {idAt(*controller, QStringLiteral("items/2")), "Add field to items[2]",
         QStringLiteral("items[2]")},
    };
    for (const Case& c : cases) {
        const auto titles = JsonAddFieldTitles::resolve(*controller, c.parentId);
        EXPECT_EQ(titles.title.toStdString(), c.title);
        EXPECT_EQ(titles.subtitle, c.subtitle) << c.title;
    }
}

TEST(JsonAddFieldDialog, RootFieldNeedsAFreeNameAndAddsIt) {
    const auto controller = controllerOf(R"({"a":1})");
    QWidget host;
    host.resize(800, 600);
    host.show();
    QPointer<JsonAddFieldDialog> dialog =
        JsonAddFieldDialog::show(&host, controller.get(), 0, jsonRootId());
    ASSERT_TRUE(dialog);
    // A card inside the window, not a window of its own.
    EXPECT_EQ(dialog->window(), &host);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Add root field"));
    EXPECT_FALSE(dialog->subtitleLabel()->isVisibleTo(dialog));
    QLineEdit* key = dialog->body()->keyField();
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(dialog->addButton()->isEnabled());

    QTest::keyClicks(key, QStringLiteral("a"));
    EXPECT_FALSE(dialog->addButton()->isEnabled()); // taken
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(exported(*controller), R"({"a":1})");

    key->clear();
    QTest::keyClicks(key, QStringLiteral(" count "));
    JsonTypeOption* number = dialog->body()->typeTile(JsonFieldType::number);
    JsonTypeOption* string = dialog->body()->typeTile(JsonFieldType::string);
    EXPECT_TRUE(string->isSelected());
    EXPECT_FALSE(number->isSelected());
    EXPECT_EQ(number->color(), JsonTypeColors::of(JsonFieldKind::number));
    number->click();
    // The new choice fades in over 200 ms while the old one fades out.
    EXPECT_TRUE(number->isSelected());
    EXPECT_FALSE(string->isSelected());
    EXPECT_LT(number->selection(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return number->selection() == 1.0 && string->selection() == 0.0; },
                          2000));
    const QImage boxOff = dialog->body()->arrayBox()->pixmap().toImage();
    dialog->body()->arrayRow()->click();
    EXPECT_EQ(dialog->body()->typePreview()->text(), QStringLiteral("number[]"));
    // An 18 pixel box, ticked in the array colour.
    EXPECT_EQ(dialog->body()->arrayBox()->size(), QSize(18, 18));
    EXPECT_NE(dialog->body()->arrayBox()->pixmap().toImage(), boxOff);
    dialog->body()->arrayRow()->click();
    EXPECT_EQ(dialog->body()->typePreview()->text(), QStringLiteral("number"));
    EXPECT_EQ(dialog->body()->arrayBox()->pixmap().toImage(), boxOff);
    ASSERT_TRUE(dialog->addButton()->isEnabled());
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(exported(*controller), R"({"a":1,"count":0})");
    EXPECT_FALSE(controller->picker().has_value());
    EXPECT_TRUE(waitUntil([&] { return !dialog; }));
}

TEST(JsonAddFieldDialog, EmptyArrayTakesAnItemWithoutAName) {
    const auto controller = controllerOf(R"({"tags":[]})");
    QWidget host;
    const QString tags = idAt(*controller, QStringLiteral("tags"));
    QPointer<JsonAddFieldDialog> dialog = JsonAddFieldDialog::show(&host, controller.get(), 1, tags);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Add item to \"tags\""));
    EXPECT_EQ(dialog->body()->keyField(), nullptr);
    ASSERT_TRUE(dialog->addButton()->isEnabled());
    dialog->body()->typeTile(JsonFieldType::boolean)->click();
    dialog->addButton()->click();
    EXPECT_EQ(exported(*controller), R"({"tags":[true]})");
}

TEST(JsonAddFieldDialog, DismissingLeavesNoPickerOpen) {
    const auto controller = controllerOf(R"({"meta":{}})");
    QWidget host;
    const QString meta = idAt(*controller, QStringLiteral("meta"));
    QPointer<JsonAddFieldDialog> dialog = JsonAddFieldDialog::show(&host, controller.get(), 1, meta);
    ASSERT_TRUE(controller->picker().has_value());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(controller->picker().has_value());

    dialog = JsonAddFieldDialog::show(&host, controller.get(), 1, meta);
    dialog->cancelButton()->click();
    EXPECT_FALSE(controller->picker().has_value());
    EXPECT_EQ(exported(*controller), R"({"meta":{}})");
}

// The keys go where the user types next: a click on a type tile or on the array switch leaves
// them in the name field, and once Add has put a field into the form they go to its value.
// A new object has no value: the keys go back to the add row that opened the card.
TEST(JsonAddFieldDialog, TheKeysFollowTheCardToWhatIsTypedNext) {
    struct Case {
        const char* name;
        std::optional<JsonFieldType> clickedType;
        bool clickArray;
        // Typed into whatever has the keys once the card is gone, then Enter.
        const char* value;
        const char* exported;
    };
    const Case cases[] = {
        {"string by default", std::nullopt, false, "hi", R"({"a":1,"f":"hi"})"},
        {"number tile", JsonFieldType::number, false, "42", R"({"a":1,"f":42})"},
        {"array switched on and off", JsonFieldType::number, true, "7", R"({"a":1,"f":7})"},
        {"object", JsonFieldType::object, false, "", R"({"a":1,"f":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto controller = controllerOf(R"({"a":1})");
        QWidget window;
        window.resize(480, 600);
        auto* layout = new QVBoxLayout(&window);
        auto* list = new JsonNodeList(controller.get(), true, &window);
        list->setAddFieldHandler([](JsonNodeList* form, const QString& parentId, int depth) {
            JsonAddFieldDialog::show(form, form->controller(), depth, parentId);
        });
        layout->addWidget(list);
        layout->addStretch(1);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        auto* rootAdd = qobject_cast<JsonAddFieldRow*>(list->rowsInOrder().last());
        ASSERT_NE(rootAdd, nullptr);
        rootAdd->button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rootAdd->button(), Qt::Key_Space);
        JsonAddFieldDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = window.findChild<JsonAddFieldDialog*>();
            return dialog && dialog->isVisible();
        }));
        QLineEdit* key = dialog->body()->keyField();
        ASSERT_TRUE(waitUntil([&] { return key->hasFocus(); }));
        if (c.clickedType)
            QTest::mouseClick(dialog->body()->typeTile(*c.clickedType), Qt::LeftButton);
        if (c.clickArray) {
            QTest::mouseClick(dialog->body()->arrayRow(), Qt::LeftButton);
            QTest::mouseClick(dialog->body()->arrayRow(), Qt::LeftButton);
        }
        EXPECT_EQ(QApplication::focusWidget(), key);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("f"));
        ASSERT_TRUE(dialog->addButton()->isEnabled());
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        ASSERT_EQ(controller->roots().size(), 2);
        const QString added = controller->roots().last().id;

        QWidget* expected = rootAdd->button();
        if (QWidget* value = list->rowForNode(added)->valueField())
            expected = value;
        EXPECT_TRUE(waitUntil([&] {
            return !window.findChild<JsonAddFieldDialog*>() &&
                   QApplication::focusWidget() == expected;
        }));
        spin(20); // nothing takes the keys away afterwards
        EXPECT_EQ(QApplication::focusWidget(), expected);
        if (QWidget* typing = QApplication::focusWidget(); typing && *c.value) {
            QTest::keyClicks(typing, QString::fromUtf8(c.value));
            QTest::keyClick(typing, Qt::Key_Return);
        }
        EXPECT_EQ(exported(*controller), c.exported);
    }
}

TEST(JsonFormKeyboardAccessory, PassesThroughOnTheDesktopAndShowsTheToolbarWhenSwitchedOn) {
    const auto controller = controllerOf(R"({"a":"x","list":["only"]})");
    QWidget window;
    window.resize(400, 300);
    auto* field = new QLineEdit(&window);
    auto* child = new QWidget();
    auto* accessory = new JsonFormKeyboardAccessory(controller.get(), true, child, {}, &window);
    accessory->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);

    int deletes = 0;
    const auto publish = [&](bool canDelete) {
        field->setFocus();
        JsonFormEditSession session;
        session.focusNode = field;
        session.canDelete = canDelete;
        session.onDelete = [&] { ++deletes; };
        controller->setEditSession(session);
    };
    publish(true);
    EXPECT_EQ(accessory->overlay(), nullptr);
    EXPECT_FALSE(accessory->isOverlayVisible());

    JsonFormKeyboardAccessory::setKeyboardAccessoryEnabledForTesting(true);
    publish(false); // the only item of an array
    ASSERT_TRUE(waitUntil([&] { return accessory->overlay() != nullptr; }));
    EXPECT_FALSE(accessory->overlay()->button(2)->isEnabled());
    publish(true);
    accessory->overlay()->button(2)->click();
    EXPECT_EQ(deletes, 1);
    controller->clearEditSession(field);
    EXPECT_TRUE(waitUntil([&] { return accessory->overlay() == nullptr; }));
    JsonFormKeyboardAccessory::setKeyboardAccessoryEnabledForTesting(false);
}

TEST(JsonFormKeyboardAccessory, TheToolbarSitsOnTheKeyboardAndFollowsTheWindowMetrics) {
    const auto controller = controllerOf(R"({"a":"x"})");
    QWidget window;
    window.resize(400, 300);
    auto* field = new QLineEdit(&window);
    int scrolls = 0;
    auto* accessory = new JsonFormKeyboardAccessory(controller.get(), true, new QWidget(),
                                                    [&] { ++scrolls; }, &window);
    accessory->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    JsonFormKeyboardAccessory::setKeyboardAccessoryEnabledForTesting(true);
    JsonFormKeyboardAccessory::setKeyboardBottomInsetForTesting(120);
    field->setFocus();
    JsonFormEditSession session;
    session.focusNode = field;
    controller->setEditSession(session);
    ASSERT_TRUE(waitUntil([&] { return accessory->overlay() != nullptr; }));
    JsonFormKeyboardToolbar* bar = accessory->overlay();
    EXPECT_EQ(bar->geometry(), QRect(0, 300 - 120 - 48, 400, 48));

    struct Step {
        const char* name;
        QSize window;
        double keyboard;
    } steps[] = {{"the window grows", {500, 400}, 120},
                 {"the keyboard grows", {500, 400}, 260},
                 {"the keyboard closes", {500, 400}, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = scrolls;
        JsonFormKeyboardAccessory::setKeyboardBottomInsetForTesting(step.keyboard);
        if (window.size() != step.window)
            window.resize(step.window);
        else
            Q_EMIT QGuiApplication::inputMethod()->keyboardRectangleChanged();
        ASSERT_TRUE(waitUntil([&] { return scrolls > before; }));
        EXPECT_EQ(bar->geometry(), QRect(0, step.window.height() - int(step.keyboard) - 48,
                                         step.window.width(), 48));
    }
    // The bar's own fill under a faint top border, not the window's.
    const QImage image = bar->grab().toImage();
    const AppColorScheme& colors = AppTheme::current().colors;
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2).rgb(),
              colors.surfaceContainerLowest.rgb());
    EXPECT_NE(image.pixelColor(image.width() / 2, 0).rgb(), colors.surfaceContainerLowest.rgb());
    controller->clearEditSession(field);
    JsonFormKeyboardAccessory::setKeyboardBottomInsetForTesting(std::nullopt);
    JsonFormKeyboardAccessory::setKeyboardAccessoryEnabledForTesting(false);
}

} // namespace
