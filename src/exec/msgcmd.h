// The message commands of group 0x01 (writing with and without a voice,
// showing, hiding, renewing and moving windows, choices, creating and
// releasing windows, the executor's message font, colours and auto mode) and
// the message variables and pointer move of group 0x03 (0x312 to 0x314).
//
// Every handler follows ExCommandHandler and runs on the scene thread under
// the executor mutex. A window id of 0 writes a debug-log line and does
// nothing; an id that names no window shows the id box; an operand that
// cannot be read shows the VM's box and stops the run (0).
#pragma once
#include <cstdint>
#include <string>

#include "exec/exstate.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// The face of the message font the executor makes is the configuration's
// FontFace (engine/startup.h).

// The engine's MessageCreate and MessageDelete as the executor's message
// slots (MessageCreateHook, MessageDeleteHook start filled with them). The
// delete also stops the window's voice first.
uint32_t ExMessageCreateDefault(plat::Hwnd wnd, const MessageCreateArgs& args);
int32_t ExMessageDeleteDefault(plat::Hwnd wnd, uint32_t id);

// Options of one choice command (MessageSelect, MessageSelectWindow).
constexpr int32_t kSelectOptionMax = 32;
// MessageVoiceSet keeps names shorter than this.
constexpr size_t kVoiceNameKeep = 64;

int32_t ExMessageOut(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageOn(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageOff(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMassagePageRenew(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageMove(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageSelect(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageSelectWindow(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageWave(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageVoiceSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageFontSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageAutoSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageDefaultIdSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageColorStyleSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageNew(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageRelease(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageNumVarPut(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageStrVarPut(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExCursorPosSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

// Frees the message fonts MessageFontSet made that no window uses any more
// and that are not current; with all set (shut-down, after the windows), every
// one it made, the current font included: the system font is current again.
void ExMessageFontsCollect(bool all);

}  // namespace exec
