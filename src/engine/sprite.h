// The engine's sprites: built on BITMAP slots, placed on the stage by
// coordinates or by position code, linked into a screen layer or a group; the
// sprite hook through which the game hears of every sprite made or released;
// and the small queries and setters. Builders run on the scene thread and the
// game's workers; linking, alpha and blend changes take the stage lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/restable.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace engine {

// --- Positions ---------------------------------------------------------------
// The sprite state: the stand and preset points of the position codes and
// the pending-redraw word (below).
// Lifetime: set by the screen set-up (SprtPosInit, RedrawPending 0) and
// changed by the scenario's commands and saved games while the program runs.
// Writers: the scene thread and the main thread (atomic words, no lock).
// SprtStateReset puts every word back to its start value: call it when no
// other thread runs (tests, between runs).
void SprtStateReset();

// The value of an unset stand point.
constexpr int32_t kStandPosUnset = INT32_MIN;
// x of horizontal digits 2 and 4 (unset: StageWidth / 4 and * 3 / 4).
extern std::atomic<int32_t> StandPosLeft;
extern std::atomic<int32_t> StandPosRight;
// The points of digits 7 and 8; at the program's start the quarter points of
// a 640 x 480 stage.
constexpr std::array<int32_t, 2> kPosPresetXStart{160, 480};
constexpr std::array<int32_t, 2> kPosPresetYStart{120, 360};
extern std::array<std::atomic<int32_t>, 2> PosPresetX;
extern std::array<std::atomic<int32_t>, 2> PosPresetY;

// The screen set-up's values: presets at the quarter points, stand points unset.
void SprtPosInit();

// PosCode = 10 * vertical digit + horizontal digit (each 0..8). Both
// coordinates are written; 0 when a digit is out of range (it gives 0).
int32_t PosCodeCalc(int32_t* outX, int32_t* outY, int32_t posCode, int32_t w, int32_t h);
// which 1 = left, else right; moves every sprite placed by that digit.
int32_t SprtStandPosSet(int32_t which, int32_t x);

// --- The sprite hook ---------------------------------------------------------

struct SprtHookInfo {
  int32_t manageID;
  uint32_t owner;
  ResID sprtID;
  int32_t posCode;
  int32_t x, y;            // as the maker passed them
  const char* bitmapName;  // null when the bitmap ID is not valid
};
// The two hooks below belong to the engine's hooks (engine/hooks.h,
// EngineHooksReset).
//
// Event 0: made (an answer other than 1 undoes it); event 1: about to be
// released (an answer other than 1 keeps it). Empty: everything goes ahead.
using SprtHookProc = uint32_t (*)(plat::Hwnd wnd, int32_t event, SprtHookInfo* info);
extern std::atomic<SprtHookProc> SprtHook;

// The group node of a live message window (by its ResID); empty or null:
// the owner is no live window.
using SprtMessageGroupProc = gfx::SprtNode* (*)(ResID window);
extern std::atomic<SprtMessageGroupProc> SprtMessageGroupHook;

// 1 once a sprite changed without being redrawn (negative times). Part of the
// sprite state (SprtStateReset).
extern std::atomic<int32_t> RedrawPending;

// Layer bit of a message window's attached sprites.
constexpr int32_t SPRT_LAYER_GROUP = 0x01000000;

// --- Builders (the new sprite's ResID, or 0) --------------------------------

ResID SprtSetup(plat::Hwnd wnd, ResID reuseID, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                uint32_t attr, int32_t posCode, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                int32_t maskU, int32_t maskV);
ResID SprtCreateInLayer(plat::Hwnd wnd, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                        int32_t layer, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                        int32_t maskU, int32_t maskV);
ResID SprtSetupPos(plat::Hwnd wnd, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                   int32_t layer, uint32_t attr, int32_t posCode, int32_t w, int32_t h, int32_t u, int32_t v,
                   int32_t maskU, int32_t maskV);
ResID SprtSetupGroup(plat::Hwnd wnd, int32_t manageID, uint32_t owner, const char* bitmapName, ResID bitmapID,
                     gfx::SprtNode* group, int32_t layer, uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h,
                     int32_t u, int32_t v, int32_t maskU, int32_t maskV);
ResID SprtSetupCanvas(plat::Hwnd wnd, int32_t manageID, uint32_t owner, int32_t layer, uint32_t attr, int32_t x,
                      int32_t y, int32_t w, int32_t h, int32_t bpp, const gfx::RGBQUAD* palette, int32_t colourCount,
                      int32_t maskFlag);
ResID SprtSetupCanvasGroup(plat::Hwnd wnd, int32_t manageID, uint32_t owner, gfx::SprtNode* group, int32_t layer,
                           uint32_t attr, int32_t x, int32_t y, int32_t w, int32_t h, int32_t bpp,
                           const gfx::RGBQUAD* palette, int32_t colourCount, int32_t maskFlag);
// A new 24-bit w x h picture of one colour (0x00RRGGBB) that the node owns;
// the node, or null.
gfx::SprtNode* SprtColorImageSet(gfx::SprtNode* node, uint32_t colour, uint32_t attr, int32_t x, int32_t y, int32_t w,
                                 int32_t h);

// --- Queries and setters -----------------------------------------------------

int32_t SprtRectGet(ResID id, gfx::SprtRect* out);
// In bitmap terms: the node rectangle less the origin.
int32_t SprtBoundsGet(ResID id, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
int32_t SprtIsShown(ResID id);
int32_t SprtVisibleGet(ResID id);  // 0 also for an empty node
int32_t SprtRedraw(ResID id);
// The old value, or -1. A null rect draws at once; else the change is not
// drawn and the node's rectangle is returned.
int32_t SprtAlphaChange(ResID id, int32_t alpha, gfx::SprtRect* outRect);
int32_t SprtBlendChange(ResID id, int32_t mode, gfx::SprtRect* outRect);

}  // namespace engine
