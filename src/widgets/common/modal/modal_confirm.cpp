#include "widgets/common/modal/modal_confirm.h"

#include "platform/async_task.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ModalConfirmPage::ModalConfirmPage(const ModalConfirm::Request& request, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    m_text = new QLabel(request.text, this);
    m_text->setObjectName(QStringLiteral("modalConfirmText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setVisible(!request.text.isEmpty());
    setThemeColor(m_text, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    column->addWidget(m_text);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new QPushButton(request.cancelLabel.isEmpty() ? tr("Cancel") : request.cancelLabel,
                               this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    setAppButtonKind(m_cancel, AppButtonKind::Text);
    m_confirm = new QPushButton(request.confirmLabel, this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    setAppButtonKind(m_confirm, AppButtonKind::Filled);
    if (request.destructive) {
        QPointer<QPushButton> button(m_confirm);
        setThemeStyleSheet(m_confirm, [] {
            const AppColorScheme& c = AppTheme::current().colors;
            return QStringLiteral("QPushButton { background-color: %1; color: %2; }")
                .arg(cssColor(c.error), cssColor(c.onError));
        });
    }
    // Enter on a focused button presses it, as in any dialog.
    m_cancel->setAutoDefault(true);
    m_confirm->setAutoDefault(true);
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    column->addLayout(actions);

    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { answer(true); });
}

void ModalConfirmPage::answer(bool yes) {
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(yes ? QVariant(true) : QVariant());
}

QCoro::Task<bool> ModalConfirm::ask(QWidget* context, Request request) {
    QPointer<ModalConfirmPage> page;
    AdaptiveModal::RouteGenerator generator = [&page, request](const QString& name,
                                                               const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        auto* body = new ModalConfirmPage(request);
        page = body;
        AdaptiveModalScaffold::Options options;
        options.automaticallyImplyLeading = false;
        auto* close = AdaptiveModalScaffold::closeButton(nullptr, ModalConfirmPage::tr("Close"));
        close->setObjectName(QStringLiteral("modalConfirmClose"));
        QObject::connect(close, &QToolButton::clicked, body, [body] {
            if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(body); scope && scope->dismiss)
                scope->dismiss(QVariant());
        });
        options.trailing = {close};
        auto* scaffold = new AdaptiveModalScaffold(request.title, body, options);
        if (!request.objectName.isEmpty())
            scaffold->setObjectName(request.objectName);
        scaffold->titleLabel()->setWordWrap(false);
        return scaffold;
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth = kMaxWidth;
    options.closesWithContext = true;
    auto shown = AdaptiveModal::show(context, QStringLiteral("/"), std::move(generator), options);
    // The card is up (the modal builds its pages before it first waits): start the keyboard
    // on the safe answer.
    if (page) {
        QPushButton* first = request.destructive ? page->cancelButton() : page->confirmButton();
        first->setFocus(Qt::OtherFocusReason);
    }
    const QVariant result = co_await std::move(shown);
    co_return result.toBool();
}

namespace {

QCoro::Task<void> askAndAnswer(QPointer<QWidget> context, ModalConfirm::Request request,
                               std::function<void(bool)> answer) {
    const bool yes = co_await ModalConfirm::ask(context, std::move(request));
    if (context && answer)
        answer(yes);
}

} // namespace

void ModalConfirm::ask(QWidget* context, Request request, std::function<void(bool yes)> answer) {
    fireAndForget(askAndAnswer(context, std::move(request), std::move(answer)),
                  QStringLiteral("[ModalConfirm] ask"));
}
