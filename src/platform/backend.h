// The back end: what the shared platform code asks of a display and a
// speaker, as one record of entry points, installed by one call.
//
// A program installs one back end at start, before other threads run:
// BackendInstall(DesktopBackend()) (GTK 3 and SDL2, linked from
// qz_platform_desktop) or BackendInstall(HeadlessBackend()) (no display, no
// sound device, linked from qz_platform_headless). Until then a plain one is
// used: boxes go to stderr with their default answer, the main loop waits on
// a condition variable, windows are the model alone, no dialog is shown, no
// sound device exists and fonts come from fontconfig and FreeType.
//
// Every member may be null; the shared code then does what the plain back end
// does. The shared headers (frame.h, dialog.h, cursor.h, menu.h, canvas.h,
// audio.h, font.h) say what each entry is asked to do.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/canvas.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/font.h"
#include "platform/frame.h"
#include "platform/window.h"

namespace plat {
namespace backend {

// Message boxes and the main loop.
struct WindowOps {
  // Shows a box (called on the main thread, or on the caller when there is no
  // main thread) and returns the answer.
  int (*messageBoxShow)(Hwnd owner, const std::string& textSjis, const std::string& captionSjis, uint32_t style);
  // Waits for new work of the main loop for at most ms (WAIT_INFINITE: no
  // bound), until loopWake or a stop signal (platform/signal.h: its wake pipe).
  void (*loopWait)(uint32_t ms);
  // Wakes the main loop from any thread.
  void (*loopWake)();
};

// What a back end with a display does for the frame model (platform/frame.h).
// Called on the main thread.
struct FrameOps {
  // Makes the native window for a new frame (before WM_CREATE); false fails
  // the creation. available: whether create can succeed now.
  bool (*create)(Hwnd wnd);
  bool (*available)();
  void (*destroy)(Hwnd wnd);
  // The model changed (rectangle, visibility, minimised state, caption, bar).
  void (*changed)(Hwnd wnd);
  bool (*foreground)(Hwnd wnd);
  // A request to another process's instance to come to the front.
  bool (*foreignActivate)(int pid, bool restore);
  int32_t (*metric)(int index);  // null or -1: the model's own sizes
  std::vector<FrameMonitor> (*monitors)();
  bool (*saverGet)();
  void (*saverSet)(bool active);
  // Tests: the switch's bus work asked for so far is done (null: at once).
  bool (*saverSettle)(uint32_t ms);
  // Opens the menu of the frame's bar whose access letter is `letter`
  // (lower case), or the first menu for 0; a bar item without a menu is
  // chosen at once. False when the bar has no such item that can be chosen.
  bool (*menuKey)(Hwnd wnd, uint32_t letter);
};

// The user moved, resized, minimised or restored the window: the model takes
// the new window rectangle and state, and sends WM_SIZE when the client size
// or the minimised state changed.
void FrameReportPlace(Hwnd wnd, const FrameRect& rect, bool iconic);
// A request from another process to come to the front (restore when minimised).
void FrameReportActivate(Hwnd wnd);
// The back end's window went away without the program (another client
// destroyed it): the frame is marked lost (FrameLost) and WM_CLOSE is posted,
// so the program ends as a close does.
void FrameReportLost(Hwnd wnd);
// The window manager ended the frame's full screen by itself, or did not
// grant it in time: marked for FrameFullScreenEndedTake, and
// WM_DISPLAYCHANGE is posted.
void FrameReportFullScreenEnded(Hwnd wnd);

// Dialogs (platform/dialog.h), main thread.
struct FileChooserRequest;  // platform/dialog.h

struct DialogOps {
  // Runs an open dialog (WM_INITDIALOG already sent) until DialogEnded; null:
  // the dialog gets Cancel and ends.
  void (*run)(Hwnd dlg);
  // The logical resolution; null = 96.
  int32_t (*dpi)(Hwnd wnd);
  // Rectangles of windows outside the dialog model; null = none known.
  bool (*windowRect)(Hwnd wnd, WinRect& out);
  // The open-file chooser, on the main thread: 1 with the chosen engine path;
  // null = every chooser is cancelled.
  int32_t (*fileChoose)(const FileChooserRequest& request, std::string& out);
};

// The pointer and the keyboard (platform/cursor.h).
struct CursorOps {
  Cursor (*stock)(int id);        // null: the listed ids serve as handles
  Cursor (*show)(Cursor cursor);  // returns the previous one
  bool (*iconic)(Hwnd wnd);
  bool (*clientSize)(Hwnd wnd, int32_t& width, int32_t& height);
  bool (*posSet)(Hwnd wnd, int32_t x, int32_t y);
  bool (*posGet)(Hwnd wnd, int32_t& x, int32_t& y);
  bool (*keyDown)(int vk);
};
// Stock cursors of a back end without cursors of its own: the listed ids
// serve as their handles, 0 for any other id.
Cursor CursorStockById(int id);

// Told of every change of a menu (the menu changed, 0 with wnd: the window's
// bar was set or is to be redrawn). Called without the model's lock held, on
// any thread.
using MenuChangedFn = void (*)(Menu menu, Hwnd wnd);

// Told of every drawn rectangle (front-buffer coordinates, never empty) while
// the buffer lock is held, on the drawing thread. It must not draw or wait for
// the main loop.
using CanvasPresentedFn = void (*)(Hwnd wnd, const CanvasRect& rect, const CanvasPicture& front);

// The audio output device (platform/audio.h). The shared code checks handles
// and parameters; a back end sees only valid devices and prepared headers.
struct AudioOps {
  uint32_t (*deviceCount)();
  uint32_t (*open)(AudioDevice** out, uint32_t deviceId, const AudioFormat& format, Thread* notify);
  uint32_t (*close)(AudioDevice* d);
  uint32_t (*write)(AudioDevice* d, AudioHeader* h);
  uint32_t (*pause)(AudioDevice* d);
  uint32_t (*restart)(AudioDevice* d);
  uint32_t (*reset)(AudioDevice* d);
  // True while the header is in the device's queue.
  bool (*queued)(AudioDevice* d, AudioHeader* h);
  void (*name)(AudioDevice* d, char out[32]);
  uint32_t (*serial)(AudioDevice* d);
};
// A new serial number for a device being opened (never 0).
uint32_t AudioNextSerial();
// The process-wide gain word.
uint32_t AudioMasterVolume();

}  // namespace backend

struct VideoBackend;  // platform/video.h

struct Backend {
  const char* name = "plain";
  // Run by BackendInstall once the entry points are in place: the back end's
  // own set-up (the headless one resets its models; the desktop one takes
  // its repaints and the activation signal).
  void (*start)() = nullptr;
  backend::WindowOps window{};
  backend::FrameOps frame{};
  backend::DialogOps dialog{};
  backend::CursorOps cursor{};
  backend::MenuChangedFn menuChanged = nullptr;
  backend::CanvasPresentedFn canvasPresented = nullptr;
  const backend::AudioOps* audio = nullptr;  // null: no sound device
  const FontRasteriser* font = nullptr;      // null: fontconfig and FreeType
  const VideoBackend* video = nullptr;       // null: no video service
};

// Installs a back end: its entry points replace the installed ones at once
// (a thread in a platform call finishes with the ones it had), then its start
// runs. Any thread; done once at start, and by tests between cases.
void BackendInstall(const Backend& b);
// The installed back end (the plain one until BackendInstall).
const Backend& BackendGet();

// The two back ends; each is defined only in its own library.
const Backend& DesktopBackend();
const Backend& HeadlessBackend();

}  // namespace plat
