/*
 * Plays scripted keyboard signals into a KeyboardStateManager and compares the phases it reports.
 * A hand-driven clock stands behind the settle timer, so delays are exact and no test really
 * waits. Each script goes through play(), which builds a new manager and clock, feeds the steps in
 * order and collects the callbacks as short strings. Phase events and content builds land in
 * separate lists, so a test can check either one alone.
 */
#include "utils/keyboard_state_manager.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <variant>
#include <vector>

namespace {

// A settle timer on a clock the test advances by hand.
class ManualClock {
public:
    class Timer final : public KeyboardSettleTimer {
    public:
        explicit Timer(ManualClock& clock) : m_clock(clock) {}
        // Starting again replaces both the due time and the callback, so a restarted timer never
        // fires for its earlier start.
        void start(int delayMs, std::function<void()> fire) override {
            m_due = m_clock.now + delayMs;
            m_fire = std::move(fire);
            ++m_clock.starts;
        }
        void cancel() override { m_fire = nullptr; }
        void fireIfDue() {
            if (m_fire && m_clock.now >= m_due) {
                // The callback is taken out before it runs. If it starts the timer again, the new
                // callback is kept and not wiped afterwards.
                auto fire = std::exchange(m_fire, nullptr);
                fire();
            }
        }

    private:
        // The clock is only referred to, so it must outlive the timer.
        ManualClock& m_clock;
        qint64 m_due = 0;
        std::function<void()> m_fire;
    };

    void advance(int ms) {
        // One millisecond at a time, so a timer restarted by its own call fires on time again.
        for (int i = 0; i < ms; ++i) {
            ++now;
            if (timer)
                timer->fireIfDue();
        }
    }

    qint64 now = 0;
    int starts = 0;
    // Not owned here: play() hands the timer itself to the manager, and this pointer is good only
    // while that manager lives.
    Timer* timer = nullptr;
};

struct Visible {
    bool visible;
};
// The height is in logical pixels; play() converts it to physical ones before passing it on.
struct Inset {
    double logical;
};
struct Wait {
    int ms;
};
using Step = std::variant<Visible, Inset, Wait>;

// Gives for example "end shown 300 300": callback, phase, current height and final height. A dash
// stands for a final height that is not known yet.
QString shortForm(const char* kind, const KeyboardStateEvent& event) {
    QString phase = toString(event.state).mid(QStringLiteral("KeyboardState.").size());
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QString::fromLatin1(kind), phase, QString::number(event.current),
             event.final ? QString::number(*event.final) : QStringLiteral("-"));
}

struct Played {
    QStringList events;
    QStringList builds;
    KeyboardStateEvent last;
};

Played play(const std::vector<Step>& steps) {
    Played run;
    // Declared before the manager, which owns the timer, so the clock is still there when the
    // timer is destroyed.
    ManualClock clock;
    auto timer = std::make_unique<ManualClock::Timer>(clock);
    // The plain pointer has to be taken before the timer is moved into the manager, since the
    // unique pointer is empty afterwards.
    clock.timer = timer.get();
    KeyboardStateManager manager(
        {[&](const KeyboardStateEvent& e) { run.events << shortForm("start", e); },
         [&](const KeyboardStateEvent& e) { run.events << shortForm("change", e); },
         [&](const KeyboardStateEvent& e) { run.events << shortForm("end", e); },
         [&](const KeyboardStateEvent& e) { run.builds << shortForm("build", e); }},
        KeyboardStateManager::kEditorSettleDelayMs, std::move(timer));
    for (const Step& step : steps) {
        if (const auto* v = std::get_if<Visible>(&step))
            manager.onKeyboardVisibilityChanged(v->visible);
        else if (const auto* h = std::get_if<Inset>(&step))
            // Physical pixels at a ratio of 2.
            manager.onBottomInsetChanged(h->logical * 2, 2);
        else
            clock.advance(std::get<Wait>(step).ms);
    }
    // Read after the last step, so it shows the state the script ended in, even if no callback
    // reported it.
    run.last = manager.currentEvent();
    return run;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    QStringList events;
};

TEST(KeyboardStateManager, TurnsVisibilityAndInsetSignalsIntoPhases) {
    // A wait of 120 after the last movement settles a phase, while waits of 100 between movements
    // do not, because each new inset starts the delay over. The move from 300 to 300.8 is under a
    // pixel and reports nothing. A hide settles at 0, or back in shown when the inset never left
    // 300; at 200 it is neither, so even 1000 ms bring no end.
    const std::vector<Case> cases = {
        {"announced before the inset moves, then grows",
         {Visible{true}, Wait{119}, Wait{1}, Inset{280}, Wait{120}},
         {"start showing 0 -", "end shown 0 0", "change shown 280 -", "end shown 280 280"}},
        {"inset in steps without a visibility signal",
         {Inset{100}, Wait{50}, Inset{200}, Wait{50}, Inset{300}, Wait{119}, Wait{1}},
         {"start showing 100 -", "change showing 100 -", "change showing 200 -",
          "change showing 300 -", "end shown 300 300"}},
        {"sub-pixel jitter while shown is absorbed",
         {Inset{300}, Wait{120}, Inset{300.8}, Wait{500}},
         {"start showing 300 -", "change showing 300 -", "end shown 300 300"}},
        {"hide all the way down",
         {Inset{300}, Wait{120}, Visible{false}, Inset{150}, Inset{0}, Wait{120}},
         {"start showing 300 -", "change showing 300 -", "end shown 300 300",
          "start hiding 300 -", "change hiding 150 -", "change hiding 0 -", "end hidden 0 0"}},
        {"hide that stops half way keeps hiding",
         {Inset{300}, Wait{120}, Visible{false}, Inset{200}, Wait{1000}},
         {"start showing 300 -", "change showing 300 -", "end shown 300 300",
          "start hiding 300 -", "change hiding 200 -"}},
        {"hide that stopped half way ends once the inset moves on",
         {Inset{300}, Wait{120}, Visible{false}, Inset{200}, Wait{400}, Inset{0}, Wait{120}},
         {"start showing 300 -", "change showing 300 -", "end shown 300 300",
          "start hiding 300 -", "change hiding 200 -", "change hiding 0 -", "end hidden 0 0"}},
        {"hide announced while the inset stays returns to shown without a start",
         {Inset{300}, Wait{120}, Visible{false}, Wait{120}},
         {"start showing 300 -", "change showing 300 -", "end shown 300 300",
          "start hiding 300 -", "end shown 300 300"}},
        {"shown keyboard changing height reports changes and a new end",
         {Inset{300}, Wait{120}, Inset{250}, Wait{120}},
         {"start showing 300 -", "change showing 300 -", "end shown 300 300",
          "change shown 250 -", "end shown 250 250"}},
        {"a settle only counts after the inset has been still for the whole delay",
         {Inset{100}, Wait{100}, Inset{200}, Wait{100}, Inset{300}, Wait{100}},
         {"start showing 100 -", "change showing 100 -", "change showing 200 -",
          "change showing 300 -"}},
        {"hide announced while hidden settles hidden once, then stays quiet",
         {Visible{false}, Wait{120}, Wait{500}, Inset{0}},
         {"start hiding 0 -", "end hidden 0 0"}},
    };
    for (const Case& c : cases) {
        const Played run = play(c.steps);
        EXPECT_EQ(run.events, c.events) << c.name << "\n got: " << run.events.join(" | ").toStdString();
    }
}

// Builds go with the start and the end of a phase and not with the changes between them.
TEST(KeyboardStateManager, ContentIsBuiltForPhasesButNotForHeightChanges) {
    const Played first = play({});
    EXPECT_TRUE(first.builds.isEmpty());
    // Without any step the manager reports hidden at height 0 with no final height, which is its
    // initial state.
    EXPECT_EQ(first.last, (KeyboardStateEvent{KeyboardState::hidden, 0, std::nullopt}));
    EXPECT_EQ(toString(first.last),
              QStringLiteral("KeyboardStateEvent(state: KeyboardState.hidden, current: 0, final: null)"));

    // The three insets belong to one showing phase and give one build at 100. The later move to
    // 250 builds nothing by itself; only its settling does, which makes three builds in all.
    const Played run = play({Inset{100}, Inset{200}, Inset{300}, Wait{120}, Inset{250}, Wait{120}});
    EXPECT_EQ(run.builds, (QStringList{"build showing 100 -", "build shown 300 300",
                                       "build shown 250 250"}));
    EXPECT_EQ(toString(run.last),
              QStringLiteral("KeyboardStateEvent(state: KeyboardState.shown, current: 250, final: 250)"));
}

TEST(KeyboardStateManager, StaysIdleWhenTheDesktopHasNoSoftKeyboard) {
    int calls = 0;
    // One counter serves all four callbacks, so a single call of whichever kind fails the test.
    KeyboardStateManager manager({[&](auto&) { ++calls; }, [&](auto&) { ++calls; },
                                  [&](auto&) { ++calls; }, [&](auto&) { ++calls; }});
    manager.observePlatformKeyboard();
    EXPECT_EQ(manager.state(), KeyboardState::hidden);
    EXPECT_EQ(calls, 0);
}

} // namespace
