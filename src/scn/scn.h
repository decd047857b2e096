// The scenario virtual machine: compiled scenario files (".QX2"), the call
// stack of loaded files, the operand decoder, the run loop with its one
// callback, the built-in operations, the VM lock and the saved stack.
//
// One instance per process. ScnRun, the decoder and the operand routines run
// on the one thread that runs scenarios; other threads touch the data area
// and the position queries only between ScnLockTimed and ScnUnlock.
#pragma once
#include "scn/builtin.h"
#include "scn/callback.h"
#include "scn/error.h"
#include "scn/loader.h"
#include "scn/operand.h"
#include "scn/run.h"
#include "scn/state.h"
