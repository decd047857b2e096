/*
 * Sends window messages to the engine's window procedure on the headless platform and checks what
 * they leave behind. The fixture puts GameProc in front of the engine's own handling and fills the
 * layout, sound and dialog hooks with recorders that write to file-level globals. A test sets
 * engine globals, sends messages through Msg or Command, then compares globals, recorded calls and
 * return values. The recorders and the engine state are shared by the whole process, so SetUp
 * empties the recorded lists and TearDown closes the mixer and the mutexes. Tests about locks and
 * waits use a second thread whose atomics or events fix the order of steps.
 */
#include "engine/wndproc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor.h"
#include "engine/errorbox.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "fixture.h"
#include "gfx/stage.h"
#include "platform/audio.h"
#include "platform/audio_headless.h"
#include "platform/canvas.h"
#include "platform/canvas_headless.h"
#include "platform/cursor.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "scn/loader.h"
#include "scn/state.h"
#include "snd/mix.h"
#include "snd/mixinternal.h"
#include "support/gameconfig.h"

using namespace engine;
namespace hl = plat::headless;

namespace {

// Msg sends with this handle, so canvases, window states and menu bars that a message should find
// are registered under it as well.
constexpr plat::Hwnd kWnd = 0x71;

// What the game's procedure and the slots saw.
std::vector<enginetest::PostedMsg> g_seen;
// Takes each message that reaches the layout hook, unfiltered, so tests empty it just before the
// step whose messages they compare.
std::vector<enginetest::PostedMsg> g_layout;
std::vector<std::string> g_sound;
std::string g_caption;
int g_dialogs = 0;
int32_t g_voices = 0;
// Overwritten by each sound notice, so it tells about the latest one only and has to be read
// before the next is sent.
bool g_noticeLocked = false;

// Run after the engine handled the skip-mode command that any input sends.
void (*g_afterSkipOff)() = nullptr;

// Messages are recorded before the engine handles them, so g_seen keeps the order of arrival even
// when handling one message sends another from inside it.
intptr_t GameProc(plat::Hwnd wnd, uint32_t msg, intptr_t w, intptr_t l) {
  // The text is copied because the pointer need only be valid while the message is being handled.
  if (msg == plat::WM_SETTEXT) g_caption = reinterpret_cast<const char*>(l);
  if (msg == plat::WM_MOUSEWHEEL || msg == SYSMSG_CLOSING || msg == plat::WM_DESTROY) g_seen.push_back({msg, w, l});
  const intptr_t r = plat::WindowProcEngineCall(wnd, msg, w, l);
  // Runs once the engine has finished the command but before control returns to its sender, so a
  // hook can hold an outer input message halfway through.
  if (msg == WM_COMMAND && w == IDM_SKIP_OFF && g_afterSkipOff) g_afterSkipOff();
  return r;
}

// Claims the background erase alone, with 7 as its result; for other messages *handled stays as
// the caller set it.
intptr_t LayoutProc(plat::Hwnd, uint32_t msg, intptr_t w, intptr_t l, int32_t* handled) {
  g_layout.push_back({msg, w, l});
  if (msg == plat::WM_ERASEBKGND) {
    *handled = 1;
    return 7;
  }
  return 0;
}

// Ownership of SoundMutex is sampled inside the call, since the engine has let go of the mutex
// again by the time the test can look.
intptr_t Notice(plat::Hwnd, uint32_t msg, int32_t err, snd::MixChannel*) {
  g_noticeLocked = plat::MutexOwned(SoundMutex.load());
  g_sound.push_back((msg == snd::SYSMSG_SOUND_END ? "end " : "error ") + std::to_string(err));
  return 0;
}
void TypeOn(plat::Hwnd, int32_t type) { g_sound.push_back("on " + std::to_string(type)); }
void TypeOff(plat::Hwnd, int32_t type) { g_sound.push_back("off " + std::to_string(type)); }
void MuteAll(int32_t type, int32_t on) { g_sound.push_back("mute " + std::to_string(type) + " " + std::to_string(on)); }
int32_t Voices() { return g_voices; }
const SoundTableOps kSoundOps{Notice, TypeOn, TypeOff, MuteAll, Voices};

intptr_t DebugProc(plat::Hwnd, uint32_t, intptr_t, intptr_t) { return 0; }
// The result folds the arguments into one number: id 12 with param 3 and DebugProc gives 12 * 10 +
// 3 + 1000 = 1123.
intptr_t OpenDialog(int32_t id, plat::Hwnd, int32_t param, DialogProc proc) {
  ++g_dialogs;
  return id * 10 + param + (proc == DebugProc ? 1000 : 0);
}
// The 5 is not meant to get through: the menu command that opens this dialog is expected to return
// 1.
intptr_t About(plat::Hwnd) {
  ++g_dialogs;
  return 5;
}
// Zero means failure here, which WM_CREATE turns into -1.
int32_t ScreenInitFails(plat::Hwnd) { return 0; }

class WndProcTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::MenuReset();
    // One device that opens without error is the starting point; tests that change either setting
    // rely on this to restore it for the next one.
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    g_seen.clear();
    g_layout.clear();
    g_sound.clear();
    g_caption.clear();
    g_dialogs = 0;
    g_voices = 0;
    WndProcHook = GameProc;
    SysWndProcInstall();
    LayoutMsgHook = LayoutProc;
    SoundTableHook = &kSoundOps;
    DialogOpenHook = OpenDialog;
    DebugDialogProcHook = DebugProc;
    AboutDialogHook = About;
    SysScreenInitHook = nullptr;
    SysWindowStateReset();
    SysLayoutStateReset();
    WndProcStateReset();
    MenuHandle = BuildMenu();
    SoundSettingsReset();
    SceneStateReset();
  }
  void TearDown() override {
    // The mixer goes before the mutexes, because its end notices are handled under SoundMutex.
    // Both closes also run after tests that never opened anything.
    snd::MixClose();
    SysSyncClose();
    engine::EngineHooksReset();
    ObjStageSet(nullptr, nullptr);
    MenuHandle = 0;
    // The headless key state outlives a test, and some tests end with Shift down; left so, later
    // key counts would land in the Shift table.
    hl::KeyAsyncSet(VK_SHIFT, false);
    plat::MenuReset();
    EngineTest::TearDown();
  }
  static plat::Menu BuildMenu() {
    plat::Menu bar = plat::MenuCreate();
    // Marks and grey states are looked up by command id, so a command whose menu state a test
    // reads needs an item in this list.
    for (uint32_t id : {1296u, 1297u, 1298u, 1299u, 1302u, 1304u, 1306u, 1307u, 1308u, 1309u,
                        1310u, 1311u, 1312u, 1313u, 1314u, 1328u, 1329u, 1346u, 1347u, 1360u})
      plat::MenuAppend(bar, plat::MF_STRING, id, "item");
    return bar;
  }
  // Runs the procedure directly on the calling thread, so its effects can be checked as soon as
  // this returns. Posted input needs plat::MainPump instead.
  static intptr_t Msg(uint32_t msg, intptr_t w = 0, intptr_t l = 0) {
    return plat::WindowProcDispatch(kWnd, msg, w, l);
  }
  static intptr_t Command(uint32_t id) { return Msg(WM_COMMAND, id, 0); }
  static bool Checked(uint32_t id) {
    return plat::MenuState(MenuHandle.load(), id, plat::MF_BYCOMMAND) & plat::MF_CHECKED;
  }
};

}  // namespace

TEST_F(WndProcTest, KeysCountRepeatsButTriggerOnceAndShiftHasItsOwnTable) {
  const int vk = 'A';
  // The low 16 bits of lParam hold the repeat count and bit 30 says the key was already down. The
  // first message sets the trigger and counts 1; the second adds 3, which makes 4.
  Msg(plat::WM_KEYDOWN, vk, 1);
  Msg(plat::WM_KEYDOWN, vk, (intptr_t{1} << 30) | 3);  // auto-repeat, 3 repeats
  EXPECT_EQ(KeyTrigTable[vk], 1);
  EXPECT_EQ(KeyCountTable[vk], 4);
  KeyTrigTable[vk] = 0;
  // 4 + 300 would pass the ceiling, so the count stops at 255. The trigger was cleared by hand and
  // stays 0, because bit 30 marks this as a repeat and not a new press.
  Msg(plat::WM_KEYDOWN, vk, (intptr_t{1} << 30) | 300);
  EXPECT_EQ(KeyTrigTable[vk], 0);
  EXPECT_EQ(KeyCountTable[vk], 255);
  hl::KeyAsyncSet(VK_SHIFT, true);
  Msg(plat::WM_KEYDOWN, 'B', 2);
  EXPECT_EQ(KeyShiftCountTable['B'], 2);
  EXPECT_EQ(KeyCountTable['B'], 0);
  EXPECT_EQ(KeyAnyFlag & 1, 1u);
  EXPECT_EQ(LastInputTick, plat::TickCount());
}

TEST_F(WndProcTest, ShiftCountsAsItWasWhenTheKeyWentDownNotWhenItIsHandled) {
  struct Case {
    int vk;
    bool shiftWithKey, shiftWhenHandled;
  } cases[] = {
      {'D', true, false},  // Shift let go before the posted key-down is handled
      {'E', false, true},  // Shift pressed after the key
      {'F', true, true},
  };
  for (const Case& c : cases) {
    // The event carries its own Shift state, and the live state is then set, possibly to the
    // opposite, before the pump delivers the key. For 'D' the event says down and the live state
    // says up, and the count must go to the Shift table.
    hl::KeyEventPost(c.vk, true, c.shiftWithKey ? plat::KEYMOD_SHIFT : 0);
    hl::KeyAsyncSet(VK_SHIFT, c.shiftWhenHandled);
    plat::MainPump();
    EXPECT_EQ(KeyShiftCountTable[c.vk], c.shiftWithKey ? 1 : 0) << char(c.vk);
    EXPECT_EQ(KeyCountTable[c.vk], c.shiftWithKey ? 0 : 1) << char(c.vk);
    hl::KeyAsyncSet(c.vk, false);
  }
  // A key scrolls a page as Shift was with it.
  VScrollShown = 1;
  g_layout.clear();
  hl::KeyEventPost(VK_NEXT, true, plat::KEYMOD_SHIFT);
  hl::KeyAsyncSet(VK_SHIFT, false);
  plat::MainPump();
  // SB_BOTTOM is the Shift form of this key; SB_PAGEDOWN here would mean that the live Shift
  // state, already up, had been used.
  EXPECT_EQ(g_layout, (std::vector<enginetest::PostedMsg>{{plat::WM_VSCROLL, SB_BOTTOM, 0}}));
  hl::KeyAsyncSet(VK_NEXT, false);
}

TEST_F(WndProcTest, AKeyIsNotRecordedWhileTheKeyTablesAreHeld) {
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    plat::MutexWait(KeyMutex.load(), plat::WAIT_INFINITE);
    held = true;
    while (!release) std::this_thread::yield();
    plat::MutexRelease(KeyMutex.load());
  });
  while (!held) std::this_thread::yield();
  // The other thread keeps KeyMutex until this call has returned, so the procedure must give up
  // waiting by itself and drop the key. An endless wait would hang the test.
  Msg(plat::WM_KEYDOWN, 'C', 1);
  release = true;
  other.join();
  EXPECT_EQ(KeyTrigTable['C'], 0);
}

TEST_F(WndProcTest, AnyKeyOrPressStopsSkipMode) {
  // Each row pairs a press message with the latches and held flag it must set and the release that
  // clears the flag. The right button uses the double-click message, which has to count as a press
  // too.
  struct Case {
    uint32_t msg;
    const std::atomic<int32_t>* click;
    const std::atomic<int32_t>* jump;
    const std::atomic<int32_t>* held;
    uint32_t up;
  } cases[] = {
      {plat::WM_LBUTTONDOWN, &LClickFlag, &LClickJumpFlag, &LButtonHeld, plat::WM_LBUTTONUP},
      {plat::WM_RBUTTONDBLCLK, &RClickFlag, &RClickJumpFlag, &RButtonHeld, plat::WM_RBUTTONUP},
      {plat::WM_MBUTTONDOWN, &MClickFlag, &MClickJumpFlag, &MButtonHeld, plat::WM_MBUTTONUP},
  };
  SysSkipEnable = 1;
  for (const Case& c : cases) {
    SysSkipOn = 1;
    // Moving the clock first shows that this press stamps LastInputTick; otherwise the stamp of
    // the previous row would pass as well.
    plat::ClockAdvance(10);
    Msg(c.msg);
    EXPECT_EQ(SysSkipOn, 0);
    EXPECT_EQ(c.click->load() & 1, 1);
    EXPECT_EQ(c.jump->load() & 1, 1);
    EXPECT_EQ(c.held->load(), 1);
    EXPECT_EQ(LastInputTick, plat::TickCount());
    Msg(c.up);
    EXPECT_EQ(c.held->load(), 0);
    EXPECT_EQ(c.click->load() & 1, 1);  // readers clear latches, not the release
  }
  SysSkipOn = 1;
  Msg(plat::WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(SysSkipOn, 0);
}

TEST_F(WndProcTest, ScrollKeys) {
  // The v and h columns say which scroll bars are shown, and a key sends only to those. Home with
  // both bars sends the vertical message first, then the horizontal one; End with just the
  // horizontal bar sends one.
  struct Case {
    int vk;
    bool shift, v, h;
    std::vector<enginetest::PostedMsg> want;
  } cases[] = {
      {VK_NEXT, false, true, false, {{plat::WM_VSCROLL, SB_PAGEDOWN, 0}}},
      {VK_NEXT, true, true, false, {{plat::WM_VSCROLL, SB_BOTTOM, 0}}},
      {VK_PRIOR, false, true, false, {{plat::WM_VSCROLL, SB_PAGEUP, 0}}},
      {VK_PRIOR, true, true, false, {{plat::WM_VSCROLL, SB_TOP, 0}}},
      {VK_LEFT, true, false, true, {{plat::WM_HSCROLL, SB_PAGELEFT, 0}}},
      {VK_DOWN, false, true, true, {{plat::WM_VSCROLL, SB_LINEDOWN, 0}}},
      {VK_HOME, false, true, true, {{plat::WM_VSCROLL, SB_TOP, 0}, {plat::WM_HSCROLL, SB_LEFT, 0}}},
      {VK_END, false, false, true, {{plat::WM_HSCROLL, SB_RIGHT, 0}}},
      {VK_RIGHT, false, false, false, {}},  // no bar: still 0, nothing sent
  };
  for (const Case& c : cases) {
    hl::KeyAsyncSet(VK_SHIFT, c.shift);
    VScrollShown = c.v;
    HScrollShown = c.h;
    g_layout.clear();
    EXPECT_EQ(Msg(plat::WM_KEYDOWN, c.vk, 1), 0);
    EXPECT_EQ(g_layout, c.want) << c.vk << " " << c.shift;
  }
}

TEST_F(WndProcTest, F9OpensTheDebugDialogOnlyInDebugMode) {
  // The F9 path takes the script VM's lock, so the VM has to exist; the callback given here does
  // nothing.
  ASSERT_EQ(scn::ScnInit(-1, 64, 2, [](intptr_t, int32_t, int32_t, scn::ScnOperand*, int32_t*) { return 0; }), 1);
  Msg(plat::WM_KEYDOWN, VK_F9, 1);
  EXPECT_EQ(g_dialogs, 0);
  SysFlags = SYSF_DEBUG;
  EXPECT_EQ(Msg(plat::WM_KEYDOWN, VK_F9, 1), 0);
  EXPECT_EQ(g_dialogs, 1);
  // The VM lock was given back.
  EXPECT_EQ(scn::ScnLockTimed(), plat::WAIT_OBJECT_0);
  scn::ScnUnlock(plat::WAIT_OBJECT_0);
  scn::ScnTerm();
  SysFlags = 0;
}

TEST_F(WndProcTest, MenuCommandsOfSpeedSkipCursorWheelAndSaver) {
  Command(IDM_SPEED_FAST);
  EXPECT_EQ(MessageSpeed, 1);
  EXPECT_EQ(MessageCharDelay, 16);
  EXPECT_TRUE(Checked(IDM_SPEED_FAST));
  Command(IDM_SPEED_NOWAIT);
  EXPECT_EQ(MessageCharDelay, 0);
  // One command works as a toggle: the first send sets the option and its mark, the second takes
  // the option back to 0.
  Command(IDM_CTRL_SKIP);
  EXPECT_EQ(CtrlSkipOption, 1);
  EXPECT_TRUE(Checked(IDM_CTRL_SKIP));
  Command(IDM_CTRL_SKIP);
  EXPECT_EQ(CtrlSkipOption, 0);
  // Skip on while skipping is not allowed stays off.
  EXPECT_EQ(Command(IDM_SKIP_ON), 0);
  EXPECT_EQ(SysSkipOn, 0);
  EXPECT_EQ(Command(IDM_SKIP_ENABLE), 0);
  EXPECT_EQ(SysSkipEnable, 1);
  EXPECT_EQ(Command(IDM_SKIP_ON), 0);
  EXPECT_EQ(SysSkipOn, 1);
  EXPECT_EQ(Command(IDM_SKIP_DISABLE), 1);
  EXPECT_EQ(SysSkipOn, 0);  // disabling turns skip off
  // With skipping disallowed the item that turns it on is greyed as well, so the menu does not
  // offer what the command would refuse.
  EXPECT_EQ(plat::MenuState(MenuHandle, IDM_SKIP_ON, plat::MF_BYCOMMAND) & plat::MF_GRAYED, plat::MF_GRAYED);
  Command(IDM_CURSOR_CTRL);
  EXPECT_EQ(CursorPosControl, 1);
  EXPECT_TRUE(Checked(IDM_CURSOR_CTRL));
  Command(IDM_WHEEL_SLOW1);
  EXPECT_EQ(WheelMode, 1);
  EXPECT_TRUE(Checked(IDM_WHEEL_SLOW1));
  EXPECT_EQ(Command(IDM_SAVER_OFF), 1);
  EXPECT_EQ(SaverMode, 3);
  Command(IDM_ABORT);
  EXPECT_EQ(SysAbortFlag, 1);
  EXPECT_EQ(Command(IDM_ABOUT), 1);
  EXPECT_EQ(g_dialogs, 1);
  Command(IDM_QUIT);
  // Quit just posts WM_CLOSE; asking the user and releasing things are left to the handling of
  // that message.
  std::vector<enginetest::PostedMsg> want = {{plat::WM_CLOSE, 0, 0}};
  EXPECT_EQ(enginetest::Posted(), want);
}

TEST_F(WndProcTest, SoundMenuCommandsSwitchTypes) {
  // The rows build on each other, so their order matters. Voice-off mutes music only while a voice
  // plays (voices is 1 in the first row); coming from off with no voice playing, it switches the
  // type on and mutes nothing.
  struct Case {
    uint32_t id;
    int32_t voices;
    std::vector<std::string> calls;
  } cases[] = {
      {IDM_BGM_VOICEOFF, 1, {"mute 1 1"}},                        // from on, a voice plays now
      {IDM_BGM_ON, 0, {"mute 1 0"}},                              // from voice-off
      {IDM_BGM_OFF, 0, {"off 1"}},         {IDM_BGM_OFF, 0, {}},  // no change
      {IDM_BGM_VOICEOFF, 0, {"on 1"}},                            // from off
      {IDM_VOICE_OFF, 0, {"off 2"}},       {IDM_VOICE_ON, 0, {"on 2"}}, {IDM_VOICE_ON, 0, {}},
      {IDM_SE_OFF, 0, {"off 3"}},          {IDM_SE_ON, 0, {"on 3"}},
  };
  for (const Case& c : cases) {
    g_voices = c.voices;
    g_sound.clear();
    Command(c.id);
    EXPECT_EQ(g_sound, c.calls) << c.id;
    // The mark must be right even in rows where the setting did not change and no call was made.
    EXPECT_TRUE(Checked(c.id)) << c.id;
  }
  // 1 is the voice-off mode, left by the last music command in the table.
  EXPECT_EQ(BGMMode, 1);
  EXPECT_EQ(VoiceOff, 0);
  EXPECT_EQ(SEOff, 0);
}

TEST_F(WndProcTest, SoundNoticesReachTheTableTheEndOneUnderSoundMutex) {
  // Without this SoundMutex is null, and there would be no lock for the end notice to be under.
  ASSERT_EQ(SysSyncCreate(), 1);
  snd::MixChannel ch;
  EXPECT_EQ(Msg(snd::SYSMSG_SOUND_END, 0, reinterpret_cast<intptr_t>(&ch)), 0);
  EXPECT_TRUE(g_noticeLocked);
  // An error notice carries its code in wParam and the channel in lParam. It reaches the table
  // without the mutex, unlike the end notice.
  EXPECT_EQ(Msg(snd::SYSMSG_SOUND_ERROR, snd::MIXERR_READ, reinterpret_cast<intptr_t>(&ch)), 0);
  EXPECT_FALSE(g_noticeLocked);
  Msg(snd::SYSMSG_SOUND_END, 0, 0);  // no channel: ignored
  std::vector<std::string> want = {"end 0", "error 9"};
  EXPECT_EQ(g_sound, want);
  EXPECT_FALSE(plat::MutexOwned(SoundMutex));
}

TEST_F(WndProcTest, TheSoundNoticeWaitServesASendOfTheHolder) {
  // A thread holds SoundMutex and sends to the main window before it lets
  // go: the main thread's wait for the mutex serves that send.
  plat::MainThreadSet();
  plat::MainWindowSet(kWnd);
  ASSERT_EQ(SysSyncCreate(), 1);
  std::atomic<bool> held{false};
  std::atomic<bool> sent{false};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    plat::MutexWait(SoundMutex.load(), plat::WAIT_INFINITE);
    held = true;
    // This blocks until the main thread serves the message, with SoundMutex still held. If the
    // main thread waited for the mutex without serving sends, each thread would wait for the
    // other.
    sent = plat::SendMainMessage(plat::WM_USER + 5, 0, 0);
    plat::MutexRelease(SoundMutex.load());
    done = true;
  });
  while (!held) std::this_thread::yield();
  snd::MixChannel ch;
  Msg(snd::SYSMSG_SOUND_END, 0, reinterpret_cast<intptr_t>(&ch));
  // Goes on serving until the holder has finished, so that the join below does not wait on a send
  // that is still unserved.
  plat::MainWaitServing(5000, [&] { return done.load(); });
  holder.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(g_noticeLocked);
  EXPECT_FALSE(plat::MutexOwned(SoundMutex));
}

TEST_F(WndProcTest, MouseMoveWheelAndMenuLoop) {
  ScrollX = 30;
  ScrollY = 40;
  // x is in the low word and y in the high word. Stage positions add the scroll offset: 5 + 30 =
  // 35 and 12 + 40 = 52.
  Msg(plat::WM_MOUSEMOVE, 0, (12 << 16) | 5);
  EXPECT_EQ(MouseClientX, 5);
  EXPECT_EQ(MouseClientY, 12);
  EXPECT_EQ(MouseStageX, 35);
  EXPECT_EQ(MouseStageY, 52);
  ScrollX = 0;
  ScrollY = 0;
  // The cast to 16 bits keeps the sign of -240 inside the high word. A wheel step is 120, so
  // WheelGet gives -2.
  EXPECT_EQ(Msg(plat::WM_MOUSEWHEEL, static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(-240)) << 16)),
            1);
  EXPECT_EQ(WheelGet(), -2);
  Msg(plat::WM_ENTERMENULOOP);
  EXPECT_EQ(SysModalFlag, 1);
  EXPECT_EQ(MenuLoopActive, 1);
  EXPECT_EQ(InputIdleTimeGet(), 0u);
  // Time has to pass inside the menu loop, or the check below could not tell that leaving the menu
  // counts as input.
  plat::ClockAdvance(50);
  Msg(plat::WM_EXITMENULOOP);
  EXPECT_EQ(SysModalFlag, 0);
  EXPECT_EQ(MenuLoopActive, 0);
  EXPECT_EQ(LastInputTick, plat::TickCount());
}

TEST_F(WndProcTest, AnOldWheelDriversNoticeBecomesOneStep) {
  WheelRollMsg = 0xC123;
  // Only the sign of wParam matters: 5 becomes one step of 120, not five. 0xFFFFFFFF is positive
  // as a 64-bit value, yet must be read as a 32-bit -1 and give -120.
  struct Case {
    intptr_t wParam;
    int16_t delta;
  } cases[] = {{5, 120}, {-3, -120}, {static_cast<intptr_t>(0xFFFFFFFFu), -120}};
  for (const Case& c : cases) {
    g_seen.clear();
    EXPECT_EQ(Msg(0xC123, c.wParam, 77), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, plat::WM_MOUSEWHEEL);
    EXPECT_EQ(static_cast<int16_t>((static_cast<uint32_t>(g_seen[0].wParam) >> 16) & 0xFFFF), c.delta);
    // The low word passes through unchanged: -3 arrives as 0xFFFD under the new delta.
    EXPECT_EQ(static_cast<uint32_t>(g_seen[0].wParam) & 0xFFFF, static_cast<uint32_t>(c.wParam) & 0xFFFF);
    EXPECT_EQ(g_seen[0].lParam, 77);
  }
}

TEST_F(WndProcTest, ScreenSaverRequestsFollowTheMode) {
  // In mode 2 AutoMode decides: -1 gives 0 and 0 gives 1. Mode 3 is what the saver-off menu
  // command sets, and it gives 1 here even with AutoMode at -1.
  struct Case {
    int32_t mode, autoMode;
    intptr_t result;
  } cases[] = {{1, 0, 0}, {2, -1, 0}, {2, 0, 1}, {3, -1, 1}};
  for (const Case& c : cases) {
    SaverMode = c.mode;
    AutoMode = c.autoMode;
    // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so the added 3 checks that
    // they are masked off before the comparison.
    EXPECT_EQ(Msg(plat::WM_SYSCOMMAND, SC_SCREENSAVE | 0x3), c.result) << c.mode << " " << c.autoMode;
  }
}

TEST_F(WndProcTest, CaptionBlocks) {
  const uint8_t k = 0x3C;
  // This is the key with its halves swapped, so it decodes to zero: 0xC3 swaps to 0x3C, and 0x3C ^
  // 0x3C is 0.
  const uint8_t end = 0xC3;
  // Swaps the two halves of a byte and undoes itself when applied twice. 'A' is 0x41: 0x41 ^ 0x3C
  // = 0x7D is stored as 0xD7, and decoding swaps it back to 0x7D and then gets 0x41.
  auto sw = [](uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); };
  // Text starts after the first zero byte, so leading bytes such as 0x11 and 0x22 are passed over,
  // and whatever follows the end mark is ignored.
  struct Case {
    std::vector<uint8_t> block;
    std::string caption;
  } cases[] = {
      {{0x00, end}, ""},
      {{0x00, sw('A' ^ k), sw('b' ^ k), end, sw('c' ^ k)}, "Ab"},
      {{0x11, 0x22, 0x00, sw('Z' ^ k), end}, "Z"},
      {{0x11, 0x22}, ""},                        // no zero byte inside the block
      {{0x00, sw('Q' ^ k), sw('R' ^ k)}, "QR"},  // no end mark: the block's end
  };
  for (const Case& c : cases) EXPECT_EQ(CaptionDecode(k, {c.block.data(), c.block.size()}), c.caption);
  std::string title = plat::Utf8ToSjis("クイズ");
  std::vector<uint8_t> made = CaptionBlockMake(0xA7, title);
  EXPECT_EQ(CaptionDecode(0xA7, {made.data(), made.size()}), title);
  CaptionBlock cb{made.data(), made.size()};
  Msg(SYSMSG_CAPTION_DECODE, 0x1A7, reinterpret_cast<intptr_t>(&cb));  // only the low 8 bits are the key
  EXPECT_EQ(g_caption, title);
  // 2000 encoded characters and no end mark, so it is the length limit of 1023 bytes that stops
  // the decoder.
  std::vector<uint8_t> longBlock(1 + 2000, sw('x' ^ k));
  longBlock[0] = 0;
  EXPECT_EQ(CaptionDecode(k, {longBlock.data(), longBlock.size()}).size(), 1023u);
}

TEST_F(WndProcTest, CursorMessages) {
  SysCursorTable[0] = plat::CursorStock(plat::IDC_ARROW);
  CurrentCursor = plat::CursorStock(plat::IDC_WAIT);
  EXPECT_EQ(Msg(plat::WM_SETCURSOR, kWnd, HTCLIENT), 1);  // no mouse message: the arrow
  EXPECT_EQ(plat::CursorShown(), plat::CursorStock(plat::IDC_ARROW));
  // With a mouse message in the high word of lParam, CurrentCursor is shown instead of the arrow.
  EXPECT_EQ(Msg(plat::WM_SETCURSOR, kWnd, (plat::WM_MOUSEMOVE << 16) | HTCLIENT), 1);
  EXPECT_EQ(plat::CursorShown(), plat::CursorStock(plat::IDC_WAIT));
  EXPECT_EQ(Msg(plat::WM_SETCURSOR, kWnd, 2), 0);  // not the client area: default
  CurrentCursor = plat::CursorStock(plat::IDC_HAND);
  // Applies a changed CurrentCursor at once, without waiting for the mouse to move.
  EXPECT_EQ(Msg(SYSMSG_CURSOR_SET), 1);
  EXPECT_EQ(plat::CursorShown(), plat::CursorStock(plat::IDC_HAND));
}

TEST_F(WndProcTest, PaintPresentsTheStageAndGivesUpWhileABoxIsUp) {
  ASSERT_TRUE(plat::CanvasResize(kWnd, 16, 8));
  gfx::Stage stage;
  ASSERT_NE(gfx::StageCreate(kWnd, gfx::STAGE_CREATE_FILL | 0x0000FF, 24, 0, 0, 16, 8, nullptr, 0, &stage), nullptr);
  ObjStageSet(&stage, nullptr);
  uint64_t before = hl::CanvasPresentCount();
  EXPECT_EQ(Msg(plat::WM_PAINT), 0);
  EXPECT_EQ(hl::CanvasPresentCount(), before + 1);
  // A paint that kept the stage mutex would block other threads that draw.
  EXPECT_FALSE(plat::MutexOwned(stage.mutex));
  // Another thread holds the stage while a box is up: nothing is drawn.
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    gfx::StageLock(&stage);
    held = true;
    while (!release) std::this_thread::yield();
    gfx::StageUnlock(&stage);
  });
  while (!held) std::this_thread::yield();
  // The stage is let go only after the paint has returned, so with a box up the paint must give up
  // on the lock rather than wait for it.
  ErrorBoxUp = 1;
  EXPECT_EQ(Msg(plat::WM_PAINT), 0);
  ErrorBoxUp = 0;
  release = true;
  other.join();
  EXPECT_EQ(hl::CanvasPresentCount(), before + 1);
  // The engine's pointer to this local stage is cleared before the stage is destroyed.
  ObjStageSet(nullptr, nullptr);
  gfx::StageDestroy(&stage);
  plat::CanvasRemove(kWnd);
}

TEST_F(WndProcTest, PaletteMessages) {
  EXPECT_EQ(Msg(plat::WM_PALETTECHANGED, kWnd), 0);  // from this window itself
  AppActive = 0;
  EXPECT_EQ(Msg(plat::WM_QUERYNEWPALETTE), 1);
  EXPECT_EQ(PaletteRealizePending, 1);  // not in front: realised again next time
  AppActive = 1;
  // The change comes from another window while the application is in front, so the palette is
  // realised and the pending flag cleared. With nothing pending, the query after it returns 0.
  EXPECT_EQ(Msg(plat::WM_PALETTECHANGED, 0x99), 1);
  EXPECT_EQ(PaletteRealizePending, 0);
  EXPECT_EQ(Msg(plat::WM_QUERYNEWPALETTE), 0);
}

TEST_F(WndProcTest, ActivationSuspendsAndLeavesFullScreen) {
  ASSERT_EQ(SysSyncCreate(), 1);
  // Monitor 0 counts as full screen, so losing activation also has to send the command for window
  // mode.
  FullScreenMonitor = 0;
  Msg(plat::WM_ACTIVATEAPP, 0);
  EXPECT_EQ(AppActive, 0);
  EXPECT_EQ(SoundSuspended, 1);
  std::vector<enginetest::PostedMsg> want = {{WM_COMMAND, IDM_WINDOW_MODE, 0}};
  EXPECT_EQ(g_layout, want);
  // A restore of a minimised window does not resume.
  hl::WindowStateSet(kWnd, true, 0, 0);
  Msg(plat::WM_ACTIVATE, 1);
  EXPECT_EQ(AppActive, 0);
  // The same activation message resumes the application and its sound once the window is no longer
  // minimised.
  hl::WindowStateSet(kWnd, false, 640, 480);
  Msg(plat::WM_ACTIVATE, 1);
  EXPECT_EQ(AppActive, 1);
  EXPECT_EQ(SoundSuspended, 0);
}

TEST_F(WndProcTest, CreateBuildsTheMutexesOpensTheMixerAndSetsTheCaption) {
  qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "CORAL"; });
  MasterVolume = 8;
  EXPECT_EQ(Msg(plat::WM_CREATE), 0);
  EXPECT_EQ(g_caption, "CORAL");
  EXPECT_NE(SoundMutex.load(), nullptr);
  EXPECT_NE(KeyMutex.load(), nullptr);
  snd::MixInfo info{};
  ASSERT_EQ(snd::MixGetInfo(&info, sizeof info), 1);
  EXPECT_EQ(info.open, 1);
  // The setting 8 becomes 136 on the mixer's own scale, while MasterVolume itself keeps its value.
  EXPECT_EQ(snd::MixGetVolume(nullptr), 136);
  EXPECT_EQ(MasterVolume, 8);
  EXPECT_EQ(SoundAvailable, 1);
  EXPECT_TRUE(Checked(IDM_SPEED_SLOW));
  EXPECT_TRUE(hl::BoxRecords().empty());
  ASSERT_FALSE(g_layout.empty());
  EXPECT_EQ(g_layout.back().msg, plat::WM_CREATE);
}

TEST_F(WndProcTest, CreateWithoutAWaveDeviceRunsSilently) {
  hl::AudioSinkSetDevices(0);
  EXPECT_EQ(Msg(plat::WM_CREATE), 0);
  EXPECT_TRUE(hl::BoxRecords().empty());
  EXPECT_EQ(SoundAvailable, 0);
  // With no device the three sound types are switched off as if from the menu; for music, 2 is the
  // off mode.
  EXPECT_EQ(BGMMode, 2);
  EXPECT_EQ(VoiceOff, 1);
  EXPECT_EQ(SEOff, 1);
  hl::AudioSinkSetDevices(1);
  // Another mixer failure is reported.
  snd::MixClose();
  // The first WM_CREATE made the mutexes and tried the mixer, so both are closed to let the second
  // one start from nothing.
  SysSyncClose();
  hl::AudioSinkFailOpen(plat::AUDIO_ERR_ALLOCATED);
  // The failure is shown in a box, but creation still succeeds and the window lives on without
  // sound.
  EXPECT_EQ(Msg(plat::WM_CREATE), 0);
  hl::AudioSinkFailOpen(plat::AUDIO_OK);
  ASSERT_EQ(hl::BoxRecords().size(), 1u);
  EXPECT_EQ(hl::BoxRecords()[0].style, plat::MB_ICONEXCLAMATION);
}

TEST_F(WndProcTest, CreateFailsWhenTheScreenCannotBeMade) {
  SysScreenInitHook = ScreenInitFails;
  EXPECT_EQ(Msg(plat::WM_CREATE), -1);
  // A failed creation must leave neither mutexes nor an open mixer behind.
  EXPECT_EQ(SoundMutex.load(), nullptr);
  snd::MixInfo info{};
  snd::MixGetInfo(&info, sizeof info);
  EXPECT_EQ(info.open, 0);
}

TEST_F(WndProcTest, CloseAsksThenReleasesAndQuitsWithZero) {
  plat::MainThreadSet();
  plat::MainWindowSet(kWnd);
  ASSERT_EQ(Msg(plat::WM_CREATE), 0);
  hl::BoxScript({plat::IDNO});
  EXPECT_EQ(Msg(plat::WM_CLOSE), 0);
  // Answering No leaves all as it was: no quit flag, and the mutexes still exist.
  EXPECT_EQ(SysQuitFlag, 0);
  EXPECT_NE(SoundMutex.load(), nullptr);
  hl::BoxScript({plat::IDYES});
  EXPECT_EQ(Msg(plat::WM_CLOSE), 0);
  EXPECT_EQ(SysQuitFlag, 1);
  EXPECT_TRUE(plat::MainQuitting());
  EXPECT_EQ(SoundMutex.load(), nullptr);
  EXPECT_EQ(KeyMutex.load(), nullptr);
  snd::MixInfo info{};
  snd::MixGetInfo(&info, sizeof info);
  EXPECT_EQ(info.open, 0);
  // Two WM_CLOSE messages went in but the pair appears once, so the refused close never reached
  // the closing notice.
  std::vector<enginetest::PostedMsg> want = {{SYSMSG_CLOSING, 0, 0}, {plat::WM_DESTROY, 0, 0}};
  EXPECT_EQ(g_seen, want);
  EXPECT_EQ(hl::BoxRecords().size(), 2u);
  EXPECT_EQ(plat::MainLoopRun(), 0);
}

TEST_F(WndProcTest, CloseWithAnExitCodeAsksNothingAndQuitsWithIt) {
  plat::MainThreadSet();
  ASSERT_EQ(Msg(plat::WM_CREATE), 0);
  // A non-zero exit code stands for a decision already made: the close skips the question and the
  // code becomes the result of the main loop.
  SysExitCode = 5;
  Msg(plat::WM_CLOSE);
  EXPECT_TRUE(hl::BoxRecords().empty());
  EXPECT_EQ(plat::MainLoopRun(), 5);
}

namespace {
plat::Event* g_hold = nullptr;
std::atomic<bool> g_heldDone{false};
// Stays in the scene until the test sets g_hold. g_heldDone then tells the test that the event is
// no longer waited on and can be destroyed.
void HeldScene(plat::Hwnd) {
  plat::EventWait(g_hold, plat::WAIT_INFINITE);
  g_heldDone = true;
}
SceneProc HeldLookup(int32_t) { return HeldScene; }
}  // namespace

TEST_F(WndProcTest, CloseLeavesWhatAStuckSceneMayStillUse) {
  ASSERT_EQ(Msg(plat::WM_CREATE), 0);
  g_hold = plat::EventCreate(true, false);
  g_heldDone = false;
  SceneProcLookupHook = HeldLookup;
  // A limit of 20 makes the close give up on the scene thread quickly; the normal value is put
  // back further down.
  SceneThreadWaitLimit = 20;
  ASSERT_EQ(SceneStart(kWnd, 1), 0);
  ASSERT_NE(SceneThread.load(), nullptr);
  SysQuitFlag = 1;  // already quitting: no confirmation
  Msg(plat::WM_CLOSE);
  // One thread outlived its wait, so the mutexes and the mixer it may still use are left in place.
  EXPECT_EQ(SysThreadsKept, 1);
  EXPECT_NE(SoundMutex.load(), nullptr);
  snd::MixInfo info{};
  snd::MixGetInfo(&info, sizeof info);
  EXPECT_EQ(info.open, 1);
  // The scene ends by itself later; its record goes with it.
  plat::EventSet(g_hold);
  SceneThreadWaitLimit = SCENE_THREAD_WAIT;
  SceneProcLookupHook = nullptr;
  // Waits for the scene in steps of 2 ms, 2500 at most, which is about five seconds.
  for (int i = 0; i < 2500 && !g_heldDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(g_heldDone);
  plat::EventDestroy(g_hold);
  SysThreadsKept = 0;
}

// The mixer's output thread held up in a mix past the close's wait for it:
// counted as a thread the close kept, so the engine mutexes stay, as for a
// scene thread that will not end.
TEST_F(WndProcTest, CloseLeavesWhatAMixerThreadThatOutlivesItsJoinMayUse) {
  ASSERT_EQ(Msg(plat::WM_CREATE), 0);
  // The mixer's internal mutex exists once WM_CREATE has opened the mixer. Holding it from another
  // thread stalls the real output thread.
  plat::Mutex* mix = snd::mixint::State().mixMutex;
  ASSERT_NE(mix, nullptr);
  plat::Event* release = plat::EventCreate(true, false);
  plat::Event* held = plat::EventCreate(true, false);
  std::thread output([&] {
    plat::MutexGuard g(mix, 1000);
    plat::EventSet(held);
    plat::EventWait(release, 5000);
  });
  // The close must not start until the mutex is really taken, or the mixer's threads could end in
  // time.
  ASSERT_EQ(plat::EventWait(held, 5000), plat::WAIT_OBJECT_0);
  snd::mixint::ThreadWaitLimit = 20;
  SysQuitFlag = 1;  // already quitting: no confirmation
  Msg(plat::WM_CLOSE);
  snd::mixint::ThreadWaitLimit = snd::mixint::kThreadWaitMs;
  EXPECT_EQ(SysThreadsKept, 2);  // both of the mixer's threads stay
  EXPECT_NE(SoundMutex.load(), nullptr);
  EXPECT_NE(KeyMutex.load(), nullptr);
  plat::EventSet(release);
  output.join();
  // With the mutex free and the normal wait limit back, a second close can finish what the first
  // had to leave.
  EXPECT_EQ(snd::MixClose(), 0);
  plat::EventDestroy(release);
  plat::EventDestroy(held);
  SysThreadsKept = 0;
}

TEST_F(WndProcTest, InputStateStartValuesAndKeyCodesOutOfRange) {
  // State is first moved away from its start values, so the checks after the reset cannot pass by
  // chance.
  ClickPut(MOUSE_LEFT);
  ClickJumpPut(MOUSE_MIDDLE);
  MouseStageX = 3;
  MenuLoopActive = 1;
  plat::ClockAdvance(9);
  InputStateReset();
  EXPECT_EQ(LClickFlag, 0);
  EXPECT_EQ(MClickJumpFlag, 0);
  EXPECT_EQ(MouseStageX, -1);
  EXPECT_EQ(MouseClientY, -1);
  EXPECT_EQ(MenuLoopActive, 0);
  EXPECT_EQ(LastInputTick, plat::TickCount());
  // The key tables take codes 0 to 255, so 256 and -1 lie just outside and are refused. Through
  // the procedure such a key returns 0 and leaves KeyAnyFlag clear.
  EXPECT_FALSE(KeyDownRecord(256, 1, false));
  EXPECT_FALSE(KeyDownRecord(-1, 1, false));
  EXPECT_EQ(Msg(plat::WM_KEYDOWN, 300, 1), 0);
  EXPECT_EQ(KeyAnyFlag, 0u);
  // After the quit flag a key only counts as input.
  SysQuitFlag = 1;
  SysSkipOn = 1;
  // With the quit flag set the key reaches no table, and skip mode, which a key otherwise stops,
  // stays on.
  Msg(plat::WM_KEYDOWN, 'Q', 1);
  EXPECT_EQ(KeyTrigTable['Q'], 0);
  EXPECT_EQ(SysSkipOn, 1);
}

TEST_F(WndProcTest, AChoiceFromTheMenuBarRunsItsCommand) {
  plat::MenuBarSet(kWnd, MenuHandle.load());
  plat::MainWindowSet(kWnd);
  SpeedMenuUpdate();
  EXPECT_FALSE(hl::MenuChoose(kWnd, IDM_SPEED_SLOW));  // the marked speed cannot be chosen again
  ASSERT_TRUE(hl::MenuChoose(kWnd, IDM_SPEED_FAST));
  // The choice only queues the command; the pump delivers it. After that the speed marks have
  // moved, so Fast is now refused and Slow can be chosen.
  plat::MainPump();
  EXPECT_EQ(MessageSpeed, 1);
  EXPECT_EQ(SysModalFlag, 0);
  EXPECT_EQ(MenuLoopActive, 0);
  EXPECT_FALSE(hl::MenuChoose(kWnd, IDM_SPEED_FAST));
  EXPECT_TRUE(hl::MenuChoose(kWnd, IDM_SPEED_SLOW));
}

namespace {

// Every press, key, wheel and pointer move wakes a screen that waits for
// input (a release is nothing a screen reacts to); a wait with none
// runs out; on the manual clock the wait moves the clock on instead.
TEST_F(WndProcTest, InputMessagesWakeTheWaitForInput) {
  // Real time is needed here, since on the manual clock a wait without input moves the clock on
  // instead of sleeping.
  plat::ClockManual(false);
  const struct {
    uint32_t msg;
    intptr_t w, l;
  } messages[] = {{plat::WM_KEYDOWN, VK_ESCAPE, 1},
                  {plat::WM_LBUTTONDOWN, 0, 0},
                  {plat::WM_RBUTTONDOWN, 0, 0},
                  {plat::WM_MOUSEMOVE, 0, (20 << 16) | 10},
                  {plat::WM_MOUSEWHEEL, 120 << 16, 0}};
  for (const auto& m : messages) {
    SCOPED_TRACE(m.msg);
    // Uses up a wake left by earlier input, which would otherwise satisfy the wait below without
    // this message.
    InputEventWait(0);  // what came before
    Msg(m.msg, m.w, m.l);
    EXPECT_EQ(InputEventWait(10000), 1);
  }
  // The last wait used up the wake, so with no new input this one runs out.
  EXPECT_EQ(InputEventWait(1), 0);
  plat::ClockManual(true, 1000);
  EXPECT_EQ(InputEventWait(250), 0);
  EXPECT_EQ(plat::TickCount(), 1250u);
}

// A screen asleep on the input event reads, each time it wakes, what a pass
// reads; the procedure wakes it only once the input is recorded, so nothing
// waits for the screen's next look. Each message is held after the skip-mode
// command it sends (which wakes the screen too) until the screen has read
// once more or is idle: a wake before the record finds nothing, and without
// a wake after the record the screen sleeps on.
std::atomic<int32_t> g_reads{0};
TEST_F(WndProcTest, ASleepingScreenFindsTheInputThatWokeIt) {
  plat::ClockManual(false);
  const struct {
    const char* name;
    uint32_t msg;
    intptr_t w, l;
    bool (*read)();
  } cases[] = {
      {"key", plat::WM_KEYDOWN, VK_ESCAPE, 1, [] { return KeyTrigGet(VK_ESCAPE) != 0; }},
      {"left press", plat::WM_LBUTTONDOWN, 0, 0, [] { return ClickTake(MOUSE_LEFT) != 0; }},
      {"right press", plat::WM_RBUTTONDOWN, 0, 0, [] { return ClickTake(MOUSE_RIGHT) != 0; }},
      {"move", plat::WM_MOUSEMOVE, 0, (20 << 16) | 10,
       [] { return MouseStageX.load() == 10 && MouseStageY.load() == 20; }},
      {"wheel", plat::WM_MOUSEWHEEL, 120 << 16, 0, [] { return WheelGet() == 1; }},
  };
  // The hook is a plain function pointer, so the lambda cannot capture, and the read counter has
  // to be a global.
  g_afterSkipOff = [] {
    const int32_t before = g_reads.load();
    // If the screen is not woken by the skip-mode command there will be no further read, so after
    // 300 ms the message goes on anyway.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (g_reads.load() == before && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set off the target, so the position 10, 20 can only come from this row's move.
    MouseStageX = -1;
    MouseStageY = -1;
    InputClear(INPUT_CLICKS | INPUT_KEYS | INPUT_WHEEL);
    InputEventWait(0);  // what came before
    std::atomic<bool> found{false};
    std::thread screen([&] {
      // A wait of 3000 ms without a wake ends the loop with found still false, so a missed wake
      // fails the test instead of hanging it.
      while (InputEventWait(3000) == 1) {
        const bool got = c.read();
        // Counted after the read, so the held message goes on only when the screen has really
        // looked.
        ++g_reads;
        if (got) {
          found = true;
          return;
        }
      }
    });
    Msg(c.msg, c.w, c.l);
    screen.join();
    EXPECT_TRUE(found.load());
  }
  g_afterSkipOff = nullptr;
}

}  // namespace
