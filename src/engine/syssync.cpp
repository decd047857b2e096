/*
 * Creates and closes the engine's mutexes, makes the menu follow the settings, switches the screen
 * saver, and gives up or takes back the sound device as the program loses or gains the foreground.
 * The menu updaters copy setting words into the menu, so a setting must be stored before its
 * updater runs. For sound, AppActive and MovieSoundOff decide whether the device may be taken
 * back, while SoundSuspended records that it was given up. These routines nest on SoundMutex,
 * which its holder may take again.
 */
#include "engine/syssync.h"

#include <array>
#include <string>

#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sprtfade.h"
#include "engine/stateword.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "platform/msgbox.h"
#include "snd/mix.h"

namespace engine {

std::atomic<plat::Mutex*> GraphicMutex{nullptr};
std::atomic<plat::Mutex*> SoundMutex{nullptr};
std::atomic<plat::Mutex*> SceneMutex{nullptr};
std::atomic<plat::Mutex*> MessageTableMutex{nullptr};
std::atomic<plat::Mutex*> MessageDrawMutex{nullptr};

#define SYS_SYNC_STATE(X)        \
  X(ScreenSaverSystemActive, -1) \
  X(SoundSuspended, 0)           \
  X(MovieSoundOff, 0)
SYS_SYNC_STATE(ENGINE_WORD_DEFINE)

void SysSyncStateReset() { SYS_SYNC_STATE(ENGINE_WORD_RESET) }

namespace {

// The seven in their order of creation and closing (SysSyncClose resets them).
#define SYS_MUTEXES(X) \
  X(GraphicMutex)      \
  X(SoundMutex)        \
  X(SceneMutex)        \
  X(MessageTableMutex) \
  X(WheelMutex)        \
  X(KeyMutex)          \
  X(MessageDrawMutex)
#define SYS_MUTEX_SLOT(name) &name,
// Creation and closing walk this same array of slot addresses. Its size must match the list: with
// one name fewer, the last element would be a null pointer that both loops dereference.
std::array<std::atomic<plat::Mutex*>*, 7> EngineMutexes() { return {SYS_MUTEXES(SYS_MUTEX_SLOT)}; }
#undef SYS_MUTEX_SLOT

void Check(plat::Menu menu, uint32_t id, bool on) {
  plat::MenuCheckItem(menu, id, on ? plat::MF_CHECKED : plat::MF_UNCHECKED);
}
void Enable(plat::Menu menu, uint32_t id, uint32_t state) { plat::MenuEnableItem(menu, id, state); }

// Checks the item of `ids` at `selected` and disables it; the others are
// unchecked and enabled.
template <size_t N>
void RadioMark(plat::Menu menu, const uint32_t (&ids)[N], int32_t selected) {
  // A selection outside 0..N-1 matches no index and leaves the whole group unchecked and enabled.
  for (size_t i = 0; i < N; ++i) {
    bool on = static_cast<int32_t>(i) == selected;
    Check(menu, ids[i], on);
    Enable(menu, ids[i], on ? plat::MF_DISABLED : plat::MF_ENABLED);
  }
}

template <size_t N>
void GreyAll(plat::Menu menu, const uint32_t (&ids)[N]) {
  for (uint32_t id : ids) Enable(menu, id, plat::MF_GRAYED);
}

bool HoldsSoundItem(int32_t id) {
  return id == static_cast<int32_t>(IDM_BGM_ON) || id == static_cast<int32_t>(IDM_VOICE_ON) ||
         id == static_cast<int32_t>(IDM_SE_ON);
}

// Walks the menu depth first and stops at the first sound item lying directly in it. The answer 1
// concerns this level alone: if a popup A holds a popup B with IDM_BGM_ON in it, B is greyed
// inside A, but A returns 0 and stays enabled.
int32_t SubmenuGrey(plat::Menu menu, int depth) {
  int32_t n = plat::MenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t pos = static_cast<uint32_t>(i);
    // An entry that opens a submenu is greyed by position, because it has no command id to address
    // it by. The depth limit of 16 bounds the recursion.
    if (plat::Menu sub = plat::MenuSubMenu(menu, pos)) {
      if (depth < 16 && SubmenuGrey(sub, depth + 1) == 1)
        plat::MenuEnableItem(menu, pos, plat::MF_BYPOSITION | plat::MF_GRAYED);
    } else if (HoldsSoundItem(plat::MenuItemId(menu, pos))) {
      return 1;
    }
  }
  return 0;
}

std::string ErrorCaption() {
  static const std::string& suffix = base::SjisLiteral(" エラー");
  return GameConfigGet().title + suffix;
}

}  // namespace

// --- Engine mutexes --------------------------------------------------------

int32_t SysSyncCreate() {
  for (auto* slot : EngineMutexes()) {
    plat::Mutex* m = plat::MutexCreate(false);
    // A failure part way closes the whole group, so callers find either seven mutexes or none.
    if (!m) {
      SysSyncClose();
      return 0;
    }
    // The exchange returns what the slot held before, so creating again replaces an older mutex
    // instead of leaking it.
    plat::MutexDestroy(slot->exchange(m));
  }
  // The sprite effects hold the same GraphicMutex.
  SprtFxGraphicMutex = GraphicMutex.load();
  return 1;
}

void SysSyncClose() {
  // The sprite effects' copy of the pointer is cleared first, so that it does not outlive the
  // mutex destroyed in the loop below.
  SprtFxGraphicMutex = nullptr;
  for (auto* slot : EngineMutexes()) plat::MutexDestroy(slot->exchange(nullptr));
}

uint32_t SysMutexWait(plat::Mutex* m, uint32_t ms) { return plat::MutexWaitServing(m, ms); }

// --- Menu states -----------------------------------------------------------

void SpeedMenuUpdate() {
  plat::Menu menu = MenuHandle.load();
  if (!menu) return;
  static constexpr uint32_t ids[] = {IDM_SPEED_SLOW, IDM_SPEED_FAST, IDM_SPEED_NOWAIT};
  // MessageSpeed is the index into ids: 0 marks slow, 1 fast, 2 no wait.
  RadioMark(menu, ids, MessageSpeed.load());
  Check(menu, IDM_CTRL_SKIP, CtrlSkipOption.load() == 1);
}

void CursorCtrlMenuUpdate() {
  if (plat::Menu menu = MenuHandle.load()) Check(menu, IDM_CURSOR_CTRL, CursorPosControl.load() == 1);
}

void WheelMenuUpdate() {
  plat::Menu menu = MenuHandle.load();
  if (!menu) return;
  int32_t mode = WheelMode.load();
  Check(menu, IDM_WHEEL_NORMAL, mode == 0);
  Check(menu, IDM_WHEEL_SLOW1, mode == 1);
  Check(menu, IDM_WHEEL_SLOW2, mode == 2);
}

void BGMMenuUpdate() {
  plat::Menu menu = MenuHandle.load();
  if (!menu) return;
  static constexpr uint32_t ids[] = {IDM_BGM_ON, IDM_BGM_VOICEOFF, IDM_BGM_OFF};
  RadioMark(menu, ids, BGMMode.load());
  // Greying has to follow RadioMark, which would otherwise enable the unselected items again.
  if (!DataArcSets.bgmArcSet) GreyAll(menu, ids);
}

void VoiceMenuUpdate() {
  plat::Menu menu = MenuHandle.load();
  if (!menu) return;
  static constexpr uint32_t ids[] = {IDM_VOICE_ON, IDM_VOICE_OFF};
  // VoiceOff doubles as the index: 0 selects the ON item, 1 the OFF item.
  RadioMark(menu, ids, VoiceOff.load());
  if (!DataArcSets.voiceArcSet) GreyAll(menu, ids);
}

void SEMenuUpdate() {
  plat::Menu menu = MenuHandle.load();
  if (!menu) return;
  static constexpr uint32_t ids[] = {IDM_SE_ON, IDM_SE_OFF};
  RadioMark(menu, ids, SEOff.load());
  if (!DataArcSets.seArcSet) GreyAll(menu, ids);
}

void SkipMenuEnable(plat::Hwnd wnd, int32_t on) {
  if (plat::Menu menu = MenuHandle.load()) Enable(menu, IDM_SKIP_ON, on == 1 ? plat::MF_ENABLED : plat::MF_GRAYED);
  plat::MenuBarRedraw(wnd);
}

int32_t SoundSubmenuGrey(plat::Menu menu) { return SubmenuGrey(menu, 0); }

void SoundMenuDisable() {
  if (plat::Menu menu = MenuHandle.load()) {
    Enable(menu, IDM_VOLUME, plat::MF_GRAYED);
    SoundSubmenuGrey(menu);
  }
  SoundAvailable = 0;
}

void SoundMenuInit(int32_t opened) {
  // The modes are forced to off before the updaters run, so the marks show the final state; 2 is
  // the index of the OFF item in BGMMenuUpdate. A missing archive set switches off its own sound
  // type, a mixer that did not open switches off all three.
  if (!opened || !DataArcSets.bgmArcSet) BGMMode = 2;
  if (!opened || !DataArcSets.voiceArcSet) VoiceOff = 1;
  if (!opened || !DataArcSets.seArcSet) SEOff = 1;
  BGMMenuUpdate();
  VoiceMenuUpdate();
  SEMenuUpdate();
  if (!opened) SoundMenuDisable();
}

// --- Screen saver ----------------------------------------------------------

void ScreenSaverSystemSet(int32_t active) {
  // The value is recorded before the hook is called, so the word is right even with no hook
  // installed.
  ScreenSaverSystemActive = active ? 1 : 0;
  if (ScreenSaverProc p = ScreenSaverHook.load()) p(active ? 1 : 0);
}

void ScreenSaverModeSet(plat::Hwnd wnd, int32_t mode, int32_t force) {
  // A stored or posted mode out of range would otherwise be kept and saved.
  if (mode < 1 || mode > 3 || (mode == SaverMode.load() && force != 1)) {
    plat::MenuBarRedraw(wnd);
    return;
  }
  SaverMode = mode;
  if (plat::Menu menu = MenuHandle.load()) {
    Check(menu, IDM_SAVER_SYSTEM, mode == 1);
    Check(menu, IDM_SAVER_AUTOOFF, mode == 2);
    Check(menu, IDM_SAVER_OFF, mode == 3);
  }
  // Modes 1 and 2 go back to the setting the user had, so a saver the user keeps switched off is
  // not turned on. In mode 2 that holds while AutoMode is -1; with auto mode running the saver is
  // switched off.
  int32_t user = UserSaverActive.load() ? 1 : 0;
  if (mode == 1)
    ScreenSaverSystemSet(user);
  else if (mode == 2)
    ScreenSaverSystemSet(AutoMode.load() == -1 ? user : 0);
  else
    ScreenSaverSystemSet(0);
  plat::MenuBarRedraw(wnd);
}

// --- Sound suspension ------------------------------------------------------

int32_t SoundSuspendAll() {
  SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
  if (SoundSuspended.load() != 1) {
    snd::MixInfo info{};
    if (snd::MixGetInfo(&info, sizeof info) && info.open && !info.suspended && !info.closing) snd::MixSuspend();
    // Set even when the mixer was closed or already suspended, so a repeated call skips the mixer.
    SoundSuspended = 1;
  }
  return SoundSuspended.load();
}

int32_t SoundResumeAll(plat::Hwnd wnd) {
  {
    SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
    // Leaves SoundSuspended as it is, so a later call can still take the device back once the
    // movie has ended or the program is active.
    if (MovieSoundOff.load() == 1 || AppActive.load() != 1) return 1;
    SoundSuspended = 0;
    snd::MixInfo info{};
    if (!snd::MixGetInfo(&info, sizeof info) || !info.open || !info.suspended || info.closing) return 0;
    if (snd::MixResume(snd::MIX_DEFAULT_DEVICE) == 1) {
      int v = snd::MixGetVolume(nullptr);
      // The division rounds down, so a mixer volume of 200 gives 12. A negative answer keeps the
      // old MasterVolume.
      if (v >= 0) MasterVolume = v / 16;
      return 1;
    }
    SoundMixerClose();
  }
  // The box is shown without SoundMutex, so the scene thread's sound calls
  // do not stall behind it.
  static const std::string text =
      base::SjisLiteral("サウンドの再開でエラーが起こりました。\nサウンドを全て OFF にします。\n");
  plat::MessageBox(wnd, text, ErrorCaption(), plat::MB_ICONHAND);
  // Posted rather than carried out here, so the switching off goes through the same menu commands
  // the user would choose.
  plat::PostMainMessage(WM_COMMAND, IDM_SE_OFF, 0);
  plat::PostMainMessage(WM_COMMAND, IDM_VOICE_OFF, 0);
  plat::PostMainMessage(WM_COMMAND, IDM_BGM_OFF, 0);
  return 0;
}

int32_t SoundMixerClose() {
  const snd::MixThreadsLeft kept = snd::MixClose();
  return SysThreadsKeep(kept, kept == 1 ? "one of the mixer's threads" : "the mixer's threads", snd::MIX_THREAD_WAIT);
}

int32_t SoundDeactivate(plat::Hwnd) {
  // Tested before the lock is taken, so focus changes caused by an error box do not wait for
  // SoundMutex.
  if (ErrorBoxUp.load() != 0) return 1;
  SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
  if (AppActive.load() == 1) {
    // AppActive is cleared first, so a resumption from now on turns back at its own test.
    // SoundSuspendAll then takes SoundMutex a second time under this hold.
    AppActive = 0;
    SoundSuspendAll();
  }
  return 1;
}

void SoundActivate(plat::Hwnd wnd) {
  if (ErrorBoxUp.load() != 0) return;
  SysMutexGuard g(SoundMutex.load(), SOUND_MUTEX_WAIT);
  if (AppActive.load() != 0) return;
  // Must be 1 before SoundResumeAll is called, which returns without touching the mixer otherwise.
  AppActive = 1;
  // Resumption takes the mutex itself and may show a box: not under our hold.
  g.Release();
  SoundResumeAll(wnd);
}

}  // namespace engine
