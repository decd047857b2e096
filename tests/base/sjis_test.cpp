#include "base/sjis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace base;

TEST(Sjis, LeadBytes) {
  for (int c = 0; c < 256; ++c) {
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(SjisIsLead(static_cast<uint8_t>(c)), lead) << c;
  }
  EXPECT_EQ(SjisCharLen("\x82\xA0"), 2u);
  EXPECT_EQ(SjisCharLen("\x82"), 0u);  // a lead byte before the end ends the text
  EXPECT_EQ(SjisStrLen("ab\x82"), 2u);
  EXPECT_EQ(SjisStrLen("a\x95\x5C"
                       "b"),
            4u);
}

TEST(Sjis, StrCopyN) {
  struct Case {
    std::string src;
    size_t size;
    std::string want;
  } cases[] = {
      {"0123456789", 8, "0123456"},  // 10 bytes into 8 keep 7
      {"012345\x82\xA0"
       "89",
       8, "012345"},  // 7th byte a lead: 6 remain
      {"01234\x88\x9F"
       "789",
       8, "01234\x88\x9F"},  // trail byte 0x9F is not cut away
      {"0123\x88\x9F\x88\x9F", 8, "0123\x88\x9F"},
      {"short", 8, "short"},
      {"1234567", 8, "1234567"},  // exactly fits
      {"abc", 1, ""},
      {"ab\x82", 8, "ab"},  // a dangling lead byte is not a character
      {"\x95\x5C\x95\x5C", 4, "\x95\x5C"},
  };
  for (const Case& c : cases) {
    char dst[32];
    std::memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(StrCopyN(dst, c.src.c_str(), c.size), dst);
    EXPECT_EQ(std::string(dst), c.want) << c.src << " " << c.size;
    EXPECT_EQ(dst[c.size], 'Z');  // nothing written past size
  }
  char one = 'Z';
  StrCopyN(&one, "abc", 0);
  EXPECT_EQ(one, 'Z');
}

TEST(Sjis, CaseInsensitiveCompareNeverFoldsTrailBytes) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Scene01.QX2", "SCENE01.qx2", 0},
      {"abc", "abd", -1},
      {"abc", "ab", 1},
      {"\x83\x41", "\x83\x61", -1},  // ア vs a different character: trail bytes differ
      {"\x83\x61", "\x83\x41", 1},
      {"\x83\x41Z", "\x83\x41z", 0},  // outside the character, ASCII folds
      {"\x82\xA0", "\x82\xA0", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    int r = SjisStrICmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  // The bounded form counts a character that crosses n whole.
  EXPECT_EQ(SjisStrNICmp("\x83\x41x", "\x83\x61x", 1), -1);
  EXPECT_EQ(SjisStrNICmp("abcX", "ABCY", 3), 0);
}

TEST(Sjis, UpperAndSearches) {
  char s[] =
      "a\x83\x61"
      "b\\";
  SjisUpper(s);
  EXPECT_STREQ(s,
               "A\x83\x61"
               "B\\");
  const char* p =
      "x\\\x95\x5C"
      "y";
  EXPECT_EQ(SjisStrRChr(p, '\\'), p + 1);  // the 0x5C inside 表 is not a separator
  EXPECT_FALSE(SjisEndsWith("dir\x95\x5C", '\\'));
  EXPECT_TRUE(SjisEndsWith("dir\\", '\\'));
}

TEST(Sjis, FitLenReadsNoFurtherThanItsLimit) {
  // Only the first 4 bytes are valid memory for the reader here.
  const char field[4] = {'a', 'b', 'c', '\x82'};
  EXPECT_EQ(SjisFitLen(field, 4), 3u);
  const char whole[4] = {'a', 'b', '\x82', '\xA0'};
  EXPECT_EQ(SjisFitLen(whole, 4), 4u);
  EXPECT_EQ(SjisFitLen("abc", 0), 0u);
}
