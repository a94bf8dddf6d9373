// The command palette with every entry: the 8 application commands, the 49 editor commands
// and 40 user commands. Opening is timed from the toggle until the palette has painted with
// its field focused; filtering from one keystroke until the list has painted again.

#include "bench_support.h"
#include "bench_timing.h"

#include "l10n/app_localizations.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/locale_notifier.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"
#include "widgets/common/command_palette/command_palette_overlay.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_palette_host.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/engine/template_session.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kUserCommands = 40;

class ListingCore final : public CoreLibApiUnimplemented {
public:
    QCoro::Task<QList<CommandOne>> getCommands(const QString&, CommandType,
                                               const std::optional<QString>&) override {
        QList<CommandOne> commands;
        for (int i = 0; i < kUserCommands; ++i)
            commands.append({QStringLiteral("cmd_%1").arg(i), QStringLiteral("User command %1").arg(i),
                             QStringLiteral("does thing %1").arg(i), QStringLiteral("key-%1").arg(i)});
        co_return commands;
    }
};

struct Fixture {
    Fixture() {
        container.overrideWith(coreLibApiProvider, [this](Ref&) {
            return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &core);
        });
        container.read(localeProvider).setLocale(AppLocale(QStringLiteral("en")));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator;
        layout->addWidget(new AppCommandPaletteLifecycle(container, navigator));
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        editor = new MarkdownEditor(page);
        column->addWidget(editor);
        navigator->push(page, QStringLiteral("/"));
        commands = std::make_unique<EditorCommandManager>(
            *editor, templates, [](const QString&) {}, [](const QString&) {});
        delegate = std::make_unique<NoteEditorCommandPaletteDelegate>(
            container, page, *commands, nullptr, NoteEditorCommandPaletteDelegate::Callbacks{}, true);
        host = new NoteEditorPaletteHost(container, page, delegate.get(), {}, page);
        delegate->init();
        window->resize(1200, 800);
        window->show();
        settle();
        await(delegate->prepareBeforeOpen());
        settle();
    }
    ~Fixture() {
        delegate.reset();
        window.reset();
        commands.reset();
    }

    static void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Toggles and waits until the palette has painted with its field focused.
    void openPalette() {
        host->toggle();
        while (!(host->overlay() && host->overlay()->isVisible() &&
                 host->overlay()->searchField()->hasFocus()))
            QApplication::processEvents();
        host->overlay()->repaint();
    }
    void closePalette() {
        host->toggle();
        while (host->isOpen())
            QApplication::processEvents();
        settle();
    }
    int rowCount() {
        return int(container.read(commandPaletteMergedRowsProvider).size());
    }

    ListingCore core;
    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    QWidget* page = nullptr;
    MarkdownEditor* editor = nullptr;
    TemplateSessionManager templates;
    std::unique_ptr<EditorCommandManager> commands;
    std::unique_ptr<NoteEditorCommandPaletteDelegate> delegate;
    NoteEditorPaletteHost* host = nullptr;
};

void OpenPaletteWithEveryEntry(benchmark::State& state) {
    Fixture fixture;
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = BenchClock::now();
        fixture.openPalette();
        const double ms = msSince(begin);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        fixture.closePalette();
    }
    state.counters["rows"] = fixture.rowCount();
    state.counters["median_ms"] = medianMs(times);
}

void FilterPerKeystroke(benchmark::State& state) {
    Fixture fixture;
    fixture.openPalette();
    QLineEdit* field = fixture.host->overlay()->searchField();
    QListView* list = fixture.host->overlay()->list();
    // A user typing two words letter by letter, then clearing the field.
    const QStringList typed = {"b", "bo", "bol", "bold", "", "t", "ta", "tas", "task", "",
                               "u", "us", "use", "user", "user ", "user c", "user co", ""};
    std::vector<double> times;
    qsizetype next = 0;
    for (auto _ : state) {
        const QString text = typed[next++ % typed.size()];
        const auto begin = BenchClock::now();
        field->setText(text);
        list->viewport()->repaint();
        const double ms = msSince(begin);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["rows"] = fixture.rowCount();
    state.counters["median_ms"] = medianMs(times);
    fixture.closePalette();
}

BENCHMARK(OpenPaletteWithEveryEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(FilterPerKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(360);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
