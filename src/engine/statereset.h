// The engine's state groups put back together: one call that reaches the
// reset of every group of mutable engine words, so the program (and a test
// between runs) starts the engine from its start values.
#pragma once

namespace engine {

// Every engine state group back to its start value, one group's reset after
// another (the hooks have their own, EngineHooksReset). Only while no engine
// thread runs: the program's reset between runs, tests.
void EngineStateReset();

}  // namespace engine
