// Cursor files: the icon directory of ".CUR" (and ".ICO" frames) and the
// RIFF "ACON" animation of ".ANI", and the table of cursors loaded from them.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/cursor.h"
#include "platform/file.h"

namespace plat {
namespace {

// Also keeps the size arithmetic in DibParse small, so its offsets cannot overflow.
constexpr int32_t kMaxSide = 256;
constexpr size_t kMaxFileSize = 4u << 20;  // no cursor file comes near this
constexpr uint32_t kMaxFrames = 1024;
constexpr uint32_t kMaxSteps = 4096;

// Little-endian and without a bounds check, as is U32: the caller must have tested the size. Tag
// does its own test.
uint16_t U16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }
uint32_t U32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
bool Tag(std::span<const uint8_t> d, size_t at, const char* tag) {
  return d.size() >= at + 4 && std::equal(tag, tag + 4, d.begin() + ptrdiff_t(at));
}

// One device-independent bitmap of an icon entry: the colour rows, then the
// 1-bit AND rows, both bottom-up, height doubled in the header.
bool DibParse(std::span<const uint8_t> d, CursorFrame& f) {
  if (d.size() < 40) return false;
  const uint32_t headSize = U32(d, 0);
  if (headSize < 40 || headSize > d.size()) return false;
  const int32_t w = int32_t(U32(d, 4));
  const int32_t h2 = int32_t(U32(d, 8));
  const uint16_t bpp = U16(d, 14);
  const uint32_t compression = U32(d, 16);
  uint32_t colours = U32(d, 32);
  if (w < 1 || w > kMaxSide || h2 < 2 || h2 > 2 * kMaxSide || compression != 0) return false;
  const int32_t h = h2 / 2;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  if (bpp <= 8) {
    // A count of 0 means the full palette, and one too large for the depth is treated the same.
    if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
  } else {
    colours = 0;
  }
  const size_t palette = headSize;
  const size_t xorAt = palette + size_t(colours) * 4;
  // Rows are padded to 4 bytes: 33 pixels at 1 bit take 8 bytes, not 5.
  const size_t xorStride = (size_t(w) * bpp + 31) / 32 * 4;
  const size_t andStride = (size_t(w) + 31) / 32 * 4;
  const size_t andAt = xorAt + xorStride * size_t(h);
  // The colour rows end at andAt, so the check that follows also covers every palette and colour
  // read in the loop.
  const bool hasAnd = andAt + andStride * size_t(h) <= d.size();
  // 32-bit entries carry their own alpha and may leave the AND rows out.
  if (andAt > d.size() || (!hasAnd && bpp != 32)) return false;

  f.width = w;
  f.height = h;
  f.argb.assign(size_t(w) * size_t(h), 0);
  bool anyAlpha = false;
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up and written top-down, so y = 0 reads the last one.
    const size_t row = xorAt + xorStride * size_t(h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t rgb = 0, a = 0xFF;
      if (bpp <= 8) {
        const size_t bit = size_t(x) * bpp;
        const uint8_t byte = d[row + bit / 8];
        // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        const uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past the stored palette stays black instead of reading colour bytes as palette.
        if (index < colours) {
          const size_t p = palette + index * 4;
          rgb = uint32_t(d[p + 2]) << 16 | uint32_t(d[p + 1]) << 8 | d[p];
        }
      } else {
        const size_t p = row + size_t(x) * (bpp / 8);
        rgb = uint32_t(d[p + 2]) << 16 | uint32_t(d[p + 1]) << 8 | d[p];
        if (bpp == 32) {
          a = d[p + 3];
          anyAlpha |= a != 0;
        }
      }
      f.argb[size_t(y) * size_t(w) + size_t(x)] = a << 24 | rgb;
    }
  }
  // An alpha channel that is zero throughout would make the cursor invisible, so it is taken as
  // unused and the AND rows decide instead.
  if (bpp == 32 && anyAlpha) return true;
  if (!hasAnd) return true;  // 32 bits, no alpha and no AND rows: opaque
  for (int32_t y = 0; y < h; ++y) {
    const size_t row = andAt + andStride * size_t(h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      const bool clear = (d[row + size_t(x) / 8] >> (7 - x % 8)) & 1;
      uint32_t& px = f.argb[size_t(y) * size_t(w) + size_t(x)];
      // A set AND bit with black colour is transparent; with another colour it
      // inverts the screen there, which a colour cursor cannot show: black.
      if (clear)
        px = (px & 0xFFFFFF) == 0 ? 0 : 0xFF000000;
      else
        px |= 0xFF000000;
    }
  }
  return true;
}

// An icon directory (type 1 icon, type 2 cursor) and its chosen entry.
bool IconParse(std::span<const uint8_t> d, CursorFrame& f) {
  if (d.size() < 6 || U16(d, 0) != 0) return false;
  const uint16_t type = U16(d, 2), count = U16(d, 4);
  if ((type != 1 && type != 2) || count == 0 || 6 + size_t(count) * 16 > d.size()) return false;
  int best = -1;
  int64_t bestScore = 0;
  for (int i = 0; i < count; ++i) {
    const size_t e = 6 + size_t(i) * 16;
    // The directory has one byte per side, in which 0 stands for 256.
    const int32_t w = d[e] ? d[e] : 256, h = d[e + 1] ? d[e + 1] : 256;
    // Lowest score wins. One pixel of distance weighs 1000, so the colour count, at most 1000 with
    // 0 read as the most, only settles equal distances: at 32 x 32, 16 colours score -16 and a 0
    // scores -1000. On a full tie the earlier entry stays.
    const int64_t score = int64_t(std::abs(w - 32) + std::abs(h - 32)) * 1000 - (d[e + 2] ? d[e + 2] : 1000);
    if (best < 0 || score < bestScore) best = i, bestScore = score;
  }
  const size_t e = 6 + size_t(best) * 16;
  const uint32_t size = U32(d, e + 8), offset = U32(d, e + 12);
  // Subtracting after the offset test avoids the wrap that offset + size could have in 32 bits.
  if (offset > d.size() || size > d.size() - offset) return false;
  std::span<const uint8_t> image = d.subspan(offset, size);
  if (image.size() >= 4 && image[0] == 0x89 && image[1] == 'P') return false;  // PNG entries are not read
  if (!DibParse(image, f)) return false;
  if (type == 2) {
    // In a cursor directory these two fields hold the hot spot; it is clamped into the image.
    // Icons have none, so the centre is used.
    f.hotX = std::min<int32_t>(U16(d, e + 4), f.width - 1);
    f.hotY = std::min<int32_t>(U16(d, e + 6), f.height - 1);
  } else {
    f.hotX = f.width / 2;
    f.hotY = f.height / 2;
  }
  return true;
}

// A jiffy is 1/60 s, so 10 give 166 ms. The product is taken in 64 bits because j * 1000 can
// exceed 32.
uint32_t JiffiesToMs(uint32_t j) { return uint32_t(uint64_t(j) * 1000 / 60); }

bool AniParse(std::span<const uint8_t> d, CursorImage& out) {
  if (d.size() < 12 || !Tag(d, 8, "ACON")) return false;
  // Bytes after the RIFF chunk's stated size are ignored, and a stated size beyond the data is cut
  // to it.
  const size_t end = std::min<size_t>(d.size(), size_t(U32(d, 4)) + 8);
  bool haveHead = false;
  uint32_t steps = 0, rate = 0, attributes = 0;
  std::vector<uint32_t> rates, sequence;
  std::vector<CursorFrame> frames;
  auto list = [&](std::span<const uint8_t> body) {
    // Starts at 4 to step over the list's own type, "fram".
    for (size_t at = 4; at + 8 <= body.size();) {
      const uint32_t size = U32(body, at + 4);
      if (size > body.size() - at - 8) return false;
      if (Tag(body, at, "icon")) {
        if (frames.size() >= kMaxFrames) return false;
        CursorFrame f;
        if (!IconParse(body.subspan(at + 8, size), f)) return false;
        frames.push_back(std::move(f));
      }
      // Chunks are padded to an even length: a size of 5 moves on by 14 with the 8-byte header.
      at += 8 + size + (size & 1);
    }
    return true;
  };
  for (size_t at = 12; at + 8 <= end;) {
    const uint32_t size = U32(d, at + 4);
    if (size > end - at - 8) return false;
    std::span<const uint8_t> body = d.subspan(at + 8, size);
    if (Tag(d, at, "anih")) {
      // 36 bytes reach to the end of the attributes field read below.
      if (size < 36) return false;
      steps = U32(body, 8);
      rate = U32(body, 28);
      attributes = U32(body, 32);
      haveHead = true;
    } else if (Tag(d, at, "rate") || Tag(d, at, "seq ")) {
      std::vector<uint32_t>& v = Tag(d, at, "rate") ? rates : sequence;
      if (size / 4 > kMaxSteps) return false;
      v.clear();
      for (size_t i = 0; i + 4 <= size; i += 4) v.push_back(U32(body, i));
    } else if (Tag(d, at, "LIST") && Tag(body, 0, "fram")) {
      if (!list(body)) return false;
    }
    at += 8 + size + (size & 1);
  }
  // Frames stored as raw bitmaps (no icon flag) are not a form cursors use.
  if (!haveHead || !(attributes & 1) || frames.empty()) return false;
  // Without a usable step count each frame is shown once, in order.
  if (steps == 0 || steps > kMaxSteps) steps = uint32_t(frames.size());
  // A sequence must cover every step, whereas missing rates fall back to the header's rate below.
  if (!sequence.empty() && sequence.size() < steps) return false;
  out.frames = std::move(frames);
  out.steps.clear();
  for (uint32_t i = 0; i < steps; ++i) {
    const uint32_t frame = sequence.empty() ? i : sequence[i];
    // Also refuses a file without a sequence that has more steps than frames. By now out.frames is
    // already replaced, so `out` means something only when the result is true.
    if (frame >= out.frames.size()) return false;
    out.steps.push_back({frame, JiffiesToMs(i < rates.size() ? rates[i] : rate)});
  }
  return true;
}

std::mutex g_lock;
std::map<Cursor, CursorImage> g_loaded;
// Counts up and is not reset, so a destroyed handle does not come back as another cursor. Guarded
// by g_lock, like the table.
Cursor g_next = 0x10000;  // above every stock id

}  // namespace

bool CursorFileParse(std::span<const uint8_t> data, CursorImage& out) {
  if (data.size() >= 12 && Tag(data, 0, "RIFF")) return AniParse(data, out);
  CursorFrame f;
  if (!IconParse(data, f)) return false;
  out.frames.assign(1, std::move(f));
  out.steps.assign(1, {0, 0});
  return true;
}

Cursor CursorLoadFile(const std::string& path) {
  const int64_t size = FileSizeGet(path);
  // The size is tested before reading, so an oversized file is not loaded into memory.
  if (size < 0 || uint64_t(size) > kMaxFileSize) return 0;
  std::vector<uint8_t> bytes;
  CursorImage image;
  if (!FileReadAll(path, bytes) || !CursorFileParse(bytes, image)) return 0;
  // Taken only after reading and parsing, so slow files do not hold up other threads.
  std::lock_guard lk(g_lock);
  const Cursor c = g_next++;
  g_loaded.emplace(c, std::move(image));
  return c;
}

bool CursorDestroy(Cursor cursor) {
  std::lock_guard lk(g_lock);
  // Stock ids are never in the table, so they erase nothing and give false.
  return g_loaded.erase(cursor) == 1;
}

bool CursorImageGet(Cursor cursor, CursorImage& out) {
  std::lock_guard lk(g_lock);
  auto it = g_loaded.find(cursor);
  if (it == g_loaded.end()) return false;
  // A full copy, so the caller's image outlives a later CursorDestroy.
  out = it->second;
  return true;
}

}  // namespace plat
