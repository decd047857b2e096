#include "pack/decode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/memory.h"

namespace pack {
namespace {

#define QZ_INLINE [[gnu::always_inline]] inline

enum class Lit { Raw, Huff, Mtf };
enum class Match { Plain16, Plain8, Fav, Fav16, Fav8 };

struct HuffEntry {
  uint8_t len;
  uint8_t sym;
};
constexpr uint32_t kHuffSlots = 1u << kExtHuffBits;

// Source over a whole stored item in memory.
struct MemSrc {
  const uint8_t* p;
  const uint8_t* end;
  bool Refill() { return false; }
};

// Source over a stream: the stored bytes in blocks of kExtBlockSize, one read
// a block.
struct StreamSrc {
  const uint8_t* p;
  const uint8_t* end;
  FILE* f;
  uint64_t left;  // stored bytes not yet read
  uint8_t* buf;
  bool Refill() {
    if (left == 0) return false;
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, kExtBlockSize));
    if (std::fread(buf, 1, n, f) != n) {
      left = 0;
      return false;
    }
    left -= n;
    p = buf;
    end = buf + n;
    return true;
  }
};

// Bits come from a buffer byte, most significant first; whole bytes come from
// the stream between buffer bytes.
template <class Src>
struct Reader {
  Src s;
  uint32_t buf = 0;
  int left = 0;

  QZ_INLINE bool Byte(uint32_t& b) {
    if (s.p == s.end && !s.Refill()) [[unlikely]]
      return false;
    b = *s.p++;
    return true;
  }
  QZ_INLINE bool Bit(uint32_t& b) {
    if (left == 0) {
      if (!Byte(buf)) [[unlikely]]
        return false;
      left = 8;
    }
    --left;
    b = (buf >> left) & 1;
    return true;
  }
};

// The item bits and bytes ahead, in one register: the rest of the reader's
// buffer byte (`left` bits), then the stream bytes after it, the first bit at
// the top. `valid` bits of it are known; `q` is the first stream byte not yet
// in it. Taking bits shifts them out; taking a whole byte cuts the 8 bits
// after the buffer byte's rest, which is where the stream continues. Bits past
// `valid` are zero or the start of the stream bytes from q on, so a refill
// can OR the next bytes in at any time.
struct Bits {
  uint64_t s = 0;
  int valid = 0;
  int left = 0;
  const uint8_t* q = nullptr;

  template <class Src>
  QZ_INLINE explicit Bits(const Reader<Src>& in) : valid(in.left), left(in.left), q(in.s.p) {
    if (left) s = uint64_t(in.buf & ((1u << left) - 1)) << (64 - left);
  }
  template <class Src>
  QZ_INLINE void Leave(Reader<Src>& in) const {
    // valid - left is always whole bytes.
    in.s.p = q - (valid - left) / 8;
    in.left = left;
    in.buf = left ? static_cast<uint32_t>(s >> (64 - left)) : 0;
  }
  // Needs 8 bytes at q; afterwards at least 56 bits are known.
  QZ_INLINE void Refill() {
    uint64_t v;
    std::memcpy(&v, q, 8);
    s |= __builtin_bswap64(v) >> valid;
    q += (63 - valid) >> 3;
    valid |= 56;
  }
  QZ_INLINE uint32_t Peek(int k) const { return static_cast<uint32_t>(s >> (64 - k)); }
  QZ_INLINE void Skip(int k) {
    s <<= k;
    valid -= k;
    left = (left - k) & 7;  // k >= 1: the buffer byte's rest, then whole new buffer bytes
  }
  // The next nb (1 or 2) whole bytes, the first in the low byte.
  QZ_INLINE uint32_t TakeBytes(int nb) {
    uint64_t keep = ~(~uint64_t(0) >> left);
    uint32_t v = static_cast<uint32_t>(s >> (64 - 8 * nb - left)) & ((1u << (8 * nb)) - 1);
    s = (s & keep) | ((s << (8 * nb)) & ~keep);
    valid -= 8 * nb;
    return nb == 1 ? v : (v >> 8) | ((v & 0xFF) << 8);
  }
};

struct Work {
  HuffEntry* huff = nullptr;  // 32768 entries: the first matching code of every 15-bit prefix
  ExtMtfTable* mtf = nullptr;
  bool mtfReady[256] = {};  // lists are put in their initial order on first use
};

// Moves the entries at ranks 0..r-1 of a list one place back. Small ranks,
// the common case, blend two 16-byte views of the list instead of a move.
QZ_INLINE void MtfMoveUp(uint8_t* list, uint32_t r) {
  if (r > 16) {
    std::memmove(list + 1, list, r);
    return;
  }
  static constexpr uint8_t kMask[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  uint64_t a0, a1, b0, b1, m0, m1;
  std::memcpy(&a0, list, 8);
  std::memcpy(&a1, list + 8, 8);
  std::memcpy(&b0, list + 1, 8);
  std::memcpy(&b1, list + 9, 8);
  std::memcpy(&m0, kMask + 16 - r, 8);
  std::memcpy(&m1, kMask + 24 - r, 8);
  a0 = (a0 & m0) | (b0 & ~m0);
  a1 = (a1 & m1) | (b1 & ~m1);
  std::memcpy(list + 1, &a0, 8);
  std::memcpy(list + 9, &a1, 8);
}

void MtfListInit(ExtMtfTable* t, uint32_t c) {
  for (uint32_t j = 0; j < 256; ++j) t->list[c][j] = static_cast<uint8_t>(255 - c - j);
}

// Reads the codes of the symbols with a length, in symbol order, and builds
// the lookup table. The codes need not form a prefix code: a later symbol with
// the same table slot replaces an earlier one, and a value is decoded by the
// first prefix length that holds an entry of exactly that length, which is the
// shortest entry covering the value.
template <class Src>
ExtDecodeError HuffSetup(Reader<Src>& in, const uint8_t lengths[256], HuffEntry* table) {
  uint32_t slot[256];
  std::memset(table, 0, kHuffSlots * sizeof(HuffEntry));
  for (uint32_t s = 0; s < 256; ++s) {
    uint32_t len = lengths[s];
    if (!len) continue;
    uint32_t code = 0;
    for (uint32_t i = 0; i < len; ++i) {
      uint32_t b;
      if (!in.Bit(b)) return EXT_DECODE_INPUT;
      code = (code << 1) | b;
    }
    slot[s] = code << (kExtHuffBits - len);
    table[slot[s]] = {static_cast<uint8_t>(len), static_cast<uint8_t>(s)};
  }
  // The surviving entries, then the table refilled shortest entries last.
  HuffEntry keep[256];
  uint32_t keepSlot[256];
  uint32_t count = 0;
  for (uint32_t s = 0; s < 256; ++s) {
    uint32_t len = lengths[s];
    if (len && table[slot[s]].sym == s && table[slot[s]].len == len) {
      keep[count] = table[slot[s]];
      keepSlot[count++] = slot[s];
    }
  }
  std::memset(table, 0, kHuffSlots * sizeof(HuffEntry));
  for (int len = kExtHuffBits; len >= 1; --len) {
    for (uint32_t k = 0; k < count; ++k) {
      if (keep[k].len != len) continue;
      uint32_t span = 1u << (kExtHuffBits - len);
      std::fill(table + keepSlot[k], table + keepSlot[k] + span, keep[k]);
    }
  }
  return EXT_DECODE_OK;
}

// One symbol, a bit at a time (whole items decode from a table lookup on
// Bits instead).
template <class Src>
ExtDecodeError HuffSymbol(Reader<Src>& in, const HuffEntry* table, uint32_t& sym) {
  uint32_t index = 0, weight = 1u << (kExtHuffBits - 1);
  for (int len = 1; len <= kExtHuffBits; ++len, weight >>= 1) {
    uint32_t b;
    if (!in.Bit(b)) return EXT_DECODE_INPUT;
    if (b) index |= weight;
    HuffEntry e = table[index];
    if (e.len == len) {
      sym = e.sym;
      return EXT_DECODE_OK;
    }
  }
  return EXT_DECODE_HUFFMAN;
}

// Copies len bytes from dist bytes back; an overlapping source repeats.
// `room` is the output space from d on (at least len).
QZ_INLINE void MatchCopy(uint8_t* d, uint64_t dist, uint64_t len, uint64_t room) {
  const uint8_t* s = d - dist;
  if (dist >= 32 && len + 32 <= room) {
    // Most matches are short: one 32-byte move covers them.
    std::memcpy(d, s, 32);
    for (uint64_t k = 32; k < len; k += 32) std::memcpy(d + k, s + k, 32);
    return;
  }
  if (dist >= 16 && len + 16 <= room) {
    uint8_t* end = d + len;
    do {
      std::memcpy(d, s, 16);
      d += 16;
      s += 16;
    } while (d < end);
    return;
  }
  if (dist >= 8 && len + 8 <= room) {
    // Eight bytes at a time: each read lies before the bytes it writes, and
    // the overshoot stays inside the output, to be written over later.
    uint8_t* end = d + len;
    do {
      std::memcpy(d, s, 8);
      d += 8;
      s += 8;
    } while (d < end);
    return;
  }
  if (len + 8 <= room) {
    // A short period (1 to 7 here: a pixel back, a run): eight bytes of the pattern,
    // written at steps that are whole periods.
    uint8_t pat[8];
    for (uint64_t i = 0; i < 8; ++i) pat[i] = i < dist ? s[i] : pat[i - dist];
    static constexpr uint8_t kStep[8] = {8, 8, 8, 6, 8, 5, 6, 7};  // whole periods in 8 bytes
    const uint64_t step = kStep[dist];
    for (uint64_t k = 0; k < len; k += step) std::memcpy(d + k, pat, 8);
    return;
  }
  if (dist >= len) {
    std::memcpy(d, s, len);
  } else if (dist == 1) {
    std::memset(d, *s, len);
  } else {
    // Each chunk doubles the periodic run already written.
    uint64_t done = 0;
    while (done < len) {
      uint64_t c = std::min(len - done, done + dist);
      std::memcpy(d + done, s, c);
      done += c;
    }
  }
}

template <Lit L, Match M, class Src>
[[gnu::noinline]] ExtDecodeError ExtLzKernel(uint8_t* out, Src src, Work& w, uint32_t decodedSize, uint32_t n,
                                             const int64_t* fav) {
  Reader<Src> in{src};
  uint32_t b;
  for (uint32_t i = 0; i < n; ++i) {
    if (!in.Byte(b)) return EXT_DECODE_INPUT;
    out[i] = static_cast<uint8_t>(b);
  }
  for (uint32_t i = n; i % 4; ++i)
    if (!in.Byte(b)) return EXT_DECODE_INPUT;
  [[maybe_unused]] uint8_t lengths[256];
  if constexpr (L != Lit::Raw) {
    for (uint32_t k = 0; k < kExtLengthTableSize; ++k) {
      if (!in.Byte(b)) return EXT_DECODE_INPUT;
      lengths[2 * k] = static_cast<uint8_t>(b & 15);
      lengths[2 * k + 1] = static_cast<uint8_t>(b >> 4);
    }
  }
  // The first buffer byte is taken at once.
  if (!in.Byte(in.buf)) return EXT_DECODE_INPUT;
  in.left = 8;
  if constexpr (L != Lit::Raw) {
    if (ExtDecodeError r = HuffSetup(in, lengths, w.huff)) return r;
  }
  const uint32_t baseFav = n == 1 ? 2 : 1;
  uint64_t pos = n;
  const uint64_t size = decodedSize;

  // A move-to-front rank becomes the byte at that rank of the list of the
  // byte N places back.
  auto mtfLiteral = [&](uint32_t rank) __attribute__((always_inline))->uint32_t {
    uint8_t c = out[pos - n];
    if (!w.mtfReady[c]) {
      MtfListInit(w.mtf, c);
      w.mtfReady[c] = true;
    }
    uint8_t* list = w.mtf->list[c];
    uint8_t v = list[rank];
    MtfMoveUp(list, rank);
    list[0] = v;
    return v;
  };
  auto literal = [&](uint32_t & lit) __attribute__((always_inline))->ExtDecodeError {
    if constexpr (L == Lit::Raw) {
      if (!in.Byte(lit)) return EXT_DECODE_INPUT;
    } else {
      if (ExtDecodeError r = HuffSymbol(in, w.huff, lit)) return r;
      if constexpr (L == Lit::Mtf) lit = mtfLiteral(lit);
    }
    return EXT_DECODE_OK;
  };
  // The length code after its first bit 0, one bit at a time.
  auto lengthTail = [&](uint32_t base, uint64_t& len) -> ExtDecodeError {
    uint32_t count = 0;
    do {
      if (!in.Bit(b)) return EXT_DECODE_INPUT;
      ++count;
    } while (!b);
    // Saturates: any value this large is longer than any output.
    uint64_t value = 1;
    for (uint32_t k = 0; k < count; ++k) {
      if (!in.Bit(b)) return EXT_DECODE_INPUT;
      value = value >= (uint64_t(1) << 40) ? value : 2 * value + b;
    }
    len = value - 1 + base;
    return EXT_DECODE_OK;
  };
  auto explicitOffset = [&](bool wide, uint64_t& dist, uint32_t& base) -> bool {
    uint32_t o;
    if (!in.Byte(o)) return false;
    if (wide) {
      uint32_t hi;
      if (!in.Byte(hi)) return false;
      o |= hi << 8;
      base = 3;
    } else {
      base = 2;
    }
    dist = uint64_t(o) + 1;
    return true;
  };

  for (;;) {
    uint64_t dist, len;
    uint32_t base;
    if (in.s.end - in.s.p >= 16) [[likely]] {
      // While 8 stream bytes are at hand, whole items are decoded from the
      // register; near the end of the input or of a block, one item at a time
      // below.
      Bits bs(in);
      while (in.s.end - bs.q >= 8) [[likely]] {
          bs.Refill();
          if (bs.Peek(1)) {
            bs.Skip(1);
            uint32_t lit;
            if constexpr (L == Lit::Raw) {
              lit = bs.TakeBytes(1);
            } else {
              HuffEntry e = w.huff[bs.Peek(kExtHuffBits)];
              if (e.len == 0) return EXT_DECODE_HUFFMAN;
              bs.Skip(e.len);
              lit = e.sym;
              if constexpr (L == Lit::Mtf) lit = mtfLiteral(lit);
            }
            out[pos++] = static_cast<uint8_t>(lit);
            if (pos == size) return EXT_DECODE_OK;
            continue;
          }
          bs.Skip(1);
          bool byOffset = M == Match::Plain16 || M == Match::Plain8;
          if constexpr (M == Match::Fav16 || M == Match::Fav8) {
            byOffset = bs.Peek(1) != 0;
            bs.Skip(1);
          }
          if (byOffset) {
            bool wide = false;
            if constexpr (M == Match::Plain16 || M == Match::Fav16) {
              wide = bs.Peek(1) == 0;
              bs.Skip(1);
            }
            if (wide) {
              dist = uint64_t(bs.TakeBytes(2)) + 1;
              base = 3;
            } else {
              dist = uint64_t(bs.TakeBytes(1)) + 1;
              base = 2;
            }
          } else {
            dist = static_cast<uint64_t>(fav[bs.Peek(3)]);
            bs.Skip(3);
            base = baseFav;
          }
          // Length code: 1, or 0 then z-1 zeros, a 1 and z more bits; the
          // leading zeros z give the shape and the last z + 1 bits the value.
          // (The low bit set spares a test for zero; 63 zeros are too many anyway.)
          int z = std::countl_zero(bs.s | 1);
          int total = 2 * z + 1;
          if (total <= bs.valid) [[likely]] {
            len = (bs.s >> (64 - total)) - 1 + base;
            bs.Skip(total);
          } else {
            bs.Skip(1);
            bs.Leave(in);
            if (ExtDecodeError r = lengthTail(base, len)) return r;
            bs = Bits(in);
          }
          if (len > size - pos || dist > pos) return EXT_DECODE_MATCH;
          MatchCopy(out + pos, dist, len, size - pos);
          pos += len;
          if (pos == size) return EXT_DECODE_OK;
        }
      bs.Leave(in);
      continue;
    }
    // One item, a bit and a byte at a time.
    if (!in.Bit(b)) return EXT_DECODE_INPUT;
    if (b) {
      uint32_t lit;
      if (ExtDecodeError r = literal(lit)) return r;
      out[pos++] = static_cast<uint8_t>(lit);
      if (pos == size) return EXT_DECODE_OK;
      continue;
    }
    bool byOffset = M == Match::Plain16 || M == Match::Plain8;
    if constexpr (M == Match::Fav16 || M == Match::Fav8) {
      if (!in.Bit(b)) return EXT_DECODE_INPUT;
      byOffset = b != 0;
    }
    if (byOffset) {
      bool wide = false;
      if constexpr (M == Match::Plain16 || M == Match::Fav16) {
        if (!in.Bit(b)) return EXT_DECODE_INPUT;
        wide = b == 0;
      }
      if (!explicitOffset(wide, dist, base)) return EXT_DECODE_INPUT;
    } else {
      uint32_t i = 0;
      for (int k = 0; k < 3; ++k) {
        if (!in.Bit(b)) return EXT_DECODE_INPUT;
        i = (i << 1) | b;
      }
      dist = static_cast<uint64_t>(fav[i]);
      base = baseFav;
    }
    if (!in.Bit(b)) return EXT_DECODE_INPUT;
    len = base;
    if (!b) {
      if (ExtDecodeError r = lengthTail(base, len)) return r;
    }
    if (len > size - pos || dist > pos) return EXT_DECODE_MATCH;
    MatchCopy(out + pos, dist, len, size - pos);
    pos += len;
    if (pos == size) return EXT_DECODE_OK;
  }
}

template <Lit L, class Src>
ExtDecodeError ByMatch(uint8_t* out, Src& src, Work& w, uint32_t size, uint32_t n, const int64_t* fav, bool image,
                       uint8_t method) {
  if (!image)
    return (method & EXT_METHOD_SHORT) ? ExtLzKernel<L, Match::Plain8>(out, src, w, size, n, fav)
                                       : ExtLzKernel<L, Match::Plain16>(out, src, w, size, n, fav);
  if (!(method & EXT_METHOD_OFFSETS)) return ExtLzKernel<L, Match::Fav>(out, src, w, size, n, fav);
  return (method & EXT_METHOD_SHORT) ? ExtLzKernel<L, Match::Fav8>(out, src, w, size, n, fav)
                                     : ExtLzKernel<L, Match::Fav16>(out, src, w, size, n, fav);
}

template <class Src>
ExtDecodeError Dispatch(uint8_t* out, Src& src, uint32_t size, uint32_t n, const int64_t* fav, bool image,
                        uint8_t method) {
  Work w;
  if (method & (EXT_METHOD_MTF | EXT_METHOD_HUFFMAN)) {
    std::unique_ptr<HuffEntry[]> huff(new (std::nothrow) HuffEntry[kHuffSlots]);
    if (!huff) return EXT_DECODE_NOMEMORY;
    w.huff = huff.get();
    if (method & EXT_METHOD_MTF) {
      std::unique_ptr<ExtMtfTable> mtf(new (std::nothrow) ExtMtfTable);
      if (!mtf) return EXT_DECODE_NOMEMORY;
      w.mtf = mtf.get();
      return ByMatch<Lit::Mtf>(out, src, w, size, n, fav, image, method);
    }
    return ByMatch<Lit::Huff>(out, src, w, size, n, fav, image, method);
  }
  return ByMatch<Lit::Raw>(out, src, w, size, n, fav, image, method);
}

ExtDecodeError Run(uint8_t* out, const uint8_t* mem, FILE* stream, uint32_t decodedSize, uint32_t storedSize,
                   int32_t rowBytes, int32_t bytesPerPixel, uint8_t method) {
  bool image = rowBytes != -1 && bytesPerPixel != -1;
  // A pixel of no bytes gives no valid match source.
  if (image && bytesPerPixel < 1) return EXT_DECODE_MATCH;
  uint32_t n = image ? static_cast<uint32_t>(bytesPerPixel) : 1;
  int64_t fav[8] = {};
  if (image) ExtFavDistances(rowBytes, bytesPerPixel, fav);

  if ((method & EXT_METHOD_STORED) || storedSize == 0 || decodedSize <= n) {
    // Stored plain; so is an item too short to hold more than its raw bytes.
    uint32_t avail = storedSize ? storedSize : decodedSize;
    if (avail < decodedSize) return EXT_DECODE_INPUT;
    if (decodedSize == 0) return EXT_DECODE_OK;
    if (mem) {
      std::memcpy(out, mem, decodedSize);
      return EXT_DECODE_OK;
    }
    return std::fread(out, 1, decodedSize, stream) == decodedSize ? EXT_DECODE_OK : EXT_DECODE_INPUT;
  }
  if (mem) {
    MemSrc src{mem, mem + storedSize};
    return Dispatch(out, src, decodedSize, n, fav, image, method);
  }
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kExtBlockSize]);
  if (!buf) return EXT_DECODE_NOMEMORY;
  StreamSrc src{nullptr, nullptr, stream, storedSize, buf.get()};
  src.p = src.end = buf.get();
  return Dispatch(out, src, decodedSize, n, fav, image, method);
}

}  // namespace

ExtMtfTable* ExtMtfInit(ExtMtfTable* t) {
  for (uint32_t c = 0; c < 256; ++c) MtfListInit(t, c);
  return t;
}

uint8_t ExtMtfDecode(ExtMtfTable* t, uint8_t c, uint8_t r) {
  uint8_t* list = t->list[c];
  uint8_t v = list[r];
  std::memmove(list + 1, list, r);
  list[0] = v;
  return v;
}

int ExtMtfEncode(ExtMtfTable* t, uint8_t c, uint8_t b, uint8_t* rank) {
  uint8_t* list = t->list[c];
  const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(list, b, 256));
  uint8_t r = hit ? static_cast<uint8_t>(hit - list) : 0;
  if (rank) *rank = r;
  if (hit) ExtMtfDecode(t, c, r);
  return 1;
}

void ExtFavDistances(int32_t rowBytes, int32_t n, int64_t out[8]) {
  int64_t N = n, R = rowBytes;
  out[0] = N;
  out[1] = 2 * N;
  out[2] = 3 * N;
  if (5 * N < R) {
    out[3] = R - N;
    out[4] = R;
    out[5] = R + N;
    out[6] = R + 2 * N;
    out[7] = 2 * R;
  } else {
    for (int i = 3; i < 8; ++i) out[i] = (i + 1) * N;
  }
}

ExtDecodeError ExtDecode(void* out, uint32_t flags, const uint8_t* memBase, FILE* stream, int64_t offset,
                         uint32_t decodedSize, uint32_t storedSize, int32_t rowBytes, int32_t bytesPerPixel,
                         uint8_t method) {
  if ((memBase == nullptr) == (stream == nullptr)) return EXT_DECODE_SOURCE;
  if (stream && !plat::FileSeek(stream, offset, SEEK_SET)) return EXT_DECODE_INPUT;
  if (!out) return EXT_DECODE_OK;
  const uint8_t* mem = memBase ? memBase + offset : nullptr;
  if (flags & EXT_DECODE_TO_BUFFER)
    return Run(static_cast<uint8_t*>(out), mem, stream, decodedSize, storedSize, rowBytes, bytesPerPixel, method);

  auto* handle = static_cast<plat::MemHandle*>(out);
  *handle = 0;
  // A coded item's decoded size is only a claim: a few stored bytes may
  // claim gigabytes. The output starts small and doubles while the input
  // keeps producing, so memory follows what the input really gives.
  const uint32_t n = (rowBytes != -1 && bytesPerPixel > 0) ? static_cast<uint32_t>(bytesPerPixel) : 1;
  const bool coded = !(method & EXT_METHOD_STORED) && storedSize != 0 && decodedSize > n;
  uint32_t cap = coded ? std::min(decodedSize, kExtGrowStart) : decodedSize;
  for (;;) {
    plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, cap);
    if (!h) return EXT_DECODE_NOMEMORY;
    auto* dst = static_cast<uint8_t*>(plat::MemLock(h));
    if (!dst) {
      plat::MemFree(h);
      return EXT_DECODE_NOMEMORY;
    }
    ExtDecodeError r = Run(dst, mem, stream, cap, storedSize, rowBytes, bytesPerPixel, method);
    plat::MemUnlock(h);
    if (r == EXT_DECODE_OK && cap == decodedSize) {
      *handle = h;
      return r;
    }
    plat::MemFree(h);
    // Output filled (or a match ran past it) before the claimed end: try
    // again with twice the room. Any other failure is final.
    if (cap == decodedSize || (r != EXT_DECODE_OK && r != EXT_DECODE_MATCH)) return r;
    // A few bytes can truly expand without end (a match length has no
    // limit): the growth stops at the largest item the game can have.
    if (cap >= kExtDecodedMax) return EXT_DECODE_NOMEMORY;
    cap = static_cast<uint32_t>(std::min<uint64_t>(decodedSize, uint64_t{cap} * 2));
    if (stream && !plat::FileSeek(stream, offset, SEEK_SET)) return EXT_DECODE_INPUT;
  }
}

ExtDecodeError ExtDecodeMem(uint8_t* out, const uint8_t* stored, uint32_t decodedSize, uint32_t storedSize,
                            int32_t rowBytes, int32_t bytesPerPixel, uint8_t method) {
  return ExtDecode(out, EXT_DECODE_TO_BUFFER, stored, nullptr, 0, decodedSize, storedSize, rowBytes, bytesPerPixel,
                   method);
}

ExtDecodeError ExtDecodeStream(uint8_t* out, FILE* stream, int64_t offset, uint32_t decodedSize, uint32_t storedSize,
                               int32_t rowBytes, int32_t bytesPerPixel, uint8_t method) {
  return ExtDecode(out, EXT_DECODE_TO_BUFFER, nullptr, stream, offset, decodedSize, storedSize, rowBytes, bytesPerPixel,
                   method);
}

}  // namespace pack
