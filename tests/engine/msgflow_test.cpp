/*
 * Drives message writing and choices from start to end and checks the page waits, auto mode,
 * skipping, voices and option picking. MessageWrite and MessageChoice return only when they are
 * done, so a test acts from inside them: the lambda in React() clicks, presses keys or sets the
 * quit flag when a tick or poll code arrives. The hook also logs each call in Calls() and Seens(),
 * where the tests then read order, window ids and copied contexts. React() therefore has to be set
 * before the call that waits, and engine globals changed by a test are mostly put back by hand.
 */
#include "engine/msgflow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/sysstate.h"
#include "msg_fixture.h"
#include "platform/clock.h"
#include "sound_fixture.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

using namespace engine;
using qztest::Sjis;

// Twenty full-width characters.
const std::string kTwenty = "あいうえおかきくけこさしすせそたちつてと";

// The text_ here hides GlyphTest::text_, which Draw() fills. Tests put the converted string in it
// so that the pointer handed to MessageWrite stays valid for the whole call.
class MsgFlowTest : public FlowTest {
 protected:
  // Codes of the click waits in the order they began.
  std::vector<uint32_t> WaitBegins() {
    // Only these three codes are collected. A wait that begins with another code leaves the list
    // as it is, so an empty list speaks for these kinds alone.
    std::vector<uint32_t> v;
    for (auto& c : Calls())
      if (c.code == NOTIFY_WAIT1_BEGIN || c.code == NOTIFY_WAIT2_BEGIN || c.code == NOTIFY_TIMEWAIT_BEGIN)
        v.push_back(c.code);
    return v;
  }
  std::string text_;
};

// ---- auto mode and its waits ---------------------------------------------------

TEST_F(MsgFlowTest, AutoWaitFormulaAndClamps) {
  // The fixture sets base 1000 and 50 per character; the argument counts half-width units, so 40
  // units give 1000 + 2000 / 2 = 2000 ms.
  EXPECT_EQ(MessageAutoWaitGet(40), 1000 + 50 * 40 / 2);
  AutoWaitChar = 33;
  // The product is formed before it is halved: 33 * 3 = 99 gives 49. Halving 33 first would give
  // 16 * 3 = 48.
  EXPECT_EQ(MessageAutoWaitGet(3), 1000 + 49);  // 99 / 2 truncated
  // One input goes to both setters. The base is held to 0..5000 and the character time to 0..500,
  // so 600 passes the first unchanged and is cut by the second.
  const struct {
    int32_t in, base, chr;
  } cases[] = {{-5, 0, 0},      {0, 0, 0},         {1, 1, 1},        {499, 499, 499},
               {600, 600, 500}, {5000, 5000, 500}, {9999, 5000, 500}};
  for (auto& c : cases) {
    MessageAutoBaseSet(c.in);
    MessageAutoCharSet(c.in);
    EXPECT_EQ(MessageAutoBaseGet(), c.base) << c.in;
    EXPECT_EQ(MessageAutoCharGet(), c.chr) << c.in;
  }
  // The setter returns the value it replaces, here the 5000 left by the last row of the table.
  EXPECT_EQ(MessageAutoBaseSet(7), 5000);
}

TEST_F(MsgFlowTest, AutoModeSwitchAndScreenSaver) {
  SaverMode = 2;
  UserSaverActive = 1;
  // The return value is the former mode, -1 for off. The 3 is not stored as given: AutoMode reads
  // 0 afterwards, while the second argument comes back unchanged through MessageAutoModeGet.
  EXPECT_EQ(MessageAutoModeSet(3, 1), -1);
  EXPECT_EQ(AutoMode.load(), 0);
  EXPECT_EQ(ScreenSaverSystemActive.load(), 0);
  int32_t param = 0;
  EXPECT_EQ(MessageAutoModeGet(&param), 0);
  EXPECT_EQ(param, 1);
  EXPECT_EQ(MessageAutoModeSet(-1, 0), 0);
  // With SaverMode 2 the system screen saver is held off while auto mode runs, and leaving auto
  // mode gives it back.
  EXPECT_EQ(ScreenSaverSystemActive.load(), 1);
  // SaverMode is a global, so the 2 set above must not stay behind.
  SaverMode = 1;
}

// ---- writing -----------------------------------------------------------------------

TEST_F(MsgFlowTest, LongTextWaitsPerPageAndClearsAfterTheLastClick) {
  const ResID id = MakeText(32, 16);  // 4 full-width characters x 2 lines a page
  // Without these clicks nothing would end the page waits.
  React() = ClickOnTicks;
  text_ = Sjis(kTwenty);
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  // A page holds 8 characters, so twenty split into 8, 8 and 4. Pages with more text to come wait
  // with WAIT2, the last one with WAIT1.
  EXPECT_EQ(WaitBegins(), (std::vector<uint32_t>{NOTIFY_WAIT2_BEGIN, NOTIFY_WAIT2_BEGIN, NOTIFY_WAIT1_BEGIN}));
  // Each wait names the window, its kind and the page's half-width units.
  std::vector<uint32_t> units;
  // Seens() is read here, not Calls(): the info pointers kept in Calls() point at contexts that
  // lived only during the hook call.
  for (auto& c : Seens())
    if (c.code == NOTIFY_WAIT2_END || c.code == NOTIFY_WAIT1_END) {
      EXPECT_EQ(c.id, id);
      EXPECT_EQ(c.ctx.user0, MSGKIND_MAIN);
      units.push_back(c.ctx.user1);
    }
  // Full-width characters count as two units: 8 * 2, 8 * 2 and 4 * 2.
  EXPECT_EQ(units, (std::vector<uint32_t>{16, 16, 8}));
  // The text vanished after its last click: the cursor is home again.
  EXPECT_EQ(Win(id)->cursor.left, 0);
  EXPECT_EQ(Win(id)->cursor.top, 0);
}

TEST_F(MsgFlowTest, NoWaitDrawsEveryPageAtOnce) {
  const ResID id = MakeText(32, 16);
  text_ = Sjis(kTwenty);
  // The third argument, 0, asks for no waiting, so the three pages go by with no click supplied.
  EXPECT_EQ(MessageWrite(0, id, 0, text_.c_str(), 0, 0, nullptr), id);
  EXPECT_TRUE(WaitBegins().empty());
}

TEST_F(MsgFlowTest, TextAreaTooSmallForACharacterEndsTheWrite) {
  const ResID id = MakeText(32, 16);
  const Rect tiny{0, 0, 4, 16};  // narrower than one full-width cell
  // Asserted, since with the full text area the characters would fit and the rest would prove
  // nothing.
  ASSERT_EQ(MessageTextAreaSet(0, id, MSGFLOW_HORIZONTAL, &tiny), 1);
  text_ = Sjis("あい");
  EXPECT_EQ(MessageWrite(0, id, 0, text_.c_str(), 0, 0, nullptr), id);
  React() = ClickOnTicks;
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  // The main check is that the call returns at all: no character ever fits, so paging on until the
  // text is used up would never finish. The exact number of waits is left open, with two as the
  // limit.
  EXPECT_LE(WaitBegins().size(), 2u);
}

TEST_F(MsgFlowTest, SkipSwitchesGoThroughTheMainWindow) {
  // Static, because the window procedure below is a lambda without captures. It is cleared first
  // because it outlives a single run of the test.
  static std::vector<intptr_t> commands;
  commands.clear();
  plat::MainThreadSet();
  plat::WindowProcSet(
      [](plat::Hwnd, uint32_t msg, intptr_t w, intptr_t) -> intptr_t {
        if (msg == plat::WM_COMMAND) commands.push_back(w);
        // An arbitrary answer. Getting 7 back from the setters shows that they return what the
        // window procedure returned.
        return 7;
      },
      nullptr);
  EXPECT_EQ(SysSkipEnableSet(0, 1), 7);
  EXPECT_EQ(SysSkipEnableSet(0, 0), 7);
  EXPECT_EQ(SysSkipModeSet(0, 1), 7);
  SysSkipStop(0);
  EXPECT_EQ(commands, (std::vector<intptr_t>{IDM_SKIP_ENABLE, IDM_SKIP_DISABLE, IDM_SKIP_ON, IDM_SKIP_OFF}));
  // Once the quit flag is up, no command is sent: the call returns 0 and the list stays at four
  // entries.
  SysQuitFlag = 1;
  EXPECT_EQ(SysSkipModeSet(0, 1), 0);
  EXPECT_EQ(commands.size(), 4u);
  SysQuitFlag = 0;
  plat::WindowProcSet(nullptr, nullptr);
}

TEST_F(MsgFlowTest, InvalidWindowWritesAndPlaysNothing) {
  text_ = Sjis("あ");
  // A voice is passed along so that a voice notification would show up if the window id were
  // checked too late.
  EXPECT_EQ(MessageWrite(0, 0, 1, text_.c_str(), 2, 15, "V"), 0u);
  EXPECT_EQ(MessageWrite(0, 0x40000005, 1, text_.c_str(), 2, 15, "V"), 0u);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(MsgFlowTest, AutoModeWaitsByTheFormula) {
  const ResID id = MakeText(80, 16);  // twenty characters fit one page
  // 0 switches auto mode on, -1 switches it off. No reaction is set, so only the passing of time
  // can end the wait.
  AutoMode = 0;
  text_ = Sjis(kTwenty);
  const uint32_t start = plat::TickCount();
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  ASSERT_EQ(WaitBegins(), (std::vector<uint32_t>{NOTIFY_TIMEWAIT_BEGIN}));
  for (auto& c : Seens()) {
    if (c.code == NOTIFY_TIMEWAIT_BEGIN) {
      // Twenty full-width characters are 40 units: 1000 + 50 * 40 / 2.
      EXPECT_EQ(c.ctx.timeout, 2000u);
    }
  }
  EXPECT_GE(plat::TickCount() - start, 2000u);
  // The narrow upper bound rules out a second wait, as even the bare base would add 1000 ms. The
  // unsigned difference stays right if the tick counter wraps.
  EXPECT_LT(plat::TickCount() - start, 2100u);
}

TEST_F(MsgFlowTest, AutoModeSwitchedOnDuringAClickWaitWaitsTheBase) {
  const ResID id = MakeText(80, 16);
  React() = [](uint32_t, uint32_t code, intptr_t) -> uint32_t {
    if (code == NOTIFY_WAIT1_TICK) {
      // The mode changes while the click wait is already running; the click then ends that wait
      // and the timed one follows.
      AutoMode = 0;
      ClickPut(MOUSE_LEFT);
    }
    return 0;
  };
  text_ = Sjis("あい");
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  EXPECT_EQ(WaitBegins(), (std::vector<uint32_t>{NOTIFY_WAIT1_BEGIN, NOTIFY_TIMEWAIT_BEGIN}));
  for (auto& c : Seens()) {
    if (c.code == NOTIFY_TIMEWAIT_BEGIN) {
      // Only the base is waited. The formula would have given 1000 + 50 * 4 / 2 = 1100 for these
      // two characters.
      EXPECT_EQ(c.ctx.timeout, 1000u);
    }
  }
}

TEST_F(MsgFlowTest, KeepMarkLeavesPageAndVoiceAsTheyAre) {
  const ResID id = MakeText(80, 16);
  // The literal stands for two backslashes, the keep mark. It is appended after the conversion, so
  // Sjis() sees only the text.
  text_ = Sjis("あい") + "\\\\";
  // No reaction is needed although waiting is asked for: the mark at the end suppresses the last
  // wait.
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 2, 15, "VO00001"), id);
  EXPECT_TRUE(WaitBegins().empty());
  EXPECT_EQ(Count(NOTIFY_VOICE_BEGIN), 1u);
  EXPECT_EQ(Count(NOTIFY_VOICE_END), 0u);
  // Voices are switched off in this fixture, yet the window still records the voice as active, and
  // its end notification stays due.
  EXPECT_EQ(Win(id)->voiceActive, 1);
  EXPECT_STREQ(Win(id)->voiceFile, "VO00001");
  EXPECT_EQ(Win(id)->cursor.left, 16);  // the next text goes on here
  // The next voiced text ends the old voice first.
  Seens().clear();
  text_ = Sjis("う");
  // Seens() was just cleared, so the indices below count from this write. Its first entry must be
  // the end of the voice kept by the write before.
  MessageWrite(0, id, 0, text_.c_str(), 3, 15, "SE0001");
  ASSERT_GE(Seens().size(), 3u);
  EXPECT_EQ(Seens()[0].code, NOTIFY_VOICE_END);
  EXPECT_EQ(Seens()[0].file, "VO00001");
  EXPECT_EQ(Seens()[1].code, NOTIFY_VOICE_BEGIN);
  EXPECT_EQ(Seens()[1].file, "SE0001");
  EXPECT_EQ(Seens()[1].voice.kind, 3);
  // Without a keep mark the new voice is closed by the end of its own write.
  EXPECT_EQ(Win(id)->voiceActive, 0);
}

TEST_F(MsgFlowTest, VoiceThatCannotPlayStillNotifiesWithItsName) {
  const ResID id = MakeText(80, 16);
  std::vector<std::string> names;
  std::vector<int32_t> kinds;
  // The lambda refers to locals of this test. FlowTest::TearDown empties React() before the
  // windows are deleted, so nothing calls it after they are gone.
  React() = [&](uint32_t, uint32_t code, intptr_t info) -> uint32_t {
    if (code == NOTIFY_VOICE_BEGIN || code == NOTIFY_VOICE_END) {
      auto* v = reinterpret_cast<MessageVoiceInfo*>(info);
      // The name is copied into a string at once, because the record is valid only during the
      // call.
      names.push_back(v->fileName);
      kinds.push_back(v->kind);
      EXPECT_EQ(v->channel, 0u);
    }
    return 0;
  };
  text_ = Sjis("あ");
  EXPECT_EQ(MessageWrite(0, id, 0, text_.c_str(), 2, 15, "VO00002"), id);
  // One name from the begin and one from the end notification, both sent by a single write.
  EXPECT_EQ(names, (std::vector<std::string>{"VO00002", "VO00002"}));
  EXPECT_EQ(kinds, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(Win(id)->voiceActive, 0);
  // Kind 1 or an empty name plays nothing.
  names.clear();
  MessageWrite(0, id, 0, text_.c_str(), 1, 15, "VO00002");
  MessageWrite(0, id, 0, text_.c_str(), 2, 15, "");
  EXPECT_TRUE(names.empty());
}

TEST_F(MsgFlowTest, QuitDuringAWaitEndsTheWriteAtOnce) {
  const ResID id = MakeText(32, 16);
  React() = [](uint32_t, uint32_t code, intptr_t) -> uint32_t {
    // The flag goes up during the first page's wait. The write still returns the window id but
    // starts no further page, so one wait is all that is recorded.
    if (code == NOTIFY_WAIT2_TICK) SysQuitFlag = 1;
    return 0;
  };
  text_ = Sjis(kTwenty);
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  EXPECT_EQ(WaitBegins(), (std::vector<uint32_t>{NOTIFY_WAIT2_BEGIN}));
  // The quit flag is global and would cut short later writes.
  SysQuitFlag = 0;
}

TEST_F(MsgFlowTest, HookAbortRenewsThePageAndStops) {
  const ResID id = MakeText(32, 16);
  React() = [](uint32_t, uint32_t code, intptr_t info) -> uint32_t {
    // This writes into the engine's live context. The hook takes its copy for Seens() before it
    // calls the reaction, so the change does not appear there.
    if (code == NOTIFY_WAIT2_TICK) reinterpret_cast<ClickWaitCtx*>(info)->abort = 1;
    return 0;
  };
  text_ = Sjis(kTwenty);
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  EXPECT_EQ(WaitBegins(), (std::vector<uint32_t>{NOTIFY_WAIT2_BEGIN}));
  // The cursor is back at the left edge, so the aborted page was renewed and not left standing.
  EXPECT_EQ(Win(id)->cursor.left, 0);
}

TEST_F(MsgFlowTest, SkipOfReadTextPassesWaitsUnreadTextHolds) {
  const ResID id = MakeText(32, 16);
  text_ = Sjis(kTwenty);
  // No reaction is set yet, so this write can finish only if the waits are really skipped.
  SkipReadGo = 1;  // the executor marks read text
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  EXPECT_TRUE(WaitBegins().empty());
  // Menu skip on unread text held back: the reader is waited for.
  SkipReadGo = 0;
  // Skipping is enabled and on, but the hold for unread text wins: all three page waits come back,
  // and the clicks are needed again.
  SkipUnreadHold = 1;
  SysSkipEnable = 1;
  SysSkipOn = 1;
  React() = ClickOnTicks;
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr), id);
  EXPECT_EQ(WaitBegins().size(), 3u);
}

TEST_F(MsgFlowTest, KeepCursorLeavesTheLastPageVisible) {
  const ResID id = MakeText(80, 16);
  React() = ClickOnTicks;
  // Returns the former setting. It serves for one write only, as the 0 read after the write shows.
  EXPECT_EQ(MessageKeepCursorSet(1), 0);
  text_ = Sjis("あい");
  MessageWrite(0, id, 1, text_.c_str(), 0, 0, nullptr);
  EXPECT_EQ(MessageKeepCursor.load(), 0);
  EXPECT_EQ(Win(id)->cursor.top, -8);  // one cell above the text area
  EXPECT_GT(Win(id)->logCount, 0u);    // not erased yet
}

TEST_F(MsgFlowTest, WriteVoiceLeavesTheBitmapUnlocked) {
  const ResID id = MakeText(80, 16);
  text_ = Sjis("あ");
  // Lets the write pass its wait without a click.
  SkipReadGo = 1;
  EXPECT_EQ(MessageWriteVoice(0, id, 2, "VO1", text_.c_str()), id);
  // A null pointer here means that drawing has given back its lock on the bitmap.
  EXPECT_EQ(Win(id)->bitmap.locked, nullptr);
}

// ---- choosing --------------------------------------------------------------------------

class ChoiceTest : public MsgFlowTest {
 protected:
  // Owns the option strings. The pointers returned by Options() point into it, so the next call to
  // Options() makes an earlier list invalid.
  std::vector<std::string> texts_;
  // Builds n options of two full-width characters and a digit, 5 units or 20 pixels each in the
  // 8-pixel font.
  std::vector<const char*> Options(int n) {
    texts_.clear();
    for (int i = 0; i < n; ++i) texts_.push_back(Sjis("選択") + std::to_string(i));
    // Pointers are taken only after the last string is in place. Growing texts_ moves its strings,
    // and short ones keep their characters inside the object, so earlier pointers would go stale.
    std::vector<const char*> v;
    for (auto& t : texts_) v.push_back(t.c_str());
    // The null pointer ends the list for callers that pass -1 as the option count.
    v.push_back(nullptr);
    return v;
  }
  // Runs the poll hook: step n of the script at the n-th poll, then ends.
  int32_t Choose(ResID id, int n, std::vector<std::function<void()>> script, int32_t cancel = 0) {
    // One step runs per poll, so each input is handled before the next one arrives. When the
    // script has run out, the hook returns 1 and the choice ends with CHOICE_ENDED, unless an
    // option was picked before. The lambda refers to step and script, which live only for this
    // call, so a later choice needs a reaction of its own.
    auto opts = Options(n);
    size_t step = 0;
    React() = [&](uint32_t, uint32_t code, intptr_t) -> uint32_t {
      if (code != NOTIFY_CHOICE_POLL) return 0;
      if (step < script.size()) {
        script[step++]();
        return 0;
      }
      return 1;  // the game ends the choice
    };
    return MessageChoice(0, 0, id, 0, nullptr, nullptr, cancel, -1, opts.data());
  }
};

TEST_F(ChoiceTest, KeysStepPastMaskedOptions) {
  const ResID id = MakeText(64, 32);
  auto press = [](int vk) { return [vk] { Press(vk); }; };
  // Mask 0b101 leaves options 0 and 2 open. Down goes from no highlight to 0, 2 and back to none;
  // up goes to 2 and then 0. With nothing highlighted, Return picks nothing and the script runs
  // out.
  const struct {
    std::vector<int> keys;
    int32_t result;
  } cases[] = {
      {{VK_DOWN, VK_RETURN}, 0},
      {{VK_DOWN, VK_DOWN, VK_RETURN}, 2},
      {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, CHOICE_ENDED},  // nothing highlighted
      {{VK_UP, VK_RETURN}, 2},
      {{VK_UP, VK_UP, VK_SPACE}, 0},
  };
  for (auto& c : cases) {
    // Set anew for each case, because a choice uses the mask up.
    MessageChoiceMaskSet(0b101);
    std::vector<std::function<void()>> s;
    for (int k : c.keys) s.push_back(press(k));
    EXPECT_EQ(Choose(id, 3, s), c.result) << c.keys.size();
  }
  EXPECT_EQ(ChoiceMaskOn.load(), 0);  // one-shot
}

// Arrow keys pressed with Shift held move the highlight as without it.
TEST_F(ChoiceTest, ArrowKeysWithShiftHeldMoveTheHighlight) {
  const ResID id = MakeText(64, 32);
  auto shifted = [](int vk) { return [vk] { Press(vk, 1, true); }; };
  // No option is masked here, so down twice reaches 1 and up once reaches 2. Right acts like down
  // and left like up: left twice goes to 2, then 1.
  const struct {
    std::vector<int> keys;
    int32_t result;
  } cases[] = {
      {{VK_DOWN, VK_DOWN, VK_RETURN}, 1},
      {{VK_RIGHT, VK_RETURN}, 0},
      {{VK_UP, VK_RETURN}, 2},
      {{VK_LEFT, VK_LEFT, VK_RETURN}, 1},
  };
  for (auto& c : cases) {
    std::vector<std::function<void()>> s;
    // Return is pressed without Shift, so only the arrows are under test. The cast gives both
    // branches one type; two different lambdas would not fit one conditional expression.
    for (int k : c.keys) s.push_back(k == VK_RETURN ? std::function<void()>([] { Press(VK_RETURN); }) : shifted(k));
    EXPECT_EQ(Choose(id, 3, s), c.result) << c.keys.size();
  }
}

TEST_F(ChoiceTest, MouseClickPicksTheRowAndOnlyRowsThatFit) {
  const ResID id = MakeText(64, 24);  // three rows of 8 pixels
  // With the window at 0, 0 the stage y gives the row directly: 12 / 8 = 1, 20 / 8 = 2, and 28 / 8
  // = 3 lies below the last row.
  MessagePosSet(0, id, 0, 0);
  auto at = [](int x, int y) {
    return [x, y] {
      MouseStageX = x;
      MouseStageY = y;
    };
  };
  auto click = [] { ClickPut(MOUSE_LEFT); };
  // Moving and clicking are separate steps, so the pointer is already over the row when the click
  // comes.
  EXPECT_EQ(Choose(id, 5, {at(4, 12), click}), 1);
  EXPECT_EQ(Choose(id, 5, {at(4, 20), click}), 2);
  // Below the third row lies no option: options 3 and 4 were left out.
  EXPECT_EQ(Choose(id, 5, {at(4, 28), click}), CHOICE_ENDED);
  // A masked row does not take the click.
  MessageChoiceMaskSet(0b110);
  // Bit 0 is clear in 0b110, so row 0, where y = 4 lies, cannot be picked.
  EXPECT_EQ(Choose(id, 5, {at(4, 4), click}), CHOICE_ENDED);
}

TEST_F(ChoiceTest, CancelNothingToShowAndQuit) {
  const ResID id = MakeText(64, 32);
  // The last argument, 1, allows cancelling; both the right button and Escape then give the same
  // result.
  EXPECT_EQ(Choose(id, 3, {[] { ClickPut(MOUSE_RIGHT); }}, 1), CHOICE_CANCEL);
  EXPECT_EQ(Choose(id, 3, {[] { Press(VK_ESCAPE); }}, 1), CHOICE_CANCEL);
  // An empty list and an id without a window both return CHOICE_NONE, which is distinct from a
  // choice that was shown and then ended.
  EXPECT_EQ(Choose(id, 0, {}), CHOICE_NONE);
  EXPECT_EQ(Choose(0x40000007, 3, {}), CHOICE_NONE);
  EXPECT_EQ(Choose(id, 3, {[] { SysQuitFlag = 1; }}), CHOICE_ENDED);
  SysQuitFlag = 0;
  // Every choice clears the click latches and the keys at its end.
  EXPECT_EQ(LClickFlag.load(), 0);
}

TEST_F(ChoiceTest, TimeLimitCountsFromTheLastInput) {
  const ResID id = MakeText(64, 32);
  // The former limit is returned; -1 means none.
  EXPECT_EQ(MessageChoiceTimeSet(3000), -1);
  // The last input is placed one second in the past, so 2000 of the 3000 ms remain when the choice
  // starts.
  LastInputTick = plat::TickCount() - 1000;
  const uint32_t start = plat::TickCount();
  auto opts = Options(3);
  React() = nullptr;
  EXPECT_EQ(MessageChoice(0, 0, id, 0, nullptr, nullptr, 0, 3, opts.data()), CHOICE_TIMEOUT);
  const uint32_t took = plat::TickCount() - start;
  EXPECT_GE(took, 2000u);
  EXPECT_LT(took, 2020u);
  // The limit holds for one choice and is back to none afterwards.
  EXPECT_EQ(ChoiceTimeLimit.load(), -1);
}

TEST_F(ChoiceTest, QuestionIsWrittenFirstAndTheVoiceStopsAtTheEnd) {
  const ResID id = MakeText(64, 32);
  auto opts = Options(2);
  text_ = Sjis("質問");
  // Ends the choice at its first poll; the question itself is written without any input.
  React() = [](uint32_t, uint32_t code, intptr_t) -> uint32_t { return code == NOTIFY_CHOICE_POLL ? 1 : 0; };
  EXPECT_EQ(MessageChoice(0, 0, id, 2, "VO9", text_.c_str(), 0, 2, opts.data()), CHOICE_ENDED);
  std::vector<uint32_t> want = {NOTIFY_VOICE_BEGIN, NOTIFY_VOICE_END, NOTIFY_CHOICE_BEGIN};
  std::vector<uint32_t> got;
  // Other notifications, such as the polls, are left out so that only the order of voice and
  // choice is compared.
  for (auto& c : Calls())
    if (c.code == NOTIFY_VOICE_BEGIN || c.code == NOTIFY_VOICE_END || c.code == NOTIFY_CHOICE_BEGIN)
      got.push_back(c.code);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Win(id)->voiceActive, 0);
  EXPECT_EQ(Count(NOTIFY_CHOICE_END), 1u);
}

TEST_F(ChoiceTest, PopupIsKeptOneCellInsideTheStage) {
  auto opts = Options(2);
  int32_t wx = -1, wy = -1, result = 99;
  React() = [&](uint32_t id, uint32_t code, intptr_t) -> uint32_t {
    if (code == NOTIFY_CHOICE_BEGIN) {
      // The position has to be read while the choice is open, since the popup's window is deleted
      // before the call returns.
      wx = Win(id)->x;
      wy = Win(id)->y;
    }
    return code == NOTIFY_CHOICE_POLL ? 1 : 0;
  };
  const int32_t before = MessageFreeCount();
  // The wanted position of 500, 500 lies far outside the stage, so both coordinates must be pulled
  // back.
  EXPECT_EQ(MessageChoicePopup(0, 0, MSGKIND_CHOICE, 0, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0), f8_,
                               MSG_NO_BACKPLATE, 0, nullptr, 0, -1, opts.data(), &result, 500, 500),
            base::LERR_NONE);
  EXPECT_EQ(result, CHOICE_ENDED);
  // Options of 5 half-width units: 20 x 16 pixels on a 64 x 48 stage.
  EXPECT_EQ(wx, 64 - 20 - 8);
  // Two rows of 8 pixels leave 48 - 16 = 32, less one cell of 8 as margin: y = 24.
  EXPECT_EQ(wy, 48 - 16 - 8);
  EXPECT_EQ(MessageFreeCount(), before);  // the window is gone again
  // Without a font no window can be made, and the call reports that as an error code.
  EXPECT_EQ(MessageChoicePopup(0, 0, MSGKIND_CHOICE, 0, gfx::ColorRef(0), gfx::ColorRef(0), nullptr, 0, 0, nullptr, 0,
                               -1, opts.data(), &result, 0, 0),
            base::LERR_RESOURCE);
}

// The popup's window is as wide as the widest option, but never narrower
// than one full cell, which is the least a message window can be.
TEST_F(ChoiceTest, PopupOfOneHalfWidthCharacterGetsAWindowOfOneCell) {
  // Half-width characters are 4 pixels wide: "A" needs 4 and is raised to 8, "ABC" gets exactly
  // 12. The empty string still counts as an option, since only the null pointer ends the list.
  const struct {
    const char* text;
    int32_t width;
  } cases[] = {{"A", 8}, {"", 8}, {"AB", 8}, {"ABC", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t ww = -1, result = 99;
    React() = [&](uint32_t id, uint32_t code, intptr_t) -> uint32_t {
      if (code == NOTIFY_CHOICE_BEGIN) ww = Win(id)->w;
      return code == NOTIFY_CHOICE_POLL ? 1 : 0;
    };
    const char* opts[] = {c.text, nullptr};
    EXPECT_EQ(MessageChoicePopup(0, 0, MSGKIND_CHOICE, 0, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0), f8_,
                                 MSG_NO_BACKPLATE, 0, nullptr, 0, -1, opts, &result, 0, 0),
              base::LERR_NONE);
    EXPECT_EQ(result, CHOICE_ENDED);
    EXPECT_EQ(ww, c.width);
  }
}

}  // namespace
}  // namespace enginetest

// ---- voices on the headless audio sink --------------------------------------------

namespace enginetest {
namespace {

using namespace engine;

// Runs the flow with voices switched on, a mixer and one headless audio device, so that channels
// really start and their playing flag can be checked.
class MsgVoiceTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    // Must follow FlowTest::SetUp, which switches voices and sound effects off.
    VoiceOff = 0;
    SEOff = 0;
    plat::MainThreadSet();
    plat::WindowProcSet(soundtest::SoundProc, nullptr);
    plat::headless::AudioSinkSetDevices(1);
    plat::headless::AudioSinkFailOpen(plat::AUDIO_OK);
    // The same folder is reached as Q:\VOICE by the engine and below dir_ by the test, which
    // writes its sound files there.
    ASSERT_TRUE(plat::FolderCreate("Q:\\VOICE"));
    SysFolders.voiceLooseFolder = "Q:\\VOICE";
    SoundTableInit();
    plat::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    ASSERT_EQ(snd::MixOpen(0x55, snd::MIX_DEFAULT_DEVICE, &f, plat::kWaveFormatExSize), 1);
    // Ten seconds of voice: it plays on while the test thread waits.
    ASSERT_TRUE(qztest::WriteFile(dir_.path() + "/VOICE/VO1.WAV",
                                  soundtest::Riff(soundtest::Fmt(1, 2, 44100, 16), soundtest::Samples(441000))));
  }
  void TearDown() override {
    // The mixer goes first, then waiting messages are handled, and only then is the sound table
    // set up anew, so that no open mixer is left using it.
    snd::MixClose();
    plat::MainPump();
    SoundTableInit();
    FlowTest::TearDown();
  }
  // Channel of the first voice that began in this test, or 0 if none did or it could not play.
  ResID Begun() {
    for (auto& s : Seens())
      if (s.code == NOTIFY_VOICE_BEGIN) return s.voice.channel;
    return 0;
  }
  std::string text_;
};

TEST_F(MsgVoiceTest, VoiceStartsWithThePageAndStopsAfterItsLastClick) {
  const ResID id = MakeText(80, 16);
  ResID playing = 0;
  React() = [&](uint32_t, uint32_t code, intptr_t info) -> uint32_t {
    // Sampled at the start of the page's wait, because the voice is already stopped when
    // MessageWrite returns.
    if (code == NOTIFY_WAIT1_BEGIN) {
      const SoundChannel* c = SoundSlotGet(Win(id)->voiceChannel);
      playing = c && (c->flags & SNDF_PLAYING) ? c->id.load() : 0;
    }
    return ClickOnTicks(0, code, info);
  };
  text_ = Sjis("あい");
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 2, 15, "VO1"), id);
  ASSERT_NE(Begun(), 0u);
  EXPECT_EQ(playing, Begun());  // playing during the page's wait
  const SoundChannel* c = SoundSlotGet(Begun());
  // Both outcomes count as stopped: the slot may be gone, or still be there without the playing
  // flag.
  EXPECT_TRUE(!c || !(c->flags & SNDF_PLAYING));  // stopped with the text's end
  EXPECT_EQ(Win(id)->voiceChannel, 0u);
}

TEST_F(MsgVoiceTest, AutoModeWaitsForTheVoiceAfterTheLastPage) {
  // A fifth of a second of voice, played out by a speaker thread.
  ASSERT_TRUE(qztest::WriteFile(dir_.path() + "/VOICE/VO2.WAV",
                                soundtest::Riff(soundtest::Fmt(1, 2, 44100, 16), soundtest::Samples(8820))));
  std::atomic<bool> run{true};
  // This thread keeps consuming sound while the test thread is inside MessageWrite. Only EXPECT
  // checks may stand between here and the join: an ASSERT would leave the function with the thread
  // still joinable, which terminates the program.
  std::thread speaker([&] {
    while (run.load())
      if (!plat::headless::AudioSinkPlay(nullptr, 200)) std::this_thread::yield();
  });
  const ResID id = MakeText(80, 16);
  std::vector<int> playingAtEnd;
  React() = [&](uint32_t, uint32_t code, intptr_t) -> uint32_t {
    if (code == NOTIFY_VOICE_END) {
      const SoundChannel* c = SoundSlotGet(Win(id)->voiceChannel);
      // Notes whether the voice was still sounding when its end was announced: 0 if it had run
      // out, 1 if it was cut off.
      playingAtEnd.push_back(c && (c->flags & SNDF_PLAYING) ? 1 : 0);
    }
    // Serves the second write only; in auto mode the first one uses timed waits.
    if (code == NOTIFY_WAIT1_TICK) ClickPut(MOUSE_LEFT);
    return 0;
  };
  text_ = Sjis("あい");
  AutoMode = 0;
  MessageWrite(0, id, 1, text_.c_str(), 2, 15, "VO2");  // waits the voice out
  AutoMode = -1;
  MessageWrite(0, id, 1, text_.c_str(), 2, 15, "VO1");  // ten seconds: stopped
  run = false;
  speaker.join();
  // 8820 samples at 44100 Hz last 0.2 s and finish by themselves, while the ten-second voice is
  // ended by the click.
  EXPECT_EQ(playingAtEnd, (std::vector<int>{0, 1}));
}

TEST_F(MsgVoiceTest, VoiceDoesNotOutliveAWindowDeletedDuringTheWrite) {
  const ResID id = MakeText(80, 16);
  React() = [&](uint32_t, uint32_t code, intptr_t) -> uint32_t {
    if (code == NOTIFY_WAIT1_TICK) {
      // The window goes away in the middle of its own wait; the click then lets the write carry on
      // without it.
      MessageDelete(0, id);
      ClickPut(MOUSE_LEFT);
    }
    return 0;
  };
  text_ = Sjis("あい");
  EXPECT_EQ(MessageWrite(0, id, 1, text_.c_str(), 2, 15, "VO1"), id);
  ASSERT_NE(Begun(), 0u);
  // The channel is looked up by the id from the begin notification, as the window's record can no
  // longer be asked.
  const SoundChannel* c = SoundSlotGet(Begun());
  EXPECT_TRUE(!c || !(c->flags & SNDF_PLAYING));
}

TEST_F(MsgVoiceTest, VoiceStopBeforeDeleteEndsTheChannel) {
  const ResID id = MakeText(80, 16);
  text_ = Sjis("あ") + "\\\\";  // the keep mark leaves the voice playing
  MessageWrite(0, id, 1, text_.c_str(), 2, 15, "VO1");
  const ResID ch = Begun();
  ASSERT_NE(ch, 0u);
  // Makes sure the voice is sounding, so that the stop below has something to end.
  ASSERT_TRUE(SoundSlotGet(ch) && (SoundSlotGet(ch)->flags & SNDF_PLAYING));
  EXPECT_EQ(MessageVoiceStop(0, id), 1);
  const SoundChannel* c = SoundSlotGet(ch);
  EXPECT_TRUE(!c || !(c->flags & SNDF_PLAYING));
  // A second stop finds no voice and returns 0.
  EXPECT_EQ(MessageVoiceStop(0, id), 0);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// The game's procedure reads the end of a choice as a zeroed wait context, and
// a right click in a choice as a window-less one.
TEST_F(ChoiceTest, ChoiceEndCarriesAZeroedContextAndTheRightClickNoWindow) {
  const engine::ResID id = MakeText(64, 32);
  auto opts = Options(2);
  int polls = 0;
  int32_t endSeen = 0;
  uint32_t rclickId = 99;
  intptr_t rclickInfo = -1;
  // Filled with non-zero values, so the zeros checked below can only come from the context the
  // hook received.
  engine::ClickWaitCtx end{1, 2, 3, 4, 5, 6, 7};
  React() = [&](uint32_t who, uint32_t code, intptr_t info) -> uint32_t {
    if (code == engine::NOTIFY_CHOICE_POLL) {
      // The right click is put in at the first poll, the second poll leaves time for it to be
      // handled, and the third ends the choice.
      if (++polls == 1) engine::ClickPut(engine::MOUSE_RIGHT);
      return polls > 2 ? 1 : 0;
    }
    if (code == engine::NOTIFY_RCLICK) {
      rclickId = who;
      rclickInfo = info;
      return 0;  // the windows stay
    }
    if (code == engine::NOTIFY_CHOICE_END && info) {
      ++endSeen;
      end = *reinterpret_cast<engine::ClickWaitCtx*>(info);
    }
    return 0;
  };
  // Cancelling is 0 here, so the right click is passed on as a notification and does not end the
  // choice.
  EXPECT_EQ(engine::MessageChoice(0, 0, id, 0, nullptr, nullptr, 0, 2, opts.data()), engine::CHOICE_ENDED);
  EXPECT_EQ(rclickId, 0u);
  EXPECT_EQ(rclickInfo, 2);
  EXPECT_EQ(endSeen, 1);
  EXPECT_EQ(end.kind, 0);
  EXPECT_EQ(end.ownerID, 0u);
  EXPECT_EQ(end.timeout, 0u);
  EXPECT_EQ(end.abort, 0);
}

}  // namespace
}  // namespace enginetest
