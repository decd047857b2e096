// The engine's one background: a picture (a MANAGE_SYSTEM sprite in layer 2)
// or a plain colour shown by BaseColorBox (sysstate.h), set by name, from a
// BITMAP slot, or through a transition that can pass through black, white or
// a colour and start a new BGM at the switch.
//
// Names: GRAPHIC file names, or special names beginning with ".":
//   ".WHITE" / ".SIRO" (any case)  white, stored as ".rgb255,255,255";
//   ".rgbR,G,B" ("rgb" in any case) three NumParse numbers (decimal, "0x",
//       "0b") separated by single commas, nothing after the third; each taken
//       as unsigned and limited to 255; stored unchanged;
//   any other "." name  black, stored as ".rgb0,0,0".
//
// Runs on the scene thread (and the game's select-menu screen). The stage
// lock guards the rebuilding; GraphicMutex (2000 ms) guards the redraw
// decision against freezes and is never waited for while the stage lock is
// held.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/restable.h"
#include "platform/window.h"

namespace engine {

constexpr size_t kBGNameSize = 512;

// The background as set: its name, whether it came from a BITMAP slot, and
// its colour. Lifetime: set by the screen set-up (a black clear) and by the
// background commands and saved games while the program runs. Writers: the
// scene thread and the main thread. BGStateReset puts every word back to its
// start value (empty name, 0, 0): call it when no other thread runs (tests,
// between runs).
void BGStateReset();

// The background's name as set ("" when set from a BITMAP slot; ".rgb0,0,0"
// after a clear). BGSprite and BGPosCode are in sysstate.h.
extern char BGName[kBGNameSize];
// 1 when the background was set from a BITMAP slot.
extern std::atomic<int32_t> BGFromBitmap;
// red | green << 8 | blue << 16 for a colour background; kBGColorPicture for
// a picture set by name; 0 after a clear.
extern std::atomic<uint32_t> BGColor;
constexpr uint32_t kBGColorPicture = 0xFF000000u;

// BGChange types: the three groups; every other type is a WipeEffect number.
constexpr int32_t BG_CHANGE_BLACK = 256;  // also 512, 513
constexpr int32_t BG_CHANGE_WHITE = 257;  // also 514, 515
constexpr int32_t BG_CHANGE_COLOR = 258;  // also 516, 517 (colour 0x00BBGGRR)

// The screen freeze and the transitions: the freeze module's ScreenFreeze,
// ScreenFreezeFill, ScreenUnfreeze and ScreenWipe (engine/freeze.h) unless a
// test puts its own. Empty slot, or an empty entry: nothing is frozen or run
// (0), so every change shows at once.
struct BGScreenOps {
  int32_t (*freeze)();
  int32_t (*freezeFill)(uint32_t colour);
  int32_t (*unfreeze)(plat::Hwnd hdc);
  int32_t (*wipe)(plat::Hwnd hdc, int32_t effect, int32_t time, uint32_t colour, int32_t keepFrozen);
};
// One of the engine's hooks (engine/hooks.h, EngineHooksReset).
extern std::atomic<const BGScreenOps*> BGScreenHook;
// The engine's own (the slot's start value).
extern const BGScreenOps BGScreenOpsEngine;

// Works out a special name (name[0] == '.'): the colour as red | green << 8 |
// blue << 16 and the name to store (at most storedSize - 1 bytes).
uint32_t BGColorNameParse(const char* name, char* stored, size_t storedSize);

// Releases the background sprite, shows BaseColorBox black, BGColor 0,
// BGName ".rgb0,0,0", and recomposes the whole stage (presented when redraw
// is 1). 1 when a background sprite was removed, else 0.
int32_t BGClear(plat::Hwnd wnd, int32_t redraw);
// Sets the background by name at posCode (the same name again only moves the
// picture to a new code). redrawNow 1 presents the stage unless the screen is
// frozen (then RedrawPending); 0 sets RedrawPending. Returns BGSprite.
ResID BGNameSet(plat::Hwnd wnd, int32_t posCode, const char* name, int32_t redrawNow);
// The background from a BITMAP slot (0 only clears). Returns BGSprite.
ResID BGImageSet(plat::Hwnd wnd, int32_t posCode, ResID bitmapID);
// A background change with a transition of `time` ms per half; a bgmName
// (null = none) other than the current BGM starts at the switch. Returns
// BGSprite.
ResID BGChange(plat::Hwnd wnd, plat::Hwnd hdc, int32_t posCode, const char* name, int32_t type, int32_t time,
               uint32_t colour, const char* bgmName, int32_t bgmLoop);
ResID BGCurrentGet();
// Copies a name into BGName (cut to fit).
void BGNameStore(const char* name);

}  // namespace engine
