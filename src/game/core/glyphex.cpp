/*
 * Draws picture cells into message windows for text tags and reworks glyph bitmaps in place.
 * GlyphFilter sends a glyph either to a fixed 2x2 swap or to a cached pixel permutation, which
 * ShufflePrepareLocked rebuilds when the pixel count or strength changes. ShuffleFilter prepares
 * and applies that permutation under one lock, because the block's second half doubles as its
 * scratch buffer. ExtGlyphDraw touches none of this state; it writes the window's bitmap and, for
 * smoothed windows, its alpha and shadow planes.
 */
#include "game/core/glyphex.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/random.h"
#include "engine/restable.h"
#include "engine/sysstate.h"
#include "exec/report.h"
#include "game/core/gamecore.h"
#include "gfx/blit.h"
#include "gfx/glyph.h"

namespace game {

namespace {
GlyphShuffleState g_glyphShuffle;  // behind the read-only name
}  // namespace

const GlyphShuffleState& GlyphShuffle = g_glyphShuffle;

void GlyphShuffleReset() { g_glyphShuffle = GlyphShuffleState{}; }

namespace {

constexpr int32_t kSiteShuffle = 3405;

// The quiz's typing worker and the scene thread both draw text: the
// permutation is made, replaced and applied (its pool half is the filter's
// work area) under this lock.
std::mutex g_shuffleLock;

// Makes (or reuses) the permutation (g_shuffleLock held); false when a
// search ran off the end (the debug box is the caller's, shown unlocked).
bool ShufflePrepareLocked(uint32_t n, int32_t strength);

engine::BitmapSlot* Picture(uint32_t id, int32_t cells) {
  engine::BitmapSlot* s = cells > 0 ? engine::BitmapSlotGet(id) : nullptr;
  return s && s->image ? s : nullptr;
}

// Numbers past the end show the last cell: number 12 of 10 cells gives 9 * 30 = 270. Picture
// returns null for a count below 1, so cells - 1 is not negative where a picture is drawn.
int32_t CellX(int32_t n, int32_t cells) { return std::min(n, cells - 1) * kExtGlyphCell; }

bool Mono(uint32_t format) { return (format & 15) == gfx::FNT_GLYPH_MONO; }
bool Gray(uint32_t format) { return (format & 15) == gfx::FNT_GLYPH_GRAY; }

// Exchanges the two bits of each neighbouring pair: 0xB1 (10110001) becomes 0x72 (01110010).
uint8_t BitSwap(uint8_t b) { return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1); }

// Gives every 2x2 block a half turn, so a b over c d becomes d c over b a. The last row of an odd
// height has no partner and stays as it is.
void SwapFilter(engine::MessageGlyphInfo* g) {
  auto* bits = static_cast<uint8_t*>(g->bits);
  if (Mono(g->format)) {
    for (uint32_t y = 0; y + 1 < g->height; y += 2) {
      uint8_t* a = bits + size_t{y} * g->rowBytes;
      uint8_t* b = a + g->rowBytes;
      for (uint32_t i = 0; i < g->rowBytes; ++i) {
        const uint8_t av = a[i], bv = b[i];
        // Trading the rows and swapping bit pairs is the same half turn on eight pixels at once.
        // With an odd width the last pixel trades places with the padding bit beside it.
        a[i] = BitSwap(bv);
        b[i] = BitSwap(av);
      }
    }
    return;
  }
  const uint32_t w = g->width;
  for (uint32_t y = 0; y + 1 < g->height; y += 2) {
    uint8_t* r0 = bits + size_t{y} * w;
    uint8_t* r1 = r0 + w;
    for (uint32_t x = 0; x + 1 < w; x += 2) {
      const uint8_t a = r0[x], b = r0[x + 1], c = r1[x], d = r1[x + 1];
      r0[x] = d;
      r0[x + 1] = c;
      r1[x] = b;
      r1[x + 1] = a;
    }
    // The last column of an odd width has no neighbour to trade with, so it is blanked in both
    // rows.
    if (w & 1) r0[w - 1] = r1[w - 1] = 0;
  }
}

void ShuffleErrorBox(plat::Hwnd wnd) {
  if (engine::SysFlags.load() & engine::SYSF_DEBUG)
    exec::ExSysErrorBox(wnd, kSiteShuffle, GameSourcePath, "Shuffle Error!!");
}

void ShuffleFilter(plat::Hwnd wnd, engine::MessageGlyphInfo* g) {
  const uint32_t n = uint32_t{g->width} * g->height;
  std::unique_lock lock(g_shuffleLock);
  if (!ShufflePrepareLocked(n, g->value)) {
    lock.unlock();
    ShuffleErrorBox(wnd);
    lock.lock();
  }
  // Checked after the lock may have been dropped for the box, when the other thread can have put
  // in a permutation of another size; its indices would run outside this glyph. It also catches
  // the empty state left by a refused size or a failed allocation, and the glyph then stays
  // unchanged.
  if (n == 0 || g_glyphShuffle.n != n || !g_glyphShuffle.block) return;
  const int32_t* perm = g_glyphShuffle.block.get();
  // Overwriting the pool is harmless: a kept permutation needs only the first half, and a rebuild
  // refills both.
  auto* pool = reinterpret_cast<uint8_t*>(g_glyphShuffle.block.get() + n);
  auto* bits = static_cast<uint8_t*>(g->bits);
  const uint32_t w = g->width;
  if (Mono(g->format)) {
    const size_t size = size_t{g->height} * g->rowBytes;
    // Padded rows can need more room than the pixel count suggests: width 1, height 10 and 4-byte
    // rows need 40 bytes, exactly 4 * 10; wider rows leave the glyph as it is.
    if (size > size_t{n} * 4) return;  // the pool half holds 4n bytes
    std::memset(pool, 0, size);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t src = static_cast<uint32_t>(perm[k]);
      const uint32_t sy = src / w, sx = src % w;
      // The leftmost pixel is the top bit, so pixel 10 of a row is mask 0x20 of byte 1.
      if (bits[size_t{sy} * g->rowBytes + sx / 8] & (0x80 >> (sx % 8))) {
        const uint32_t dy = k / w, dx = k % w;
        pool[size_t{dy} * g->rowBytes + dx / 8] |= static_cast<uint8_t>(0x80 >> (dx % 8));
      }
    }
    std::memcpy(bits, pool, size);
    return;
  }
  // Goes through the pool because writing in place would overwrite pixels that later entries still
  // have to read.
  for (uint32_t k = 0; k < n; ++k) pool[k] = bits[perm[k]];
  std::memcpy(bits, pool, n);
}

}  // namespace

uint32_t ExtGlyphDraw(plat::Hwnd, uint32_t id, engine::MessageTagInfo* info) {
  if (!info) return 0;
  info->flag = 1;
  if (info->number < 0) return 0;
  engine::MessageWindow* w = engine::MessageSlotGet(id);
  if (!w) return 1;
  if (info->x < 0 || info->y < 0) return 1;  // only measured
  engine::BitmapSlot* keyed = Picture(ExtGlyphPicture.load(), ExtGlyphCells.load());
  engine::BitmapSlot* masked = Picture(ExtGlyphPicture2.load(), ExtGlyphCells2.load());
  // Without its mask the second picture is unusable, and dropping it here lets the keyed one serve
  // in both branches below.
  if (masked && !masked->mask) masked = nullptr;
  const int32_t x = info->x, y = info->y, c = kExtGlyphCell;
  // Unsmoothed windows prefer the keyed picture, smoothed ones the masked picture.
  if (!(w->flags & engine::MWF_SMOOTH)) {
    if (keyed)
      gfx::BmpBltColorKey(&w->bitmap, x, y, c, c, keyed->image, CellX(info->number, ExtGlyphCells), 0, kExtGlyphKey);
    else if (masked)
      gfx::BmpBltMasked(&w->bitmap, x, y, c, c, masked->image, CellX(info->number, ExtGlyphCells2), 0, masked->mask);
    return 1;
  }
  const bool shadow = (w->flags & engine::MWF_SHADOW) != 0;
  if (masked) {
    const int32_t sx = CellX(info->number, ExtGlyphCells2);
    gfx::BmpBlt(&w->bitmap, x, y, c, c, masked->image, sx, 0);
    gfx::MaskBlt(&w->alpha, x, y, c, c, masked->mask, sx, 0);
    if (shadow) gfx::MaskBlt(&w->shadowPlane, x + 2, y + 2, c, c, masked->mask, sx, 0);
  } else if (keyed) {
    const int32_t sx = CellX(info->number, ExtGlyphCells);
    gfx::BmpBlt(&w->bitmap, x, y, c, c, keyed->image, sx, 0);
    GlyphMaskFromColorKey(&w->alpha, x, y, c, c, keyed->image, sx, 0, kExtGlyphKey);
    // Copies the coverage just written to alpha, so it must come after the mask is made.
    if (shadow) gfx::MaskBlt(&w->shadowPlane, x + 2, y + 2, c, c, &w->alpha, x, y);
  }
  return 1;
}

void GlyphFilter(plat::Hwnd wnd, engine::MessageGlyphInfo* info) {
  if (!info || !info->bits || !(Mono(info->format) || Gray(info->format))) return;
  if (info->value <= 0)
    SwapFilter(info);
  else
    ShuffleFilter(wnd, info);
}

void GlyphMaskFromColorKey(gfx::MaskPlane* plane, int32_t dx, int32_t dy, int32_t w, int32_t h, gfx::Bitmap* bmp,
                           int32_t sx, int32_t sy, gfx::ColorRef key) {
  gfx::MaskFromColorKey(plane, dx, dy, w, h, bmp, sx, sy, key);
}

void GlyphShufflePrepare(plat::Hwnd wnd, uint32_t n, int32_t strength) {
  bool ok;
  {
    std::lock_guard lock(g_shuffleLock);
    ok = ShufflePrepareLocked(n, strength);
  }
  if (!ok) ShuffleErrorBox(wnd);
}

namespace {

// A true result does not promise a permutation: a size of 0, one above 2^24 or a failed allocation
// leaves the state empty, and users must check n and block.
bool ShufflePrepareLocked(uint32_t n, int32_t strength) {
  if (g_glyphShuffle.block && g_glyphShuffle.n == n && g_glyphShuffle.strength == strength) return true;
  g_glyphShuffle = GlyphShuffleState{};
  if (n == 0 || n > (1u << 24)) return true;
  g_glyphShuffle.block.reset(new (std::nothrow) int32_t[size_t{n} * 2]);
  if (!g_glyphShuffle.block) return true;
  g_glyphShuffle.n = n;
  g_glyphShuffle.strength = strength;
  int32_t* perm = g_glyphShuffle.block.get();
  int32_t* pool = perm + n;
  for (uint32_t i = 0; i < n; ++i) pool[i] = perm[i] = static_cast<int32_t>(i);
  // One pixel or none: nothing to exchange.
  if (n <= 1) return true;
  if (strength >= 255) {
    uint32_t m = n, j = 0;
    while (m > 1) {
      const uint32_t r = static_cast<uint32_t>(engine::RandomGet(static_cast<int32_t>(m)));
      // Draws without replacement and closes the gap. For n = 3, drawing 1 gives perm[0] = 1 and
      // leaves 0, 2; drawing 0 next gives perm[1] = 0 and perm[2] = 2, so a pixel may still land
      // on its own place.
      perm[j++] = pool[r];
      std::memmove(pool + r, pool + r + 1, (m - r - 1) * sizeof(int32_t));
      --m;
    }
    perm[j] = pool[0];
    return true;
  }
  // The r-th pool entry that is still free, or n when the search runs off.
  auto nth = [&](uint32_t r) {
    for (uint32_t i = 0; i < n; ++i)
      if (pool[i] != -1 && r-- == 0) return i;
    return n;
  };
  // Strength is a share of 255, halved because each exchange moves two pixels: 576 pixels at
  // strength 128 give 289, hence 144 pairs.
  const uint32_t pairs = static_cast<uint32_t>(uint64_t{n} * static_cast<uint32_t>(std::max(strength, 0)) / 255) / 2;
  uint32_t remaining = n;
  bool ok = true;
  for (uint32_t k = 0; k < pairs && remaining >= 2; ++k) {
    const uint32_t i1 = nth(static_cast<uint32_t>(engine::RandomGet(static_cast<int32_t>(remaining))));
    if (i1 >= n) break;
    const int32_t a = pool[i1];
    // Taken out before the second search, so a pixel is never paired with itself and remaining - 1
    // entries are left to draw from.
    pool[i1] = -1;
    const uint32_t i2 = nth(static_cast<uint32_t>(engine::RandomGet(static_cast<int32_t>(remaining - 1))));
    remaining -= 2;
    if (i2 >= n) {
      // The first pixel of the broken pair keeps its identity entry in perm, so the result is
      // still a valid permutation and stays cached.
      ok = false;
      break;
    }
    perm[i1] = pool[i2];
    perm[i2] = a;
    pool[i2] = -1;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (pool[i] != -1) perm[i] = pool[i];
  return ok;
}

}  // namespace

}  // namespace game
