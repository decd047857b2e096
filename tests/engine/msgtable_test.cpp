/*
 * Checks the table of message windows and the text helpers around it: ids and locks, window
 * settings, planes, the log, variables, tags and hiding. Text tests feed short Shift-JIS strings
 * to the readers and compare codes, advances and widths; window tests make small windows and look
 * at their fields directly. Hooks are plain functions that report through shared state, and the
 * fixture's Answer sets what some of them return. Failed locks are seen through the boxes the
 * headless platform records, so those records are cleared before a count that must start from
 * zero.
 */
#include "engine/msgtable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "engine/inputstate.h"
#include "engine/msgwin.h"
#include "msg_fixture.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

using namespace engine;
using qztest::Sjis;

// Each channel moves by (back - text) * step / 4, cut toward zero. From 0xFF to 0 the first step
// is 255 - 63 = 0xC0, while from 0 to 0xFF it is 0x3F, so a ramp and its reverse do not mirror
// each other exactly.
TEST(MessageColorRampTest, QuarterSteps) {
  struct Case {
    uint32_t text, back, s1, s2, s3;
  } cases[] = {
      {0xFFFFFF, 0x000000, 0xC0C0C0, 0x808080, 0x404040},
      {0x000000, 0xFFFFFF, 0x3F3F3F, 0x7F7F7F, 0xBFBFBF},
      {0x0000FF, 0x00FF00, 0x003FC0, 0x007F80, 0x00BF40},  // channels apart, truncating
  };
  for (const auto& c : cases) {
    gfx::ColorRef out[4];
    MessageColorRamp(out, gfx::ColorRef(c.text), gfx::ColorRef(c.back));
    EXPECT_EQ(out[0].value, c.text);
    EXPECT_EQ(out[1].value, c.s1) << std::hex << c.text;
    EXPECT_EQ(out[2].value, c.s2);
    EXPECT_EQ(out[3].value, c.s3);
  }
}

// Right and bottom edges lie outside the rectangle, so rectangles that share just an edge do not
// meet. An empty inner rectangle counts as inside wherever it is, because it has no point that
// could lie outside, yet it meets nothing.
TEST(MessageRectTest, InsideAndMeets) {
  struct Case {
    Rect a, b;
    int32_t inside, meets;
  } cases[] = {
      {{0, 0, 10, 10}, {2, 2, 5, 5}, 1, 1},     {{0, 0, 10, 10}, {5, 5, 12, 8}, 0, 1},
      {{0, 0, 10, 10}, {10, 0, 12, 5}, 0, 0},    // edges touch only
      {{0, 0, 0, 10}, {2, 2, 3, 3}, 0, 0},       // empty outer
      {{0, 0, 10, 10}, {20, 20, 20, 30}, 1, 0},  // empty inner lies inside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageRectInside(c.a, c.b), c.inside);
    EXPECT_EQ(MessageRectMeets(c.a, c.b), c.meets);
  }
}

// The byte list ends at one NUL and a null list holds nothing. The character list is read in
// pairs, high byte first, so 81 42 is 0x8142 and its end is a pair of NULs: the one written out
// and the literal's own.
TEST(MessageListTest, ByteAndCharLists) {
  EXPECT_EQ(ByteListHas('.', ".,"), 1);
  EXPECT_EQ(ByteListHas('a', ".,"), 0);
  EXPECT_EQ(ByteListHas('a', nullptr), 0);
  const char pairs[] = "\x81\x41\x81\x42!!\0";  // 、 。 !! then two NULs
  EXPECT_EQ(CharListHas(0x8142, pairs), 1);
  EXPECT_EQ(CharListHas(0x2121, pairs), 1);
  EXPECT_EQ(CharListHas(0x8143, pairs), 0);
}

// Two marks out of '!' and '?' join into one two-byte code; a lone '!' stays a single byte. At the
// end of the text the pointer does not move, so a caller cannot run past the NUL.
TEST(MessageCharReadTest, Characters) {
  struct Case {
    const char* text;
    uint16_t code;
    int advance;
  } cases[] = {
      {"\x82\xA0x", 0x82A0, 2}, {"!!", 0x2121, 2}, {"!?", 0x213F, 2}, {"?!", 0x3F21, 2}, {"??", 0x3F3F, 2},
      {"!a", '!', 1},           {"a", 'a', 1},     {"", 0, 0},        {"\x82", 0, 0},  // a lead byte cut by the end
                                                                                       // does not step past it
  };
  for (const auto& c : cases) {
    // The odd start value shows that the code is written in every case, the empty text included.
    uint16_t code = 0xAAAA;
    const char* next = MessageCharRead(c.text, &code);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(next - c.text, c.advance) << c.text;
  }
}

class MsgTableTest : public MsgTest {};

// Both tables have 16 slots, 0 to 15. A setter returns the slot it wrote, or -1 for a number out
// of range, and then leaves the table alone.
TEST_F(MsgTableTest, VariablesAreBounded) {
  EXPECT_EQ(MessageNumVarSet(16, 5), -1);
  EXPECT_EQ(MessageNumVarSet(-1, 5), -1);
  EXPECT_EQ(MessageNumVarSet(15, 5), 15);
  EXPECT_EQ(MessageNumVar[15], 5);
  EXPECT_EQ(MessageStrVarSet(-1, "x"), -1);
  EXPECT_EQ(MessageStrVarSet(16, "x"), -1);
  for (auto& v : MessageStrVar) EXPECT_EQ(v[0], 0);
  // 62 bytes and a double-byte character: the character would pass byte 63.
  std::string text(62, 'a');
  // A slot holds 63 bytes and a NUL. 62 + 2 = 64 bytes do not fit, so the whole character is
  // dropped; cutting it in half would leave a lead byte that swallows what follows it.
  text += "\x82\xA0";
  EXPECT_EQ(MessageStrVarSet(3, text.c_str()), 3);
  EXPECT_EQ(std::strlen(MessageStrVar[3]), 62u);
  EXPECT_EQ(MessageStrVarSet(4, std::string(200, 'b').c_str()), 4);
  EXPECT_EQ(std::strlen(MessageStrVar[4]), 63u);
}

// Plays a game's tag handler: number 1 is a half-width glyph, other numbers are full-width, and 9
// is turned down so that the refused path is covered too.
uint32_t TagHook(plat::Hwnd, uint32_t, uint32_t code, intptr_t info) {
  auto* t = reinterpret_cast<MessageTagInfo*>(info);
  if (code == NOTIFY_TAG_GLYPH) {
    t->halfWidth = t->number == 1 ? 1 : 0;
    return t->number == 9 ? 0 : 1;  // [!9] is refused
  }
  return code == NOTIFY_TAG_DRAW ? 1 : 0;
}

// Widths count in half-width units, so a double-byte character is 2. [#3] prints -12 as three
// units; the double-byte form gives 1 + 2 + 2 = 5. Ruby counts its base alone, and a tag that is
// malformed, refused or out of range adds nothing.
TEST_F(MsgTableTest, MeasuresHalfWidthUnits) {
  MessageNumVarSet(3, -12);
  MessageStrVarSet(2, "abc");
  // Each of the 8 levels adds its own x, which is where the 8 units expected for [$0] come from.
  MessageStrVarSet(0, "[$0]x");  // refers to itself: expansion stops at 8 levels
  NotifyHook = TagHook;
  struct Case {
    std::string text;
    int32_t units;
  } cases[] = {
      {"ab", 2},
      {Sjis("漢"), 2},
      {"[#3]", 3},
      {Sjis("[＃3]"), 5},  // the minus sign stays half-width
      {Sjis("[R漢字/かんじ]"), 4},
      {"[[", 1},
      {"[Xabc]", 0},
      {"[C255,0,0]a[C]", 1},
      {"[$2]d", 4},
      {"[$16]", 0},
      {"[$0]", 8},
      {"\\\\\\", 1},  // two backslashes and a third: one backslash
      {"\\\\n", 0},
      {"\\", 1},
      {"[!1][!2][&3][!9]", 1 + 2 + 2},
      {"[Rbase-without-slash]", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageTextLenGet(0, c.text.c_str()), c.units) << c.text;
  // A ruby base that expands itself again ends too.
  MessageStrVarSet(1, "[Ra[$1]/b]");
  EXPECT_GE(MessageTextLenGet(0, "[$1]"), 1);
  NotifyHook = nullptr;
  EXPECT_EQ(MessageTextLenGet(0, "[!1]"), 0);  // no hook: the tag is skipped
}

// The peek looks through tags for the next thing that takes up room. A hook glyph has no code of
// its own and reports 0xFF for half width or 0xFFFF for full width; a refused one is passed over,
// so [!9]z yields z after 5 bytes.
TEST_F(MsgTableTest, PeeksPastTags) {
  MessageStrVarSet(1, "y");
  MessageNumVarSet(0, 7);
  NotifyHook = TagHook;
  struct Case {
    const char* text;
    uint16_t code;
    // For an expanded variable the result points into another buffer, so subtracting c.text from
    // it would have no meaning and the advance is left unchecked.
    int advance;  // -1: inside an expanded text
  } cases[] = {
      {"[$1]x", 'y', -1},
      {"[#0]", '7', -1},
      {"\r\nA", '\r', 2},
      {"\n\nA", '\n', 1},
      {"\x01"
       "B",
       'B', 2},
      {"[!1]z", 0xFF, 4},
      {"[!2]z", 0xFFFF, 4},
      {"[!9]z", 'z', 5},
      {"[[a", '[', 2},
      {"[C]z", 'z', 4},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t code = 0xAAAA;
    const char* next = MessageCharPeek(0, c.text, &code, 0, nullptr);
    EXPECT_EQ(code, c.code) << c.text;
    if (c.advance >= 0) {
      EXPECT_EQ(next - c.text, c.advance) << c.text;
    }
  }
  // At the end of an expanded text the look-ahead continues after its tag.
  const char* rest = "tail";
  // The stack holds where to resume after each expansion. With depth 1 and an empty inner text,
  // the peek goes back to "tail", reads its t and returns the place behind it.
  const char* stack[8] = {rest};
  uint16_t code = 0;
  EXPECT_EQ(MessageCharPeek(0, "", &code, 1, stack), rest + 1);
  EXPECT_EQ(code, 't');
}

// The return value names the kind of tag, and 0 means that nothing is to be done with it. The
// number stops at the comma, while params keeps the rest of the text from just behind the tag
// letter.
TEST_F(MsgTableTest, TagParseFillsTheInfo) {
  ResID id = Make(8, 8, 32, 16);
  ASSERT_NE(id, 0u);
  MessageSpaceSet(0, id, 2, 4);
  NotifyHook = Recorder;
  Answer() = 1;
  MessageTagInfo info{};
  EXPECT_EQ(MessageTagParse(0, "!12,abc]", &info, 30, 40, Win(id), 0), NOTIFY_TAG_GLYPH);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].id, id);
  EXPECT_EQ(info.x, 30);
  EXPECT_EQ(info.cellW, 16);
  EXPECT_EQ(info.spaceX, 2);
  EXPECT_EQ(info.spaceY, 4);
  EXPECT_EQ(info.number, 12);
  EXPECT_EQ(info.flags, MWF_HORIZONTAL);
  EXPECT_STREQ(info.params, "12,abc]");
  // Without a window there is no position or cell to report, so x becomes -1, the cell width 0,
  // and the hook is given id 0.
  EXPECT_EQ(MessageTagParse(0, "&1]", &info, 0, 0, nullptr, 0), NOTIFY_TAG_DRAW);
  EXPECT_EQ(info.x, -1);
  EXPECT_EQ(info.cellW, 0);
  EXPECT_EQ(Calls().back().id, 0u);
  Answer() = 0;
  EXPECT_EQ(MessageTagParse(0, "!1]", &info, 0, 0, nullptr, 0), 0u);
  EXPECT_EQ(MessageTagParse(0, "$-1]", &info, 0, 0, nullptr, 0), 0u);
  // The last argument is the current nesting depth. Depth 7 may still expand a string variable and
  // depth 8 may not, which is what ends a variable that refers to itself.
  EXPECT_EQ(MessageTagParse(0, "$1]", &info, 0, 0, nullptr, 7), TAG_STRVAR);
  EXPECT_EQ(MessageTagParse(0, "$1]", &info, 0, 0, nullptr, 8), 0u);
  EXPECT_EQ(MessageTagParse(0, "#1]", &info, 0, 0, nullptr, 0), TAG_NUMVAR);
  EXPECT_EQ(MessageTagParse(0, Sjis("＃1]").c_str(), &info, 0, 0, nullptr, 0), TAG_ZENNUMVAR);
  EXPECT_EQ(MessageTagParse(0, "X1]", &info, 0, 0, nullptr, 0), 0u);
}

TEST_F(MsgTableTest, FlowCoordinatesTurnForVerticalText) {
  ResID id = Make(8, 8, 32, 16);
  MessageWindow* w = Win(id);
  const Rect flow{2, 4, 10, 20};
  Rect win, back;
  // In vertical text the flow's down axis runs leftward from the window's right edge: left = 32 -
  // 20 = 12 and right = 32 - 4 = 28. The flow's left and right become top and bottom.
  MessageFlowToWindowRect(w, MSGFLOW_VERTICAL, &flow, &win);
  EXPECT_EQ(win.left, 32 - 20);
  EXPECT_EQ(win.top, 2);
  EXPECT_EQ(win.right, 32 - 4);
  EXPECT_EQ(win.bottom, 10);
  MessageWindowToFlowRect(w, MSGFLOW_VERTICAL, &win, &back);
  EXPECT_EQ(back.left, flow.left);
  EXPECT_EQ(back.top, flow.top);
  EXPECT_EQ(back.right, flow.right);
  EXPECT_EQ(back.bottom, flow.bottom);
  MessageFlowToWindowRect(w, MSGFLOW_HORIZONTAL, &flow, &win);
  EXPECT_EQ(win.left, 2);
  int32_t p[2] = {5, 6}, q[2];
  MessageFlowToWindowPoint(w, MSGFLOW_VERTICAL, p, q);
  EXPECT_EQ(q[0], 26);
  EXPECT_EQ(q[1], 5);
  // Source and target are the same array, so the function has to read both values before it stores
  // one.
  MessageWindowToFlowPoint(w, MSGFLOW_VERTICAL, q, q);  // in place
  EXPECT_EQ(q[0], 5);
  EXPECT_EQ(q[1], 6);
}

// The low half of an id is the slot and the upper half carries the type and a serial. A reused
// slot gets a new serial, so an old id for slot 0 does not match the window that lives there now.
TEST_F(MsgTableTest, IdsSerialsAndTheDefaultWindow) {
  EXPECT_EQ(MessageDefaultGet(), 0u);
  ResID a = Make(0, 0, 32, 16);
  ResID b = Make(0, 0, 32, 16);
  EXPECT_EQ(a, 0x40020000u);  // serial 2 in slot 0
  EXPECT_EQ(b, 0x40030001u);
  // The first window becomes the default by itself. Deleting it leaves no default, and a later
  // window does not replace one that was set.
  EXPECT_EQ(MessageDefaultGet(), a);
  // The table has 12 slots and two are taken.
  EXPECT_EQ(MessageFreeCount(), 10);
  EXPECT_EQ(MessageDelete(0, a), 1);
  EXPECT_EQ(MessageDefaultGet(), 0u);
  EXPECT_EQ(MessageDelete(0, a), 0);
  EXPECT_EQ(MessageDefaultSet(a), 0u);
  EXPECT_EQ(MessageDefaultSet(b), b);
  ResID c = Make(0, 0, 32, 16);
  EXPECT_EQ(c, 0x40040000u);  // the lowest free slot again, a new serial
  EXPECT_EQ(MessageDefaultGet(), b);
}

TEST_F(MsgTableTest, LockChecksTheId) {
  ResID a = Make(0, 0, 32, 16);
  MessageWindow* w = MessageLock(0, a);
  ASSERT_EQ(w, Win(a));
  MessageUnlock(w);
  plat::headless::BoxRecordsClear();
  EXPECT_EQ(MessageLock(0, 0x20000000u), nullptr);  // another type: quiet
  // 0x0C is slot 12, one past the last.
  EXPECT_EQ(MessageLock(0, 0x4002000Cu), nullptr);  // slot past the table: quiet
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  // Adding 0x10000 raises the serial by one while the slot stays the same, which gives a
  // well-formed id that belongs to no window.
  EXPECT_EQ(MessageLock(0, a + 0x10000), nullptr);  // stale serial: the parameter box
  EXPECT_EQ(MessageLock(0, 0), nullptr);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 2u);
  // Operations add the lock box for a stale id, nothing for a foreign one.
  plat::headless::BoxRecordsClear();
  EXPECT_EQ(MessageSpaceSet(0, 0x20000000u, 1, 1), 0);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  EXPECT_EQ(MessageSpaceSet(0, a + 0x10000, 1, 1), 0);
  auto boxes = plat::headless::BoxRecords();
  // The first box comes from the failed id check, the second from the operation that could not
  // lock.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].text.find(Sjis("ロックできませんでした。")), std::string::npos);
}

TEST_F(MsgTableTest, SettingsOfAWindow) {
  ResID a = Make(0, 0, 32, 16);
  EXPECT_EQ(MessageSpaceSet(0, 0, 2, 3), 1);  // id 0: the default window
  // The pitch is the 16-pixel cell plus the space: 16 + 2 across and 16 + 3 down.
  EXPECT_EQ(Win(a)->pitchW, 18);
  EXPECT_EQ(Win(a)->pitchH, 19);
  int32_t flag = 0;
  // The setters here return the former value, which lets a caller put it back later.
  EXPECT_EQ(MessageSkipPtrSet(0, a, &flag), nullptr);
  EXPECT_EQ(MessageSkipPtrSet(0, a, nullptr), &flag);
  EXPECT_EQ(MessageKeepPageSet(0, a, 1), 0);
  EXPECT_EQ(MessageKeepPageGet(0, a), 1);
  // Id 0 does not mean the default window here but a separate setting for no window: the 5 is read
  // back through id 0 while window a keeps its 1.
  EXPECT_EQ(MessageKeepPageSet(0, 0, 5), 0);
  EXPECT_EQ(MessageKeepPageGet(0, 0), 5);
  EXPECT_EQ(Win(a)->keepPage, 1);
  EXPECT_EQ(MessageKeepPageSet(0, 0x40630005u, 1), -1);
  EXPECT_EQ(MessageVerticalSet(0, a, 1), 0);
  // The two direction flags exclude each other, so the setter must clear one as it sets the other;
  // the mask checks both at once.
  EXPECT_EQ(Win(a)->flags & (MWF_VERTICAL | MWF_HORIZONTAL), MWF_VERTICAL);
  EXPECT_EQ(MessageVerticalSet(0, a, 0), 1);
  EXPECT_EQ(Win(a)->flags & (MWF_VERTICAL | MWF_HORIZONTAL), MWF_HORIZONTAL);
  EXPECT_EQ(MessageVerticalSet(0, 0x40630005u, 1), 0);
}

// Smooth text needs a mask plane for its coverage, and a shadow needs a second plane with a sprite
// of its own. Turning the attributes on and off must build and free both and leave the window's
// sprite where it was.
TEST_F(MsgTableTest, TextAttributesBuildAndDropPlanes) {
  ResID a = Make(8, 8, 32, 16);
  MessageWindow* w = Win(a);
  const gfx::SprtRect spriteRect = w->sprite.rect;
  // A shadow alone asks for plain text: nothing changes.
  EXPECT_EQ(MessageTextAttrSet(0, 1, a, MWF_SHADOW), 0u);
  EXPECT_EQ(MessageTextAttrGet(0, a), 0u);
  EXPECT_EQ(w->alpha.bytes, 0u);

  EXPECT_EQ(MessageTextAttrSet(0, 1, a, MWF_SMOOTH), 0u);
  EXPECT_EQ(MessageTextAttrGet(0, a), MWF_SMOOTH);
  EXPECT_NE(w->alpha.bytes, 0u);
  // The 32-pixel text width plus a margin of 8 on both sides.
  EXPECT_EQ(w->alpha.width, 48);
  EXPECT_EQ(w->sprite.masked.mask, &w->alpha);
  EXPECT_EQ(w->sprite.parent, &w->group);
  EXPECT_EQ(w->sprite.rect, spriteRect);
  EXPECT_TRUE(w->sprite.attr & gfx::SPRT_ATTR_HIDDEN);

  // The return value is the attribute set before the call, so it reads one step behind the value
  // passed in.
  EXPECT_EQ(MessageTextAttrSet(0, 1, a, MWF_SMOOTH | MWF_SHADOW), MWF_SMOOTH);
  EXPECT_EQ(w->flags & (MWF_ALPHAPLANE | MWF_SHADOWPLANE), MWF_ALPHAPLANE | MWF_SHADOWPLANE);
  EXPECT_EQ(w->shadowSprite.type, gfx::SPRT_TYPE_MASKCOLOR);
  EXPECT_EQ(w->shadowSprite.parent, &w->group);
  // Layer 7 lies before the window sprite's layer 8.
  EXPECT_EQ(w->shadowSprite.next, &w->groupHeads[7]);
  EXPECT_EQ(w->sprite.next, &w->groupHeads[8]);
  EXPECT_EQ(w->shadowSprite.mcolor.colour, gfx::ToRgb(w->ramp[3]).value);

  EXPECT_EQ(MessageTextAttrSet(0, 1, a, 0), MWF_SMOOTH | MWF_SHADOW);
  EXPECT_EQ(w->flags & (MWF_ALPHAPLANE | MWF_SHADOWPLANE | MWF_SMOOTH | MWF_SHADOW), 0u);
  EXPECT_EQ(w->alpha.bytes, 0u);
  EXPECT_EQ(w->shadowPlane.bytes, 0u);
  EXPECT_FALSE(gfx::SprtIsLinked(&w->shadowSprite));
  EXPECT_EQ(w->sprite.masked.mask, nullptr);
  EXPECT_EQ(w->sprite.attr & 0x01FFFFFFu, 0x010000FFu);  // keyed on the blue back
}

// Stands in for the log drawing and keeps only the window id and the record count, so a test can
// tell that a redraw was asked for without drawing.
void LogDrawRecorder(plat::Hwnd, ResID id, plat::MemHandle, uint32_t count) {
  MsgTest::Calls().push_back({id, 1000, static_cast<intptr_t>(count)});
}

using qztest::LockFromAnotherThread;

TEST_F(MsgTableTest, TheQuietGuardHoldsEveryWindowOrNone) {
  const ResID a = Make(8, 8, 32, 16), b = Make(8, 8, 32, 16);
  {
    MessageQuietGuard quiet;
    ASSERT_TRUE(quiet.Held());
    // Nobody else draws into a window or makes one while it is held.
    EXPECT_EQ(LockFromAnotherThread(Win(a)->mutex), 0);
    EXPECT_EQ(LockFromAnotherThread(Win(b)->mutex), 0);
    EXPECT_EQ(LockFromAnotherThread(MessageTableMutex.load()), 0);
    // Its own thread still works on the windows.
    EXPECT_EQ(MessageTextAttrSet(0, 0, a, MWF_SMOOTH), 0u);
    quiet.Release();
    EXPECT_FALSE(quiet.Held());
    EXPECT_EQ(LockFromAnotherThread(Win(a)->mutex), 1);
  }
  EXPECT_EQ(LockFromAnotherThread(Win(b)->mutex), 1);
  EXPECT_EQ(LockFromAnotherThread(MessageTableMutex.load()), 1);

  // A window another thread holds (a print under way there): nothing is
  // held, at once, and the window that was free stays free.
  std::atomic<bool> holding{false}, done{false};
  // The mutex must be taken and released on the same thread, so the printer holds it until done is
  // set. The holding flag keeps the guard from being tried before the window is really taken.
  std::thread printer([&] {
    plat::MutexWait(Win(b)->mutex, plat::WAIT_INFINITE);
    holding = true;
    while (!done.load()) std::this_thread::yield();
    plat::MutexRelease(Win(b)->mutex);
  });
  while (!holding.load()) std::this_thread::yield();
  {
    // The guard must give up instead of waiting: done is set after this block, so a guard that
    // blocked here would hang the test.
    MessageQuietGuard quiet;
    EXPECT_FALSE(quiet.Held());
    // A guard that took this window before it failed on the other has to give it back, along with
    // the table.
    EXPECT_EQ(LockFromAnotherThread(Win(a)->mutex), 1);
    EXPECT_EQ(LockFromAnotherThread(MessageTableMutex.load()), 1);
  }
  done = true;
  printer.join();

  // Inside a text drawn on this thread: not held either.
  {
    // Marks this thread as busy drawing text. The mutexes alone would not stop the guard, since
    // the thread could lock them again.
    MessageDrawScope drawing;
    EXPECT_TRUE(MessageDrawing());
    MessageQuietGuard quiet;
    EXPECT_FALSE(quiet.Held());
  }
  EXPECT_FALSE(MessageDrawing());
  MessageQuietGuard quiet;
  EXPECT_TRUE(quiet.Held());
}

TEST_F(MsgTableTest, AttributeChangeRedrawsFromTheLog) {
  ResID a = Make(8, 8, 32, 16);
  MessageLogDrawHook = LogDrawRecorder;
  MessageTextAttrSet(0, 0, a, MWF_SMOOTH);
  EXPECT_TRUE(Calls().empty());  // nothing logged yet
  // Set by hand so that there seems to be something to redraw; the recorder reads just the count
  // and does not look into the records.
  Win(a)->logCount = 3;
  MessageTextAttrSet(0, 0, a, 0);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].info, 3);
}

// The default goes to windows made afterwards. The second argument also applies it to those that
// exist, except one without a log, whose text could not be drawn again.
TEST_F(MsgTableTest, DefaultAttributeReachesNewAndOldWindows) {
  ResID a = Make(8, 8, 32, 16);
  ResID noLog = Make(8, 8, 32, 16, 0x20);
  // 0xFF is cut down to 0xC0, so bits that are not text attributes cannot slip into the window
  // flags.
  EXPECT_EQ(MessageTextAttrDefSet(0, 0, 0xFF), 0u);
  EXPECT_EQ(MessageTextAttrDefGet(), 0xC0u);
  EXPECT_EQ(MessageTextAttrGet(0, a), 0u);  // not applied without applyAll
  ResID b = Make(8, 8, 32, 16);
  EXPECT_EQ(MessageTextAttrGet(0, b), 0xC0u);
  EXPECT_EQ(MessageTextAttrDefSet(0, 1, MWF_SMOOTH), 0xC0u);
  EXPECT_EQ(MessageTextAttrGet(0, a), MWF_SMOOTH);
  EXPECT_EQ(MessageTextAttrGet(0, b), MWF_SMOOTH);
  EXPECT_EQ(MessageTextAttrGet(0, noLog), 0u);  // windows without a log keep theirs
}

TEST_F(MsgTableTest, LogGrowsByAPage) {
  ResID a = Make(0, 0, 32, 16);
  MessageWindow* w = Win(a);
  ASSERT_EQ(w->logCapacity, 12u);  // ((32 / 16) * 2 + 2) * (16 / 16) * 2
  {
    auto* p = static_cast<uint8_t*>(plat::MemLock(w->log));
    // The first and last bytes of the old page are marked: 12 records of 12 bytes end at offset
    // 143. Both marks must survive the move to a larger block, and the byte right behind must be
    // 0.
    p[0] = 0x5A;
    p[12 * 12 - 1] = 0xA5;
    plat::MemUnlock(w->log);
  }
  // The grown block comes back locked, hence the unlock below once the bytes have been checked.
  auto* grown = static_cast<uint8_t*>(MessageLogGrow(w));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(w->logCapacity, 24u);
  EXPECT_TRUE(w->flags & MWF_LOGGROWN);
  EXPECT_EQ(grown[0], 0x5A);
  EXPECT_EQ(grown[12 * 12 - 1], 0xA5);
  EXPECT_EQ(grown[12 * 12], 0);
  EXPECT_EQ(plat::MemSize(w->log), 24u * 12);
  plat::MemUnlock(w->log);
  // Clearing a grown log goes back to one page.
  w->logCount = 2;
  NotifyHook = Recorder;
  EXPECT_EQ(MessageClear(0, a, nullptr), a);
  EXPECT_EQ(w->logCapacity, 12u);
  EXPECT_EQ(w->logCount, 0u);
  EXPECT_FALSE(w->flags & MWF_LOGGROWN);
  EXPECT_EQ(Codes(), std::vector<uint32_t>{NOTIFY_MESSAGE_CLEAR});
}

// The caption is the game's title, and the number passed in appears in brackets so that a report
// tells which place ran out of room.
TEST_F(MsgTableTest, LogFullBoxNamesTheSite) {
  qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
  MessageLogFullBox(0, 77);
  auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "QZ");
  EXPECT_EQ(boxes[0].text, Sjis("\nメッセージバッファが一杯です。\n\n[77]\n"));
  EXPECT_EQ(boxes[0].style, plat::MB_ICONEXCLAMATION);
}

// The -1 values mean that the hook was not called, which differs from being called with 0.
struct HideSeen {
  int32_t shownDuringWait = -1;
  intptr_t info = -1;
};
HideSeen g_hide;
ResID g_hideWindow = 0;
// Samples the window while the hook runs, the one moment at which it should be hidden; afterwards
// it is shown again.
uint32_t HideHook(plat::Hwnd, uint32_t, uint32_t code, intptr_t info) {
  if (code != NOTIFY_HIDE_WAIT) return 0;
  g_hide.info = info;
  g_hide.shownDuringWait = MessageIsDisp(g_hideWindow);
  return MsgTest::Answer();
}

// The child belongs to a and disappears along with it, so hiding the top-level window is enough.
// The hook's answer becomes the result, and the windows come back whichever answer it gives.
TEST_F(MsgTableTest, HideWaitHidesTopLevelWindowsUntilTheHookReturns) {
  ResID a = Make(8, 8, 32, 16);
  ResID child = Make(8, 30, 32, 16);
  MessageShow(0, a);
  MessageParentSet(0, a, child);
  ASSERT_EQ(MessageIsDisp(child), 1);
  g_hideWindow = child;
  g_hide = {};
  NotifyHook = HideHook;
  Answer() = 1;
  EXPECT_EQ(MessageHideWait(0, 0), 1);  // through the slot filled at init
  EXPECT_EQ(g_hide.info, 1);
  EXPECT_EQ(g_hide.shownDuringWait, 0);
  EXPECT_EQ(MessageIsDisp(a), 1);
  EXPECT_EQ(MessageIsDisp(child), 1);
  Answer() = 0;
  EXPECT_EQ(MessageHideWait(0, 0), 0);
  EXPECT_EQ(MessageIsDisp(a), 1);
  // A frozen screen hides nothing and does not ask.
  ScreenFrozen = 1;
  // Reset to -1, so that the value still being there proves the hook was not asked.
  g_hide = {};
  EXPECT_EQ(MessageHideWait(0, 0), 1);
  EXPECT_EQ(g_hide.info, -1);
  EXPECT_EQ(MessageIsDisp(a), 1);
  ScreenFrozen = 0;
  // Nothing shown: the hook hears 0.
  MessageHide(0, a);
  EXPECT_EQ(MessageHideWait(0, 0), 0);
  EXPECT_EQ(g_hide.info, 0);
}

TEST_F(MsgTableTest, HideWaitWithoutHookWaitsForAClick) {
  ClickPut(MOUSE_RIGHT);
  EXPECT_EQ(MessageHideWaitAll(0, 0), 1);  // nothing to hide: the click stays
  EXPECT_EQ(RClickFlag.load(), 1);
  // The click left over from above would otherwise end the next wait at once.
  InputClear(INPUT_RCLICK);
  ResID a = Make(8, 8, 32, 16);
  MessageShow(0, a);
  std::atomic<bool> done{false};
  // Clicks only after the window has gone, so the click falls into the wait and not before it. The
  // done flag lets the thread finish even if the window is never seen hidden.
  std::thread clicker([&] {
    while (!done.load()) {
      if (MessageIsDisp(a) == 0) {
        ClickPut(MOUSE_RIGHT);
        return;
      }
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(MessageHideWaitAll(0, 0), 1);
  done = true;
  clicker.join();
  EXPECT_EQ(MessageIsDisp(a), 1);
  // This time there was something to hide, so the click that ended the wait was used up.
  EXPECT_EQ(RClickFlag.load(), 0);
  // A quit ends the wait as well.
  SysQuitFlag = 1;
  EXPECT_EQ(MessageHideWaitAll(0, 0), 1);
  EXPECT_EQ(MessageIsDisp(a), 1);
}

// A mark of 1 means that this call hid the window in that slot. Window a was hidden beforehand and
// gets 0, so undoing the call must not bring it up.
TEST_F(MsgTableTest, HideAllMarksOnlyWhatItHid) {
  ResID a = Make(8, 8, 32, 16);
  ResID b = Make(8, 8, 32, 16);
  MessageShow(0, b);
  // The 7s are values the call would not write itself, so a slot it skipped would show.
  int32_t marks[2] = {7, 7};  // shorter than the table: only these are written
  EXPECT_EQ(MessageHideAll(0, marks), 1);
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(marks[1], 1);
  EXPECT_EQ(MessageIsDisp(b), 0);
  MessageUnhideAll(0, marks);
  EXPECT_EQ(MessageIsDisp(b), 1);
  EXPECT_EQ(MessageIsDisp(a), 0);
}

}  // namespace
}  // namespace enginetest
