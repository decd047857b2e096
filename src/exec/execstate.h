// The executor's state groups put back as one: every group of the
// executor's headers (not the hooks: ExecHooksReset) back to the value it has
// when the program starts.
#pragma once

namespace exec {

// Between program runs and in tests, while no thread runs: frees what the
// groups hold (the save area, the flag table, the read log and its mutex)
// and resets each group in turn.
void ExecStateReset();

}  // namespace exec
