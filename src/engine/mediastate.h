// The engine's media and stage state as one call: the movie player, the
// window layout, the sound table, the screen effects, the message table, the
// sprite positions, the data archive sets, the scene thread, the object
// tables, the message flow's one-shot settings and the background. Each
// group's own reset is in its header.
#pragma once

namespace engine {

// Every group above back to its start value, in an order that releases a
// display object before the tables that hold its stage. Call it only when no
// engine thread runs (tests, between runs of the program).
void EngineMediaStateReset();

}  // namespace engine
