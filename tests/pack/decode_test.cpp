/*
 * Runs hand-made streams, encoded data and damaged data through the ext decoder and checks its
 * result codes and output bytes. StreamBuilder turns strings of bits and whole bytes into stored
 * data, Mem hands that to ExtDecodeMem, and RefDecode works out the expected answer one bit at a
 * time. Later tests reach the decoder through ExtDecode and ExtDecodeStream, with handles and
 * files, and end with two decodes in parallel. Result 0 is success, 12 a literal whose bits match
 * no code, 13 an impossible match or pixel size, 14 a wrong choice of source and 15 input that
 * runs out.
 */
#include "pack/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "pack/encode.h"
#include "packtest.h"
#include "platform/memory.h"

namespace {

using namespace pack;
using packtest::kVariants;

// Writes the byte stream as the decoder reads it: bits into buffer bytes
// placed where the decoder takes them, whole bytes between them.
struct StreamBuilder {
  std::vector<uint8_t> out;
  // Index of the byte now taking bits. An index survives the reallocation push_back can cause; a
  // pointer would not.
  size_t bufPos = 0;
  int used = 8;
  // Opens the first bit byte straight after the prefix, before a bit is written, because the
  // decoder loads one there before it looks at the first item.
  explicit StreamBuilder(std::vector<uint8_t> prefix) : out(std::move(prefix)) {
    bufPos = out.size();
    out.push_back(0);
    used = 0;
  }
  StreamBuilder& Bits(const char* bits) {
    for (const char* p = bits; *p; ++p) {
      if (*p == ' ') continue;
      // A new bit byte is reserved only when a ninth bit arrives, so a Byte call after exactly
      // eight bits lands ahead of it. The decoder refills just as late; reserving early would swap
      // the two bytes.
      if (used == 8) {
        bufPos = out.size();
        out.push_back(0);
        used = 0;
      }
      // Bits fill from the top: with used at 0 the mask is 0x80, at 3 it is 0x10.
      if (*p == '1') out[bufPos] |= static_cast<uint8_t>(0x80 >> used);
      ++used;
    }
    return *this;
  }
  // Appends at the end and leaves bufPos alone, so later bits still go into the earlier bit byte.
  // kA, then Bits "0 1", Byte 0 and Bits "1" give 41 00 00 00 60 00.
  StreamBuilder& Byte(uint8_t b) {
    out.push_back(b);
    return *this;
  }
};

// The decoder exactly as described, one bit and one probe at a time, for
// differential checks.
int RefDecode(std::vector<uint8_t>& out, const std::vector<uint8_t>& in, uint32_t size, int32_t rowBytes, int32_t bpp,
              uint8_t method) {
  out.assign(size, 0);
  bool image = rowBytes != -1 && bpp != -1;
  if (image && bpp < 1) return 13;
  // Count of raw bytes at the front: one pixel in image mode, otherwise a single byte.
  uint32_t n = image ? uint32_t(bpp) : 1;
  int64_t fav[8] = {};
  if (image) ExtFavDistances(rowBytes, bpp, fav);
  // Plain copy for the stored flag, and for items no longer than the raw prefix. An empty input
  // counts as long enough here, so it succeeds and leaves the output zeroed.
  if ((method & 0x80) || in.empty() || size <= n) {
    size_t avail = in.empty() ? size : in.size();
    if (avail < size) return 15;
    std::copy(in.begin(), in.begin() + std::min<size_t>(size, in.size()), out.begin());
    return 0;
  }
  size_t ip = 0;
  uint32_t buf = 0;
  int left = 0;
  auto byte = [&](uint32_t& b) {
    if (ip >= in.size()) return false;
    b = in[ip++];
    return true;
  };
  // Refills only when a bit is asked for and none is left. Refilling right after the eighth bit
  // would take a byte that belongs to a literal or an offset.
  auto bit = [&](uint32_t& b) {
    if (left == 0) {
      if (!byte(buf)) return false;
      left = 8;
    }
    --left;
    b = (buf >> left) & 1;
    return true;
  };
  uint32_t b;
  for (uint32_t i = 0; i < n; ++i) {
    if (!byte(b)) return 15;
    out[i] = uint8_t(b);
  }
  // The raw prefix is padded to a multiple of four: n = 1 skips three bytes, n = 3 skips one, n =
  // 4 none.
  for (uint32_t i = n; i % 4; ++i)
    if (!byte(b)) return 15;
  bool mtf = method & 4, huff = mtf || (method & 2);
  uint8_t lengths[256] = {};
  if (huff)
    for (int k = 0; k < 128; ++k) {
      if (!byte(b)) return 15;
      lengths[2 * k] = b & 15;
      lengths[2 * k + 1] = uint8_t(b >> 4);
    }
  // Loaded before the first item, so data that stops after the prefix is an input error even
  // though no item was begun.
  if (!byte(buf)) return 15;
  left = 8;
  // Indexed by the code shifted to the top of 15 bits, holding its length and symbol. Length 0
  // marks an empty slot.
  std::vector<std::pair<uint8_t, uint8_t>> table(32768, {0, 0});
  if (huff)
    for (int s = 0; s < 256; ++s) {
      if (!lengths[s]) continue;
      uint32_t c = 0;
      for (int i = 0; i < lengths[s]; ++i) {
        if (!bit(b)) return 15;
        c = c * 2 + b;
      }
      // Only the first slot of a code is filled: code 1 of length 1 goes to 0x4000, code 01 of
      // length 2 to 0x2000.
      table[c << (15 - lengths[s])] = {lengths[s], uint8_t(s)};
    }
  auto mtfTable = std::make_unique<ExtMtfTable>();
  ExtMtfInit(mtfTable.get());
  bool plainShort = method & 8;
  uint64_t pos = n;
  for (;;) {
    if (!bit(b)) return 15;
    if (b) {
      uint32_t v;
      if (!huff) {
        if (!byte(v)) return 15;
      } else {
        uint32_t index = 0, weight = 0x4000;
        int found = -1;
        for (int len = 1; len <= 15; ++len, weight >>= 1) {
          if (!bit(b)) return 15;
          if (b) index |= weight;
          // The length must match as well as the index, because a 0 bit leaves the index as it
          // was: 0 and 00 both look at slot 0.
          if (table[index].first == len) {
            found = table[index].second;
            break;
          }
        }
        if (found < 0) return 12;
        v = uint32_t(found);
        // With move-to-front the coded symbol is a rank, looked up in the list chosen by the byte
        // n places back, which in image mode is the same channel of the previous pixel.
        if (mtf) v = ExtMtfDecode(mtfTable.get(), out[pos - n], uint8_t(v));
      }
      out[pos++] = uint8_t(v);
      if (pos == size) return 0;
      continue;
    }
    uint64_t dist = 0, base = 0;
    bool explicitOff = !image;
    if (image && (method & 1)) {
      if (!bit(b)) return 15;
      explicitOff = b;
    }
    if (explicitOff) {
      bool wide = false;
      if (!plainShort) {
        if (!bit(b)) return 15;
        wide = !b;
      }
      uint32_t o, hi;
      if (!byte(o)) return 15;
      if (wide) {
        if (!byte(hi)) return 15;
        o |= hi << 8;
      }
      // The stored offset is one less than the distance, so offset 0 means the byte just written.
      dist = o + 1;
      base = wide ? 3 : 2;
    } else {
      uint32_t i = 0;
      for (int k = 0; k < 3; ++k) {
        if (!bit(b)) return 15;
        i = i * 2 + b;
      }
      dist = uint64_t(fav[i]);
      base = n == 1 ? 2 : 1;
    }
    if (!bit(b)) return 15;
    uint64_t len = base;
    if (!b) {
      // Longer lengths count bits up to and including the first 1, then read that many bits below
      // a leading 1. Bits 0 1 1 give cnt = 1 and value = 3, so with base 2 the length is 3 - 1 + 2
      // = 4.
      int cnt = 0;
      do {
        if (!bit(b)) return 15;
        ++cnt;
      } while (!b);
      uint64_t value = 1;
      for (int k = 0; k < cnt; ++k) {
        if (!bit(b)) return 15;
        // Stops growing past 2^40, which already exceeds a 32-bit size, so a very long code cannot
        // wrap round to a small length. The bits are still consumed, so running out of input keeps
        // its own result.
        value = value > (1ull << 40) ? value : value * 2 + b;
      }
      len = value - 1 + base;
    }
    // Tested before a byte is copied; subtracting pos from size avoids the overflow that pos + len
    // could have.
    if (len > size - pos || dist > pos) return 13;
    // Byte by byte in rising order, since source and target may overlap: distance 1 repeats one
    // byte.
    for (uint64_t k = 0; k < len; ++k, ++pos) out[pos] = out[pos - dist];
    if (pos == size) return 0;
  }
}

ExtDecodeError Mem(std::vector<uint8_t>& out, const std::vector<uint8_t>& in, uint32_t size, uint8_t method,
                   int32_t rowBytes = -1, int32_t bpp = -1) {
  // The fill value makes a byte the decoder failed to write show up in the comparison.
  out.assign(size, 0xCD);
  return ExtDecodeMem(out.data(), in.data(), size, static_cast<uint32_t>(in.size()), rowBytes, bpp, method);
}

const std::vector<uint8_t> kA = {0x41, 0, 0, 0};  // raw byte 'A' and padding

TEST(ExtDecode, FixedSequences) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stored;
    uint32_t size;
    uint8_t method;
    ExtDecodeError want;
    std::vector<uint8_t> out;
  };
  // The short match cases put all their bits before the offset byte, because those bits share the
  // one bit byte that comes first. The last two differ in where they stop: the first runs out
  // while reading the length, the second has all 73 value bits and fails on the size.
  std::vector<Case> cases = {
      {"literal byte beyond the stored size", {0x41, 0, 0, 0, 0x80}, 2, 0x00, 15, {}},
      {"one literal", {0x41, 0, 0, 0, 0x80, 0x42}, 2, 0x00, 0, {0x41, 0x42}},
      {"offset 0 repeats the byte just written", StreamBuilder(kA).Bits("0 0 0 1 00").Byte(0x00).out, 6, 0x08, 0,
       std::vector<uint8_t>(6, 0x41)},
      {"length bits 0 1 1 with base 2 give 4", StreamBuilder(kA).Bits("0 0 1 1").Byte(0).out, 5, 0x08, 0,
       std::vector<uint8_t>(5, 0x41)},
      {"length bit 1 gives the base length", StreamBuilder(kA).Bits("0 1").Byte(0).out, 3, 0x08, 0,
       std::vector<uint8_t>(3, 0x41)},
      {"match ending at the decoded size", StreamBuilder(kA).Bits("0 0 1 1").Byte(0).out, 5, 0x08, 0,
       std::vector<uint8_t>(5, 0x41)},
      {"match one byte longer than the space", StreamBuilder(kA).Bits("0 0 1 1").Byte(0).out, 4, 0x08, 13, {}},
      {"source before the output", StreamBuilder(kA).Bits("0 1").Byte(1).out, 3, 0x08, 13, {}},
      {"8-bit offset in the 16-bit mode", StreamBuilder(kA).Bits("0 1 1").Byte(0).out, 3, 0x00, 0,
       std::vector<uint8_t>(3, 0x41)},
      {"16-bit offset, base 3", StreamBuilder(kA).Bits("0 0 1").Byte(0).Byte(0).out, 4, 0x00, 0,
       std::vector<uint8_t>(4, 0x41)},
      {"offset byte missing", StreamBuilder(kA).Bits("0 0 1").Byte(0).out, 4, 0x00, 15, {}},
      {"no byte stream at all", kA, 2, 0x00, 15, {}},
      {"stored plain copies only the decoded size", {1, 2, 3, 4, 5}, 3, 0x80, 0, {1, 2, 3}},
      {"stored plain shorter than the decoded size", {1, 2}, 3, 0x80, 15, {}},
      {"endless length code",
       StreamBuilder(kA).Bits("0").Byte(0).Bits(("0" + std::string(40, '0') + "1").c_str()).out,
       100,
       0x08,
       15,
       {}},
      {"length beyond 64 bits",
       StreamBuilder(kA).Bits("0").Byte(0).Bits(("0" + std::string(72, '0') + "1" + std::string(73, '1')).c_str()).out,
       100,
       0x08,
       13,
       {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(Mem(out, c.stored, c.size, c.method), c.want) << c.what;
    if (c.want == 0) {
      EXPECT_EQ(out, c.out) << c.what;
    }
    std::vector<uint8_t> ref;
    // The reference is held to the same hand-worked codes, so it can be relied on where no fixed
    // answer is known.
    EXPECT_EQ(RefDecode(ref, c.stored, c.size, -1, -1, c.method), c.want) << c.what;
  }
}

TEST(ExtDecode, SixteenBitOffsetIsLowByteFirst) {
  // 0x1235 bytes of 'A', then a match at offset 0x1234 (bytes 34 12) that
  // reaches back to the first byte; read high byte first it would lie before
  // the output.
  StreamBuilder s(kA);
  // length 0x1234 with base 2: value 0x1233 = 1 0010 0011 0011 (13 bits).
  s.Bits("0 1").Byte(0).Bits("0 000000000001 001000110011");
  // Offset 0x1234 is distance 0x1235, exactly the 1 + 0x1234 bytes written so far, and the closing
  // 1 takes the base length 3.
  s.Bits("0 0").Byte(0x34).Byte(0x12).Bits("1");
  std::vector<uint8_t> out;
  ASSERT_EQ(Mem(out, s.out, 1 + 0x1234 + 3, 0x00), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(1 + 0x1234 + 3, 0x41));
}

TEST(ExtDecode, FavouriteDistances) {
  struct Case {
    int32_t rowBytes, n;
    int64_t want[8];
  };
  // Row 64 with n = 3 shows the pattern: three pixels to the left, four around the row above, then
  // two rows up. In the short rows of 12 and 5 the expected values are simply the first eight
  // multiples of n.
  const Case cases[] = {
      {12, 3, {3, 6, 9, 12, 15, 18, 21, 24}},
      {64, 3, {3, 6, 9, 61, 64, 67, 70, 128}},
      {16, 1, {1, 2, 3, 15, 16, 17, 18, 32}},
      {5, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    int64_t got[8];
    ExtFavDistances(c.rowBytes, c.n, got);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c.want[i]) << c.rowBytes << " " << c.n << " " << i;
  }
  // Image mode, N = 3, rowBytes 64: favourite 7 copies from 128 bytes back,
  // with base length 1.
  std::vector<uint8_t> stored = {1, 2, 3, 0};
  StreamBuilder s(stored);
  // Three raw bytes and 125 literals make 128, just enough for the match to reach the first byte.
  for (int i = 0; i < 125; ++i) s.Bits("1").Byte(static_cast<uint8_t>(i + 4));
  s.Bits("0 111 1");
  std::vector<uint8_t> out;
  ASSERT_EQ(Mem(out, s.out, 129, 0x00, 64, 3), 0);
  EXPECT_EQ(out[128], 1);
  // The same item one byte short of the distance: source before the output.
  std::vector<uint8_t> s2 = {1, 2, 3, 0};
  StreamBuilder t(s2);
  for (int i = 0; i < 124; ++i) t.Bits("1").Byte(static_cast<uint8_t>(i + 4));
  t.Bits("0 111 1");
  EXPECT_EQ(Mem(out, t.out, 128, 0x00, 64, 3), 13);
}

TEST(ExtDecode, HuffmanLiterals) {
  // 'A' and 'B' with one-bit codes 0 and 1.
  std::vector<uint8_t> stored = {'X', 0, 0, 0};
  std::vector<uint8_t> table(128, 0);
  // Each table byte covers two symbols, the even one in the low half: byte 0x20 holds 0x40 and
  // 0x41.
  table[0x20] = 0x10;  // symbol 0x41: length 1
  table[0x21] = 0x01;  // symbol 0x42: length 1
  stored.insert(stored.end(), table.begin(), table.end());
  StreamBuilder s(stored);
  // Codes come first, in symbol order; then each literal is a 1 followed by its code, so 1 1 is
  // 'B' and 1 0 is 'A'.
  s.Bits("0 1").Bits("1 1 1 0");
  std::vector<uint8_t> out;
  ASSERT_EQ(Mem(out, s.out, 3, 0x02), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{'X', 'B', 'A'}));

  // Every length 0: the literal has no code.
  std::vector<uint8_t> none = {'X', 0, 0, 0};
  none.resize(4 + 128, 0);
  // One literal bit and then 31 zero bits, more than the 15 a code may take, so the result is a
  // missing code and not missing input.
  none.insert(none.end(), {0x80, 0, 0, 0});
  EXPECT_EQ(Mem(out, none, 2, 0x02), 12);
  EXPECT_EQ(Mem(out, none, 2, 0x04), 12);

  // Codes that are no prefix code: the shortest entry of a prefix wins, and a
  // later symbol in the same slot replaces an earlier one.
  std::vector<uint8_t> odd = {'X', 0, 0, 0};
  std::vector<uint8_t> t2(128, 0);
  t2[0x20] = 0x21;  // 0x40: length 1, 0x41: length 2
  t2[0x21] = 0x01;  // 0x42: length 1
  odd.insert(odd.end(), t2.begin(), t2.end());
  StreamBuilder s2(odd);
  s2.Bits("1 01 0");        // 0x40 = 1, 0x41 = 01, 0x42 = 0 (replaces nothing: slot of 0x41 differs)
  // Because 0 is already a whole code, 01 is never reached: the bits split into 1 0, 1 0 and 1 1,
  // giving X, 0x42, 0x42, 0x40, and the last bit is left over.
  s2.Bits("1 0 1 01 1 1");  // items: 0 -> 0x42; 01 -> 0x42 then bit 1...
  std::vector<uint8_t> ref;
  ExtDecodeError got = Mem(out, s2.out, 4, 0x02);
  EXPECT_EQ(got, RefDecode(ref, s2.out, 4, -1, -1, 0x02));
  if (got == 0) {
    EXPECT_EQ(out, ref);
  }
}

TEST(ExtDecode, MoveToFrontLists) {
  auto t = std::make_unique<ExtMtfTable>();
  ExtMtfInit(t.get());
  EXPECT_EQ(t->list[0][0], 255);
  EXPECT_EQ(t->list[0][255], 0);
  EXPECT_EQ(t->list[3][0], 252);
  EXPECT_EQ(t->list[255][1], 255);  // (255 - 255 - 1) mod 256
  // Rank 2 of 255, 254, 253 is 253; it moves to the front and the two before it slide down one
  // place.
  EXPECT_EQ(ExtMtfDecode(t.get(), 0, 2), 253);
  EXPECT_EQ(t->list[0][0], 253);
  EXPECT_EQ(t->list[0][1], 255);
  EXPECT_EQ(t->list[0][2], 254);
  uint8_t rank = 99;
  EXPECT_EQ(ExtMtfEncode(t.get(), 0, 254, &rank), 1);
  EXPECT_EQ(rank, 2);
  EXPECT_EQ(t->list[0][0], 254);
}

TEST(ExtDecode, InterfaceRules) {
  std::vector<uint8_t> stored = {0x41, 0, 0, 0, 0x80, 0x42};
  uint8_t buf[2];
  FILE* f = packtest::StreamWith(stored, 0);
  ASSERT_NE(f, nullptr);
  // Neither or both sources.
  EXPECT_EQ(ExtDecode(buf, EXT_DECODE_TO_BUFFER, nullptr, nullptr, 0, 2, 6, -1, -1, 0), 14);
  EXPECT_EQ(ExtDecode(buf, EXT_DECODE_TO_BUFFER, stored.data(), f, 0, 2, 6, -1, -1, 0), 14);
  // A null out does nothing.
  EXPECT_EQ(ExtDecode(nullptr, 0, stored.data(), nullptr, 0, 2, 6, -1, -1, 0), 0);
  // A new block through the handle; freed again on failure.
  size_t live = plat::MemLiveCount();
  plat::MemHandle h = 0;
  ASSERT_EQ(ExtDecode(&h, 0, stored.data(), nullptr, 0, 2, 6, -1, -1, 0), 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(plat::MemLockCount(h), 0u);
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  EXPECT_EQ(p[0], 0x41);
  EXPECT_EQ(p[1], 0x42);
  plat::MemFree(h);
  // A value that is no real handle, so the test sees that failure clears it.
  h = 77;
  EXPECT_EQ(ExtDecode(&h, 0, stored.data(), nullptr, 0, 3, 6, -1, -1, 0), 15);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(plat::MemLiveCount(), live);
  // Stream input: the same item behind 5 other bytes.
  std::fclose(f);
  f = packtest::StreamWith(stored, 5);
  EXPECT_EQ(ExtDecodeStream(buf, f, 5, 2, 6, -1, -1, 0), 0);
  EXPECT_EQ(buf[1], 0x42);
  // Stored bytes missing from the file end are an input error.
  // A block read that returns less than asked is an input error.
  EXPECT_EQ(ExtDecodeStream(buf, f, 5, 2, 60, -1, -1, 0), 15);
  // The file holds 5 + 6 = 11 bytes, so only five are left from position 6.
  EXPECT_EQ(ExtDecodeStream(buf, f, 6, 2, 6, -1, -1, 0), 15);
  std::fclose(f);
}

TEST(ExtDecode, AgreesWithTheReferenceOnDamagedItems) {
  std::mt19937 rng(11);
  auto data = packtest::TextLike(3000, 5);
  auto pic = packtest::PictureLike(3000);
  for (const auto& v : kVariants) {
    int32_t rb = v.image ? packtest::kPicRowBytes : -1, bpp = v.image ? packtest::kPicBpp : -1;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(ExtEncode(v.image ? pic : data, v.method, rb, bpp, stored));
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> bad = stored;
      int flips = 1 + static_cast<int>(rng() % 4);
      // The xor value is 1 to 255, so each single hit changes its byte.
      for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      // Every third round also cuts the data, to at least one byte, since an empty input would
      // count as a plain copy.
      if (round % 3 == 0) bad.resize(rng() % bad.size() + 1);
      // Every fifth round may ask for up to 99 bytes more than were encoded.
      uint32_t size = round % 5 == 0 ? 3000 + rng() % 100 : 3000;
      std::vector<uint8_t> out, ref;
      ExtDecodeError got = Mem(out, bad, size, v.method, rb, bpp);
      ExtDecodeError want = RefDecode(ref, bad, size, rb, bpp, v.method);
      ASSERT_EQ(got, want) << "variant " << v.id << " round " << round;
      if (got == 0) {
        ASSERT_EQ(out, ref) << "variant " << v.id << " round " << round;
      }
      FILE* f = packtest::StreamWith(bad, 3);
      std::vector<uint8_t> sout(size);
      ASSERT_EQ(ExtDecodeStream(sout.data(), f, 3, size, static_cast<uint32_t>(bad.size()), rb, bpp, v.method), want)
          << "variant " << v.id << " round " << round;
      if (got == 0) {
        ASSERT_EQ(sout, ref);
      }
      std::fclose(f);
    }
  }
}

TEST(ExtDecode, DecodesOnTwoThreadsAtOnce) {
  // Each decode has its own move-to-front lists.
  auto a = packtest::TextLike(200000, 7), b = packtest::Random(200000, 8);
  std::vector<uint8_t> sa, sb;
  ASSERT_TRUE(ExtEncode(a, 0x04, -1, -1, sa));
  ASSERT_TRUE(ExtEncode(b, 0x04, -1, -1, sb));
  bool okA = true, okB = true;
  // Reports through its own flag, which the main thread reads only after join, so the threads
  // share no written data here.
  auto run = [](const std::vector<uint8_t>& src, const std::vector<uint8_t>& st, bool& ok) {
    std::vector<uint8_t> out(src.size());
    for (int i = 0; i < 20 && ok; ++i) {
      ok = ExtDecodeMem(out.data(), st.data(), static_cast<uint32_t>(src.size()), static_cast<uint32_t>(st.size()), -1,
                        -1, 0x04) == 0 &&
           out == src;
    }
  };
  std::thread ta(run, std::cref(a), std::cref(sa), std::ref(okA));
  std::thread tb(run, std::cref(b), std::cref(sb), std::ref(okB));
  ta.join();
  tb.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
}

}  // namespace
