/*
 * Covers the engine's small helpers: error boxes, the debug log ring, the data file search, key
 * readers, rectangle hits, random numbers, tick arithmetic, the mouse pointer, full-width
 * conversion and locked memory. The tests run against a headless platform whose box answers,
 * clock, drives and window sizes are set beforehand and whose records are compared afterwards.
 * Much of what they touch is global, such as the flags, folders, drives and layout values, so
 * several tests put those back at their end. Two tests use a second thread, one to log while the
 * ring is freed and one to hold the key mutex.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/error.h"
#include "engine/datasearch.h"
#include "engine/debuglog.h"
#include "engine/errorbox.h"
#include "engine/keys.h"
#include "engine/layout.h"
#include "engine/random.h"
#include "engine/sysmem.h"
#include "engine/tick.h"
#include "engine/wheel.h"
#include "engine/zenkaku.h"
#include "fixture.h"
#include "platform/backend.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/kvstore.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "snd/mix.h"
#include "support/testutil.h"

using namespace engine;
using enginetest::EngineTest;
using enginetest::Posted;
using enginetest::PostedMsg;
using qztest::Sjis;

namespace {

class UtilTest : public EngineTest {};

// --- Error boxes ---

TEST_F(UtilTest, ErrorTripleJoinsWithDashes) {
  // The values are joined as they are, sign included, which is why an unused -1 shows up as a
  // double dash.
  EXPECT_EQ(ErrorTriple(3141, -1, -1), "3141--1--1");
  EXPECT_EQ(ErrorTriple(3204, 3, 7), "3204-3-7");
}

TEST_F(UtilTest, RetryQuitBoxTextButtonsAndCancel) {
  // Takes out whatever is already queued, so the comparisons below see just the messages of this
  // test.
  Posted();
  // The scripted answers are used up in order, one for each box. Retry returns 1 and leaves the
  // engine running; cancel returns 0, raises SysQuitFlag and posts WM_CLOSE.
  plat::headless::BoxScript({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(ErrorBoxRetryQuit(7, "MSG", "A.QX2", "C:\\DATA\\X.MEP", 3141, -1, -1), 1);
  EXPECT_EQ(SysQuitFlag.load(), 0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(ErrorBoxRetryQuit(7, "MSG", "A.QX2", "C:\\DATA\\X.MEP", 3141, -1, -1), 0);
  EXPECT_EQ(SysQuitFlag.load(), 1);
  EXPECT_EQ(Posted(), (std::vector<PostedMsg>{{plat::WM_CLOSE, 0, 0}}));

  auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, 7);
  EXPECT_EQ(boxes[0].caption, "QZ" + Sjis(" エラー"));
  EXPECT_EQ(boxes[0].text, "MSG\nFILE: A.QX2\n(C:\\DATA\\X.MEP)\n\n" +
                               Sjis("キャンセルを選ぶとアプリケーションを終了します。") + "\n\n3141--1--1\n");
  EXPECT_EQ(boxes[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONHAND);
  EXPECT_EQ(ErrorBoxUp.load(), 0);
}

TEST_F(UtilTest, RetryBoxAndSoundBoxes) {
  // The device's message text is fetched the same way the box gets it, so the comparison does not
  // depend on its wording.
  std::string dev = snd::MixErrorText(1, 5);
  plat::headless::BoxScript({plat::IDRETRY, plat::IDCANCEL, plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(ErrorBoxRetry(0, "M", "F", "D", 3231, -1, -1), 1);
  // Null strings print as empty ones, and the frame of the text around them stays.
  EXPECT_EQ(ErrorBoxRetry(0, nullptr, nullptr, nullptr, 3231, -1, -1), 0);
  // The fifth argument picks the text. With 1 the box names a multimedia error and inserts the
  // device's message for code 5; with 4 it names a playback error and inserts nothing.
  EXPECT_EQ(SoundErrorBox(0, "S.WAV", "P", 8115, 1, 5), 1);
  EXPECT_EQ(SoundErrorBox(0, "S.WAV", "P", 8115, 4, -1), 0);
  // Unlike the retry and quit box, cancel in these boxes just returns 0 and leaves the decision to
  // the caller.
  EXPECT_EQ(SysQuitFlag.load(), 0);
  auto b = plat::headless::BoxRecords();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].text, "M\nFILE: F\n(D)\n\n3231--1--1\n");
  EXPECT_EQ(b[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION);
  EXPECT_EQ(b[1].text, "\nFILE: \n()\n\n3231--1--1\n");
  EXPECT_EQ(b[2].text,
            Sjis("マルチメディアシステムのエラーです。") + "\n\n" + dev + "\n\nFILE: S.WAV\n(P)\n\n8115-1-5\n");
  EXPECT_EQ(b[3].text, Sjis("サウンドファイルの再生エラーです。") + "\n\nFILE: S.WAV\n(P)\n\n8115-4--1\n");
}

TEST_F(UtilTest, SoundOffBoxesPostTheirMenuCommand) {
  std::string dev = snd::MixErrorText(1, 2);
  Posted();
  // With -1 as its detail the BGM box reports a load error without a device message. The voice
  // call below passes 1 and 2 and gets the multimedia text with the device's message. Each box
  // then posts the menu command that switches its kind of sound off.
  BGMErrorOff(0, "B01", "C:\\B.MEP", 24442, -1, -1);
  VoiceErrorOff(0, "V01", "C:\\V.MEP", 24446, 1, 2);
  auto b = plat::headless::BoxRecords();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].text, Sjis("BGMファイルの読み込みでエラーが起こりました。\nFILE : B01\nBGM を OFF にします。\n\n") +
                           "24442--1--1(C:\\B.MEP)\n");
  EXPECT_EQ(b[1].text, Sjis("VOICEファイルの再生でエラーが起こりました。\nマルチメディアシステムのエラーです。\n\n") +
                           dev + Sjis("\n\nVOICE を OFF にします。\n\n") + "24446-1-2(C:\\V.MEP)\n");
  EXPECT_EQ(b[0].style, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  EXPECT_EQ(Posted(), (std::vector<PostedMsg>{{WM_COMMAND, IDM_BGM_OFF, 0}, {WM_COMMAND, IDM_VOICE_OFF, 0}}));
}

// While one box is up another one opens and closes (as on a second thread):
// ErrorBoxUp stays raised until the first box closes too.
// What the counting box saw; each run of the test starts it afresh.
struct BoxesSeen {
  // The values of ErrorBoxUp in the order they were seen, across both boxes.
  std::vector<int32_t> up;
  // Counts the calls of CountingBox and is never lowered, so just the first call opens a further
  // box.
  int depth = 0;
};
BoxesSeen g_boxesSeen;
// Stands in for the platform's message box. The outer box sees 1, opens the inner one, which sees
// 2, and looks again once that has closed, giving 1, 2, 1. A plain flag in place of a counter
// would already read 0 at the third look.
int CountingBox(plat::Hwnd, const std::string&, const std::string&, uint32_t) {
  g_boxesSeen.up.push_back(ErrorBoxUp.load());
  if (g_boxesSeen.depth++ == 0) {
    ErrorBoxRetry(0, "inner", "", "", 2, -1, -1);
    g_boxesSeen.up.push_back(ErrorBoxUp.load());
  }
  return plat::IDCANCEL;
}
void NoWait(uint32_t) {}
void NoWake() {}

TEST_F(UtilTest, ErrorBoxUpCountsBoxes) {
  plat::Backend counting = plat::HeadlessBackend();
  // Replaces the window functions alone; everything else in the copied backend stays headless. The
  // other two entries do nothing.
  counting.window = {CountingBox, NoWait, NoWake};
  g_boxesSeen = {};
  plat::BackendInstall(counting);
  ErrorBoxRetry(0, "outer", "", "", 1, -1, -1);
  plat::BackendInstall(plat::HeadlessBackend());
  EXPECT_EQ(g_boxesSeen.up, (std::vector<int32_t>{1, 2, 1}));
  EXPECT_EQ(ErrorBoxUp.load(), 0);
}

// --- Debug log ---

TEST_F(UtilTest, DebugLogRingLinesAndWrap) {
  DebugLogPut("ignored without a ring");
  DebugLogRingCreate();
  DebugLogRingData* ring = DebugLogRing.load();
  ASSERT_NE(ring, nullptr);
  // Recording needs both the ring and SYSF_DEBUGLOG. This line has the ring but not the flag, so
  // the next index stays 0.
  DebugLogPut("not recorded without the flag");
  EXPECT_EQ(ring->next, 0u);
  SysFlags = SYSF_DEBUGLOG;
  // One text that just fits and one that is a character too long. A ring line holds 255 characters
  // and the terminator, so the second loses its last character.
  std::string l255(255, 'a'), l256(256, 'b');
  DebugLogPut(l255.c_str());
  DebugLogPut(l256.c_str());
  EXPECT_EQ(std::string(ring->line[0]), l255);
  EXPECT_EQ(std::string(ring->line[1]), std::string(255, 'b'));
  EXPECT_EQ(ring->flags & 1, 1u);
  // Two lines are in already; these 254 fill slots 2 to 255, and the index wraps to 0. The next
  // line then overwrites the oldest one.
  for (int i = 2; i < 256; ++i) DebugLogPut("x");
  EXPECT_EQ(ring->next, 0u);
  DebugLogPut("257th");
  EXPECT_STREQ(ring->line[0], "257th");
  EXPECT_EQ(ring->next, 1u);
  DebugLogRingFree();
  EXPECT_EQ(DebugLogRing.load(), nullptr);
  DebugLogPut("no ring again");
}

TEST_F(UtilTest, DebugLogRingFreedWhileOthersLog) {
  // Game threads may still log while shut-down frees the ring.
  SysFlags = SYSF_DEBUGLOG;
  // The clash between logging and freeing depends on timing, so it is tried many times with a new
  // ring and a new thread.
  for (int round = 0; round < 200; ++round) {
    DebugLogRingCreate();
    std::atomic<bool> stop{false}, started{false};
    std::thread logger([&] {
      while (!stop) {
        DebugLogPut("line");
        started = true;
        std::this_thread::yield();
      }
    });
    while (!started) std::this_thread::yield();
    // By now the logger has made at least one call and is still running. It is told to stop after
    // the ring is gone, so it may also log with no ring at all.
    DebugLogRingFree();
    stop = true;
    logger.join();
  }
  EXPECT_EQ(DebugLogRing.load(), nullptr);
}

// --- Files and drives ---

TEST_F(UtilTest, DataFileSearchOrderOverFoldersAndDrives) {
  qztest::TempDir prog, inst, cmd, cdD, cdF, hdC;
  for (auto* d : {&cdD, &cdF, &hdC}) ASSERT_TRUE(plat::FolderCreate(d->path() + "/DATA"));
  qztest::WriteFile(prog.File("M.MPG"), "p");
  SysFolders.programDataFolder = prog.path() + "/";
  SysFolders.installDataFolder = inst.path() + "/";
  SysFolders.cmdDataFolder = cmd.path() + "/";
  // A search that finds nothing has to empty the output string, not leave the old text in it.
  std::string out = "junk";
  EXPECT_EQ(DataFileSearch(out, "NONE.MPG"), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(DataFileSearch(out, "M.MPG"), 1);
  EXPECT_EQ(out, prog.path() + "/M.MPG");
  // The install and command-line folders count only with their flags.
  qztest::WriteFile(inst.File("M.MPG"), "i");
  qztest::WriteFile(cmd.File("M.MPG"), "c");
  EXPECT_EQ(DataFileSearch(out, "M.MPG"), 1);
  EXPECT_EQ(out, prog.path() + "/M.MPG");
  // With its flag set the install folder comes before the program folder. Adding SYSF_DATADIR puts
  // the command-line folder before both.
  SysFlags = SYSF_INSTALLDIR;
  EXPECT_EQ(DataFileSearch(out, "M.MPG"), 1);
  EXPECT_EQ(out, inst.path() + "/M.MPG");
  SysFlags = SYSF_INSTALLDIR | SYSF_DATADIR;
  EXPECT_EQ(DataFileSearch(out, "M.MPG"), 1);
  EXPECT_EQ(out, cmd.path() + "/M.MPG");

  // Drives: CD drives first in letter order, then the others.
  SysFlags = 0;
  plat::DriveSet('C', hdC.path(), plat::DriveKind::Fixed);
  plat::DriveSet('D', cdD.path(), plat::DriveKind::Cdrom);
  plat::DriveSet('F', cdF.path(), plat::DriveKind::Cdrom);
  // Removes a setting that may be stored already, because it would change which CD drive is tried
  // first.
  plat::KvDelete(CDDefaultDriveKey, CDDefaultDriveName);
  // Drives are numbered from A as 0, so D is 3 and F is 5.
  EXPECT_EQ(CDDriveDefaultGet(), 3);  // no setting: the first CD drive
  qztest::WriteFile(hdC.path() + "/DATA/V.MPG", "c");
  qztest::WriteFile(cdF.path() + "/DATA/V.MPG", "f");
  // The first CD drive, D, does not have the file. The copy on F wins over the one on C although C
  // has the earlier letter, because C is a fixed drive.
  EXPECT_EQ(DataFileSearchDrive(out, "V.MPG"), 1);
  EXPECT_EQ(out, "F:\\DATA\\V.MPG");
  EXPECT_EQ(DataFileSearch(out, "V.MPG"), 1);
  EXPECT_EQ(out, "F:\\DATA\\V.MPG");
  qztest::WriteFile(cdD.path() + "/DATA/V.MPG", "d");
  EXPECT_EQ(DataFileSearchDrive(out, "V.MPG"), 1);
  EXPECT_EQ(out, "D:\\DATA\\V.MPG");
  // "Default Drive" 1: the second CD drive is tried first.
  ASSERT_TRUE(plat::KvSetInt(CDDefaultDriveKey, CDDefaultDriveName, 1));
  EXPECT_EQ(CDDriveDefaultGet(), 5);
  EXPECT_EQ(DataFileSearchDrive(out, "V.MPG"), 1);
  EXPECT_EQ(out, "F:\\DATA\\V.MPG");
  plat::KvDelete(CDDefaultDriveKey, CDDefaultDriveName);
  std::filesystem::remove(cdD.path() + "/DATA/V.MPG");
  std::filesystem::remove(cdF.path() + "/DATA/V.MPG");
  EXPECT_EQ(DataFileSearchDrive(out, "V.MPG"), 1);
  EXPECT_EQ(out, "C:\\DATA\\V.MPG");
  EXPECT_EQ(FileExist("C:\\DATA\\V.MPG"), 1);
  EXPECT_EQ(FileExist("C:\\DATA\\W.MPG"), 0);
  // An empty path takes the drive away again. With all three gone the drive search finds nothing.
  for (char l : {'C', 'D', 'F'}) plat::DriveSet(l, "");
  EXPECT_EQ(DataFileSearchDrive(out, "V.MPG"), 0);
  // The folders are globals and would otherwise go on naming temporary directories that end with
  // this test.
  SysFolders.programDataFolder.clear();
  SysFolders.installDataFolder.clear();
  SysFolders.cmdDataFolder.clear();
}

// --- Key readers ---

TEST_F(UtilTest, KeyReadersConsumeTheKey) {
  // 200 plain and 100 shifted presses add up to 300, which the total caps at 255. That one read
  // also uses up the trigger and the count.
  Press('A', 200);
  Press('A', 100, true);
  EXPECT_EQ(KeyTotalCountGet('A'), 255);
  EXPECT_EQ(KeyTrigGet('A'), 0);
  EXPECT_EQ(KeyCountGet('A'), 0);

  Press('B', 3);
  EXPECT_EQ(KeyTrigGet('B'), 1);
  EXPECT_EQ(KeyCountGet('B'), 0);  // consumed by the trigger read

  Press('C', 2);
  Press('C', 5, true);
  // Reading the plain count returns 2 and drops the 5 shifted presses with it.
  EXPECT_EQ(KeyCountGet('C'), 2);
  EXPECT_EQ(KeyShiftCountGet('C'), 0);

  // Codes outside 0 to 255 answer 0 and must not reach the tables.
  EXPECT_EQ(KeyTrigGet(-1), 0);
  EXPECT_EQ(KeyTrigGet(256), 0);
  EXPECT_EQ(KeyShiftCountGet('Z'), 0);

  // The any-key flag is separate from the single keys: it is still set although those were read
  // above, and reading it clears it.
  EXPECT_EQ(KeyAnyGet(), 1);
  EXPECT_EQ(KeyAnyGet(), 0);
  Press('D');
  KeyClear();
  EXPECT_EQ(KeyTrigGet('D'), 0);
  EXPECT_EQ(KeyAnyGet(), 0);
}

TEST_F(UtilTest, KeyReadersAnswerZeroWithoutTheMutex) {
  Press('A', 4);
  // With the pointer taken out the readers cannot lock, so they answer 0 and leave the tables
  // alone. The count of 4 is still there once the mutex is back.
  plat::Mutex* m = KeyMutex.exchange(nullptr);
  EXPECT_EQ(KeyTrigGet('A'), 0);
  EXPECT_EQ(KeyAnyGet(), 0);
  KeyMutex = m;
  EXPECT_EQ(KeyCountGet('A'), 4);
  // Without any mutex (before the window makes it) nobody writes the
  // tables, and a clear is done at once.
  Press('B');
  KeyMutex = nullptr;
  KeyClear();
  // Looks at the table directly, because a reader could itself carry out a clear that was put off
  // and so hide that this one was done at once.
  EXPECT_EQ(KeyTrigTable['B'], 0);
  KeyMutex = m;
  EXPECT_EQ(KeyTrigGet('B'), 0);
}

// A clear whose wait for the mutex times out leaves the tables to the thread
// that holds it; the next reader that has the mutex clears them first.
TEST_F(UtilTest, KeyClearWithoutTheMutexLeavesTheTablesToItsHolder) {
  Press('B', 2);
  Press('C');
  plat::Event* held = plat::EventCreate(true, false);
  plat::Event* done = plat::EventCreate(true, false);
  // The mutex has to be held by another thread: it can be taken again by its own holder, so
  // KeyClear would succeed if this thread held it.
  std::thread holder([&] {
    plat::MutexGuard g(KeyMutex.load(), plat::WAIT_INFINITE);
    plat::EventSet(held);
    plat::EventWait(done, 10000);
  });
  ASSERT_EQ(plat::EventWait(held, 10000), plat::WAIT_OBJECT_0);
  KeyClear();  // times out after 100 ms
  // Untouched while another thread has the mutex.
  EXPECT_EQ(KeyCountTable['B'], 2);
  EXPECT_EQ(KeyTrigTable['C'], 1);
  EXPECT_EQ(KeyAnyFlag & 1, 1u);
  plat::EventSet(done);
  holder.join();
  plat::EventDestroy(held);
  plat::EventDestroy(done);
  // This read takes the mutex and does the clear that is still owed, before it looks at its key.
  // The clear covers the whole table, which is why 'C' is gone too without being read.
  EXPECT_EQ(KeyCountGet('B'), 0);
  EXPECT_EQ(KeyTrigTable['C'], 0);
  EXPECT_EQ(KeyAnyGet(), 0);
  // Owed once: a key after that clear is read again.
  Press('D');
  EXPECT_EQ(KeyTrigGet('D'), 1);
}

// --- Rect hits ---

TEST_F(UtilTest, RectListHits) {
  // Right and bottom edges are outside: the first rectangle contains (9,9) but not (10,5). The
  // third one stops a search from the front, so (50,50) gives -1 there although the fourth
  // contains it. The searches for the last hit are not stopped and find 3.
  const Rect r[] = {{0, 0, 10, 10}, {5, 5, 20, 20}, {-1, 0, 0, 0}, {0, 0, 100, 100}};
  // The first rectangle is disabled. At (9,9) the plain search gives 0, while the one that
  // respects this table goes on to 1.
  const uint8_t en[] = {0, 1, 1, 1};
  struct Case {
    int32_t x, y, hit, hitEnable, last, lastEnable;
  } cases[] = {
      {0, 0, 0, -1, 3, 3},  {9, 9, 0, 1, 3, 3},     {10, 5, 1, 1, 3, 3},     {20, 20, -1, -1, 3, 3},
      {10, 10, 1, 1, 3, 3}, {50, 50, -1, -1, 3, 3}, {-5, 0, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(RectListHit(r, 4, c.x, c.y), c.hit);
    EXPECT_EQ(RectListHitEnable(r, 4, c.x, c.y, en), c.hitEnable);
    EXPECT_EQ(RectListHitLast(r, 4, c.x, c.y), c.last);
    EXPECT_EQ(RectListHitLastEnable(r, 4, c.x, c.y, en), c.lastEnable);
  }
  EXPECT_EQ(RectListHit(r, 0, 1, 1), -1);
  EXPECT_EQ(RectListHit(r, -3, 1, 1), -1);
  EXPECT_EQ(RectListHit(nullptr, 4, 1, 1), -1);
  // With a count of 2 the large fourth rectangle is out of reach, and (1,1) lies in the first one
  // alone.
  EXPECT_EQ(RectListHitLast(r, 2, 1, 1), 0);
}

// --- Random and ticks ---

TEST_F(UtilTest, RandomHelpers) {
  // An empty range gives 0.
  EXPECT_EQ(RandomGet(0), 0);
  for (int i = 0; i < 200; ++i) {
    int32_t v = RandomGet(7);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 7);
  }
  // The stir draws (tick / 100) mod 100 numbers.
  plat::RandSeed(42);
  plat::ClockSet(1234);  // 12 draws
  RandomStir();
  int after = plat::Rand();
  plat::RandSeed(42);
  for (int i = 0; i < 12; ++i) plat::Rand();
  EXPECT_EQ(plat::Rand(), after);
}

TEST_F(UtilTest, TickArithmeticAcrossTheWrap) {
  uint32_t before = 0xFFFFFFFFu - 15;  // 16 ms before the wrap
  // From 0xFFFFFFF0 there are 16 ms to the wrap and 16 more after it. Unsigned subtraction gives
  // 32 without a special case.
  EXPECT_EQ(TickDiff(before, 16u), 32u);
  plat::ClockSet(16);
  EXPECT_EQ(TickPassed(before), 32u);
}

// --- Cursor and pointer ---

TEST_F(UtilTest, CursorSetPostsAndReturnsTheOld) {
  Posted();
  CurrentCursor = 11;
  // The new cursor is stored at once, but showing it is left to the posted message.
  EXPECT_EQ(CursorSet(5, 22), 11);
  EXPECT_EQ(CurrentCursor.load(), 22);
  EXPECT_EQ(Posted(), (std::vector<PostedMsg>{{SYSMSG_CURSOR_SET, 0, 0}}));
}

TEST_F(UtilTest, MouseWarpRules) {
  const plat::Hwnd w = 3;
  plat::headless::WindowStateSet(w, false, 640, 480);
  EXPECT_EQ(MouseWarp(w, 10, 10), 0);  // control off
  CursorPosControl = 1;
  // The scroll offset is subtracted from the stage position: 150 - 100 = 50 and 30 - (-20) = 50.
  // For x = 50 that gives -50, and for x = 740 it gives 640, just past the last column.
  ScrollX = 100;
  ScrollY = -20;
  EXPECT_EQ(MouseWarp(w, 150, 30), 1);
  EXPECT_EQ(MouseWarp(w, 50, 30), 1);   // left of the client area
  EXPECT_EQ(MouseWarp(w, 740, 30), 1);  // right edge is outside
  plat::headless::WindowStateSet(w, true, 640, 480);
  EXPECT_EQ(MouseWarp(w, 150, 30), 1);  // minimised
  auto calls = plat::headless::CursorCalls();
  // The calls outside the client area and the one on the minimised window returned 1 as well, yet
  // the pointer moved just once.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, plat::headless::CursorCall::Warp);
  EXPECT_EQ(calls[0].wnd, w);
  EXPECT_EQ(calls[0].x, 50);
  EXPECT_EQ(calls[0].y, 50);
}

TEST_F(UtilTest, MouseWarpInFullScreenGoesThroughTheScale) {
  // 800 x 600 scaled to 1280 x 960 at (0, 32) of a 1280 x 1024 monitor.
  const plat::Hwnd w = 3;
  plat::headless::WindowStateSet(w, false, 1280, 1024);
  CursorPosControl = 1;
  StageWidth = 800;
  StageHeight = 600;
  FullScreenMonitor = 0;
  DrawRect = {0, 32, 1280, 992};
  LayoutState.drawSize = {1280, 960};
  struct Case {
    // Both axes scale by 1280 / 800 = 1.6, and 32 is added for the bar at the top: 400 gives 640,
    // and 300 gives 480 + 32 = 512. The last stage pixel, 799, comes out at 1279 and so reaches
    // the last column.
    int32_t sx, sy, cx, cy;
  } cases[] = {{400, 300, 640, 512}, {0, 0, 0, 32}, {799, 599, 1279, 991}};
  for (const Case& c : cases) EXPECT_EQ(MouseWarp(w, c.sx, c.sy), 1);
  auto calls = plat::headless::CursorCalls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].x, cases[i].cx);
    EXPECT_EQ(calls[i].y, cases[i].cy);
  }
  // Puts the layout globals back to a windowed 640 x 480 stage.
  FullScreenMonitor = -1;
  DrawRect = {0, 0, 0, 0};
  LayoutState.drawSize = {0, 0};
  StageWidth = 640;
  StageHeight = 480;
}

// --- ZenkakuConvert ---

TEST_F(UtilTest, ZenkakuConvert) {
  char buf[64];
  EXPECT_EQ(ZenkakuConvert(buf, sizeof buf, "ab 12"), buf);
  EXPECT_EQ(std::string(buf), Sjis("ａｂ　１２"));
  // Each of the five characters, the space included, becomes two bytes.
  EXPECT_EQ(std::strlen(buf), 10u);
  ZenkakuConvert(buf, sizeof buf, "AZ09az");
  EXPECT_EQ(std::string(buf), Sjis("ＡＺ０９ａｚ"));
  // Double-byte characters (trail bytes that look like letters) stay whole;
  // punctuation and half-width katakana pass through.
  std::string mixed = Sjis("表") + "!\xB1";
  ZenkakuConvert(buf, sizeof buf, mixed.c_str());
  EXPECT_EQ(std::string(buf), mixed);
  // A lead byte with nothing after it is copied as it is, and the conversion stops at the
  // terminator.
  ZenkakuConvert(buf, sizeof buf, "1\x82");
  EXPECT_EQ(std::string(buf), Sjis("１") + "\x82");
}

TEST_F(UtilTest, ZenkakuConvertNeverWritesPastTheDestination) {
  char buf[8];
  std::memset(buf, 'X', sizeof buf);
  ZenkakuConvert(buf, 6, "12345");
  EXPECT_EQ(std::string(buf), Sjis("１２"));  // a third character would need 7 bytes
  EXPECT_EQ(buf[6], 'X');
  EXPECT_EQ(buf[7], 'X');
  // One full-width character needs three bytes with its terminator. A size of 2 therefore gives an
  // empty string, and a size of 3 holds the first character but not the "!".
  ZenkakuConvert(buf, 2, "ab");
  EXPECT_EQ(std::string(buf), "");
  ZenkakuConvert(buf, 3, "a!");
  EXPECT_EQ(std::string(buf), Sjis("ａ"));
  // A size of 0 leaves no room even for the terminator, so the buffer stays untouched. A size of 1
  // gets the terminator alone.
  buf[0] = 'X';
  ZenkakuConvert(buf, 0, "a");
  EXPECT_EQ(buf[0], 'X');
  ZenkakuConvert(buf, 1, "a");
  EXPECT_EQ(buf[0], 0);
}

TEST_F(UtilTest, WheelDriverIsAbsent) {
  // Starting values that match none of the expected results show that every output is written even
  // though the call returns 0.
  uint32_t a = 9, b = 9, c = 9;
  int32_t s = 9, l = 9;
  EXPECT_EQ(WheelMsgInit(&a, &b, &c, &s, &l), 0);
  EXPECT_EQ(a + b + c, 0u);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 3);
}

TEST_F(UtilTest, SysGlobalFreeAllUnlocksAndFrees) {
  size_t live = plat::MemLiveCount();
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, 16);
  // Locked twice, so a single unlock would not be enough before the free. The live count then
  // returns to its starting value.
  plat::MemLock(h);
  plat::MemLock(h);
  SysGlobalFreeAll(h);
  EXPECT_FALSE(plat::MemValid(h));
  EXPECT_EQ(plat::MemLiveCount(), live);
  // A handle that is already freed and a null handle are both ignored.
  SysGlobalFreeAll(h);
  SysGlobalFreeAll(0);
}

}  // namespace

namespace {

TEST_F(UtilTest, PlatformPointerModel) {
  EXPECT_EQ(plat::CursorStock(plat::IDC_ARROW), plat::IDC_ARROW);
  EXPECT_EQ(plat::CursorStock(1), 0);
  plat::Cursor before = plat::CursorShown();
  EXPECT_EQ(plat::CursorShow(42), before);
  EXPECT_EQ(plat::CursorShown(), 42);
  int32_t x = 0, y = 0, w = 0, h = 0;
  // A window has neither a size nor a pointer position until its state has been set.
  EXPECT_FALSE(plat::WindowClientSize(4, w, h));  // an unknown window
  EXPECT_FALSE(plat::CursorPosSet(4, 1, 1));
  plat::headless::WindowStateSet(4, false, 320, 200);
  EXPECT_TRUE(plat::WindowClientSize(4, w, h));
  EXPECT_EQ(w, 320);
  EXPECT_TRUE(plat::CursorPosSet(4, 7, 8));
  EXPECT_TRUE(plat::CursorPosGet(4, x, y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
  EXPECT_FALSE(plat::KeyAsyncDown(engine::VK_CONTROL));
  plat::headless::KeyAsyncSet(engine::VK_CONTROL, true);
  EXPECT_TRUE(plat::KeyAsyncDown(engine::VK_CONTROL));
  EXPECT_FALSE(plat::KeyAsyncDown(300));
  auto calls = plat::headless::CursorCalls();
  // One Show and one Warp: the CursorPosSet that failed on the unknown window left no record.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, plat::headless::CursorCall::Show);
  EXPECT_EQ(calls[0].cursor, 42);
  EXPECT_EQ(calls[1].kind, plat::headless::CursorCall::Warp);
}

}  // namespace
