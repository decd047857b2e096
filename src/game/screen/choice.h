// The choice screen: the text choices the scenario registered with the
// executor's text-select commands, shown as up to three rendered rows over a
// dimmed stage. The hot row is highlighted with animated arrows on both sides
// of its text; the mouse, Tab and the arrow keys move it; a click,
// Enter or Space decides; Escape or a right click opens the system menu. The
// chosen choice gives its value or makes the scenario jump to its label.
//
// Runs on the scene thread on the screen frame (ScreenRun); every sprite
// change takes the stage lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/rect.h"
#include "engine/restable.h"
#include "game/screenframe/screenparts.h"
#include "gfx/glyph.h"
#include "gfx/sprite.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kChoiceRows = 3;
// The candidate that stands for the system menu (Escape, a right click).
constexpr int32_t CHOICE_SYSMENU = 4;
constexpr int32_t kChoiceNone = -2;  // the result when nothing was chosen
constexpr int32_t kChoiceTextW = 808, kChoiceTextH = 38;
constexpr int32_t kChoiceArrowW = 16, kChoiceArrowH = 41;
constexpr int32_t kChoiceFontSize = 30;
// Its pictures: the arrows, the two frames, and per row i the highlight, the
// plate and the picture under the text (each number + i).
constexpr int32_t kChoiceArrowPicture = 710, kChoiceFramePicture = 720, kChoiceFrameLightPicture = 721;
constexpr int32_t kChoiceHighlightPicture = 730, kChoicePlatePicture = 740, kChoiceUnderPicture = 750;
constexpr uint32_t kChoiceArrowStep = 60;  // ms per arrow frame

// The y of row i of a screen of n rows (1..3).
int32_t ChoiceRowY(int32_t n, int32_t i);
// The first column of a text of `units` half-width units and its width.
int32_t ChoiceTextX(int32_t units);

struct ChoiceRow {
  engine::ResID plate = 0;                           // picture 740 + i
  engine::ResID under = 0;                           // picture 750 + i, added
  engine::ResID highlight = 0;                       // picture 730 + i
  engine::ResID dark = 0, bright = 0;                // the text sprites
  engine::ResID darkPicture = 0, brightPicture = 0;  // their pictures, owned
};

struct ChoiceScreen {
  gfx::GlyphFont* font = nullptr;         // owned
  engine::ResID window = 0;               // the work window the texts are printed in
  gfx::SprtNode* dimBox = nullptr;        // the parts' dim box, or none
  std::array<engine::ResID, 2> frames{};  // pictures 720, 721
  std::array<ChoiceRow, kChoiceRows> rows{};
  std::array<engine::ResID, 2> arrows{};  // left, right
  ScreenParts parts;                      // all of the above
};

struct ChoiceArrowPlace {
  int32_t leftX, rightX, y;
};

// 1, or 0 with nothing left behind (the font or the work window could not be
// made; after a box). Missing pictures leave their parts out. The parts go
// with ScreenPartsRelease(screen->parts).
int32_t ChoiceScreenCreate(plat::Hwnd wnd, ChoiceScreen* screen, engine::Rect* hits, int32_t count,
                           const char* const* texts, ChoiceArrowPlace* arrows);
// The frames, then row after row, move in; the dimming box comes with the
// screen's first page.
void ChoiceScreenShow(plat::Hwnd wnd, ChoiceScreen* screen, int32_t count);
void ChoiceFlash(plat::Hwnd wnd, ChoiceScreen* screen, int32_t count, int32_t chosen);

// Runs the screen over the registered choices: *result = the chosen value,
// the jump's result, or -2. 1 when no choices were registered (after a box)
// or the system menu ended the screen, else 0.
int32_t ChoiceRun(plat::Hwnd wnd, int32_t context, int32_t fromGame, int32_t* result);
// The command's form: the result (-2 when nothing was chosen).
int32_t ChoiceRunCommand(plat::Hwnd wnd);

// Error sites of this module's boxes.
constexpr int32_t kSiteChoiceNoInit = 3501, kSiteChoiceFont = 3502;

}  // namespace game
