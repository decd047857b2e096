// The display-state snapshot: a fixed 34464-byte record of what a scenario
// has put on the screen and into the speakers (its sprites with their layer
// order, their bitmaps, the background, looping and prepared sounds, the
// BGM, the bodies, the message variables, the select return points, the
// colour filter and the colour table). The game stores it in its slot saves
// and hands it back on loading; objects come back into the same table slots
// with the same ResIDs, so IDs held in scenario variables stay valid.
//
// The record is little-endian at fixed offsets (the 32-bit program's layout)
// and is written and read field by field. A damaged record (IDs that do not
// name their own slot, counts or sizes out of range, names without a NUL) is
// refused object by object with a box, never read past its end.
//
// Both routines run on the scene thread between instructions.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/window.h"

namespace exec {

constexpr size_t kExStateSize = 34464;

struct ExState {
  std::array<uint8_t, kExStateSize> bytes{};
};

// Record layout.
constexpr size_t kExStateSprtOffset = 0;
constexpr size_t kExStateSprtSize = 64;
constexpr size_t kExStateBitmapOffset = 16384;
constexpr size_t kExStateBitmapSize = 96;
constexpr size_t kExStateSoundOffset = 28672;
constexpr size_t kExStateSoundSize = 80;
constexpr size_t kExStateFlags = 31232;
constexpr size_t kExStatePosPresetX = 31236;
constexpr size_t kExStatePosPresetY = 31244;
constexpr size_t kExStateStandPosLeft = 31252;
constexpr size_t kExStateStandPosRight = 31256;
constexpr size_t kExStateVoiceKind = 31260;
constexpr size_t kExStateVoiceName = 31264;
constexpr size_t kExStateVoiceNameSize = 512;
constexpr size_t kExStateBGMName = 31776;
constexpr size_t kExStateBGMVolume = 31840;
constexpr size_t kExStateDefaultBGPos = 31844;
constexpr size_t kExStateDefaultBGName = 31848;
constexpr size_t kExStateBGPos = 31912;
constexpr size_t kExStateBGName = 31916;
constexpr size_t kExStateBodyCurrent = 31984;
constexpr size_t kExStateBodyCurrentPos = 31988;
constexpr size_t kExStateBodyCurrentName = 31992;
constexpr size_t kExStateBodyLayoutParam = 32056;
constexpr size_t kExStateBodyLayoutDistance = 32060;
constexpr size_t kExStateBodyLayoutMode = 32064;
constexpr size_t kExStateBodyLayoutID = 32068;
constexpr size_t kExStateBodyLayoutName = 32080;
constexpr size_t kExStateBodyLayoutPriority = 32272;
constexpr size_t kExStateBodyLayoutRank = 32284;
constexpr size_t kExStateSELoop = 32296;
constexpr size_t kExStateSEPreload = 32300;
constexpr size_t kExStateMessageNumVar = 32332;
constexpr size_t kExStateMessageStrVar = 33420 - 1024;
constexpr size_t kExStateTextSelectReturn = 33420;
constexpr size_t kExStateRectSelectReturn = 33424;
constexpr size_t kExStateScreenFlags = 33428;
constexpr size_t kExStateFilterMode = 33432;
constexpr size_t kExStateFilterColor = 33436;
constexpr size_t kExStateColorTable = 33440;
constexpr size_t kExStateNameSize = 64;  // every stored name but the voice's

// Sound record flags.
constexpr uint32_t EXSND_PLAYING = 1;
constexpr uint32_t EXSND_LOOP = 2;
constexpr uint32_t EXSND_PREPARED = 4;

// Error sites.
constexpr int32_t kExStateSiteSoundName = 1788;
constexpr int32_t kExStateSiteBitmapName = 1877;
constexpr int32_t kExStateSiteBitmapAttr = 1905;
constexpr int32_t kExStateSiteVoiceName = 2001;
constexpr int32_t kExStateSiteBGName = 2019;
constexpr int32_t kExStateSiteBGMName = 2060;
constexpr int32_t kExStateSiteBitmapSlot = 2162;
constexpr int32_t kExStateSiteBitmapLoad = 2179;
constexpr int32_t kExStateSiteBitmapLoadAttr = 2190;
constexpr int32_t kExStateSiteSprtSlot = 2261;
constexpr int32_t kExStateSiteBGBitmap = 2336;
constexpr int32_t kExStateSiteBGLoad = 2423;
constexpr int32_t kExStateSiteSoundSlot = 2487;
constexpr int32_t kExStateSiteBGMLoad = 2509;

// The return instructions of the text choices and of the rectangle select
// are the selection commands' own (TextSel.returnPc, RectSel.returnPc; -1
// none).

// The load-limit group: the bytes of blank pictures one load may make (a
// damaged record cannot ask for more memory than this); each blank picture
// is at most 8192 x 8192. Lifetime: kExStateBlankBudgetStart from the
// program's start; only the fuzz targets and tests lower it.
// ExStateBlankBudgetReset puts it back (tests, between program runs; while
// no load runs).
constexpr size_t kExStateBlankBudgetStart = size_t{256} << 20;
extern size_t ExStateBlankBudget;
void ExStateBlankBudgetReset();

// 1: fills the snapshot.
int32_t ExStateSave(plat::Hwnd wnd, ExState* state);
// 1: rebuilds the display from it (every failure shows a box and the
// rebuilding goes on with the next object).
int32_t ExStateLoad(plat::Hwnd wnd, const ExState* state);

}  // namespace exec
