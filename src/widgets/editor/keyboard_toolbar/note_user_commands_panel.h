#pragma once

#include "bridge/commands.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class ProviderContainer;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The core's user commands as a list to tap: a numbered badge, the bold name and, when there
// is one, the description on one line with a chevron that shows it in full. A tap on a row
// runs the command through `onRunCommand`; the panel does not wait for the run. The list is
// loaded once per panel.
class NoteUserCommandsPanel final : public QWidget {
    Q_OBJECT
public:
    // Lists the commands for a language code ("zh-CN"); throws on failure.
    using Loader = std::function<QCoro::Task<QList<CommandOne>>(QString langCode)>;
    using RunCommand = std::function<void(QWidget* context, QString runKey)>;

    NoteUserCommandsPanel(Loader loader, RunCommand onRunCommand, QWidget* parent = nullptr);

    // The core's getCommands in the application's documents folder.
    static Loader coreLoader(ProviderContainer& container);
    // The language code of the interface: "zh-CN", or "en" without a country.
    static QString buildLangCode(const QWidget* context);

    static QString failureText(const QString& error);
    static QString emptyText();

    bool isExpanded(const QString& id) const { return m_expanded.contains(id); }
    void toggleExpanded(const QString& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> load();
    void showMessage(const QString& text, const QColor& color);
    void showCommands();

    Loader m_loader;
    RunCommand m_onRunCommand;
    bool m_loadStarted = false;
    QList<CommandOne> m_commands;
    QSet<QString> m_expanded;
    QStackedLayout* m_stack;
    QWidget* m_progress;
    QWidget* m_message;
    QScrollArea* m_scroll;
};
