// Start-up and shut-down: the defaults, the command line, the folders, the
// single instance, the window's creation and close, the shut-down order and
// the exit code, on the headless back end.
#include "engine/startup.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/debuglog.h"
#include "engine/dialogs.h"
#include "engine/errorbox.h"
#include "engine/freeze.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"
#include "fixture.h"
#include "gfx/glyph.h"
#include "pack/arcwrite.h"
#include "platform/backend.h"
#include "platform/file.h"
#include "platform/frame.h"
#include "platform/headless.h"
#include "platform/kvstore.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "snd/mix.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

using namespace engine;

// The hooks in these tests are captureless lambdas, which cannot reach the fixture, so they log
// through this function-local vector. It outlives a single test, and SetUp empties it.
std::vector<std::string>& Events() {
  static std::vector<std::string> v;
  return v;
}
void Ev(const std::string& e) { Events().push_back(e); }

// Gives a test its own world: a temporary folder standing as drive C:, a registry key of its own,
// and lock and window class names that carry the process id, so that test processes running side
// by side do not stop each other's start-up.
class StartupTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // All letters are unmapped before C: is set, because a test may leave a drive behind, as the
    // one with a host folder on the command line does.
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
    plat::DriveSet('C', dir_.path());
    std::filesystem::create_directories(dir_.File("DATA"));
    qztest::ConfigChange([&](engine::GameConfig& config) { config.ownerFile = nullptr; });
    Events().clear();
    // The configuration takes raw pointers into these strings. They are members for that reason: a
    // local string would be gone by the time SysMain reads the configuration.
    kvKey_ = "Software\\QZTest\\" + std::to_string(reinterpret_cast<uintptr_t>(this));
    qztest::ConfigChange([&](engine::GameConfig& config) { config.regKey = kvKey_.c_str(); });
    mutexName_ = "qztest-" + std::to_string(getpid());
    qztest::ConfigChange([&](engine::GameConfig& config) { config.mutexName = mutexName_.c_str(); });
    className_ = "qztest-class-" + std::to_string(getpid());
    qztest::ConfigChange([&](engine::GameConfig& config) {
      config.className = className_.c_str();
      config.title = "QZ";
    });
  }
  // Also called by hand between the cases of some tests, so it has to cope with a run that stopped
  // at any stage, from no window at all to a window and menu still in place.
  void TearDown() override {
    DataArcSetsReset();
    // A normal run has destroyed its window by now, so the handle is checked before it is
    // destroyed.
    if (plat::Hwnd w = plat::MainWindowGet(); plat::FrameExists(w)) plat::FrameDestroy(w);
    SysScreenRelease();
    SysSyncClose();
    // A shut-down that ends the process skips the mixer's close.
    snd::MixClose();
    StartupStateReset();
    engine::EngineHooksReset();
    SceneStateReset();
    // The exchange takes the handle and clears it in one step, so a second TearDown finds 0 and
    // does not destroy the same menu twice.
    if (plat::Menu m = MenuHandle.exchange(0)) plat::MenuDestroy(m);
    // Literals go back in before the fixture's strings are destroyed; otherwise the configuration
    // would keep pointers into freed memory.
    qztest::ConfigChange([&](engine::GameConfig& config) {
      config.mutexName = "__MOSS_ELK_SEMAPHORE_CORAL_QUIZ__";
      config.className = "__MOSS_ELK_WNDCRASS_CORAL_QUIZ__";
      config.regKey = "Software\\CORAL_Annex\\CORAL_QUIZ";
      config.ownerFile = "OWNER.ID";
    });
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
    EngineTest::TearDown();
  }
  // Writes each archive the configuration names, holding a single one-byte entry, which is enough
  // for start-up to get past its archive step. A failed ASSERT leaves this helper but not the test
  // that called it.
  void Archives() {
    for (const auto& row : engine::GameConfigGet().arcList)
      for (const auto& name : row) ASSERT_TRUE(pack::ArcWrite(dir_.File("DATA/" + name), {{"\\", "A.TXT", {'a'}, 0}}));
  }
  static std::string Sj(const std::string& s) { return qztest::Sjis(s); }

  qztest::TempDir dir_;
  std::string kvKey_, mutexName_, className_;
};

// ---- defaults ---------------------------------------------------------------------

TEST_F(StartupTest, DefaultsTableGivesEveryStartValue) {
  // These words are moved off their defaults first, so the checks below cannot pass merely because
  // nothing had touched them.
  SysQuitFlag = 1;
  SysExitCode = 4;
  StageWidth = 800;
  StageRect = {1, 2, 3, 4};
  SysFlags = 0xFFFFFFFF;
  MenuFromGame = 1;
  SysModalFlag = 1;
  CursorPosControl = 1;
  MouseStageX = 5;
  SaverMode = 3;
  SoundAvailable = 0;
  ErrorBoxUp = 2;
  WaitHandle = 9;
  AppActive = 0;
  SysCursorTable[3] = 77;
  SysThreadsKept = 2;
  SceneThreadWaitLimit = 30;
  plat::headless::FrameScreenSaverModelSet(false);
  AboutDialogHook = nullptr;
  SysDefaultsSet();
  // The scene thread's group whole, its wait limit (a test seam) too.
  EXPECT_EQ(SysThreadsKept.load(), 0);
  EXPECT_EQ(SceneThreadWaitLimit.load(), SCENE_THREAD_WAIT);
  // The defaults make this 1, whereas EngineStateReset leaves it at 0.
  EXPECT_EQ(AppInstance.load(), 1);
  EXPECT_EQ(MainWindow.load(), 0);
  EXPECT_EQ(SysQuitFlag.load(), 0);
  // -1 stands for "no code set by the game". With it, closing the window asks for confirmation and
  // the run returns 0; any code the scene sets, 0 included, skips the question.
  EXPECT_EQ(SysExitCode.load(), -1);
  EXPECT_EQ(AppActive.load(), 1);
  EXPECT_EQ(StageWidth.load(), 640);
  EXPECT_EQ(StageHeight.load(), 480);
  EXPECT_EQ(StageDepth.load(), 24);
  EXPECT_EQ(StageRect.right, 640);
  EXPECT_EQ(StageRect.bottom, 480);
  EXPECT_EQ(SysFlags.load(), 0u);
  EXPECT_EQ(MenuFromGame.load(), 0);
  EXPECT_EQ(WaitHandle, 0);
  EXPECT_EQ(SysModalFlag.load(), 0);
  EXPECT_EQ(CursorPosControl.load(), 0);
  EXPECT_EQ(MouseStageX.load(), -1);
  EXPECT_EQ(SaverMode.load(), 1);
  EXPECT_EQ(SoundAvailable.load(), 1);
  EXPECT_EQ(ErrorBoxUp.load(), 0);
  EXPECT_EQ(SysCursorTable[3].load(), 0);
  // Follows the platform's screen-saver switch, which was turned off above, rather than a fixed
  // start value.
  EXPECT_EQ(UserSaverActive.load(), 0);
  EXPECT_EQ(AboutDialogHook.load(), AboutDialog);
  EXPECT_EQ(VolumeDialogHook.load(), VolumeDialog);
  EXPECT_EQ(AutoWaitDialogHook.load(), AutoWaitDialog);
  EXPECT_NE(DialogOpenHook.load(), nullptr);
}

// ---- the command line -------------------------------------------------------------

struct CmdCase {
  const char* line;
  uint32_t flags;  // after SysDirInit, debug bits aside
  int32_t waitHandle;
  const char* folder;  // SysFolders.cmdDataFolder after SysDirInit ("" = not checked when DATADIR is clear)
};

TEST_F(StartupTest, CommandLineTable) {
  // The rows fix the parser's rules: switch letters ignore case, a number ends at its first
  // non-digit (12abc gives 12), an unknown switch loses its letter and the rest is read as a
  // folder (/xfoo gives foo), the last of several folders wins, a missing closing quote ends at
  // the end of the line, and a single character such as x is too short to be a folder.
  const CmdCase cases[] = {
      {"/h 1234 /t", SYSF_WAITHANDLE | SYSF_HITRECT, 1234, ""},
      {"/H12abc", SYSF_WAITHANDLE, 12, ""},
      {"/h  -5", SYSF_WAITHANDLE, -5, ""},
      {"/T", SYSF_HITRECT, 0, ""},
      {"\"D:\\my files\"", SYSF_DATADIR, 0, "D:\\my files\\DATA\\"},
      {"Q:", SYSF_DATADIR, 0, "Q:\\DATA\\"},
      {"Q:\\games\\", SYSF_DATADIR, 0, "Q:\\games\\DATA\\"},
      {"x", 0, 0, ""},
      {"/xfoo", SYSF_DATADIR, 0, "foo\\DATA\\"},
      {"A:\\one B:\\two", SYSF_DATADIR, 0, "B:\\two\\DATA\\"},
      {"\"E:\\open", SYSF_DATADIR, 0, "E:\\open\\DATA\\"},
      {"/t \"F:\\q\" /z", SYSF_DATADIR | SYSF_HITRECT, 0, "F:\\q\\DATA\\"},
      // A folder whose last byte is the trail byte 0x5C of a double-byte
      // character gets its own backslash.
      {"C:\\\x95\x5C", SYSF_DATADIR, 0, "C:\\\x95\x5C\\DATA\\"},
      {"/", 0, 0, ""},
      {"", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SysDefaultsSet();
    // Emptied by hand so that a row without a folder cannot pass or fail on what the row before it
    // left.
    SysFolders.cmdDataFolder.clear();
    SysCmdLineParse(c.line);
    // Checked before SysDirInit, since the number comes from the parse alone; the folder is
    // completed with DATA only in SysDirInit.
    EXPECT_EQ(WaitHandle, c.waitHandle);
    SysFolders.programFolder = "C:\\";
    SysDirInit();
    // The debug bit is masked out because it depends on the key library and not on the line under
    // test.
    EXPECT_EQ(SysFlags.load() & ~SYSF_DEBUG, c.flags);
    if (SysFlags.load() & SYSF_DATADIR) {
      EXPECT_EQ(SysFolders.cmdDataFolder, c.folder);
    }
  }
}

// 0x82 opens a double-byte character in Shift-JIS, so a scan that steps two bytes at a time would
// jump over the terminator and read past the string. The lone byte is kept, both in the plain and
// in the quoted form.
TEST_F(StartupTest, LeadByteAtTheEndEndsTheScan) {
  SysDefaultsSet();
  SysCmdLineParse("ab\x82");
  EXPECT_EQ(SysFolders.cmdDataFolder, "ab\x82");
  SysDefaultsSet();
  SysCmdLineParse("\"ab\x82");
  EXPECT_EQ(SysFolders.cmdDataFolder, "ab\x82");
}

TEST_F(StartupTest, LongFolderIsCutAndNotCompletedPastItsBuffer) {
  SysDefaultsSet();
  std::string longName = "Q:\\" + std::string(600, 'a');
  SysCmdLineParse(longName.c_str());
  // The line holds 3 + 600 = 603 bytes, and a 512-byte buffer keeps 511 of them and the
  // terminator.
  EXPECT_EQ(SysFolders.cmdDataFolder.size(), 511u);
  SysFolders.programFolder = "C:\\";
  SysDirInit();
  // "\DATA\" behind 511 bytes would not fit: the folder is not used.
  EXPECT_EQ(SysFlags.load() & SYSF_DATADIR, 0u);
}

TEST_F(StartupTest, HostFolderOnTheCommandLineBecomesADrive) {
  qztest::TempDir data;
  SysDefaultsSet();
  SysCmdLineParse(("\"" + data.path() + "\"").c_str());
  SysFolders.programFolder = "C:\\";
  SysDirInit();
  ASSERT_TRUE(SysFlags.load() & SYSF_DATADIR);
  // One drive letter and the seven characters of ":\DATA\" make 8. Which letter is given is left
  // open, so the test reads it from the folder and asks the platform what it maps to.
  ASSERT_EQ(SysFolders.cmdDataFolder.size(), 8u);
  EXPECT_EQ(SysFolders.cmdDataFolder.substr(1), ":\\DATA\\");
  EXPECT_EQ(plat::DriveHostGet(SysFolders.cmdDataFolder[0]), data.path());
}

// Counterpart of the next test: with no key library in the program folder the debug bit stays
// clear, the loose folders are not offered and no log ring is made.
TEST_F(StartupTest, WithoutTheDebugKeyLibraryThereIsNoDebugMode) {
  SysDefaultsSet();
  SysFolders.programFolder = "C:\\";
  SysCmdLineParse("");
  SysDirInit();
  EXPECT_EQ(SysFlags.load() & SYSF_DEBUG, 0u);
  EXPECT_EQ(SysLooseFolder(LooseKind::Scenario), nullptr);
  EXPECT_EQ(DebugLogRing.load(), nullptr);
}

TEST_F(StartupTest, TheDebugKeyLibrarySwitchesDebugModeOn) {
  const std::string src = dir_.File("key.c");
  // The library is compiled on the spot. Its function ORs 0x80100000 into the flags, and the check
  // after the parse expects exactly the two debug bits plus the one from /t.
  qztest::WriteFile(src,
                    "void KnockTwiceNow(unsigned *flags, unsigned char *block) {\n"
                    "  *flags |= 0x80100000u; block[0] = 1; }\n");
  // A non-zero status means no library could be built, which says nothing about the engine, so the
  // test is skipped and not failed.
  if (qztest::Run("cc -shared -fPIC -o '" + dir_.File("WICKERDO.KEY") + "' '" + src + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "no C compiler for the test library";
  SysDefaultsSet();
  SysFolders.programFolder = "C:\\";
  SysCmdLineParse("/t");
  // Read straight after the parse, before SysDirInit: the key library has taken effect by then and
  // the log ring exists with its first line filled in.
  EXPECT_EQ(SysFlags.load(), SYSF_DEBUG | SYSF_DEBUGLOG | SYSF_HITRECT);
  ASSERT_NE(DebugLogRing.load(), nullptr);
  EXPECT_STREQ(DebugLogRing.load()->line[0], "This area is debug log message.\r\n");
  SysDirInit();
  ASSERT_NE(SysLooseFolder(LooseKind::SE), nullptr);
  EXPECT_STREQ(SysLooseFolder(LooseKind::Scenario), "C:\\DATA\\SCENARIO");
  EXPECT_STREQ(SysLooseFolder(LooseKind::SE), "C:\\DATA\\SE");
  EXPECT_STREQ(ObjGraphicLoose(), "C:\\DATA\\GRAPHIC");
  EXPECT_EQ(SysFolders.voiceLooseFolder, "C:\\DATA\\VOICE");
  DebugLogRingFree();
  // With the debug bit gone, a second SysDirInit has to empty the loose folder. The folders are
  // worked out anew on each call and do not linger from an earlier one.
  SysFlags = 0;
  SysDirInit();
  EXPECT_TRUE(SysFolders.voiceLooseFolder.empty());
}

// ---- folders ----------------------------------------------------------------------------

TEST_F(StartupTest, PathYenAddTable) {
  // The size rows show where the limit lies: in 6 bytes, "abc" needs 5 with its backslash and
  // terminator and gets one, while "abcd" would need all 6 and is left alone. An empty path and a
  // bare "C:" stay as they are, and a trail byte 0x5C does not count as a closing backslash.
  struct {
    const char* in;
    size_t size;
    const char* out;
  } cases[] = {
      {"", 512, ""},
      {"C:", 512, "C:"},
      {"C:\\a", 512, "C:\\a\\"},
      {"C:\\a\\", 512, "C:\\a\\"},
      {"\x95\x5C", 512, "\x95\x5C\\"},
      {"abcd", 6, "abcd"},
      {"abc", 6, "abc\\"},
  };
  for (const auto& c : cases) {
    // The array is larger than the size some rows pass on, so the function's own limit is tested
    // and not the end of the array.
    char buf[512] = {};
    std::strcpy(buf, c.in);
    PathYenAdd(buf, c.size);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST_F(StartupTest, ProgramFolderIsTheRootOfItsDrive) {
  char buf[512];
  ASSERT_EQ(ExeDirGet(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "C:\\");
  // "C:\" and its terminator take exactly these 4 bytes, but a result that fills the buffer counts
  // as cut, so the call reports failure.
  char tiny[4];
  EXPECT_EQ(ExeDirGet(tiny, sizeof tiny), 0);  // would be cut
}

// Walks through one state after another: no value, a value on another drive, a folder equal to the
// program's own, and a value that is too long. Later steps rely on what earlier ones left, so
// their order matters.
TEST_F(StartupTest, InstallFolderFromTheRegistryStandIn) {
  SysDefaultsSet();
  SysFolders.programFolder = "C:\\";
  RegInstallDirGet();
  EXPECT_EQ(SysFlags.load() & SYSF_INSTALLDIR, 0u);  // no value
  SysDirInit();
  EXPECT_EQ(SysFolders.settingsFolder, "C:\\DATA\\");
  EXPECT_EQ(SysFolders.tempFolder, "T:\\");
  EXPECT_EQ(plat::DriveHostGet('T'), plat::TempFolderHost());

  // The bare drive "S:" is joined with the maker folder and DATA, which gives
  // S:\Fenwa\CoralQuiz\DATA\. The settings then move there from the program's folder.
  ASSERT_TRUE(plat::KvSetString(engine::GameConfigGet().regKey, engine::GameConfigGet().regValue, "S:"));
  RegInstallDirGet();
  EXPECT_EQ(SysFolders.installDataFolder, "S:\\Fenwa\\CoralQuiz\\DATA\\");
  SysDirInit();
  EXPECT_TRUE(SysFlags.load() & SYSF_INSTALLDIR);
  EXPECT_EQ(SysFolders.settingsFolder, "S:\\Fenwa\\CoralQuiz\\DATA\\");

  // Equal to the program's own DATA folder: searched once, settings there.
  qztest::ConfigChange([&](engine::GameConfig& config) { config.makerFolder = ""; });
  SysFlags = 0;
  // The value already ends in a backslash and the maker folder is empty, so the joined path has
  // two in a row. That text differs from C:\DATA\, which is why the next step puts the folder in
  // directly.
  ASSERT_TRUE(plat::KvSetString(engine::GameConfigGet().regKey, engine::GameConfigGet().regValue, "C:\\"));
  RegInstallDirGet();
  EXPECT_EQ(SysFolders.installDataFolder, "C:\\\\DATA\\");
  // The fixture's TearDown does not put this field back, so the test does it itself.
  qztest::ConfigChange([&](engine::GameConfig& config) { config.makerFolder = "Fenwa\\CoralQuiz"; });
  SysFlags = 0;
  SysFolders.installDataFolder = "c:\\data\\";
  SysFlags = SYSF_INSTALLDIR;
  SysDirInit();
  EXPECT_EQ(SysFlags.load() & SYSF_INSTALLDIR, 0u);
  EXPECT_EQ(SysFolders.settingsFolder, "c:\\data\\");

  // A value that fills its buffer leaves no install folder.
  SysFlags = 0;
  ASSERT_TRUE(plat::KvSetString(engine::GameConfigGet().regKey, engine::GameConfigGet().regValue,
                                "S:\\" + std::string(500, 'x')));
  RegInstallDirGet();
  EXPECT_EQ(SysFlags.load() & SYSF_INSTALLDIR, 0u);
  EXPECT_TRUE(SysFolders.installDataFolder.empty());
  // The key is made from the fixture's address, which a later fixture may get again, so the value
  // is not left behind.
  plat::KvDelete(engine::GameConfigGet().regKey, engine::GameConfigGet().regValue);
}

// Device indexes count from 0, monitor handles from 1: index 1 names DISPLAY2 and index 2 is past
// the end, while a rectangle between x 900 and 1000 lies on the second monitor and gives handle 2.
// One that touches no monitor gives 0.
TEST_F(StartupTest, VersionProbeBindsTheMonitorFunctions) {
  plat::headless::FrameMonitorsSet(
      {{"\\\\.\\DISPLAY1", {0, 0, 800, 600}, true}, {"\\\\.\\DISPLAY2", {800, 0, 1824, 768}, false}});
  ASSERT_EQ(SysVersionCheck(), 1);
  EXPECT_EQ(OsVersion, 500);
  EXPECT_EQ(OsNtKernel, 1);
  EXPECT_EQ(OsMultiMonitor, 1);
  EXPECT_EQ(WheelRollMsg.load(), 0u);
  ASSERT_EQ(MultiMonitorApi, 1);
  std::string dev;
  EXPECT_TRUE(EnumDisplayDevicesA.load()(1, dev));
  EXPECT_EQ(dev, "\\\\.\\DISPLAY2");
  EXPECT_FALSE(EnumDisplayDevicesA.load()(2, dev));
  EXPECT_EQ(MonitorFromRect.load()(Rect{900, 10, 1000, 100}), 2);
  EXPECT_EQ(MonitorFromRect.load()(Rect{-100, -100, -1, -1}), 0);
  // The desktop is the box around both monitors: the right edge of the second, 1824, and the
  // greater of the heights 600 and 768.
  EXPECT_EQ(DesktopRect.right, 1824);
  EXPECT_EQ(DesktopRect.bottom, 768);

  // With no monitors reported, a second probe has to unbind what the first one bound, or callers
  // would go on using stale functions.
  plat::headless::FrameMonitorsSet({});
  ASSERT_EQ(SysVersionCheck(), 1);
  EXPECT_EQ(MultiMonitorApi, 0);
  EXPECT_EQ(MonitorFromRect.load(), nullptr);
  EXPECT_EQ(EnumDisplayMonitors.load(), nullptr);
}

// ---- single instance ------------------------------------------------------------------------

TEST_F(StartupTest, SecondStartBringsTheRunningWindowBackAndEnds) {
  int startups = 0;
  // The hook cannot capture the local count, so it goes through this static pointer. It is
  // assigned in a separate statement because a static's initialiser runs just once per process.
  static int* counter = nullptr;
  counter = &startups;
  ExStartupHook = [] {
    ++*counter;
    return 1;
  };
  // Stands in for the first instance: it has the configured class and title, by which start-up
  // recognises a running game. It is minimised so that a restore can be seen.
  plat::Hwnd other =
      plat::FrameCreate(engine::GameConfigGet().className, engine::GameConfigGet().title, 0, 0, {0, 0, 100, 100}, 0);
  ASSERT_NE(other, 0);
  plat::FrameShow(other, plat::SW_MINIMIZE);
  ASSERT_TRUE(plat::FrameIconic(other));
  // 0 and not kSysExitStartFailed: giving way to a running game counts as a normal end.
  EXPECT_EQ(SysMain(""), 0);
  EXPECT_FALSE(plat::FrameIconic(other));  // restored
  EXPECT_EQ(startups, 0);                  // nothing else was done
  plat::FrameDestroy(other);
}

TEST_F(StartupTest, LockHeldByAnotherProcessEndsStartUp) {
  plat::InstanceLock* held = nullptr;
  // The test takes the lock itself and opens no window, so there is nothing to bring back and the
  // held lock alone has to end start-up.
  ASSERT_EQ(plat::InstanceLockTake(engine::GameConfigGet().mutexName, &held), plat::InstanceLockResult::Taken);
  static int calls = 0;
  calls = 0;
  ExStartupHook = [] {
    ++calls;
    return 1;
  };
  EXPECT_EQ(SysMain(""), 0);
  EXPECT_EQ(calls, 0);
  // The failed attempt must not leave a handle in the global, as later code would take it for a
  // lock this process owns.
  EXPECT_EQ(SingleInstanceMutex, nullptr);
  plat::InstanceLockClose(held);
}

// ---- the whole run -------------------------------------------------------------------------------

intptr_t GameProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  switch (msg) {
    case plat::WM_CREATE:
      Ev("WM_CREATE");
      break;
    case plat::WM_CLOSE:
      Ev("WM_CLOSE");
      break;
    case SYSMSG_CLOSING:
      Ev("SYSMSG_CLOSING");
      break;
    case plat::WM_DESTROY:
      Ev("WM_DESTROY");
      break;
    case SYSMSG_SCENE_START:
      Ev("SCENE_START " + std::to_string(w));
      break;
  }
  return plat::WindowProcEngineCall(wnd, msg, w, l);
}

// Installs hooks that log their turn and let start-up go on. What lets it go on differs between
// them: ExStartup returns 1, the step before the window 0, and the step after the window 1. Tests
// that need a refusal overwrite a single hook afterwards.
void InstallRecordingHooks() {
  ExStartupHook = [] {
    Ev("ExStartup");
    return 1;
  };
  ExShutdownHook = [](plat::Hwnd) {
    Ev("ExShutdown");
    return int32_t{-1};
  };
  GameInitPreWindowHook = [](plat::Hwnd, uint32_t) {
    Ev("GameInitPreWindow");
    // The procedure and the stage size have to be set before the window exists: the procedure must
    // see WM_CREATE, and the window is sized around the stage.
    WndProcHook = GameProc;
    StageWidth = 320;
    StageHeight = 240;
    return 0;
  };
  GameInitPostWindowHook = [](plat::Hwnd wnd, uint32_t) {
    Ev("GameInitPostWindow");
    // Everything checked in this hook has to be ready before the game's own step runs, since the
    // game may already use the stage, the message table and the sprite layers there.
    EXPECT_NE(ObjStage(), nullptr);
    EXPECT_NE(SysScreen.load(), nullptr);
    EXPECT_NE(MessageTableMutex.load(), nullptr);
    EXPECT_EQ(MessageSerial, 1u);
    EXPECT_EQ(ChoiceTimeLimit.load(), -1);
    EXPECT_EQ(AutoMode.load(), -1);
    EXPECT_EQ(WipeParam.load(), 255);
    EXPECT_STREQ(BGName, ".rgb0,0,0");
    EXPECT_EQ(FilterBox.attr, 0x80FFFFFFu);
    // Layer 1 begins with the base colour box; layer 10 begins with the colour table sprite,
    // followed by the filter box.
    EXPECT_EQ(SysLayerHeads()[1].next, BaseColorBox.load());
    EXPECT_EQ(SysLayerHeads()[10].next, &ColorTableSprt);
    EXPECT_EQ(ColorTableSprt.next, &FilterBox);
    EXPECT_EQ(WipeRandomMask.width, 80u);
    EXPECT_EQ(WipePatternSlots[7].height, 8u);
    EXPECT_EQ(SysFont.load(), nullptr);  // made after the game's step, unless the game made one
    EXPECT_EQ(plat::FrameCaptionGet(wnd), "QZ");
    return 1;
  };
  MediaLibLoadHook = [] {
    Ev("MediaLibLoad");
    return 0;
  };
  MediaLibReleaseHook = [] { Ev("MediaLibRelease"); };
  DisplayModeRestoreHook = [] { Ev("DisplayModeRestore"); };
}

TEST_F(StartupTest, WholeRunInOrderAndTheGamesExitCode) {
  Archives();
  InstallRecordingHooks();
  // The first scene asks for exit code 3 and closes the window.
  SceneProcLookupHook = [](int32_t) -> SceneProc {
    return [](plat::Hwnd) {
      Ev("scene");
      // Set before the close is posted, so that the window's close handling finds the code and
      // asks nothing.
      SysExitCode = 3;
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
    };
  };
  // The user's screen-saver switch as start-up found it comes back at exit.
  plat::headless::FrameScreenSaverModelSet(true);
  // Keeps the recording hook, so that the wrapper below can switch the screen saver off and still
  // log its turn. It is static because the wrapper cannot capture.
  static auto load = MediaLibLoadHook.load();
  MediaLibLoadHook = [] {
    plat::FrameScreenSaverSet(false);
    return load();
  };
  int32_t code = SysMain("/t");
  EXPECT_EQ(code, 3);
  // The wrapper turned the switch off during the run, so finding it on again shows that shut-down
  // restored it.
  EXPECT_TRUE(plat::FrameScreenSaverActive());
  EXPECT_EQ(SysExitNow.load(), 0);
  // The scene logs its entry before it posts WM_CLOSE, so those two keep their order although the
  // message is handled by the window's side. The library, the game's own shut-down and the display
  // mode follow once the window is destroyed.
  const std::vector<std::string> expected = {
      "ExStartup",         "GameInitPreWindow", "WM_CREATE",       "GameInitPostWindow",
      "MediaLibLoad",      "SCENE_START 0",     "scene",           "WM_CLOSE",
      "SYSMSG_CLOSING",    "WM_DESTROY",        "MediaLibRelease", "ExShutdown",
      "DisplayModeRestore"};
  EXPECT_EQ(Events(), expected);
  // No exit confirmation when the game set the code.
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
  // The window went with WM_CLOSE, the sets and mutexes with it; the
  // settings file was written.
  EXPECT_EQ(plat::MainWindowGet(), 0);
  EXPECT_EQ(GraphicMutex.load(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("DATA/COQZ.ENV")));
  EXPECT_EQ(SingleInstanceMutex, nullptr);
  // The bit from /t is still there after shut-down, and the stage keeps the width 320 that the
  // game set in place of the default 640.
  EXPECT_TRUE(SysFlags.load() & SYSF_HITRECT);
  EXPECT_EQ(StageRect.right, 320);
}

TEST_F(StartupTest, WindowSizePositionMenuAndScreenObjects) {
  Archives();
  InstallRecordingHooks();
  // The window is gone when SysMain returns, so the scene measures it while it is up and leaves
  // the results in these statics.
  static plat::FrameRect rect, client;
  static plat::Menu bar;
  static int32_t stageW;
  static bool fontMade;
  SceneProcLookupHook = [](int32_t) -> SceneProc {
    return [](plat::Hwnd wnd) {
      plat::FrameRectGet(wnd, rect);
      plat::FrameClientRectGet(wnd, client);
      bar = plat::MenuBarGet(wnd);
      stageW = ObjStage() ? ObjStage()->width : -1;
      fontMade = SysFont.load() != nullptr && (SysFont.load()->flags & gfx::FNT_READY) != 0;
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
    };
  };
  // This scene sets no exit code, so closing the window asks the user. The scripted Yes lets the
  // run end with 0.
  plat::headless::BoxScript({plat::IDYES});  // the exit confirmation
  EXPECT_EQ(SysMain(""), 0);
  // 320 x 240 stage, caption 19 + frame 3 + menu 19, centred on 1024 x 768.
  EXPECT_EQ(rect.Width(), 326);
  EXPECT_EQ(rect.Height(), 240 + 19 + 6 + 19);
  EXPECT_EQ(rect.left, (1024 - 326) / 2);
  EXPECT_EQ(rect.top, (768 - 284) / 2);
  EXPECT_EQ(client.Width(), 320);
  EXPECT_EQ(client.Height(), 240);
  EXPECT_NE(bar, 0);
  EXPECT_EQ(MenuBarHeight.load(), 19);
  EXPECT_EQ(stageW, 320);
  EXPECT_TRUE(fontMade);
  EXPECT_EQ(SysFont.load(), nullptr);  // released at shut-down
  // The presets follow the game's stage and not the default one: 240 is three quarters of the
  // width 320, and 60 a quarter of the height 240.
  EXPECT_EQ(PosPresetX[1].load(), 240);
  EXPECT_EQ(PosPresetY[0].load(), 60);
  ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);  // "終了しますか？"
  // Left after the run: the window place for the settings file.
  EXPECT_EQ(WindowRect.left, rect.left);
}

// A stage of width 0 fails in the engine and shows a box, while a refusal by the game's own step
// ends start-up silently. Both have to leave no window, stage or mutex behind.
TEST_F(StartupTest, ScreenInitFailuresShowTheirBoxAndStopStartUp) {
  struct {
    int32_t width;
    bool postFails;
    const char* site;  // in the box text; null = no box
  } cases[] = {{0, false, "21367"}, {320, true, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Archives();
    InstallRecordingHooks();
    static int32_t width;
    static bool postFails;
    width = c.width;
    postFails = c.postFails;
    // Replaces the recording hook, which would set a width of 320 and hide the case's own value.
    GameInitPreWindowHook = [](plat::Hwnd, uint32_t) {
      StageWidth = width;
      return 0;
    };
    GameInitPostWindowHook = [](plat::Hwnd, uint32_t) { return postFails ? 0 : 1; };
    plat::headless::BoxRecordsClear();
    EXPECT_EQ(SysMain(""), engine::kSysExitStartFailed);
    EXPECT_EQ(plat::MainWindowGet(), 0);
    EXPECT_EQ(ObjStage(), nullptr);
    EXPECT_EQ(GraphicMutex.load(), nullptr);
    auto boxes = plat::headless::BoxRecords();
    if (c.site) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.find(c.site), std::string::npos);
      EXPECT_NE(boxes[0].text.find(Sj("スクリーンを初期化できませんでした。")), std::string::npos);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // Runs the fixture's cycle by hand so the next case starts fresh. Ending on SetUp keeps the
    // pairs balanced, as the framework calls TearDown once more after the test.
    TearDown();
    SetUp();
  }
}

TEST_F(StartupTest, PreWindowRefusalClosesTheSets) {
  Archives();
  GameInitPreWindowHook = [](plat::Hwnd, uint32_t) { return -1; };
  EXPECT_EQ(SysMain(""), engine::kSysExitStartFailed);
  // The set is there, so the refusal came after the archive step; in the next test, which stops
  // earlier, it is null.
  ASSERT_NE(DataArcSets.scenarioArcSet, nullptr);
  EXPECT_EQ(plat::MainWindowGet(), 0);
}

TEST_F(StartupTest, ExecutorFailureEndsStartUpBeforeTheArchives) {
  // No archives are written for this test. The absence of a box shows that start-up ended before
  // it looked for them, as it would have asked otherwise.
  ExStartupHook = [] { return 0; };
  EXPECT_EQ(SysMain(""), engine::kSysExitStartFailed);
  EXPECT_EQ(DataArcSets.scenarioArcSet, nullptr);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

// The scene posts the close and then refuses to return. Shut-down waits out the shortened limit,
// keeps what the thread may still use, saves what it can, and returns the game's code 5 with
// SysExitNow set.
TEST_F(StartupTest, ThreadThatWillNotEndMakesShutDownSaveAndEndTheProcess) {
  Archives();
  InstallRecordingHooks();
  // Static and atomic, because the scene's thread goes on reading and writing them after SysMain
  // has returned.
  static std::atomic<int> release{0};
  static std::atomic<int> ended{0};
  release = 0;
  ended = 0;
  ExSaveHook = [](plat::Hwnd) {
    Ev("ExSave");
    return int32_t{-1};
  };
  SceneProcLookupHook = [](int32_t) -> SceneProc {
    // Start-up's defaults put the scene thread's wait back: shortened here,
    // once they ran.
    SceneThreadWaitLimit = 30;
    return [](plat::Hwnd) {
      SysExitCode = 5;
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ended = 1;
    };
  };
  plat::Thread* thread = nullptr;
  EXPECT_EQ(SysMain(""), 5);
  EXPECT_EQ(SysExitNow.load(), 1);
  EXPECT_EQ(SysThreadsKept.load(), 1);
  // Nothing the thread may use was freed; the settings were saved.
  EXPECT_NE(GraphicMutex.load(), nullptr);
  EXPECT_NE(ObjStage(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("DATA/COQZ.ENV")));
  const auto& ev = Events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "ExShutdown"), 0);
  // What can be written beside the thread still is: the read-text log.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "ExSave"), 1);
  // The instance lock is let go even on this path, so the stuck thread does not keep a new start
  // from running.
  EXPECT_EQ(SingleInstanceMutex, nullptr);
  // May be null, as shut-down can have dropped the record already; the join is then skipped and
  // the loop below does the waiting, for up to 2500 x 2 ms = 5 s.
  thread = SceneThread.load();
  release = 1;
  if (thread) {
    plat::ThreadJoin(thread, 5000);
    plat::ThreadClose(thread);
  }
  // Shut-down let go of the stuck thread's record: wait for the thread's own
  // word that it is done, so its last calls do not meet the process's exit.
  for (int i = 0; i < 2500 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ended.load(), 1);
  // Put back only after the wait, so the marks of a kept thread last as long as the thread's work
  // does.
  SceneThread = nullptr;
  SysThreadsKept = 0;
  SysExitNow = 0;
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Whether another start could take the instance lock now.
bool InstanceLockFree() {
  plat::InstanceLock* lock = nullptr;
  const bool free = plat::InstanceLockTake(engine::GameConfigGet().mutexName, &lock) == plat::InstanceLockResult::Taken;
  // Closed at once, or a successful probe would itself hold the lock when the next case starts.
  plat::InstanceLockClose(lock);
  return free;
}

// Each case stops start-up at a later or different point. Whatever the point, the global must be
// null and the lock itself must be free to take, since a null pointer alone would not prove that
// it was closed.
TEST_F(StartupTest, EveryStartUpFailureAfterTheLockLetsGoOfIt) {
  struct Case {
    const char* what;
    bool archives;
    void (*arrange)();
  } cases[] = {
      {"the executor refuses", true, [] { ExStartupHook = [] { return 0; }; }},
      {"no archives", false, [] {}},
      {"the game refuses the window", true, [] { GameInitPreWindowHook = [](plat::Hwnd, uint32_t) { return -1; }; }},
      {"the window is refused", true, [] { GameInitPostWindowHook = [](plat::Hwnd, uint32_t) { return 0; }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp does not replace the temporary folder, so the archives of the case before would still
    // be there and the case without archives would not fail.
    std::filesystem::remove_all(dir_.File("DATA"));
    std::filesystem::create_directories(dir_.File("DATA"));
    if (c.archives) Archives();
    // More answers than the cases should need. Cancel makes start-up give up where it would
    // otherwise ask for the archives again.
    plat::headless::BoxScript(std::vector<int>(8, plat::IDCANCEL));
    c.arrange();
    EXPECT_EQ(SysMain(""), engine::kSysExitStartFailed);
    EXPECT_EQ(SingleInstanceMutex, nullptr);
    EXPECT_TRUE(InstanceLockFree());
    TearDown();
    SetUp();
  }
}

std::atomic<int> g_signalledBoxes{0};
// A box of start-up open when a stop signal comes: it gives up as the box's
// loop makes it then.
int SignalledBox(plat::Hwnd, const std::string&, const std::string&, uint32_t style) {
  // Raised for the first box only. raise returns after the handler has run, so the stop is already
  // known when the box gives up.
  if (g_signalledBoxes.fetch_add(1) == 0) raise(SIGTERM);
  return plat::MessageBoxGiveUp(style);
}

TEST_F(StartupTest, AStopSignalDuringAStartUpBoxEndsWithTheSignalsStatusAndLine) {
  // No archives: start-up asks for them, and the signal comes meanwhile.
  g_signalledBoxes = 0;
  // A copy of the headless back end with a single function replaced, so everything else behaves as
  // in the other tests.
  plat::Backend signalled = plat::HeadlessBackend();
  signalled.window.messageBoxShow = SignalledBox;
  plat::BackendInstall(signalled);
  testing::internal::CaptureStderr();
  const int32_t code = SysMain("");
  const std::string err = testing::internal::GetCapturedStderr();
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_EQ(g_signalledBoxes.load(), 1);
  // The usual shell form for an end by signal: 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_NE(err.find("coralqz: SIGTERM: quitting"), std::string::npos) << err;
  EXPECT_NE(err.find("coralqz: SIGTERM: the start-up was given up; nothing was written\n"), std::string::npos) << err;
  // The box gives up much as a cancelled one would, so the messages for a failed start and for
  // Cancel must stay out: the signal is the one reason reported.
  EXPECT_EQ(err.find("start-up failed"), std::string::npos) << err;
  EXPECT_EQ(err.find("Cancel was chosen"), std::string::npos) << err;
  EXPECT_TRUE(InstanceLockFree());
}

TEST_F(StartupTest, WaitSwitchWaitsForTheProcessThenClearsItsBit) {
  // The lock held elsewhere stops start-up right after the wait.
  plat::InstanceLock* held = nullptr;
  ASSERT_EQ(plat::InstanceLockTake(engine::GameConfigGet().mutexName, &held), plat::InstanceLockResult::Taken);
  uint32_t t0 = plat::TickCount();
  // The test's own process id is passed, so the process being waited for is certain to be alive
  // and the wait runs into its limit.
  std::string line = "/h " + std::to_string(getpid()) + " /t";
  EXPECT_EQ(SysMain(line.c_str()), 0);
  EXPECT_GE(plat::TickCount() - t0, 5000u);  // this process does not end: the full 5 s
  // The wait bit and its number are used up by the wait, while the /t bit from the same line has
  // to survive.
  EXPECT_EQ(SysFlags.load() & SYSF_WAITHANDLE, 0u);
  EXPECT_TRUE(SysFlags.load() & SYSF_HITRECT);
  EXPECT_EQ(WaitHandle, 0);
  plat::InstanceLockClose(held);
}

TEST_F(StartupTest, SavedPositionPlacesTheWindow) {
  Archives();
  InstallRecordingHooks();
  EnvFields f;
  // The version is taken from the configuration so that the settings file is accepted as the
  // game's own.
  f.version = engine::GameConfigGet().envVersion;
  f.windowX = 11;
  f.windowY = 22;
  f.saverMode = 1;
  std::vector<uint8_t> image = EnvImage(f, {});
  ASSERT_TRUE(qztest::WriteFile(dir_.File("DATA/COQZ.ENV"), image));
  static plat::FrameRect rect;
  SceneProcLookupHook = [](int32_t) -> SceneProc {
    return [](plat::Hwnd wnd) {
      plat::FrameRectGet(wnd, rect);
      // 0 is a code set by the game, unlike -1, so the close asks nothing and needs no scripted
      // answer.
      SysExitCode = 0;
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
    };
  };
  EXPECT_EQ(SysMain(""), 0);
  EXPECT_TRUE(SysFlags.load() & SYSF_ENVLOADED);
  EXPECT_EQ(rect.left, 11);
  EXPECT_EQ(rect.top, 22);
}

TEST_F(StartupTest, NoPlaceForAWindowShowsTheClassBox) {
  Archives();
  plat::Backend noWindow = plat::HeadlessBackend();
  // All frame functions are emptied and only the query for availability is put back, answering no.
  noWindow.frame = {};
  noWindow.frame.available = [] { return false; };
  plat::BackendInstall(noWindow);
  EXPECT_EQ(SysMain(""), engine::kSysExitStartFailed);
  // Restored before TearDown, which calls frame functions itself.
  plat::BackendInstall(plat::HeadlessBackend());
  auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "..\\user\\qx0sys\\qx0main");
  EXPECT_NE(boxes[0].text.find("26024"), std::string::npos);
}

}  // namespace
}  // namespace enginetest

// The engine's own menu speaks Japanese, each item with its mnemonic; the
// screen-mode items keep their own texts (the layout rebuilds them).
TEST(SysMenu, LabelsAreJapaneseWithMnemonics) {
  // Reset before and after, so that menus of other tests neither affect this one nor are affected
  // by it.
  plat::MenuReset();
  plat::Menu bar = engine::SysMenuLoad();
  ASSERT_NE(bar, 0);
  std::vector<std::string> top;
  for (int32_t i = 0; i < plat::MenuItemCount(bar); ++i) {
    std::string label;
    plat::MenuLabel(bar, static_cast<uint32_t>(i), plat::MF_BYPOSITION, label);
    // The menu holds its labels in Shift-JIS, while the literals here are UTF-8, so they are
    // converted before comparing.
    top.push_back(plat::SjisToUtf8(label));
  }
  EXPECT_EQ(top, (std::vector<std::string>{"システム (&S)", "オプション (&O)", "サウンド (&U)", "ヘルプ (&H)"}));
  struct Case {
    uint32_t id;
    const char* label;
  } cases[] = {{engine::IDM_QUIT, "終了 (&X)"},
               {engine::IDM_SPEED_SLOW, "ゆっくり (&S)"},
               {engine::IDM_VOLUME, "音量 (&L)..."},
               {engine::IDM_ABOUT, "バージョン情報 (&A)..."},
               {engine::IDM_WINDOW_MODE, "Window Mode (&W)"}};
  for (const Case& c : cases) {
    std::string label;
    // Looked up by command id, which also finds items inside the submenus; by position, the bar
    // yields just its four top entries.
    ASSERT_TRUE(plat::MenuLabel(bar, c.id, plat::MF_BYCOMMAND, label)) << c.id;
    EXPECT_EQ(plat::SjisToUtf8(label), c.label);
  }
  plat::MenuDestroy(bar);
  plat::MenuReset();
}
