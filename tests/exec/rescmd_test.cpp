// Resource memory, the number-input dialog, the About text, clearing the
// common variables and the quit request, run from compiled scenarios. The
// dialog is scripted on the headless back end; the quit request's send is
// served by this thread as the main thread while the run goes on another.
#include "exec/rescmd.h"

#include "engine/dialogs.h"
#include "engine/restable.h"
#include "engine/restable_fixture.h"
#include "engine/scene.h"
#include "pack/container.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/thread.h"
#include "stage_cmd_fixture.h"

namespace extest {
namespace {

namespace hl = plat::headless;

class ResCmdTest : public DispatchCmdTest {
 protected:
  ResCmdTest() : DispatchCmdTest(StageKind::Bare) {}

  void GroupUp() override {
    for (const char* d : {"BGM", "VOICE", "SE"}) std::filesystem::create_directories(dir_.File(d));
    engine::SysFolders.bgmLooseFolder = "Q:\\BGM";
    engine::SysFolders.voiceLooseFolder = "Q:\\VOICE";
    engine::SysFolders.seLooseFolder = "Q:\\SE";
    BitmapsKept();  // the slots stay for the checks
    plat::DialogReset();
    hl::DialogScriptClear();
    hl::DialogRecordsClear();
  }
  void TearDown() override {
    exec::ResourceFreeAll();
    hl::DialogScriptClear();
    plat::DialogReset();
    engine::ScenarioAboutTextSet(nullptr);
    DispatchCmdTest::TearDown();
  }
  // Some box of the commands holds text (in the system's own bytes).
  static bool BoxHas(const std::string& text) {
    for (const auto& b : Boxes())
      if (b.text.find(text) != std::string::npos) return true;
    return false;
  }
};

std::string BlockBytes(plat::MemHandle h) {
  const auto* p = static_cast<const char*>(plat::MemLock(h));
  std::string s = p ? std::string(p, plat::MemSize(h)) : std::string();
  plat::MemUnlock(h);
  return s;
}

TEST_F(ResCmdTest, ResourceLoadReadsEveryKindStoredAndFreesOnce) {
  struct Case {
    int kind;
    std::string file;  // under the fixture folder
  };
  const Case cases[] = {{1, "SCN/R.DAT"}, {2, "GRAPHIC/R.DAT"}, {3, "BGM/R.DAT"}, {4, "VOICE/R.DAT"}, {5, "SE/R.DAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string bytes = "kind" + std::to_string(c.kind) + std::string(3, '\0') + "end";
    ASSERT_TRUE(qztest::WriteFile(dir_.File(c.file), std::vector<uint8_t>(bytes.begin(), bytes.end())));
    const size_t live = plat::MemLiveCount();
    ASSERT_EQ(Body("ResourceLoad " + std::to_string(c.kind) + ", \"R.DAT\"\nMOV word[0], r0"), 1);
    const auto h = static_cast<plat::MemHandle>(Word(0));
    ASSERT_TRUE(plat::MemValid(h));
    EXPECT_EQ(plat::MemLiveCount(), live + 1);
    EXPECT_EQ(BlockBytes(h), bytes);  // the file's own bytes, nothing unpacked
    EXPECT_EQ(plat::MemLockCount(h), 0u);
    EXPECT_EQ(exec::ResourceBlocks(), std::vector<plat::MemHandle>{h});
    // Freed even while locked; the second free of the same number does nothing.
    plat::MemLock(h);
    ASSERT_EQ(Body("ResourceFree word[0]\nMOV word[1], r0\nResourceFree word[0]\nMOV word[2], r0"), 1);
    EXPECT_FALSE(plat::MemValid(h));
    EXPECT_EQ(plat::MemLiveCount(), live);
    EXPECT_EQ(Word(1), 0);
    EXPECT_EQ(Word(2), 0);
    EXPECT_TRUE(exec::ResourceBlocks().empty());
  }
}

TEST_F(ResCmdTest, ResourceRefusals) {
  // A kind outside 1..5: the range box, 0, and the run goes on.
  for (int kind : {0, 6, -1}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(Body("ResourceLoad " + std::to_string(kind) + ", \"R.DAT\"\nMOV word[0], r0\nMOV word[1], 5"), 1);
    EXPECT_EQ(Word(0), 0);
    EXPECT_EQ(Word(1), 5);
    EXPECT_TRUE(BoxHas(Sjis("与えられた数値が範囲外です。")));
    EXPECT_TRUE(BoxHas("14361"));
  }
  // A missing file: the loader's box, 0, and the run stops.
  hl::BoxScript({plat::IDCANCEL});
  const size_t live = plat::MemLiveCount();
  Add("MAIN", "MOV word[1], 0\nMOV r0, 99\nResourceLoad 2, \"NONE.DAT\"\nMOV word[0], r0\nMOV word[1], 5\nEND\n");
  Run();
  EXPECT_EQ(Word(1), 0);
  EXPECT_TRUE(BoxHas("NONE.DAT"));
  EXPECT_EQ(plat::MemLiveCount(), live);
  engine::SysQuitFlag = 0;
  // Another module's block is not the scenario's to free or lock.
  ASSERT_TRUE(plat::MemValid(exec::SysData));
  hl::BoxRecordsClear();
  ASSERT_EQ(Body("ResourceFree " + std::to_string(exec::SysData) + "\nMOV word[0], r0\nResourceBitmapNew " +
                 std::to_string(exec::SysData) + ", 0\nMOV word[1], r0"),
            1);
  EXPECT_TRUE(plat::MemValid(exec::SysData));
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(1), 0);
  EXPECT_TRUE(BoxHas(Sjis("ハンドル操作でエラーが起こりました。")));
  EXPECT_TRUE(BoxHas("14420"));
  // Too few operands stop the run without a box of the command.
  Add("MAIN", "MOV word[0], 0\nResourceLoad 2\nMOV word[0], 5\nEND\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Word(0), 0);
}

TEST_F(ResCmdTest, ResourceBitmapNewMakesAScenarioBitmap) {
  const auto pic = enginetest::Mem24(0, 0, 5, 3, 0x123456);
  ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/P.MEI"), pic));
  ASSERT_EQ(Body("ResourceLoad 2, \"P.MEI\"\nMOV word[0], r0\nResourceBitmapNew word[0], 0\nMOV word[1], r0\n"
                 "ResourceBitmapNew word[0], 1\nMOV word[2], r0"),
            1);
  const auto h = static_cast<plat::MemHandle>(Word(0));
  EXPECT_EQ(BlockBytes(h), std::string(pic.begin(), pic.end()));
  EXPECT_EQ(plat::MemLockCount(h), 0u);  // locked only while the bitmap is made
  for (int w : {1, 2}) {
    SCOPED_TRACE(w);
    const auto id = static_cast<engine::ResID>(Word(w));
    const engine::BitmapSlot* s = engine::BitmapSlotGet(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->manageID, engine::MANAGE_SCENARIO);
    ASSERT_NE(s->image, nullptr);
  }
  EXPECT_NE(Word(1), Word(2));
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_SCENARIO), 2);
  // The bitmaps outlive the block.
  ASSERT_EQ(Body("ResourceFree " + std::to_string(Word(0))), 1);
  EXPECT_FALSE(plat::MemValid(h));
  EXPECT_NE(engine::BitmapSlotGet(static_cast<engine::ResID>(Word(1))), nullptr);
  // A block that is not a picture: the decode box, whose Cancel quits; the
  // block is left unlocked.
  ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/J.DAT"), std::vector<uint8_t>{1, 2, 3}));
  hl::BoxScript({plat::IDCANCEL});
  Body("ResourceLoad 2, \"J.DAT\"\nMOV word[0], r0\nResourceBitmapNew word[0], 0\nMOV word[1], r0");
  EXPECT_EQ(engine::SysQuitFlag, 1);
  EXPECT_TRUE(BoxHas(Sjis("圧縮データの展開でエラーが起こりました。")));
  const auto j = static_cast<plat::MemHandle>(Word(0));
  ASSERT_TRUE(plat::MemValid(j));
  EXPECT_EQ(plat::MemLockCount(j), 0u);
  EXPECT_EQ(engine::BitmapCount(engine::MANAGE_SCENARIO), 2);
}

// ---- the number input ------------------------------------------------------

// What the scripted steps saw.
std::vector<std::string> g_seen;

void Type(plat::Hwnd d, intptr_t text) {
  hl::DialogType(d, exec::IDC_NUMINPUT_EDIT, reinterpret_cast<const char*>(text));
}
void Ok(plat::Hwnd d, intptr_t) { hl::DialogPress(d, plat::IDOK); }
void Cancel(plat::Hwnd d, intptr_t) { hl::DialogPress(d, plat::IDCANCEL); }
void Up(plat::Hwnd d, intptr_t) { hl::DialogKey(d, exec::IDC_NUMINPUT_SPIN, plat::VKEY_UP); }
void Down(plat::Hwnd d, intptr_t) { hl::DialogKey(d, exec::IDC_NUMINPUT_SPIN, plat::VKEY_DOWN); }
void Look(plat::Hwnd d, intptr_t) { g_seen.push_back(plat::DialogItemText(d, exec::IDC_NUMINPUT_EDIT)); }
void LookOpen(plat::Hwnd d, intptr_t) { g_seen.push_back(plat::DialogEnded(d) ? "ended" : "open"); }

TEST_F(ResCmdTest, NumInputDialog) {
  struct Case {
    const char* operands;
    std::vector<hl::DialogAction> steps;
    int32_t result;
    std::vector<std::string> seen;
  };
  auto T = [](const char* s) { return hl::DialogAction{Type, reinterpret_cast<intptr_t>(s)}; };
  const hl::DialogAction ok{Ok, 0}, cancel{Cancel, 0}, up{Up, 0}, down{Down, 0}, look{Look, 0}, open{LookOpen, 0};
  const Case cases[] = {
      // Out of range: the edit shows the nearer bound and the dialog stays.
      {"5, 0, 10", {look, T("12"), ok, look, open, cancel}, 5, {"5", "10", "open"}},
      {"5, 0, 10", {T("-3"), ok, look, ok}, 0, {"0"}},
      {"5, 0, 10", {T("7"), ok}, 7, {}},
      {"5, 0, 10", {T(" 10 "), ok}, 10, {}},
      // Text that is no number keeps the dialog open.
      {"5, 0, 10", {T("abc"), ok, open, T("4x"), ok, open, T(""), ok, open, cancel}, 5, {"open", "open", "open"}},
      // The arrows, from the value and from what was typed, inside the range.
      {"5, 0, 10", {up, up, look, ok}, 7, {"7"}},
      {"5, 0, 10", {T("9"), up, up, look, down, ok}, 9, {"10"}},
      // Without operands: 0 and -32768..32767.
      {"", {look, T("-32768"), ok}, -32768, {"0"}},
      {"", {T("40000"), ok, look, cancel}, 0, {"32767"}},
      {"", {T("99999999999"), ok, open, cancel}, 0, {"open"}},
      // One or two operands: only the start value.
      {"-7", {look, T("-32000"), ok}, -32000, {"-7"}},
      // Bounds the wrong way round still give a range that can be met.
      {"5, 10, 0", {T("12"), ok, look, ok}, 10, {"10"}},
      // Closed at once: the start value.
      {"123, 0, 10", {}, 123, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operands) + " -> " + std::to_string(c.result));
    g_seen.clear();
    hl::DialogRecordsClear();
    hl::DialogScript(c.steps);
    ASSERT_EQ(Body(std::string("NumInput ") + c.operands + "\nMOV word[0], r0"), 1);
    EXPECT_EQ(Word(0), c.result);
    EXPECT_EQ(g_seen, c.seen);
    auto recs = hl::DialogRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].templ.id, exec::IDD_NUMINPUT);
    EXPECT_EQ(recs[0].parent, kWnd);
  }
  EXPECT_EQ(engine::SysModalFlag, 0);
}

std::vector<int32_t> g_geom;
void Geometry(plat::Hwnd d, intptr_t) {
  plat::WinRect r;
  plat::WindowRectGet(d, r);
  int32_t lo = 0, hi = 0;
  plat::ControlRange(plat::DialogItem(d, exec::IDC_NUMINPUT_SPIN), lo, hi);
  g_geom = {r.left,
            r.top,
            lo,
            hi,
            plat::ControlPos(plat::DialogItem(d, exec::IDC_NUMINPUT_SPIN)),
            plat::FocusGet(d) == plat::DialogItem(d, plat::IDOK)};
}

TEST_F(ResCmdTest, NumInputDialogSetUp) {
  // Centred over the parent, the arrows on the range and value, OK focused.
  hl::WindowRectSet(kWnd, {100, 50, 741, 531});
  const plat::DialogTemplate t = exec::NumInputDialogTemplate();
  hl::DialogRecordsClear();
  hl::DialogScript({{Geometry, 0}});
  ASSERT_EQ(Body("NumInput 5, -20, 30\nMOV word[0], r0"), 1);
  EXPECT_EQ(Word(0), 5);
  EXPECT_EQ(g_geom, (std::vector<int32_t>{100 + (641 - t.width) / 2, 50 + (481 - t.height) / 2, -20, 30, 5, 1}));
  // The arrows count in base 10, 1 a step and 10 a step after 3 s of holding.
  auto recs = hl::DialogRecords();
  ASSERT_FALSE(recs.empty());
  const plat::ControlState* spin = hl::DialogRecordControl(recs.back(), exec::IDC_NUMINPUT_SPIN);
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->base, 10);
  ASSERT_EQ(spin->accel.size(), 2u);
  EXPECT_EQ(spin->accel[0].seconds, 3u);
  EXPECT_EQ(spin->accel[0].step, 1u);
  EXPECT_EQ(spin->accel[1].seconds, 3u);
  EXPECT_EQ(spin->accel[1].step, 10u);
  ASSERT_EQ(t.controls.size(), 4u);
}

TEST(DialogTextInt, Parses) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {{"0", true, 0},
                        {"-12", true, -12},
                        {"  34 ", true, 34},
                        {"2147483647", true, INT32_MAX},
                        {"-2147483648", true, INT32_MIN},
                        {"2147483648", false, 0},
                        {"", false, 0},
                        {"-", false, 0},
                        {"1 2", false, 0},
                        {"+5", false, 0},
                        {"12a", false, 0}};
  for (const Case& c : cases) {
    int32_t v = 777;
    EXPECT_EQ(exec::DialogTextInt(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// ---- About text, variables -------------------------------------------------

TEST_F(ResCmdTest, AboutTextIsKeptTo255Bytes) {
  ASSERT_EQ(Body("AboutTextSet \"Version 2\"\nMOV word[0], r0"), 1);
  EXPECT_EQ(Word(0), 1);
  EXPECT_STREQ(engine::ScenarioAboutText, "Version 2");
  const std::string text(300, 'a');
  ASSERT_EQ(Body("AboutTextSet \"" + text + "\""), 1);
  EXPECT_EQ(std::string(engine::ScenarioAboutText), std::string(255, 'a'));
  // A new start forgets it.
  Start();
  EXPECT_STREQ(engine::ScenarioAboutText, "");
}

TEST_F(ResCmdTest, VarClearAllClearsOnlyTheCommonArea) {
  Add("MAIN",
      "mine: .word 0\nstart: MOV word[mine], 7\nMOV word[0], 5\nMOV word[15], 6\nVarClearAll\n"
      "MOV word[1], word[mine]\nMOV word[2], word[0]\nMOV word[3], word[15]\nEND\n");
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(15), 0);
  EXPECT_EQ(Word(1), 7);
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(3), 0);
  EXPECT_TRUE(Boxes().empty());
  // The lock is given back: another holder can take it at once.
  const uint32_t lock = scn::ScnLockTimed();
  EXPECT_NE(lock, scn::SCN_LOCK_TIMEOUT);
  scn::ScnUnlock(lock);
}

// ---- the quit request --------------------------------------------------------

intptr_t MainProc(plat::Hwnd wnd, uint32_t msg, intptr_t, intptr_t) {
  return msg == engine::SYSMSG_EXIT_CONFIRM ? engine::ExitConfirm(wnd) : 0;
}

TEST_F(ResCmdTest, QuitRequestAsksTheMainWindow) {
  plat::MainThreadSet();
  plat::MainWindowSet(kWnd);
  plat::WindowProcSet(nullptr, MainProc);
  struct Case {
    int answer;
    int32_t r0, after;
  };
  for (const Case& c : {Case{plat::IDNO, 0, 1}, Case{plat::IDYES, 99, 0}}) {
    SCOPED_TRACE(c.answer);
    hl::BoxRecordsClear();
    hl::BoxScript({c.answer});
    Add("MAIN", "MOV word[0], 99\nMOV word[1], 0\nQuitRequest\nMOV word[0], r0\nMOV word[1], 1\nEND\n");
    int32_t ran = -1, end = 0;
    plat::Thread* t = plat::ThreadCreate([&] {
      ran = exec::ExRun(kWnd, "MAIN", nullptr, &end);
      return 0u;
    });
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(plat::MainWaitServing(60000, [&] { return plat::ThreadFinished(t); }));
    plat::ThreadJoin(t, plat::WAIT_INFINITE);
    plat::ThreadClose(t);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(Word(0), c.r0);  // Yes ends the run before the next instruction
    EXPECT_EQ(Word(1), c.after);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Sjis("終了しますか？"));
  }
}

}  // namespace
}  // namespace extest
