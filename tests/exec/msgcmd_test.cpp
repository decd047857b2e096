// The message commands run from compiled scenarios against the engine's
// message windows; a notification hook plays the reader.
#include "exec/msgcmd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/settings.h"
#include "exec/exstate.h"
#include "exec_fixture.h"

namespace extest {
namespace {

// Runs message commands inside small compiled scenarios and checks what they leave in the scenario
// words, the boxes and the engine's own state. Body wraps the commands so that the last r0 lands
// in word 0, and earlier results are saved by the scenario itself. While the scenario runs, the
// engine calls Hook, which clicks through waits, records each voice begin and end as a Voice, and
// passes choice polls to the function in Poll. Hook is static, so the voice list and the poll
// function are static too and are cleared around each test.
struct Voice {
  uint32_t code;
  int32_t kind;
  std::string file;
};

class MsgCmdTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    engine::VoiceOff = 1;  // no mixer: voices start no channel
    engine::SEOff = 1;
    engine::MessageFlowInit();
    Voices().clear();
    Poll() = nullptr;
    engine::NotifyHook = Hook;
    exec::SelectStateReset(0);
    Start();
  }
  // The hooks go first, so that nothing below calls back into Hook, and the base fixture goes
  // last, after the windows and fonts are released.
  void TearDown() override {
    engine::EngineHooksReset();
    Poll() = nullptr;
    engine::MessageFlowInit();
    exec::ExMessageStyleReset();
    engine::MessageDeleteAll(0);  // before the fonts the windows borrow
    exec::ExMessageFontsCollect(true);
    ExecTest::TearDown();
  }
  static std::vector<Voice>& Voices() {
    static std::vector<Voice> v;
    return v;
  }
  // Returns a reference, so a test can assign a new poll function, even from within a poll, to act
  // differently the next time.
  static std::function<uint32_t()>& Poll() {
    static std::function<uint32_t()> f;
    return f;
  }
  // Clicks through every wait, records the voices, runs Poll in choices.
  static uint32_t Hook(plat::Hwnd, uint32_t, uint32_t code, intptr_t info) {
    using namespace engine;
    // Each tick of a wait gets a left click, so no text holds up the run.
    if (code == NOTIFY_WAIT1_TICK || code == NOTIFY_WAIT2_TICK) ClickPut(MOUSE_LEFT);
    if (code == NOTIFY_VOICE_BEGIN || code == NOTIFY_VOICE_END) {
      // The info value is read as a voice record for these two codes only.
      auto* v = reinterpret_cast<MessageVoiceInfo*>(info);
      Voices().push_back({code, v->kind, v->fileName});
    }
    // Without a poll function the answer is 1, which closes the choice at once with result -3; an
    // answer of 0 keeps it open.
    if (code == NOTIFY_CHOICE_POLL) return Poll() ? Poll()() : 1;
    return 0;
  }
  // Runs body and stores r0 in word 0 afterwards.
  int32_t Body(const std::string& body) {
    // The 99 placed in r0 beforehand makes a command that leaves r0 alone distinguishable from one
    // that returns 0 or 1.
    Add("MAIN", "MOV r0, 99\n" + body + "\nMOV word[0], r0\nEND\n");
    return Run();
  }
  // Box texts are in Shift-JIS, so the UTF-8 text searched for is converted first.
  size_t BoxesWith(const char* utf8) {
    size_t n = 0;
    for (auto& b : Boxes()) n += b.text.find(Sjis(utf8)) != std::string::npos;
    return n;
  }
  std::vector<std::string> Begun() {
    std::vector<std::string> v;
    for (auto& x : Voices())
      if (x.code == engine::NOTIFY_VOICE_BEGIN) v.push_back(x.file);
    return v;
  }
};

TEST_F(MsgCmdTest, MessageOutWritesIntoTheDefaultWindow) {
  ASSERT_EQ(Body("MessageOut \"テキスト\"\nMOV word[1], r0\nMessageOut 0, \"x\""), 1);
  EXPECT_NE(Word(1), 0);
  EXPECT_EQ(Word(0), Word(1));  // id 0: logged, the result left as it was
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(Body("MessageOut 0x40001234, \"x\""), 1);  // no such window
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(MsgCmdTest, RememberedVoicePlaysOnceWithTheNextText) {
  ASSERT_EQ(Body("MessageVoiceSet 12\nMessageOut \"あ\"\nMessageOut \"い\""), 1);
  // The second MessageOut begins no voice: the remembered one is used up by the first, and the
  // kind goes back to 0.
  EXPECT_EQ(Begun(), (std::vector<std::string>{"VO00012"}));
  EXPECT_EQ(exec::ExVoiceKind, 0);
  Voices().clear();
  ASSERT_EQ(Body("MessageVoiceSet 3, \"SEX\"\nMessageOut \"あ\""), 1);
  // One voice gives two records, its begin and its end.
  ASSERT_EQ(Voices().size(), 2u);
  EXPECT_EQ(Voices()[0].kind, 3);
  EXPECT_EQ(Voices()[0].file, "SEX");
}

TEST_F(MsgCmdTest, TooLongVoiceNameIsRefused) {
  const std::string name(64, 'N');
  ASSERT_EQ(Body("MessageVoiceSet 2, \"VOOK\"\nMessageVoiceSet \"" + name + "\"\nMessageOut \"あ\""), 1);
  // The 64-character name is refused with a box, and the refusal also drops the VOOK remembered
  // before it, so the text starts no voice at all.
  EXPECT_EQ(BoxesWith("※格納するファイル名が長すぎます。"), 1u);
  EXPECT_TRUE(Begun().empty());
}

TEST_F(MsgCmdTest, MessageWaveKindsAndNames) {
  ASSERT_EQ(Body("MessageWave 5, 7, \"あ\"\nMOV word[1], r0\nMessageWave 3, 2, \"い\"\nMessageWave \"ABC\", \"う\""),
            1);
  EXPECT_EQ(BoxesWith("与えられた数値が範囲外です。"), 1u);
  // Kind 5 is out of range: it raises a box and is replaced by kind 2, so number 7 becomes
  // VO00007. Kind 3 makes an SE name from its number, and a string is used as the file name
  // unchanged.
  EXPECT_EQ(Begun(), (std::vector<std::string>{"VO00007", "SE0002", "ABC"}));
  EXPECT_EQ(Voices()[0].kind, 2);
  EXPECT_NE(Word(1), 0);
  ASSERT_EQ(Body("MessageWave \"A\""), 1);
  // A name without a text gives 0.
  EXPECT_EQ(Word(0), 0);
}

TEST_F(MsgCmdTest, SelectResultsCountFromOne) {
  const struct {
    std::function<uint32_t()> poll;
    std::string cancel;
    int32_t want;
  } cases[] = {
      {[] {
         // Down moves from no highlight to the first option. The poll then replaces itself, so
         // Return arrives on the next poll and picks that option, giving 1.
         engine::KeyDownRecord(engine::VK_DOWN, 1, false);
         Poll() = [] {
           engine::KeyDownRecord(engine::VK_RETURN, 1, false);
           return 0u;
         };
         return 0u;
       },
       "0", 1},
      {[] {
         // A right click gives -1 here, in the row that passes 1 as the cancel operand.
         engine::ClickPut(engine::MOUSE_RIGHT);
         return 0u;
       },
       "1", -1},
      {[] { return 1u; }, "0", -3},
  };
  for (auto& c : cases) {
    Poll() = c.poll;
    ASSERT_EQ(Body("MessageSelect -1, " + c.cancel + ", \"はい\", \"いいえ\""), 1);
    EXPECT_EQ(Word(0), c.want) << c.cancel;
  }
}

TEST_F(MsgCmdTest, SelectTimeLimitGivesMinusFour) {
  // The poll keeps answering 0 and presses nothing, so only the time limit can end the choice.
  Poll() = [] { return 0u; };
  engine::MessageChoiceTimeSet(3000);
  engine::LastInputTick = plat::TickCount();
  ASSERT_EQ(Body("MessageSelect \"質問\", 0, \"a\", \"b\""), 1);
  EXPECT_EQ(Word(0), -4);
}

TEST_F(MsgCmdTest, SelectWindowWithIdZeroClearsTheVoice) {
  ASSERT_EQ(Body("MessageVoiceSet 1\nMessageSelectWindow 0, -1, 0, \"a\"\nMOV word[1], r0\nMessageOut \"x\""), 1);
  // Window id 0 gives -1 without a choice, and the remembered voice 1 is dropped, so the
  // MessageOut that follows starts none.
  EXPECT_EQ(Word(1), -1);
  EXPECT_TRUE(Begun().empty());
  // A plain number as the question is an operand error: the run stops.
  EXPECT_EQ(Body("MessageSelect 5, 0, \"a\""), 0);
}

TEST_F(MsgCmdTest, TooManyOptionsKeepTheFirst32) {
  std::string opts;
  // 33 options are one more than is accepted; the surplus raises a box, but the choice still runs
  // with the first 32.
  for (int i = 0; i < 33; ++i) opts += ", \"o\"";
  Poll() = [] {
    engine::KeyDownRecord(engine::VK_UP, 1, false);
    Poll() = [] {
      engine::KeyDownRecord(engine::VK_RETURN, 1, false);
      return 0u;
    };
    return 0u;
  };
  // A window tall enough for every option.
  ASSERT_EQ(Body("MessageNew 0, 0, 0, 64, 600\nMOV word[1], r0\nMessageSelectWindow word[1], -1, 0" + opts), 1);
  EXPECT_EQ(BoxesWith("パラメータの数が不正です。"), 1u);
  EXPECT_EQ(Word(0), 32);  // Up from no highlight: the last of 32
}

TEST_F(MsgCmdTest, WindowsAreMadeShownMovedAndReleased) {
  ASSERT_EQ(Body("MessageNew 0, 10, 20, 64, 32\nMOV word[1], r0\nMessageOn word[1]\nMOV word[2], r0\n"
                 "MessageMove word[1], 5, 6\nMOV word[3], r0\nMessageRelease word[1]\nMOV word[4], r0\n"
                 "MessageOn word[1]\nMessageNewPlain 0, 0, 0, 0, 0\nMOV word[5], r0\nMessageNew 1, 2"),
            1);
  const uint32_t id = static_cast<uint32_t>(Word(1));
  EXPECT_NE(id, 0u);
  EXPECT_EQ(Word(2), 1);
  // MessageMove returns the window's id, whereas MessageOn returns 1 and MessageRelease 0.
  EXPECT_EQ(static_cast<uint32_t>(Word(3)), id);
  EXPECT_EQ(Word(4), 0);
  EXPECT_EQ(Word(5), 0);  // an empty window cannot be made
  EXPECT_EQ(Word(0), 0);  // wrong operand count
  auto b = Boxes();
  // Three calls are refused, MessageOn on the released id, the empty window and the short
  // MessageNew, but only two boxes appear.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NE(b[0].text.find("MessageOn"), std::string::npos);  // the released id
  EXPECT_EQ(engine::MessageSlotGet(id), nullptr);
}

TEST_F(MsgCmdTest, ColorStyleSetAffectsWindowsMadeLater) {
  ASSERT_EQ(Body("MOV word[9], 1\nMessageColorStyleSet word[1], word[2], word[3], word[4], word[5], word[6], 5\n"
                 "MessageNew 0, 0, 0, 64, 32\nMOV word[7], r0\nMessageColorStyleSet 1, 2, 3, 4, 5, 6, 0, 7, 8, 9\n"
                 "MessageColorStyleSet 1, 2"),
            1);
  // The variables received the old components: white text on black.
  EXPECT_EQ(Word(1), 255);
  EXPECT_EQ(Word(3), 255);
  EXPECT_EQ(Word(4), 0);
  engine::MessageWindow* w = engine::MessageSlotGet(static_cast<uint32_t>(Word(7)));
  ASSERT_NE(w, nullptr);
  // This window was made between the two valid style calls, so it reflects the first one, not the
  // later back plate.
  EXPECT_EQ(w->flags & engine::MWF_BACKPLATE, 0u);
  // The first component goes into the lowest byte, so 1, 2, 3 become 0x030201. The back plate is
  // packed the other way round: 7, 8, 9 become 0x070809.
  EXPECT_EQ(exec::ExMessageTextColor.value, 0x030201u);
  EXPECT_EQ(exec::ExMessageBackColor.value, 0x060504u);
  EXPECT_EQ(exec::ExMessageBackPlate, 0x070809u);
  EXPECT_EQ(BoxesWith("パラメータの数が不正です。"), 1u);
}

TEST_F(MsgCmdTest, FontSetRemakesTheDefaultWindow) {
  ASSERT_EQ(
      Body("MOV word[1], 0\nMessageDefaultIdSet\nMOV word[1], r0\nMessageFontSet 1\nMOV word[2], r0\n"
           "MessageDefaultIdSet\nMOV word[3], r0\nMessageFontSet 20, \"FakeFace\"\nMOV word[4], r0\nMessageFontSet"),
      1);
  EXPECT_NE(Word(1), 0);
  // Size 1 is out of range and raises the box counted below; r0 is then 16.
  EXPECT_EQ(Word(2), 16);
  EXPECT_NE(Word(3), Word(1));  // made again with the new font
  EXPECT_EQ(Word(4), 2);
  EXPECT_EQ(BoxesWith("与えられた数値が範囲外です。"), 1u);
  EXPECT_EQ(BoxesWith("パラメータの数が不正です。"), 1u);

  // A run's collection keeps the current font; shut-down's lets it go too.
  const intptr_t made = exec::SysMessageFont;
  ASSERT_NE(made, 0);
  exec::ExMessageFontsCollect(false);
  EXPECT_EQ(exec::SysMessageFont, made);
  // The windows borrow the font, so they have to be gone before the collection that frees it.
  engine::MessageDeleteAll(0);
  exec::ExMessageFontsCollect(true);
  EXPECT_EQ(exec::SysMessageFont, 0);
  // With no message font set, ExMessageFont falls back to the engine's system font.
  EXPECT_EQ(exec::ExMessageFont(), engine::SysFont.load());
}

TEST_F(MsgCmdTest, VariablesAutoModeAndCursor) {
  ASSERT_EQ(Body("MessageNumVarPut 15, 7, 8\nMOV word[1], r0\nMessageNumVarPut 0, 1, 2\nMOV word[2], r0\n"
                 "MessageStrVarPut 3, \"" +
                 std::string(70, 'A') +
                 "\"\nMOV word[3], r0\n"
                 "MessageAutoSet 5, 1\nMOV word[4], r0\nMessageAutoSet -3, 0\nMOV word[5], r0\nCursorPosSet 1, 2"),
            1);
  // Slot 15 takes the 7, but there is no slot for the 8, so the result is 0 although the first
  // value stays stored.
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(engine::MessageNumVar[15], 7);
  EXPECT_EQ(Word(2), 1);
  EXPECT_EQ(engine::MessageNumVar[1], 2);
  EXPECT_EQ(Word(3), 1);
  // The 70 characters are cut to 63 and a box is raised, yet the command still returns 1.
  EXPECT_EQ(std::string(engine::MessageStrVar[3]), std::string(63, 'A'));
  EXPECT_EQ(BoxesWith("文字列が長すぎます。"), 1u);
  EXPECT_EQ(Word(4), -1);
  EXPECT_EQ(Word(5), 0);
  // The mode left after MessageAutoSet -3 is -1, not -3.
  EXPECT_EQ(engine::AutoMode.load(), -1);
  EXPECT_EQ(Word(0), 0);  // cursor position control is off
}

}  // namespace
}  // namespace extest
