// The keyboard shortcuts' cost: matching one key press against a table of every command's chord
// (the root layer does this for every key press in the window), and building the table from the
// shipped defaults plus a user file (every reload and every recorded chord).

#include "services/command_shortcuts/command_shortcut_bindings.h"
#include "services/command_shortcuts/command_shortcuts_repository.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

namespace {

// 57 built-in commands plus user commands, each with a chord of its own.
OrderedChordMap manyChords(int count) {
    static const char* keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                 "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
                                 "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "f1", "f2",
                                 "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "up", "down"};
    static const char* modifiers[] = {"ctrl+", "alt+", "ctrl+shift+", "ctrl+alt+", "alt+shift+"};
    OrderedChordMap map;
    for (int i = 0; i < count; ++i) {
        const QString chord = QString::fromLatin1(modifiers[(i / 48) % 5]) +
                              QString::fromLatin1(keys[i % 48]);
        map.set(QStringLiteral("editor.user_cmd.c%1").arg(i), chord);
    }
    return map;
}

void BM_MatchKeyPress(benchmark::State& state) {
    const auto bindings = CommandShortcutBindingsBuilder::build(manyChords(int(state.range(0))), {});
    // Not bound: every entry is looked at.
    QKeyEvent unbound(QEvent::KeyPress, Qt::Key_Exclam,
                      Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const ShortcutScopes active = ShortcutScope::app | ShortcutScope::editor;
    for (auto _ : state)
        benchmark::DoNotOptimize(bindings.commandFor(unbound, active));
}
BENCHMARK(BM_MatchKeyPress)->Arg(60)->Arg(240);

void BM_BuildTable(benchmark::State& state) {
    const OrderedChordMap defaults = DefaultCommandShortcutsLoader::loadFile(
        DefaultCommandShortcutsLoader::kAssetPath);
    const OrderedChordMap user = manyChords(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandShortcutBindingsBuilder::build(defaults, user));
}
BENCHMARK(BM_BuildTable)->Arg(0)->Arg(100);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
