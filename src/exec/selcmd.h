// The selection commands: rectangle selections (screen areas picked with the
// mouse or the keyboard, with hover sprites and sounds), text choices in a
// message window or a popup, the popup select with its one-shot mask and time
// limit, the return points that show a select again, and the click interrupt
// labels.
//
// Every handler follows ExCommandHandler and runs on the scene thread; the
// rectangle select reads each pass's input as the engine's button loops do
// (engine/poll.h), sleeps between passes until an input event, its idle
// limit or at most engine::kClickWaitLookMs, and ends on SysQuitFlag and
// SysAbortFlag.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "engine/restable.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

constexpr int32_t kRectSelectMax = 128;
constexpr int32_t kSelectIdCount = 128;
constexpr int32_t kTextSelectMax = 32;

// RectSelectItem flags.
constexpr uint32_t RSI_USED = 1;
constexpr uint32_t RSI_HOVER = 2;
constexpr uint32_t RSI_POINT = 4;

struct RectSelectItem {
  int32_t left, top, right, bottom;  // stage pixels, right and bottom exclusive
  uint32_t flags;
  int32_t id;              // select id 0..127, -1 when the slot is empty
  engine::ResID hover;     // shown while the entry has the focus (0 none)
  int32_t fade;            // ms
  int32_t pointX, pointY;  // navigation point (flag RSI_POINT)
};

// Select id kinds: not selectable (value -1), returns the id (-2), jumps to
// the label in value.
constexpr int32_t SELKIND_NONE = 0;
constexpr int32_t SELKIND_RESULT = 1;
constexpr int32_t SELKIND_JUMP = 2;

struct SelectIdRec {
  int32_t kind;
  int32_t value;
};

// The selection group: RectSel and TextSel here, RectSelectTimeLimit and
// RectSelectKeyMode (exec/exstate.h). Lifetime: filled by the scenario's
// selection commands, kept across runs; SelectListsReset puts them back to
// their start values (the return points also go at each file load, through
// SelectStateReset). Written on the scene thread; the game's choice screen
// reads TextSel.
struct RectSelectState {
  std::array<RectSelectItem, kRectSelectMax> items{};
  int32_t count = 0;
  std::array<SelectIdRec, kSelectIdCount> ids{};
  int32_t returnPc = -1;  // the RectSelectInit instruction, -1 none
  int32_t lastResult = -1;
  int32_t lastX = -1, lastY = -1;
};
extern RectSelectState RectSel;

// Shared with the game's choice screen. The texts point into the VM data
// area; they are referenced, not copied.
struct TextSelectList {
  int32_t returnPc = -1;
  int32_t count = 0;
  std::array<const char*, kTextSelectMax> texts{};
  std::array<uint32_t, kTextSelectMax> flags{};  // bit 0: the value is a result, else a jump label
  std::array<int32_t, kTextSelectMax> values{};
};
extern TextSelectList TextSel;

// The selection group's reset: both selections empty, no idle limit, key
// mode 0 (the executor's start-up, tests; while no other thread runs).
void SelectListsReset();

int32_t ExRectSelectInit(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectEntry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectEntrySize(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectEntrySprt(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectExtSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectKeySet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectTimeLimitSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectModeSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelect(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectResultGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectPosGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectRetry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRectSelectHitTest(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTextSelectInit(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTextSelectEntry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTextSelectMessage(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTextSelectPos(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTextSelectBox(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExTextSelectRetry(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSelectPopup(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSelectMaskSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExSelectTimeLimitSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExRClickLabelSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExLClickLabelSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExInterruptReturn(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
