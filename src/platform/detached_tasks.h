#pragma once

// How many tasks started by fireAndForget have not finished yet. The tests wait for none before
// the next test, so that no test's background work outlives it.
int runningDetachedTasks();
