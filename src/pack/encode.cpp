/*
 * Turns a byte span into the stored form that ExtDecode reads. ExtEncode first parses the whole
 * input into a list of tokens, then counts the literal symbols, gets code lengths from
 * ExtHuffLengths, and only then writes, because the code table stands ahead of the tokens. The
 * output is the first raw bytes padded to a multiple of four, the optional length table, and one
 * stream in which BitWriter mixes flag bits with whole bytes. The costs used in the parse and the
 * bits written at the end describe the same format and must change together.
 */
#include "pack/encode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <queue>

#include "pack/decode.h"

namespace pack {
namespace {

enum class Kind : uint8_t { Literal, Fav, Off8, Off16 };

// A literal carries len 1, so adding len moves the position past any kind of token.
struct Token {
  Kind kind;
  uint8_t fav;   // favourite index
  uint16_t off;  // explicit offset (distance - 1)
  uint32_t len;  // match length
};

constexpr int kHashBits = 16;
// Must stay a power of two, since positions are masked with kWindow - 1 to index the chain ring.
constexpr uint32_t kWindow = 65536;  // farthest 16-bit offset: distance 65536
constexpr int kChainDepth = 32;

// Needs three readable bytes at p. Different triples may share a hash; that costs only time, as
// MatchLen compares the real bytes.
inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Needs dist <= pos. The source may overlap the match: at distance 1 a run of equal bytes matches
// to its end.
inline uint64_t MatchLen(const uint8_t* data, uint64_t pos, uint64_t dist, uint64_t maxLen) {
  const uint8_t* a = data + pos;
  const uint8_t* b = a - dist;
  uint64_t n = 0;
  while (n + 8 <= maxLen) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    // On a little-endian machine the lowest differing bit lies in the first differing byte: 16
    // trailing zero bits mean two more equal bytes.
    if (x != y) return n + (std::countr_zero(x ^ y) >> 3);
    n += 8;
  }
  while (n < maxLen && a[n] == b[n]) ++n;
  return n;
}

// Bits of the length code for a length above the base.
inline int LengthBits(uint64_t len, uint32_t base) {
  if (len == base) return 1;
  uint64_t d = len - base + 1;
  int nb = std::bit_width(d) - 1;
  return 1 + nb + nb;
}

// Keeps an index to the current flag byte, not a pointer, because push_back may move the vector's
// storage.
struct BitWriter {
  std::vector<uint8_t>& out;
  size_t bufPos = 0;
  int used = 8;

  // The decoder takes the first buffer byte before anything else.
  void Start() {
    bufPos = out.size();
    out.push_back(0);
    used = 0;
  }
  void Bit(uint32_t b) {
    // The next flag byte is reserved only when a ninth bit arrives, so whole bytes written after
    // the eighth bit come before it.
    if (used == 8) {
      bufPos = out.size();
      out.push_back(0);
      used = 0;
    }
    if (b) out[bufPos] |= static_cast<uint8_t>(0x80 >> used);
    ++used;
  }
  void Bits(uint32_t v, int n) {
    for (int k = n - 1; k >= 0; --k) Bit((v >> k) & 1);
  }
  void Byte(uint32_t b) { out.push_back(static_cast<uint8_t>(b)); }
  // Writes exactly LengthBits(len, base) bits. For length 5 and base 2, d is 4 and nb is 2: a 0,
  // then 01 giving nb, then the low two bits 00. The top bit of d is implied.
  void Length(uint64_t len, uint32_t base) {
    if (len == base) {
      Bit(1);
      return;
    }
    Bit(0);
    uint64_t d = len - base + 1;
    int nb = std::bit_width(d) - 1;
    for (int k = 0; k < nb - 1; ++k) Bit(0);
    Bit(1);
    for (int k = nb - 1; k >= 0; --k) Bit(static_cast<uint32_t>((d >> k) & 1));
  }
};

}  // namespace

// Builds a tree, measures its depth and, while it is too deep, halves the counts and starts again.
// Halving rounds up, so a used symbol never drops to 0 and loses its code.
void ExtHuffLengths(const uint64_t counts[256], int maxBits, uint8_t lengths[256]) {
  std::memset(lengths, 0, 256);
  std::vector<uint64_t> freq(counts, counts + 256);
  int used = 0;
  for (int s = 0; s < 256; ++s) used += freq[s] != 0;
  if (used == 0) return;
  // A lone symbol would sit at the root with depth 0, which means "no code", so it is given one
  // bit.
  if (used == 1) {
    for (int s = 0; s < 256; ++s)
      if (freq[s]) lengths[s] = 1;
    return;
  }
  // Flattening ends at a balanced tree; a limit below its depth could never
  // be met.
  maxBits = std::max(maxBits, static_cast<int>(std::bit_width(static_cast<unsigned>(used - 1))));
  for (;;) {
    // Plain Huffman tree; node i < 256 are leaves.
    struct Node {
      uint64_t w;
      int id;
      // Equal weights are ordered by id, which makes the lengths the same on every run.
      bool operator>(const Node& o) const { return w != o.w ? w > o.w : id > o.id; }
    };
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    std::vector<int> parent(512, -1);
    for (int s = 0; s < 256; ++s)
      if (freq[s]) q.push({freq[s], s});
    // At most 255 merges follow, so ids end at 510 and fit the parent table.
    int next = 256;
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      parent[a.id] = parent[b.id] = next;
      q.push({a.w + b.w, next++});
    }
    int deepest = 0;
    uint8_t len[256] = {};
    for (int s = 0; s < 256; ++s) {
      if (!freq[s]) continue;
      int d = 0;
      for (int p = s; parent[p] >= 0; p = parent[p]) ++d;
      len[s] = static_cast<uint8_t>(d);
      deepest = std::max(deepest, d);
    }
    if (deepest <= maxBits) {
      std::memcpy(lengths, len, 256);
      return;
    }
    // Too deep: flatten the counts and build again.
    for (int s = 0; s < 256; ++s)
      if (freq[s]) freq[s] = (freq[s] + 1) / 2;
  }
}

// On failure stored is left empty and stats is not written. data must not view stored, which is
// cleared first.
bool ExtEncode(std::span<const uint8_t> data, uint8_t method, int32_t rowBytes, int32_t bytesPerPixel,
               std::vector<uint8_t>& stored, ExtEncodeStats* stats) {
  ExtEncodeStats st;
  stored.clear();
  if (data.size() >= (uint64_t(1) << 32)) return false;
  const bool image = rowBytes != -1 && bytesPerPixel != -1;
  if (image && bytesPerPixel < 1) return false;
  const uint32_t n = image ? static_cast<uint32_t>(bytesPerPixel) : 1;
  const uint64_t size = data.size();
  if ((method & EXT_METHOD_STORED) || size <= n) {
    stored.assign(data.begin(), data.end());
    if (stats) *stats = st;
    return true;
  }
  const uint8_t* d = data.data();
  const bool short8 = (method & EXT_METHOD_SHORT) != 0;
  const bool useFav = image;
  const bool useOffsets = !image || (method & EXT_METHOD_OFFSETS);
  const uint32_t favBase = n == 1 ? 2 : 1;
  int64_t fav[8] = {};
  if (image) ExtFavDistances(rowBytes, bytesPerPixel, fav);
  const uint64_t window = short8 ? 256 : kWindow;
  const int flagBits = image && useOffsets ? 1 : 0;  // favourite or explicit
  // One flag bit plus eight data bits. It is only an estimate for Huffman literals, whose code
  // lengths are unknown until the parse is done.
  const int literalBits = 9;

  // Greedy parse.
  std::vector<Token> tokens;
  tokens.reserve(size / 4 + 16);
  // head holds the newest position for each hash; prev links each position to the one before it
  // with the same hash.
  std::vector<int64_t> head(size_t(1) << kHashBits, -1);
  std::vector<int64_t> prev(kWindow, -1);
  auto insert = [&](uint64_t p) {
    if (p + 3 > size) return;
    uint32_t h = Hash3(d + p);
    prev[p & (kWindow - 1)] = head[h];
    head[h] = static_cast<int64_t>(p);
  };
  // The raw first bytes are valid match sources too.
  for (uint64_t p = 0; p < n; ++p) insert(p);
  uint64_t pos = n;
  while (pos < size) {
    const uint64_t maxLen = size - pos;
    Token best{Kind::Literal, 0, 0, 1};
    int64_t bestScore = 0;
    auto consider = [&](Kind kind, uint64_t dist, uint64_t len, uint32_t base, int headBits, uint8_t fi) {
      if (len < base) return;
      // Bits saved against sending literals. A plain 3-byte match at distance 100 with both offset
      // sizes allowed costs 1 + 9 + 3 = 13 bits against 27, scoring 14. Ties keep the earlier
      // candidate.
      int64_t score = int64_t(len) * literalBits - (1 + headBits + LengthBits(len, base));
      if (score > bestScore) {
        bestScore = score;
        best = {kind, fi, static_cast<uint16_t>(dist - 1), static_cast<uint32_t>(len)};
      }
    };
    if (useFav) {
      for (uint8_t i = 0; i < 8; ++i) {
        uint64_t dist = static_cast<uint64_t>(fav[i]);
        if (dist > pos) continue;
        uint64_t len = MatchLen(d, pos, dist, maxLen);
        consider(Kind::Fav, dist, len, favBase, flagBits + 3, i);
        if (len == maxLen) break;
      }
    }
    if (useOffsets && pos + 3 <= size && !(bestScore > 0 && best.len == maxLen)) {
      int64_t cand = head[Hash3(d + pos)];
      for (int depth = 0; depth < kChainDepth && cand >= 0; ++depth) {
        uint64_t dist = pos - static_cast<uint64_t>(cand);
        // The chain runs from newer to older positions, so all later distances are larger. With
        // 8-bit offsets the window is 256, and the Off16 case is never reached.
        if (dist > window) break;
        uint64_t len = MatchLen(d, pos, dist, maxLen);
        if (dist <= 256)
          consider(Kind::Off8, dist, len, 2, flagBits + (short8 ? 0 : 1) + 8, 0);
        else
          consider(Kind::Off16, dist, len, 3, flagBits + 1 + 16, 0);
        if (len == maxLen) break;
        int64_t nxt = prev[static_cast<uint64_t>(cand) & (kWindow - 1)];
        if (nxt >= cand) break;  // the slot was reused by a newer position
        cand = nxt;
      }
    }
    uint64_t step = bestScore > 0 ? best.len : 1;
    if (bestScore <= 0) best = {Kind::Literal, 0, 0, 1};
    tokens.push_back(best);
    // Inserting happens after the search, so a position never finds itself, and covers the whole
    // match so later matches can start inside it.
    for (uint64_t k = 0; k < step; ++k) insert(pos + k);
    pos += step;
  }

  // Literal symbols: bytes, or move-to-front ranks in output order.
  const bool mtf = (method & EXT_METHOD_MTF) != 0;
  const bool huff = mtf || (method & EXT_METHOD_HUFFMAN);
  std::vector<uint8_t> syms;
  uint64_t counts[256] = {};
  if (huff) {
    std::unique_ptr<ExtMtfTable> table;
    if (mtf) table.reset(ExtMtfInit(new ExtMtfTable));
    pos = n;
    for (const Token& t : tokens) {
      if (t.kind == Kind::Literal) {
        uint8_t s = d[pos];
        // Only literals update the lists, in output order; the context byte may itself come from a
        // match.
        if (mtf) ExtMtfEncode(table.get(), d[pos - n], d[pos], &s);
        syms.push_back(s);
        ++counts[s];
      }
      pos += t.len;
    }
  }
  uint8_t lengths[256] = {};
  uint32_t codes[256] = {};
  if (huff) {
    ExtHuffLengths(counts, kExtHuffBits, lengths);
    // Canonical codes: by length, then symbol.
    uint32_t code = 0;
    // Lengths 1, 2, 2 give the codes 0, 10, 11.
    for (int len = 1; len <= kExtHuffBits; ++len) {
      for (int s = 0; s < 256; ++s)
        if (lengths[s] == len) codes[s] = code++;
      code <<= 1;
    }
    for (int s = 0; s < 256; ++s) st.codedSymbols += lengths[s] != 0;
  }

  // Emit.
  stored.reserve(size / 2 + 256);
  stored.insert(stored.end(), d, d + n);
  while (stored.size() % 4) stored.push_back(0);
  if (huff) {
    // The even symbol takes the low four bits; the limit of 15 makes each length fit.
    for (int k = 0; k < 128; ++k) stored.push_back(static_cast<uint8_t>(lengths[2 * k] | (lengths[2 * k + 1] << 4)));
  }
  BitWriter w{stored};
  w.Start();
  if (huff) {
    for (int s = 0; s < 256; ++s)
      if (lengths[s]) w.Bits(codes[s], lengths[s]);
  }
  size_t lit = 0;
  pos = n;
  for (const Token& t : tokens) {
    if (t.kind == Kind::Literal) {
      w.Bit(1);
      if (huff) {
        uint8_t s = syms[lit++];
        w.Bits(codes[s], lengths[s]);
      } else {
        // A raw literal bypasses the flag byte and is appended whole.
        w.Byte(d[pos]);
      }
      ++st.literals;
      pos += 1;
      continue;
    }
    w.Bit(0);
    ++st.matches;
    uint32_t base;
    if (t.kind == Kind::Fav) {
      // This choice bit exists only when both favourites and explicit offsets are possible;
      // flagBits charged for it in the parse.
      if (flagBits) w.Bit(0);
      w.Bits(t.fav, 3);
      base = favBase;
      ++st.favMatches;
    } else {
      if (flagBits) w.Bit(1);
      if (t.kind == Kind::Off8) {
        if (!short8) w.Bit(1);
        w.Byte(t.off);
        base = 2;
        ++st.offset8;
      } else {
        w.Bit(0);
        w.Byte(t.off & 0xFF);
        w.Byte(t.off >> 8);
        base = 3;
        ++st.offset16;
      }
    }
    // base must equal the one passed to consider for this kind, since lengths are coded relative
    // to it.
    w.Length(t.len, base);
    pos += t.len;
  }
  // The stored size is a 32-bit field too.
  if (stored.size() >= (uint64_t(1) << 32)) {
    stored.clear();
    return false;
  }
  if (stats) *stats = st;
  return true;
}

}  // namespace pack
