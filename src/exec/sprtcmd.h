// The sprite commands of group 0x09: sprites made from picture files or from
// BITMAP slots, shown, hidden, moved, scrolled, cross-faded and released;
// their state read back; the stand points and preset points of position
// codes; and the batch of sprites that shows, hides and moves together.
//
// Every handler follows ExCommandHandler and runs on the scene thread. Too
// few operands stop the run without a box. An ID of 0 writes a debug-log
// line, an ID that is no live scenario sprite of the command's owner shows
// the ID box; both leave result 0 and the run goes on. The "Sys" codes
// (0x924-0x933) run the same handlers on any live sprite.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/sprtfade.h"
#include "gfx/sprite.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// The sprite attribute words chosen by the scenario's draw-mode index (also
// used by the colour filter and the message colour style). Bits 0-23 are 0:
// the commands add the key colour.
constexpr uint32_t kDrawKey = gfx::SPRT_ATTR_KEY;
constexpr std::array<uint32_t, 13> ExDrawModeTable = {
    gfx::SprtDrawModeAttr(0),
    gfx::SprtDrawModeAttr(1),
    gfx::SprtDrawModeAttr(2),
    gfx::SprtDrawModeAttr(3),
    gfx::SprtDrawModeAttr(4),
    gfx::SprtDrawModeAttr(0) | gfx::SPRT_ATTR_HIDDEN,
    gfx::SprtDrawModeAttr(0) | kDrawKey,
    gfx::SprtDrawModeAttr(1) | kDrawKey,
    gfx::SprtDrawModeAttr(2) | kDrawKey,
    gfx::SprtDrawModeAttr(3) | kDrawKey,
    gfx::SprtDrawModeAttr(4) | kDrawKey,
    gfx::SprtDrawModeAttr(5),
    gfx::SprtDrawModeAttr(6),
};
// The key colour of a sprite command given no r, g, b: pure green.
constexpr uint32_t kDefaultKeyColour = 0x00FF00;
// Layers a scenario sprite may be made in.
constexpr int32_t kSprtLayerMin = 3;
constexpr int32_t kSprtLayerMax = 14;

// The batch group: the batch of SprtMultiDMEntry and its twins, run and
// emptied by SprtMultiDMExec. Lifetime: filled by the scenario during a run;
// MultiDMBufferClear empties it when a run starts and ends (and in tests).
// Written by this module only, on the scene thread.
constexpr size_t kMultiDMMax = 16;
struct MultiDMBufferRec {
  std::array<engine::MultiDMEntry, kMultiDMMax> entries{};
  int32_t count = 0;
};
extern const MultiDMBufferRec& MultiDMBuffer;
// The batch group's reset (its start value: empty). Safe while no other
// thread runs commands.
void MultiDMBufferClear();

// A picture operand: a data address names the file (at most size - 1 bytes);
// any other operand is a number turned into a name by nameGet. The number
// read goes to *number (0 for a name) when number is not null. 0 after the
// VM's error box.
using NameGetProc = const char* (*)(plat::Hwnd wnd, int32_t number);
int32_t ExPictureOperand(plat::Hwnd wnd, const scn::ScnOperand& op, char* dst, size_t size, NameGetProc nameGet,
                         int32_t* number);

// 1 when id is a live sprite slot whose record is free (a released ID).
int32_t ExSprtIsBlank(uint32_t id);

// The entry of the batch shared with BodyMultiDMEntry: owner is the sprite
// owner checked (0 = any live sprite), name the command's name in the boxes.
// Takes at least two operands (the dispatcher has checked the count).
int32_t ExMultiDMEntryAdd(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs, int32_t owner,
                          const char* name);

int32_t ExSprtCreate(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtCreateXY(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtSetupUniBitmap(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtRelease(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtInfoGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtMove(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtAttChange(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtOLDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtMultiDMEntry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtMultiDMExec(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtReleaseAll(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtPosXSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtPosYSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtPosLeftSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtPosRightSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtMoveUV(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtMoveXYUV(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtIsDisp(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtDraw(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtAlphaSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSprtBlendModeSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
