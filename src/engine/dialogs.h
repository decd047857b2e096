// The engine's option dialogs (About, Volume, auto-advance wait), the one
// loader every dialog of the program is opened through, and the volume
// setters.
//
// Dialogs are modal on the main thread (SysModalFlag is 1 meanwhile); the
// scene thread keeps running and the Volume dialog's changes reach the sound
// at once. The volume setters may be called from any thread: they work under
// SoundMutex (2000 ms) and go on without it after a time-out.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dialog.h"
#include "platform/window.h"

namespace engine {

// Dialog resources and their controls.
constexpr int32_t IDD_VOLUME = 200;
constexpr int32_t IDD_ABOUT = 300;
constexpr int32_t IDD_AUTOWAIT = 400;

constexpr int32_t IDC_ABOUT_VERSION = 310;
constexpr int32_t IDC_ABOUT_CONFIG = 311;
constexpr int32_t IDC_ABOUT_SCENARIO = 312;

constexpr int32_t IDC_VOLUME_DEVICE = 210;
constexpr int32_t IDC_VOLUME_MASTER = 220;
constexpr int32_t IDC_VOLUME_BGM = 221;
constexpr int32_t IDC_VOLUME_VOICE = 222;
constexpr int32_t IDC_VOLUME_SE = 223;
constexpr int32_t IDC_VOLUME_MOVIE = 224;
constexpr int32_t IDC_VOLUME_MOVIE_LABEL = 230;
constexpr int32_t IDC_VOLUME_CUT = 231;

constexpr int32_t IDC_AUTOWAIT_DEFAULT = 410;
constexpr int32_t IDC_AUTOWAIT_NOTE = 411;
constexpr int32_t IDC_AUTOWAIT_EXAMPLE10 = 412;
constexpr int32_t IDC_AUTOWAIT_EXAMPLE40 = 413;
constexpr int32_t IDC_AUTOWAIT_BASE = 420;
constexpr int32_t IDC_AUTOWAIT_CHAR = 421;
constexpr int32_t IDC_AUTOWAIT_BASE_TEXT = 430;
constexpr int32_t IDC_AUTOWAIT_CHAR_TEXT = 431;
constexpr int32_t IDC_AUTOWAIT_WAIT10 = 432;
constexpr int32_t IDC_AUTOWAIT_WAIT40 = 433;

// The text the scenario's about command stored (Shift-JIS, cut to fit);
// empty = none. Read-only outside this module: the scene thread's about
// command sets it, the About dialog on the main thread reads it.
constexpr size_t kScenarioAboutTextSize = 1024;
extern const char (&ScenarioAboutText)[kScenarioAboutTextSize];
// Stores a copy (null clears it), cut on a character boundary.
void ScenarioAboutTextSet(const char* text);
// The dialogs' group back to its start: the about text empty (tests, the
// program's reset between runs; no engine thread may run).
void DialogsStateReset();

// --- The loader ----------------------------------------------------------------

// Opens the dialog template `id` modally over `wnd` with `proc`. The
// template's font size is rescaled to the display (size x 96 / dpi, at least
// 1) so that the dialog keeps its pixel size. The result is the dialog's
// EndDialog value; 0 when the template is missing. SysModalFlag is 1 while
// it runs and 0 on every way out; the click latches and the held-button
// words are cleared when it closes. `param` is not used.
intptr_t DialogOpen(int32_t id, plat::Hwnd wnd, int32_t param, plat::WindowProc proc);
// The font size a template of `pointSize` is created with on a display of dpi.
int32_t DialogFontScale(int32_t pointSize, int32_t dpi);

// --- The dialogs ---------------------------------------------------------------

intptr_t AboutDialog(plat::Hwnd wnd);
intptr_t VolumeDialog(plat::Hwnd wnd);
// The result; when it is not 1 the two waits are put back as they were.
intptr_t AutoWaitDialog(plat::Hwnd wnd);

intptr_t AboutDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);
intptr_t VolumeDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);
intptr_t AutoWaitDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);
// The volume sliders' procedure: Up and Page Up raise the value (the keys are
// exchanged with Down and Page Down before the slider's own procedure).
intptr_t TrackbarKeyProc(plat::Hwnd ctl, uint32_t msg, intptr_t wParam, intptr_t lParam);
// A volume slider's new position (capped to 0..15), applied at once.
void VolumeTrackApply(plat::Hwnd dlg, plat::Hwnd slider, int32_t pos);

// "%d.%02d" seconds of a wait in ms (hundredths cut off).
std::string AutoWaitSecondsText(int32_t ms);

// --- Volume setters (each value clamped to 0..15) --------------------------------

void VolumeAllSet(plat::Hwnd wnd, int32_t master, int32_t bgm, int32_t voice, int32_t se, int32_t movie);
// The master volume and the device volume (v x 16 + v).
void MasterVolumeSet(plat::Hwnd wnd, int32_t v);
// The type's volume, re-applied to every channel of the type.
void BGMVolumeSet(plat::Hwnd wnd, int32_t v);
void VoiceVolumeSet(plat::Hwnd wnd, int32_t v);
void SEVolumeSet(plat::Hwnd wnd, int32_t v);
// MovieVolume only (a playing movie follows it).
void MovieVolumeSet(plat::Hwnd wnd, int32_t v);

// --- Installation ------------------------------------------------------------------

// Adds the templates 200, 300 and 400. (DialogsInstall, engine/debugdlg.h,
// adds them and fills the window procedure's dialog slots.)
void OptionDialogTemplatesAdd();
// The sound channels of a ManageID (the debug dialog's counts).
int32_t SoundManageCount(int32_t manageID);
// A template of the engine's own dialogs' look (their face, or the given
// one, at 9 points), with no controls yet. title and face: Shift-JIS.
plat::DialogTemplate DialogTemplateMake(int32_t id, std::string title, int32_t width, int32_t height,
                                        std::string face = {});
// The templates as built (tests and back ends).
plat::DialogTemplate AboutDialogTemplate();
plat::DialogTemplate VolumeDialogTemplate();
plat::DialogTemplate AutoWaitDialogTemplate();

}  // namespace engine
