// Runs through ExRun: built-ins, undefined and not yet built commands,
// interrupt labels, scenario loading, the read marks and the clean-up.
#include <sstream>

#include "base/bytes.h"
#include "base/error.h"
#include "exec/command.h"
#include "exec/filedlg.h"
#include "exec_fixture.h"
#include "pack/archive.h"
#include "pack/arcwrite.h"
#include "platform/dialog.h"
#include "support/gameconfig.h"

namespace extest {
namespace {

using exec::ExCommand;

// The opening that every undefined-command box shares. UndefinedCodes finds the boxes by it, and
// the code follows after two line breaks, so a change to the message must be made here as well.
const std::string kUndefined = Sjis("未定義の命令が呼ばれました。\nコードはコマンドコードです。");

// The codes of the undefined-command boxes shown, in order.
std::vector<int32_t> UndefinedCodes() {
  // Reads the codes back out of the recorded box texts, so a test can compare the order in which
  // the boxes came up. A box with another text is passed over.
  std::vector<int32_t> codes;
  for (const auto& b : plat::headless::BoxRecords()) {
    // rfind with position 0 can match only at the start of the text, which makes it a "begins
    // with" test.
    if (b.text.rfind(kUndefined, 0) != 0) continue;
    // The 2 skips the two line breaks after the message. stoi then stops at the blank before the
    // hexadecimal form, so "4661 (0x00001235)" gives 4661.
    codes.push_back(std::stoi(b.text.substr(kUndefined.size() + 2)));
  }
  return codes;
}

// The clean-up's commands that are not built yet, each of which shows the box.
const std::vector<int32_t> kCleanup = {};

// Takes the first list by value and extends that copy. A test states the codes of its own scenario
// first and the clean-up's after them, the order in which a run shows them.
std::vector<int32_t> With(std::vector<int32_t> first, const std::vector<int32_t>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

class ExRunTest : public ExecTest {};

TEST_F(ExRunTest, BuiltinsRunAndTheCleanUpFollows) {
  Start();
  // The operand of END becomes the run's result: 5 + 2 = 7. Run() sets result to -12345
  // beforehand, so a 7 can only come from the scenario.
  Add("MAIN", "MOV word[0], 5\nADD word[0], 2\nEND word[0]\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(UndefinedCodes(), kCleanup);
  // Prepared for the run: user input may end waits again.
  EXPECT_EQ(engine::InputSkipEnable.load(), 1);
  // The clean-up's commands are all built: no box.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ExRunTest, UnknownAndNotYetBuiltCodesShowTheSameBoxAndTheRunGoesOn) {
  Start();
  Add("MAIN", ".debug \"MAIN.TXT\"\nMOV word[0], 1\n0x1235 1, 2\n0x1234 5\nSelectMaskSet 1\nMOV word[1], 2\nEND 3\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 3);
  // Both words are checked because one MOV stands before the unknown codes and one after them: the
  // second shows that the run went on past both boxes.
  EXPECT_EQ(Word(0), 1);
  EXPECT_EQ(Word(1), 2);
  EXPECT_EQ(UndefinedCodes(), With({0x1235, 0x1234}, kCleanup));
  auto b = Boxes();
  // An assertion, not an expectation, since the two lines after it index into the list.
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(b[0].text, kUndefined + "\n\n4661 (0x00001235)\n\nFILE MAIN.TXT(MAIN)\nLINE 4");
  EXPECT_EQ(b[1].text, kUndefined + "\n\n4660 (0x00001234)\n\nFILE MAIN.TXT(MAIN)\nLINE 5");
}

TEST_F(ExRunTest, EveryExecutorCodeIsInTheTableAndTheAssemblerKnowsItsName) {
  const auto table = exec::ExCommandTable();
  // A fixed count, so adding or removing a command means changing this number and the kGroups list
  // below.
  EXPECT_EQ(table.size(), 193u);
  EXPECT_EQ(exec::ExCommandFind(0x103)->name, std::string("MassagePageRenew"));
  EXPECT_EQ(exec::ExCommandFind(0xFFFE)->name, std::string("DebugLog"));
  // 0x109 is a gap in the message group, between 0x108 and 0x10A. 64 belongs to the codes
  // RecordingHook runs itself, so the table must not claim it.
  EXPECT_EQ(exec::ExCommandFind(0x109), nullptr);
  EXPECT_EQ(exec::ExCommandFind(64), nullptr);
  std::string text = ".common 64\n";
  // One line for each row, without operands, so that instruction i of the image belongs to row i
  // of the table.
  for (const auto& e : table) text += std::string(e.name) + "\n";
  std::vector<uint8_t> image = Asm(text + "END\n");
  // The first instruction's code is read at offset 64 and each later one 16 bytes further on; row
  // 2, for example, is at 64 + 32 = 96. The even step holds only because no line here has
  // operands.
  for (size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(static_cast<int32_t>(base::Get32(image, 64 + 16 * i)), table[i].code);
}

// Every command of the executor by group, as the table must hold it.
const struct {
  // The code without its low byte: 0x10A >> 8 is 0x01, and 0xFFFE >> 8 is 0xFF.
  int32_t group;
  const char* codes;  // "code name" pairs
} kGroups[] = {
    {0x01,
     "100 MessageOut 101 MessageOn 102 MessageOff 103 MassagePageRenew 104 MessageMove "
     "105 MessageSelect 106 MessageSelectWindow 107 MessageWave 108 MessageVoiceSet "
     "10A MessageFontSet 10B MessageAutoSet 10C MessageDefaultIdSet 10D MessageColorStyleSet "
     "10E MessageNew 10F MessageRelease 110 MessageNewPlain"},
    {0x02,
     "200 RectSelectInit 201 RectSelectEntry 202 RectSelectEntrySize 203 RectSelectKeySet "
     "204 RectSelect 205 RectSelectResultGet 206 RectSelectRetry 207 RectSelectHitTest "
     "208 TextSelectInit 209 TextSelectEntry 20A TextSelectMessage 20B TextSelectPos "
     "20C TextSelectRetry 20D RClickLabelSet 20E LClickLabelSet 20F InterruptReturn "
     "220 RectSelectTimeLimitSet 221 RectSelectModeSet 222 TextSelectBox 223 RectSelectPosGet "
     "230 RectSelectEntrySprt 231 RectSelectExtSet"},
    {0x03,
     "300 Wait 301 Random 302 SelectPopup 303 SysFlag 304 SysVar 305 SysFlagBits 306 InputStateGet "
     "307 Timer 308 ClickSkipEnableSet 30A CursorLoad 30E SeenFlag 30F SkipSet 310 SelectMaskSet "
     "311 SelectTimeLimitSet 312 MessageNumVarPut 313 MessageStrVarPut 314 CursorPosSet 320 ListSet "
     "321 ListInit 322 ListSizeSet 323 ListElement 324 ListShuffle 325 ListCompare 326 ListRotateLeft "
     "327 ListPushBack 328 ListRotateRight 329 ListPushFront 32A StrCompare 32B StrCompareNoCase "
     "32C SkipCtrlWait 340 InputClear 341 KeyGet 342 KeyShiftGet 343 KeyNoShiftGet 350 ClickClear "
     "351 ClickTest 352 ClickGet"},
    {0x04,
     "400 ScreenHold 401 Transition 402 ColorFilter 403 Flash 404 Quake 405 WipeMaskDefine "
     "406 WipeMaskLoad 407 WipeMaskParamSet 408 ColorTableOn 409 ColorTableOff 40A ColorTableChange "
     "40B FadeInOut 40C TransformSet 40D TransformRelease 410 WipeMaskRect 418 ScreenHoldGet"},
    {0x05,
     "500 BGLoad 501 BGTransition 502 BGHandleGet 503 BGBitmapSet 504 Redraw 505 BGDefaultSet "
     "506 BGMove 510 BGFlagTableSize 511 BGFlagPoolSize 512 BGFlagEntry 513 BGFlagCountGet "
     "514 BGFlagPoolGet 515 BGFlagEnable"},
    {0x06,
     "600 BodySet 601 BodyRelease 602 BodyDisp 603 BodyMove 604 BodyReleaseAll 605 BodyOLChange "
     "606 BodyMultiDMEntry 607 BodyCreate 608 BodyLayout2 609 BodyLayoutParamSet 60A BodyLayout3"},
    {0x07,
     "700 BGMStart 701 BGMEnd 702 BGMEndWait 703 BGMCrossFade 710 VoiceStart 711 VoiceEnd "
     "712 VoiceEndAll 713 VoiceEndWait 720 SEStart 721 SEEnd 722 SEEndAll 723 SEEndWait 724 SEReplace "
     "725 SELoopSet 730 MovieStart 740 SoundPosMsGet 741 SoundLenMsGet 742 SoundRangeWait "
     "750 SEPreload 751 SEPreloadPlay 752 SEPreloadWait 753 SEPreloadStop 754 SEPreloadFree "
     "760 SysSESlotLoad 761 SysSESlotFree 762 SysSESlotPlay 7F0 WaveCheck"},
    {0x08,
     "800 BitmapNew 801 BitmapRelease 802 BitmapBlt 803 BitmapMaskBlt 804 BitmapColorKeyBlt "
     "805 BitmapShadeOff 806 BitmapReverse 807 BitmapToScreen 808 BitmapMergeBlt 809 MessageBitmapBlt"},
    {0x09,
     "900 SprtCreate 901 SprtCreateXY 902 SprtSetupUniBitmap 903 SprtRelease 904 SprtInfoGet "
     "905 SprtDisp 906 SprtMove 907 SprtAttChange 908 SprtOLDisp 909 SprtMultiDMEntry "
     "90A SprtMultiDMExec 90B SprtReleaseAll 90C SprtPosXSet 90D SprtPosYSet 90E SprtPosLeftSet "
     "90F SprtPosRightSet 910 SprtMoveUV 911 SprtMoveXYUV 912 SprtIsDisp 913 SprtDraw "
     "914 SprtAlphaSet 915 SprtBlendModeSet 924 SysSprtInfoGet 925 SysSprtDisp 926 SysSprtMove "
     "927 SysSprtAttChange 928 SysSprtOLDisp 929 SysSprtMultiDMEntry 930 SysSprtMoveUV "
     "931 SysSprtMoveXYUV 932 SysSprtIsDisp 933 SysSprtDraw"},
    {0x0A, "A00 ResourceLoad A01 ResourceFree A02 ResourceBitmapNew"},
    {0xFF, "FFFA NumInput FFFB AboutTextSet FFFC VarClearAll FFFD QuitRequest FFFE DebugLog FFFF DebugDisp"},
};

// Checks in two directions. Each listed pair must be found in the table under its code and name,
// and the equal totals then leave no room for a row that is not listed, as long as no code is
// listed twice.
TEST_F(ExRunTest, TheCommandTableHoldsEveryCodeInItsGroupAndNothingElse) {
  size_t total = 0;
  for (const auto& g : kGroups) {
    // The adjoining string literals join into one text, so each needs the blank at its end.
    // Without it a name would run into the code that follows.
    std::istringstream in(g.codes);
    std::string hex, name;
    while (in >> hex >> name) {
      SCOPED_TRACE(name);
      // The codes are written in hexadecimal without a prefix, hence base 16: "10A" becomes 0x10A,
      // which is 266.
      const int32_t code = static_cast<int32_t>(std::stoul(hex, nullptr, 16));
      EXPECT_EQ(code >> 8, g.group);
      const exec::ExCommandEntry* e = exec::ExCommandFind(code);
      // Stops the test on a missing code, because the next line reads through the pointer.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(std::string(e->name), name);
      ++total;
    }
  }
  EXPECT_EQ(total, exec::ExCommandTable().size());
}

TEST_F(ExRunTest, HaltShowsTheInformationBox) {
  Start();
  Add("MAIN", ".debug \"H.TXT\"\nNOP\nHLT 5\n");
  EXPECT_EQ(Run(), 1);
  auto b = Boxes();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0].caption, "QZ" + Sjis(" 情報"));
  EXPECT_EQ(b[0].style, plat::MB_ICONASTERISK);
  EXPECT_EQ(b[0].text, Sjis("HLT が呼ばれました。") + "\n\n5 (0x00000005)\n\nFILE H.TXT(MAIN)\nLINE 4");
  // Without this the first run's box would still be b[0] when the second run is checked.
  plat::headless::BoxRecordsClear();
  // Overwrites MAIN with a form that has neither an operand nor .debug: the box then leaves out
  // the number, and nothing stands before "(MAIN)".
  Add("MAIN", "HLT\n");
  EXPECT_EQ(Run(), 1);
  b = Boxes();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0].text, Sjis("HLT が呼ばれました。") + "\n\nFILE (MAIN)\nLINE 2");
}

TEST_F(ExRunTest, VmErrorShowsTheCodeBoxAndTheRunStops) {
  Start();
  Add("MAIN", "MOV word[0], 1\nDIV word[0], 0\nEND\n");
  EXPECT_EQ(Run(), 0);
  auto b = Boxes();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0].text,
            std::string(scn::ScnErrorText(scn::SCNERR_DIVZERO)) + "\n\nFILE (MAIN)\nLINE 3\n3210 (0x00000C8A)");
  EXPECT_EQ(UndefinedCodes(), kCleanup);  // the clean-up still runs
}

TEST_F(ExRunTest, MissingScenarioFailsToStart) {
  Start();
  // Answers the retry question with Cancel, so the load is given up. The loader's own box comes
  // first and the VM's missing-file error after it.
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(Run("NONE"), 0);
  auto b = Boxes();
  ASSERT_GE(b.size(), 2u);
  EXPECT_NE(b[0].text.find("FILE: NONE\n(SCENARIO)"), std::string::npos);
  EXPECT_EQ(b[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION);
  EXPECT_EQ(b[1].text.rfind(scn::ScnErrorText(scn::SCNERR_NOFILE), 0), 0u);
}

TEST_F(ExRunTest, SelectFormsOutsideDebugMode) {
  Start();
  // "SEL(" with a nested pair: the whole text inside the outer pair is loaded.
  Add("A(1)", "END 11\n");
  // The name must run to the bracket that closes the outer pair. Cut at the first ")", it would be
  // "A(1", and no such file was added.
  Add("MAIN", "FJMP \".SEL(A(1))\"\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 11);
  // The ".SELECT" form names nothing to load: the run fails to start.
  plat::headless::BoxRecordsClear();
  // The form is given in small letters and still counts as one: the box below shows an empty file
  // name and not ".select".
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(Run(".select"), 0);
  auto b = Boxes();
  ASSERT_FALSE(b.empty());
  EXPECT_NE(b[0].text.find("FILE: \n(SCENARIO)"), std::string::npos);
}

TEST_F(ExRunTest, LoadsFromTheArchiveSetThroughTheDataLoader) {
  // The 64-bit time is chosen so that its halves differ. The read log must hold 0x12345678 as
  // stampLo and 0x01D00000 as stampHi, which shows a swap at once.
  pack::ArcWriteFile f{"\\", "ARC.QX2", Asm(".common 64\nEND 42\n"), 0x01D0000012345678ull};
  ASSERT_TRUE(pack::ArcWrite(dir_.File("SCN.MEP"), {f}));
  std::string p = dir_.File("SCN.MEP");
  // The array holds a pointer into p, so p has to stay alive and unchanged until the set has been
  // opened.
  const char* paths[] = {p.c_str()};
  pack::ArcSet* set = nullptr;
  // Success here is -1, unlike the 1 that ExStartup, ExInit and ExRun return.
  ASSERT_EQ(pack::ArcSetOpen(1, paths, &set), -1);
  engine::DataArcSets.scenarioArcSet = set;
  Start();
  EXPECT_EQ(Run("ARC"), 1);
  EXPECT_EQ(result, 42);
  auto t = exec::ReadLogTable();
  EXPECT_STREQ(t[0].name, "ARC");
  EXPECT_EQ(t[0].stampLo, 0x12345678u);
  EXPECT_EQ(t[0].stampHi, 0x01D00000u);
  // The scenario is a single END, and the log keeps one bit for that one instruction.
  EXPECT_EQ(t[0].bitCount, 1u);
  // The archive set was put into a global, so the test clears it before it ends.
  engine::DataArcSetsReset();
}

TEST_F(ExRunTest, DebugModeWithoutAChooserOffersTheArchiveCopyOrQuits) {
  pack::ArcWriteFile f{"\\", "ONLYARC.QX2", Asm(".common 64\nEND 8\n"), 0};
  ASSERT_TRUE(pack::ArcWrite(dir_.File("SCN.MEP"), {f}));
  std::string p = dir_.File("SCN.MEP");
  const char* paths[] = {p.c_str()};
  pack::ArcSet* set = nullptr;
  ASSERT_EQ(pack::ArcSetOpen(1, paths, &set), -1);
  engine::DataArcSets.scenarioArcSet = set;
  Start();
  engine::SysFlags = engine::SYSF_DEBUG;
  // The dialog form: no chooser counts as cancelled; the archive holds the file.
  plat::headless::BoxScript({plat::IDYES});
  // Outside debug mode this form loads the name directly. In debug mode it asks the file chooser,
  // and SetUp has reset the hooks, so there is none.
  EXPECT_EQ(Run(".SEL(ONLYARC)"), 1);
  EXPECT_EQ(result, 8);
  auto b = Boxes();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0].text, Sjis("\n書庫内のシナリオファイルを実行しますか？\n\n"));
  EXPECT_EQ(b[0].style, plat::MB_YESNO | plat::MB_ICONQUESTION);
  // A name found nowhere: the quit question; Yes gives up.
  plat::headless::BoxRecordsClear();
  // Two answers, used in order: Cancel for the box about the failed load, then Yes for the
  // question whether to quit. That is why the quit question is checked as b[1].
  plat::headless::BoxScript({plat::IDCANCEL, plat::IDYES});
  EXPECT_EQ(Run("NOWHERE"), 0);
  b = Boxes();
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(b[1].text.rfind(Sjis("\nシナリオファイルを読み込めないと"), 0), 0u);
  engine::DataArcSetsReset();
}

TEST_F(ExRunTest, DebugModeReadsTheChosenFile) {
  Start();
  engine::SysFlags = engine::SYSF_DEBUG;
  std::filesystem::create_directories(dir_.File("SCN/SUB"));
  Add("SUB/PICK", "END 77\n");
  // The chooser lambdas capture nothing, so the path they return is kept in a static that the test
  // changes between runs.
  static std::string chosen;
  chosen = "Q:\\SCN\\SUB\\PICK.QX2";
  // Checks what the executor hands to the chooser as well as answering for it: the name from
  // ".SEL(PICK)" arrives with the scenario extension added.
  exec::FileChooserHook = [](plat::Hwnd, char* path, size_t size, const char* initial, const char*, const char* ext,
                             const char* title, uint32_t flags, const char*) -> int32_t {
    EXPECT_STREQ(initial, "PICK.QX2");
    EXPECT_STREQ(ext, "QX2");
    EXPECT_STREQ(title, "File Select");
    EXPECT_EQ(flags, 0x1804u);
    std::snprintf(path, size, "%s", chosen.c_str());
    return 1;
  };
  EXPECT_EQ(Run(".SEL(PICK)"), 1);
  EXPECT_EQ(result, 77);
  // Kept relative to the loose folder, without its extension.
  EXPECT_STREQ(exec::ReadLogTable()[0].name, "\\SUB\\PICK");
  // The folder of the chosen file is remembered with its closing backslash.
  EXPECT_EQ(exec::ExDialogFolder, "Q:\\SCN\\SUB\\");

  // A folder whose name only begins with the loose folder's is outside it.
  std::filesystem::create_directories(dir_.File("SCNX"));
  ASSERT_TRUE(qztest::WriteFile(dir_.File("SCNX/OTHER.QX2"), Asm(".common 64\nEND 78\n")));
  // "Q:\SCNX" begins with the same characters as "Q:\SCN", so a plain prefix comparison would
  // wrongly accept it. The log must hold the bare name "OTHER" and no part of the path.
  chosen = "Q:\\SCNX\\OTHER.QX2";
  exec::FileChooserHook = [](plat::Hwnd, char* path, size_t size, const char*, const char*, const char*, const char*,
                             uint32_t, const char*) -> int32_t {
    std::snprintf(path, size, "%s", chosen.c_str());
    return 1;
  };
  EXPECT_EQ(Run(".SELECT"), 1);
  EXPECT_EQ(result, 78);
  // Entry 1, because the PICK run above already took entry 0.
  EXPECT_STREQ(exec::ReadLogTable()[1].name, "OTHER");
}

TEST_F(ExRunTest, LeftClickLabelJumpsOnceUntilInterruptReturn) {
  Start(RecordingHook);
  // Code 64 sets the label and latches a click, 65 latches another inside the handler, and 69 sets
  // InterruptPc back to -1. The second 64 then names a new label, so the last jump leads to
  // "again" and END 55.
  Add("MAIN",
      "64 @onclick\nMOV word[0], 1\nEND\n"
      "onclick: MOV word[1], 9\n65\nMOV word[2], 3\n69\n64 @again\nMOV word[3], 4\nEND 1\n"
      "again: END 55\n");
  EXPECT_EQ(Run(), 1);
  // The instruction in hand (MOV word[0]) was not carried out; the second
  // click did nothing while InterruptPc was set; after its reset the third
  // click jumped again.
  EXPECT_EQ(result, 55);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(1), 9);
  EXPECT_EQ(Word(2), 3);
  EXPECT_EQ(Word(3), 0);
  // The scenario contains no JMP of its own. The two recorded are the jumps put in place of the
  // two MOVs that were skipped, word[0] and word[3].
  EXPECT_EQ(CallsOf(scn::SCNOP_JMP).size(), 2u);
}

// A real click also leaves LClickFlag set, which the skip test reads: the
// return jump of InterruptReturn must not pass the interrupt test again, or
// the handler's next InterruptReturn finds no instruction to return to and
// stops the run with its box.
TEST_F(ExRunTest, InterruptReturnAfterARealClickGoesBackToTheInterruptedInstruction) {
  Start(RecordingHook);
  // Code 70 latches the click in both ways, as a real one does. The handler counts its passes in
  // word[1] and returns, and the MOV that was interrupted must still be carried out.
  Add("MAIN",
      "LClickLabelSet @intr\n70\nMOV word[0], 1\nEND 1\n"
      "intr: ADD word[1], 1\nInterruptReturn 1\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Word(0), 1);
  // Only a lower bound: the handler has to run, but the number of passes is left open.
  EXPECT_GE(Word(1), 1);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  EXPECT_EQ(exec::InterruptPc, -1);
}

// The executor's own commands are never replaced by an interrupt jump: a
// click latched while the run is cleaned up stays for the next instruction.
TEST_F(ExRunTest, InternalCommandsAreNotInterrupted) {
  Start(RecordingHook);
  Add("MAIN", "END 1\n");
  ASSERT_EQ(Run(), 1);
  // Drops the calls of the run just made, whose own clean-up also issued 0x401, so the counts
  // below cover only the direct clean-up call.
  calls.clear();
  // The label, the reset InterruptPc and the latched click together are what makes an ordinary
  // instruction jump, so a missing jump below is due to the commands being the executor's own.
  exec::LClickLabel = 0;
  exec::InterruptPc = -1;
  engine::ClickJumpPut(engine::MOUSE_LEFT);
  exec::ExRunCleanup(7);
  EXPECT_TRUE(CallsOf(scn::SCNOP_JMP).empty());
  EXPECT_EQ(CallsOf(0x401).size(), 1u);  // the closing transition was carried out
  EXPECT_EQ(engine::LClickJumpFlag.load(), 1);
  EXPECT_EQ(exec::InterruptPc, -1);
}

TEST_F(ExRunTest, ARequestIsAnsweredEvenWithAClickLatched) {
  Start();
  exec::LClickLabel = 0;
  engine::ClickJumpPut(engine::MOUSE_LEFT);
  int32_t regs[256] = {};
  // For this request the count argument carries the code to report. 0x900 is a command in the
  // table, yet the box appears, because the request itself asks for it.
  EXPECT_EQ(exec::ExCommandDispatch(7, scn::SCN_CB_UNDEFINED, 0x900, nullptr, regs), 1);
  EXPECT_EQ(UndefinedCodes(), std::vector<int32_t>{0x900});
  EXPECT_EQ(engine::LClickJumpFlag.load(), 1);  // left for the next instruction
  EXPECT_EQ(exec::InterruptPc, -1);
}

TEST_F(ExRunTest, RightClickLabel) {
  Start(RecordingHook);
  Add("MAIN", "67 @onright\nMOV word[0], 1\nEND 1\nonright: END 2\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Word(0), 0);
  // Taking the jump uses up the latched click, unlike the cases above where the flag stays at 1.
  EXPECT_EQ(engine::RClickJumpFlag.load(), 0);
}

TEST_F(ExRunTest, ClosingTheWindowEndsTheRunWithEndAndCleansUp) {
  Start(RecordingHook);
  // Code 68 sets the quit flag, and the instruction after it is replaced by an END without an
  // operand. The result is therefore 0 and not 9, and only the first MOV is recorded.
  Add("MAIN", "MOV word[0], 1\n68\nMOV word[1], 2\nEND 9\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(CallsOf(scn::SCNOP_MOV).size() == 1);
  // The clean-up still issues its commands, the closing transition last.
  EXPECT_EQ(CallsOf(0x401).size(), 1u);
}

TEST_F(ExRunTest, NoFileIsLoadedWhileTheProgramQuits) {
  Start();
  Add("MAIN", "END\n");
  // Cleared to zero, so that an image still 0 after the refused load shows that nothing was stored
  // in it.
  scn::ScnLoadRequest req{};
  std::strcpy(req.name, "MAIN");
  engine::SysQuitFlag = 1;
  EXPECT_EQ(exec::ExScnCallback(7, scn::SCN_CB_LOAD, 0, scn::ScnRequestArg(&req), nullptr), 0);
  EXPECT_EQ(req.image, 0u);
  // The same request is repeated with only the flag changed, which ties the refusal to the quit
  // flag and not to the name.
  engine::SysQuitFlag = 0;
  EXPECT_EQ(exec::ExScnCallback(7, scn::SCN_CB_LOAD, 0, scn::ScnRequestArg(&req), nullptr), 1);
  EXPECT_NE(req.image, 0u);
  // The callback was called by hand, so no VM takes over the image and the test has to free it.
  plat::MemFree(req.image);
}

TEST_F(ExRunTest, ReadMarksAcrossRunsAndRebuilds) {
  Start(RecordingHook);
  Add("MAIN", "MOV word[0], 1\nMOV word[1], 2\n66\nEND\n");
  EXPECT_EQ(Run(), 0);  // stops at the failing code 66
  // Lists the read flag the hook saw at the two MOVs and at code 66, in the order they ran. Run()
  // clears calls first, so each list covers one run.
  auto reads = [&] {
    std::vector<int32_t> r;
    for (const Call& c : calls)
      if (c.code == scn::SCNOP_MOV || c.code == 66) r.push_back(c.read);
    return r;
  };
  EXPECT_EQ(reads(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(Run(), 0);
  // The two that succeeded read as read; the failed one does not.
  EXPECT_EQ(reads(), (std::vector<int32_t>{1, 1, 0}));
  // Moves the file time by ten whole seconds, so the stamp is sure to differ from the logged one.
  // The old marks are then dropped, and the next run starts from 0, 0, 0.
  Touch("MAIN", 10);  // rebuilt: a new last-write time
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(reads(), (std::vector<int32_t>{0, 0, 0}));
  // The same name in another case shares the entry.
  EXPECT_EQ(Run("main"), 0);
  EXPECT_EQ(reads(), (std::vector<int32_t>{1, 1, 0}));
  // An empty second entry shows that neither the new file time nor the small-letter name added
  // another one.
  EXPECT_STREQ(exec::ReadLogTable()[1].name, "");
}

TEST_F(ExRunTest, HooksAroundTheRun) {
  // The hooks capture nothing, so they share this static list. It is cleared first because a
  // static keeps its contents if the test is repeated in one process.
  static std::vector<std::string> order;
  order.clear();
  exec::GameRunPrepareHook = [](plat::Hwnd) -> int32_t {
    order.push_back("prepare");
    return 1;
  };
  exec::GameRunCleanupHook = [](plat::Hwnd) -> int32_t {
    order.push_back("cleanup");
    return 1;
  };
  exec::MessageCreateHook = [](plat::Hwnd, const exec::MessageCreateArgs& a) -> uint32_t {
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.kind, exec::MSGKIND_MAIN);
    EXPECT_EQ(a.y, 400);
    EXPECT_EQ(a.w, 640);
    order.push_back("create");
    return 0x40000001;
  };
  exec::MessageDeleteHook = [](plat::Hwnd, uint32_t id) -> int32_t {
    EXPECT_EQ(id, 0x40000001u);
    order.push_back("delete");
    return 1;
  };
  exec::SysSkipEnableSetHook = [](plat::Hwnd, int32_t on) -> int32_t {
    order.push_back("skip" + std::to_string(on));
    return 1;
  };
  exec::BGNameSetHook = [](plat::Hwnd, int32_t pos, const char* name, int32_t redraw) -> int32_t {
    EXPECT_EQ(pos, 33);
    EXPECT_STREQ(name, ".rgb0,0,0");
    EXPECT_EQ(redraw, 0);
    order.push_back("bg");
    return 1;
  };
  exec::SprtReleaseOwnerHook = [](plat::Hwnd, int32_t owner, int32_t time) {
    EXPECT_EQ(owner, 0);
    EXPECT_EQ(time, -1);
    order.push_back("sprites");
  };
  exec::SoundPreparedFreeHook = [](uint32_t id) { order.push_back("free" + std::to_string(id)); };
  exec::SoundStopAllHook = [](int32_t) { order.push_back("stop"); };
  Start();
  Add("MAIN", "END\n");
  // Puts values in place for the clean-up to undo: handle 5 in a preload slot has to be passed to
  // the free hook as "free5", and the layout distance of 1 has to return to 500.
  exec::SEPreloadSlots[2] = 5;
  exec::Body.BodyLayoutDistance = 1;
  EXPECT_EQ(Run(), 1);
  // The window is created before the preparation and deleted last, after the sprites and sounds
  // are gone, so the game's own clean-up hook still runs while it exists.
  EXPECT_EQ(order, (std::vector<std::string>{"create", "skip0", "prepare", "cleanup", "bg", "sprites", "free5", "stop",
                                             "delete"}));
  EXPECT_EQ(exec::ExDefaultWindow, 0u);
  EXPECT_EQ(exec::SEPreloadSlots[2], 0u);
  EXPECT_EQ(exec::Body.BodyLayoutDistance, 500);
  // A window that fails to be made stops the run before it starts.
  exec::MessageCreateHook = [](plat::Hwnd, const exec::MessageCreateArgs&) -> uint32_t { return 0; };
  plat::headless::BoxRecordsClear();
  EXPECT_EQ(Run(), 0);
  auto b = Boxes();
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(b[0].text,
            std::string(base::ErrorText(base::LERR_RESOURCE)) + "\n\n16426 (0x0000402A)\n" + exec::ExSourcePath);
  EXPECT_EQ(b[1].text,
            Sjis("シナリオデコーダの初期化ができませんでした。") + "\n\n16538 (0x0000409A)\n" + exec::ExSourcePath);
}

TEST_F(ExRunTest, StartupScenarioRunsOnceInInit) {
  Add("BOOT", "MOV word[0], 3\nEND\n");
  // Has to be set before ExInit, which is the call that runs the startup scenario; this test never
  // calls ExRun.
  qztest::ConfigChange([&](engine::GameConfig& config) { config.startupScenario = "BOOT"; });
  ASSERT_EQ(exec::ExStartup(), 1);
  EXPECT_EQ(exec::ExInit(7, 1, 64, 8, nullptr, 2048, 256, 2048, 0, 30, 168), 1);
  EXPECT_EQ(Word(0), 3);
  EXPECT_TRUE(UndefinedCodes().empty());  // no preparation or clean-up
  qztest::ConfigChange([&](engine::GameConfig& config) { config.startupScenario = "NOSUCH"; });
  plat::headless::BoxScript({plat::IDCANCEL});
  // A startup scenario that cannot be loaded makes ExInit itself fail. Start() is not used here
  // because it insists on a return of 1.
  EXPECT_EQ(exec::ExInit(7, 1, 64, 8, nullptr, 2048, 256, 2048, 0, 30, 168), 0);
  qztest::ConfigChange([&](engine::GameConfig& config) { config.startupScenario.clear(); });
}

}  // namespace
}  // namespace extest

namespace extest {
namespace {

// The debug file dialog through the platform's chooser, as the program
// fills the slot: the chosen path and its folder for the next dialog.
TEST(FileSelectDialogTest, ThePlatformChooserFillsPathAndFolder) {
  exec::FileChooserHook = &plat::FileChooserRun;
  // One answer for each dialog: a chosen path, then an empty string, which stands for a cancelled
  // dialog and makes the second call return 0.
  plat::headless::FileChooserScript({"Q:\\SCN\\SUB\\PICK.QX2", ""});
  char path[256] = {};
  // Goes in as the folder to open and comes back as the folder of the chosen file, so one buffer
  // serves both calls.
  char folder[512] = "Q:\\SCN\\";
  // The filter is a name and a pattern, each ended by a zero byte. The literal's own final zero
  // adds the empty entry that closes the list.
  EXPECT_EQ(exec::FileSelectDialog(0, path, "MAIN.QX2", folder, "QX2", "T", 0, "S\0*.QX2\0"), 1);
  EXPECT_STREQ(path, "Q:\\SCN\\SUB\\PICK.QX2");
  EXPECT_STREQ(folder, "Q:\\SCN\\SUB\\");
  EXPECT_EQ(exec::FileSelectDialog(0, path, "", folder, "QX2", "T", 0, "S\0*.QX2\0"), 0);
  auto r = plat::headless::FileChooserRecords();
  ASSERT_GE(r.size(), 2u);
  // The second dialog was cancelled but is still recorded, and it opened in the folder the first
  // one had stored.
  EXPECT_EQ(r[r.size() - 1].folder, "Q:\\SCN\\SUB\\");
  // This test has no fixture to clean up after it, so it takes the chooser out of the global hook
  // itself.
  exec::ExecHooksReset();
  plat::headless::FileChooserRecordsClear();
}

}  // namespace
}  // namespace extest
