#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A yes-or-no question as a compact card of the adaptive modal: the title in the header, the
// text, then Cancel and the confirm button. Only the confirm button answers yes; Cancel, the
// close button, Escape and a click on the scrim all answer no.
class ModalConfirm {
public:
    struct Request {
        QString title;
        QString text;
        QString confirmLabel;
        // Empty: "Cancel".
        QString cancelLabel;
        // A confirm that deletes or discards: its button takes the error colour, and the
        // keyboard starts on Cancel.
        bool destructive = false;
        // The card's page's object name (tests find it by this).
        QString objectName;
    };

    static constexpr int kMaxWidth = 420;

    // Shown above `context`'s page; completes when the card closes.
    static QCoro::Task<bool> ask(QWidget* context, Request request);
    // As above, handing the answer to `answer`, unless `context` is gone by then.
    static void ask(QWidget* context, Request request, std::function<void(bool yes)> answer);
};

// The card's page.
class ModalConfirmPage final : public QWidget {
    Q_OBJECT
public:
    explicit ModalConfirmPage(const ModalConfirm::Request& request, QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_text; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void answer(bool yes);

    QLabel* m_text;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};
