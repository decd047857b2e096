#include "engine/msgtext.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/rect.h"
#include "engine/wait.h"
#include "engine/zenkaku.h"
#include "msg_fixture.h"
#include "platform/text.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

struct Placed {
  uint16_t code;
  int32_t x, y;
  bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Placed& p) {
  return o << std::hex << p.code << std::dec << "@" << p.x << "," << p.y;
}

uint16_t Code(const std::string& utf8) {
  const std::string s = qztest::Sjis(utf8);
  return s.size() == 1 ? static_cast<uint8_t>(s[0]) : static_cast<uint16_t>(uint8_t(s[0]) << 8 | uint8_t(s[1]));
}

class MessageTextTest : public GlyphTest {
 protected:
  // The characters the log holds (control records left out).
  std::vector<Placed> Chars(engine::ResID id) {
    std::vector<Placed> v;
    for (auto& r : Log(id))
      if (!(r.attr & engine::MCR_CONTROL)) v.push_back({r.code, r.x, r.y});
    return v;
  }
  // Full-width characters of a UTF-8 text placed from (x, y) by a step.
  static std::vector<Placed> Row(const char* utf8, int32_t x, int32_t y, int32_t step) {
    return RowS(qztest::Sjis(utf8), x, y, step);
  }
  static std::vector<Placed> RowS(const std::string& s, int32_t x, int32_t y, int32_t step) {
    std::vector<Placed> v;
    for (size_t i = 0; i < s.size();) {
      const bool lead = base::SjisIsLead(s[i]);
      const uint16_t c = lead ? static_cast<uint16_t>(uint8_t(s[i]) << 8 | uint8_t(s[i + 1])) : uint8_t(s[i]);
      v.push_back({c, x, y});
      x += lead ? step : step / 2;
      i += lead ? 2 : 1;
    }
    return v;
  }
  static std::vector<Placed> Cat(std::vector<Placed> a, const std::vector<Placed>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(MessageTextTest, LayoutCases) {
  struct Case {
    const char* text;
    int32_t wrap;
    std::vector<Placed> want;
  } cases[] = {
      {"あいうえおかき", 1, Cat(Row("あいうえおか", 0, 0, 8), Row("き", 0, 8, 8))},
      {"あいうえおかき", 0, Row("あいうえおか", 0, 0, 8)},
      // An opener that would end the line goes to the next one.
      {"あいうえお「か", 1, Cat(Row("あいうえお", 0, 0, 8), Row("「か", 0, 8, 8))},
      // A character whose closer does not fit goes with it.
      {"あいうえおか。", 1, Cat(Row("あいうえお", 0, 0, 8), Row("か。", 0, 8, 8))},
      {"あ\r\nい", 1, Cat(Row("あ", 0, 0, 8), Row("い", 0, 8, 8))},
      {"あ\n\rい", 1, Cat(Row("あ", 0, 0, 8), Row("い", 0, 8, 8))},
      {"あ\r\rい", 1, Cat(Row("あ", 0, 0, 8), Row("い", 0, 16, 8))},
      {"あ\\\\nい", 1, Cat(Row("あ", 0, 0, 8), Row("い", 0, 8, 8))},
      {"あ\nい", 0, Row("あ", 0, 0, 8)},
      {"a\x01"
       "b\\\\\\c\\\\xd",
       1, Row("ab\\cd", 0, 0, 8)},
      {"a[[b", 1, Row("a[b", 0, 0, 8)},
      {"[C256,0,0]a[Zfoo]b[C1,2]c[F12x]d[L-]e[+300", 1, Row("abcde", 0, 0, 8)},
      {"[O8,8]a[O1000,0]b", 1, Row("ab", 8, 8, 8)},
      {"[P16,16]a[P-1,0]b[p0,24]c", 1, Cat(Row("ab", 16, 16, 8), Row("c", 0, 24, 8))},
      {"[M16,16]あい[M]う[m4,8]えa[MD]お",
       1,
       {{Code("あ"), 0, 0},
        {Code("い"), 16, 0},
        {Code("う"), 32, 0},
        {Code("え"), 40, 0},
        {'a', 44, 0},
        {Code("お"), 0, 8}}},
      {"!?a", 1, {{0x213F, 0, 0}, {'a', 8, 0}}},
      {"[Rかんじ]あ", 1, Row("あ", 0, 0, 8)},
  };
  for (const Case& k : cases) {
    engine::ResID id = MakeText(48, 32);
    Draw(id, qztest::Sjis(k.text), 0, k.wrap);
    EXPECT_EQ(Chars(id), k.want) << k.text;
    engine::MessageDelete(0, id);
  }
}

TEST_F(MessageTextTest, ResultsAndUnits) {
  engine::ResID id = MakeText(48, 32);
  int32_t units = 0;
  const char* r = Draw(id, "a" + qztest::Sjis("あ"), 0, 1, 0, &units);
  EXPECT_EQ(r, text_.c_str() + 3);
  EXPECT_EQ(units, 3);
  // The keep-the-page mark: the result points at the first backslash.
  r = Draw(id, qztest::Sjis("あ") + "\\\\");
  EXPECT_EQ(r, text_.c_str() + 2);
  // A lead byte cut by the end of the text is never read past.
  r = Draw(id, "a\x82");
  EXPECT_EQ(r, text_.c_str() + 2);
  EXPECT_EQ(Chars(id).back(), (Placed{'a', 0, 0}));
  // The cursor follows the text (window coordinates).
  engine::MessageClear(0, id, nullptr);
  Draw(id, "ab");
  EXPECT_EQ(Win(id)->cursor.left, 8);
  EXPECT_EQ(Win(id)->cursor.bottom, 8);
  EXPECT_EQ(Win(id)->lastCell.left, 4);
  EXPECT_EQ(Log(id).back().code, engine::MCR_CODE_END);
  EXPECT_EQ(Log(id).back().attr, engine::MCR_CONTROL);
  EXPECT_EQ(Log(id).back().x, 8);
}

// A text whose NUL is the last readable byte before a page that cannot be
// read: a read past the end of the text stops the test at once.
class GuardedText {
 public:
  explicit GuardedText(const std::string& text) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<char*>(m);
    mprotect(base_ + page_, page_, PROT_NONE);
    text_ = base_ + page_ - (text.size() + 1);
    std::memcpy(text_, text.c_str(), text.size() + 1);
  }
  ~GuardedText() {
    if (base_) munmap(base_, 2 * page_);
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  const char* c_str() const { return text_; }

 private:
  size_t page_ = 0;
  char* base_ = nullptr;
  char* text_ = nullptr;
};

TEST_F(MessageTextTest, TextsEndingInsideATagAreNeverReadPast) {
  engine::ResID id = MakeText(48, 32);
  for (const char* text : {"[", "ab[", "a\x82", "[$", "[#", "[R", "[Rab/", "[C1,2", "[F", "[M3", "[O1,", "[W", "[+",
                           "[*", "[!", "[&", "[S", "\x81"}) {
    GuardedText guarded(text);
    ASSERT_NE(guarded.c_str(), nullptr);
    engine::MessagePageReset(0, id, nullptr);
    const char* r = engine::MessageTextDraw(0, id, Win(id)->flags, 0, 0, 8, 8, guarded.c_str(), nullptr, 0, 1, 1);
    EXPECT_EQ(r, guarded.c_str() + std::strlen(text)) << text;
  }
}

// Measuring and the layout read a text by one rule: a lead byte cut by the
// end of a text ends it, a ruby tag without "/" or "]" is skipped, and a ruby
// base is cut at 255 bytes.
TEST_F(MessageTextTest, MeasuringCountsWhatTheLayoutDraws) {
  engine::MessageStrVarSet(1, "a\x82");
  const std::string longBase(300, 'a');
  struct Case {
    std::string text;
    int32_t units;
  } cases[] = {
      {"ab\x82", 2},     {"[$1]b", 2},  // the cut character ends the variable's text only
      {"[Rab/c\x82", 0},                // no "]": the tag runs to the end and is skipped
      {"[Ra\x82", 0},    {"[Rab/cd", 0}, {"[Rab/cd]e", 3}, {"[R" + longBase + "/b]", 255},
  };
  for (const Case& k : cases) {
    engine::ResID id = MakeText(1200, 32);
    engine::MessageRubyFontSet(id, f4_);
    int32_t units = -1;
    Draw(id, k.text, 0, 0, 0, &units);
    EXPECT_EQ(units, k.units) << k.text;
    EXPECT_EQ(engine::MessageTextLenGet(0, k.text.c_str()), k.units) << k.text;
    engine::MessageDelete(0, id);
  }
}

TEST_F(MessageTextTest, VariablesExpandAndNestAtMostEightDeep) {
  engine::MessageStrVarSet(1, "xy");
  engine::MessageNumVarSet(2, -5);
  engine::MessageStrVarSet(3, "a[$3]");
  engine::MessageStrVarSet(4, "[#2]");
  char zen[32];
  engine::ZenkakuConvert(zen, sizeof zen, "-5");
  struct Case {
    std::string text;
    std::vector<Placed> want;
  } cases[] = {
      {"[$1]z", Row("xyz", 0, 0, 8)},
      {"[#2]", Row("-5", 0, 0, 8)},
      {qztest::Sjis("[＃2]"), RowS(zen, 0, 0, 8)},
      {"[$4]", Row("-5", 0, 0, 8)},
      {"[$16]a[$-1]b[$x]c", Row("abc", 0, 0, 8)},
      {"[$3]b", Row("aaaaaaaab", 0, 0, 8)},
  };
  for (const Case& k : cases) {
    engine::ResID id = MakeText(48, 32);
    Draw(id, k.text);
    EXPECT_EQ(Chars(id), k.want) << k.text;
    EXPECT_EQ(Win(id)->tagDepth, 0);
    engine::MessageDelete(0, id);
  }
}

// A variable that names itself would be expanded again at each of the eight
// levels (3^8 times for three names): one text expands at most
// kMessageExpandBudget bytes of variable texts, counted across its levels and
// its pages, in the layout and the measuring alike. A text within the budget
// is laid out as it always was.
TEST_F(MessageTextTest, TheExpansionsOfOneTextAreBounded) {
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "[$0]";
  struct Case {
    std::string var;
    int32_t units;
  } cases[] = {
      {"a[$0][$0]", 255},                                    // 2^8 - 1 expansions of 9 bytes: within it
      {"a[$0][$0][$0]", engine::kMessageExpandBudget / 13},  // 3280 expansions of 13 bytes, cut
      {fifteen, 0},                                          // the fuzzer's case: nothing to draw
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.var);
    engine::MessageStrVarSet(0, k.var.c_str());
    EXPECT_EQ(engine::MessageTextLenGet(0, "[$0]"), k.units);
    // One call on a window that takes it all.
    engine::ResID id = MakeText(1200, 64);
    int32_t units = -1;
    const char* r = Draw(id, "[$0]", 0, 1, 0, &units);
    EXPECT_EQ(r, text_.c_str() + text_.size());
    EXPECT_EQ(units, k.units);
    EXPECT_EQ(Win(id)->tagDepth, 0);
    engine::MessageDelete(0, id);
    // Page after page: the budget goes on with the text.
    id = MakeText(48, 32);
    const std::string text = "[$0]";
    const char* p = text.c_str();
    int32_t total = 0, pages = 0;
    for (; p && *p && pages < 1000; ++pages) {
      units = 0;
      p = engine::MessageTextDraw(0, id, Win(id)->flags, 0, 0, 8, 8, p, &units, 0, 1, 1);
      total += units;
      engine::MessagePageReset(0, id, nullptr);
    }
    EXPECT_EQ(p, text.c_str() + text.size());
    EXPECT_EQ(total, k.units);
    engine::MessageDelete(0, id);
  }
  engine::MessageStrVarSet(0, "");
  // Number texts count as well: 455 of 9 digits fit.
  engine::MessageNumVarSet(1, 123456789);
  std::string numbers;
  for (int i = 0; i < 500; ++i) numbers += "[#1]";
  EXPECT_EQ(engine::MessageTextLenGet(0, numbers.c_str()), 455 * 9);
  engine::ResID id = MakeText(1600, 96);
  int32_t units = -1;
  Draw(id, numbers, 0, 1, 0, &units);
  EXPECT_EQ(units, 455 * 9);
  engine::MessageDelete(0, id);
  engine::MessageNumVarSet(1, 0);
}

TEST_F(MessageTextTest, PageEndInsideAVariableContinuesInTheNextCall) {
  engine::ResID id = MakeText(48, 32);
  engine::MessageStrVarSet(0, qztest::Sjis("いいいいいい").c_str());
  std::string text;
  for (int i = 0; i < 20; ++i) text += qztest::Sjis("あ");
  text += "[$0]" + qztest::Sjis("う");
  const std::string keep = text;
  const char* r = engine::MessageTextDraw(0, id, Win(id)->flags, 0, 0, 8, 8, keep.c_str(), nullptr, 0, 1, 1);
  ASSERT_EQ(r, engine::MessageStrVar[0] + 8);
  EXPECT_EQ(Chars(id).size(), 24u);
  engine::MessagePageReset(0, id, nullptr);
  r = engine::MessageTextDraw(0, id, Win(id)->flags, 0, 0, 8, 8, r, nullptr, 0, 1, 1);
  EXPECT_EQ(r, keep.c_str() + keep.size());
  EXPECT_EQ(Chars(id), Row("いいう", 0, 0, 8));
  // Without wrapping the result is the end of the whole text.
  engine::MessagePageReset(0, id, nullptr);
  engine::MessageStrVarSet(5, "abc");
  text = "[$5]d";
  Win(id)->tagDepth = 0;
  r = engine::MessageTextDraw(0, id, Win(id)->flags, 40, 0, 8, 8, text.c_str(), nullptr, 0, 1, 0);
  EXPECT_EQ(r, text.c_str() + text.size());
  EXPECT_EQ(Win(id)->tagDepth, 0);
}

TEST_F(MessageTextTest, AvoidRectanglesAreSteppedRound) {
  engine::ResID id = MakeText(48, 32);
  const engine::Rect r{8, 0, 20, 8};
  engine::MessageAvoidRectSet(0, id, 1, &r);
  Draw(id, qztest::Sjis("あいう"));
  EXPECT_EQ(Chars(id), (std::vector<Placed>{{Code("あ"), 0, 0}, {Code("い"), 24, 0}, {Code("う"), 32, 0}}));
  engine::MessageClear(0, id, nullptr);
  Draw(id, qztest::Sjis("あいう"), 0, 1, engine::MSGTEXT_NOAVOID);
  EXPECT_EQ(Chars(id), Row("あいう", 0, 0, 8));
  // A rectangle across the whole line sends the text below it.
  engine::MessageClear(0, id, nullptr);
  const engine::Rect band{0, 0, 48, 12};
  engine::MessageAvoidRectSet(0, id, 1, &band);
  Draw(id, "a");
  EXPECT_EQ(Chars(id), (std::vector<Placed>{{'a', 0, 12}}));
}

TEST_F(MessageTextTest, ZeroLinePitchStopsInsteadOfLoopingForEver) {
  engine::ResID id = MakeText(48, 32);
  const char* r = Draw(id, "[M8,0]" + qztest::Sjis("あいうえおかきく"));
  EXPECT_EQ(Chars(id).size(), 6u);
  EXPECT_EQ(r, text_.c_str() + 6 + 12);
  // A line too narrow for an opener and what follows still moves on.
  engine::ResID narrow = MakeText(8, 32);
  Draw(narrow, qztest::Sjis("「あ"));
  EXPECT_EQ(Chars(narrow), (std::vector<Placed>{{Code("「"), 0, 0}, {Code("あ"), 0, 8}}));
}

TEST_F(MessageTextTest, ColourTagsAndTheBackColour) {
  engine::ResID id = MakeText(48, 32);
  Draw(id, "[C0,255,0]a[c]b[C0,255,0]c[CD]d");
  auto log = Log(id);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].attr, engine::MCR_HORIZONTAL | engine::MCR_COLOR | 0x00FF00u);
  EXPECT_EQ(log[1].attr, engine::MCR_HORIZONTAL);
  EXPECT_EQ(log[2].attr & engine::MCR_COLOR, engine::MCR_COLOR);
  EXPECT_EQ(log[3].attr, engine::MCR_HORIZONTAL);
  // A red back colour: [C255,0,0] is ignored.
  engine::ResID red = engine::MessageCreate(0, 0x10, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF),
                                            gfx::ColorRef(0x0000FF), 0, 0, 48, 32, f8_, engine::MSG_NO_BACKPLATE);
  Draw(red, "[C255,0,0]a");
  EXPECT_EQ(Log(red)[0].attr, engine::MCR_HORIZONTAL);
  // Choice and ruby marks come from the flags.
  engine::ResID opt = MakeText(48, 32);
  Draw(opt, "a", 0, 0, engine::MSGTEXT_CHOICE);
  EXPECT_EQ(Log(opt)[0].attr, engine::MCR_HORIZONTAL | engine::MCR_CHOICE);
}

TEST_F(MessageTextTest, FontSizeTags) {
  engine::ResID id = engine::MessageCreate(0, 0x10, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF),
                                           gfx::ColorRef(0xFF0000), 0, 0, 400, 200, f8_, engine::MSG_NO_BACKPLATE);
  Draw(id, "[F16]ab[F300]c[F16]d[FD]e[F1]f");
  auto log = Log(id);
  std::vector<std::pair<uint16_t, int32_t>> got;
  for (auto& r : log)
    if (!(r.attr & engine::MCR_CONTROL)) got.push_back({r.code, r.fontSize * 1000 + r.x});
  // The pitch keeps its spacing: 16 + (8 - 8), half of it per half-width character.
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, int32_t>>{
                     {'a', 16000}, {'b', 16008}, {'c', 16}, {'d', 16020}, {'e', 28}, {'f', 32}}));
}

TEST_F(MessageTextTest, RubyIsSpreadOverItsBase) {
  engine::ResID id = MakeText(48, 32);
  engine::MessageRubyFontSet(id, f4_);
  Draw(id, "\n" + qztest::Sjis("[Rかんじ/漢字]あ"));
  auto log = Log(id);
  std::vector<Placed> ruby, base;
  for (auto& r : log) {
    if (r.attr & engine::MCR_CONTROL) continue;
    ((r.attr & engine::MCR_RUBY) ? ruby : base).push_back({r.code, r.x, r.y});
  }
  EXPECT_EQ(base, Row("かんじあ", 0, 8, 8));
  // 4 units of a 4-pixel font over 24 pixels: gap 2, start 5, pitch 8.
  EXPECT_EQ(ruby, Row("漢字", 5, 4, 8));
  EXPECT_EQ(Win(id)->rubyState, engine::MessageRubyState::None);
  EXPECT_EQ(Win(id)->tagDepth, 0);
  // A wider ruby is centred and kept inside the client.
  engine::MessageClear(0, id, nullptr);
  Draw(id, "\n" + qztest::Sjis("[Rあ/ああああああああああああああああ]"));
  ruby.clear();
  for (auto& r : Log(id))
    if (r.attr & engine::MCR_RUBY) ruby.push_back({r.code, r.x, r.y});
  ASSERT_FALSE(ruby.empty());
  EXPECT_EQ(ruby.front().x, 0);
}

// Ends a [W] wait from the hook.
uint32_t AbortWait(plat::Hwnd, uint32_t, uint32_t code, intptr_t info) {
  if (code == engine::NOTIFY_TIMEWAIT_TICK) reinterpret_cast<engine::ClickWaitCtx*>(info)->abort = 1;
  return 0;
}

TEST_F(MessageTextTest, WaitEndedByTheHookReturnsNull) {
  engine::ResID id = MakeText(48, 32);
  engine::NotifyHook = AbortWait;
  const engine::Rect before = Win(id)->cursor;
  EXPECT_EQ(Draw(id, "a[W100]b", 1), nullptr);
  EXPECT_EQ(Chars(id), Row("a", 0, 0, 8));
  EXPECT_EQ(Log(id).back().code, 'a');  // no end record
  EXPECT_EQ(Win(id)->cursor.left, before.left);
  // Without animation the wait is not made.
  engine::MessageClear(0, id, nullptr);
  EXPECT_NE(Draw(id, "a[W100]b", 0), nullptr);
}

uint8_t HookCell[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
uint32_t GlyphHook(plat::Hwnd, uint32_t id, uint32_t code, intptr_t info) {
  if (code == engine::NOTIFY_TAG_GLYPH) {
    auto* t = reinterpret_cast<engine::MessageTagInfo*>(info);
    MsgTest::Calls().push_back({id, code, t->x * 1000 + t->number});
    t->halfWidth = 1;
    t->glyph = HookCell;
    return 1;
  }
  return 0;
}

TEST_F(MessageTextTest, HookGlyphsAreLaidOutDrawnAndLogged) {
  engine::ResID id = MakeText(48, 32);
  engine::NotifyHook = GlyphHook;
  Draw(id, "a[!5]b");
  auto log = Log(id);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1].code, 5 | engine::MCR_HALFWIDTH);
  EXPECT_EQ(log[1].attr, engine::MCR_HORIZONTAL | engine::MCR_HOOKGLYPH);
  EXPECT_EQ(log[1].x, 4);
  EXPECT_EQ(log[2].x, 8);
  // Asked while laying out (no window, x -1) and again to draw at its cell.
  bool drawn = false;
  for (auto& c : Calls())
    if (c.info == (8 + 4) * 1000 + 5 && c.id == id) drawn = true;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(Px(id, 12, 8), 0xFFFFFFu);
  // The redraw asks for it again.
  const auto pixels = Pixels(id);
  engine::MessageErase(0, Win(id), nullptr);
  engine::MessageLogDraw(0, id, Win(id)->log, Win(id)->logCount);
  EXPECT_EQ(Pixels(id), pixels);
}

TEST_F(MessageTextTest, PrintEntriesGoThroughTheHook) {
  engine::ResID id = MakeText(48, 32);
  const std::string t = "ab";
  int32_t units = 0;
  EXPECT_EQ(engine::MessagePrint(0, id, t.c_str(), 0, &units), t.c_str() + 2);
  EXPECT_EQ(units, 2);
  EXPECT_EQ(Win(id)->cursor.left, 8);
  EXPECT_EQ(engine::MessagePrintAt(0, id, Win(id)->flags, 0, 16, 8, 8, nullptr, 0, "cd\nef"), 5);
  EXPECT_EQ(Win(id)->cursor.left, 8);  // kept by the print at a place
}

TEST_F(MessageTextTest, VerticalWritingUsesFlowCoordinates) {
  engine::ResID id = MakeText(32, 48, 0x18);
  Draw(id, qztest::Sjis("あいうえおかき"));
  EXPECT_EQ(Chars(id), Cat(Row("あいうえおか", 0, 0, 8), Row("き", 0, 8, 8)));
  EXPECT_TRUE(Log(id)[0].attr & engine::MCR_VERTICAL);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Tag soup: every text ends, never reads outside its strings and leaves the
// return stack in range, whatever its tags and bytes.
TEST_F(MessageTextTest, TagSoupNeverReadsOutsideItsText) {
  const std::vector<std::string> parts = {"a",
                                          qztest::Sjis("あ"),
                                          "\x82",
                                          "[",
                                          "]",
                                          "[[",
                                          "[$0]",
                                          "[$1]",
                                          "[#2]",
                                          qztest::Sjis("[＃3]"),
                                          "[R",
                                          "/",
                                          qztest::Sjis("[Rあ/い]"),
                                          "[Ra[$0]/b]",
                                          "[C1,2,3]",
                                          "[C]",
                                          "[F6]",
                                          "[F]",
                                          "[F-3]",
                                          "[M3,0]",
                                          "[M-4,-4]",
                                          "[M0,8]",
                                          "[O-8,4]",
                                          "[P40,0]",
                                          "[L5]",
                                          "[W1]",
                                          "[Ss]",
                                          "[Se]",
                                          "[+1]",
                                          "[*2]",
                                          "[!1]",
                                          "[&2]",
                                          "\\\\",
                                          "\\\\n",
                                          "\\\\\\",
                                          "\r\n",
                                          "\n",
                                          qztest::Sjis("「"),
                                          qztest::Sjis("。"),
                                          "!?",
                                          " ",
                                          "\x81\x40",
                                          "[Zz]",
                                          "[R[R/]/]",
                                          "[O2147483647,2147483647]",
                                          "[M2147483647,2147483647]"};
  engine::MessageStrVarSet(0, "[$1]x[R");
  engine::MessageStrVarSet(1, "[$0]y[#2]");
  engine::MessageNumVarSet(2, INT32_MIN);
  engine::MessageNumVarSet(3, 123);
  engine::NotifyHook = GlyphHook;
  engine::ResID h = MakeText(48, 32);
  engine::ResID v = MakeText(32, 48, 0x18);
  for (engine::ResID id : {h, v}) {
    engine::MessageRubyFontSet(id, f4_);
    const engine::Rect r{16, 8, 24, 16};
    engine::MessageAvoidRectSet(0, id, 1, &r);
  }
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  auto inside = [](const char* p, const char* base, size_t size) { return p >= base && p <= base + size; };
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    const int n = 1 + static_cast<int>(next() % 24);
    for (int k = 0; k < n; ++k) text += parts[next() % parts.size()];
    const engine::ResID id = (i & 1) ? v : h;
    engine::MessageWindow* w = Win(id);
    engine::MessagePageReset(0, id, nullptr);
    w->tagDepth = 0;
    w->rubyState = engine::MessageRubyState::None;
    const int32_t wrap = (i >> 1) & 1;
    const char* res =
        engine::MessageTextDraw(0, id, w->flags, 0, 0, 8, 8, text.c_str(), nullptr, (i >> 2) & 1, 1, wrap);
    ASSERT_NE(res, nullptr) << i;
    const bool ok = inside(res, text.c_str(), text.size()) || inside(res, engine::MessageStrVar[0], 64) ||
                    inside(res, engine::MessageStrVar[1], 64) || inside(res, w->numberText, sizeof w->numberText) ||
                    inside(res, w->rubyBase, sizeof w->rubyBase);
    EXPECT_TRUE(ok) << i;
    if (!wrap) {
      EXPECT_EQ(res, text.c_str() + text.size()) << i;
    }
    EXPECT_GE(w->tagDepth, 0);
    EXPECT_LE(w->tagDepth, engine::kMessageTagDepth);
    EXPECT_LE(w->logCount, w->logCapacity);
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Every character of the line-breaking sets keeps its rule.
TEST_F(MessageTextTest, EveryKinsokuCharacterBreaksByItsRule) {
  struct Set {
    const char* chars;
    bool full, opener;
  } sets[] = {
      {"‘“（〔［｛〈《「『【", true, true},
      {"、。，．・！？ヽヾゝゞ〃仝々ー…‥’”）〕］｝〉》」』】－～ぁぃぅぇぉっゃゅょゎんァィゥェォヵヶッャュョヮン", true,
       false},
      {"(<[{｢", false, true},
      {"!?)>]}｣,.､｡･ﾞﾟ", false, false},
  };
  for (const Set& s : sets) {
    const std::string sjis = qztest::Sjis(s.chars);
    for (size_t i = 0; i < sjis.size();) {
      const size_t n = base::SjisIsLead(sjis[i]) ? 2 : 1;
      ASSERT_EQ(n, s.full ? 2u : 1u) << s.chars;
      std::string ch = sjis.substr(i, n);
      i += n;
      if (ch == "[") ch = "[[";
      // A line with room for one more character of the kind.
      const std::string fill = s.full ? qztest::Sjis("あいうえお") : std::string(11, 'a');
      const std::string text =
          s.opener ? fill + ch + (s.full ? qztest::Sjis("か") : "b") : fill + (s.full ? qztest::Sjis("か") : "b") + ch;
      engine::ResID id = MakeText(48, 32);
      Draw(id, text);
      auto chars = Chars(id);
      ASSERT_GE(chars.size(), 2u);
      const Placed& moved = chars[chars.size() - 2];
      EXPECT_EQ(moved.x, 0) << plat::SjisToUtf8(ch);
      EXPECT_EQ(moved.y, 8) << plat::SjisToUtf8(ch);
      engine::MessageDelete(0, id);
    }
  }
  // The "!?" pairs close a line as full-width characters.
  for (const char* pair : {"!!", "!?", "?!", "??"}) {
    engine::ResID id = MakeText(48, 32);
    Draw(id, qztest::Sjis("あいうえおか") + pair);
    auto chars = Chars(id);
    EXPECT_EQ(chars.back().y, 8) << pair;
    EXPECT_EQ(chars[chars.size() - 2].x, 0) << pair;
    engine::MessageDelete(0, id);
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(MessageTextTest, RubyLeftOpenByAnEndedWaitDoesNotBlockTheNext) {
  engine::ResID id = MakeText(48, 32);
  engine::MessageRubyFontSet(id, f4_);
  engine::NotifyHook = AbortWait;
  EXPECT_EQ(Draw(id, "\n" + qztest::Sjis("[Rか[W10]ん/漢]"), 1), nullptr);
  EXPECT_NE(Win(id)->rubyState, engine::MessageRubyState::None);
  Win(id)->tagDepth = 0;  // as the next write empties the stack
  engine::MessageClear(0, id, nullptr);
  Draw(id, "\n" + qztest::Sjis("[Rかんじ/漢字]"));
  int ruby = 0;
  for (auto& r : Log(id))
    if (!(r.attr & engine::MCR_CONTROL) && (r.attr & engine::MCR_RUBY)) ++ruby;
  EXPECT_EQ(ruby, 2);
}

}  // namespace
}  // namespace enginetest
