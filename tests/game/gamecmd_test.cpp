// The game's commands run from compiled scenarios through the executor with
// the game's hook, against the engine's message windows on the headless back
// end; a notification hook plays the reader.
#include "game/core/gamecmd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "engine/restable_fixture.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/msgcmd.h"
#include "exec/readlog.h"
#include "exec/sysdata.h"
#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/work/face.h"
#include "game/work/fxworker.h"
#include "gamecmd_fixture.h"
#include "gfx/glyph.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/headless/font_fake.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "scn/scn.h"
#include "scn_asm.h"
#include "support/testutil.h"

namespace game {
namespace {

using qztest::Sjis;

// What the service stubs and Notify saw during a test. SetUp replaces it with a fresh one, but
// nothing empties it between two Body calls of the same test, so a test that checks plates for a
// single run clears them itself.
struct Calls {
  std::vector<std::string> plates;  // the name plate at each voice, "-" when cleared
  int captures = 0;
  std::vector<int32_t> saveWrites, saveLoads, screens;
  // The window face slot 0 is bound to when a voice begins. It has to be sampled inside the
  // notification, because the binding is gone again by the time the run is over.
  engine::ResID boundAtVoice = 0;
  std::vector<std::string> selectMenus;  // "context fromGame mask"
};
// The stubs are lambdas without captures, stored as plain function pointers, and Notify is static,
// so what they record has to be reachable without an object.
Calls& Rec() {
  static Calls c;
  return c;
}

// The stubs fold their arguments into the results, so that word 0 shows both that the service was
// reached and which operands it got: QuizRun 3, 2 gives 3 * 10 + 2 = 32, and ConfigScreen 5 gives
// 105. The object is static because GameCommandServiceTable holds a pointer to it.
const GameCommandServices kServices{
    .quizMain = [](plat::Hwnd, int32_t q, int32_t p) { return q * 10 + p; },
    .choiceRun = [](plat::Hwnd) { return 7; },
    .saveStateCapture = [](plat::Hwnd) { ++Rec().captures; },
    .saveStateRestore = [](plat::Hwnd) { return 5; },
    .saveDataWrite =
        [](plat::Hwnd, int32_t slot) {
          Rec().saveWrites.push_back(slot);
          return 1;
        },
    .saveDataLoad =
        [](plat::Hwnd, int32_t slot) {
          Rec().saveLoads.push_back(slot);
          return 1;
        },
    .saveDataExists = [](plat::Hwnd) { return 1; },
    .saveSlotValid = [](int32_t slot) { return slot == 3 ? 1 : 0; },
    .saveLoadScreen =
        [](plat::Hwnd, int32_t, int32_t save, int32_t from, int32_t) {
          // Packs two arguments into one number: LoadScreen 1 is recorded as 1, that is save 0 and
          // from 1.
          Rec().screens.push_back(save * 10 + from);
          return 2;
        },
    .configScreen = [](plat::Hwnd, int32_t arg, int32_t, int32_t) { return 100 + arg; },
    .selectMenuRun =
        [](plat::Hwnd, int32_t context, int32_t fromGame, int32_t* result, uint32_t mask) {
          Rec().selectMenus.push_back(std::to_string(context) + " " + std::to_string(fromGame) + " " +
                                      std::to_string(mask));
          *result = 8;
          // Differs from the 8 put in *result, so a test can tell which of the two reaches r0:
          // SelectMenu 40 leaves 8 there.
          return 0;
        },
};

// Runs short scenario bodies against kServices and plays the reader through Notify. Body gives
// each run a known r0 and keeps the final one in word 0, while Rec, voices and Plate show the side
// effects.
class GameCmdTest : public GameCmdFixture {
 protected:
  // The base goes first since it resets the command and style state set up here. Start takes the
  // hook's value at the moment of the call, so GameCommandInstall has to come before it.
  void SetUp() override {
    GameCmdFixture::SetUp();
    engine::NotifyHook = Notify;
    // The at sign is there on purpose: MessageStyles checks that the font is made with the name
    // "FakeFace", without it.
    std::snprintf(MessageFontFace, sizeof MessageFontFace, "@FakeFace");
    Rec() = Calls{};
    GameCommandServiceTable = &kServices;
    GameCommandInstall();
    Start(GameCommandHook.load());
  }
  // Gives back what a test may leave in globals. A registered frame picture carries a reference
  // held for the game, which is dropped here, and the ID is zeroed so that it can't be dropped
  // twice. The base goes last and deletes the windows and fonts.
  void TearDown() override {
    game::GameHooksReset();
    FaceAnimSlots = {};
    if (MessageFramePicture) engine::BitmapUnref(MessageFramePicture);
    MessageFramePicture = 0;
    engine::EngineHooksReset();
    GameCmdFixture::TearDown();
  }
  // Clicks the left button at each tick of either wait, so that a scenario waiting for the reader
  // goes on by itself. At the start of a voice it takes down the file name, the face binding and
  // the name plate, which may all have changed when the run returns.
  static uint32_t Notify(plat::Hwnd, uint32_t, uint32_t code, intptr_t info) {
    using namespace engine;
    if (code == NOTIFY_WAIT1_TICK || code == NOTIFY_WAIT2_TICK) ClickPut(MOUSE_LEFT);
    if (code == NOTIFY_VOICE_BEGIN) {
      // For this code info carries a pointer to the voice's record, so the cast belongs inside
      // this branch.
      auto* v = reinterpret_cast<MessageVoiceInfo*>(info);
      voices().push_back(v->fileName);
      Rec().boundAtVoice = FaceAnimSlots[0].windowID;
      Rec().plates.push_back(Plate());
    }
    return 0;
  }
  // The name window's text ("-" when there is none or it is cleared).
  static std::string Plate() {
    const engine::MessageWindow* w = MessageNameWindow ? engine::MessageSlotGet(MessageNameWindow) : nullptr;
    std::string text;
    if (w && w->logCount) {
      const auto* p = static_cast<const uint8_t*>(plat::MemLock(w->log));
      for (uint32_t i = 0; i < w->logCount; ++i) {
        engine::MessageCharRec r;
        engine::MessageCharRecRead(p + i * engine::kMessageCharRecSize, &r);
        // Masks off the top bit and keeps printable ASCII only. A plate in Japanese would
        // therefore read as "-", which is why the speakers in these tests have Latin names.
        if (const uint16_t c = r.code & 0x7FFF; c >= 0x20 && c < 0x7F) text += static_cast<char>(c);
      }
      plat::MemUnlock(w->log);
    }
    return text.empty() ? "-" : text;
  }
  // Kept apart from Rec because its life is shorter: Body empties it before each run, so it holds
  // the voices of the latest run only.
  static std::vector<std::string>& voices() {
    static std::vector<std::string> v;
    return v;
  }
  // Runs body after r0 = 99 and stores r0 in word 0.
  int32_t Body(const std::string& body) {
    // The 99 shows whether a command wrote a result at all: after PlayTimeReset word 0 still reads
    // 99. Word 0 is overwritten at the end, so bodies keep their own values from word 1 on. A run
    // that stops early never gets to that store, and Run then returns something other than 1.
    Add("MAIN", "MOV r0, 99\n" + body + "\nMOV word[0], r0\nEND\n");
    voices().clear();
    return Run();
  }
  // Counts boxes, not occurrences within a box. The text is converted first because the recorded
  // boxes are compared in Shift-JIS.
  size_t BoxesWith(const char* utf8) {
    size_t n = 0;
    for (auto& b : plat::headless::BoxRecords()) n += b.text.find(Sjis(utf8)) != std::string::npos;
    return n;
  }
  size_t BoxCount() { return plat::headless::BoxRecords().size(); }
};

TEST_F(GameCmdTest, NameSlotsAndSpeakers) {
  // Slot 16 is out of range: it raises a box, yet the run still goes to its end and returns 1.
  // Word 1 holds the result of the valid call.
  ASSERT_EQ(Body("NameSlotSet 2, \"Taro\"\nMOV word[1], r0\nNameSlotSet 16, \"X\""), 1);
  EXPECT_EQ(Word(1), 0);
  EXPECT_STREQ(NameSlots[2], "Taro");
  EXPECT_EQ(BoxesWith("与えられた数値が範囲外です。"), 1u);
  // The refused "X" must not have landed in another slot, so each one is either empty or holds
  // "Taro".
  for (const auto& s : NameSlots) EXPECT_TRUE(s[0] == 0 || std::strcmp(s, "Taro") == 0);

  // A long name is cut at 31 bytes, never inside a character.
  const std::string longName = std::string(30, 'a') + "あ";
  // The last character takes more than one byte and starts at byte 31. A plain cut at 31 would
  // keep just its first byte, so the whole character is dropped and the 30 letters remain.
  ASSERT_EQ(Body("NameSlotSet 3, \"" + longName + "\""), 1);
  EXPECT_EQ(std::string(NameSlots[3]), std::string(30, 'a'));

  // A number picks a name slot and a string is the name itself. With -1 there is no plate, while
  // 20, beyond the slots, gives an empty name but still asks for a plate at the next text.
  const struct {
    const char* speaker;
    const char* name;
    int32_t mode;
  } cases[] = {{"2", "Taro", NAMEPLATE_NEXT},
               {"-1", "", NAMEPLATE_NONE},
               {"\"Hanako\"", "Hanako", NAMEPLATE_NEXT},
               {"20", "", NAMEPLATE_NEXT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speaker);
    // Cleared for each case, so that the 1 checked below comes from this run and not from the one
    // before.
    VoicePending = 0;
    // A voice that is never written: the run ends before any MessageOut.
    ASSERT_EQ(Body(std::string("SpeakerVoiceSet ") + c.speaker + ", 12"), 1);
    EXPECT_STREQ(SpeakerName, c.name);
    EXPECT_EQ(NamePlateMode, c.mode);
    // A voice given as a number is written with five digits after "VO", so 12 becomes VO00012; one
    // given as a string, as in "KA_1" below, is taken unchanged.
    EXPECT_STREQ(VoiceName, "VO00012");
    EXPECT_EQ(VoicePending, 1);
    EXPECT_EQ(Word(0), 0);
  }
  ASSERT_EQ(Body("SpeakerVoiceSet -1, \"KA_1\""), 1);
  EXPECT_STREQ(VoiceName, "KA_1");

  ASSERT_EQ(Body("MessageStyleSet 1, 0"), 1);  // a style with a name window
  ASSERT_EQ(Plate(), "-");
  // Unlike SpeakerVoiceSet, which leaves the plate to the next text, SpeakerSet shows it at once:
  // no MessageOut runs here and the name is already in the window.
  ASSERT_EQ(Body("SpeakerSet 2"), 1);
  EXPECT_EQ(Word(0), NAMEPLATE_SHOWN);
  EXPECT_EQ(Plate(), "Taro");
  ASSERT_EQ(Body("SpeakerSet -1"), 1);
  EXPECT_EQ(Word(0), NAMEPLATE_NONE);
}

TEST_F(GameCmdTest, TooFewOperandsStopTheRun) {
  // Commands for which no operand is a valid call, such as SaveExists and WaitIconTimeSet, are
  // left out of this list. RegistMessageFrameValiable takes seven operands, so six are still too
  // few.
  for (const char* line : {"NameSlotSet 1", "SpeakerVoiceSet 1", "SpeakerSet", "ActionMaskSet", "EffectSet",
                           "BacklogEnable", "SaveTitleSet", "QuizLoad", "QuizRun 1", "SelectMenu", "ChoiceSelect 1",
                           "RegistMessageFrameValiable 1, 2, 3, 4, 5, 6", "MessageStyleSet", "NoSaveSet", "SaveWrite",
                           "SaveLoad", "LoadScreen", "SaveScreen", "ConfigScreen"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(Body(line), 1);
  }
}

TEST_F(GameCmdTest, VoicedMessageOutPlaysTheVoiceWithThePlate) {
  ASSERT_EQ(Body("MessageStyleSet 1, 0"), 1);  // a style with a name window
  SpeakerPlateShow(0, "Taro");
  ASSERT_EQ(Plate(), "Taro");
  // The plate is put up by hand first, so that the "-" recorded below proves that speaker -1
  // cleared it before the voice began, not that it was never there.
  Rec().plates.clear();
  ASSERT_EQ(Body("SpeakerVoiceSet -1, 12\nMessageOut \"あ\""), 1);
  EXPECT_EQ(voices(), (std::vector<std::string>{"VO00012"}));
  EXPECT_NE(Word(0), 0);  // the window written into
  EXPECT_EQ(VoicePending, 0);
  EXPECT_STREQ(VoiceName, "");
  EXPECT_EQ(Rec().plates, (std::vector<std::string>{"-"}));

  Rec().plates.clear();
  ASSERT_EQ(Body("SpeakerVoiceSet \"Hanako\", 3\nMessageOut \"あ\"\nMessageOut \"い\""), 1);
  EXPECT_EQ(voices(), (std::vector<std::string>{"VO00003"}));  // the second text has no voice
  EXPECT_EQ(Rec().plates, (std::vector<std::string>{"Hanako"}));
  EXPECT_EQ(Plate(), "-");  // the second text cleared it
  EXPECT_EQ(NamePlateMode, NAMEPLATE_NONE);
  EXPECT_STREQ(SpeakerName, "");
}

TEST_F(GameCmdTest, AVoiceInLowerCaseStillBindsItsFace) {
  // Only a slot in use can be bound. The voice name below starts with "kc" in lower case, so the
  // match with the face's code has to ignore case.
  FaceAnimSlots[0].flags = FAS_INUSE;
  FaceAnimSlots[0].face = 1;  // speaker code "KC"
  ASSERT_EQ(Body("SpeakerVoiceSet -1, \"kc_0001\"\nMessageOut \"あ\""), 1);
  EXPECT_NE(Rec().boundAtVoice, 0u);         // the default window while the voice plays
  EXPECT_EQ(FaceAnimSlots[0].windowID, 0u);  // unbound afterwards
}

TEST_F(GameCmdTest, SavePointBeforeWaitingCommandsWhenSavingIsAllowed) {
  ASSERT_EQ(Body("MessageOut \"あ\""), 1);
  EXPECT_EQ(Rec().captures, 0);
  // ActionMaskSet returns the mask it replaces: 0 at first, then 16. The earlier run, with the
  // mask still 0, captured nothing; here two captures are counted for the three commands that
  // follow the second mask.
  ASSERT_EQ(Body("ActionMaskSet 16\nMOV word[1], r0\nActionMaskSet 0x17\nMOV word[2], r0\nMessageOut "
                 "\"あ\"\nSpeakerVoiceSet -1, 1\nMessageOut \"い\""),
            1);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 16);
  EXPECT_EQ(ActionMask.load(), 0x17u);
  EXPECT_EQ(Rec().captures, 2);
}

TEST_F(GameCmdTest, WaitIconTimes) {
  // The wait icon's picture: four frames of 23 pixels.
  ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC"));
  ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
  engine::ObjGraphicLooseSet("Q:\\GRAPHIC");
  // 92 rows at a width of 23 make 92 / 23 = 4 square frames, the count that limits WaitIconFrames
  // below.
  ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/ZD/ZD0020.BMP"),
                                enginetest::Bmp24(23, 92, [](int32_t, int32_t) { return 0x102030u; })));
  ASSERT_EQ(MessageDecorLoad(0), 1);
  ASSERT_EQ(WaitIconPictureFrames(), 4);
  std::string ops;
  // Twenty values, 100 to 119, except that the second is -5, which is stored as 0. The value with
  // index 15 is kept as 115.
  for (int i = 0; i < 20; ++i) ops += (i ? ", " : " ") + std::to_string(i == 1 ? -5 : 100 + i);
  ASSERT_EQ(Body("WaitIconTimeSet" + ops), 1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(WaitIconTimes[0], 100);
  EXPECT_EQ(WaitIconTimes[1], 0);
  EXPECT_EQ(WaitIconTimes[15], 115);
  // The smaller of the number of times given and the picture's frames: 20 and 4 give 4, and the
  // later call with 7, 8 gives 2.
  EXPECT_EQ(WaitIconFrames, 4);  // the picture has 4 frames
  ASSERT_EQ(Body("WaitIconTimeSet 7, 8"), 1);
  EXPECT_EQ(WaitIconTimes[1], 8);
  // Times the new call doesn't give become -1; nothing of the longer list set before shows
  // through.
  EXPECT_EQ(WaitIconTimes[2], -1);
  EXPECT_EQ(WaitIconFrames, 2);
  ASSERT_EQ(Body("WaitIconTimeSet"), 1);  // no operand: nothing
  EXPECT_EQ(WaitIconTimes[0], 7);
  EXPECT_EQ(Word(0), 1);
  MessageDecorFree(0, 1);
  engine::ObjGraphicLooseSet(nullptr);
}

TEST_F(GameCmdTest, SmallCommandsAndTheirResults) {
  // Each row gives a body, the r0 it leaves and the number of message boxes it raises. A 99 means
  // that the result was not touched, as with a save slot out of range.
  const struct {
    const char* body;
    int32_t r0;
    size_t boxes;
  } cases[] = {
      {"EffectSet 9", 0, 1},                       // kind out of range: box, kind 0
      {"EffectSet 0", 0, 0},                       // stops the effect
      {"BacklogEnable 1\nBacklogEnable 0", 1, 0},  // the old recording bit
      {"SaveTitleSet \"T\"", 1, 0},                // the operand count
      {"SaveTitleSet \"T\", 5, 6", 3, 0},
      {"PlayTimeReset", 99, 0},  // result untouched
      {"BacklogClear", 99, 0},
      {"QuizRun 3, 2", 32, 0},
      {"ChoiceSelect 0, 0", 7, 0},
      {"NoSaveSet 5\nNoSaveSet 0", 1, 0},  // the old flag, as 0 or 1
      {"NoSaveSet 1\nNoSaveGet", 1, 0},
      {"StateRestore", 5, 0},
      {"SaveWrite 30", 99, 1},
      {"SaveLoad -1", 99, 1},
      {"SaveWrite 4", 1, 0},
      {"SaveExists 3", 1, 0},
      {"SaveExists 4", 0, 0},
      {"SaveExists 30", 0, 1},
      {"SaveExists", 1, 0},
      {"LoadScreen 1", 2, 0},
      {"ConfigScreen 5", 105, 0},
      {"SelectMenu 40", 8, 0},
  };
  // The backlog holds entries; only BacklogClear empties it.
  Backlog.flags |= BACKLOG_HAS_ENTRIES;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    plat::headless::BoxRecordsClear();
    // NoSaveSet returns the old flag, so a value left by an earlier row would change the result of
    // a later one.
    NoSave = 0;
    ASSERT_EQ(Body(c.body), 1);
    EXPECT_EQ(Word(0), c.r0);
    EXPECT_EQ(BoxCount(), c.boxes);
    if (std::string(c.body) == "BacklogClear") {
      EXPECT_FALSE(Backlog.flags & BACKLOG_HAS_ENTRIES) << "the backlog is emptied";
      // Set again so that the rows after BacklogClear, too, are checked for leaving the backlog
      // alone.
      Backlog.flags |= BACKLOG_HAS_ENTRIES;
    }
  }
  // A missing list: the loader's box (given up), 0.
  plat::headless::BoxRecordsClear();
  // Answers the loader's boxes with Cancel so that it gives up on the list instead of trying
  // again.
  plat::headless::BoxScript({plat::IDCANCEL, plat::IDCANCEL, plat::IDCANCEL});
  ASSERT_EQ(Body("QuizLoad \"NOQUIZ\""), 1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_GE(BoxCount(), 1u);
  EXPECT_STREQ(SaveTitle, "T");
  // Slot 30 raised its box without reaching the service, so only slot 4 was written. In the same
  // way SaveLoad -1 never got to the load service.
  EXPECT_EQ(Rec().saveWrites, (std::vector<int32_t>{4}));
  EXPECT_TRUE(Rec().saveLoads.empty());
  EXPECT_EQ(Rec().screens, (std::vector<int32_t>{1}));
  EXPECT_TRUE(Backlog.flags & BACKLOG_HAS_ENTRIES) << "emptied by another command";
  // The select menu opens as from the game, with no wait's code.
  EXPECT_EQ(Rec().selectMenus, (std::vector<std::string>{"-1 1 40"}));
}

TEST_F(GameCmdTest, NoSaveReturnReturnsFromTheCallOnlyWhenSet) {
  // Word 2 is set only if the subroutine runs on past NoSaveReturn. Word 1 becomes 2 only if
  // control comes back behind the CALL, and the JMP keeps the main path from running into the
  // subroutine a second time.
  const std::string body =
      "MOV word[1], 0\nMOV word[2], 0\nCALL sub\nMOV word[1], 2\nJMP done\nsub:\nNoSaveReturn\nMOV word[2], "
      "1\nRET\ndone:\nMOV word[3], 3";
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(Body(std::string("NoSaveSet ") + (flag ? "1" : "0") + "\n" + body), 1);
    EXPECT_EQ(Word(1), 2);
    EXPECT_EQ(Word(2), flag ? 0 : 1);
    EXPECT_EQ(Word(3), 3);
    // The early return uses the flag up: set to 1 before the call, it is 0 afterwards.
    EXPECT_EQ(NoSave, 0);
  }
}

TEST_F(GameCmdTest, CodesThatAreNoGameCommandsGoToTheVm) {
  for (int code : {75, 79, 83, 87, 92, 94, 101}) {
    SCOPED_TRACE(code);
    plat::headless::BoxRecordsClear();
    // A bare number stands for the command with that code. The run's result is left unchecked, as
    // only the report matters here.
    Body(std::to_string(code));
    EXPECT_EQ(BoxCount(), 1u);  // the VM's undefined-command report
  }
}

TEST_F(GameCmdTest, MessageStyles) {
  // No style before the first apply: style 0 builds the game's own window.
  ASSERT_EQ(Body("MessageStyleSet 0"), 1);
  // r0 is the style before the call, and the style count stands for "none yet", since it can't be
  // a valid index.
  EXPECT_EQ(Word(0), kMessageStyleCount);
  EXPECT_EQ(MessageNameWindow, 0u);
  {
    engine::Rect r{};
    ASSERT_EQ(engine::MessageRectGet(exec::ExDefaultWindow, &r), 1);
    EXPECT_EQ(r.left, 100 - 8);
    // The text starts at 474; the 14 pixels of the ruby line and the 8 of the border go above it,
    // so the top is 474 - 14 - 8 = 452.
    EXPECT_EQ(r.top, 474 - 14 - 8);
    engine::MessageWindow* w = engine::MessageSlotGet(exec::ExDefaultWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pitchW, w->cellW);  // spacing 0: the pitch is the cell
    EXPECT_EQ(w->pitchH, w->cellH);
    EXPECT_GT(w->cellW, 0);
    EXPECT_EQ(w->flags & engine::MWF_BACKPLATE, 0u);  // no back plate
  }
  ASSERT_EQ(Body("MessageStyleSet 0"), 1);  // the current style: nothing
  EXPECT_EQ(Word(0), 0);
  ASSERT_EQ(Body("MessageStyleSet 2"), 1);
  // An unknown style gives -1 and a box and leaves the current style in place, as the 0 returned
  // by the next change shows.
  EXPECT_EQ(Word(0), -1);
  EXPECT_EQ(BoxesWith("与えられた数値が範囲外です。"), 1u);

  ASSERT_EQ(Body("MessageStyleSet 1, 0"), 1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(MessageStyle, 1);
  ASSERT_NE(exec::ExDefaultWindow, 0u);
  ASSERT_NE(MessageNameWindow, 0u);
  engine::Rect r{};
  ASSERT_EQ(engine::MessageRectGet(exec::ExDefaultWindow, &r), 1);
  // The rectangle includes the window's 8-pixel border.
  EXPECT_EQ(r.left, 101 - 8);
  EXPECT_EQ(r.top, 470 - 14 - 8);  // with room for the ruby line
  ASSERT_NE(MessageFont.load(), nullptr);
  EXPECT_STREQ(MessageFont.load()->gdi->faceName, "FakeFace");  // without the at sign
  engine::MessageWindow* w = engine::MessageSlotGet(exec::ExDefaultWindow);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->pitchW, w->cellW);
  EXPECT_EQ(w->pitchH, w->cellH + 4);  // line spacing 4 on the cell
  EXPECT_EQ(w->flags & engine::MWF_BACKPLATE, 0u);
  ASSERT_EQ(engine::MessageRectGet(MessageNameWindow, &r), 1);
  EXPECT_EQ(r.left, 70 - 8);
  EXPECT_EQ(r.top, 434 - 8);

  ASSERT_EQ(Body("MessageStyleSet 0"), 1);
  EXPECT_EQ(Word(0), 1);
  // Style 0 has no name window, so the change must also take away the one made for style 1.
  EXPECT_EQ(MessageNameWindow, 0u);
  EXPECT_EQ(MessageStyleApply(0, 5, 0), 0);  // outside counts as 0, the current one
}

TEST_F(GameCmdTest, MessageFrameFitsItsPicture) {
  // The frame is three tiles across and three down. In this 90 by 60 picture, tiles of 30 by 20 at
  // offset 0, 0 fit exactly: 3 * 30 = 90 and 3 * 20 = 60. An offset of 1 needs 91 columns and is
  // refused, while 3 + 3 * 29 = 90 fits again. The width 0x7FFFFFFF checks that three times a huge
  // tile doesn't wrap round to a size that fits.
  const engine::ResID pic = engine::BitmapCreate(0, 0, engine::MANAGE_GAME, 0, 24, nullptr, 0, 90, 60);
  ASSERT_NE(pic, 0u);
  const std::string id = std::to_string(pic);
  const struct {
    std::string ops;
    bool kept;
    size_t boxes;
  } cases[] = {
      {id + ", 0, 0, 10, 11, 30, 20", true, 0},
      {id + ", 1, 0, 10, 11, 30, 20", false, 1},  // one pixel too wide
      {id + ", 0, 0, 10, 11, 40, 40", false, 1},  // tiles larger than the picture
      {id + ", 0, 0, 10, 11, 0x7FFFFFFF, 20", false, 1},
      {"-1, 0, 0, 0, 0, 1, 1", false, 0},
      {"0, 0, 0, 0, 0, 1, 1", false, 0},
      {"0x20001234, 0, 0, 0, 0, 1, 1", false, 1},  // no such bitmap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops);
    plat::headless::BoxRecordsClear();
    ASSERT_EQ(Body("RegistMessageFrameValiable " + c.ops), 1);
    EXPECT_EQ(Word(0), 1);
    // A refused registration also drops the picture registered before it: the first row sets one
    // and the second leaves 0. The command's result is 1 either way.
    EXPECT_EQ(MessageFramePicture != 0, c.kept);
    EXPECT_EQ(BoxCount(), c.boxes);
  }
  ASSERT_EQ(Body("RegistMessageFrameValiable " + id + ", 3, 0, 10, 11, 29, 20"), 1);
  EXPECT_EQ(MessageFramePicture, pic);
  EXPECT_EQ(MessageFrameParam, (std::array<int32_t, 6>{3, 0, 10, 11, 29, 20}));
  // One reference is the test's own, from BitmapCreate. That the count is 2 after two accepted
  // registrations shows that the first one's reference was given back.
  EXPECT_EQ(engine::BitmapSlotGet(pic)->refCount, 2);  // one more for the game
  // Drops only the test's reference; the game's goes in TearDown.
  engine::BitmapUnref(pic);
}

TEST_F(GameCmdTest, RequestsFromTheMainThreadAreAppliedOnce) {
  // The requests are shared between threads under these mutexes, which the test has to make itself
  // before it posts any.
  FontRequestMutex = plat::MutexCreate();
  TextAttrRequestMutex = plat::MutexCreate();
  std::snprintf(FontRequest, sizeof FontRequest, "NewFace");
  TextAttrRequest = 1796;
  ASSERT_EQ(Body("MOV word[1], 1\nMOV word[2], 2"), 1);
  // Before the first command: the face and the attribute are in use.
  EXPECT_STREQ(MessageFontFace, "NewFace");
  ASSERT_NE(MessageFont.load(), nullptr);
  EXPECT_STREQ(MessageFont.load()->gdi->faceName, "NewFace");
  EXPECT_EQ(engine::MessageTextAttrDefGet(), engine::MWF_SMOOTH);
  // An attribute of -1 and an empty face name mean that no request is waiting; without this reset
  // the same request would be applied again.
  EXPECT_EQ(TextAttrRequest.load(), -1);
  EXPECT_EQ(FontRequest[0], 0);
  // The default attribute is global, so it is put back for the tests that follow.
  engine::MessageTextAttrDefSet(0, 0, 0);
  // The pointer is swapped out first, so that the global never names a destroyed mutex.
  plat::MutexDestroy(FontRequestMutex.exchange(nullptr));
  plat::MutexDestroy(TextAttrRequestMutex.exchange(nullptr));
}

TEST_F(GameCmdTest, AQuitEndsTheRunAtTheNextInstruction) {
  Add("MAIN", "MOV word[1], 1\nEND\n");
  // Set before the run starts, so not even the first MOV may take effect and word 1 stays 0.
  engine::SysQuitFlag = 1;
  Run();
  EXPECT_EQ(Word(1), 0);
  // The hook on its own ends the run in place of the instruction.
  int32_t regs[4] = {};
  // Given a NOP, the hook has to return just what the VM returns for END with the same arguments.
  EXPECT_EQ(GameCommandProc(7, scn::SCNOP_NOP, 0, nullptr, regs), scn::ScnExecOp(7, scn::SCNOP_END, 0, nullptr, regs));
}

// Stands in for the game's window procedure and handles nothing but the exit question, which it
// passes to the engine's own confirmation.
intptr_t MainProc(plat::Hwnd wnd, uint32_t msg, intptr_t, intptr_t) {
  return msg == engine::SYSMSG_EXIT_CONFIRM ? engine::ExitConfirm(wnd) : 0;
}

TEST_F(GameCmdTest, AConfirmedQuitEndsTheGameWithoutAskingAgain) {
  // The test's thread plays the main thread and owns the window, while the scenario runs on a
  // thread of its own, as the question is answered by the window procedure on the main thread.
  plat::MainThreadSet();
  plat::MainWindowSet(7);
  plat::WindowProcSet(nullptr, MainProc);
  for (int answer : {plat::IDNO, plat::IDYES}) {
    SCOPED_TRACE(answer);
    GameFlow = FLOW_TITLE;
    engine::SysRunFlagsReset();
    // One answer is scripted for each run, since the question may be put only once.
    plat::headless::BoxScript({answer});
    int32_t ran = -1;
    plat::Thread* t = plat::ThreadCreate([&] {
      ran = Body("QuitRequest\nMOV word[1], r0");
      return 0u;
    });
    ASSERT_NE(t, nullptr);
    // Serves the main thread's messages while it waits. A plain join here would leave the scenario
    // waiting for an answer that nobody gives. The check doesn't end the test on failure, because
    // the thread still writes to ran and has to be joined first.
    EXPECT_TRUE(plat::MainWaitServing(60000, [&] { return plat::ThreadFinished(t); }));
    plat::ThreadJoin(t, plat::WAIT_INFINITE);
    plat::ThreadClose(t);
    EXPECT_EQ(ran, 1);
    // Yes moves the flow to quit with exit code 0. No leaves the title flow and the code at -1,
    // and in both cases the scenario itself runs to its end.
    EXPECT_EQ(GameFlow.load(), answer == plat::IDYES ? FLOW_QUIT : FLOW_TITLE);
    EXPECT_EQ(engine::SysExitCode.load(), answer == plat::IDYES ? 0 : -1);
  }
  GameFlowReset();
}

}  // namespace
}  // namespace game
