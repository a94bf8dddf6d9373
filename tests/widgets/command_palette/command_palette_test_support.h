#pragma once

// A window like the application's: the command lifecycle outermost, a navigator for overlays,
// a page holding a note editor with its command manager.

#include "platform/navigator.h"
#include "platform/state_container.h"
#include "support/real_core.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"
#include "widgets/command_palette/command_palette_root_shortcuts.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/engine/template_session.h"

#include <QApplication>
#include <QVBoxLayout>

#include <functional>
#include <memory>

// A core whose user-command listing a test controls.
class CommandListingCore final : public CoreLibApiUnimplemented {
public:
    QCoro::Task<QList<CommandOne>> getCommands(const QString&, CommandType,
                                               const std::optional<QString>& langCode) override {
        langCodes.append(langCode.value_or(QStringLiteral("<none>")));
        if (fail)
            throw CoreCallError(QStringLiteral("listing failed"));
        co_return commands;
    }

    QList<CommandOne> commands;
    bool fail = false;
    QStringList langCodes;
};

struct PaletteWindow {
    // `prepare` runs before anything reads the container (to override its providers).
    explicit PaletteWindow(const std::function<void(ProviderContainer&)>& prepare = {}) {
        if (prepare)
            prepare(container);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator;
        lifecycle = new AppCommandPaletteLifecycle(container, navigator);
        // Chords reach the palette through the root shortcut layer, as in the application.
        layout->addWidget(new CommandPaletteRootShortcuts(container, lifecycle));
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        editor = new MarkdownEditor(page);
        column->addWidget(editor);
        navigator->push(page, QStringLiteral("/"));
        templates = std::make_unique<TemplateSessionManager>();
        commands = std::make_unique<EditorCommandManager>(
            *editor, *templates, [](const QString&) {}, [](const QString&) {});
        window->resize(900, 600);
    }
    ~PaletteWindow() {
        commands.reset();
        window.reset();
    }

    void show() {
        window->show();
        QApplication::processEvents();
    }

    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    AppCommandPaletteLifecycle* lifecycle = nullptr;
    QWidget* page = nullptr;
    MarkdownEditor* editor = nullptr;
    std::unique_ptr<TemplateSessionManager> templates;
    std::unique_ptr<EditorCommandManager> commands;
};
