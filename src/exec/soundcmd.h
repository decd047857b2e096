// The scenario's sound commands (group 0x07): the BGM with its cross-fade
// and waits, voices and sound effects, the "replace" and looping sound
// effects, the eight prepared sound-effect slots, the engine's four system
// sounds, play positions, movies and the playability test of a wave file.
//
// A sound operand is a file name when it is a data address, else a number
// turned into a name by the executor's formatters (-1 = none). Volumes are
// 0..15; flags count any non-zero value as 1. Values out of range show the
// range box with the handler's site and are limited; the run goes on.
#pragma once
#include <cstdint>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// Fills SoundPreparedFreeHook and SoundStopAllHook with the engine's sound
// table (their start values).
void SoundPreparedFreeEngine(uint32_t id);
void SoundStopAllEngine(int32_t type);
void SoundCmdHooksInstall();

int32_t BGMStart(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t BGMEnd(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t BGMEndWait(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t BGMCrossFade(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t VoiceStart(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t VoiceEnd(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t VoiceEndAll(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t VoiceEndWait(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEStart(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEEnd(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEEndAll(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEEndWait(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEReplace(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SELoopSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t MovieStart(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SoundPosMsGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SoundLenMsGet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SoundRangeWait(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEPreload(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEPreloadPlay(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEPreloadWait(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEPreloadStop(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SEPreloadFree(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SysSESlotLoad(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SysSESlotFree(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t SysSESlotPlay(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t WaveCheck(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
