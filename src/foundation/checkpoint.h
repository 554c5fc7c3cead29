#pragma once

// Named points on the ways a message takes through a station, each where
// the disk holds a state that a crash must leave sound: nothing lost,
// nothing delivered twice. A test program sets a handler that kills or
// stops its own process at one of them, to prove just that; the station
// itself sets none, and passing a point then costs one atomic load.
namespace Checkpoint {

using Handler = void (*)(const char *name);

// Any thread may pass a point: the handler must be safe for that.
void setHandler(Handler handler);
void pass(const char *name);

} // namespace Checkpoint
