// The system commands of group 0x03: persistent flags and variables of the
// system save area (written through to its file, at most once per command),
// waits and timers, random numbers, input queries, cursor files, the skip
// switches, the eight integer lists and string comparison.
//
// Every handler follows ExCommandHandler and runs on the scene thread. Too
// few operands stop the run without a box; a value out of range, a list that
// is not set and a failed lock of the save area show a box with the
// handler's site and let the run go on (regs[0] is then left as it was,
// except where a command names a result for it).
#pragma once
#include <cstdint>
#include <span>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

constexpr int32_t kIntListCount = 8;
constexpr int32_t kIntListMax = 256;
constexpr int32_t kCursorSlotCount = 7;
// Random's operands lie in 0..kRandomMax.
constexpr int32_t kRandomMax = 32766;

// The random permutation of ListShuffle, drawn with plat::Rand.
void IntListShuffle(std::span<int32_t> values);
// memcmp of the little-endian images of two lists of one count: 0, or the
// difference of the first differing bytes.
int32_t IntListCompare(std::span<const int32_t> a, std::span<const int32_t> b);
// strcmp as the scenario sees it: the difference of the first differing
// bytes (unsigned), 0 when equal. The no-case form folds ASCII letters to
// lower case; the trail bytes of double-byte characters are compared as
// they stand.
int32_t StrCompareBytes(const char* a, const char* b);
int32_t StrCompareBytesNoCase(const char* a, const char* b);

int32_t ExWait(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRandom(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSysFlag(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSysVar(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSysFlagBits(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExInputStateGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTimer(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExClickSkipEnableSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExCursorLoad(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSeenFlag(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSkipSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListInit(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListSizeSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListElement(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListShuffle(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListCompare(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListRotateLeft(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListPushBack(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListRotateRight(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExListPushFront(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExStrCompare(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExStrCompareNoCase(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSkipCtrlWait(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExInputClear(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExKeyGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExKeyShiftGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExKeyNoShiftGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExClickClear(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExClickTest(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExClickGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
