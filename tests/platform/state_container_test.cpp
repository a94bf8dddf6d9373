/*
 * Pins down how a ProviderContainer creates, shares, observes, replaces and destroys state holders
 * and derived values. The providers at the top form a small graph: the counter feeds a mirror that
 * listens to it, a holder that is rebuilt with it, and a halved value that in turn feeds a label.
 * Tests change state through the holders and compare the (previous, next) pairs that listeners
 * collected. The construction and computation counters are shared by all tests, so the fixture
 * resets them first. A replaced holder is disposed at once but deleted later through Qt's event
 * queue, which a test flushes itself where that matters.
 */
#include "platform/state_container.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Change = std::pair<int, int>;
using Changes = std::vector<Change>;

// The counts cover all instances, the fake subclass included, so a test can tell a reused holder
// from a new one.
class CounterNotifier : public StateNotifier<int> {
public:
    explicit CounterNotifier(int initial = 0) : StateNotifier(initial) { ++constructed; }
    ~CounterNotifier() override { ++destroyed; }

    void set(int value) { setState(value); }
    void increment() { setState(state() + 1); }

    static inline int constructed = 0;
    static inline int destroyed = 0;
};

// Starts at 42 where the real counter starts at 0, so the state alone tells which of the two a
// container holds.
class FakeCounterNotifier final : public CounterNotifier {
public:
    FakeCounterNotifier() : CounterNotifier(42) {}
};

const NotifierProvider<CounterNotifier> counterProvider;
const NotifierProvider<CounterNotifier> otherCounterProvider;

// Reads the counter for its initial value and mirrors it (times ten) for as long as it lives.
class MirrorNotifier final : public StateNotifier<int> {
public:
    // read takes the value once and does not tie the mirror to the counter; later changes arrive
    // through listen, and the same mirror lives on. WatchingNotifier below uses watch and is
    // replaced instead.
    explicit MirrorNotifier(Ref& ref) : StateNotifier(ref, ref.read(counterProvider).state() * 10) {
        // The callback captures this, so the subscription must end when the mirror is disposed.
        // Listening through the Ref sees to that.
        ref.listen(counterProvider, [this](int, int next) {
            ++heard;
            setState(next * 10);
        });
    }

    static inline int heard = 0;
};

// One holder per site id; the key reaches the constructor.
class SessionNotifier final : public StateNotifier<QString> {
public:
    explicit SessionNotifier(int siteId) : StateNotifier(QStringLiteral("site %1").arg(siteId)) {
        ++constructed;
    }
    void rename(const QString& name) { setState(name); }
    static inline int constructed = 0;
};

const NotifierProvider<MirrorNotifier> mirrorProvider;
const FamilyProvider<SessionNotifier, int> sessionProvider;
const StateProvider<std::optional<QString>> pendingNoteIdProvider;
const StateProvider<int> toggleCounterProvider{5};

int halfComputations = 0;
// Integer division lets some counter changes vanish: 0 and 1 both give 0, 2 and 3 both give 1. The
// tests use this to tell a recomputation from a change.
const DerivedProvider<int> halfProvider{[](Ref& ref) {
    ++halfComputations;
    return ref.watch(counterProvider) / 2;
}};
// A derived value over a derived value and a family member.
const DerivedProvider<QString> labelProvider{[](Ref& ref) {
    // Only key 1 is watched, so renaming site 2 leaves the label alone. With the counter at 4 and
    // site 1 unnamed the result is "site 1: 2".
    return ref.watch(sessionProvider(1)) + QStringLiteral(": ") +
           QString::number(ref.watch(halfProvider));
}};

// Declared ahead because the two loop providers name each other. The lambdas touch the other
// provider only when they run, by which time both objects are built.
extern const DerivedProvider<int> loopBProvider;
const DerivedProvider<int> loopAProvider{[](Ref& ref) { return ref.watch(loopBProvider) + 1; }};
const DerivedProvider<int> loopBProvider{[](Ref& ref) { return ref.watch(loopAProvider) + 1; }};

// Rebuilt (a fresh holder) whenever the counter changes, because it watches it.
class WatchingNotifier final : public StateNotifier<int> {
public:
    // The counter's value is taken while the base is initialised: 0 gives 100, 2 gives 102.
    explicit WatchingNotifier(Ref& ref) : StateNotifier(ref, ref.watch(counterProvider) + 100) {}
};
const NotifierProvider<WatchingNotifier> watchingProvider;

class StateContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CounterNotifier::constructed = 0;
        CounterNotifier::destroyed = 0;
        MirrorNotifier::heard = 0;
        SessionNotifier::constructed = 0;
        halfComputations = 0;
    }
    // The logger outlives each test, while an observer may capture a test's local variables.
    // Clearing it here also covers tests that stop early at a failed ASSERT.
    void TearDown() override { Logger::instance().setObserver({}); }

    // Changes heard by a listener with the given context.
    Changes* record(const NotifierProvider<CounterNotifier>& provider, QObject* context) {
        // The returned pointer must survive later calls. A deque keeps its elements in place when
        // it grows at the end, where a vector could move them.
        auto* changes = &m_recorded.emplace_back();
        // The returned handle is dropped and the listener still hears changes: the context bounds
        // the subscription, not the handle's lifetime.
        container.listen(provider, context, [changes](int previous, int next) {
            changes->emplace_back(previous, next);
        });
        return changes;
    }

    static void deleteDisposedHolders() {
        // No event loop runs between the steps of a test, so deferred deletions stay queued until
        // they are sent here. The null receiver means those of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ProviderContainer container;

private:
    std::deque<Changes> m_recorded;
};

TEST_F(StateContainerTest, HolderIsCreatedOnFirstReadAndOnlyOnce) {
    EXPECT_EQ(CounterNotifier::constructed, 0);
    CounterNotifier& first = container.read(counterProvider);
    CounterNotifier& second = container.read(counterProvider);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(CounterNotifier::constructed, 1);

    // Another provider of the same notifier type is another holder.
    EXPECT_NE(&container.read(otherCounterProvider), &first);
    EXPECT_EQ(CounterNotifier::constructed, 2);

    // Each container has its own holders.
    ProviderContainer another;
    EXPECT_NE(&another.read(counterProvider), &first);
}

TEST_F(StateContainerTest, ListenersAreToldPreviousAndNextAfterTheReplacement) {
    std::vector<int> seenInCallback;
    Changes changes;
    QObject owner;
    container.listen(counterProvider, &owner, [&](int previous, int next) {
        changes.emplace_back(previous, next);
        // Reads the container from inside the callback: it must already show the next value, so
        // the state is replaced before anyone is told.
        seenInCallback.push_back(container.read(counterProvider).state());
    });
    auto& counter = container.read(counterProvider);
    counter.increment();
    counter.set(7);
    // Equal to the current state, so nobody is told and the lists below have two entries for three
    // calls.
    counter.set(7);

    EXPECT_EQ(changes, (Changes{{0, 1}, {1, 7}}));
    EXPECT_EQ(seenInCallback, (std::vector<int>{1, 7}));
}

// A state without == cannot be compared, so every replacement is told.
struct Uncompared {
    int value = 0;
};
class UncomparedNotifier final : public StateNotifier<Uncompared> {
public:
    // Tells its listeners even if the value is the same as before, because Uncompared has no
    // operator==.
    void set(int value) { setState({value}); }
};
const NotifierProvider<UncomparedNotifier> uncomparedProvider;

TEST_F(StateContainerTest, EqualReplacementIsToldOnlyWhenTheStateCannotBeCompared) {
    QObject owner;
    Changes compared;
    container.listen(counterProvider, &owner,
                     [&](int previous, int next) { compared.emplace_back(previous, next); });
    Changes uncompared;
    container.listen(uncomparedProvider, &owner,
                     [&](const Uncompared& previous, const Uncompared& next) {
                         uncompared.emplace_back(previous.value, next.value);
                     });
    // Starting from 0, the five values hold three real changes (0 to 3, 3 to 4, 4 to 3). The
    // comparable state reports those three, the other one all five.
    for (int value : {3, 3, 4, 4, 3}) {
        container.read(counterProvider).set(value);
        container.read(uncomparedProvider).set(value);
    }
    EXPECT_EQ(compared, (Changes{{0, 3}, {3, 4}, {4, 3}}));
    EXPECT_EQ(uncompared, (Changes{{0, 3}, {3, 3}, {3, 4}, {4, 4}, {4, 3}}));

    // A listener that sets the state it was told of again does not loop.
    int echoes = 0;
    container.listen(counterProvider, &owner, [&](int, int next) {
        ++echoes;
        // The inner set finds the state already at 9 and ends there, which keeps the callback from
        // calling itself forever.
        container.read(counterProvider).set(next);
    });
    container.read(counterProvider).set(9);
    EXPECT_EQ(echoes, 1);
}

// The note list of a screen that shows only how many rows there are and whether it loads.
struct Rows {
    int count = 0;
    bool loading = false;
    QString filter;
    // Compares all three fields, so a new filter alone counts as a change of the whole state
    // although neither projection below moves.
    bool operator==(const Rows&) const = default;
};
class RowsNotifier final : public StateNotifier<Rows> {
public:
    void set(Rows rows) { setState(std::move(rows)); }
};
const NotifierProvider<RowsNotifier> rowsProvider;

TEST_F(StateContainerTest, SelectIsToldOnlyWhenItsProjectionChanges) {
    QObject owner;
    std::vector<std::pair<int, int>> counts;
    container.select(
        rowsProvider, &owner, [](const Rows& rows) { return rows.count; },
        [&](int previous, int next) { counts.emplace_back(previous, next); });
    std::vector<std::pair<bool, bool>> loading;
    container.select(
        rowsProvider, &owner, [](const Rows& rows) { return rows.loading; },
        [&](bool previous, bool next) { loading.emplace_back(previous, next); });
    int wholeStateChanges = 0;
    container.listen(rowsProvider, &owner, [&](const Rows&, const Rows&) { ++wholeStateChanges; });

    // The holder starts at no rows, not loading and an empty filter. Five of the six steps differ
    // from the one before, so the whole-state listener hears five. The count moves only in the
    // second and last step, the loading flag in the first, second and fourth.
    const Rows steps[] = {
        {0, true, QStringLiteral("all")},  // loading starts
        {3, false, QStringLiteral("all")}, // rows arrive
        {3, false, QStringLiteral("tag")}, // another filter, same count
        {3, true, QStringLiteral("tag")},  // loading again
        {3, true, QStringLiteral("tag")},  // equal: nobody is told
        {0, true, QStringLiteral("tag")},  // emptied while loading
    };
    for (const Rows& step : steps)
        container.read(rowsProvider).set(step);

    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{0, 3}, {3, 0}}));
    EXPECT_EQ(loading, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {false, true}}));
    EXPECT_EQ(wholeStateChanges, 5);
}

TEST_F(StateContainerTest, SelectFollowsAFreshHolderAndEndsWithItsContext) {
    auto* context = new QObject;
    std::vector<std::pair<bool, bool>> evenness;
    container.select(
        counterProvider, context, [](int value) { return value % 2 == 0; },
        [&](bool previous, bool next) { evenness.emplace_back(previous, next); });
    // Refers to the holder that exists now. After the override below the container has to be read
    // again to reach the new one.
    auto& counter = container.read(counterProvider);
    counter.set(2); // still even
    counter.set(3);
    // A test double replaces the holder: its state (42) is projected like any other change.
    container.overrideWith(counterProvider, [](Ref&) {
        return std::make_unique<FakeCounterNotifier>();
    });
    // 0 to 2 stays even and is not told, 2 to 3 gives true to false, and 3 to 42 gives false to
    // true. The last pair arrives without a read, because a holder with listeners is replaced at
    // once.
    EXPECT_EQ(evenness, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));

    // A derived value is selected like a holder's state.
    std::vector<std::pair<bool, bool>> halves;
    container.select(
        halfProvider, context, [](int half) { return half > 10; },
        [&](bool previous, bool next) { halves.emplace_back(previous, next); });
    container.read(counterProvider).set(10); // half of 42, then half of 10
    // Half of 42 is 21, above 10; half of 10 is 5, below it. The counter stays even on the way, so
    // evenness gets no new entry.
    EXPECT_EQ(halves, (std::vector<std::pair<bool, bool>>{{true, false}}));

    delete context;
    // Values that would move both projections if they were still followed: 10 to 1 to 100 flips
    // the evenness twice, and the half goes from 5 to 0 to 50.
    container.read(counterProvider).set(1);
    container.read(counterProvider).set(100);
    EXPECT_EQ(evenness.size(), 2u);
    EXPECT_EQ(halves.size(), 1u);
    deleteDisposedHolders(); // the holder the double replaced
}

TEST_F(StateContainerTest, SubscriptionEndsWithItsContextOrWhenReset) {
    auto* widget = new QObject;
    Changes* tiedToWidget = record(counterProvider, widget);
    QObject owner;
    Changes byHandle;
    // Tied to an owner that outlives the test's steps, so only reset can end this one, while the
    // listener above ends with its widget.
    ProviderSubscription handle =
        container.listen(counterProvider, &owner,
                         [&](int previous, int next) { byHandle.emplace_back(previous, next); });
    auto& counter = container.read(counterProvider);

    counter.increment();
    delete widget;
    EXPECT_TRUE(handle.isActive());
    handle.reset();
    EXPECT_FALSE(handle.isActive());
    counter.increment();

    // Each list holds the first increment only: by the second one the widget was gone and the
    // handle reset.
    EXPECT_EQ(*tiedToWidget, (Changes{{0, 1}}));
    EXPECT_EQ(byHandle, (Changes{{0, 1}}));
    handle.reset(); // resetting twice is harmless
}

TEST_F(StateContainerTest, ListenersMayUnsubscribeAndChangeStateDuringNotification) {
    auto& counter = container.read(counterProvider);
    QObject owner;
    auto* doomed = new QObject;
    ProviderSubscription second;
    Changes first;
    Changes secondChanges;
    Changes third;
    ProviderSubscription self;
    // The handle is declared beforehand and captured by reference, so that the callback can reach
    // its own subscription once it has been assigned.
    self = container.listen(counterProvider, &owner, [&](int previous, int next) {
        first.emplace_back(previous, next);
        second.reset(); // ends a later listener before it is called
        delete doomed;  // ends another one through its context
        // Without this the nested change to 2 would call this listener again, and doomed would be
        // deleted twice.
        self.reset();   // and itself
        if (next == 1)
            counter.set(2); // a nested change
    });
    second = container.listen(counterProvider, &owner, [&](int previous, int next) {
        secondChanges.emplace_back(previous, next);
    });
    container.listen(counterProvider, doomed, [&](int, int) { ADD_FAILURE() << "ended listener"; });
    container.listen(counterProvider, &owner, [&](int previous, int next) {
        third.emplace_back(previous, next);
        container.read(otherCounterProvider); // creating a holder meanwhile is fine
    });

    // One increment sets off everything: the first listener hears 0 to 1, ends the next two and
    // itself, and sets 2. Only the last listener remains to hear both changes.
    counter.increment();

    EXPECT_EQ(first, (Changes{{0, 1}}));
    EXPECT_TRUE(secondChanges.empty());
    // The nested change reaches later listeners after the one that caused it, in order.
    EXPECT_EQ(third, (Changes{{0, 1}, {1, 2}}));
    EXPECT_EQ(counter.state(), 2);
}

TEST_F(StateContainerTest, AFailingListenerIsLoggedAndDoesNotStopTheOthers) {
    QStringList errors;
    // Only error lines are kept, so other logging cannot disturb the count of one below.
    Logger::instance().setObserver([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Error)
            errors << line;
    });
    QObject owner;
    container.listen(counterProvider, &owner, [](int, int) { throw StateError("listener broke"); });
    // Registered after the failing listener, so it is reached only if the exception is caught for
    // each listener and not around the whole round.
    Changes* later = record(counterProvider, &owner);

    container.read(counterProvider).increment();

    EXPECT_EQ(*later, (Changes{{0, 1}}));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("listener broke")))
        << errors.first().toStdString();
}

TEST_F(StateContainerTest, FamilyKeysHaveIndependentHolders) {
    SessionNotifier& one = container.read(sessionProvider(1));
    SessionNotifier& two = container.read(sessionProvider(2));
    EXPECT_NE(&one, &two);
    EXPECT_EQ(&container.read(sessionProvider(1)), &one);
    // Three reads but two keys, so two holders.
    EXPECT_EQ(SessionNotifier::constructed, 2);
    EXPECT_EQ(one.state(), QStringLiteral("site 1"));
    EXPECT_EQ(two.state(), QStringLiteral("site 2"));

    QObject owner;
    int heardByOne = 0;
    int heardByTwo = 0;
    container.listen(sessionProvider(1), &owner,
                     [&](const QString&, const QString&) { ++heardByOne; });
    container.listen(sessionProvider(2), &owner,
                     [&](const QString&, const QString&) { ++heardByTwo; });
    two.rename(QStringLiteral("renamed"));
    EXPECT_EQ(heardByOne, 0);
    EXPECT_EQ(heardByTwo, 1);
    EXPECT_EQ(one.state(), QStringLiteral("site 1"));

    // Invalidating the family recreates every key it holds.
    container.invalidate(sessionProvider);
    EXPECT_EQ(container.read(sessionProvider(2)).state(), QStringLiteral("site 2"));
    // Both keys had listeners, so both were created again at once: 2 + 2 = 4, although only key 2
    // has been read since. The new name of site 2 went with its old holder.
    EXPECT_EQ(SessionNotifier::constructed, 4);
}

TEST_F(StateContainerTest, DerivedValueRecomputesAndNotifiesOnlyWhenItChanges) {
    EXPECT_EQ(halfComputations, 0); // derived values are lazy too
    EXPECT_EQ(container.read(halfProvider), 0);
    EXPECT_EQ(container.read(halfProvider), 0);
    EXPECT_EQ(halfComputations, 1);

    QObject owner;
    std::vector<std::pair<int, int>> halves;
    container.listen(halfProvider, &owner,
                     [&](int previous, int next) { halves.emplace_back(previous, next); });
    auto& counter = container.read(counterProvider);
    counter.set(1); // half stays 0
    counter.set(2); // half becomes 1
    counter.set(3); // half stays 1

    // One computation for the first read and one for each of the three changes. Listening to a
    // value that is already computed adds none.
    EXPECT_EQ(halfComputations, 4);
    EXPECT_EQ(halves, (Changes{{0, 1}}));
    EXPECT_EQ(container.read(halfProvider), 1);
}

TEST_F(StateContainerTest, DerivedOfDerivedAndFamilyFollowsEveryChange) {
    QObject owner;
    QStringList labels;
    container.listen(labelProvider, &owner,
                     [&](const QString&, const QString& next) { labels << next; });
    EXPECT_EQ(container.read(labelProvider), QStringLiteral("site 1: 0"));

    container.read(counterProvider).set(4);
    container.read(sessionProvider(1)).rename(QStringLiteral("blog"));
    container.read(sessionProvider(2)).rename(QStringLiteral("not watched"));

    // The first entry comes from the counter through the halved value, the second from the renamed
    // site. The site that is not watched adds nothing.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("site 1: 2"), QStringLiteral("blog: 2")}));
}

TEST_F(StateContainerTest, DerivedValueWithoutListenersIsComputedAgainOnNextRead) {
    EXPECT_EQ(container.read(halfProvider), 0);
    container.read(counterProvider).set(10);
    container.read(counterProvider).set(12);
    // Nobody listened while the counter went to 10 and then 12, yet the read must not return the
    // remembered 0. Only the value is checked here, not how often it was computed.
    EXPECT_EQ(container.read(halfProvider), 6);
}

TEST_F(StateContainerTest, CircularWatchFailsInsteadOfRecursing) {
    // Computing A watches B, which watches A while A is still being computed. The second read
    // makes sure the first failure left nothing behind that changes the outcome.
    EXPECT_THROW(container.read(loopAProvider), StateError);
    EXPECT_THROW(container.read(loopAProvider), StateError); // and keeps failing the same way
}

TEST_F(StateContainerTest, InvalidateDisposesAndTheNextReadCreatesAFreshHolder) {
    // A QPointer turns null when its object is deleted, so the test can follow the old holder past
    // its disposal.
    QPointer<CounterNotifier> old = &container.read(counterProvider);
    old->set(5);

    container.invalidate(counterProvider);
    // Disposed but not yet deleted, which is why the pointer may still be used here.
    EXPECT_TRUE(old->isDisposed());
    EXPECT_EQ(CounterNotifier::constructed, 1); // nobody listens: created again on next read

    CounterNotifier& fresh = container.read(counterProvider);
    EXPECT_EQ(fresh.state(), 0);
    EXPECT_EQ(CounterNotifier::constructed, 2);
    EXPECT_FALSE(fresh.isDisposed());

    deleteDisposedHolders();
    EXPECT_TRUE(old.isNull());
    // Only the old holder is gone; the fresh one belongs to the container until the fixture ends.
    EXPECT_EQ(CounterNotifier::destroyed, 1);
}

TEST_F(StateContainerTest, InvalidateKeepsListenersOnTheFreshHolder) {
    QObject owner;
    Changes* changes = record(counterProvider, &owner);
    CounterNotifier* old = &container.read(counterProvider);
    old->set(5);

    container.invalidate(counterProvider); // listened: recreated at once
    EXPECT_EQ(CounterNotifier::constructed, 2);
    // The old object still exists because its deferred deletion has not been processed.
    old->set(99); // a disposed holder reaches nobody
    container.read(counterProvider).increment();

    // The swap itself is told as 5 to 0, from the old holder's last state to the fresh one's
    // first. The 99 appears nowhere, and the increment starts from the fresh 0.
    EXPECT_EQ(*changes, (Changes{{0, 5}, {5, 0}, {0, 1}}));
}

TEST_F(StateContainerTest, HolderReadsOthersOnCreationAndListensForItsOwnLife) {
    container.read(counterProvider).set(3);
    MirrorNotifier* mirror = &container.read(mirrorProvider);
    EXPECT_EQ(mirror->state(), 30);
    EXPECT_EQ(&mirror->ref().container(), &container);

    container.read(counterProvider).set(4);
    EXPECT_EQ(mirror->state(), 40);

    container.invalidate(mirrorProvider);
    // Nobody listens to the mirror, so no new one exists yet to hear this 5. The read below builds
    // one straight from the counter: 5 * 10 = 50.
    container.read(counterProvider).set(5);
    EXPECT_EQ(MirrorNotifier::heard, 1); // the disposed mirror stopped listening
    EXPECT_EQ(container.read(mirrorProvider).state(), 50);
}

TEST_F(StateContainerTest, HolderThatWatchesIsReplacedWhenTheWatchedStateChanges) {
    QObject owner;
    std::vector<std::pair<int, int>> changes;
    container.listen(watchingProvider, &owner,
                     [&](int previous, int next) { changes.emplace_back(previous, next); });
    container.read(counterProvider).set(2);
    EXPECT_EQ(container.read(watchingProvider).state(), 102);
    // Listening created the first holder at 0 + 100. The listener carries over to its replacement
    // and hears the swap as one change.
    EXPECT_EQ(changes, (Changes{{100, 102}}));
}

TEST_F(StateContainerTest, StateProviderHoldsAPlainValue) {
    auto& pending = container.read(pendingNoteIdProvider);
    // Declared without an initial value, so it holds the default of its type, here an empty
    // optional.
    EXPECT_EQ(pending.state(), std::nullopt);
    pending.setState(QStringLiteral("note-1"));
    EXPECT_EQ(container.read(pendingNoteIdProvider).state(), QStringLiteral("note-1"));

    QObject owner;
    Changes toggles;
    container.listen(toggleCounterProvider, &owner,
                     [&](int previous, int next) { toggles.emplace_back(previous, next); });
    container.read(toggleCounterProvider).update([](int value) { return value + 1; });
    EXPECT_EQ(toggles, (Changes{{5, 6}}));
}

TEST_F(StateContainerTest, OverrideReplacesTheHolderWithATestDouble) {
    container.overrideWith(counterProvider,
                           [](Ref&) { return std::make_unique<FakeCounterNotifier>(); });
    EXPECT_EQ(container.read(counterProvider).state(), 42);
    // read returns the base type, so the cast is what shows that the object really is the double.
    EXPECT_NE(dynamic_cast<FakeCounterNotifier*>(&container.read(counterProvider)), nullptr);
    // The derived value goes through the overridden provider too: 42 / 2 = 21.
    EXPECT_EQ(container.read(halfProvider), 21);

    // Overriding a holder that exists already replaces it.
    container.overrideWith(halfProvider, [](Ref&) { return -1; });
    EXPECT_EQ(container.read(halfProvider), -1);

    // One override serves the whole family, and the key arrives as a second argument. Here the key
    // still reaches the constructor, but the name replaces the text made from it.
    container.overrideWith(sessionProvider, [](Ref&, const int& key) {
        auto session = std::make_unique<SessionNotifier>(key);
        session->rename(QStringLiteral("fake"));
        return session;
    });
    EXPECT_EQ(container.read(sessionProvider(8)).state(), QStringLiteral("fake"));

    // Other containers are untouched.
    ProviderContainer clean;
    EXPECT_EQ(clean.read(counterProvider).state(), 0);
}

TEST_F(StateContainerTest, ContainerDestroysItsHoldersAndEndsItsSubscriptions) {
    // On the heap, so that it can go while the owner and the handle are still alive.
    auto* own = new ProviderContainer;
    QObject owner;
    // Creates the mirror, whose constructor reads the counter and listens to it, so the container
    // goes with links between its own holders as well as outside listeners.
    own->listen(mirrorProvider, &owner, [](int, int) {});
    ProviderSubscription handle = own->listen(counterProvider, &owner, [](int, int) {});
    const int constructed = CounterNotifier::constructed;

    delete own;

    // Holds without flushing deferred deletions: the container destroys its holders directly.
    EXPECT_EQ(CounterNotifier::destroyed, constructed);
    EXPECT_FALSE(handle.isActive());
    handle.reset(); // safe after the container is gone
}

} // namespace
