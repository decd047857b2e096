// The blitters are generated from one loop template over the source kind
// (24-bit, or 8-bit through the palette), the key and the per-pixel operation,
// so every mode is decided before its loop starts.
#include "gfx/render_blit.h"

#include <cstring>

#include "gfx/blend.h"

namespace gfx {
namespace {

// ---- sources -----------------------------------------------------------

struct Src24 {
  // The loop advances the source by this many bytes per pixel, which lets one template serve both
  // source kinds.
  static constexpr int kBytes = 3;
  // Builds the same 0x00RRGGBB number the key uses: bytes 0x10, 0x20, 0x30 give 0x302010. A key
  // with a non-zero top byte therefore matches no pixel.
  static uint32_t KeyOf(const uint8_t* s) { return s[0] | (s[1] << 8) | (s[2] << 16); }
  static const uint8_t* Channels(const uint8_t* s, const RGBQUAD*) { return s; }
};

// RGBQUAD is blue, green, red, reserved: its first three bytes are a pixel.
static_assert(sizeof(RGBQUAD) == 4);
struct SrcPal {
  static constexpr int kBytes = 1;
  // The key is compared with the index, not the colour, so two entries of equal colour remain
  // distinct. A key above 255 matches nothing here.
  static uint32_t KeyOf(const uint8_t* s) { return *s; }
  static const uint8_t* Channels(const uint8_t* s, const RGBQUAD* pal) {
    // Returns a pointer into the palette itself, so the palette must be present and must cover
    // every index the source uses.
    return reinterpret_cast<const uint8_t*>(&pal[*s]);
  }
};

// ---- per-pixel operations (d: 3 destination bytes, s: 3 source bytes) ----

struct OpCopy {
  explicit OpCopy(const BltArgs&) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};

// Looks up both products instead of multiplying: one table row scales the source by alpha, the
// other scales the destination by the remainder. The sum is narrowed to a byte, so the two rows
// must not add up to more than 255.
struct OpAlpha {
  const uint8_t* a;
  const uint8_t* ia;
  explicit OpAlpha(const BltArgs& x) : a(MulRow(x.alpha)), ia(MulRow(255 - x.alpha)) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(a[s[c]] + ia[d[c]]);
  }
};

// Each side is halved before adding, so the sum fits a byte, but both low bits are lost: 255 over
// 255 gives 127 + 127 = 254.
struct OpHalf {
  explicit OpHalf(const BltArgs&) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((d[c] >> 1) + (s[c] >> 1));
  }
};

// The sum is made in 32 bits so that the overflow is still visible: 200 + 100 is 300 and becomes
// 255.
inline uint8_t AddSat(uint32_t d, uint32_t s) { return static_cast<uint8_t>(d + s > 255 ? 255 : d + s); }
// Comparing first keeps the unsigned difference from wrapping: 50 - 80 becomes 0.
inline uint8_t SubSat(uint32_t d, uint32_t s) { return static_cast<uint8_t>(d > s ? d - s : 0); }

struct OpAdd {
  explicit OpAdd(const BltArgs&) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    for (int c = 0; c < 3; ++c) d[c] = AddSat(d[c], s[c]);
  }
};

// Only the source is scaled by alpha; the destination keeps its full value and the sum saturates.
struct OpAddAlpha {
  const uint8_t* a;
  explicit OpAddAlpha(const BltArgs& x) : a(MulRow(x.alpha)) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    for (int c = 0; c < 3; ++c) d[c] = AddSat(d[c], a[s[c]]);
  }
};

struct OpSub {
  explicit OpSub(const BltArgs&) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    for (int c = 0; c < 3; ++c) d[c] = SubSat(d[c], s[c]);
  }
};

// As with the additive form, alpha weakens only what is taken away from the destination.
struct OpSubAlpha {
  const uint8_t* a;
  explicit OpSubAlpha(const BltArgs& x) : a(MulRow(x.alpha)) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    for (int c = 0; c < 3; ++c) d[c] = SubSat(d[c], a[s[c]]);
  }
};

// The table is indexed by source first and destination second; swapping them would give a
// different blend.
struct OpDodge {
  explicit OpDodge(const BltArgs&) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    for (int c = 0; c < 3; ++c) d[c] = BlendDodgeTable[s[c]][d[c]];
  }
};

struct OpDodgeAlpha {
  const uint8_t* a;
  const uint8_t* ia;
  explicit OpDodgeAlpha(const BltArgs& x) : a(MulRow(x.alpha)), ia(MulRow(255 - x.alpha)) {}
  void operator()(uint8_t* d, const uint8_t* s) const {
    // The dodge result is worked out from the untouched destination and then mixed with that same
    // destination by alpha. Both lookups read d[c] before it is written.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(a[BlendDodgeTable[s[c]][d[c]]] + ia[d[c]]);
  }
};

// Mask operations also take the mask byte.
inline void MixBy(uint8_t* d, const uint8_t* s, uint32_t k) {
  // The rows are fetched once per pixel because k changes with the mask; the three channels share
  // them.
  const uint8_t* mk = MulRow(k);
  const uint8_t* ik = MulRow(255 - k);
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(ik[d[c]] + mk[s[c]]);
}

// The mask byte acts as the pixel's alpha. The two ends are handled apart because they need no
// table lookups.
struct OpMask {
  explicit OpMask(const BltArgs&) {}
  void operator()(uint8_t* d, const uint8_t* s, uint8_t m) const {
    if (m == 0) return;
    if (m == 255) {  // Mul[0][d] + Mul[255][s] is s
      // OpCopy ignores its arguments, so an empty BltArgs is enough to construct it.
      OpCopy{BltArgs{}}(d, s);
      return;
    }
    MixBy(d, s, m);
  }
};

// A hard edge: a pixel is either copied whole or left alone. Since 0 is not above any threshold,
// the loop's skipping of zero mask bytes changes no result.
struct OpMaskThreshold {
  uint8_t t;
  explicit OpMaskThreshold(const BltArgs& x) : t(x.threshold) {}
  void operator()(uint8_t* d, const uint8_t* s, uint8_t m) const {
    if (m > t) OpCopy{BltArgs{}}(d, s);
  }
};

struct OpMaskAlpha {
  const uint8_t* a;
  explicit OpMaskAlpha(const BltArgs& x) : a(MulRow(x.alpha)) {}
  void operator()(uint8_t* d, const uint8_t* s, uint8_t m) const {
    // The mask byte is scaled by the sprite's alpha first, and the product serves as the mixing
    // strength. A small product can round to 0, in which case the pixel is left alone.
    uint8_t k = a[m];
    if (m == 0 || k == 0) return;
    MixBy(d, s, k);
  }
};

inline void DodgeBy(uint8_t* d, const uint8_t* s, uint32_t k) {
  // At full strength the dodge result replaces the destination, so the mixing lookups are skipped.
  if (k == 255) {
    OpDodge{BltArgs{}}(d, s);
    return;
  }
  const uint8_t* mk = MulRow(k);
  const uint8_t* ik = MulRow(255 - k);
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(mk[BlendDodgeTable[s[c]][d[c]]] + ik[d[c]]);
}

struct OpMaskDodge {
  explicit OpMaskDodge(const BltArgs&) {}
  void operator()(uint8_t* d, const uint8_t* s, uint8_t m) const {
    if (m != 0) DodgeBy(d, s, m);
  }
};

// Combines both strengths into one, as OpMaskAlpha does, and then dodges by it.
struct OpMaskDodgeAlpha {
  const uint8_t* a;
  explicit OpMaskDodgeAlpha(const BltArgs& x) : a(MulRow(x.alpha)) {}
  void operator()(uint8_t* d, const uint8_t* s, uint8_t m) const {
    uint8_t k = a[m];
    if (k != 0) DodgeBy(d, s, k);
  }
};

// Detects an operation that can be called with a mask byte. The plain operations take only two
// arguments and fail this test, which sends them down the unmasked branch of BltRun.
template <class Op>
concept MaskOp = requires(const Op& op, uint8_t* d, const uint8_t* s, uint8_t m) {
  op(d, s, m);
};

// ---- the loop ------------------------------------------------------------

// The end of the run of bytes equal to v that starts at x (eight at a time).
inline int32_t RunEnd(const uint8_t* m, int32_t x, int32_t w, uint8_t v) {
  // Multiplying by v repeats it in all eight bytes, for example 0xFF gives all bits set. Because
  // the bytes are equal, the comparison does not depend on byte order.
  const uint64_t pattern = 0x0101010101010101ull * v;
  while (x + 8 <= w) {
    uint64_t q;
    std::memcpy(&q, m + x, 8);
    // A mismatch only says the run ends somewhere in these eight bytes; the byte loop below finds
    // the exact place. It also handles the last few bytes of a row, so nothing past w is read.
    if (q != pattern) break;
    x += 8;
  }
  while (x < w && m[x] == v) ++x;
  return x;
}

// Runs one operation over the rectangle. The source kind, the key test and the mask branch are
// settled at compile time, so a blitter contains only the tests it needs. The mask branch does not
// look at kKey.
template <class Src, bool kKey, class Op>
void BltRun(const BltArgs& a) {
  const Op op(a);
  uint8_t* drow = a.dst;
  const uint8_t* srow = a.src;
  const uint8_t* mrow = a.mask;
  for (int32_t y = 0; y < a.height; ++y) {
    if constexpr (MaskOp<Op>) {
      // Every mask operation skips a mask byte of 0; outlines of pictures
      // have long runs of them.
      for (int32_t x = 0; x < a.width;) {
        // The mask is read before the source, so transparent pixels cost no palette lookup.
        uint8_t m = mrow[x];
        if (m == 0) {
          // Starting at x + 1 is valid even at the last column, where RunEnd returns the width at
          // once.
          x = RunEnd(mrow, x + 1, a.width, 0);
          continue;
        }
        op(drow + x * 3, Src::Channels(srow + x * Src::kBytes, a.palette), m);
        ++x;
      }
      mrow += a.maskStride;
    } else {
      uint8_t* d = drow;
      const uint8_t* s = srow;
      for (int32_t x = 0; x < a.width; ++x, d += 3, s += Src::kBytes) {
        if constexpr (kKey) {
          // The key is tested on the raw source value, before any palette lookup; a match leaves
          // the stage pixel alone.
          if (Src::KeyOf(s) == a.key) continue;
        }
        op(d, Src::Channels(s, a.palette));
      }
    }
    drow += a.dstStride;
    srow += a.srcStride;
  }
}

// The mask blend from 24 bits: opaque runs are copied whole.
template <>
void BltRun<Src24, false, OpMask>(const BltArgs& a) {
  // This specialisation must stand before the macro below instantiates the template. It gives the
  // same pixels as the general loop with OpMask, but opaque stretches move as a block. With mask
  // bytes 0, 0, 255, 255, 90 it skips two pixels, copies six bytes and mixes the last pixel.
  for (int32_t y = 0; y < a.height; ++y) {
    uint8_t* d = a.dst + static_cast<ptrdiff_t>(y) * a.dstStride;
    const uint8_t* s = a.src + static_cast<ptrdiff_t>(y) * a.srcStride;
    const uint8_t* m = a.mask + static_cast<ptrdiff_t>(y) * a.maskStride;
    for (int32_t x = 0; x < a.width;) {
      uint8_t v = m[x];
      if (v == 0 || v == 255) {
        int32_t e = RunEnd(m, x + 1, a.width, v);
        if (v == 255) std::memcpy(d + x * 3, s + x * 3, static_cast<size_t>(e - x) * 3);
        x = e;
        continue;
      }
      // Only bytes from 1 to 254 reach this call.
      MixBy(d + x * 3, s + x * 3, v);
      ++x;
    }
  }
}

// Plain 24-bit copies move whole rows.
template <>
void BltRun<Src24, false, OpCopy>(const BltArgs& a) {
  // The copy uses memcpy, so the source rows must not overlap the stage rows. Only width * 3 bytes
  // are moved, which leaves any padding at the end of a stage row untouched.
  size_t bytes = static_cast<size_t>(a.width) * 3;
  for (int32_t y = 0; y < a.height; ++y)
    std::memcpy(a.dst + static_cast<ptrdiff_t>(y) * a.dstStride, a.src + static_cast<ptrdiff_t>(y) * a.srcStride,
                bytes);
}

// ---- boxes -----------------------------------------------------------------

template <class ChannelOp, class... Extra>
void BoxRun24(const BltArgs& a, const Extra&... extra) {
  // The low byte of the colour goes to the first byte of a pixel, which is blue.
  const uint8_t c[3] = {static_cast<uint8_t>(a.colour), static_cast<uint8_t>(a.colour >> 8),
                        static_cast<uint8_t>(a.colour >> 16)};
  // The extra arguments, such as a blend table, come before the colour. The operation may keep a
  // pointer to c, which is valid because both live until this function returns.
  const ChannelOp op(extra..., c);
  for (int32_t y = 0; y < a.height; ++y) {
    uint8_t* d = a.dst + static_cast<ptrdiff_t>(y) * a.dstStride;
    for (int32_t x = 0; x < a.width; ++x, d += 3) op(d);
  }
}

struct BoxAdd {
  const uint8_t* c;
  explicit BoxAdd(const uint8_t* cc) : c(cc) {}
  void operator()(uint8_t* d) const {
    for (int i = 0; i < 3; ++i) d[i] = AddSat(d[i], c[i]);
  }
};
struct BoxSub {
  const uint8_t* c;
  explicit BoxSub(const uint8_t* cc) : c(cc) {}
  void operator()(uint8_t* d) const {
    for (int i = 0; i < 3; ++i) d[i] = SubSat(d[i], c[i]);
  }
};
// Screen and multiply: one table row per channel.
struct BoxTable {
  // The rows are picked once by the box colour, so each channel then costs a single lookup by the
  // destination byte.
  const uint8_t* row[3];
  BoxTable(const uint8_t (&t)[256][256], const uint8_t* c) : row{t[c[0]], t[c[1]], t[c[2]]} {}
  void operator()(uint8_t* d) const {
    for (int i = 0; i < 3; ++i) d[i] = row[i][d[i]];
  }
};

// Walks the rows for the 8-bit blitters and hands the operation its row pointers. Source and mask
// pointers are null when the blitter was given none, as for boxes, so an operation may use only
// what its caller sets.
template <class Op8>
void Run8(const BltArgs& a, Op8 op) {
  for (int32_t y = 0; y < a.height; ++y) {
    uint8_t* d = a.dst + static_cast<ptrdiff_t>(y) * a.dstStride;
    const uint8_t* s = a.src ? a.src + static_cast<ptrdiff_t>(y) * a.srcStride : nullptr;
    const uint8_t* m = a.mask ? a.mask + static_cast<ptrdiff_t>(y) * a.maskStride : nullptr;
    // Selects the columns whose stage x + y is odd. An area starting at (3, 2) has parity 1, so
    // row 0 starts at column 0 (3 + 2 is odd) and row 1 at column 1.
    op(d, s, m, ((a.parity + y) & 1) ^ 1);  // the first odd column of the row
  }
}

}  // namespace

#define QZ_BLT24_DEFINE(P, S)                                                       \
  void P(const BltArgs& a) { BltRun<S, false, OpCopy>(a); }                         \
  void P##Alpha(const BltArgs& a) { BltRun<S, false, OpAlpha>(a); }                 \
  void P##Half(const BltArgs& a) { BltRun<S, false, OpHalf>(a); }                   \
  void P##Add(const BltArgs& a) { BltRun<S, false, OpAdd>(a); }                     \
  void P##AddAlpha(const BltArgs& a) { BltRun<S, false, OpAddAlpha>(a); }           \
  void P##Sub(const BltArgs& a) { BltRun<S, false, OpSub>(a); }                     \
  void P##SubAlpha(const BltArgs& a) { BltRun<S, false, OpSubAlpha>(a); }           \
  void P##Key(const BltArgs& a) { BltRun<S, true, OpCopy>(a); }                     \
  void P##KeyAlpha(const BltArgs& a) { BltRun<S, true, OpAlpha>(a); }               \
  void P##KeyHalf(const BltArgs& a) { BltRun<S, true, OpHalf>(a); }                 \
  void P##KeyAdd(const BltArgs& a) { BltRun<S, true, OpAdd>(a); }                   \
  void P##KeyAddAlpha(const BltArgs& a) { BltRun<S, true, OpAddAlpha>(a); }         \
  void P##KeySub(const BltArgs& a) { BltRun<S, true, OpSub>(a); }                   \
  void P##KeySubAlpha(const BltArgs& a) { BltRun<S, true, OpSubAlpha>(a); }         \
  void P##Mask(const BltArgs& a) { BltRun<S, false, OpMask>(a); }                   \
  void P##MaskThreshold(const BltArgs& a) { BltRun<S, false, OpMaskThreshold>(a); } \
  void P##MaskAlpha(const BltArgs& a) { BltRun<S, false, OpMaskAlpha>(a); }         \
  void P##Dodge(const BltArgs& a) { BltRun<S, false, OpDodge>(a); }                 \
  void P##DodgeAlpha(const BltArgs& a) { BltRun<S, false, OpDodgeAlpha>(a); }       \
  void P##MaskDodge(const BltArgs& a) { BltRun<S, false, OpMaskDodge>(a); }         \
  void P##MaskDodgeAlpha(const BltArgs& a) { BltRun<S, false, OpMaskDodgeAlpha>(a); }

// Each line defines one blitter per mode under the names that the renderers' Family tables list.
// The key is a template argument only in the Key variants; the others ignore a.key.
QZ_BLT24_DEFINE(Blt24, Src24)
QZ_BLT24_DEFINE(BltPal24, SrcPal)
#undef QZ_BLT24_DEFINE

void Blt8to8(const BltArgs& a) {
  Run8(a, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int) { std::memcpy(d, s, static_cast<size_t>(a.width)); });
}

void Blt8to8Key(const BltArgs& a) {
  // Only the low byte of the key counts here, unlike the palette blitters for 24-bit stages, which
  // compare the whole number.
  const uint8_t key = static_cast<uint8_t>(a.key);
  Run8(a, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int) {
    for (int32_t x = 0; x < a.width; ++x)
      if (s[x] != key) d[x] = s[x];
  });
}

void Blt8to8Mesh(const BltArgs& a) {
  Run8(a, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int first) {
    // Steps by two from the first odd column; on a row only one pixel wide that starts at column
    // 1, nothing is drawn.
    for (int32_t x = first; x < a.width; x += 2) d[x] = s[x];
  });
}

void Blt8to8MeshKey(const BltArgs& a) {
  const uint8_t key = static_cast<uint8_t>(a.key);
  Run8(a, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int first) {
    // The checkerboard decides first and the key second, so a keyed pixel leaves a gap instead of
    // moving the pattern.
    for (int32_t x = first; x < a.width; x += 2)
      if (s[x] != key) d[x] = s[x];
  });
}

void Blt8to8MaskThreshold(const BltArgs& a) {
  // The copy keeps the palette index as it is, so the picture and the stage are taken to share one
  // palette.
  const uint8_t t = a.threshold;
  Run8(a, [&](uint8_t* d, const uint8_t* s, const uint8_t* m, int) {
    for (int32_t x = 0; x < a.width; ++x)
      if (m[x] > t) d[x] = s[x];
  });
}

void BltMask8(const BltArgs&) {}

void BltBoxFill8(const BltArgs& a) {
  // On an 8-bit stage the low byte of the colour is a palette index.
  const int c = static_cast<uint8_t>(a.colour);
  Run8(a, [&](uint8_t* d, const uint8_t*, const uint8_t*, int) { std::memset(d, c, static_cast<size_t>(a.width)); });
}

void BltBoxXor8(const BltArgs& a) {
  const uint8_t c = static_cast<uint8_t>(a.colour);
  // Drawing the same box twice restores the stage, since a second XOR with the same index undoes
  // the first.
  Run8(a, [&](uint8_t* d, const uint8_t*, const uint8_t*, int) {
    for (int32_t x = 0; x < a.width; ++x) d[x] ^= c;
  });
}

void BltBoxMesh8(const BltArgs& a) {
  const uint8_t c = static_cast<uint8_t>(a.colour);
  Run8(a, [&](uint8_t* d, const uint8_t*, const uint8_t*, int first) {
    for (int32_t x = first; x < a.width; x += 2) d[x] = c;
  });
}

void BltBoxFill24(const BltArgs& a) {
  // The first row is written before any test of the height, so an empty box has to leave here.
  if (a.width <= 0 || a.height <= 0) return;
  const uint8_t c[3] = {static_cast<uint8_t>(a.colour), static_cast<uint8_t>(a.colour >> 8),
                        static_cast<uint8_t>(a.colour >> 16)};
  // Fill the first row, then copy it down.
  uint8_t* first = a.dst;
  for (int32_t x = 0; x < a.width; ++x) std::memcpy(first + x * 3, c, 3);
  for (int32_t y = 1; y < a.height; ++y)
    std::memcpy(a.dst + static_cast<ptrdiff_t>(y) * a.dstStride, first, static_cast<size_t>(a.width) * 3);
}

namespace {

// Boxes whose operation works on each byte alone run eight bytes at a time:
// the colour's three bytes repeat every 24 bytes, that is every 3 words.
template <class WordOp, class ByteOp>
void BoxBytes24(const BltArgs& a, const uint8_t* c, WordOp word, ByteOp byte) {
  // Twenty-four bytes is the shortest length that holds both whole pixels (8) and whole words (3),
  // so the pattern starts afresh in step with the colour.
  uint8_t block[24];
  for (int i = 0; i < 24; ++i) block[i] = c[i % 3];
  uint64_t pat[3];
  std::memcpy(pat, block, 24);
  size_t n = static_cast<size_t>(a.width) * 3;
  for (int32_t y = 0; y < a.height; ++y) {
    uint8_t* d = a.dst + static_cast<ptrdiff_t>(y) * a.dstStride;
    size_t i = 0;
    // A box 10 pixels wide has 30 bytes per row: one block of 24 is done in words and the last 6
    // bytes one at a time.
    for (; i + 24 <= n; i += 24) {
      for (int k = 0; k < 3; ++k) {
        // Going through memcpy allows rows at any alignment, which is needed because a box may
        // start at any column.
        uint64_t v;
        std::memcpy(&v, d + i + k * 8, 8);
        v = word(v, pat[k]);
        std::memcpy(d + i + k * 8, &v, 8);
      }
    }
    // i is a multiple of 24 when the word loop ends, so the tail goes on with the right channel.
    for (; i < n; ++i) d[i] = byte(d[i], block[i % 24]);
  }
}

}  // namespace

void BltBoxXor24(const BltArgs& a) {
  const uint8_t c[3] = {static_cast<uint8_t>(a.colour), static_cast<uint8_t>(a.colour >> 8),
                        static_cast<uint8_t>(a.colour >> 16)};
  // The word and byte forms must give the same result, otherwise the right edge of a box would
  // differ from the rest.
  BoxBytes24(
      a, c, [](uint64_t v, uint64_t p) { return v ^ p; },
      [](uint8_t d, uint8_t p) { return static_cast<uint8_t>(d ^ p); });
}

void BltBoxHalf24(const BltArgs& a) {
  // (d >> 1) + (c >> 1) never carries out of a byte (127 + 127).
  const uint8_t c[3] = {static_cast<uint8_t>((a.colour & 0xFF) >> 1),
                        static_cast<uint8_t>(((a.colour >> 8) & 0xFF) >> 1),
                        static_cast<uint8_t>(((a.colour >> 16) & 0xFF) >> 1)};
  // The colour is halved beforehand, so only the stage is shifted here. The 0x7F mask clears the
  // top bit of each byte, where the shift has brought in the low bit of its neighbour.
  BoxBytes24(
      a, c, [](uint64_t v, uint64_t p) { return ((v >> 1) & 0x7F7F7F7F7F7F7F7Full) + p; },
      [](uint8_t d, uint8_t p) { return static_cast<uint8_t>((d >> 1) + p); });
}
// Saturation depends on each channel's own overflow, so addition and the three that follow go
// through the per-pixel loop.
void BltBoxAdd24(const BltArgs& a) { BoxRun24<BoxAdd>(a); }
void BltBoxSub24(const BltArgs& a) { BoxRun24<BoxSub>(a); }
void BltBoxScreen24(const BltArgs& a) { BoxRun24<BoxTable>(a, BlendScreenTable); }
void BltBoxMul24(const BltArgs& a) { BoxRun24<BoxTable>(a, BlendMulTable); }

void BltColorThroughMask24(const BltArgs& a) {
  // The colour takes the place of the source pixel, laid out blue first like the stage.
  const uint8_t c[3] = {static_cast<uint8_t>(a.colour), static_cast<uint8_t>(a.colour >> 8),
                        static_cast<uint8_t>(a.colour >> 16)};
  for (int32_t y = 0; y < a.height; ++y) {
    uint8_t* d = a.dst + static_cast<ptrdiff_t>(y) * a.dstStride;
    const uint8_t* m = a.mask + static_cast<ptrdiff_t>(y) * a.maskStride;
    for (int32_t x = 0; x < a.width; ++x, d += 3)
      if (m[x] != 0) MixBy(d, c, m[x]);
  }
}

}  // namespace gfx
