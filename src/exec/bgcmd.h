// The background commands of group 0x05: the background by number or name,
// its transitions (optionally starting a BGM at the switch), from a BITMAP
// slot, its moves, stage redraws, the default background of the run
// clean-up, and the background flag table: names tied to system flags that
// become 1 whenever that background is shown (for a gallery).
//
// A background operand is a data address (the name itself, at most 511
// bytes) or a number: -1 the current background's name, any other number the
// name "BG%04d" (the background name format), which also sets that seen flag.
//
// Every handler follows ExCommandHandler and runs on the scene thread. Too
// few operands and failed operand reads stop the run; a value out of range
// shows a box with the handler's site and lets the run go on.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// ---- the background flag table ------------------------------------------------
// (BGFlagEnabled, BGFlagRec and BGFlagTable: exstate.h.) The records and the
// pool are fixed blocks; names are stored folded (ASCII A-Z to lower case,
// double-byte characters unchanged) with their NULs, one after another.
//
// The flag-table group: BGFlagTable and the counts and pool below. Lifetime:
// filled by the scenario's table commands, kept across runs; BGFlagFree is
// its reset (the executor's start-up, a table size of 0, tests). Written by
// this module on the scene thread; read-only elsewhere.

extern const int32_t& BGFlagCapacity;      // records allocated
extern const int32_t& BGFlagCount;         // records used
extern char* const& BGFlagPool;            // null while there is no pool
extern const int32_t& BGFlagPoolCapacity;  // bytes allocated
extern const int32_t& BGFlagPoolUsed;      // bytes used
// The table grows by 10 records and the pool by 128 bytes when an entry
// needs room. A block above kBGFlagBlockMax bytes counts as an allocation
// failure (so a scenario's size cannot exhaust memory).
constexpr int32_t kBGFlagTableStep = 10;
constexpr int32_t kBGFlagPoolStep = 128;
constexpr size_t kBGFlagBlockMax = 16u << 20;

// Folds a name as the table stores it into out (at most outSize - 1 bytes;
// a lead byte at the very end is copied alone) and returns the byte sum of
// what was stored, modulo 256.
uint32_t BGFlagFold(const char* name, char* out, size_t outSize);
// When the lookup is enabled: the first record whose sum and folded name
// match sets its system flag to 1 (through the SysFlag command).
void BGFlagCheck(plat::Hwnd wnd, const char* name);
// Frees the table and the pool; all counts 0 (the group's start values).
// Safe while no other thread runs commands.
void BGFlagFree();
// Recomputes every record's name pointer from its offset.
void BGFlagFixup();

// ---- slots ----------------------------------------------------------------

// The scenario's effect number -> the engine's WipeEffect, or -1: the
// screen-effect commands' EffectCodeGet unless a test puts its own. Empty:
// every number is out of range (-1).
using EffectCodeProc = int32_t (*)(int32_t number);
extern std::atomic<EffectCodeProc> EffectCodeHook;

// engine::BGNameSet as a BGNameSetProc (the run clean-up's default
// background).
int32_t BGNameSetDefault(plat::Hwnd wnd, int32_t posCode, const char* name, int32_t redraw);
// Fills BGNameSetHook with BGNameSetDefault (its start value).
void BGCmdHooksInstall();

// ---- handlers -------------------------------------------------------------

int32_t ExBGLoad(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGTransition(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGHandleGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGBitmapSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRedraw(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGDefaultSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGMove(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGFlagTableSize(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGFlagPoolSize(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGFlagEntry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGFlagCountGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGFlagPoolGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBGFlagEnable(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
