#include "engine/wndproc.h"

#include <string>

#include "base/error.h"
#include "engine/arcsearch.h"
#include "engine/cursor.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/keys.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "gfx/screen.h"
#include "gfx/stage.h"
#include "platform/acm.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/frame.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "scn/state.h"
#include "snd/mix.h"
#include "snd/wave.h"

namespace engine {

namespace {
constexpr int32_t kPaletteRealizeStart = 1;
}  // namespace

std::atomic<int32_t> PaletteRealizePending{kPaletteRealizeStart};

void WndProcStateReset() { PaletteRealizePending = kPaletteRealizeStart; }
const SoundTableOps SoundTableOpsEngine = {SoundNotice, SoundTypeOn, SoundTypeOff, SoundMuteAll, SoundVoiceCountGet};

namespace {

using plat::WindowProcDefault;

constexpr int32_t kSiteSyncCreate = 25317;
constexpr uint8_t kCaptionKey = 0xA7;
constexpr size_t kCaptionMax = 1023;

uint32_t LoWord(intptr_t v) { return static_cast<uint32_t>(v) & 0xFFFF; }
uint32_t HiWord(intptr_t v) { return (static_cast<uint32_t>(v) >> 16) & 0xFFFF; }
uint8_t Swap(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }

// A message that only counts as input: its time, and a wake for a waiting
// screen.
void InputTick() {
  LastInputTick = plat::TickCount();
  InputEventSignal();
}

// The time of an input that is recorded next. The wake comes after the
// record (InputEventSignal): a screen woken earlier would find nothing and
// sleep on past it.
void InputTimeSet() { LastInputTick = plat::TickCount(); }

// A message to this window from its own procedure runs the chain at once.
intptr_t SendSelf(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  return plat::WindowProcDispatch(wnd, msg, wParam, lParam);
}

// Any input stops skip mode (the menu command, unless the program quits).
void SkipModeOff(plat::Hwnd wnd) {
  if (SysQuitFlag.load() == 1) return;
  SendSelf(wnd, WM_COMMAND, IDM_SKIP_OFF, 0);
}

// Lets another part handle a message; true with its result when it did.
bool Hooked(const std::atomic<MsgHookProc>& slot, plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam,
            intptr_t& result) {
  MsgHookProc p = slot.load();
  if (!p) return false;
  int32_t handled = 0;
  intptr_t r = p(wnd, msg, wParam, lParam, &handled);
  if (handled != 1) return false;
  result = r;
  return true;
}

intptr_t CallDialog(const std::atomic<DialogHookProc>& slot, plat::Hwnd wnd) {
  DialogHookProc p = slot.load();
  return p ? p(wnd) : 0;
}

const SoundTableOps* Sound() { return SoundTableHook.load(); }
void SoundTypeOn(plat::Hwnd wnd, int32_t type) {
  if (auto* s = Sound(); s && s->typeOn) s->typeOn(wnd, type);
}
void SoundTypeOff(plat::Hwnd wnd, int32_t type) {
  if (auto* s = Sound(); s && s->typeOff) s->typeOff(wnd, type);
}
void SoundMuteAll(int32_t type, int32_t on) {
  if (auto* s = Sound(); s && s->muteAll) s->muteAll(type, on);
}
int32_t VoicesPlaying() {
  auto* s = Sound();
  return s && s->voiceCount ? s->voiceCount() : 0;
}

void Box(plat::Hwnd wnd, int32_t site, const char* utf8) {
  std::string text = plat::Utf8ToSjis(utf8);
  base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, site, text.c_str());
}

// --- WM_CREATE, WM_CLOSE, WM_DESTROY ---------------------------------------

intptr_t OnCreate(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  std::vector<uint8_t> block = CaptionBlockMake(kCaptionKey, GameConfigGet().title);
  CaptionBlock cb{block.data(), block.size()};
  SendSelf(wnd, SYSMSG_CAPTION_DECODE, kCaptionKey, reinterpret_cast<intptr_t>(&cb));
  if (SysSyncCreate() != 1) {
    Box(wnd, kSiteSyncCreate, "同期オブジェクトが作成できませんでした。\n");
    return -1;
  }
  if (ScreenInitProc init = SysScreenInitHook.load(); init && init(wnd) != 1) {
    // No other thread exists yet: what was made goes again.
    SysSyncClose();
    return -1;
  }
  SpeedMenuUpdate();
  CursorCtrlMenuUpdate();
  WheelMenuUpdate();

  snd::WAVEFORMATEX format{};
  snd::WaveMakePcmFormat(&format, 44100, 16, 1);
  if (snd::MixOpen(wnd, snd::MIX_DEFAULT_DEVICE, &format, snd::kWaveFormatExSize) == 1) {
    // The master volume is a software gain kept in the settings: the device
    // takes it, and reading it back keeps the value in the device's steps.
    snd::MixSetVolume(nullptr, MasterVolume.load() * 17);
    SoundMenuInit(1);
    int v = snd::MixGetVolume(nullptr);
    if (v >= 0) MasterVolume = v / 16;
  } else {
    uint32_t deviceResult = 0;
    int32_t err = snd::MixGetLastError(&deviceResult);
    if (err != snd::MIXERR_NODEVICE)
      plat::MessageBox(wnd, snd::MixErrorText(err, deviceResult), GameConfigGet().title, plat::MB_ICONEXCLAMATION);
    SoundMenuInit(0);
  }
  intptr_t r = 0;
  Hooked(LayoutMsgHook, wnd, plat::WM_CREATE, wParam, lParam, r);
  InputTick();
  return WindowProcDefault(wnd, plat::WM_CREATE, wParam, lParam);
}

intptr_t OnClose(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  // A window destroyed from outside cannot stay: nobody is asked.
  if (SysQuitFlag.load() != 1 && SysExitCode.load() == -1 && !plat::FrameLost(wnd) && ExitConfirm(wnd) != 1) return 0;
  SysQuitFlag = 1;
  InputEventSignal();  // a screen waiting for input sees the flag now
  // Sends of other threads fail from now on, so a scene thread blocked in
  // one ends instead of opening boxes during the close.
  plat::MainQuittingSet(true);
  // The game answers the number of its workers it had to leave running.
  SysThreadsKeep(static_cast<int32_t>(SendSelf(wnd, SYSMSG_CLOSING, 0, 0)), nullptr, 0);
  SceneThreadStop();
  intptr_t r = 0;
  Hooked(LayoutMsgHook, wnd, plat::WM_CLOSE, wParam, lParam, r);
  // A thread that did not end (the scene thread, a worker of the game) may
  // still use the mixer, the mutexes and the archives: they stay, and
  // shut-down ends the process.
  if (SysThreadsKept.load() == 0) SysCloseRelease();
  return WindowProcDefault(wnd, plat::WM_CLOSE, wParam, lParam);
}

intptr_t OnDestroy() {
  // A normal quit exits with 0, else with the code the game asked for.
  int32_t code = SysExitCode.load();
  plat::PostMainMessage(plat::WM_QUIT, code == -1 ? 0 : code, 0);
  return 0;
}

// --- Layout and activation -----------------------------------------------

// The messages of the window's size and frame go to the layout first.
intptr_t OnLayout(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  intptr_t r = 0;
  if (Hooked(LayoutMsgHook, wnd, msg, wParam, lParam, r)) return r;
  switch (msg) {
    case plat::WM_SIZE:
      Hooked(MovieMsgHook, wnd, msg, wParam, lParam, r);
      return WindowProcDefault(wnd, msg, wParam, lParam);
    case plat::WM_ERASEBKGND:
      return 1;
    case plat::WM_HSCROLL:
    case plat::WM_VSCROLL:
      return 0;
    default:
      return WindowProcDefault(wnd, msg, wParam, lParam);
  }
}

// The sound follows the window's activation; a full screen becomes a window
// when the program is left.
intptr_t OnActivate(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (msg == plat::WM_ACTIVATE) {
    if (LoWord(wParam) != WA_INACTIVE && !plat::WindowIconic(wnd)) SoundActivate(wnd);
  } else if (wParam == 0) {
    SoundDeactivate(wnd);
    if (FullScreenMonitor.load() != -1) SendSelf(wnd, WM_COMMAND, IDM_WINDOW_MODE, 0);
  } else if (!plat::WindowIconic(wnd)) {
    SoundActivate(wnd);
  }
  return WindowProcDefault(wnd, msg, wParam, lParam);
}

// --- Input -----------------------------------------------------------------

// An old wheel driver's notice becomes one wheel step.
intptr_t OnWheelRoll(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  uint32_t delta = HiWord(wParam) == 0 ? 120u : static_cast<uint16_t>(-120);
  intptr_t w = static_cast<intptr_t>((delta << 16) | LoWord(wParam));
  return SendSelf(wnd, plat::WM_MOUSEWHEEL, w, lParam);
}

// Input on the frame, and system keys: they only count as input.
intptr_t OnFrameInput(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  InputTick();
  return WindowProcDefault(wnd, msg, wParam, lParam);
}

// One scroll message for a scroll key, when its bar is shown. Every scroll
// key returns 0 whether or not a bar is shown.
bool ScrollKey(plat::Hwnd wnd, int vk, bool shift) {
  bool v = VScrollShown.load() != 0;
  bool h = HScrollShown.load() != 0;
  auto vs = [&](intptr_t code) {
    if (v) SendSelf(wnd, plat::WM_VSCROLL, code, 0);
  };
  auto hs = [&](intptr_t code) {
    if (h) SendSelf(wnd, plat::WM_HSCROLL, code, 0);
  };
  switch (vk) {
    case VK_LEFT:
      hs(shift ? SB_PAGELEFT : SB_LINELEFT);
      return true;
    case VK_RIGHT:
      hs(shift ? SB_PAGERIGHT : SB_LINERIGHT);
      return true;
    case VK_UP:
      vs(shift ? SB_PAGEUP : SB_LINEUP);
      return true;
    case VK_DOWN:
      vs(shift ? SB_PAGEDOWN : SB_LINEDOWN);
      return true;
    case VK_PRIOR:
      vs(shift ? SB_TOP : SB_PAGEUP);
      return true;
    case VK_NEXT:
      vs(shift ? SB_BOTTOM : SB_PAGEDOWN);
      return true;
    case VK_HOME:
      vs(SB_TOP);
      hs(SB_LEFT);
      return true;
    case VK_END:
      vs(SB_BOTTOM);
      hs(SB_RIGHT);
      return true;
    default:
      return false;
  }
}

intptr_t OnKeyDown(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  if (SysQuitFlag.load() == 1) {
    InputTick();
    return WindowProcDefault(wnd, plat::WM_KEYDOWN, wParam, lParam);
  }
  InputTimeSet();
  SkipModeOff(wnd);
  int vk = static_cast<int>(wParam);
  // Shift as it was when the key went down, not now.
  bool shift = plat::KeyStateDown(VK_SHIFT);
  if (wParam >= 0 && wParam < 256) KeyDownRecord(vk, lParam, shift);
  InputEventSignal();
  if (ScrollKey(wnd, vk, shift)) return 0;
  if (vk == VK_F9 && (SysFlags.load() & SYSF_DEBUG)) {
    uint32_t lock = scn::ScnLockTimed();
    if (lock == plat::WAIT_OBJECT_0) {
      if (DialogOpenProc open = DialogOpenHook.load())
        if (DialogProc proc = DebugDialogProcHook.load()) open(DEBUG_DIALOG_ID, wnd, 1, proc);
      scn::ScnUnlock(lock);
      return 0;
    }
  }
  return WindowProcDefault(wnd, plat::WM_KEYDOWN, wParam, lParam);
}

void Press(plat::Hwnd wnd, MouseButton b) {
  InputTimeSet();
  ButtonPressRecord(b);
  InputEventSignal();
  SkipModeOff(wnd);
}

intptr_t OnMouseButton(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
      Press(wnd, MOUSE_LEFT);
      break;
    case plat::WM_RBUTTONDOWN:
    case plat::WM_RBUTTONDBLCLK:
      Press(wnd, MOUSE_RIGHT);
      break;
    case plat::WM_MBUTTONDOWN:
    case plat::WM_MBUTTONDBLCLK:
      Press(wnd, MOUSE_MIDDLE);
      break;
    case plat::WM_LBUTTONUP:
      ButtonReleaseRecord(MOUSE_LEFT);
      break;
    case plat::WM_RBUTTONUP:
      ButtonReleaseRecord(MOUSE_RIGHT);
      break;
    case plat::WM_MBUTTONUP:
      ButtonReleaseRecord(MOUSE_MIDDLE);
      break;
    default:
      break;
  }
  return WindowProcDefault(wnd, msg, wParam, lParam);
}

intptr_t OnMouseWheel(intptr_t wParam) {
  InputTimeSet();
  WheelPut(plat::TickCount(), static_cast<int16_t>(HiWord(wParam)));
  InputEventSignal();
  return 1;
}

intptr_t OnMouseMove(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  InputTimeSet();
  int32_t x = static_cast<int32_t>(LoWord(lParam));
  int32_t y = static_cast<int32_t>(HiWord(lParam));
  MouseClientX = x;
  MouseClientY = y;
  MouseStageX = x + ScrollX.load();
  MouseStageY = y + ScrollY.load();
  intptr_t r = 0;
  Hooked(LayoutMsgHook, wnd, plat::WM_MOUSEMOVE, wParam, lParam, r);
  InputEventSignal();  // after the full-screen rule, which maps the stage position its own way
  return WindowProcDefault(wnd, plat::WM_MOUSEMOVE, wParam, lParam);
}

// --- Paint, palette, cursor ------------------------------------------------

intptr_t OnPaint(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  if (intptr_t r = 0; Hooked(MovieMsgHook, wnd, plat::WM_PAINT, wParam, lParam, r)) return r;
  gfx::Stage* stage = ObjStage();
  if (!stage) return 0;
  // The lock is tried again and again; the wait keeps serving sends and
  // boxes, so a thread that holds the stage while it sends can finish.
  bool locked = false;
  plat::MainWaitServing(PAINT_LOCK_WAIT, [&] {
    if (gfx::StageLockTimed(stage, 0) == plat::WAIT_OBJECT_0) {
      locked = true;
      return true;
    }
    return ErrorBoxUp.load() != 0;
  });
  if (!locked) return 0;  // the update region is validated without drawing
  gfx::ScrnSurface* screen = SysScreen.load();
  uint32_t s = screen ? gfx::ScrnLock(screen) : plat::WAIT_TIMEOUT;
  if (!screen || gfx::ScrnPaint(wnd, screen) == 0) gfx::StagePresent(wnd, stage);
  if (screen) gfx::ScrnUnlock(screen, s);
  gfx::StageUnlock(stage);
  return 0;
}

intptr_t OnQueryNewPalette(plat::Hwnd wnd) {
  if (PaletteRealizePending.load() != 1) return 0;
  if (gfx::Stage* stage = ObjStage()) gfx::StageRealizePalette(wnd, stage);
  plat::PostMainMessage(plat::WM_PAINT, 0, 0);
  if (AppActive.load() == 1) PaletteRealizePending = 0;
  return 1;
}

intptr_t OnPalette(plat::Hwnd wnd, uint32_t msg, intptr_t wParam) {
  if (msg == plat::WM_PALETTECHANGED) {
    if (static_cast<plat::Hwnd>(wParam) == wnd) return 0;
    PaletteRealizePending = 1;
  }
  return OnQueryNewPalette(wnd);
}

intptr_t OnSetCursor(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  if (LoWord(lParam) != HTCLIENT) return WindowProcDefault(wnd, plat::WM_SETCURSOR, wParam, lParam);
  plat::Cursor c = HiWord(lParam) == 0 ? SysCursorTable[0].load() : CurrentCursor.load();
  plat::CursorShow(c);
  return c != 0 ? 1 : 0;
}

// --- Menu commands ---------------------------------------------------------

void SwitchUnderSoundMutex(auto&& fn) {
  SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
  fn();
}

// The skip switches answer the switch's old word, not the default
// processing's result.
intptr_t SkipCommand(plat::Hwnd wnd, uint32_t id) {
  const bool quitting = SysQuitFlag.load() == 1;
  switch (id) {
    case IDM_SKIP_ENABLE: {
      if (!quitting) SendSelf(wnd, WM_COMMAND, IDM_SKIP_OFF, 0);
      int32_t old = SysSkipEnable.exchange(1);
      SkipMenuEnable(wnd, 1);
      return old;
    }
    case IDM_SKIP_DISABLE:
      SkipMenuEnable(wnd, 0);
      if (!quitting) SendSelf(wnd, WM_COMMAND, IDM_SKIP_OFF, 0);
      return SysSkipEnable.exchange(0);
    case IDM_SKIP_ON:
      return SysSkipOn.exchange(SysSkipEnable.load() == 1 ? 1 : 0);
    default:  // IDM_SKIP_OFF
      return SysSkipOn.exchange(0);
  }
}

// The BGM modes: 0 on, 1 off while a voice plays, 2 off. A mode chosen again
// changes nothing.
void BGMCommand(plat::Hwnd wnd, uint32_t id) {
  switch (id) {
    case IDM_BGM_ON:
      if (BGMMode.load() != 0)
        SwitchUnderSoundMutex([&] {
          int32_t old = BGMMode.exchange(0);
          BGMMenuUpdate();
          if (old == 2)
            SoundTypeOn(wnd, SOUND_BGM);
          else if (old == 1)
            SoundMuteAll(SOUND_BGM, 0);
        });
      return;
    case IDM_BGM_VOICEOFF:
      if (BGMMode.load() != 1)
        SwitchUnderSoundMutex([&] {
          int32_t old = BGMMode.exchange(1);
          BGMMenuUpdate();
          if (old == 0 && VoicesPlaying() > 0)
            SoundMuteAll(SOUND_BGM, 1);
          else if (old == 2)
            SoundTypeOn(wnd, SOUND_BGM);
        });
      return;
    default:  // IDM_BGM_OFF
      if (BGMMode.load() != 2)
        SwitchUnderSoundMutex([&] {
          BGMMode = 2;
          BGMMenuUpdate();
          SoundTypeOff(wnd, SOUND_BGM);
        });
      return;
  }
}

// Voices or sound effects on or off.
void VoiceSECommand(plat::Hwnd wnd, uint32_t id) {
  bool voice = id == IDM_VOICE_ON || id == IDM_VOICE_OFF;
  int32_t off = (id == IDM_VOICE_OFF || id == IDM_SE_OFF) ? 1 : 0;
  std::atomic<int32_t>& word = voice ? VoiceOff : SEOff;
  if (word.load() == off) return;
  SwitchUnderSoundMutex([&] {
    word = off;
    int32_t type = voice ? SOUND_VOICE : SOUND_SE;
    if (voice)
      VoiceMenuUpdate();
    else
      SEMenuUpdate();
    if (off)
      SoundTypeOff(wnd, type);
    else
      SoundTypeOn(wnd, type);
  });
}

// The commands that set an option, quit or open a dialog; each then goes on
// to the default processing.
void OptionCommand(plat::Hwnd wnd, uint32_t id) {
  switch (id) {
    case IDM_QUIT:
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
      return;
    case IDM_ABORT:
      SysAbortFlag = 1;
      return;
    case IDM_SPEED_SLOW:
    case IDM_SPEED_FAST:
    case IDM_SPEED_NOWAIT: {
      int32_t speed = static_cast<int32_t>(id - IDM_SPEED_SLOW);
      MessageSpeed = speed;
      MessageCharDelay = kMessageSpeedDelay[speed];
      SpeedMenuUpdate();
      return;
    }
    case IDM_CTRL_SKIP:
      CtrlSkipOption = CtrlSkipOption.load() == 1 ? 0 : 1;
      SpeedMenuUpdate();
      return;
    case IDM_CURSOR_CTRL:
      CursorPosControl = CursorPosControl.load() == 1 ? 0 : 1;
      CursorCtrlMenuUpdate();
      return;
    case IDM_WHEEL_NORMAL:
    case IDM_WHEEL_SLOW1:
    case IDM_WHEEL_SLOW2:
      WheelModeSet(static_cast<int32_t>(id - IDM_WHEEL_NORMAL));
      WheelMenuUpdate();
      return;
    case IDM_BGM_ON:
    case IDM_BGM_VOICEOFF:
    case IDM_BGM_OFF:
      BGMCommand(wnd, id);
      return;
    case IDM_VOICE_ON:
    case IDM_VOICE_OFF:
    case IDM_SE_ON:
    case IDM_SE_OFF:
      VoiceSECommand(wnd, id);
      return;
    case IDM_VOLUME:
      CallDialog(VolumeDialogHook, wnd);
      return;
    case IDM_AUTOWAIT:
      CallDialog(AutoWaitDialogHook, wnd);
      return;
    default:
      return;
  }
}

// The window mode, full-screen and monitor commands belong to the layout.
bool IsLayoutCommand(uint32_t id) {
  return id == IDM_WINDOW_MODE || (id >= IDM_FULLSCREEN && id <= IDM_FULLSCREEN_LAST) || id == IDM_MONITOR_SCAN;
}

intptr_t MenuCommand(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  uint32_t id = LoWord(wParam);
  switch (id) {
    case IDM_SKIP_ENABLE:
    case IDM_SKIP_DISABLE:
    case IDM_SKIP_ON:
    case IDM_SKIP_OFF:
      return SkipCommand(wnd, id);
    case IDM_SAVER_SYSTEM:
    case IDM_SAVER_AUTOOFF:
    case IDM_SAVER_OFF:
      ScreenSaverModeSet(wnd, static_cast<int32_t>(id - IDM_SAVER_SYSTEM) + 1, 0);
      return 1;
    case IDM_ABOUT:
      CallDialog(AboutDialogHook, wnd);
      return 1;
    default:
      break;
  }
  if (IsLayoutCommand(id)) {
    intptr_t r = 0;
    Hooked(LayoutMsgHook, wnd, WM_COMMAND, wParam, lParam, r);
    if (id >= IDM_FULLSCREEN && id <= IDM_FULLSCREEN_LAST) return 0;
  } else {
    OptionCommand(wnd, id);
  }
  return WindowProcDefault(wnd, WM_COMMAND, wParam, lParam);
}

intptr_t OnCommand(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  // A command may set the abort flag or a request a waiting screen takes.
  const intptr_t result = MenuCommand(wnd, wParam, lParam);
  InputEventSignal();
  return result;
}

intptr_t OnSysCommand(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  uint32_t cmd = static_cast<uint32_t>(wParam) & 0xFFF0;
  if (cmd == SC_SCREENSAVE) {
    int32_t mode = SaverMode.load();
    if (mode == 3 || (mode == 2 && AutoMode.load() == 0)) return 1;
  } else if (cmd == SC_KEYMENU) {
    if (intptr_t r = 0; Hooked(LayoutMsgHook, wnd, plat::WM_SYSCOMMAND, wParam, lParam, r)) return r;
  }
  return WindowProcDefault(wnd, plat::WM_SYSCOMMAND, wParam, lParam);
}

// While the menu is open the program is modal; its close counts as input.
intptr_t OnMenuLoop(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (msg == plat::WM_ENTERMENULOOP) {
    SysModalFlag = 1;
    MenuLoopActive = 1;
  } else {
    InputTimeSet();
    SysModalFlag = 0;
    MenuLoopActive = 0;
    InputEventSignal();
  }
  return WindowProcDefault(wnd, msg, wParam, lParam);
}

// --- Private messages ------------------------------------------------------

intptr_t OnMovie(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (intptr_t r = 0; Hooked(MovieMsgHook, wnd, msg, wParam, lParam, r)) return r;
  return 0;
}

intptr_t OnSoundNotice(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  const SoundTableOps* ops = Sound();
  auto* channel = reinterpret_cast<snd::MixChannel*>(lParam);
  if (!ops || !ops->notice || !channel) return 0;
  int32_t err = static_cast<int32_t>(wParam);
  if (msg == snd::SYSMSG_SOUND_END) {
    // The scene thread changes the same records.
    SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
    ops->notice(wnd, msg, 0, channel);
  } else {
    ops->notice(wnd, msg, err, channel);
  }
  return 0;
}

intptr_t OnCaptionDecode(plat::Hwnd wnd, intptr_t wParam, intptr_t lParam) {
  const auto* block = reinterpret_cast<const CaptionBlock*>(lParam);
  std::string caption = block ? CaptionDecode(static_cast<uint8_t>(wParam & 0xFF), *block) : std::string();
  return SendSelf(wnd, SYSMSG_CAPTION_SET, 0, reinterpret_cast<intptr_t>(caption.c_str()));
}

intptr_t OnPrivate(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case SYSMSG_CAPTION_SET:
      return SendSelf(wnd, plat::WM_SETTEXT, wParam, lParam);
    case SYSMSG_CAPTION_DECODE:
      return OnCaptionDecode(wnd, wParam, lParam);
    case SYSMSG_CURSOR_SET:
      plat::CursorShow(CurrentCursor.load());
      return 1;
    case snd::SYSMSG_SOUND_END:
    case snd::SYSMSG_SOUND_ERROR:
      return OnSoundNotice(wnd, msg, wParam, lParam);
    case SYSMSG_SCENE_START:
      return SceneStart(wnd, static_cast<int32_t>(wParam));
    case SYSMSG_EXIT_CONFIRM:
      return ExitConfirm(wnd);
    case SYSMSG_DIALOG_OPEN: {
      DialogOpenProc open = DialogOpenHook.load();
      if (!open) return 0;
      return open(static_cast<int32_t>(LoWord(wParam)), wnd, static_cast<int32_t>(HiWord(wParam)),
                  reinterpret_cast<DialogProc>(lParam));
    }
    case SYSMSG_IME_STATUS:
      // This system has no input-method status window.
      return 1;
    default:
      return WindowProcDefault(wnd, msg, wParam, lParam);
  }
}

}  // namespace

std::string CaptionDecode(uint8_t key, const CaptionBlock& block) {
  std::string out;
  if (!block.data) return out;
  size_t i = 0;
  while (i < block.size && block.data[i] != 0) ++i;
  ++i;  // the zero byte
  uint8_t end = Swap(key);
  for (; i < block.size && block.data[i] != end && out.size() < kCaptionMax; ++i)
    out += static_cast<char>(key ^ Swap(block.data[i]));
  return out;
}

std::vector<uint8_t> CaptionBlockMake(uint8_t key, const std::string& caption) {
  std::vector<uint8_t> block = {0x43, 0x51, 0x00};
  for (char c : caption) block.push_back(Swap(static_cast<uint8_t>(static_cast<uint8_t>(c) ^ key)));
  block.push_back(Swap(key));
  return block;
}

void SysCloseRelease() {
  // A mixer thread left running may still use the mutexes and the archives,
  // as any thread the close gave up on.
  if (SoundMixerClose() > 0) return;
  SysSyncClose();
  DataArcSetAllClose();
}

void SysWndProcInstall() {
  plat::WindowProc game = WndProcHook.load();
  plat::WindowProcSet(game ? game : SysWndProcEntry, SysWndProc);
}

intptr_t SysWndProcEntry(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  return SysWndProc(wnd, msg, wParam, lParam);
}

intptr_t SysWndProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (uint32_t roll = WheelRollMsg.load(); roll != 0 && msg == roll) return OnWheelRoll(wnd, wParam, lParam);
  switch (msg) {
    case plat::WM_CREATE:
      return OnCreate(wnd, wParam, lParam);
    case plat::WM_DESTROY:
      return OnDestroy();
    case plat::WM_CLOSE:
      return OnClose(wnd, wParam, lParam);
    case plat::WM_SIZE:
    case plat::WM_SETTINGCHANGE:
    case plat::WM_DISPLAYCHANGE:
    case plat::WM_NCCALCSIZE:
    case plat::WM_ERASEBKGND:
    case plat::WM_HSCROLL:
    case plat::WM_VSCROLL:
      return OnLayout(wnd, msg, wParam, lParam);
    case plat::WM_ACTIVATE:
    case plat::WM_ACTIVATEAPP:
      return OnActivate(wnd, msg, wParam, lParam);
    case plat::WM_PAINT:
      return OnPaint(wnd, wParam, lParam);
    case plat::WM_SETCURSOR:
      return OnSetCursor(wnd, wParam, lParam);
    case plat::WM_NCMOUSEMOVE:
    case plat::WM_NCLBUTTONDOWN:
    case plat::WM_NCRBUTTONDOWN:
    case plat::WM_NCMBUTTONDOWN:
    case plat::WM_SYSKEYDOWN:
      return OnFrameInput(wnd, msg, wParam, lParam);
    case plat::WM_KEYDOWN:
      return OnKeyDown(wnd, wParam, lParam);
    case plat::WM_COMMAND:
      return OnCommand(wnd, wParam, lParam);
    case plat::WM_SYSCOMMAND:
      return OnSysCommand(wnd, wParam, lParam);
    case plat::WM_MOUSEMOVE:
      return OnMouseMove(wnd, wParam, lParam);
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
    case plat::WM_RBUTTONDOWN:
    case plat::WM_RBUTTONDBLCLK:
    case plat::WM_MBUTTONDOWN:
    case plat::WM_MBUTTONDBLCLK:
    case plat::WM_LBUTTONUP:
    case plat::WM_RBUTTONUP:
    case plat::WM_MBUTTONUP:
      return OnMouseButton(wnd, msg, wParam, lParam);
    case plat::WM_MOUSEWHEEL:
      return OnMouseWheel(wParam);
    case plat::WM_ENTERMENULOOP:
    case plat::WM_EXITMENULOOP:
      return OnMenuLoop(wnd, msg, wParam, lParam);
    case plat::WM_PALETTECHANGED:
    case plat::WM_QUERYNEWPALETTE:
      return OnPalette(wnd, msg, wParam);
    case MCIWNDM_NOTIFYMODE:
    case SYSMSG_MEDIA_NOTIFY:
    case SYSMSG_MOVIE_OPEN:
    case SYSMSG_MOVIE_CLOSE:
    case SYSMSG_MOVIE_VOLUME:
      return OnMovie(wnd, msg, wParam, lParam);
    case SYSMSG_CAPTION_SET:
    case SYSMSG_CAPTION_DECODE:
    case SYSMSG_CURSOR_SET:
    case snd::SYSMSG_SOUND_END:
    case snd::SYSMSG_SOUND_ERROR:
    case SYSMSG_SCENE_START:
    case SYSMSG_EXIT_CONFIRM:
    case SYSMSG_DIALOG_OPEN:
    case SYSMSG_IME_STATUS:
      return OnPrivate(wnd, msg, wParam, lParam);
    default:
      return WindowProcDefault(wnd, msg, wParam, lParam);
  }
}

}  // namespace engine
