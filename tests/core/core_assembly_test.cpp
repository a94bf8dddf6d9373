#include "core_assembly.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The modules as the runtime reaches them: one library opened through the system module serves
// notes, spaces and tags, and its folder's user commands run through the hooks the core got.
TEST(CoreAssembly, TheOpenedLibraryAndTheHooksReachEveryModule)
{
    const fs::path dir = fs::temp_directory_path() / ("tulm-assembly-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "user");
    std::ofstream(dir / "user" / "user_commands.yaml")
        << "commands:\n  - {id: echo, name: Echo, script: return editor.getAllText();}\n";

    std::vector<std::string> sent;
    std::vector<int64_t> released;
    corelib::CoreHooks hooks;
    hooks.invokeCallback = [&](corelib::CallbackRef, const std::string& text) {
        sent.push_back(text);
        return std::optional<std::string>("\"all the text\"");
    };
    hooks.releaseCallback = [&](corelib::CallbackRef callback) { released.push_back(callback.handle); };
    corelib::Core core = corelib::assembleCore(hooks);
    auto& services = *core.services;

    EXPECT_THROW(services.notes->noteCount(), corelib::CallError);
    services.system->initLibrary(dir.string());
    const std::string space = services.spaces->spaceCreate("Work").id;
    services.notes->noteCreate("", "# One\n\nbody", space, {"a/b"}, "{}", "dev");
    EXPECT_EQ(services.notes->noteCount().counts.at(space), 1);
    ASSERT_EQ(services.tags->tagListWithNoteCount(std::nullopt, space, false).items.size(), 1u);

    // No listing came first: the command is read from the folder initLibrary opened.
    EXPECT_EQ(services.commands->runCommand("echo", corelib::CallbackRef{3}),
              std::optional<std::string>("all the text"));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(released, std::vector<int64_t>{3});

    core.library->close();
    EXPECT_THROW(services.spaces->spaceList(), corelib::CallError);
    fs::remove_all(dir);
}

} // namespace
