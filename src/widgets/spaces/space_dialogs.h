#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ProviderContainer;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QPushButton;
class QToolButton;

// An inline field for a space name with cancel and save. Enter or save checks the name rules;
// a valid name goes to onSave trimmed. Escape cancels and is kept from the dialog around it.
class SpaceNameInput final : public QWidget {
    Q_OBJECT
public:
    explicit SpaceNameInput(QWidget* parent = nullptr);

    void start(const QString& initialName);
    QLineEdit* field() const { return m_field; }
    QString message() const;
    // Checks and, when valid, runs onSave; returns whether it was valid.
    bool trySave();

    std::function<void(const QString& name)> onSave;
    std::function<void()> onCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QLabel* m_message;
};

// Asks for the name of a new space: the page of a compact card inside the window (on its own,
// not coordinated with the other modal surfaces). Closes with the trimmed valid name, or none.
class CreateSpaceDialog final : public QWidget {
    Q_OBJECT
public:
    explicit CreateSpaceDialog(QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QString message() const;
    // The name the page closed with; empty until Save or Enter accepted one.
    QString acceptedName() const { return m_name; }
    void trySave();

    // Shows the card above `context` and completes when it closes. While it shows it is the
    // open modal surface, and a name typed in it keeps the quit chord off.
    static QCoro::Task<std::optional<QString>> ask(QWidget* context, ProviderContainer& container);

private:
    void close(const QVariant& result);

    QLineEdit* m_field;
    QLabel* m_message;
    QString m_name;
};

// Creates a space through the space list after asking for its name; a failure is logged and
// shown in a toast.
struct CreateAppSpace {
    static void show(QWidget* context, ProviderContainer& container);
};

// Creates, renames, deletes and reorders spaces. All changes go through the space list holder;
// the dialog keeps only which row is highlighted or open for editing. It is the page of an
// adaptive modal (a dialog on wide windows, a sheet on narrow ones) opened through the modal
// layer; failures show as a red snack bar.
class SpaceEditDialog final : public QWidget {
    Q_OBJECT
public:
    // With `ownHeader` the title and the two actions sit in the page itself; the modal's page
    // leaves them to its header bar (headerActions()).
    explicit SpaceEditDialog(ProviderContainer& container, bool ownHeader = true,
                             QWidget* parent = nullptr);
    ~SpaceEditDialog() override;

    // Opens the dialog through the modal layer when `context` is still shown; asking again
    // while it is open closes it.
    static void showFor(QWidget* context, ProviderContainer& container);
    static QCoro::Task<void> openModal(QWidget* context, ProviderContainer& container);

    // "New Space" and the close button, for the modal's header bar.
    QList<QWidget*> headerActions() const;
    QPushButton* newSpaceButton() const { return m_newSpace; }

    // The row widgets in list order.
    struct Row;
    int rowCount() const { return int(m_rows.size()); }
    QString rowName(int index) const;
    void tapRow(int index);
    void editRow(int index);
    // Asks first unless `confirmed` is given (tests answer the question themselves).
    void deleteRow(int index, std::optional<bool> confirmed = std::nullopt);
    void startCreating();
    SpaceNameInput* openInput() const;
    // Moves a row as a drag does: `to` counts positions before the removal.
    void moveRow(int from, int to);
    // The drag handle at the start of a row.
    QWidget* dragHandle(int index) const;
    // The line that shows where a dragged row would land, and the row being dragged.
    QWidget* dropIndicator() const { return m_dropIndicator; }
    int draggedRow() const { return m_dragFrom; }
    // The last failure shown.
    QString errorText() const { return m_lastError; }
    bool isBusy() const { return m_editingId.has_value() || m_creating; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<void> runModal(QPointer<QWidget> caller, ProviderContainer* container);
    void render();
    void closeDialog();
    // Where a row dropped at `point` (in this widget) lands, counted before the removal.
    int dropIndexAt(const QPoint& point) const;
    void showDropIndicator(int to);
    void endDrag();
    void reportFailure(const QString& message);

    ProviderContainer& m_container;
    std::optional<QString> m_editingId;
    std::optional<QString> m_selectedId;
    bool m_creating = false;
    int m_dragFrom = -1;
    QStringList m_ids;
    QVBoxLayout* m_list;
    QLabel* m_status;
    QWidget* m_loading;
    QWidget* m_errorBox;
    QLabel* m_errorDetail;
    QPushButton* m_newSpace;
    QToolButton* m_close;
    QWidget* m_dropIndicator;
    SpaceNameInput* m_newInput;
    std::vector<Row*> m_rows;
    QString m_lastError;
};
