/*
 * Keeps bitmaps and sprites in two fixed tables and hands out IDs made of a type, a serial and a
 * slot index. Bitmaps are reference counted, and deleting a sprite gives up one reference on its
 * bitmap. The loaders take a slot first, decode into local objects without holding the stage lock,
 * then swap the result in through Commit under ObjStageGuard. A failed load gives its reference
 * back. ObjStageSet supplies the stage and sprite list that the locking, composing and unlinking
 * work on.
 */
#include "engine/restable.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/rect.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "gfx/blit.h"
#include "pack/container.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "snd/mix.h"

namespace engine {

// A slot is free when its refCount is 0. Its manageID may still hold the last owner's value.
std::array<BitmapSlot, kBitmapTableSize> BitmapTable;
// A slot is free when its manageID is 0.
std::array<SprtSlot, kSprtTableSize> SprtTable;

namespace {

// The last serial handed out for each table; ResSerialNext steps it before use.
uint32_t BitmapSerial = 0;
uint32_t SprtSerial = 0;
std::atomic<gfx::Stage*> g_stage{nullptr};
std::atomic<gfx::SprtLayerHead*> g_heads{nullptr};
std::string g_graphicLoose;

// Box sites.
constexpr int32_t kSiteBmpRead = 3890;
constexpr int32_t kSiteMaskRead = 3924;
constexpr int32_t kSiteMemRead = 3985;
constexpr int32_t kSiteMissingFatal = 4020;
constexpr int32_t kSiteMissing = 4024;
constexpr int32_t kSiteMemDecode = 4077;
constexpr int32_t kSiteGraphicRead = 4142;
constexpr int32_t kSiteGraphicMem = 4185;
constexpr int32_t kSiteGraphicMissing = 4209;

constexpr const char* kMaskSuffix = "M";
constexpr const char* kKindGraphic = "GRAPHIC";

const std::string& TextMemFile() {
  static const std::string& t = base::SjisLiteral("圧縮ファイルの読み込みでエラーが起こりました。");
  return t;
}
const std::string& TextMemData() {
  static const std::string& t = base::SjisLiteral("圧縮データの展開でエラーが起こりました。");
  return t;
}

// The file to open and the place of the image data inside it, as filled in by the archive search.
struct Found {
  char path[pack::kArcPathMax] = {};
  uint32_t offset = 0, size = 0;
};

bool Find(const std::string& rel, pack::ArcSet* set, Found& f) {
  return pack::ArcFileFind(f.path, &f.offset, &f.size, nullptr, nullptr, rel.c_str(), set, ObjGraphicLoose()) != 0;
}

// The debug-mode warning that the two ends of a table have met.
void BoundaryWarn(plat::Hwnd wnd, const char* table) {
  static const std::string& fmt = base::SjisLiteral("管理 ID 境界がクロスしています。\n\n");
  plat::MessageBox(wnd, fmt + table + "\n", GameConfigGet().title, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

// Categories 1 and 4 take the lowest free slot, the others the highest. In
// debug mode a scan that passes the other end's objects warns first.
template <typename Table, typename IsFree>
int32_t ScanSlot(plat::Hwnd wnd, Table& table, int32_t manageID, IsFree isFree, const char* name) {
  const bool debug = (SysFlags.load() & SYSF_DEBUG) != 0;
  const int32_t n = static_cast<int32_t>(table.size());
  bool crossed = false;
  int32_t found = -1;
  if (manageID == MANAGE_SYSTEM || manageID == MANAGE_SCENARIO) {
    for (int32_t i = 0; i < n; ++i) {
      if (isFree(table[i])) {
        found = i;
        break;
      }
      // Coming up from slot 0, a used slot of any other category means that the two ends have met.
      if (table[i].manageID != MANAGE_SYSTEM && table[i].manageID != MANAGE_SCENARIO) crossed = true;
    }
  } else {
    for (int32_t i = n - 1; i >= 0; --i) {
      if (isFree(table[i])) {
        found = i;
        break;
      }
      // Coming down, only a scenario object counts as crossed; a system object is passed without a
      // warning.
      if (table[i].manageID == MANAGE_SCENARIO) crossed = true;
    }
  }
  // The warning does not stop the allocation: the slot found is still returned. A full table gives
  // -1 without a warning.
  if (found >= 0 && debug && crossed) BoundaryWarn(wnd, name);
  return found;
}

// Drops a slot's pixels and plane under the stage lock, so no composition
// reads them while they go.
void ReleaseImage(BitmapSlot& s) {
  ObjStageGuard g;
  gfx::BmpRelease(&s.bitmap);
  gfx::MaskRelease(&s.plane);
  // A slot's image and mask point at its own bitmap and plane, or are null when it holds none.
  // Other code tests these pointers to see whether there are pixels, so they must be cleared along
  // with the release.
  s.image = nullptr;
  s.mask = nullptr;
}

// Puts freshly loaded pixels (and plane) into a slot under the stage lock.
void Commit(BitmapSlot& s, gfx::Bitmap& bmp, gfx::MaskPlane& plane, bool hasMask) {
  ObjStageGuard g;
  // Whatever the slot still holds goes first. BitmapRestore relies on this, as it commits over a
  // live image.
  gfx::BmpRelease(&s.bitmap);
  gfx::MaskRelease(&s.plane);
  s.bitmap = bmp;
  // The slot owns the pixels now. Emptying the caller's object leaves them with one owner, so they
  // cannot be released twice.
  bmp = gfx::Bitmap{};
  s.image = &s.bitmap;
  if (hasMask && plane.bytes) {
    s.plane = plane;
    plane = gfx::MaskPlane{};
    s.mask = &s.plane;
  } else {
    // A plane that was built but not wanted is released here, so the caller has nothing left to
    // free on either path.
    gfx::MaskRelease(&plane);
    s.mask = nullptr;
  }
}

// Fail has two meanings, told apart by the loaders' found flag: no such file, or a file that could
// not be read and a box whose retry was declined.
enum class Attempt { Ok, Retry, Fail };

// A box's answer: Retry starts the attempt again.
Attempt Again(int32_t retry) { return retry ? Attempt::Retry : Attempt::Fail; }

// One attempt at the BMP form; `found` says whether the file exists.
Attempt LoadBmpForm(plat::Hwnd wnd, uint32_t flags, BitmapSlot& s, const std::string& stem, int32_t maskFlag,
                    pack::ArcSet* set, bool& found) {
  Found f;
  const std::string file = stem + ".BMP";
  found = Find(file, set, f);
  // With found false, BitmapFileLoad goes on to the compressed form.
  if (!found) return Attempt::Fail;
  gfx::Bitmap bmp;
  gfx::MaskPlane plane;
  int ok;
  {
    // The guard spans the read alone, so it is released before an error box can wait for the user.
    snd::MixFileGuard lock;
    ok = gfx::BmpLoad(&bmp, f.path, f.offset);
  }
  if (!ok)
    return Again(ErrorBoxRetryQuit(wnd, base::ErrorText(base::LERR_READ), file.c_str(), f.path, kSiteBmpRead, -1, -1));
  bool hasMask = false;
  if (maskFlag == 1) {
    Found mf;
    // The mask's file name is the picture's with the suffix added: FACE.BMP goes with FACEM.BMP.
    const std::string maskFile = stem + kMaskSuffix + ".BMP";
    if (Find(maskFile, set, mf)) {
      gfx::Bitmap tmp;
      {
        snd::MixFileGuard lock;
        ok = gfx::BmpLoad(&tmp, mf.path, mf.offset);
      }
      if (!ok) {
        // An unreadable mask discards the picture as well, because a retry loads both files again
        // from the start.
        gfx::BmpRelease(&bmp);
        return Again(
            ErrorBoxRetryQuit(wnd, base::ErrorText(base::LERR_READ), maskFile.c_str(), mf.path, kSiteMaskRead, -1, -1));
      }
      // The gray conversion is tried first, and the other one runs only when it fails.
      hasMask = gfx::MaskFromGrayBitmap(&plane, &tmp) || gfx::MaskFromBitmap(&plane, &tmp);
      gfx::BmpRelease(&tmp);  // frees nothing when the plane took the pixels
    } else if (!(flags & BFL_NOMASK)) {
      // With no mask file, a plane of the picture's size is created with 255, unless the flags ask
      // for none.
      hasMask = gfx::MaskCreate(&plane, bmp.width, bmp.height, 255) != 0;
    }
  }
  Commit(s, bmp, plane, hasMask);
  s.width = s.bitmap.width;
  s.height = s.bitmap.height;
  return Attempt::Ok;
}

// One attempt at the compressed form.
Attempt LoadMemForm(plat::Hwnd wnd, uint32_t flags, BitmapSlot& s, const std::string& stem, int32_t maskFlag,
                    pack::ArcSet* set, bool& found) {
  Found f;
  const std::string file = stem + ".MEM";
  found = Find(file, set, f);
  if (!found) return Attempt::Fail;
  gfx::Bitmap bmp;
  gfx::MaskPlane plane;
  uint8_t header[pack::kExtImageHeaderSize] = {};
  int ok;
  pack::ExtLoadError err;
  {
    snd::MixFileGuard lock;
    ok = pack::ExtLoadBitmapFile(&bmp, maskFlag == 1 ? &plane : nullptr, (flags & BFL_NOMASK) ? 0 : 1, f.path, f.offset,
                                 header);
    // The error is fetched straight after the load it describes, while the guard is still held.
    err = pack::ExtGetLoadError();
  }
  if (!ok)
    return Again(ErrorBoxRetryQuit(wnd, TextMemFile().c_str(), file.c_str(), f.path, kSiteMemRead, err.kind, err.code));
  Commit(s, bmp, plane, maskFlag == 1);
  // The slot's size comes from two 16-bit header fields, at bytes 8 and 10, where the BMP form
  // uses the decoded bitmap's own size.
  s.width = base::Get16(header + 8);
  s.height = base::Get16(header + 10);
  return Attempt::Ok;
}

// Goes by the ID and not by the reference count, because BitmapCollect sets counts to 0 on slots
// that still hold an image.
template <typename T>
bool Live(const T& s) {
  return s.id != 0;
}

}  // namespace

// Serials run from 1 to 4095 and then start again at 1, skipping 0. Short of a table reset, an old
// ID can match its slot again only after the counter has gone all the way round.
uint32_t ResSerialNext(uint32_t& counter) {
  ++counter;
  if (counter >= 4096) counter = 1;
  return counter;
}

// The stage pointer is loaded once and kept, so the destructor unlocks the stage that was locked
// even if ObjStageSet ran in between. result_ is computed from stage_, so the class must declare
// stage_ first. With no stage set, nothing is locked or unlocked.
ObjStageGuard::ObjStageGuard()
    : stage_(g_stage.load()), result_(stage_ ? gfx::StageLock(stage_) : plat::WAIT_TIMEOUT) {}
ObjStageGuard::~ObjStageGuard() {
  if (stage_) gfx::StageUnlockIfLocked(stage_, result_);
}

void StageCompose(const gfx::SprtRect* area) {
  // A null area is let through to StageUpdate, while an empty one ends the call before the lock is
  // taken.
  if (area && gfx::SprtRectEmpty(*area)) return;
  ObjStageGuard g;
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  if (stage && list) gfx::StageUpdate(1, stage, area, list);
}

void StageComposeChanged(const gfx::SprtRect& area) {
  if (gfx::SprtRectEmpty(area)) return;
  ObjStageGuard g;
  gfx::Stage* stage = ObjStage();
  gfx::SprtNode* list = ObjList();
  if (stage && list) gfx::StageUpdate(2, stage, &area, list);
}

namespace {

// Empties both tables, releasing whatever they still hold; both serial
// counters become serial.
void TablesEmpty(uint32_t serial) {
  // Sprites are unlinked before any bitmap is released, so no listed node outlives the pixels it
  // may show. Reference counts and the sprite hook play no part here: everything goes, whoever
  // owns it.
  gfx::SprtNode* list = ObjList();
  for (auto& s : SprtTable) {
    if (gfx::SprtIsLinked(&s.node)) {
      // A node inside a group has to leave through its parent; one without a parent is removed
      // from the list directly.
      if (s.node.parent)
        gfx::SprtGroupRemove(0, g_stage.load(), list, s.node.parent, &s.node);
      else
        gfx::SprtRemove(0, g_stage.load(), list, &s.node);
    }
    gfx::SprtFreeNode(&s.node);
    s = SprtSlot{};
  }
  for (auto& b : BitmapTable) {
    ReleaseImage(b);
    b = BitmapSlot{};
  }
  BitmapSerial = serial;
  SprtSerial = serial;
}

}  // namespace

// Start-up leaves both serials at 1, so the first IDs carry serial 2 (stored
// IDs and scenarios that print them see the same numbers).
void ObjTablesInit() { TablesEmpty(1); }

// Leaves both serials at 0, so the next IDs carry serial 1, unlike those after ObjTablesInit.
void ObjTablesReset() { TablesEmpty(0); }

void ObjStageSet(gfx::Stage* stage, gfx::SprtLayerHead* heads) {
  g_stage = stage;
  g_heads = heads;
}
gfx::Stage* ObjStage() { return g_stage.load(); }
gfx::SprtLayerHead* ObjLayerHeads() { return g_heads.load(); }
// The same pointer as ObjLayerHeads, seen as a sprite node: the layer heads are themselves part of
// the list.
gfx::SprtNode* ObjList() { return g_heads.load(); }

void ObjGraphicLooseSet(const char* looseFolder) { g_graphicLoose = looseFolder ? looseFolder : ""; }
// An unset or empty folder reads as null. The pointer holds only until the next
// ObjGraphicLooseSet.
const char* ObjGraphicLoose() { return g_graphicLoose.empty() ? nullptr : g_graphicLoose.c_str(); }

// The type and slot range are checked before the table is indexed, then the whole ID is compared.
// If slot 5 has been reused, an old ID still leads to slot 5, but its serial differs and the
// result is null.
BitmapSlot* BitmapSlotGet(ResID id) {
  if (id == 0 || ResIdType(id) != RES_BITMAP || ResIdSlot(id) >= kBitmapTableSize) return nullptr;
  BitmapSlot& s = BitmapTable[ResIdSlot(id)];
  return s.id == id ? &s : nullptr;
}

SprtSlot* SprtSlotGet(ResID id) {
  if (id == 0 || ResIdType(id) != RES_SPRT || ResIdSlot(id) >= kSprtTableSize) return nullptr;
  SprtSlot& s = SprtTable[ResIdSlot(id)];
  return s.id == id ? &s : nullptr;
}

// --- BITMAP table ------------------------------------------------------------

ResID BitmapAlloc(plat::Hwnd wnd, ResID id, int32_t manageID) {
  // A known ID gains a reference and keeps its owner; manageID matters only when a new slot is
  // taken. A stale ID gives 0 and does not fall back to a new slot.
  if (id != 0) {
    BitmapSlot* s = BitmapSlotGet(id);
    if (!s) return 0;
    ++s->refCount;
    return id;
  }
  int32_t i = ScanSlot(
      wnd, BitmapTable, manageID, [](const BitmapSlot& s) { return s.refCount == 0; }, "BITMAP");
  if (i < 0) return 0;
  BitmapSlot& s = BitmapTable[static_cast<size_t>(i)];
  // Has to precede the reset below, which would otherwise overwrite the only pointers to pixels
  // still held.
  ReleaseImage(s);
  s = BitmapSlot{};
  s.id = ResIdMake(RES_BITMAP, ResSerialNext(BitmapSerial), static_cast<uint32_t>(i));
  s.refCount = 1;
  s.manageID = manageID;
  s.flags = 0;
  return s.id;
}

// Returns 1 while references remain, and 0 both when the last one went and when the ID is unknown.
int32_t BitmapUnref(ResID id) {
  BitmapSlot* s = BitmapSlotGet(id);
  if (!s) return 0;
  if (--s->refCount > 0) return 1;
  ReleaseImage(*s);
  s->id = 0;
  s->refCount = 0;
  s->name[0] = 0;
  return 0;
}

// Rebuilds the counts of one owner's bitmaps from the sprites that show them. References held in
// any other way are dropped: a bitmap with count 3 and one live sprite ends at 1, and one with no
// sprite is freed.
void BitmapCollect(plat::Hwnd, int32_t manageID) {
  for (auto& b : BitmapTable)
    if (Live(b) && b.manageID == manageID) b.refCount = 0;
  // Every live sprite on such a bitmap counts, whoever made the sprite: a
  // system sprite shown on a scenario bitmap keeps it, and a bitmap of another
  // owner never gains a reference here.
  for (auto& sp : SprtTable) {
    if (sp.manageID == 0) continue;
    BitmapSlot* b = BitmapSlotGet(sp.bitmapID);
    if (b && b->manageID == manageID) ++b->refCount;
  }
  for (auto& b : BitmapTable) {
    if (Live(b) && b.manageID == manageID && b.refCount == 0) {
      ReleaseImage(b);
      b.id = 0;
      b.name[0] = 0;
    }
  }
}

int32_t BitmapCount(int32_t manageID) {
  int32_t n = 0;
  // The count is tested too, because a freed slot keeps its old manageID.
  for (auto& b : BitmapTable)
    if (b.refCount != 0 && b.manageID == manageID) ++n;
  return n;
}

int32_t BitmapFreeCount() {
  int32_t n = 0;
  for (auto& b : BitmapTable)
    if (b.refCount == 0) ++n;
  return n;
}

ResID BitmapLoad(plat::Hwnd wnd, uint32_t flags, ResID id, int32_t manageID, const char* name, int32_t maskFlag) {
  ResID r = BitmapAlloc(wnd, id, manageID);
  if (!r) return 0;
  // A slot that already has pixels is only referenced once more: name is neither loaded nor
  // compared with what the slot holds.
  if (id != 0 && BitmapSlotGet(r)->image) return r;
  if (!BitmapFileLoad(wnd, flags, r, name, maskFlag, DataArcSets.graphicArcSet)) {
    // Gives back the reference BitmapAlloc just added, which frees the slot if it was new.
    BitmapUnref(r);
    return 0;
  }
  return r;
}

ResID BitmapCreate(plat::Hwnd wnd, ResID id, int32_t manageID, int32_t maskFlag, int32_t bpp,
                   const gfx::RGBQUAD* palette, int32_t colourCount, int32_t width, int32_t height) {
  ResID r = BitmapAlloc(wnd, id, manageID);
  if (!r) return 0;
  BitmapSlot& s = *BitmapSlotGet(r);
  if (id != 0 && s.image) return r;
  gfx::Bitmap bmp;
  gfx::MaskPlane plane;
  // The plane is created last, so when either step fails only the bitmap can need releasing.
  if (!gfx::BmpCreate(gfx::BMP_CREATE_FILL, bpp, width, height, palette, colourCount, &bmp) ||
      (maskFlag == 1 && !gfx::MaskCreate(&plane, bmp.width, bmp.height, 0))) {
    gfx::BmpRelease(&bmp);
    BitmapUnref(r);
    return 0;
  }
  Commit(s, bmp, plane, maskFlag == 1);
  s.width = s.bitmap.width;
  s.height = s.bitmap.height;
  // An empty name marks a bitmap without a file, which BitmapRestore rebuilds blank instead of
  // loading again.
  s.name[0] = 0;
  return r;
}

ResID BitmapMemCreate(plat::Hwnd wnd, uint32_t flags, ResID id, int32_t manageID, const uint8_t* data, size_t size,
                      int32_t maskFlag) {
  ResID r = BitmapAlloc(wnd, id, manageID);
  if (!r) return 0;
  if (id != 0 && BitmapSlotGet(r)->image) return r;
  if (!BitmapMemLoad(wnd, flags, r, data, size, maskFlag)) {
    BitmapUnref(r);
    return 0;
  }
  return r;
}

// Tries the BMP form, then the compressed form only when no BMP exists. A retry starts over from
// the BMP search. When the user gives up, the slot keeps its ID and references but holds no
// pixels, so the caller must decide whether to drop it.
int32_t BitmapFileLoad(plat::Hwnd wnd, uint32_t flags, ResID id, const char* name, int32_t maskFlag,
                       pack::ArcSet* set) {
  BitmapSlot* sp = BitmapSlotGet(id);
  if (!sp) return 0;
  BitmapSlot& s = *sp;
  const std::string stem = name ? name : "";
  for (;;) {
    ReleaseImage(s);
    // BitmapRestore passes the slot's own name buffer. Comparing the pointers avoids copying that
    // buffer onto itself.
    if (name != s.name) base::StrCopyN(s.name, stem.c_str(), sizeof s.name);
    bool found = false;
    Attempt a = LoadBmpForm(wnd, flags, s, stem, maskFlag, set, found);
    if (!found) a = LoadMemForm(wnd, flags, s, stem, maskFlag, set, found);
    if (a == Attempt::Ok) return 1;
    if (a == Attempt::Retry) continue;
    // The file was there and its own error box has been answered, so the missing-file box must not
    // follow.
    if (found) return 0;
    if (flags & BFL_QUIET) return 0;
    const std::string file = stem + ".BMP";
    const char* msg = base::ErrorText(base::LERR_NOFILE);
    int32_t again = (flags & BFL_FATAL)
                        ? ErrorBoxRetryQuit(wnd, msg, file.c_str(), kKindGraphic, kSiteMissingFatal, -1, -1)
                        : ErrorBoxRetry(wnd, msg, file.c_str(), kKindGraphic, kSiteMissing, -1, -1);
    if (!again) return 0;
  }
}

int32_t BitmapMemLoad(plat::Hwnd wnd, uint32_t flags, ResID id, const uint8_t* data, size_t size, int32_t maskFlag) {
  BitmapSlot* sp = BitmapSlotGet(id);
  if (!sp) return 0;
  BitmapSlot& s = *sp;
  for (;;) {
    ReleaseImage(s);
    s.name[0] = 0;
    gfx::Bitmap bmp;
    gfx::MaskPlane plane;
    uint8_t header[pack::kExtImageHeaderSize] = {};
    int ok = data ? pack::ExtLoadBitmapMem(&bmp, maskFlag == 1 ? &plane : nullptr, (flags & BFL_NOMASK) ? 0 : 1, data,
                                           size, 0, header)
                  : 0;
    // Null data is reported through the same box as a decoding error, with a fixed error kind,
    // since no load ran that could have set one.
    pack::ExtLoadError err = data ? pack::ExtGetLoadError() : pack::ExtLoadError{pack::EXT_LOAD_NULLOUT, 0};
    if (ok) {
      Commit(s, bmp, plane, maskFlag == 1);
      s.width = base::Get16(header + 8);
      s.height = base::Get16(header + 10);
      return 1;
    }
    if (!ErrorBoxRetryQuit(wnd, TextMemData().c_str(), "", "", kSiteMemDecode, err.kind, err.code)) return 0;
  }
}

// Brings a bitmap back to its first state: a named one is read from its file again, an unnamed one
// gets fresh pixels of the same depth, size and palette. A slot without pixels gives 0.
int32_t BitmapRestore(plat::Hwnd wnd, uint32_t flags, ResID id) {
  BitmapSlot* sp = BitmapSlotGet(id);
  if (!sp || !sp->image) return 0;
  BitmapSlot& s = *sp;
  const bool hadMask = s.mask != nullptr;
  if (s.name[0]) return BitmapFileLoad(wnd, flags, id, s.name, hadMask ? 1 : 0, DataArcSets.graphicArcSet);
  gfx::Bitmap bmp;
  gfx::MaskPlane plane;
  // The old bitmap must stay until Commit, because its palette and measures are the source for the
  // new one. A failure here therefore leaves the slot as it was.
  if (!gfx::BmpCreate(gfx::BMP_CREATE_FILL, s.bitmap.header.biBitCount, s.bitmap.width, s.bitmap.height,
                      s.bitmap.palette, static_cast<int32_t>(s.bitmap.coloursUsed), &bmp))
    return 0;
  if (hadMask && !gfx::MaskCreate(&plane, s.plane.width, s.plane.height, 255)) {
    gfx::BmpRelease(&bmp);
    return 0;
  }
  // The origin is not among BmpCreate's arguments, so it is carried over by hand.
  bmp.originX = s.bitmap.originX;
  bmp.originY = s.bitmap.originY;
  Commit(s, bmp, plane, hadMask);
  return 1;
}

// Loads a picture into the caller's own bitmap, outside the table and without a mask plane. It
// makes the same BMP-then-MEM search as BitmapFileLoad, and each accepted retry searches again
// from the start. Both size outputs may be null.
int32_t GraphicFileLoad(plat::Hwnd wnd, uint32_t flags, gfx::Bitmap* bmp, const char* name, int32_t* outWidth,
                        int32_t* outHeight) {
  if (!bmp) return 0;
  const std::string stem = name ? name : "";
  pack::ArcSet* set = DataArcSets.graphicArcSet;
  for (;;) {
    Found f;
    const std::string bmpFile = stem + ".BMP";
    if (Find(bmpFile, set, f)) {
      int ok;
      {
        snd::MixFileGuard lock;
        ok = gfx::BmpLoad(bmp, f.path, f.offset);
      }
      if (ok) {
        if (outWidth) *outWidth = bmp->width;
        if (outHeight) *outHeight = bmp->height;
        return 1;
      }
      if (ErrorBoxRetryQuit(wnd, base::ErrorText(base::LERR_READ), bmpFile.c_str(), f.path, kSiteGraphicRead, -1, -1))
        continue;
      return 0;
    }
    const std::string memFile = stem + ".MEM";
    if (Find(memFile, set, f)) {
      uint8_t header[pack::kExtImageHeaderSize] = {};
      int ok;
      pack::ExtLoadError err;
      {
        snd::MixFileGuard lock;
        ok = pack::ExtLoadBitmapFile(bmp, nullptr, 0, f.path, f.offset, header);
        err = pack::ExtGetLoadError();
      }
      if (ok) {
        if (outWidth) *outWidth = base::Get16(header + 8);
        if (outHeight) *outHeight = base::Get16(header + 10);
        return 1;
      }
      if (ErrorBoxRetryQuit(wnd, TextMemFile().c_str(), memFile.c_str(), f.path, kSiteGraphicMem, err.kind, err.code))
        continue;
      return 0;
    }
    // This flag bit silences the missing-file box only; read errors above still ask the user.
    if (flags & 1) return 0;
    if (!ErrorBoxRetry(wnd, base::ErrorText(base::LERR_NOFILE), stem.c_str(), kKindGraphic, kSiteGraphicMissing, -1,
                       -1))
      return 0;
  }
}

// --- Blits by ID -------------------------------------------------------------

namespace {

enum class BltKind { Copy, Mask, Trans, TransMask };

void BitmapBltBy(BltKind kind, ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w,
                 int32_t h) {
  BitmapSlot* d = BitmapSlotGet(dst);
  if (!d) return;
  // Set as soon as the destination exists, even when the source turns out to be missing and
  // nothing is drawn.
  d->flags |= BMS_COPIED;
  BitmapSlot* s = BitmapSlotGet(src);
  if (!s || !d->image || !s->image) return;
  ObjStageGuard g;
  const bool trans = kind == BltKind::Trans || kind == BltKind::TransMask;
  // The Trans kinds draw through the source's mask. A source without one is copied whole.
  if (trans && s->mask)
    gfx::BmpBltMasked(d->image, dx, dy, w, h, s->image, sx, sy, s->mask);
  else
    gfx::BmpBlt(d->image, dx, dy, w, h, s->image, sx, sy);
  // Mask copies the source plane over the destination's, while TransMask combines the two with
  // MaskBltMax. Both need a plane on each side; otherwise only the pixels change.
  if (kind == BltKind::Mask && d->mask && s->mask) gfx::MaskBlt(d->mask, dx, dy, w, h, s->mask, sx, sy);
  if (kind == BltKind::TransMask && d->mask && s->mask) gfx::MaskBltMax(d->mask, dx, dy, w, h, s->mask, sx, sy);
}

}  // namespace

void BitmapCopyRect(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  BitmapBltBy(BltKind::Copy, dst, dx, dy, src, sx, sy, w, h);
}
void BitmapBltMask(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  BitmapBltBy(BltKind::Mask, dst, dx, dy, src, sx, sy, w, h);
}
void BitmapBltTrans(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  BitmapBltBy(BltKind::Trans, dst, dx, dy, src, sx, sy, w, h);
}
void BitmapBltTransMask(ResID dst, int32_t dx, int32_t dy, ResID src, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  BitmapBltBy(BltKind::TransMask, dst, dx, dy, src, sx, sy, w, h);
}

// --- Sprite table ------------------------------------------------------------

ResID SprtAlloc(plat::Hwnd wnd, int32_t manageID, uint32_t owner) {
  int32_t i = ScanSlot(
      wnd, SprtTable, manageID, [](const SprtSlot& s) { return s.manageID == 0; }, "SPRT");
  if (i < 0) return 0;
  SprtSlot& s = SprtTable[static_cast<size_t>(i)];
  // Built apart and assigned whole, so nothing from the slot's previous sprite carries over.
  SprtSlot fresh;
  fresh.id = ResIdMake(RES_SPRT, ResSerialNext(SprtSerial), static_cast<uint32_t>(i));
  fresh.manageID = manageID;
  fresh.owner = owner;
  // Stores the slot index in the node, which leads from a listed node back to its table entry.
  fresh.node.user = static_cast<uint32_t>(i);
  s = fresh;
  return s.id;
}

namespace {

int32_t Delete(plat::Hwnd wnd, ResID id, int32_t manageID, int32_t time, bool forced) {
  SprtSlot* sp = SprtSlotGet(id);
  // A manageID of 0 matches any owner; SprtDeleteForced relies on this.
  if (!sp || sp->manageID == 0 || (manageID != 0 && sp->manageID != manageID)) return 0;
  SprtSlot& s = *sp;
  if (SprtHookProc hook = SprtHook.load()) {
    BitmapSlot* b = BitmapSlotGet(s.bitmapID);
    SprtHookInfo info{};
    info.manageID = s.manageID;
    info.owner = s.owner;
    info.sprtID = s.id;
    info.posCode = 0;
    info.bitmapName = b ? b->name : nullptr;
    // Any answer but 1 keeps the sprite, yet the result is still 1, so a return of 1 does not
    // prove that the sprite is gone. A forced delete calls the hook as well but ignores its
    // answer.
    if (hook(wnd, 1, &info) != 1 && !forced) return 1;
  }
  gfx::SprtNode* node = &s.node;
  const bool linked = gfx::SprtIsLinked(node) != 0;
  if (linked) {
    const gfx::SprtRect stageRect{StageRect.left, StageRect.top, StageRect.right, StageRect.bottom};
    const bool onScreen =
        gfx::SprtIsVisible(node) && !gfx::SprtRectEmpty(gfx::SprtRectIntersect(node->rect, stageRect));
    // A negative time removes the sprite without drawing, and if it was on screen asks for a later
    // redraw, except for -2, which asks for none. From 0 up, a sprite on screen is first hidden
    // through SprtVisibleSet with that time.
    if (time < 0) {
      if (onScreen && time != -2) RedrawPending = 1;
    } else if (onScreen) {
      SprtVisibleSet(id, 0, time);
    }
  }
  {
    ObjStageGuard g;
    if (linked) {
      const int redraw = time < 0 ? 0 : 1;
      if (node->parent)
        gfx::SprtGroupRemove(redraw, ObjStage(), ObjList(), node->parent, node);
      else
        gfx::SprtRemove(redraw, ObjStage(), ObjList(), node);
    }
    gfx::SprtFreeNode(node);
  }
  // Comes after the node is unlinked and freed, because this may release the pixels it was
  // showing.
  BitmapUnref(s.bitmapID);
  s.id = 0;
  s.owner = 0xFFFFFFFFu;
  // This is what frees the slot for SprtAlloc.
  s.manageID = 0;
  s.bitmapID = 0;
  return 1;
}

}  // namespace

int32_t SprtDelete(plat::Hwnd wnd, ResID id, int32_t manageID, int32_t time) {
  return Delete(wnd, id, manageID, time, false);
}

int32_t SprtDeleteForced(plat::Hwnd wnd, ResID id, int32_t time) { return Delete(wnd, id, 0, time, true); }

void SprtReleaseOwner(plat::Hwnd wnd, int32_t manageID, uint32_t owner, int32_t time) {
  for (auto& s : SprtTable) {
    // Free slots have manageID 0, so they are skipped even when 0 is passed in.
    if (s.manageID == 0 || s.manageID != manageID) continue;
    // For the scenario category, owner 0 stands for every owner. The hook can still keep single
    // sprites, as these deletes are not forced.
    if (s.owner == owner || (manageID == MANAGE_SCENARIO && owner == 0)) SprtDelete(wnd, s.id, manageID, time);
  }
}

int32_t SprtCount(int32_t manageID) {
  int32_t n = 0;
  for (auto& s : SprtTable)
    if (s.manageID == manageID) ++n;
  return n;
}

// Free slots are exactly those with manageID 0, so counting that value counts them.
int32_t SprtFreeCount() { return SprtCount(0); }

}  // namespace engine
