/*
 * Runs a command's coroutine beside a single-shot timer, and opens a modal progress card only if
 * the timer fires first. The timer's slot and the coroutine share a ProgressState, through which
 * the slot learns that the run is over and the coroutine finds the card to close. Success and
 * failure take the same clean-up path, and a caught exception is logged and rethrown at its end.
 */
#include "widgets/common/command_palette/command_palette_async_runner.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoreApplication>

#include <memory>

namespace {

// The progress dialog of one run: opened by the timer, closed once after the run.
struct ProgressState {
    // A guarded pointer, since the card may be destroyed with its route while the command still
    // runs.
    QPointer<QWidget> card;
    bool finished = false;
};

QWidget* buildCard(QWidget* context) {
    const QString text = QCoreApplication::translate("CommandPaletteAsyncRunner", "Working…");
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setAlignment(Qt::AlignCenter);
    auto* card = new QWidget(holder);
    card->setObjectName(CommandPaletteAsyncRunner::kProgressCardName);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setAccessibleName(text);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                            .arg(CommandPaletteAsyncRunner::kProgressCardName,
                                 AppTheme::current().colors.surfaceContainerHigh.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    auto* spinner = new QProgressBar(card);
    // An equal minimum and maximum put QProgressBar in its busy state, with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, card);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    outer->addWidget(card);
    return holder;
}

void closeAfterFrame(const std::shared_ptr<ProgressState>& state) {
    QPointer<QWidget> card = state->card;
    if (!card)
        return;
    // The card is the timer's context object, so the call is dropped if the card is destroyed
    // first.
    QTimer::singleShot(0, card, [card] {
        if (card)
            Navigator::closeRouteOf(card);
    });
}

} // namespace

QCoro::Task<void>
CommandPaletteAsyncRunner::runWithDelayedProgress(QWidget* context,
                                                  std::function<QCoro::Task<void>()> task) {
    QPointer<QWidget> caller(context);
    // With a null context the task is not started at all.
    if (!caller)
        co_return;
    auto state = std::make_shared<ProgressState>();
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // With the caller as context, the connection ends when that widget is destroyed, and no card
    // opens for it.
    QObject::connect(timer, &QTimer::timeout, caller, [caller, state] {
        if (!caller || state->finished)
            return;
        Navigator* root = Navigator::of(caller, true);
        if (!root)
            return;
        QWidget* card = buildCard(caller);
        state->card = card;
        DialogOptions options;
        options.name = QStringLiteral("commandProgress");
        options.barrierDismissible = false;
        // Neither a click outside nor a pop may dismiss the card; closeAfterFrame removes it.
        options.canPop = false;
        options.transitionMs = 0;
        fireAndForget(root->showDialog(card, options), QStringLiteral("[CommandPalette] progress"));
    });
    timer->start(kProgressDelayMs);
    std::exception_ptr failure;
    try {
        // The task is a by-value parameter, so it stays in this coroutine's frame and its captures
        // outlive the suspension.
        co_await task();
    } catch (...) {
        failure = std::current_exception();
    }
    // A command that ends after 200 ms stops the timer here, before any card exists.
    state->finished = true;
    timer->stop();
    timer->deleteLater();
    closeAfterFrame(state);
    if (failure) {
        appLog().error(QStringLiteral("[CommandPalette] command failed: ") + errorText(failure));
        std::rethrow_exception(failure);
    }
}
