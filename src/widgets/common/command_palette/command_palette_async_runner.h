#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;

// Runs a slow command and shows a modal "Working…" card only when it takes longer than
// 320 ms; the card closes the frame after the command ends. A failure is logged and passed on
// after the card has closed.
class CommandPaletteAsyncRunner {
public:
    static constexpr int kProgressDelayMs = 320;

    static QCoro::Task<void> runWithDelayedProgress(QWidget* context,
                                                    std::function<QCoro::Task<void>()> task);
    // The card's object name, for whoever looks for it.
    static inline const QString kProgressCardName = QStringLiteral("commandProgressCard");
};
