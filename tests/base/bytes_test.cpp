// Little-endian fields: byte order, bounds and the reader's overrun flag.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// The last byte has its top bit set, so the signed reads that reach it must come out negative.
constexpr std::array<uint8_t, 8> kBytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

TEST(Bytes, LittleEndianAtAPointer) {
  EXPECT_EQ(base::Get8(kBytes.data()), 0x01u);
  EXPECT_EQ(base::Get16(kBytes.data()), 0x0201u);
  EXPECT_EQ(base::Get32(kBytes.data()), 0x04030201u);
  EXPECT_EQ(base::Get64(kBytes.data()), 0x8807060504030201ull);
  // Bytes 07 88 make 0x8807, which is -30713 as a signed 16-bit value.
  EXPECT_EQ(base::GetI16(kBytes.data() + 6), static_cast<int16_t>(0x8807));
  EXPECT_EQ(base::GetI32(kBytes.data() + 4), static_cast<int32_t>(0x88070605u));
  std::array<uint8_t, 8> out{};
  base::Put64(out.data(), 0x8807060504030201ull);
  EXPECT_EQ(out, kBytes);
  out.fill(0);
  // Odd offsets, so the fields are unaligned; bytes 0 and 7 must stay 0, which shows that nothing
  // is written outside them.
  base::Put16(out.data() + 1, 0xBEEF);
  base::Put32(out.data() + 3, 0xCAFEF00Du);
  EXPECT_EQ(out, (std::array<uint8_t, 8>{0, 0xEF, 0xBE, 0x0D, 0xF0, 0xFE, 0xCA, 0}));
}

TEST(Bytes, SpanFormsRefuseWhatDoesNotFit) {
  const std::vector<uint8_t> b(kBytes.begin(), kBytes.end());
  struct Case {
    size_t at;
    uint32_t get16, get32;
  } cases[] = {{0, 0x0201, 0x04030201}, {4, 0x0605, 0x88070605}, {5, 0x0706, 0}, {6, 0x8807, 0}, {7, 0, 0}, {8, 0, 0},
               {SIZE_MAX, 0, 0}};
  // At offset 5 two bytes fit but four would need a ninth, so only the 32-bit read gives 0.
  // SIZE_MAX catches a bounds check that adds the width to the offset and wraps.
  for (const Case& c : cases) {
    EXPECT_EQ(base::Get16(b, c.at), c.get16) << c.at;
    EXPECT_EQ(base::Get32(b, c.at), c.get32) << c.at;
  }
  EXPECT_EQ(base::Get64(b, 0), 0x8807060504030201ull);
  EXPECT_EQ(base::Get64(b, 1), 0u);
  std::vector<uint8_t> w(6, 0xAA);
  EXPECT_TRUE(base::Put32(w, 2, 0x11223344u));
  EXPECT_FALSE(base::Put32(w, 3, 0));
  EXPECT_FALSE(base::Put16(w, SIZE_MAX, 0));
  EXPECT_FALSE(base::Put64(w, 0, 0));
  // Only the accepted write at offset 2 shows; the refused ones must not leave part of a value
  // behind.
  EXPECT_EQ(w, (std::vector<uint8_t>{0xAA, 0xAA, 0x44, 0x33, 0x22, 0x11}));
}

TEST(Bytes, AppendGrowsInOrder) {
  std::vector<uint8_t> out;
  base::Append8(out, 0x01);
  base::Append16(out, 0x0302);
  base::Append32(out, 0x07060504u);
  base::Append64(out, 0x0F0E0D0C0B0A0908ull);
  ASSERT_EQ(out.size(), 15u);
  // The appended values are chosen so that the bytes count up from 1, and any swapped byte or
  // field breaks the run.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i + 1) << i;
}

TEST(Bytes, ReaderReadsInOrderAndFlagsAnOverrun) {
  base::ByteReader r(kBytes);
  EXPECT_EQ(r.U8(), 0x01u);
  EXPECT_EQ(r.U16(), 0x0302u);
  EXPECT_EQ(r.Bytes(2).size(), 2u);
  // 1 + 2 + 2 bytes have been taken.
  EXPECT_EQ(r.Pos(), 5u);
  EXPECT_EQ(r.Left(), 3u);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.U32(), 0u);  // 3 bytes left
  EXPECT_FALSE(r.Ok());
  // The failed read also gives up the 3 bytes that were left.
  EXPECT_EQ(r.Left(), 0u);
  r.Seek(0);
  EXPECT_EQ(r.U8(), 0u);  // an overrun stays
  EXPECT_FALSE(r.Ok());

  base::ByteReader s(kBytes, 4);
  EXPECT_EQ(s.I32(), static_cast<int32_t>(0x88070605u));
  EXPECT_TRUE(s.Ok());
  // One past the end position of 8, so the seek alone raises the flag without any read.
  s.Seek(9);
  EXPECT_FALSE(s.Ok());
  base::ByteReader past(kBytes, 9);
  EXPECT_FALSE(past.Ok());
  EXPECT_TRUE(past.Bytes(0).empty());
}

}  // namespace
