// The engine's object tables: typed 32-bit IDs, the owner categories, the
// BITMAP table (pictures with optional masks, reference counted) and the
// sprite table (one display-list node per slot), with blits between bitmaps
// named by ID.
//
// The tables are used from the scene thread and the game's workers without a
// table lock (scans and field writes are plain); node linking and the release
// of pixels go through the stage lock, file reads through the mixer's file
// lock. An invalid ID makes every operation do nothing and return its failure
// value, without a message.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/mask.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "pack/archive.h"
#include "platform/window.h"

namespace engine {

// ResID = type << 28 | serial << 16 | slot; 0 = no object.
using ResID = uint32_t;
constexpr uint32_t RES_BITMAP = 1;
constexpr uint32_t RES_SPRT = 2;
constexpr uint32_t RES_SOUND = 3;
constexpr uint32_t RES_MESSAGE = 4;

constexpr uint32_t ResIdType(ResID id) { return id >> 28; }
constexpr uint32_t ResIdSerial(ResID id) { return (id >> 16) & 0xFFFu; }
constexpr uint32_t ResIdSlot(ResID id) { return id & 0xFFFFu; }
constexpr ResID ResIdMake(uint32_t type, uint32_t serial, uint32_t slot) {
  return (type << 28) | ((serial & 0xFFFu) << 16) | (slot & 0xFFFFu);
}
// Adds 1 to a type's counter; 4096 becomes 1, so serials run 1..4095.
uint32_t ResSerialNext(uint32_t& counter);

// ManageID: who made an object (and frees it).
constexpr int32_t MANAGE_SYSTEM = 1;
constexpr int32_t MANAGE_MESSAGE = 2;  // owner = the message window's ResID
constexpr int32_t MANAGE_GAME = 3;
constexpr int32_t MANAGE_SCENARIO = 4;  // owner OWNER_BODY or OWNER_SPRT
constexpr uint32_t OWNER_BODY = 1;
constexpr uint32_t OWNER_SPRT = 2;

constexpr size_t kBitmapTableSize = 128;
constexpr size_t kSprtTableSize = 256;
constexpr int32_t kSprtLayerCount = 32;  // layer heads of the screen list

// BitmapSlot flags.
constexpr uint32_t BMS_COPIED = 0x1;             // pixels changed by a copy: a reload cannot give them back
constexpr uint32_t BMS_MIRROR = 0x2;             // mirrored by the scenario
constexpr uint32_t BMS_SHADE_MASK = 0xFFF8;      // blur state of the scenario's shade command
constexpr uint32_t BMS_SNAPSHOT_MASK = 0x30000;  // the display-state snapshot's bits

struct BitmapSlot {
  ResID id = 0;
  int32_t manageID = 0;
  int32_t refCount = 0;  // 0 = free
  uint32_t flags = 0;
  int32_t width = 0, height = 0;   // the full picture size recorded by the file loaders
  gfx::Bitmap* image = nullptr;    // &bitmap when it holds pixels
  gfx::MaskPlane* mask = nullptr;  // &plane when the slot has a mask
  gfx::Bitmap bitmap;
  gfx::MaskPlane plane;
  char name[256] = {};  // the file name it was loaded from; empty for blank and memory images
};

struct SprtSlot {
  ResID id = 0;
  int32_t manageID = 0;  // 0 = free
  uint32_t owner = 0;    // 0xFFFFFFFF after release
  ResID bitmapID = 0;    // the sprite holds one reference on it
  int32_t posCode = -1;  // -1 when placed by coordinates
  int32_t maskUsed = 0;
  int32_t sizeFromBitmap = 0;  // made with w = h = -1
  int32_t bitmapW = 0, bitmapH = 0;
  int32_t originX = 0, originY = 0;  // the node sits at (x + originX, y + originY)
  int32_t layerKey = 0;
  gfx::SprtNode node;  // its user word holds the slot index
};

// The object tables: the BITMAP and SPRT slots (their ID serial counters are
// the module's own).
// Lifetime: emptied at the window's creation (ObjTablesInit) and filled by
// the scenario's and the game's objects while the program runs. Writers: the
// scene thread and the game's threads under GraphicMutex. ObjTablesReset
// releases whatever the tables hold and puts every word back to its start
// value (empty, serial counters 0): call it when no other thread runs (tests,
// between runs).
void ObjTablesReset();

extern std::array<BitmapSlot, kBitmapTableSize> BitmapTable;
extern std::array<SprtSlot, kSprtTableSize> SprtTable;

// Window creation: empties both tables (releasing whatever they still hold)
// and sets both serial counters to 1, so the first IDs carry serial 2.
void ObjTablesInit();

// The engine's stage and the 32 layer heads of its screen list, handed over
// when the window is made (null until then: sprites are built but not drawn).
void ObjStageSet(gfx::Stage* stage, gfx::SprtLayerHead* heads);
gfx::Stage* ObjStage();
gfx::SprtLayerHead* ObjLayerHeads();
// Head 0 (the start of every redraw), or null.
gfx::SprtNode* ObjList();
// Pictures come from DataArcSets.graphicArcSet (engine/arcsearch.h) and,
// before it, from the GRAPHIC loose folder handed over here (debug mode; null
// or empty: none).
void ObjGraphicLooseSet(const char* looseFolder);
const char* ObjGraphicLoose();

// Holds the engine stage's lock for a scope (nothing without a stage); after
// a time-out the work goes on and nothing is released.
// Composes an area of the stage (null: the whole stage) from the sprite list
// and presents it, under the stage lock. Nothing for an empty area or before
// the stage and its list exist. Any thread; the one compose every layer uses.
void StageCompose(const gfx::SprtRect* area = nullptr);
inline void StageCompose(const gfx::SprtRect& area) { StageCompose(&area); }
// The same, presenting the area only when its pixels changed (a face's
// blink under another screen draws nothing to the window).
void StageComposeChanged(const gfx::SprtRect& area);

class ObjStageGuard {
 public:
  ObjStageGuard();
  ~ObjStageGuard();
  ObjStageGuard(const ObjStageGuard&) = delete;
  ObjStageGuard& operator=(const ObjStageGuard&) = delete;

 private:
  gfx::Stage* stage_;
  uint32_t result_;
};

// The record of a valid ID, else null.
BitmapSlot* BitmapSlotGet(ResID id);
SprtSlot* SprtSlotGet(ResID id);

// --- BITMAP table ------------------------------------------------------------

// BitmapFileLoad flags.
constexpr uint32_t BFL_QUIET = 0x1;   // a missing file returns 0 without a box
constexpr uint32_t BFL_FATAL = 0x2;   // a missing file gets the Retry/quit box
constexpr uint32_t BFL_NOMASK = 0x8;  // no opaque mask is made when the file has none

// id 0: a free slot by the ManageID rule (count 1, flags 0); an id: one more
// reference on it (0 when invalid).
ResID BitmapAlloc(plat::Hwnd wnd, ResID id, int32_t manageID);
// 1 while references remain; 0 when the slot was freed or the id is invalid.
int32_t BitmapUnref(ResID id);
// Recounts the bitmaps of a ManageID from its sprites and frees the unused.
void BitmapCollect(plat::Hwnd wnd, int32_t manageID);
int32_t BitmapCount(int32_t manageID);
int32_t BitmapFreeCount();

ResID BitmapLoad(plat::Hwnd wnd, uint32_t flags, ResID id, int32_t manageID, const char* name, int32_t maskFlag);
// A blank picture filled with colour 0 and, with maskFlag 1, a plane of 0.
ResID BitmapCreate(plat::Hwnd wnd, ResID id, int32_t manageID, int32_t maskFlag, int32_t bpp,
                   const gfx::RGBQUAD* palette, int32_t colourCount, int32_t width, int32_t height);
// A compressed image of `size` bytes in memory.
ResID BitmapMemCreate(plat::Hwnd wnd, uint32_t flags, ResID id, int32_t manageID, const uint8_t* data, size_t size,
                      int32_t maskFlag);
int32_t BitmapFileLoad(plat::Hwnd wnd, uint32_t flags, ResID id, const char* name, int32_t maskFlag, pack::ArcSet* set);
int32_t BitmapMemLoad(plat::Hwnd wnd, uint32_t flags, ResID id, const uint8_t* data, size_t size, int32_t maskFlag);
// Reloads a named picture, or blanks a memory or blank one (mask 255).
int32_t BitmapRestore(plat::Hwnd wnd, uint32_t flags, ResID id);
// A GRAPHIC file into the caller's own Bitmap (flag bit 0 quiet). The caller
// releases it with BmpRelease.
int32_t GraphicFileLoad(plat::Hwnd wnd, uint32_t flags, gfx::Bitmap* bmp, const char* name, int32_t* outWidth,
                        int32_t* outHeight);

// Blits by ID (drawn only when both are valid and have an image; the
// destination's BMS_COPIED is set whenever its ID is valid).
void BitmapCopyRect(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h);
void BitmapBltMask(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h);
void BitmapBltTrans(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h);
void BitmapBltTransMask(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h);

// --- Sprite table ------------------------------------------------------------

ResID SprtAlloc(plat::Hwnd wnd, int32_t manageID, uint32_t owner);
// 1 released (or kept at the sprite hook's request); 0 invalid or another
// ManageID (manageID 0 accepts any). time as for SprtVisibleSet.
int32_t SprtDelete(plat::Hwnd wnd, ResID id, int32_t manageID, int32_t time);
// The same, but released whatever the hook answers (a build that failed).
int32_t SprtDeleteForced(plat::Hwnd wnd, ResID id, int32_t time);
// Every sprite of the ManageID and owner; MANAGE_SCENARIO with owner 0 every
// scenario sprite.
void SprtReleaseOwner(plat::Hwnd wnd, int32_t manageID, uint32_t owner, int32_t time);
// Slots of that ManageID (0 counts the free slots).
int32_t SprtCount(int32_t manageID);
int32_t SprtFreeCount();

}  // namespace engine
