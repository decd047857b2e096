// The body commands of group 0x06: character pictures ("ST%04d") as
// scenario sprites of owner OWNER_BODY in layer 6, placed by position code.
// They keep one current body (exec::Body.BodyCurrent) that the short forms
// address, cross-fade one body into another, and arrange up to three bodies
// at the stand positions 52, 53 and 54 with a screen transition.
//
// The layout commands issue BodyRelease, BodyCreate, BodyDisp, ScreenHold
// and Transition through the VM's dispatch, so those pass the executor's
// callback (and the game's hook) as scenario instructions do; register 0 is
// given back as it was before the layout command.
#pragma once
#include <array>
#include <cstdint>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// The codes of the layout slots: mode 1 uses slot 0 at 53, mode 2 slots 0
// and 1 at 52 and 54, mode 3 slots 0, 1, 2 at these codes.
constexpr std::array<int32_t, 3> BodyLayoutPos = {52, 53, 54};
constexpr int32_t kBodyLayer = 6;
// A body name is kept in 64 bytes.
constexpr size_t kBodyNameSize = 64;

// Forgets the current body and empties the layout (mode 0, every slot's ID,
// name, priority and rank); BodyLayoutParam and BodyLayoutDistance stay.
// Used by BodyReleaseAll and SprtReleaseAll of kind 1 after their release.
void BodyLayoutClear();

int32_t ExBodySet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyRelease(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyMove(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyReleaseAll(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyOLChange(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyMultiDMEntry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
// BodySet and BodyCreate share ExBodySet; this is the table's entry of 0x607.
int32_t ExBodyCreate(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyLayout2(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyLayoutParamSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBodyLayout3(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
