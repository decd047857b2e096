// The scenario command executor's entry points: start-up and shut-down (main
// thread), the VM's initialisation and one scenario run with its preparation
// and clean-up (scene thread), the VM callback and the command dispatcher.
//
// The VM hands every instruction and request to ExScnCallback, which offers
// it to the game's ExCommandHook when set (the hook passes what it does not
// handle on to ExCommandDispatch), else to ExCommandDispatch; what the
// dispatcher does not know goes back to the VM's ScnExecOp.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// The game's command procedure (null = none).
extern std::atomic<scn::ScnCallbackProc> ExCommandHook;

// One-time start-up before the archives are opened: 1, or 0 when the read
// log cannot be made or the game's start-up fails.
int32_t ExStartup();
// Saves and frees the read-text log, then the game's shut-down. 1 when the
// log was written, 0 when it was not, -1 when there was no log to write.
int32_t ExShutdown(plat::Hwnd wnd);
// Shut-down's part while a scene thread still runs: the read-text log is
// saved under ExMutex (not when the lock is not had in time: 0); nothing is
// freed. The system save is written at each change and needs nothing. The
// result as ExShutdown's.
int32_t ExSaveBounded(plat::Hwnd wnd);

// Once, from the game's first scene: the VM, the system save area (read from
// its file) and the start-up scenario. The game passes 1, 8192, 8, its hook,
// 2048, 256, 2048, 0, 30, 168.
int32_t ExInit(plat::Hwnd wnd, int32_t isaMinor, uint32_t commonSize, uint32_t callDepth, scn::ScnCallbackProc hook,
               uint32_t flagBitsB, uint32_t sysVarCount, uint32_t flagBitsA, uint32_t byteAreaSize, uint32_t slotCount,
               uint32_t slotPayload);

// One run of scenario from label (null = the entry): ScnRun's result, the
// END value through result.
int32_t ExRun(plat::Hwnd wnd, const char* scenario, const char* label, int32_t* result);
int32_t ExRunPrepare(plat::Hwnd wnd);
int32_t ExRunCleanup(plat::Hwnd wnd);

// The VM's callback (ctx is the window). A quit or abort ends the run with
// END at the next call.
int32_t ExScnCallback(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
// Answers the VM's requests; for an instruction, first a latched click with
// its interrupt label set jumps there instead, then the command table, then
// the VM's own ScnExecOp (which reports codes nobody knows).
int32_t ExCommandDispatch(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
// Dispatches one of the executor's own commands (a body layout's steps, the
// background flag check, the run clean-up) as the scenario would, but never
// replaced by an interrupt jump: a latched click waits for the next
// instruction of the scenario itself.
int32_t ExIssueInternal(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

// The scenario file extension and the kind text of the loader's boxes.
constexpr const char* kScenarioExt = ".QX2";
constexpr const char* kScenarioKind = "SCENARIO";

}  // namespace exec
