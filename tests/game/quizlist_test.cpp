/*
 * Checks a quiz question store that is filled from Shift-JIS CSV text: how one field is cut out of
 * the bytes, how rows become questions, and how questions are drawn at random without repeats. The
 * fixture feeds strings straight to the parser and reads results back through the question getter,
 * the global QuizTable and the recorded message boxes. Loads append to that table, so a test that
 * parses twice builds on its earlier rows unless it resets in between. The last test goes through
 * the data-file loader instead, with a loose folder and an archive set.
 */
#include "game/core/quizlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/arcsearch.h"
#include "engine/random.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "pack/archive.h"
#include "pack/arcwrite.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

using namespace game;
using qztest::Sjis;

namespace {

// A view without ownership: the string must outlive the call that uses it. The length travels with
// it, so a field can be tested right up to the last byte of the input.
std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Gives each test an empty question table, a manual clock and an empty box record, and checks at
// the end that resetting the table returns the live memory blocks to the starting count.
class QuizListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MainReset();
    plat::ClockManual(true, 100000);
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({});
    qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
    QuizTableReset();
    // Counted after the reset, so that the baseline holds no table blocks. TearDown resets again
    // before it compares; a table block that the reset missed would show up as a difference.
    live_ = plat::MemLiveCount();
  }
  void TearDown() override {
    QuizTableReset();
    EXPECT_EQ(plat::MemLiveCount(), live_);
    plat::ClockManual(false);
    plat::MainReset();
  }
  static int32_t Parse(const std::string& file) { return QuizCsvParse(0, Span(file)); }
  static std::string Text(int32_t i) {
    // Large enough for the longest question a load accepts: three lines of 64 bytes, a line feed
    // after each and the NUL make 196 bytes.
    char buf[1024];
    EXPECT_TRUE(QuizQuestionGet(i, nullptr, buf, sizeof buf));
    return buf;
  }
  static int Answer(int32_t i) {
    // The start value is one that no test expects, so an answer the getter failed to write cannot
    // pass as a real one. The null text buffer asks for the answer alone.
    uint8_t a = 0xEE;
    EXPECT_TRUE(QuizQuestionGet(i, &a, nullptr, 0));
    return a;
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> v;
    for (const auto& b : plat::headless::BoxRecords()) v.push_back(b.text);
    return v;
  }
  // The first part of the one box shown, up to its site line.
  static std::string OneBox() {
    auto boxes = plat::headless::BoxRecords();
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.empty()) return "";
    EXPECT_EQ(boxes[0].caption, "QZ" + Sjis(" エラー"));
    const std::string& t = boxes[0].text;
    EXPECT_NE(t.find("coralqz\\coralqz"), std::string::npos);
    // Cuts at the first blank line, which suits only messages that have none of their own. A box
    // that quotes a question with an empty line has to be read from the records directly.
    return t.substr(0, t.find("\n\n"));
  }

  size_t live_ = 0;
};

// ---- the field rules ---------------------------------------------------------

struct FieldCase {
  const char* what;
  std::string in;
  // False when no text is left after trimming. The cursor still moves in that case: an empty field
  // before a comma gives false and position 1.
  bool present;
  std::string text;
  size_t pos;  // where the cursor stops
};

TEST_F(QuizListTest, FieldRules) {
  // Positions count raw bytes, including quotes and the consumed comma: the doubled-quote case has
  // 1 opening quote, 4 bytes of text, 2 quotes, 2 letters, 2 quotes, 1 closing quote and 1 comma,
  // so 13. In the trail byte cases 0x83 or 0x95 starts a two-byte character, so the comma, quote
  // or backslash after it is text and has no syntax meaning.
  const FieldCase cases[] = {
      {"plain, comma consumed", "abc,def", true, "abc", 4},
      {"leading blanks and line ends skipped", " \t\r\n\v\fabc,", true, "abc", 10},
      {"quoted comma and blank kept", "\"a, b\",x", true, "a, b", 7},
      {"doubled quote gives one", "\"say \"\"hi\"\"\",x", true, "say \"hi\"", 13},
      {"CR LF inside quotes kept", "\"a\r\nb\",x", true, "a\r\nb", 7},
      {"CR LF outside ends, not consumed", "ab\r\ncd", true, "ab", 2},
      {"lone CR taken", "a\rb,c", true, "a\rb", 4},
      {"lone LF taken", "a\nb,c", true, "a\nb", 4},
      {"quote closes, field goes on", "\"a\"b,c", true, "ab", 5},
      {"unterminated quote runs to the end", "\"abc", true, "abc", 4},
      {"quote as last byte", "\"a\"", true, "a", 3},
      {"trail byte comma", "\x83,A,B", true, "\x83,A", 4},
      {"trail byte quote", "\x83\"A,B", true, "\x83\"A", 4},
      {"trail byte backslash", "\x95\\,B", true, "\x95\\", 3},
      {"trail byte comma inside quotes", "\"\x83,\",B", true, "\x83,", 5},
      {"lead byte at the very end", "ab\x83", true, "ab", 3},
      {"lead byte at the end inside quotes", "\"ab\x83", true, "ab", 4},
      {"lone lead byte", "\x83", false, "", 1},
      {"trailing blanks trimmed", "ab \t ,", true, "ab", 6},
      {"trailing full-width blanks trimmed", "ab\x81\x40\x81\x40 \x81\x40,", true, "ab", 10},
      {"trail 0x81 before @ is no full-width blank", "\x88\x81@,", true, "\x88\x81@", 4},
      {"full-width blank alone stays", "\x81\x40,", true, "\x81\x40", 3},
      {"quoted blank alone stays", "\" \",", true, " ", 4},
      {"trailing CR trimmed", "ab\r", true, "ab", 3},
      {"empty field", ",x", false, "", 1},
      {"empty quotes", "\"\",x", false, "", 3},
      {"blanks only", "   ", false, "", 3},
      {"nothing", "", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QuizField f;
    size_t pos = 0;
    EXPECT_EQ(QuizFieldRead(Span(c.in), pos, f), c.present);
    EXPECT_EQ(std::string(f.text, f.length), c.text);
    // Holds only if the text is terminated exactly at its length and contains no earlier NUL.
    EXPECT_EQ(std::strlen(f.text), f.length);
    EXPECT_EQ(pos, c.pos);
    EXPECT_FALSE(f.cut);
  }
}

TEST_F(QuizListTest, FieldLongerThanTheBufferIsCutNeverOverrun) {
  QuizField f;
  size_t pos = 0;
  // The longest text that fits, since one byte of the buffer goes to the NUL.
  const std::string fits(kQuizFieldSize - 1, 'a');
  EXPECT_TRUE(QuizFieldRead(Span(fits + ",x"), pos, f));
  EXPECT_EQ(f.length, kQuizFieldSize - 1);
  EXPECT_FALSE(f.cut);
  EXPECT_EQ(pos, fits.size() + 1);

  // Blanks past the buffer would be trimmed anyway: not a cut.
  pos = 0;
  EXPECT_TRUE(QuizFieldRead(Span(fits + "     ,x"), pos, f));
  EXPECT_EQ(f.length, kQuizFieldSize - 1);
  EXPECT_FALSE(f.cut);

  // A double-byte character never goes in half.
  pos = 0;
  // After the run of letters one byte is free before the NUL, too little for the two-byte
  // character. The b behind it would fit but is dropped too, so a cut text is a true prefix of the
  // field.
  const std::string pairs = std::string(kQuizFieldSize - 2, 'a') + "\x88\x9F" + "b,x";
  EXPECT_TRUE(QuizFieldRead(Span(pairs), pos, f));
  EXPECT_EQ(f.length, kQuizFieldSize - 2);
  EXPECT_TRUE(f.cut);
  EXPECT_EQ(f.text[f.length], '\0');
  // The cursor passes the whole field and its comma even when the text is cut, leaving just the x
  // unread. The next field therefore starts in the right place.
  EXPECT_EQ(pos, pairs.size() - 1);
}

// ---- whole files -----------------------------------------------------------

TEST_F(QuizListTest, WholeFileInShiftJis) {
  // The rows cover a blank line between questions, quoted commas and quotes, characters whose
  // second byte is a backslash, extra fields after the answer, trailing full-width blanks, answers
  // with a sign or leading zero, and a last row without a line end.
  const std::string file = Sjis(
      "1,Q1,Q2,Q3,1\r\n"
      "\r\n"
      "2,\"日本, 語\",,第三行,0\r\n"
      "3,\"彼は\"\"はい\"\"と\",表示,ソ能,1,余り,\"x,y\"\r\n"
      "4,問題　　,二行目 　,三,  +1  \r\n"
      "5,a,b,c,-1\r\n"
      "6,a,b,c,257\r\n"
      "7,末尾,,,01");
  ASSERT_EQ(Parse(file), 1);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_EQ(QuizTable.count, 7);
  EXPECT_EQ(Text(0), "Q1\nQ2\nQ3\n");
  EXPECT_EQ(Answer(0), 1);
  // Each of the three text lines ends in a line feed even when it is empty, so the missing second
  // line shows as two line feeds in a row.
  EXPECT_EQ(Text(1), Sjis("日本, 語\n\n第三行\n"));
  EXPECT_EQ(Answer(1), 0);
  EXPECT_EQ(Text(2), Sjis("彼は\"はい\"と\n表示\nソ能\n"));
  EXPECT_EQ(Answer(2), 1);
  EXPECT_EQ(Text(3), Sjis("問題\n二行目\n三\n"));
  EXPECT_EQ(Answer(3), 1);
  EXPECT_EQ(Text(4), "a\nb\nc\n");
  EXPECT_EQ(Answer(4), 0xFF);  // the low byte of -1: false
  EXPECT_EQ(Answer(5), 0);     // 257 is not 1, whatever its low byte
  EXPECT_EQ(Text(6), Sjis("末尾\n\n\n"));
  EXPECT_EQ(Answer(6), 1);
  // Texts lie one after another in the pool, each with its NUL.
  EXPECT_EQ(QuizTable.poolUsed, [] {
    uint32_t n = 0;
    for (int32_t i = 0; i < 7; ++i) n += static_cast<uint32_t>(Text(i).size() + 1);
    return n;
  }());
  EXPECT_EQ(QuizTable.usedCount, 7);
  // A successful load leaves the whole table open for drawing, so both counters equal the question
  // count.
  EXPECT_EQ(QuizTable.notAsked, 7);
}

TEST_F(QuizListTest, LoneLineEndsBelongToTheField) {
  // Only CR LF ends a field: the answer takes the lone LF and the next id,
  // and the rest of that line is skipped up to its LF.
  ASSERT_EQ(Parse("1,a,b,c,1\n2,d,e,f,0\n3,g,h,i,0\r4,j,k,l,1\r"), 1);
  // The first answer field is "1", LF, "2", which reads as 1; the rest of that line, d to 0, is
  // skipped. The second answer field is "0", CR, "4", which reads as 0, and what follows has no
  // LF, so it is skipped to the end. Four apparent rows thus give two questions.
  ASSERT_EQ(QuizTable.count, 2);
  EXPECT_EQ(Text(0), "a\nb\nc\n");
  EXPECT_EQ(Answer(0), 1);
  EXPECT_EQ(Text(1), "g\nh\ni\n");
  EXPECT_EQ(Answer(1), 0);
}

TEST_F(QuizListTest, LeadByteAtTheEndOfTheFileIsNoCharacter) {
  // The stray byte sits directly after the answer, in an extra field of its own, after text in an
  // extra field, and inside an open quote. None of these may change the answer or read past the
  // end.
  const std::string files[] = {"1,a,b,c,1\x83", "1,a,b,c,1,\x83", "1,a,b,c,1,x\x83", "1,a,b,c,\"1\x83"};
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    // Loads append, so without this reset the second file would bring the count to 2.
    QuizTableReset();
    ASSERT_EQ(Parse(file), 1);
    ASSERT_EQ(QuizTable.count, 1);
    EXPECT_EQ(Answer(0), 1);
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(QuizListTest, FourFieldsTakeTheNextLinesIdAsAnswer) {
  // The CR LF after c ends that field but is not consumed. Reading the answer then skips it as
  // leading white space and takes the 7, and x,y,z,1 is dropped as the rest of the line.
  ASSERT_EQ(Parse("1,a,b,c\r\n7,x,y,z,1\r\n8,d,e,f,1\r\n"), 1);
  ASSERT_EQ(QuizTable.count, 2);
  EXPECT_EQ(Text(0), "a\nb\nc\n");
  EXPECT_EQ(Answer(0), 7);
  EXPECT_EQ(Text(1), "d\ne\nf\n");
}

TEST_F(QuizListTest, LineOf64BytesIsTakenAnd65StopsTheLoad) {
  const std::string ascii64(64, 'x');
  const std::string kanji32 = [] {
    std::string s;
    for (int i = 0; i < 32; ++i) s += "\x88\x9F";
    return s;
  }();
  // The limit is in bytes after trimming: 32 two-byte characters fill it just as 64 letters do,
  // and the third field passes although four bytes of blanks follow its 64.
  ASSERT_EQ(Parse("1," + ascii64 + "," + kanji32 + "," + ascii64 + "  \x81\x40,1\r\n"), 1);
  EXPECT_EQ(Text(0), ascii64 + "\n" + kanji32 + "\n" + ascii64 + "\n");

  const std::string longs[] = {
      "1,a,b,c,1\r\n2,q," + ascii64 + "x,c,1\r\n",
      "9," + kanji32 + "\x88\x9F,b,c,1\r\n",
      "9,a,b," + std::string(3000, 'y') + ",1\r\n",
  };
  // The last line of each message gives the row within this load and then which of the three texts
  // is too long. The row is not the id: the rows with id 9 are reported as 1.
  const char* expect[] = {"問題の文字数が多すぎます。\n2,2", "問題の文字数が多すぎます。\n1,1",
                          "問題の文字数が多すぎます。\n1,3"};
  for (size_t i = 0; i < std::size(longs); ++i) {
    SCOPED_TRACE(i);
    plat::headless::BoxRecordsClear();
    // The table still holds questions from the earlier loads, so the checks below compare against
    // these starting values.
    const int32_t count = QuizTable.count;
    const uint32_t pool = QuizTable.poolUsed;
    EXPECT_EQ(Parse(longs[i]), 0);
    EXPECT_EQ(OneBox(), Sjis(expect[i]));
    // The questions before the long line stay.
    const int32_t kept = i == 0 ? 1 : 0;
    EXPECT_EQ(QuizTable.count, count + kept);
    // The one question kept adds "a", "b" and "c" with a line feed each plus the NUL, 7 bytes. The
    // rejected row leaves nothing in the pool.
    EXPECT_EQ(QuizTable.poolUsed, pool + (kept ? 7u : 0u));
    if (kept) {
      EXPECT_EQ(Text(count), "a\nb\nc\n");
    }
  }
}

TEST_F(QuizListTest, MissingAnswerStopsAndKeepsTheQuestionsRead) {
  ASSERT_EQ(Parse("1,a,b,c,1\r\n"), 1);
  // With a single question loaded the draw can only give 0, and it uses up the cycle: no question
  // is left unasked before the failing load.
  ASSERT_EQ(QuizQuestionPick(0), 0);  // one asked in the running cycle
  EXPECT_EQ(Parse("1,p,q,r,0\r\n2,x,,z"), 0);
  // Read directly and not through OneBox, because the quoted question has an empty second line and
  // would be cut off there.
  auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string expect = Sjis("問題の答えが存在しません。\n2\n[x\n\nz\n]\n\n");
  EXPECT_EQ(boxes[0].text.substr(0, expect.size()), expect);
  EXPECT_EQ(QuizTable.count, 2);
  // The table holds two questions, but drawing still covers just the one from the last successful
  // load. The question kept from the failed load can be read by index, yet it is not part of the
  // draw.
  EXPECT_EQ(QuizTable.usedCount, 1);
  EXPECT_EQ(QuizTable.notAsked, 0);  // the bitmap was left alone
  EXPECT_EQ(Text(0), "a\nb\nc\n");
  EXPECT_EQ(Text(1), "p\nq\nr\n");
  // The next successful load makes every question reachable.
  ASSERT_EQ(Parse("3,s,t,u,1\r\n"), 1);
  EXPECT_EQ(QuizTable.usedCount, 3);
}

TEST_F(QuizListTest, BlankFileLoadsNothing) {
  EXPECT_EQ(Parse(""), 1);
  // A row of nothing but commas is passed over like a blank line and does not raise the missing
  // answer box.
  EXPECT_EQ(Parse("\r\n \r\n,,,\r\n"), 1);
  EXPECT_EQ(QuizTable.count, 0);
  EXPECT_EQ(QuizQuestionPick(0), -1);
  EXPECT_TRUE(BoxTexts().empty());
}

// ---- the table ---------------------------------------------------------------

std::string Lines(int from, int n) {
  // Builds rows such as "3,Q3,,,1": only the first text is filled, and odd numbers get the answer
  // 1. When a table is filled from 0 the number equals the question's index, so text and answer
  // can be worked out from the index.
  std::string s;
  for (int i = from; i < from + n; ++i)
    s += std::to_string(i) + ",Q" + std::to_string(i) + ",,," + (i % 2 ? "1" : "0") + "\r\n";
  return s;
}

TEST_F(QuizListTest, LoadsAppendAndTheTableGrowsInSteps) {
  ASSERT_EQ(Parse(Lines(0, 30)), 1);
  EXPECT_EQ(QuizTable.count, 30);
  // Capacity moves in steps of 50: 30 questions fit in the first step, and the 51st needs a second
  // one.
  EXPECT_EQ(QuizTable.capacity, 50);
  ASSERT_EQ(Parse(Lines(30, 21)), 1);
  EXPECT_EQ(QuizTable.count, 51);
  EXPECT_EQ(QuizTable.capacity, 100);
  EXPECT_EQ(QuizTable.usedCount, 51);
  // One bit for each question, rounded up to whole bytes: 51 bits need 7 bytes.
  EXPECT_EQ(plat::MemSize(QuizTable.used), 7u);
  for (int i = 0; i < 51; ++i) {
    EXPECT_EQ(Text(i), "Q" + std::to_string(i) + "\n\n\n");
    EXPECT_EQ(Answer(i), i % 2);
  }
  EXPECT_EQ(QuizTable.poolSize % kQuizPoolStep, 0u);
  EXPECT_GT(QuizTable.poolSize, QuizTable.poolUsed);
  EXPECT_LE(QuizTable.poolSize, QuizTable.poolUsed + kQuizPoolStep);
}

TEST_F(QuizListTest, TextPoolGrowsToTheNextStepAboveTheNeed) {
  int32_t off = 99;
  ASSERT_EQ(QuizTextAdd(0, "abc", &off), 1);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(QuizTable.poolSize, 1024u);
  ASSERT_EQ(QuizTextAdd(0, std::string(1019, 'z').c_str(), &off), 1);
  // "abc" and its NUL take bytes 0 to 3, so the next text starts at 4. Its 1019 letters and NUL
  // end exactly at 1024, which still fits the first step.
  EXPECT_EQ(off, 4);
  EXPECT_EQ(QuizTable.poolUsed, 1024u);
  EXPECT_EQ(QuizTable.poolSize, 1024u);  // exactly full
  // Even an empty text needs a byte for its NUL. That makes 1025 bytes, so the pool grows to 2048,
  // and the checks below confirm that the earlier texts survive the growth at their old offsets.
  ASSERT_EQ(QuizTextAdd(0, "", &off), 1);
  EXPECT_EQ(off, 1024);
  EXPECT_EQ(QuizTable.poolSize, 2048u);
  const char* p = static_cast<const char*>(plat::MemLock(QuizTable.pool));
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(std::strlen(p + 4), 1019u);
  plat::MemUnlock(QuizTable.pool);
}

TEST_F(QuizListTest, FiveThousandQuestionsAtMost) {
  ASSERT_EQ(Parse(Lines(0, 4990)), 1);
  EXPECT_TRUE(BoxTexts().empty());
  // Ten of the twenty rows fit, numbers 4990 to 4999; the next one raises the box. Reaching the
  // limit is not a failure, so the rows taken stay and can be drawn.
  ASSERT_EQ(Parse(Lines(4990, 20)), 1);  // stops at the limit, still a success
  EXPECT_EQ(OneBox(), Sjis("問題数が多すぎます。"));
  EXPECT_EQ(QuizTable.count, kQuizMax);
  EXPECT_EQ(QuizTable.capacity, kQuizMax);
  EXPECT_EQ(Text(4999), "Q4999\n\n\n");
  plat::headless::BoxRecordsClear();
  const uint32_t pool = QuizTable.poolUsed;
  ASSERT_EQ(Parse(Lines(0, 3)), 1);  // a full table takes nothing more
  EXPECT_EQ(OneBox(), Sjis("問題数が多すぎます。"));
  EXPECT_EQ(QuizTable.count, kQuizMax);
  EXPECT_EQ(QuizTable.poolUsed, pool);
  EXPECT_EQ(QuizTable.usedCount, kQuizMax);
}

// ---- drawing -------------------------------------------------------------

TEST_F(QuizListTest, EveryQuestionOnceThenANewCycle) {
  ASSERT_EQ(Parse(Lines(0, 3)), 1);
  // Reseeding does not touch the asked marks. It is safe to compare whole cycles here because each
  // one ends with no question left, so the next pick starts afresh.
  for (uint32_t seed : {1u, 7u, 12345u}) {
    SCOPED_TRACE(seed);
    plat::RandSeed(seed);
    for (int cycle = 0; cycle < 3; ++cycle) {
      std::set<int32_t> seen;
      // Three picks can fill a set of three only if none of them repeats.
      for (int k = 0; k < 3; ++k) seen.insert(QuizQuestionPick(0));
      EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
      EXPECT_EQ(QuizTable.notAsked, 0);
    }
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(QuizListTest, PickTakesTheDrawnClearBitFromTheTop) {
  ASSERT_EQ(Parse(Lines(0, 10)), 1);
  // Replay the random source to know each draw: the r-th question not yet
  // asked, counting from question 0.
  std::vector<int32_t> left{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  plat::RandSeed(99);
  std::vector<int32_t> draws;
  // The range shrinks by one with each draw, as the number of unasked questions does. The replay
  // matches only while a pick takes exactly one random number with that range.
  for (int32_t n = 10; n > 0; --n) draws.push_back(engine::RandomGet(n));
  plat::RandSeed(99);
  for (int32_t r : draws) {
    // The draw counts unasked questions, not indexes: if 0 was drawn first and the next draw is 0
    // again, the result is question 1.
    const int32_t expect = left[r];
    left.erase(left.begin() + r);
    const int32_t got = QuizQuestionPick(0);
    EXPECT_EQ(got, expect);
    const auto* bits = static_cast<const uint8_t*>(plat::MemLock(QuizTable.used));
    // Question 0 is the top bit of byte 0, and question 9 is mask 0x40 in byte 1.
    EXPECT_TRUE(bits[got / 8] & (0x80 >> (got % 8)));
    plat::MemUnlock(QuizTable.used);
  }
  // A new load starts a fresh cycle over the whole table.
  ASSERT_EQ(Parse(Lines(10, 2)), 1);
  EXPECT_EQ(QuizTable.notAsked, 12);
  const auto* bits = static_cast<const uint8_t*>(plat::MemLock(QuizTable.used));
  // Twelve questions take two bytes, and both must be zero: the ten marks set above are gone.
  EXPECT_EQ(bits[0] | bits[1], 0);
  plat::MemUnlock(QuizTable.used);
}

TEST_F(QuizListTest, EmptyTableHasNoQuestion) {
  EXPECT_EQ(QuizQuestionPick(0), -1);
  EXPECT_FALSE(QuizQuestionGet(0, nullptr, nullptr, 0));
}

// ---- loading through the data-file loader --------------------------------

TEST_F(QuizListTest, LoadsFromTheLooseFolderAndTheArchiveSet) {
  qztest::TempDir dir;
  // The loader gets a drive path, so the temporary folder is mounted as Q and the loose folder is
  // named through it.
  plat::DriveSet('Q', dir.path());
  ASSERT_TRUE(plat::FolderCreate("Q:\\SCENARIO"));
  // QB exists both here and in the loose folder with different texts, so the loaded text shows
  // which source was used. QA exists in the archive alone.
  ASSERT_TRUE(pack::ArcWrite(dir.File("SCN.MEP"), {{"\\", "QA.CSV", Bytes(Sjis("1,箱の中,,,1\r\n")), 0},
                                                   {"\\", "QB.CSV", Bytes("1,packed,,,0\r\n"), 0}}));
  ASSERT_TRUE(qztest::WriteFile(dir.File("SCENARIO/QB.CSV"), "1,loose,,,1\r\n"));
  std::string p = dir.File("SCN.MEP");
  const char* paths[] = {p.c_str()};
  pack::ArcSet* set = nullptr;
  ASSERT_EQ(pack::ArcSetOpen(1, paths, &set), -1);
  engine::DataArcSets.scenarioArcSet = set;
  exec::ScenarioLooseFolder = "Q:\\SCENARIO";

  EXPECT_EQ(QuizCsvLoad(0, "QA"), 1);
  EXPECT_EQ(QuizCsvLoad(0, "QB"), 1);
  // Naming the set with no folder reads the packed QB, while the load before it prefers the loose
  // file. The same name therefore appears twice in the table with different texts.
  EXPECT_EQ(QuizCsvLoadFrom(0, "QB", set, nullptr), 1);
  ASSERT_EQ(QuizTable.count, 3);
  EXPECT_EQ(Text(0), Sjis("箱の中\n\n\n"));
  EXPECT_EQ(Text(1), "loose\n\n\n");
  EXPECT_EQ(Text(2), "packed\n\n\n");
  EXPECT_TRUE(BoxTexts().empty());

  // A missing file: the loader's own box, nothing added.
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(QuizCsvLoad(0, "NONE"), 0);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 1u);
  EXPECT_EQ(QuizTable.count, 3);

  // The archive sets, scenario folders and drive mapping are global, and the fixture does not
  // reset the first two itself. They are put back here, before TearDown compares the memory count.
  engine::DataArcSetsReset();
  exec::ScenarioFoldersReset();
  plat::DriveSet('Q', "");
}

}  // namespace
