/*
 * Writes the scenario's picture, sprite, sound, message and selection state into one fixed-size
 * byte block and rebuilds it from such a block. Table slots have their records at a base offset
 * plus index times record size, and an ID of 0 means no record, so the block is zeroed before
 * saving. Saving gives sprites their layer keys before the sprite records are written. Loading
 * clears the scenario's objects, then restores bitmaps, sprites and layer links in that order,
 * because a sprite needs its bitmap and a link needs its sprite. Objects return under their saved
 * IDs, so IDs stored elsewhere in the block still name them.
 */
#include "exec/exstate_snap.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/background.h"
#include "engine/freeze.h"
#include "engine/msgtable.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "exec/selcmd.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/palette.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/text.h"

namespace exec {

// Byte allowance for pictures rebuilt without a file name. LoadBitmaps works on a copy, so one
// load does not use up the allowance of the next.
size_t ExStateBlankBudget = kExStateBlankBudgetStart;
void ExStateBlankBudgetReset() { ExStateBlankBudget = kExStateBlankBudgetStart; }

namespace {

using engine::ResID;

// Kept in the live slot's flags word but masked out on save and on load, so a restored slot can
// warn again.
constexpr uint32_t kWarnedFlag = 0x10000;  // the attribute warning was shown once
constexpr uint32_t kUnsavedFlags = 0x1 | 0x20000;
constexpr int32_t kBlankSideMax = 8192;
constexpr int32_t kRefCountMax = 0x10000;

// ---- bytes ----------------------------------------------------------------

// Writes a name into a field of `size` bytes; false (field left zero) when
// it does not fit with its NUL.
bool PutName(uint8_t* b, size_t at, size_t size, const char* name) {
  const size_t n = std::strlen(name);
  // The NUL needs a byte too: with size 4, "abc" fits and "abcd" does not. The NUL is not copied
  // but comes from the zeroed block, so a field may be written only while it is still zero.
  if (n >= size) return false;
  std::memcpy(b + at, name, n);
  return true;
}
// A stored name: false when the field holds no NUL.
bool GetName(const uint8_t* b, size_t at, size_t size, std::string* out) {
  // The search ends at the field's edge, so a field without a NUL is refused instead of being read
  // on into its neighbour.
  const void* end = std::memchr(b + at, 0, size);
  if (!end) return false;
  out->assign(reinterpret_cast<const char*>(b + at), static_cast<const uint8_t*>(end) - (b + at));
  return true;
}
// A name where a damaged field may only be cut: the bytes up to the NUL or
// the field's end, without a lead byte left alone at the end.
std::string GetNameCut(const uint8_t* b, size_t at, size_t size) {
  std::string s;
  if (GetName(b, at, size, &s)) return s;
  // Both buffers are sized by kExStateVoiceNameSize, so size must not be larger than that.
  char buf[kExStateVoiceNameSize + 1];
  std::memcpy(buf, b + at, size);
  buf[size] = 0;
  char out[kExStateVoiceNameSize + 1];
  base::StrCopyN(out, buf, size);
  return out;
}

// ---- boxes ----------------------------------------------------------------

void Box(plat::Hwnd wnd, int32_t site, const std::string& text) {
  ExSysErrorBox(wnd, site, ExSourcePath, text.c_str());
}
// The lead text is UTF-8 and gets converted; the name is joined on as it is, being Shift-JIS
// already.
void BoxNamed(plat::Hwnd wnd, int32_t site, const char* utf8Lead, const std::string& name) {
  Box(wnd, site, plat::Utf8ToSjis(utf8Lead) + "\n\n[" + name + "]\n\n");
}
void BoxLongName(plat::Hwnd wnd, int32_t site, const std::string& name) {
  BoxNamed(wnd, site, "※格納するファイル名が長すぎます。", name);
}
void BoxRestore(plat::Hwnd wnd, int32_t site) { Box(wnd, site, base::SjisLiteral("復帰エラーです。")); }
void BoxRestoreFailed(plat::Hwnd wnd, int32_t site, const std::string& name) {
  Box(wnd, site, name + base::SjisLiteral(" の復帰に失敗しました。"));
}
// The debug warning for a slot whose pixels a reload cannot give back; once
// per slot.
void AttrWarn(plat::Hwnd wnd, int32_t site, engine::BitmapSlot& s) {
  // Outside debug mode the slot is not marked either, so the warning is still due if the debug
  // flag is set later.
  if (!(engine::SysFlags.load() & engine::SYSF_DEBUG)) return;
  if (!(s.flags & kUnsavedFlags) || (s.flags & kWarnedFlag)) return;
  BoxNamed(wnd, site, "復帰・保存不可能な属性です。", s.name);
  s.flags |= kWarnedFlag;
}

// Decides for both save and load which bitmaps and sprites take part. The system's are included
// because the background sprite is one of them; sounds are stored for the scenario alone.
bool Stored(int32_t manageID) { return manageID == engine::MANAGE_SCENARIO || manageID == engine::MANAGE_SYSTEM; }

// An ID that names the table slot it is stored for.
bool IdFits(uint32_t id, uint32_t type, size_t slot) {
  // The ID carries its own type and slot number, so a record that belongs to another table or
  // another slot is refused, as is a serial of 0.
  return engine::ResIdType(id) == type && engine::ResIdSlot(id) == slot && engine::ResIdSerial(id) != 0;
}

// ---- save -------------------------------------------------------------------

void SaveSounds(plat::Hwnd wnd, uint8_t* b) {
  for (size_t k = 0; k < engine::kSoundTableSize; ++k) {
    const engine::SoundChannel& c = engine::SoundTable[k];
    if (c.id == 0 || c.type == 0 || c.manageID != engine::MANAGE_SCENARIO) continue;
    const uint32_t f = c.flags.load();
    // The mixer's output thread writes the channel's flags: read under its lock.
    snd::MixChannelState mix;
    // If the mixer gives no state, the flags count as 0 and the channel's loopStart alone tells
    // whether the sound loops.
    const uint32_t mixFlags = snd::MixChannelStateGet(&c.mix, &mix) ? mix.flags : 0;
    const bool loop = c.mix.loopStart != 0xFFFFFFFFu || (mixFlags & snd::MIXCH_LOOP);
    const bool prepared = (f & engine::SNDF_RESIDENT) != 0;
    // A sound that neither loops nor is resident gets no record, so a load does not start it a
    // second time.
    if (!loop && !prepared) continue;
    const size_t at = kExStateSoundOffset + k * kExStateSoundSize;
    // The name is written before the ID: if it does not fit, the ID stays 0 and LoadSounds passes
    // over the record.
    if (!PutName(b, at + 16, kExStateNameSize, c.name)) {
      BoxLongName(wnd, kExStateSiteSoundName, c.name);
      continue;
    }
    base::Put32(b + at, c.id);
    base::Put32(b + (at + 4), static_cast<uint32_t>(c.type));
    // LoadSounds refuses a volume outside 0 to 15, so the value is brought into that range here;
    // 20 is stored as 15.
    base::Put32(b + (at + 8), static_cast<uint32_t>(std::clamp(c.volume, 0, 15)));
    base::Put32(b + (at + 12), ((f & engine::SNDF_PLAYING) ? EXSND_PLAYING : 0) | (loop ? EXSND_LOOP : 0) |
                                   (prepared ? EXSND_PREPARED : 0));
  }
}

// Gives every stored sprite node its place in the screen list as a layer key.
void LayerKeysMake() {
  // Keys from an earlier walk are wiped first. A sprite not met in the list below keeps 0, and
  // LayersLink then leaves it unlinked.
  for (engine::SprtSlot& s : engine::SprtTable)
    if (Stored(s.manageID)) s.layerKey = 0;
  gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
  if (!heads) return;
  engine::ObjStageGuard guard;
  int32_t layer = -1, pos = 0;
  // One list runs through the layer heads and the sprites between them, so a sprite belongs to the
  // head met last.
  for (gfx::SprtNode* n = &heads[0]; n; n = n->next) {
    if (n->type == gfx::SPRT_TYPE_NONE && n->user == gfx::SPRT_LAYER_HEAD_USER) {
      // A head's layer number is its index in the heads array, so the node's address must lie
      // inside that array before the subtraction means anything. A node that only looks like a
      // head is skipped and the current layer stays.
      if (n >= heads && n < heads + engine::kSprtLayerCount) {
        layer = static_cast<int32_t>(n - heads);
        pos = 0;
      }
      continue;
    }
    if (layer < 0 || n->type != gfx::SPRT_TYPE_MASKED || n->user >= engine::kSprtTableSize) continue;
    engine::SprtSlot& s = engine::SprtTable[n->user];
    // The user number alone does not prove that the node is the table's: it must be the very node
    // inside that slot.
    if (&s.node != n || !Stored(s.manageID)) continue;
    // The upper 16 bits hold the layer plus one, the lower 16 the position counted from 1. The
    // third sprite after heads[2] gets 3 << 16 | 3 = 0x30003. The upper half thus names the next
    // head, the one LayersLink inserts the sprite before.
    s.layerKey = (layer + 1) << 16 | ++pos;
  }
}

void SaveBitmaps(plat::Hwnd wnd, uint8_t* b) {
  for (size_t i = 0; i < engine::kBitmapTableSize; ++i) {
    engine::BitmapSlot& s = engine::BitmapTable[i];
    if (s.refCount == 0 || !Stored(s.manageID)) continue;
    const size_t at = kExStateBitmapOffset + i * kExStateBitmapSize;
    // An empty name fits and is stored as such; it tells LoadBitmaps to rebuild a blank picture
    // from the depth and size below. As with sounds, a name that does not fit leaves the ID at 0.
    if (!PutName(b, at + 32, kExStateNameSize, s.name)) {
      BoxLongName(wnd, kExStateSiteBitmapName, s.name);
      continue;
    }
    AttrWarn(wnd, kExStateSiteBitmapAttr, s);
    base::Put32(b + at, s.id);
    base::Put32(b + (at + 4), static_cast<uint32_t>(s.manageID));
    base::Put32(b + (at + 8), static_cast<uint32_t>(s.mask ? 1 : 0));
    base::Put32(b + (at + 12), static_cast<uint32_t>(s.refCount));
    base::Put32(b + (at + 16), s.flags & ~kWarnedFlag);
    const gfx::Bitmap* img = s.image;
    // A slot without an image stores depth 0, which BlankSizeOk refuses, so an unnamed slot of
    // this kind is reported at load and not rebuilt.
    base::Put32(b + (at + 20), static_cast<uint32_t>(img ? img->header.biBitCount : 0));
    base::Put32(b + (at + 24), static_cast<uint32_t>(img ? img->width : s.width));
    base::Put32(b + (at + 28), static_cast<uint32_t>(img ? img->height : s.height));
  }
}

void SaveSprites(uint8_t* b) {
  for (size_t j = 0; j < engine::kSprtTableSize; ++j) {
    const engine::SprtSlot& s = engine::SprtTable[j];
    if (!Stored(s.manageID) || s.id == 0) continue;
    const size_t at = kExStateSprtOffset + j * kExStateSprtSize;
    base::Put32(b + at, s.id);
    base::Put32(b + (at + 4), static_cast<uint32_t>(s.manageID));
    base::Put32(b + (at + 8), s.owner);
    base::Put32(b + (at + 12), s.bitmapID);
    base::Put32(b + (at + 16), static_cast<uint32_t>(s.sizeFromBitmap ? 1 : 0));
    base::Put32(b + (at + 20), static_cast<uint32_t>(s.maskUsed ? 1 : 0));
    base::Put32(b + (at + 24), static_cast<uint32_t>(s.layerKey));
    base::Put32(b + (at + 28), s.node.attr);
    base::Put32(b + (at + 32), static_cast<uint32_t>(engine::SprtVisibleGet(s.id) ? 1 : 0));
    base::Put32(b + (at + 36), static_cast<uint32_t>(s.posCode));
    // The position is stored without the slot's origin, and LoadSprites passes it to SprtSetup in
    // that form: a left edge of 120 with an origin of 100 is stored as 20.
    base::Put32(b + (at + 40), static_cast<uint32_t>(s.node.rect.left - s.originX));
    base::Put32(b + (at + 44), static_cast<uint32_t>(s.node.rect.top - s.originY));
    // LoadSprites does not read these four fields when the record says the size comes from the
    // bitmap; -1 fills them.
    if (s.sizeFromBitmap) {
      for (size_t f = 48; f < 64; f += 4) base::Put32(b + (at + f), static_cast<uint32_t>(-1));
    } else {
      // The source offsets are taken from node.masked only when the node is of the masked type;
      // for other types 0 is stored.
      const bool masked = s.node.type == gfx::SPRT_TYPE_MASKED;
      base::Put32(b + (at + 48), static_cast<uint32_t>(s.node.rect.right - s.node.rect.left));
      base::Put32(b + (at + 52), static_cast<uint32_t>(s.node.rect.bottom - s.node.rect.top));
      base::Put32(b + (at + 56), static_cast<uint32_t>(masked ? s.node.masked.srcX : 0));
      base::Put32(b + (at + 60), static_cast<uint32_t>(masked ? s.node.masked.srcY : 0));
    }
  }
}

void SaveRest(plat::Hwnd wnd, uint8_t* b) {
  base::Put32(b + kExStatePosPresetX, static_cast<uint32_t>(engine::PosPresetX[0].load()));
  base::Put32(b + (kExStatePosPresetX + 4), static_cast<uint32_t>(engine::PosPresetX[1].load()));
  base::Put32(b + kExStatePosPresetY, static_cast<uint32_t>(engine::PosPresetY[0].load()));
  base::Put32(b + (kExStatePosPresetY + 4), static_cast<uint32_t>(engine::PosPresetY[1].load()));
  base::Put32(b + kExStateStandPosLeft, static_cast<uint32_t>(engine::StandPosLeft.load()));
  base::Put32(b + kExStateStandPosRight, static_cast<uint32_t>(engine::StandPosRight.load()));

  // The kind is written only together with a name that fits. Otherwise it stays 0 and the load
  // finds no voice pending.
  if (PutName(b, kExStateVoiceName, kExStateVoiceNameSize, ExVoiceName.c_str())) {
    base::Put32(b + kExStateVoiceKind, static_cast<uint32_t>(ExVoiceKind));
  } else {
    Box(wnd, kExStateSiteVoiceName,
        base::SjisLiteral("※格納するファイル名が長すぎます。") + "\n\n[" + ExVoiceName + "]\n\n");
  }

  // A default name too long for its field is left out (the clean-up then has none).
  if (PutName(b, kExStateDefaultBGName, kExStateNameSize, DefaultBGName.c_str()))
    base::Put32(b + kExStateDefaultBGPos, static_cast<uint32_t>(DefaultBGPosCode));

  // A background name that does not fit is replaced by ".BLACK" at position 0, so that LoadRest
  // still has a background to set.
  if (PutName(b, kExStateBGName, kExStateNameSize, engine::BGName)) {
    base::Put32(b + kExStateBGPos, static_cast<uint32_t>(engine::BGPosCode.load()));
  } else {
    BoxLongName(wnd, kExStateSiteBGName, engine::BGName);
    base::Put32(b + kExStateBGPos, static_cast<uint32_t>(0));
    PutName(b, kExStateBGName, kExStateNameSize, ".BLACK");
  }
  base::Put32(b + kExStateFlags, BGFlagEnabled ? 1u : 0u);

  base::Put32(b + kExStateBodyCurrent, Body.BodyCurrent);
  base::Put32(b + kExStateBodyCurrentPos, static_cast<uint32_t>(Body.BodyCurrentPos));
  // The result is not checked: a name that is too long leaves the field empty, while the ID and
  // position beside it are stored all the same.
  PutName(b, kExStateBodyCurrentName, kExStateNameSize, Body.BodyCurrentName.c_str());
  base::Put32(b + kExStateBodyLayoutParam, static_cast<uint32_t>(Body.BodyLayoutParam));
  base::Put32(b + kExStateBodyLayoutDistance, static_cast<uint32_t>(Body.BodyLayoutDistance));
  base::Put32(b + kExStateBodyLayoutMode, static_cast<uint32_t>(Body.BodyLayoutMode));
  for (size_t i = 0; i < 3; ++i) {
    base::Put32(b + (kExStateBodyLayoutID + 4 * i), Body.BodyLayoutID[i]);
    PutName(b, kExStateBodyLayoutName + kExStateNameSize * i, kExStateNameSize, Body.BodyLayoutName[i].c_str());
    base::Put32(b + (kExStateBodyLayoutPriority + 4 * i), static_cast<uint32_t>(Body.BodyLayoutPriority[i]));
    base::Put32(b + (kExStateBodyLayoutRank + 4 * i), static_cast<uint32_t>(Body.BodyLayoutRank[i]));
  }

  // With no music playing, or none with a name, the field stays empty, and ExStateLoad takes an
  // empty name as the order to stop the music.
  if (engine::CurrentBGM.load() != 0 && engine::CurrentBGMName[0]) {
    if (PutName(b, kExStateBGMName, kExStateNameSize, engine::CurrentBGMName))
      base::Put32(b + kExStateBGMVolume, static_cast<uint32_t>(engine::CurrentBGMVolume));
    else
      BoxLongName(wnd, kExStateSiteBGMName, engine::CurrentBGMName);
  }

  for (size_t i = 0; i < static_cast<size_t>(engine::kMessageVarCount); ++i) {
    base::Put32(b + (kExStateMessageNumVar + 4 * i), static_cast<uint32_t>(engine::MessageNumVar[i]));
    char name[engine::kMessageStrVarSize];
    base::StrCopyN(name, engine::MessageStrVar[i], sizeof name);
    PutName(b, kExStateMessageStrVar + static_cast<size_t>(engine::kMessageStrVarSize) * i, engine::kMessageStrVarSize,
            name);
  }
  base::Put32(b + kExStateTextSelectReturn, static_cast<uint32_t>(TextSel.returnPc));
  base::Put32(b + kExStateRectSelectReturn, static_cast<uint32_t>(RectSel.returnPc));

  // Bit 1 stands for a visible filter box, bit 2 for a visible colour table; both together store
  // 3. ExStateLoad tests the same bits.
  uint32_t screen = 0;
  if (gfx::SprtIsVisible(&engine::FilterBox)) screen |= 1;
  if (engine::ColorTableSprt.type == gfx::SPRT_TYPE_COLORMAP && gfx::SprtIsVisible(&engine::ColorTableSprt))
    screen |= 2;
  base::Put32(b + kExStateScreenFlags, screen);
  // The box's attribute word is split into two fields, draw mode bits here and colour bits below;
  // ExStateLoad applies the same masks before it uses them.
  base::Put32(b + kExStateFilterMode, engine::FilterBox.attr & 0x7F000000u);
  base::Put32(b + kExStateFilterColor, engine::FilterBox.attr & gfx::SPRT_ATTR_COLOR_MASK);
  // The table is read only while the node is a colour map. Its 1024 bytes are 256 entries of 4
  // bytes each.
  if (engine::ColorTableSprt.type == gfx::SPRT_TYPE_COLORMAP)
    std::memcpy(b + kExStateColorTable, engine::ColorTableSprt.cmap.table, 1024);
}

// ---- load -------------------------------------------------------------------

void MaskBlur(gfx::MaskPlane* m, int32_t mode, int32_t passes) {
  uint8_t* bits = gfx::MaskLock(m);
  if (!bits) return;
  // Modes 0 and 1 take the 3x3 blur, higher ones the 5x5. The caller comes here only from mode 1
  // upwards.
  if (mode < 2)
    gfx::PixBlur3x3Plane(passes, m->width, m->height, m->stride, m->imageSize, bits);
  else
    gfx::PixBlur5x5Plane(passes, m->width, m->height, m->stride, m->imageSize, bits);
  gfx::MaskUnlock(m);
}

// The mirror and blur a slot's flags say it carries.
void EffectsApply(engine::BitmapSlot& s) {
  if (!s.image) return;
  engine::ObjStageGuard guard;
  if (s.flags & engine::BMS_MIRROR) {
    // The mask is mirrored only after the picture was, so a failed mirror does not leave the two
    // facing opposite ways.
    if (gfx::BmpMirror(s.image) && s.mask && s.mask->bytes) gfx::MaskMirror(s.mask);
  }
  // Bits 4 to 7 hold the blur mode and bits 8 to 15 the number of passes: 0x0320 means mode 2 with
  // 3 passes.
  if (s.flags & 0xFFF0u) {
    const int32_t mode = static_cast<int32_t>((s.flags >> 4) & 0xF);
    const int32_t passes = static_cast<int32_t>((s.flags >> 8) & 0xFF);
    // Pictures below 24 bits are converted before the blur. If the conversion fails, picture and
    // mask both stay unblurred.
    if (s.image->header.biBitCount < 24 && !gfx::BmpConvertDepth(24, s.image)) return;
    gfx::BmpBlur(mode, passes, s.image);
    // The mask is blurred along with the picture only when flag 0x8 is set and the mode is at
    // least 1.
    if ((s.flags & 0x8u) && s.mask && s.mask->bytes && mode >= 1) MaskBlur(s.mask, mode, passes);
  }
}

// Checks the depth and size of a blank picture and takes its bytes off the budget. A refusal
// leaves the budget unchanged, so a smaller picture later in the table can still be made.
bool BlankSizeOk(int32_t bpp, int32_t w, int32_t h, size_t* budget) {
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
  if (w <= 0 || h <= 0 || w > kBlankSideMax || h > kBlankSideMax) return false;
  // Rows are rounded up to whole 32-bit words. A 10 by 4 picture at 24 bits needs (240 + 31) / 32
  // * 4 = 32 bytes a row, 128 in all, and 256 with its mask. The largest size let through, 8192 by
  // 8192 at 24 bits, gives 402653184 bytes, which fits even a 32-bit size_t.
  const size_t bytes = (size_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(bpp) + 31) / 32 * 4 *
                       static_cast<uint32_t>(h) * 2;  // the picture and its mask
  if (bytes > *budget) return false;
  *budget -= bytes;
  return true;
}

void LoadBitmaps(plat::Hwnd wnd, const uint8_t* b) {
  size_t budget = ExStateBlankBudget;
  for (size_t i = 0; i < engine::kBitmapTableSize; ++i) {
    const size_t at = kExStateBitmapOffset + i * kExStateBitmapSize;
    const uint32_t id = base::Get32(b + at);
    if (id == 0) continue;
    engine::BitmapSlot& s = engine::BitmapTable[i];
    const int32_t manageID = base::GetI32(b + (at + 4));
    const int32_t maskFlag = base::GetI32(b + (at + 8)) == 1 ? 1 : 0;
    std::string name;
    // A slot that is still in use is never overwritten. A record that fails one of these checks is
    // reported and skipped, and the load goes on with the next.
    if (s.refCount != 0 || !IdFits(id, engine::RES_BITMAP, i) || !Stored(manageID) ||
        !GetName(b, at + 32, kExStateNameSize, &name)) {
      BoxRestore(wnd, kExStateSiteBitmapSlot);
      continue;
    }
    const uint32_t flags = base::Get32(b + (at + 16)) & ~kWarnedFlag;
    // Sprite records name their bitmap by ID, so the picture has to return under the saved one.
    // The slot is filled in first, with a count of 0, and the loading call is then given the same
    // ID.
    s.id = id;
    s.manageID = manageID;
    s.refCount = 0;
    s.flags = flags;
    ResID got = 0;
    if (!name.empty()) {
      got = engine::BitmapLoad(wnd, engine::BFL_FATAL, id, manageID, name.c_str(), maskFlag);
      if (!got) BoxRestoreFailed(wnd, kExStateSiteBitmapLoad, name);
    } else {
      const int32_t bpp = base::GetI32(b + (at + 20)), w = base::GetI32(b + (at + 24)), h = base::GetI32(b + (at + 28));
      if (BlankSizeOk(bpp, w, h, &budget))
        got = engine::BitmapCreate(wnd, id, manageID, maskFlag, bpp, nullptr, 0, w, h);
      if (!got) BoxRestore(wnd, kExStateSiteBitmapSlot);
    }
    if (!got) {
      // After a failure with the count still at 0, the slot is emptied, so its ID does not go on
      // naming a picture that was not restored. A slot that holds a count is left as it is.
      if (s.refCount == 0) s = engine::BitmapSlot{};
      continue;
    }
    // The saved flags are written again after the loading call, whatever that call left there,
    // because AttrWarn and EffectsApply both go by them.
    s.flags = flags;
    AttrWarn(wnd, kExStateSiteBitmapLoadAttr, s);
    EffectsApply(s);
  }
}

// While the sprites are rebuilt: the release of a placeholder is not told to
// the game's sprite hook; everything else is, on every thread. The game's
// hook is kept before the wrapper is put in its place and stays valid after
// it is put back, so a thread that makes a sprite meanwhile always reaches
// it; the placeholder is the loading thread's own.
std::atomic<engine::SprtHookProc> g_gameHook{nullptr};
thread_local ResID t_placeholder = 0;
uint32_t PlaceholderHook(plat::Hwnd wnd, int32_t event, engine::SprtHookInfo* info) {
  // The mark is cleared at the first match, so one release is swallowed and a later release of the
  // same ID reaches the game. Being thread-local, the mark has no effect on releases made by other
  // threads.
  if (event == 1 && info && t_placeholder && info->sprtID == t_placeholder) {
    t_placeholder = 0;
    return 1;
  }
  const engine::SprtHookProc game = g_gameHook.load();
  return game ? game(wnd, event, info) : 1;
}

// The wrapper in the sprite hook's place for a scope.
class PlaceholderHookScope {
 public:
  PlaceholderHookScope() {
    const engine::SprtHookProc game = engine::SprtHook.load();
    // Going on here would store the wrapper as the game's hook, and PlaceholderHook would then
    // call itself without end. installed_ stays false, so this scope does not take out a wrapper
    // it did not put in.
    if (game == PlaceholderHook) return;  // in place already
    g_gameHook = game;
    engine::SprtHookProc expected = game;
    // The swap happens only if the hook is still the one read above; a hook set in between is
    // kept, and the destructor then restores nothing.
    installed_ = engine::SprtHook.compare_exchange_strong(expected, PlaceholderHook);
  }
  ~PlaceholderHookScope() {
    t_placeholder = 0;
    engine::SprtHookProc wrapper = PlaceholderHook;
    // The game's hook goes back only if the wrapper is still in place, so a hook set during the
    // load is not overwritten.
    if (installed_) engine::SprtHook.compare_exchange_strong(wrapper, g_gameHook.load());
  }
  PlaceholderHookScope(const PlaceholderHookScope&) = delete;
  PlaceholderHookScope& operator=(const PlaceholderHookScope&) = delete;

 private:
  bool installed_ = false;
};

void LoadSprites(plat::Hwnd wnd, const uint8_t* b) {
  PlaceholderHookScope hook;
  for (size_t j = 0; j < engine::kSprtTableSize; ++j) {
    const size_t at = kExStateSprtOffset + j * kExStateSprtSize;
    engine::SprtSlot& s = engine::SprtTable[j];
    const uint32_t id = base::Get32(b + at);
    if (id == 0) {
      // Drops the key an earlier save left in the slot, so LayersLink does not take it for one
      // from this load.
      s.layerKey = 0;
      continue;
    }
    const int32_t manageID = base::GetI32(b + (at + 4));
    const int32_t posCode = base::GetI32(b + (at + 36));
    const ResID bitmapID = base::Get32(b + (at + 12));
    // The bitmap must be live by now, which is why LoadBitmaps runs first. Position codes from -1
    // to 88 are accepted.
    if (s.manageID != 0 || !IdFits(id, engine::RES_SPRT, j) || !Stored(manageID) || !engine::BitmapSlotGet(bitmapID) ||
        posCode < -1 || posCode > 88) {
      BoxRestore(wnd, kExStateSiteSprtSlot);
      continue;
    }
    const uint32_t owner = base::Get32(b + (at + 8));
    const bool fromBitmap = base::GetI32(b + (at + 16)) == 1;
    const bool masked = base::GetI32(b + (at + 20)) == 1;
    // These values stand when the size comes from the bitmap. An explicit size and source offset
    // are read from the record instead, with negative numbers raised to 0.
    int32_t w = -1, h = -1, u = 0, v = 0;
    if (!fromBitmap) {
      w = std::max(base::GetI32(b + (at + 48)), 0);
      h = std::max(base::GetI32(b + (at + 52)), 0);
      u = std::max(base::GetI32(b + (at + 56)), 0);
      v = std::max(base::GetI32(b + (at + 60)), 0);
    }
    // The sprite builder reuses only a live slot: a bare placeholder is made
    // there and released unheard by the sprite hook (it never was a sprite).
    s.id = id;
    s.manageID = manageID;
    s.owner = owner;
    s.bitmapID = 0;
    t_placeholder = id;
    const ResID got = engine::SprtSetup(wnd, id, manageID, owner, nullptr, bitmapID, base::Get32(b + (at + 28)),
                                        posCode, base::GetI32(b + (at + 40)), base::GetI32(b + (at + 44)), w, h, u, v,
                                        masked ? u : -1, masked ? v : -1);
    // Cleared even if SprtSetup never released the placeholder; otherwise a real release of this
    // ID on this thread would be kept from the game.
    t_placeholder = 0;
    // The slot is emptied only if it still carries this ID and its node is in no list, since
    // clearing the record of a linked node would leave the list pointing at a free slot.
    if (!got) {
      // The slot keeps nothing of a sprite that was not rebuilt.
      if (s.id == id && !gfx::SprtIsLinked(&s.node)) {
        s.id = 0;
        s.manageID = 0;
        s.owner = 0xFFFFFFFFu;
        s.bitmapID = 0;
        s.layerKey = 0;
      }
      continue;
    }
    s.layerKey = base::GetI32(b + (at + 24));
    // The system's sprite is the background. Setting BGSprite here also keeps LoadRest from
    // loading the background a second time by name.
    if (manageID == engine::MANAGE_SYSTEM) {
      const engine::BitmapSlot* bs = engine::BitmapSlotGet(s.bitmapID);
      if (!bs) {
        Box(wnd, kExStateSiteBGBitmap, base::ErrorText(base::LERR_PROGRAM));
      } else {
        engine::BGSprite = id;
        engine::BGPosCode = posCode;
        engine::BGNameStore(bs->name);
        // A bitmap without a name has no file behind it, so the background is marked as made from
        // a bitmap.
        engine::BGFromBitmap = bs->name[0] ? 0 : 1;
        engine::BGColor = engine::kBGColorPicture;
        if (gfx::SprtNode* box = engine::BaseColorBox.load())
          gfx::SprtShow(0, box, 0, engine::ObjStage(), engine::ObjList());
      }
    }
  }
}

// Links the rebuilt sprites into their layers by their positions. A position
// whose sprite could not be rebuilt leaves a gap; the sprites after it still
// come back in their order.
void LayersLink() {
  gfx::SprtLayerHead* heads = engine::ObjLayerHeads();
  if (!heads) return;
  engine::ObjStageGuard guard;
  // Counting starts at 1 because a key names the head its sprites stand before, and no sprite
  // stands before heads[0].
  for (int32_t layer = 1; layer < engine::kSprtLayerCount; ++layer) {
    std::vector<engine::SprtSlot*> in;
    for (engine::SprtSlot& s : engine::SprtTable) {
      if (Stored(s.manageID) && s.layerKey >> 16 == layer && (s.layerKey & 0xFFFF) != 0 && !gfx::SprtIsLinked(&s.node))
        in.push_back(&s);
    }
    // Sprites with equal keys, which a save does not produce, keep their table order.
    std::stable_sort(in.begin(), in.end(),
                     [](const engine::SprtSlot* a, const engine::SprtSlot* b) { return a->layerKey < b->layerKey; });
    // Each sprite goes directly before the head and so after those inserted earlier. Keys 0x20001
    // and 0x20004 therefore end up in that order before heads[2], and the gap between them does no
    // harm.
    for (engine::SprtSlot* s : in)
      gfx::SprtInsertBefore(0, engine::ObjStage(), engine::ObjList(), &heads[layer], &s->node);
  }
}

void LoadSounds(plat::Hwnd wnd, const uint8_t* b) {
  // Comes first because a record is refused when its channel still has a type.
  engine::SoundStopAll(0);
  for (size_t k = 0; k < engine::kSoundTableSize; ++k) {
    const size_t at = kExStateSoundOffset + k * kExStateSoundSize;
    const uint32_t id = base::Get32(b + at);
    if (id == 0) continue;
    engine::SoundChannel& c = engine::SoundTable[k];
    const int32_t type = base::GetI32(b + (at + 4));
    const int32_t volume = base::GetI32(b + (at + 8));
    const uint32_t flags = base::Get32(b + (at + 12));
    std::string name;
    // Unlike a bitmap, a sound cannot be rebuilt without a name, so an empty one is refused here.
    if (c.type != 0 || !IdFits(id, engine::RES_SOUND, k) || type < engine::SOUND_BGM || type > engine::SOUND_SE ||
        volume < 0 || volume > 15 || !GetName(b, at + 16, kExStateNameSize, &name) || name.empty()) {
      BoxRestore(wnd, kExStateSiteSoundSlot);
      continue;
    }
    // The channel takes its saved ID before the sound is made. SELoopChannel and SEPreloadSlots
    // are stored as IDs and go on naming the right channels.
    c.id = id;
    c.type = type;
    c.manageID = engine::MANAGE_SCENARIO;
    c.volume = volume;
    c.flags = 0;
    c.mix.owner = id;
    const int32_t loop = (flags & EXSND_LOOP) ? 1 : 0;
    ResID got;
    // A prepared sound is made ready again and started only if it was looping; one that was merely
    // waiting stays silent. The others are played at once.
    if (flags & EXSND_PREPARED) {
      got = engine::SoundPrepare(wnd, id, type, engine::MANAGE_SCENARIO, volume, name.c_str(), loop);
      if (got && loop) engine::SoundPreparedPlay(wnd, id, volume, 1);
    } else {
      got = engine::SoundPlay(wnd, id, type, engine::MANAGE_SCENARIO, volume, name.c_str(), loop);
    }
    // A channel that could not be set up again is not left taken.
    if (!got && engine::SoundSlotGet(id)) engine::SoundFree(id);
  }
}

void LoadRest(plat::Hwnd wnd, const uint8_t* b) {
  const int32_t kind = base::GetI32(b + kExStateVoiceKind);
  std::string voice;
  // Kind and name are taken as a pair. Another kind, or a name field without a NUL, leaves no
  // voice pending.
  if ((kind == 0 || kind == 2 || kind == 3) && GetName(b, kExStateVoiceName, kExStateVoiceNameSize, &voice)) {
    ExVoiceKind = kind;
    ExVoiceName = voice;
  } else {
    ExVoiceKind = 0;
    ExVoiceName.clear();
  }
  DefaultBGPosCode = base::GetI32(b + kExStateDefaultBGPos);
  DefaultBGName = GetNameCut(b, kExStateDefaultBGName, kExStateNameSize);

  // The stored name is used only when LoadSprites has not already brought back a background
  // sprite.
  if (engine::BGSprite.load() == 0) {
    const std::string name = GetNameCut(b, kExStateBGName, kExStateNameSize);
    if (!name.empty()) {
      // A failure is reported only for names that do not begin with a dot; ".BLACK", the stand-by
      // name written by SaveRest, would fail without a box.
      if (!engine::BGNameSet(wnd, base::GetI32(b + kExStateBGPos), name.c_str(), 0) && name[0] != '.')
        BoxRestoreFailed(wnd, kExStateSiteBGLoad, name);
    } else {
      engine::BGNameSet(wnd, 33, ".rgb0,0,0", 1);
    }
  }
  BGFlagEnabled = (base::Get32(b + kExStateFlags) & 1) ? 1 : 0;

  Body.BodyCurrent = base::Get32(b + kExStateBodyCurrent);
  Body.BodyCurrentPos = base::GetI32(b + kExStateBodyCurrentPos);
  Body.BodyCurrentName = GetNameCut(b, kExStateBodyCurrentName, kExStateNameSize);
  Body.BodyLayoutParam = base::GetI32(b + kExStateBodyLayoutParam);
  Body.BodyLayoutDistance = base::GetI32(b + kExStateBodyLayoutDistance);
  // The mode is held to 0 to 3, while the other layout numbers are taken as stored.
  Body.BodyLayoutMode = std::clamp(base::GetI32(b + kExStateBodyLayoutMode), 0, 3);
  for (size_t i = 0; i < 3; ++i) {
    Body.BodyLayoutID[i] = base::Get32(b + (kExStateBodyLayoutID + 4 * i));
    Body.BodyLayoutName[i] = GetNameCut(b, kExStateBodyLayoutName + kExStateNameSize * i, kExStateNameSize);
    Body.BodyLayoutPriority[i] = base::GetI32(b + (kExStateBodyLayoutPriority + 4 * i));
    Body.BodyLayoutRank[i] = base::GetI32(b + (kExStateBodyLayoutRank + 4 * i));
  }
}

}  // namespace

// The result is 1 in every case. An item whose name does not fit is left out, at most with a box,
// and a null state writes nothing.
int32_t ExStateSave(plat::Hwnd wnd, ExState* state) {
  if (!state) return 1;
  uint8_t* b = state->bytes.data();
  std::memset(b, 0, kExStateSize);
  SaveSounds(wnd, b);
  base::Put32(b + kExStateSELoop, static_cast<uint32_t>(static_cast<int32_t>(SELoopChannel)));
  for (size_t i = 0; i < SEPreloadSlots.size(); ++i) base::Put32(b + (kExStateSEPreload + 4 * i), SEPreloadSlots[i]);
  LayerKeysMake();
  SaveBitmaps(wnd, b);
  SaveSprites(b);
  SaveRest(wnd, b);
  return 1;
}

// Items that cannot be restored are skipped and the load carries on to the end, so a result of 1
// does not mean that everything came back. With a null state nothing is cleared either.
int32_t ExStateLoad(plat::Hwnd wnd, const ExState* state) {
  if (!state) return 1;
  const uint8_t* b = state->bytes.data();
  gfx::Stage* stage = engine::ObjStage();

  Body.BodyCurrent = 0;
  Body.BodyCurrentName.clear();
  // The slots have to be free before the records can be placed, as LoadBitmaps and LoadSprites
  // refuse a slot in use. The sprites are released before the bitmaps they show.
  engine::SprtReleaseOwner(wnd, engine::MANAGE_SCENARIO, 0, -1);
  engine::BitmapCollect(wnd, engine::MANAGE_SCENARIO);
  engine::BGClear(wnd, 0);
  gfx::SprtShow(0, &engine::FilterBox, 0, stage, engine::ObjList());

  engine::PosPresetX[0] = base::GetI32(b + kExStatePosPresetX);
  engine::PosPresetX[1] = base::GetI32(b + (kExStatePosPresetX + 4));
  engine::PosPresetY[0] = base::GetI32(b + kExStatePosPresetY);
  engine::PosPresetY[1] = base::GetI32(b + (kExStatePosPresetY + 4));
  engine::StandPosLeft = base::GetI32(b + kExStateStandPosLeft);
  engine::StandPosRight = base::GetI32(b + kExStateStandPosRight);

  LoadBitmaps(wnd, b);
  LoadSprites(wnd, b);
  LayersLink();

  for (size_t i = 0; i < engine::kBitmapTableSize; ++i) {
    engine::BitmapSlot& s = engine::BitmapTable[i];
    const size_t at = kExStateBitmapOffset + i * kExStateBitmapSize;
    const uint32_t id = base::Get32(b + at);
    if (id == 0 || s.id != id || s.refCount == 0 || !Stored(s.manageID)) continue;
    // The saved count is written only after the sprites are built, so it replaces whatever count
    // the rebuilding left. It is held to 1 to 65536; a stored 0 becomes 1, so that a restored
    // picture does not look like a free slot.
    s.refCount = std::clamp(base::GetI32(b + (at + 12)), 1, kRefCountMax);
  }

  LoadRest(wnd, b);
  LoadSounds(wnd, b);
  SELoopChannel = base::Get32(b + kExStateSELoop);
  for (size_t i = 0; i < SEPreloadSlots.size(); ++i) SEPreloadSlots[i] = base::Get32(b + (kExStateSEPreload + 4 * i));
  // The block has no field for this channel, so it starts again at none.
  SEReplaceChannel = 0;

  std::string bgm;
  // A name field without a NUL is treated like an empty one: the music stops and no box appears.
  if (!GetName(b, kExStateBGMName, kExStateNameSize, &bgm) || bgm.empty()) {
    engine::BGMStop();
  } else if (!engine::BGMPlay(wnd, std::clamp(base::GetI32(b + kExStateBGMVolume), 0, 15), bgm.c_str(), 1)) {
    BoxRestoreFailed(wnd, kExStateSiteBGMLoad, bgm);
  }

  for (size_t i = 0; i < static_cast<size_t>(engine::kMessageVarCount); ++i) {
    engine::MessageNumVar[i] = base::GetI32(b + (kExStateMessageNumVar + 4 * i));
    engine::MessageStrVarSet(static_cast<int32_t>(i),
                             GetNameCut(b, kExStateMessageStrVar + static_cast<size_t>(engine::kMessageStrVarSize) * i,
                                        engine::kMessageStrVarSize)
                                 .c_str());
  }
  TextSel.returnPc = base::GetI32(b + kExStateTextSelectReturn);
  RectSel.returnPc = base::GetI32(b + kExStateRectSelectReturn);

  const uint32_t screen = base::Get32(b + kExStateScreenFlags);
  {
    // The inner braces end the guard's scope once both nodes are set, before StageCompose is
    // called.
    engine::ObjStageGuard guard;
    gfx::SprtNode* list = engine::ObjList();
    gfx::SprtSetBoxColor(0, &engine::FilterBox,
                         gfx::Rgb(base::Get32(b + kExStateFilterColor) & gfx::SPRT_ATTR_COLOR_MASK), stage, list);
    gfx::SprtSetDrawMode(0, &engine::FilterBox, base::Get32(b + kExStateFilterMode) & 0x7F000000u, stage, list);
    gfx::SprtShow(0, &engine::FilterBox, (screen & 1) ? 1 : 0, stage, list);
    // The stored table and its visibility bit are used only if the live node is a colour map;
    // otherwise both are passed over.
    if (engine::ColorTableSprt.type == gfx::SPRT_TYPE_COLORMAP) {
      gfx::RGBQUAD table[256];
      for (size_t i = 0; i < 256; ++i) {
        // Entry i begins at byte 4 * i, so entry 2 covers bytes 8 to 11: blue, green, red,
        // reserved.
        const uint8_t* e = b + kExStateColorTable + 4 * i;
        table[i].rgbBlue = e[0];
        table[i].rgbGreen = e[1];
        table[i].rgbRed = e[2];
        table[i].rgbReserved = e[3];
      }
      gfx::SprtSetColorMap(0, &engine::ColorTableSprt, table, stage, list);
      gfx::SprtShow(0, &engine::ColorTableSprt, (screen & 2) ? 1 : 0, stage, list);
    }
  }
  // Composes the stage once, after sprites, filter and colour table have all been set.
  engine::StageCompose();
  return 1;
}

}  // namespace exec
