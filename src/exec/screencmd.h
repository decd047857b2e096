// The screen-effect commands of group 0x04: freezes and transitions (through
// engine/freeze.h), the colour filter, the flash, the quake, the fade through
// a colour, the wipe masks of the transitions, the colour table over the
// whole stage (a ".ACT" file, a picture's palette or a ramp) and the
// displacement transform over it (a ".TRF" file).
//
// Every handler follows ExCommandHandler and runs on the scene thread. Too
// few operands and failed operand reads stop the run; a value out of range
// shows a box with the handler's site and lets the run go on with its target
// unchanged (or clamped where a default is stated). A mask that could not be
// made or locked gives the result -1.
#pragma once
#include <cstdint>

#include "gfx/screen.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// The scenario's effect numbers: 0 cross-fade; 1-3 through black, white,
// the colour; 4-7 tile dissolves; 8-15 and 22-33 slides; 16-21 fades in and
// out; h00 + n (h 1..6, n 0..99) the pattern blocks (h + 2) x 256 + n (100
// is 768, 699 is 2147). The engine's WipeEffect, or -1 for anything else.
int32_t EffectCodeGet(int32_t number);

// Fills a mask with a rectangle opening from the cell under the stage point
// (x, y) (clamped to the stage): 0 there, then levels 1..255 outwards, so
// every edge is reached at 255. The result of WipeMaskUnlock, or 0 when the
// mask cannot be locked or has no cells.
int32_t WipeMaskRectMake(gfx::WipeMask* mask, int32_t x, int32_t y);

// Builds the colour table of engine::ColorTableSprt from the operands (none:
// the table stays): a data-address first operand names a ".ACT" file or else
// a picture whose colour table is taken; numbers give a ramp from the start
// colour (operands 4-6, black without them) to the end colour (1-3). 1 when a
// new table was set, else 0.
int32_t ExColorTableBuild(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops);

// The transform group: the current transform's file name (empty = none) and
// its layer head. Lifetime: set by TransformSet, emptied by TransformFree
// (TransformRelease, the run's clean-up); TransformStateReset puts both back
// to their start values (empty, 0) without touching the sprite (tests,
// between program runs, while no thread runs). Written by this module only,
// on the scene thread.
extern const char (&TransformName)[512];
extern const int32_t& TransformLayer;
void TransformStateReset();

// Unlinks the transform sprite without redrawing, frees it and its map, and
// empties TransformName.
void TransformFree();

int32_t ExScreenHold(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTransition(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExColorFilter(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExFlash(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExQuake(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExWipeMaskDefine(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExWipeMaskLoad(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExWipeMaskParamSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExColorTableOn(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExColorTableOff(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExColorTableChange(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExFadeInOut(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTransformSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTransformRelease(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExWipeMaskRect(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExScreenHoldGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
