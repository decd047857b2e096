// Resource memory and the tool commands: raw data files handed to scenarios
// as memory blocks and bitmaps made from them, the number-input dialog, the
// About text, clearing the common variables and the quit request.
//
// A scenario can only free or lock the blocks ResourceLoad gave it: any other
// number (another module's block, a block already freed) is refused, so a
// stray value cannot free memory the program still uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// ResourceLoad kinds.
constexpr int32_t RESKIND_SCENARIO = 1;
constexpr int32_t RESKIND_GRAPHIC = 2;
constexpr int32_t RESKIND_BGM = 3;
constexpr int32_t RESKIND_VOICE = 4;
constexpr int32_t RESKIND_SE = 5;

// The number-input dialog and its controls.
constexpr int32_t IDD_NUMINPUT = 700;
constexpr int32_t IDC_NUMINPUT_EDIT = 710;
constexpr int32_t IDC_NUMINPUT_SPIN = 711;

// The up-down control's acceleration: after `seconds`, `step` per step.
struct NumInputAccelStep {
  uint32_t seconds;
  uint32_t step;
};
constexpr NumInputAccelStep NumInputAccel[2] = {{3, 1}, {3, 10}};
constexpr int32_t NumInputBase = 10;

// The number-input state: set by NumInput when its dialog opens, read and
// written by the dialog procedure (this module's own word).
struct NumInputState {
  int32_t value = 0;
  int32_t minimum = -32768;
  int32_t maximum = 32767;
};

// The About text is kept to this many bytes (the last a NUL).
constexpr size_t kScenarioAboutTextMax = 256;

int32_t ExResourceLoad(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExResourceFree(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExResourceBitmapNew(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExNumInput(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExAboutTextSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExVarClearAll(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExQuitRequest(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

// The dialog procedure of the number input (over the number-input state).
intptr_t NumInputDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);
// The template 700 as built; NumInput adds it when it is missing.
plat::DialogTemplate NumInputDialogTemplate();
// GetDlgItemInt, signed: blanks before and after, an optional '-', at least
// one digit; false for anything else or a value outside 32 bits.
bool DialogTextInt(const std::string& text, int32_t* value);

// The blocks ResourceLoad handed out and not yet freed (tests, clean-up).
std::vector<plat::MemHandle> ResourceBlocks();
// Frees every block still handed out.
void ResourceFreeAll();

}  // namespace exec
