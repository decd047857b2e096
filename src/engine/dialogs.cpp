// The option dialogs, the dialog loader and the volume setters.
#include "engine/dialogs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "snd/mix.h"

namespace engine {

namespace {
// Runs the about, volume and auto-wait dialogs as modal windows and changes the volume settings
// behind them. Each opener goes through DialogOpen, which finds the template registered under the
// dialog's id, scales its font and runs it with the dialog's procedure. The volume dialog applies
// each slider move at once and puts the opening values back on Cancel, while the auto-wait dialog
// only updates its texts and stores on OK. Volume changes store the shared settings and update the
// mixer under the sound mutex, whether they come from the dialog or from the setters. The
// templates must be added before a dialog can open.
char g_aboutText[kScenarioAboutTextSize] = {};
}  // namespace

// Readers get a const view of the buffer, so ScenarioAboutTextSet stays the one way to change the
// text from outside.
const char (&ScenarioAboutText)[kScenarioAboutTextSize] = g_aboutText;

// Null is stored as an empty text, which makes the about dialog skip its scenario line. The copy
// is bounded by the buffer's size.
void ScenarioAboutTextSet(const char* text) { base::StrCopyN(g_aboutText, text ? text : "", sizeof g_aboutText); }

// Only the about text needs clearing here: the volume dialog's arrays are filled anew by each
// WM_INITDIALOG before they are used.
void DialogsStateReset() { ScenarioAboutTextSet(nullptr); }

namespace {

constexpr int32_t kVolumeMax = 15;
constexpr int32_t kAutoWaitSteps = 50;

// Brings a volume into the range 0 to 15: -3 becomes 0 and 20 becomes 15. The setters accept
// out-of-range values because they pass through here.
int32_t Clamp15(int32_t v) { return std::clamp(v, 0, kVolumeMax); }

plat::Mutex* SoundLock() { return SoundMutex.load(); }

// The device volume of a master value: 15 gives 255.
void DeviceVolumeApply(int32_t v) { snd::MixSetVolume(nullptr, v * 16 + v); }

// Every channel of the type gets its mixer volume again.
void TypeVolumeApply(int32_t type) {
  // Entries with id 0 are passed over. The callers take the sound mutex and store the type's new
  // volume before this runs; the channel's own volume in c.volume is left as it is.
  for (SoundChannel& c : SoundTable)
    if (c.id != 0 && c.type == type) snd::MixSetVolume(&c.mix, SoundMixVolume(type, c.volume));
}

// Maps a sound type to the setting that holds its volume. Other types give null, and TypeVolumeSet
// does not test for it, so it must be called with one of the three types listed here.
std::atomic<int32_t>* TypeVolume(int32_t type) {
  switch (type) {
    case SOUND_BGM:
      return &BGMVolume;
    case SOUND_VOICE:
      return &VoiceVolume;
    case SOUND_SE:
      return &SEVolume;
    default:
      return nullptr;
  }
}

// The store and the mixer update happen inside one guard, and the store comes first, so the
// channels are not refreshed before the new setting is in place.
void TypeVolumeSet(int32_t type, int32_t v) {
  SysMutexGuard lock(SoundLock(), SOUND_MUTEX_WAIT);
  TypeVolume(type)->store(Clamp15(v));
  TypeVolumeApply(type);
}

// Places a control of the dialog at client coordinates moved up by d.
void ControlMoveUp(plat::Hwnd dlg, int32_t id, int32_t d) {
  // Both rectangles are in screen coordinates, so subtracting the client area's origin turns the
  // control's corner into the client coordinates that placing a child needs. With the control at
  // screen y 548, the client top at 300 and d = 50, the new y is 198. If a handle or rectangle
  // can't be had, the control stays where it is.
  plat::Hwnd c = plat::DialogItem(dlg, id);
  plat::WinRect r, client;
  if (!c || !plat::WindowRectGet(c, r) || !plat::DialogClientScreenRect(dlg, client)) return;
  plat::WindowPosSet(c, r.left - client.left, r.top - client.top - d, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
}

// A slider's position from a scroll message: the thumb codes carry it, the
// line, page, top and bottom codes ask the slider; -1 for SB_ENDSCROLL and
// unknown codes.
int32_t ScrollPosition(intptr_t wParam, intptr_t lParam) {
  uint32_t code = plat::LoWord(wParam);
  switch (code) {
    case plat::SB_THUMBPOSITION:
    case plat::SB_THUMBTRACK:
      return static_cast<int32_t>(plat::HiWord(wParam));
    case plat::SB_CODE_LINEUP:
    case plat::SB_CODE_LINEDOWN:
    case plat::SB_CODE_PAGEUP:
    case plat::SB_CODE_PAGEDOWN:
    case plat::SB_CODE_TOP:
    case plat::SB_CODE_BOTTOM:
      return static_cast<int32_t>(plat::ControlSend(static_cast<plat::Hwnd>(lParam), plat::TBM_GETPOS, 0, 0));
    default:
      return -1;
  }
}

void FocusOk(plat::Hwnd dlg) { plat::FocusSet(plat::DialogItem(dlg, plat::IDOK)); }

// --- Volume dialog state (one at a time: it is modal) ---

std::array<int32_t, 5> g_volumeOpen{};
// The procedures the sliders had before TrackbarKeyProc replaced them, in the order of the control
// ids from IDC_VOLUME_MASTER to IDC_VOLUME_MOVIE. g_volumeOpen uses the same order for the values
// at opening.
std::array<plat::WindowProc, 5> g_sliderProc{};

// Relies on the five volume slider ids being consecutive; an id outside them gives -1.
int32_t SliderIndex(int32_t id) {
  return id >= IDC_VOLUME_MASTER && id <= IDC_VOLUME_MOVIE ? id - IDC_VOLUME_MASTER : -1;
}

// --- Auto-wait dialog helpers ---

int32_t SliderPos(plat::Hwnd dlg, int32_t id) {
  return std::clamp(static_cast<int32_t>(plat::ControlSend(plat::DialogItem(dlg, id), plat::TBM_GETPOS, 0, 0)), 0,
                    kAutoWaitSteps);
}

// The waits shown for messages of 10 and 40 characters. With base 500 ms and 50 ms per character
// they are 1000 and 2500 ms, shown as 1.00 and 2.50.
void AutoWaitExamples(plat::Hwnd dlg, int32_t base, int32_t perChar) {
  plat::DialogItemTextSet(dlg, IDC_AUTOWAIT_WAIT10, AutoWaitSecondsText(base + perChar * 10));
  plat::DialogItemTextSet(dlg, IDC_AUTOWAIT_WAIT40, AutoWaitSecondsText(base + perChar * 40));
}

// Takes the new base in milliseconds but reads the other slider for the time per character, at 10
// ms a step. That slider must therefore already have its position when this is called.
void AutoWaitBaseShow(plat::Hwnd dlg, int32_t base) {
  plat::DialogItemTextSet(dlg, IDC_AUTOWAIT_BASE_TEXT, AutoWaitSecondsText(base));
  AutoWaitExamples(dlg, base, SliderPos(dlg, IDC_AUTOWAIT_CHAR) * 10);
}

// The counterpart of AutoWaitBaseShow: the base comes from its slider, at 100 ms a step, so 12
// steps count as 1200 ms.
void AutoWaitCharShow(plat::Hwnd dlg, int32_t perChar) {
  plat::DialogItemTextSet(dlg, IDC_AUTOWAIT_CHAR_TEXT, AutoWaitSecondsText(perChar));
  AutoWaitExamples(dlg, SliderPos(dlg, IDC_AUTOWAIT_BASE) * 100, perChar);
}

}  // namespace

// --- The loader ----------------------------------------------------------------

int32_t DialogFontScale(int32_t pointSize, int32_t dpi) {
  // A font of p points takes p * dpi / 72 pixels, so scaling by 96 / dpi keeps the pixel size
  // about the same as at 96 dpi and the text still fits the fixed control sizes. 9 points become 6
  // at 144 dpi and, rounded down, 4 at 192. An unusable dpi counts as 96, and the result is at
  // least 1.
  if (dpi <= 0) dpi = 96;
  return std::max(pointSize * 96 / dpi, 1);
}

intptr_t DialogOpen(int32_t id, plat::Hwnd wnd, int32_t param, plat::WindowProc proc) {
  (void)param;
  // The flag stays set for as long as the modal dialog runs and is cleared on the path without a
  // template too.
  SysModalFlag = 1;
  // Stays 0 when no template has this id, which callers of the volume and auto-wait dialogs can't
  // tell from Cancel.
  intptr_t result = 0;
  plat::DialogTemplate t;
  if (plat::DialogTemplateFind(id, t)) {
    t.pointSize = DialogFontScale(t.pointSize, plat::DisplayDpi(wnd));
    result = plat::DialogRun(t, wnd, proc, 0);
  }
  SysModalFlag = 0;
  // Clicks and held input recorded up to this point are dropped, so that they don't carry over
  // into the scenario once the dialog has closed.
  InputClear(INPUT_CLICKS | INPUT_HELD);
  return result;
}

// --- About -----------------------------------------------------------------------

intptr_t AboutDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  (void)lParam;
  switch (msg) {
    case plat::WM_INITDIALOG: {
      plat::WinRect own, parent;
      if (plat::WindowRectGet(dlg, own) && plat::WindowRectGet(plat::DialogParent(dlg), parent)) {
        // Centres the dialog over its parent: a 320 wide dialog over a parent at left 100 and 800
        // wide goes to 100 + 480 / 2 = 340.
        int32_t left = parent.left + (parent.Width() - own.Width()) / 2;
        int32_t top = parent.top + (parent.Height() - own.Height()) / 2;
        plat::WindowPosSet(dlg, left, top, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
      }
      plat::DialogItemTextSet(dlg, IDC_ABOUT_VERSION, GameConfigGet().versionText);
      if (ScenarioAboutText[0]) plat::DialogItemTextSet(dlg, IDC_ABOUT_SCENARIO, ScenarioAboutText);
      if (const char* about = GameConfigGet().aboutText) plat::DialogItemTextSet(dlg, IDC_ABOUT_CONFIG, about);
      // By the Win32 convention, returning 0 from WM_INITDIALOG leaves the focus where the
      // procedure has put it, here on OK.
      FocusOk(dlg);
      return 0;
    }
    case plat::WM_COMMAND: {
      uint32_t id = plat::LoWord(wParam);
      if (id == plat::IDOK || id == plat::IDCANCEL) {
        plat::DialogEnd(dlg, 1);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

intptr_t AboutDialog(plat::Hwnd wnd) { return DialogOpen(IDD_ABOUT, wnd, 0, AboutDialogProc); }

// --- Volume ------------------------------------------------------------------------

intptr_t TrackbarKeyProc(plat::Hwnd ctl, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  // Presses and releases are swapped alike, so the slider sees matching pairs.
  if (msg == plat::WM_KEYDOWN || msg == plat::WM_KEYUP) {
    switch (static_cast<uint32_t>(wParam)) {
      case plat::VKEY_PRIOR:
        wParam = plat::VKEY_NEXT;
        break;
      case plat::VKEY_NEXT:
        wParam = plat::VKEY_PRIOR;
        break;
      case plat::VKEY_UP:
        wParam = plat::VKEY_DOWN;
        break;
      case plat::VKEY_DOWN:
        wParam = plat::VKEY_UP;
        break;
      default:
        break;
    }
  }
  int32_t i = SliderIndex(plat::ControlId(ctl));
  plat::WindowProc old = i >= 0 ? g_sliderProc[static_cast<size_t>(i)] : nullptr;
  // Falls back to the default procedure when no earlier one is stored, as happens for messages
  // that arrive while ControlProcSet is still running. The second test keeps this procedure from
  // calling itself without end.
  if (!old || old == TrackbarKeyProc) old = plat::ControlDefaultProc;
  return old(ctl, msg, wParam, lParam);
}

void VolumeTrackApply(plat::Hwnd dlg, plat::Hwnd slider, int32_t pos) {
  (void)dlg;
  // Makes a slider move audible while the dialog is still open. The settings themselves change
  // here, which is why Cancel has to write the opening values back.
  int32_t v = Clamp15(pos);
  SysMutexGuard lock(SoundLock(), SOUND_MUTEX_WAIT);
  switch (plat::ControlId(slider)) {
    case IDC_VOLUME_MASTER:
      MasterVolume = v;
      DeviceVolumeApply(v);
      break;
    case IDC_VOLUME_BGM:
      BGMVolume = v;
      TypeVolumeApply(SOUND_BGM);
      break;
    case IDC_VOLUME_VOICE:
      VoiceVolume = v;
      TypeVolumeApply(SOUND_VOICE);
      break;
    case IDC_VOLUME_SE:
      SEVolume = v;
      TypeVolumeApply(SOUND_SE);
      break;
    case IDC_VOLUME_MOVIE:
      // The movie volume is only stored; no mixer channel is updated for it.
      MovieVolume = v;
      break;
    default:
      break;
  }
}

intptr_t VolumeDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case plat::WM_INITDIALOG: {
      // Taken before any slider can move, since the moves overwrite the settings and Cancel
      // restores from this copy.
      g_volumeOpen = {MasterVolume.load(), BGMVolume.load(), VoiceVolume.load(), SEVolume.load(), MovieVolume.load()};
      for (size_t i = 0; i < 5; ++i) {
        plat::Hwnd s = plat::DialogItem(dlg, IDC_VOLUME_MASTER + static_cast<int32_t>(i));
        // Cleared first so that a procedure from an earlier opening of the dialog, whose controls
        // are gone, is not used.
        g_sliderProc[i] = nullptr;
        if (!s) continue;
        plat::ControlSend(s, plat::TBM_SETRANGE, 0, plat::MakeLong(0, kVolumeMax));
        plat::ControlSend(s, plat::TBM_SETPOS, 1, g_volumeOpen[i]);
        g_sliderProc[i] = plat::ControlProcSet(s, TrackbarKeyProc);
      }
      snd::MixInfo info{};
      std::string device = "--------";
      if (snd::MixGetInfo(&info, sizeof info) && info.device) {
        // The name is measured with a limit because it may fill its array without a final zero,
        // and is converted because the dialog's texts are in Shift-JIS. The dashes remain when
        // there is no device to name.
        device = plat::Utf8ToSjis(std::string(info.deviceName, strnlen(info.deviceName, sizeof info.deviceName)));
      }
      plat::DialogItemTextSet(dlg, IDC_VOLUME_DEVICE, device);
      if (!(SysFlags.load() & SYSF_MOVIEVOL)) {
        plat::WinRect client, cut, own;
        plat::Hwnd cutCtl = plat::DialogItem(dlg, IDC_VOLUME_CUT);
        if (cutCtl && plat::DialogClientScreenRect(dlg, client) && plat::WindowRectGet(cutCtl, cut) &&
            plat::WindowRectGet(dlg, own)) {
          // The height below the cut line is taken off the dialog, and the buttons move up by the
          // same amount. With a client area 292 high and the line at 242, as in the template, d is
          // 50: the buttons go from 248 to 198, just below the SE slider's end at 192.
          int32_t d = client.bottom - cut.top;
          plat::WindowPosSet(dlg, 0, 0, own.Width(), own.Height() - d, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
          ControlMoveUp(dlg, plat::IDOK, d);
          ControlMoveUp(dlg, plat::IDCANCEL, d);
        }
        // Hidden after the measuring above, which uses the cut line's place. The buttons now lie
        // over the movie row, so its controls must not show.
        for (int32_t id : {IDC_VOLUME_MOVIE, IDC_VOLUME_MOVIE_LABEL, IDC_VOLUME_CUT})
          plat::ControlShow(plat::DialogItem(dlg, id), false);
      }
      FocusOk(dlg);
      return 0;
    }
    case plat::WM_HSCROLL: {
      int32_t pos = ScrollPosition(wParam, lParam);
      // The end of a scroll and unknown codes change nothing; the position was already applied by
      // the messages before.
      if (pos < 0) return 0;
      VolumeTrackApply(dlg, static_cast<plat::Hwnd>(lParam), std::min(pos, kVolumeMax));
      return 0;
    }
    case plat::WM_COMMAND: {
      uint32_t id = plat::LoWord(wParam);
      if (id != plat::IDOK && id != plat::IDCANCEL) return 0;
      // Starts from the opening values, so Cancel writes them all back and OK keeps them for a
      // slider that doesn't exist.
      std::array<int32_t, 5> v = g_volumeOpen;
      if (id == plat::IDOK) {
        // Without SYSF_MOVIEVOL the movie slider is hidden and not read, so v[4] keeps the opening
        // movie volume.
        size_t n = (SysFlags.load() & SYSF_MOVIEVOL) ? 5 : 4;
        for (size_t i = 0; i < n; ++i) {
          plat::Hwnd s = plat::DialogItem(dlg, IDC_VOLUME_MASTER + static_cast<int32_t>(i));
          if (s) v[i] = Clamp15(static_cast<int32_t>(plat::ControlSend(s, plat::TBM_GETPOS, 0, 0)));
        }
      }
      {
        // VolumeAllSet takes the same mutex again inside this block, which relies on one thread
        // being able to take it twice.
        SysMutexGuard lock(SoundLock(), SOUND_MUTEX_WAIT);
        VolumeAllSet(dlg, v[0], v[1], v[2], v[3], v[4]);
      }
      plat::DialogEnd(dlg, id == plat::IDOK ? 1 : 0);
      return 1;
    }
    default:
      return 0;
  }
}

intptr_t VolumeDialog(plat::Hwnd wnd) { return DialogOpen(IDD_VOLUME, wnd, 0, VolumeDialogProc); }

// --- Auto-advance wait -------------------------------------------------------------

std::string AutoWaitSecondsText(int32_t ms) {
  char buf[32];
  // Whole seconds and hundredths, cut rather than rounded: 1239 ms gives 1.23 and 50 ms gives
  // 0.05.
  std::snprintf(buf, sizeof buf, "%d.%02d", ms / 1000, (ms % 1000) / 10);
  return buf;
}

intptr_t AutoWaitDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case plat::WM_INITDIALOG: {
      plat::DialogItemTextSet(
          dlg, IDC_AUTOWAIT_NOTE,
          base::SjisLiteral("※ 音声を伴うメッセージでは、ここで設定した時間を経過しても音声が終了していな"
                            "かった場合、音声の終了を待って次のメッセージへ進みます。"));
      const std::string& fmt = base::SjisLiteral("例） %d文字表示で");
      for (auto [id, n] : {std::pair{IDC_AUTOWAIT_EXAMPLE10, 10}, std::pair{IDC_AUTOWAIT_EXAMPLE40, 40}}) {
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt.c_str(), n);
        plat::DialogItemTextSet(dlg, id, buf);
      }
      // The ranges match 50 slider steps of 100 ms and of 10 ms. A stored base of 1250 ms is shown
      // as 1.25 at first but puts the slider at 12, so OK then stores 1200.
      int32_t base = std::clamp(AutoWaitBase.load(), 0, 5000);
      int32_t perChar = std::clamp(AutoWaitChar.load(), 0, 500);
      for (auto [id, pos] : {std::pair{IDC_AUTOWAIT_BASE, base / 100}, std::pair{IDC_AUTOWAIT_CHAR, perChar / 10}}) {
        plat::Hwnd s = plat::DialogItem(dlg, id);
        plat::ControlSend(s, plat::TBM_SETRANGE, 0, plat::MakeLong(0, kAutoWaitSteps));
        plat::ControlSend(s, plat::TBM_SETPOS, 1, pos);
      }
      // Both sliders must be placed before these calls, because each one reads the other's slider
      // for the example waits.
      AutoWaitBaseShow(dlg, base);
      AutoWaitCharShow(dlg, perChar);
      FocusOk(dlg);
      return 0;
    }
    case plat::WM_HSCROLL: {
      int32_t pos = ScrollPosition(wParam, lParam);
      if (pos < 0) return 0;
      pos = std::min(pos, kAutoWaitSteps);
      switch (plat::ControlId(static_cast<plat::Hwnd>(lParam))) {
        case IDC_AUTOWAIT_BASE:
          // Only the texts follow the slider; the settings are not touched until OK.
          AutoWaitBaseShow(dlg, pos * 100);
          break;
        case IDC_AUTOWAIT_CHAR:
          AutoWaitCharShow(dlg, pos * 10);
          break;
        default:
          break;
      }
      return 0;
    }
    case plat::WM_COMMAND: {
      uint32_t id = plat::LoWord(wParam);
      if (id == static_cast<uint32_t>(IDC_AUTOWAIT_DEFAULT)) {
        // Step 5 on both sliders stands for 500 ms and 50 ms, the values passed to the texts
        // below. The settings still wait for OK, so Cancel can undo this too.
        plat::ControlSend(plat::DialogItem(dlg, IDC_AUTOWAIT_BASE), plat::TBM_SETPOS, 1, 5);
        plat::ControlSend(plat::DialogItem(dlg, IDC_AUTOWAIT_CHAR), plat::TBM_SETPOS, 1, 5);
        AutoWaitBaseShow(dlg, 500);
        AutoWaitCharShow(dlg, 50);
        return 1;
      }
      if (id == plat::IDOK) {
        // The result is read from the sliders, so it is a multiple of 100 ms here and of 10 ms for
        // the time per character.
        AutoWaitBase = std::clamp(SliderPos(dlg, IDC_AUTOWAIT_BASE) * 100, 0, 5000);
        AutoWaitChar = std::clamp(SliderPos(dlg, IDC_AUTOWAIT_CHAR) * 10, 0, 500);
      }
      if (id == plat::IDOK || id == plat::IDCANCEL) {
        plat::DialogEnd(dlg, id == plat::IDOK ? 1 : 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

intptr_t AutoWaitDialog(plat::Hwnd wnd) {
  // Kept so that a result other than OK, including a template that wasn't found, ends with the
  // same settings as before the call.
  int32_t base = AutoWaitBase.load(), perChar = AutoWaitChar.load();
  intptr_t r = DialogOpen(IDD_AUTOWAIT, wnd, 0, AutoWaitDialogProc);
  if (r != 1) {
    AutoWaitBase = base;
    AutoWaitChar = perChar;
  }
  return r;
}

// --- Volume setters ----------------------------------------------------------------

void VolumeAllSet(plat::Hwnd wnd, int32_t master, int32_t bgm, int32_t voice, int32_t se, int32_t movie) {
  (void)wnd;
  // Held across all five stores and the mixer updates, so others that take the sound mutex don't
  // find a half-changed set. The settings are stored first and then applied to the device and the
  // three channel types.
  SysMutexGuard lock(SoundLock(), SOUND_MUTEX_WAIT);
  MasterVolume = Clamp15(master);
  BGMVolume = Clamp15(bgm);
  VoiceVolume = Clamp15(voice);
  SEVolume = Clamp15(se);
  MovieVolume = Clamp15(movie);
  DeviceVolumeApply(MasterVolume.load());
  TypeVolumeApply(SOUND_BGM);
  TypeVolumeApply(SOUND_VOICE);
  TypeVolumeApply(SOUND_SE);
}

void MasterVolumeSet(plat::Hwnd wnd, int32_t v) {
  (void)wnd;
  SysMutexGuard lock(SoundLock(), SOUND_MUTEX_WAIT);
  MasterVolume = Clamp15(v);
  DeviceVolumeApply(MasterVolume.load());
}

void BGMVolumeSet(plat::Hwnd wnd, int32_t v) {
  (void)wnd;
  TypeVolumeSet(SOUND_BGM, v);
}

void VoiceVolumeSet(plat::Hwnd wnd, int32_t v) {
  (void)wnd;
  TypeVolumeSet(SOUND_VOICE, v);
}

void SEVolumeSet(plat::Hwnd wnd, int32_t v) {
  (void)wnd;
  TypeVolumeSet(SOUND_SE, v);
}

void MovieVolumeSet(plat::Hwnd wnd, int32_t v) {
  (void)wnd;
  // Nothing is passed to the mixer, as in VolumeTrackApply's movie case.
  SysMutexGuard lock(SoundLock(), SOUND_MUTEX_WAIT);
  MovieVolume = Clamp15(v);
}

// --- Templates and installation ------------------------------------------------------

plat::DialogTemplate DialogTemplateMake(int32_t id, std::string title, int32_t width, int32_t height,
                                        std::string face) {
  plat::DialogTemplate t;
  t.id = id;
  t.title = std::move(title);
  // An empty face selects the default font; its name is in Shift-JIS like the titles.
  t.font = face.empty() ? base::SjisLiteral("ＭＳ Ｐゴシック") : std::move(face);
  t.pointSize = 9;
  t.width = width, t.height = height;
  return t;
}

plat::DialogTemplate AboutDialogTemplate() {
  using K = plat::ControlKind;
  plat::DialogTemplate t = DialogTemplateMake(IDD_ABOUT, base::SjisLiteral("バージョン情報"), 320, 200);
  t.controls = {{IDC_ABOUT_VERSION, K::Static, "", 16, 16, 288, 20},
                {IDC_ABOUT_SCENARIO, K::Static, "", 16, 44, 288, 100},
                {plat::IDOK, K::Button, "OK", 120, 156, 80, 28}};
  return t;
}

plat::DialogTemplate VolumeDialogTemplate() {
  using K = plat::ControlKind;
  plat::DialogTemplate t = DialogTemplateMake(IDD_VOLUME, base::SjisLiteral("音量"), 360, 292);
  // Labels with the id -1 are never looked up. The rows that the procedure fills, hides or moves
  // need their own ids.
  t.controls = {{IDC_VOLUME_DEVICE, K::Static, "", 16, 12, 328, 20},
                {-1, K::Static, base::SjisLiteral("マスター"), 16, 44, 80, 24},
                {IDC_VOLUME_MASTER, K::Trackbar, "", 100, 40, 244, 32},
                {-1, K::Static, "BGM", 16, 84, 80, 24},
                {IDC_VOLUME_BGM, K::Trackbar, "", 100, 80, 244, 32},
                {-1, K::Static, base::SjisLiteral("音声"), 16, 124, 80, 24},
                {IDC_VOLUME_VOICE, K::Trackbar, "", 100, 120, 244, 32},
                {-1, K::Static, base::SjisLiteral("効果音"), 16, 164, 80, 24},
                {IDC_VOLUME_SE, K::Trackbar, "", 100, 160, 244, 32},
                // The movie row sits between the SE slider and the cut line, so the
                // dialog cut at the line keeps the buttons clear of every slider.
                {IDC_VOLUME_MOVIE_LABEL, K::Static, base::SjisLiteral("ムービー"), 16, 208, 80, 24},
                {IDC_VOLUME_MOVIE, K::Trackbar, "", 100, 204, 244, 32},
                {IDC_VOLUME_CUT, K::Static, "", 8, 242, 344, 2},
                {plat::IDOK, K::Button, "OK", 96, 248, 80, 28},
                {plat::IDCANCEL, K::Button, base::SjisLiteral("キャンセル"), 184, 248, 80, 28}};
  return t;
}

plat::DialogTemplate AutoWaitDialogTemplate() {
  using K = plat::ControlKind;
  plat::DialogTemplate t = DialogTemplateMake(IDD_AUTOWAIT, base::SjisLiteral("オートモード待ち時間"), 400, 300);
  // The texts left empty here are filled by AutoWaitDialogProc at WM_INITDIALOG.
  t.controls = {{-1, K::Static, base::SjisLiteral("基本待ち時間"), 16, 16, 120, 20},
                {IDC_AUTOWAIT_BASE, K::Trackbar, "", 140, 12, 180, 32},
                {IDC_AUTOWAIT_BASE_TEXT, K::Static, "", 328, 16, 56, 20},
                {-1, K::Static, base::SjisLiteral("1文字あたり"), 16, 56, 120, 20},
                {IDC_AUTOWAIT_CHAR, K::Trackbar, "", 140, 52, 180, 32},
                {IDC_AUTOWAIT_CHAR_TEXT, K::Static, "", 328, 56, 56, 20},
                {IDC_AUTOWAIT_EXAMPLE10, K::Static, "", 16, 96, 200, 20},
                {IDC_AUTOWAIT_WAIT10, K::Static, "", 220, 96, 80, 20},
                {IDC_AUTOWAIT_EXAMPLE40, K::Static, "", 16, 120, 200, 20},
                {IDC_AUTOWAIT_WAIT40, K::Static, "", 220, 120, 80, 20},
                {IDC_AUTOWAIT_NOTE, K::Static, "", 16, 150, 368, 80},
                {plat::IDOK, K::Button, "OK", 64, 252, 80, 28},
                {plat::IDCANCEL, K::Button, base::SjisLiteral("キャンセル"), 160, 252, 80, 28},
                {IDC_AUTOWAIT_DEFAULT, K::Button, base::SjisLiteral("標準に戻す"), 256, 252, 100, 28}};
  return t;
}

// Must run before the first opening, since DialogOpen finds its templates by id and returns 0
// without showing anything when there is none.
void OptionDialogTemplatesAdd() {
  plat::DialogTemplateAdd(AboutDialogTemplate());
  plat::DialogTemplateAdd(VolumeDialogTemplate());
  plat::DialogTemplateAdd(AutoWaitDialogTemplate());
}

int32_t SoundManageCount(int32_t manageID) { return SoundCount(manageID); }

}  // namespace engine
