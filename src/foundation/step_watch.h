#pragma once

// Named steps on the paths where the station takes over a message ("journal
// synced", "container named", ...). The program itself watches none: a test
// process sets a watcher that holds the thread at one step, so that it can
// kill the process right there and show that a restart finds every message
// it accepted exactly once. Costs one atomic load per step otherwise.
namespace StepWatch {

using Watcher = void (*)(const char *step);

// nullptr: no watcher.
void setWatcher(Watcher watcher);
// The calling thread has come to the step.
void reached(const char *step);

} // namespace StepWatch
