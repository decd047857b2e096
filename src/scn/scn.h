// The scenario virtual machine: compiled scenario files (".QX2"), the call
// stack of loaded files, the operand decoder, the run loop with its one
// callback, the built-in operations, the VM lock and the saved stack.
//
// One instance per process. ScnRun, the decoder and the operand routines run
// on the one thread that runs scenarios; other threads touch the data area
// and the position queries only between ScnLockTimed and ScnUnlock.
#pragma once
// The layer's one header: it hands on all of its parts.
#include "scn/builtin.h"   // IWYU pragma: export
#include "scn/callback.h"  // IWYU pragma: export
#include "scn/error.h"     // IWYU pragma: export
#include "scn/loader.h"    // IWYU pragma: export
#include "scn/operand.h"   // IWYU pragma: export
#include "scn/run.h"       // IWYU pragma: export
#include "scn/state.h"     // IWYU pragma: export
