#include "core_assembly.h"

#include "exchange/exchange_module.h"
#include "exchange/notes_exchange.h"
#include "images/images_module.h"
#include "markdown/markdown_module.h"
#include "notes/note_lists.h"
#include "notes/notes_module.h"
#include "pdf/pdf_module.h"
#include "secrets/secret_store.h"
#include "sharing/sharing_module.h"
#include "spaces/spaces_module.h"
#include "system/system_module.h"
#include "tags/tags_module.h"
#include "updates/updates_module.h"
#include "wire.h"

#include <cstdio>

namespace corelib {

Core assembleCore(CoreHooks hooks) {
    Core core;
    core.library = std::make_shared<LibraryHost>(std::move(hooks.clock));
    core.commands = std::make_shared<CommandsModule>(std::move(hooks.invokeCallback),
                                                     std::move(hooks.releaseCallback));
    // A freshly opened folder: its command files are the ones a command runs from until a
    // listing comes, and the first list the application asks for is read once now, off its path,
    // so that call finds a read connection ready and the pages it needs in memory.
    std::weak_ptr<CommandsModule> commands = core.commands;
    auto takenBack = std::make_shared<std::atomic<uint64_t>>(0);
    core.library->setOpenedHook([commands, takenBack](Library& library,
                                                      const std::string& documentsDir) {
        if (auto module = commands.lock())
            module->setCommandsFolder(documentsDir);
        // An import the application was killed in lands whole or not at all: what it wrote
        // goes before any call shows it.
        try {
            if (const size_t notes = NotesExchange(library).takeBackCutImport()) {
                std::fprintf(stderr, "[core] took back %zu notes of an import that was cut short\n",
                             notes);
                *takenBack += notes;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[core] %s\n", e.what());
        }
        library.runBeside([&library] { warmFirstListPage(library); });
    });

    const auto host = core.library;
    const LibraryAccess library = [host] { return host->current(); };
    auto services = std::make_shared<CoreServices>();
    services->system = std::make_shared<SystemModule>(host, takenBack);
    services->notes = std::make_shared<NotesModule>(library);
    services->spaces = std::make_shared<SpacesModule>(library);
    services->tags = std::make_shared<TagsModule>(library);
    services->markdown = std::make_shared<MarkdownModule>();
    services->commands = core.commands;
    auto publishing = std::make_shared<PublishingModule>(library, std::move(hooks.post));
    services->publishing = publishing;
    services->exchange = std::make_shared<ExchangeModule>(library);
    services->images = std::make_shared<ImagesModule>();
    auto pdf = std::make_shared<PdfModule>();
    services->pdf = pdf;
    services->sharing = std::make_shared<SharingModule>(library, makeSystemSecretStore());
    services->updates = std::make_shared<UpdatesModule>();
    core.services = std::move(services);
    core.stopLongWork = [commands, publishing = std::weak_ptr<PublishingModule>(publishing),
                         pdf = std::weak_ptr<PdfModule>(pdf),
                         libraryHost = std::weak_ptr<LibraryHost>(host)] {
        if (auto module = commands.lock())
            module->stopUserScripts();
        if (auto module = publishing.lock())
            module->stopForShutdown();
        if (auto module = pdf.lock())
            module->stopForShutdown();
        // The search index is made again from the notes, so its work can stop anywhere between
        // two chunks; the next start goes on from there.
        if (auto libraries = libraryHost.lock()) {
            try {
                libraries->current()->searchIndex().stop();
            } catch (const CallError&) {
                // No library open: nothing to stop.
            }
        }
    };
    return core;
}

} // namespace corelib
