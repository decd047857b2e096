/*
 * Encodes generated text, noise and pictures with the fifteen variants and decodes the result from
 * memory and from a file, expecting the input back. Further tests read the encoder's statistics to
 * see that a variant really uses the elements its method byte allows, and call ExtHuffLengths
 * directly with counts chosen to strain its length limit. The last covers plain storage, a refused
 * pixel size and an item of one pixel.
 */
#include "pack/encode.h"

#include <gtest/gtest.h>

#include "pack/decode.h"
#include "packtest.h"

namespace {

using namespace pack;
using packtest::kVariants;

struct Kind {
  const char* name;
  std::vector<uint8_t> (*make)(size_t);
};
// The wrappers supply the generators' default seeds, which a plain function pointer taking only a
// size could not.
const Kind kKinds[] = {
    {"text", [](size_t n) { return packtest::TextLike(n); }},
    {"random", [](size_t n) { return packtest::Random(n); }},
    {"picture", [](size_t n) { return packtest::PictureLike(n); }},
};

TEST(ExtEncode, RoundTripsEveryVariantFromMemoryAndStream) {
  // Sizes 0 to 5 straddle the raw prefix and its padding to four bytes; the large ones sit around
  // 2^15 and just above 2^16.
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 17, 1000, 32767, 32768, 32769, 65540, 100003};
  for (const Kind& kind : kKinds) {
    for (size_t n : sizes) {
      std::vector<uint8_t> data = kind.make(n);
      for (const auto& v : kVariants) {
        int32_t rb = v.image ? packtest::kPicRowBytes : -1, bpp = v.image ? packtest::kPicBpp : -1;
        std::vector<uint8_t> stored;
        ASSERT_TRUE(ExtEncode(data, v.method, rb, bpp, stored));
        auto what = [&] {
          return std::string(kind.name) + " size " + std::to_string(n) + " variant " + std::to_string(v.id);
        };
        // An empty item may have a null data pointer, so size 0 passes the address of a real byte
        // instead.
        static const uint8_t none = 0;
        const uint8_t* src = stored.empty() ? &none : stored.data();
        std::vector<uint8_t> out(n, 0xCD);
        ASSERT_EQ(ExtDecodeMem(out.data(), src, uint32_t(n), uint32_t(stored.size()), rb, bpp, v.method), 0) << what();
        ASSERT_EQ(out, data) << what();
        // Nine bytes of junk in front prove that the given file position is used.
        FILE* f = packtest::StreamWith(stored, 9);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> sout(n, 0xCD);
        ASSERT_EQ(ExtDecodeStream(sout.data(), f, 9, uint32_t(n), uint32_t(stored.size()), rb, bpp, v.method), 0)
            << what();
        std::fclose(f);
        ASSERT_EQ(sout, data) << what();
        // The encoder writes no byte the decoder does not take: one stored
        // byte fewer runs out of input.
        if (n > 4) {
          EXPECT_EQ(
              ExtDecodeMem(out.data(), stored.data(), uint32_t(n), uint32_t(stored.size() - 1), rb, bpp, v.method),
              EXT_DECODE_INPUT)
              << what();
        }
      }
    }
  }
}

TEST(ExtEncode, EveryVariantUsesItsCodingElements) {
  auto text = packtest::TextLike(120000);
  auto pic = packtest::PictureLike(120000);
  for (const auto& v : kVariants) {
    int32_t rb = v.image ? packtest::kPicRowBytes : -1, bpp = v.image ? packtest::kPicBpp : -1;
    for (const auto* data : {&text, &pic}) {
      std::vector<uint8_t> stored;
      ExtEncodeStats st;
      ASSERT_TRUE(ExtEncode(*data, v.method, rb, bpp, stored, &st));
      SCOPED_TRACE("variant " + std::to_string(v.id) + (data == &text ? " text" : " picture"));
      EXPECT_GT(st.literals, 0u);
      EXPECT_GT(st.matches, 0u);
      EXPECT_LT(stored.size(), data->size());
      // Move-to-front ranks are Huffman coded too, so either flag means a code table.
      bool huff = v.method & (EXT_METHOD_HUFFMAN | EXT_METHOD_MTF);
      if (huff)
        EXPECT_GT(st.codedSymbols, 1u);
      else
        EXPECT_EQ(st.codedSymbols, 0u);
      if (v.image)
        EXPECT_GT(st.favMatches, 0u);
      else
        EXPECT_EQ(st.favMatches, 0u);
      // Without image mode a match has no other way to name its distance; with it, explicit
      // offsets need their own flag.
      bool offsets = !v.image || (v.method & EXT_METHOD_OFFSETS);
      if (offsets)
        EXPECT_GT(st.offset8 + st.offset16, 0u);
      else
        EXPECT_EQ(st.offset8 + st.offset16, 0u);
      if (v.method & EXT_METHOD_SHORT) {
        EXPECT_EQ(st.offset16, 0u);
      }
      // Only the text is required to produce 16-bit offsets; for pictures no claim is made.
      if (data == &text && offsets && !(v.method & EXT_METHOD_SHORT)) {
        EXPECT_GT(st.offset16, 0u);
      }
    }
  }
}

TEST(ExtEncode, HuffmanLengthsStayWithinFifteenBits) {
  // Fibonacci counts make the deepest plain Huffman tree.
  uint64_t counts[256] = {};
  // Each merged pair weighs about as much as the next count, so the tree grows by one level per
  // symbol: 40 symbols would reach depth 39 without the limit.
  uint64_t a = 1, b = 1;
  for (int s = 0; s < 40; ++s) {
    counts[s] = a;
    uint64_t c = a + b;
    a = b;
    b = c;
  }
  uint8_t len[256];
  ExtHuffLengths(counts, 15, len);
  // Sum of 2^-length over the coded symbols; a prefix code exists only if it is at most 1. Lengths
  // 1, 2, 2 give exactly 1. With lengths up to 15 a double holds these sums without rounding.
  double kraft = 0;
  for (int s = 0; s < 256; ++s) {
    if (s < 40) {
      EXPECT_GE(len[s], 1);
      EXPECT_LE(len[s], 15);
    } else {
      EXPECT_EQ(len[s], 0);
    }
    if (len[s]) kraft += 1.0 / double(1u << len[s]);
  }
  EXPECT_LE(kraft, 1.0);
  // A limit below the depth of a balanced tree cannot be met: the balanced
  // tree is the answer.
  struct Tight {
    int symbols, maxBits, want;
  };
  // A balanced tree for 256 symbols is 8 deep and for 5 symbols 3 deep, so those limits give way;
  // 4 symbols just fit in 2 bits.
  for (const Tight& t : {Tight{256, 4, 8}, Tight{256, 0, 8}, Tight{5, 2, 3}, Tight{4, 2, 2}}) {
    uint64_t c[256] = {};
    // Steep counts push towards a deep tree; the remainder keeps the shift below 64 bits.
    for (int s = 0; s < t.symbols; ++s) c[s] = uint64_t(1) << (s % 40);
    ExtHuffLengths(c, t.maxBits, len);
    int deepest = 0;
    for (int s = 0; s < 256; ++s) deepest = std::max<int>(deepest, len[s]);
    EXPECT_EQ(deepest, t.want) << t.symbols << " symbols in " << t.maxBits << " bits";
  }
  // One symbol alone still gets a code.
  uint64_t one[256] = {};
  one[7] = 5;
  ExtHuffLengths(one, 15, len);
  // Length 0 would tell the decoder that the symbol has no code.
  EXPECT_EQ(len[7], 1);
}

TEST(ExtEncode, StoredAndShortItems) {
  std::vector<uint8_t> data = {1, 2, 3, 4};
  std::vector<uint8_t> stored;
  ASSERT_TRUE(ExtEncode(data, EXT_METHOD_STORED, -1, -1, stored));
  EXPECT_EQ(stored, data);
  // A row size is given, so this is image mode, where a pixel of 0 bytes is refused.
  EXPECT_FALSE(ExtEncode(data, 0, 16, 0, stored));
  // Four bytes of a 4-byte pixel are its raw bytes alone.
  ASSERT_TRUE(ExtEncode(data, 0x01, 16, 4, stored));
  std::vector<uint8_t> out(4);
  EXPECT_EQ(ExtDecodeMem(out.data(), stored.data(), 4, uint32_t(stored.size()), 16, 4, 0x01), 0);
  EXPECT_EQ(out, data);
}

}  // namespace
