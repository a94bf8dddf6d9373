#pragma once

#include "models/json_node.h"
#include "widgets/common/modal/adaptive_modal.h"

#include <QColor>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class JsonTreeController;
class ProviderContainer;
class QCheckBox;
class QLabel;
class QLineEdit;
class QVariantAnimation;

struct JsonAddFieldTitles {
    Q_DECLARE_TR_FUNCTIONS(JsonAddFieldTitles)

public:
    QString title;
    // The parent's path.
    std::optional<QString> subtitle;

    // Where the new field goes: the root, an array, an object inside an array or any object.
    static JsonAddFieldTitles resolve(const JsonTreeController& controller,
                                      const QString& parentId);
};

QString jsonPickerErrorMessage(JsonEditorPickerError error);

// One type tile of the picker: a dot in the type's colour and its name; the selected tile is
// tinted and bordered in that colour, and the change fades over 200 ms.
class JsonTypeOption final : public QPushButton {
    Q_OBJECT
public:
    JsonTypeOption(const QString& name, const QColor& color, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // 0 unselected … 1 selected, in between while it fades.
    double selection() const { return m_selection; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QVariantAnimation* m_animation;
    bool m_selected = false;
    double m_selection = 0;
};

// The picker's choices: four type tiles, the array switch, the field name (except for array
// items) and the picker's error. Every choice goes straight to the controller; the name entry
// keeps its own text.
class JsonFieldPickerBody final : public QWidget {
    Q_OBJECT
public:
    JsonFieldPickerBody(JsonTreeController* controller, bool showKeyInput,
                        std::function<void()> onSubmit, QWidget* parent = nullptr);

    void setOnSubmit(std::function<void()> onSubmit) { m_onSubmit = std::move(onSubmit); }
    // Re-reads the picker.
    void sync();

    JsonTypeOption* typeTile(JsonFieldType type) const { return m_tiles.value(int(type)); }
    QPushButton* arrayRow() const { return m_arrayRow; }
    QLabel* typePreview() const { return m_preview; }
    QLabel* arrayBox() const { return m_arrayBox; }
    QLineEdit* keyField() const { return m_key; }
    QLabel* errorLabel() const { return m_error; }

private:
    QPointer<JsonTreeController> m_controller;
    bool m_showKeyInput;
    std::function<void()> m_onSubmit;
    QList<JsonTypeOption*> m_tiles;
    QPushButton* m_arrayRow;
    QLabel* m_arrayBox;
    QLabel* m_preview;
    QLineEdit* m_key = nullptr;
    QLabel* m_error;
};

// The card that adds a field (or an array item) through the controller's picker: the title in
// the card's header, the parent's path, the picker and the actions below.
class JsonAddFieldDialog final : public QWidget, public AdaptiveModalPopGuard {
    Q_OBJECT
public:
    // Opens the picker for `parentId` (expanding it) and shows the card above `context`
    // without blocking; the page comes back at once. However it closes, the picker it opened
    // is closed. With `container` the card is the open modal surface while it shows, and a
    // name typed in it keeps the quit chord off.
    static JsonAddFieldDialog* show(QWidget* context, JsonTreeController* controller, int depth,
                                    const QString& parentId,
                                    ProviderContainer* container = nullptr);

    JsonAddFieldDialog(JsonTreeController* controller, const QString& parentId, bool showKeyInput,
                       QWidget* parent = nullptr);
    ~JsonAddFieldDialog() override;

    // Closing asks the page first: its picker closes at once, before the card goes.
    QCoro::Task<bool> mayPop() override;

    JsonFieldPickerBody* body() const { return m_body; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool showsKeyInput() const { return m_showKeyInput; }
    // As pressing Add.
    void confirm();

Q_SIGNALS:
    // Add put the field with this id into the tree.
    void fieldAdded(const QString& id);

private:
    void sync();
    void closeOwnPicker();
    // Closes the card.
    void finish();

    QPointer<JsonTreeController> m_controller;
    QString m_parentId;
    bool m_showKeyInput;
    // The card's header title.
    QPointer<QLabel> m_title;
    QLabel* m_subtitle;
    JsonFieldPickerBody* m_body;
    QPushButton* m_cancel;
    QPushButton* m_add;
};
