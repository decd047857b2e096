// The bitmap commands of group 0x08: scenario pictures in the engine's BITMAP
// slots, loaded, released, copied into one another (plain, through the mask,
// with a colour key, merging masks), blurred, mirrored, filled from a message
// window's text picture and drawn straight onto the window.
//
// Every handler follows ExCommandHandler and runs on the scene thread. Where
// a bitmap is expected a sprite ID also serves and stands for its bitmap.
// Accepted are the scenario's own bitmaps and sprites and the engine's (the
// background); the game's and the message windows' objects are refused with
// the ID box, and BitmapRelease takes only the scenario's own bitmaps. An ID
// of 0 writes the null-ID log line. Refused commands leave 0 in regs[0].
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// The copy kinds of the shared copy handler (codes 0x802, 0x803, 0x804, 0x808).
enum class BitmapCopyKind { Plain, Masked, ColorKey, Merge };

// The key of BitmapColorKeyBlt without r, g, b: pure green (ColorRef).
constexpr uint32_t kBitmapDefaultKey = 0x0000FF00;

// BitmapShadeOff's limits of mode and passes.
constexpr int32_t kShadeModeMax = 15;
constexpr int32_t kShadePassesMax = 255;

// The message window's text picture from window point (wx, wy) into bitmap at (bx, by), w or h of -1 taking the
// window's own width or height; 0 when window is no live message window (empty: 0). Starts filled with
// MessageBitmapBltDefault, the engine's message table and engine::MessageBitmapDraw.
using MessageBitmapBltProc = int32_t (*)(plat::Hwnd wnd, uint32_t bitmap, int32_t bx, int32_t by, int32_t w, int32_t h,
                                         uint32_t window, int32_t wx, int32_t wy);
int32_t MessageBitmapBltDefault(plat::Hwnd wnd, uint32_t bitmap, int32_t bx, int32_t by, int32_t w, int32_t h,
                                uint32_t window, int32_t wx, int32_t wy);
extern std::atomic<MessageBitmapBltProc> MessageBitmapBltHook;

// Tells the background that its picture was changed in place, so a later background set by the same name reloads
// it (sets the background's BGFromBitmap to 1, unless a test puts its own; empty: nothing).
using BGFromBitmapSetProc = void (*)();
void BGFromBitmapMark();  // the slot's start value
extern std::atomic<BGFromBitmapSetProc> BGFromBitmapSetHook;

// The ID of the bitmap a scenario operand stands for: a live BITMAP ID of the
// scenario or the engine, or a scenario sprite or the background sprite with
// a live bitmap; 0 otherwise.
uint32_t BitmapOperandResolve(uint32_t id);

int32_t ExBitmapNew(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBitmapRelease(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
// BitmapBlt, BitmapMaskBlt, BitmapColorKeyBlt and BitmapMergeBlt by code.
int32_t ExBitmapBlt(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBitmapShadeOff(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBitmapReverse(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExBitmapToScreen(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);
int32_t ExMessageBitmapBlt(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs);

}  // namespace exec
