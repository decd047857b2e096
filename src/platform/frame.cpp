/*
 * Holds the model of the process's single top-level window and keeps the display, the canvas and
 * the menu bar in step with it. A setter that can change the client area edits the Frame under
 * g_lock and measures the client size before and after. It then lets the lock go, and only after
 * that resizes the canvas, tells the back end through its optional hooks and sends WM_SIZE.
 * Reports from the back end take the same path or post a message to the main thread. Advisory file
 * locks in the settings folder serve two further jobs: a named lock between processes, and a
 * per-class announcement by which FrameFind in another process finds this window.
 */
#include "platform/frame.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/backend.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace plat {

// Keeps the path beside the descriptor because releasing the lock also unlinks the file by name.
struct InstanceLock {
  int fd = -1;
  std::string path;
};

namespace {

struct Frame {
  std::string className;
  std::string caption;
  // Held without WS_VISIBLE; FrameCreate and FrameStyleSet strip that bit, and visibility lives in
  // `visible` alone.
  uint32_t style = 0;
  uint32_t classStyle = 0;
  FrameRect rect;
  bool visible = false;
  bool iconic = false;
  Menu menu = 0;
  bool bars[2] = {false, false};  // SB_HORZ, SB_VERT shown
  FrameScrollInfo scroll[2];
  // Stays -1 when the lock could not be taken; the frame then works normally but is not announced.
  int announceFd = -1;           // the announcement file, locked while the frame lives
  bool lost = false;             // its window on the display went away from outside
  bool fullScreenEnded = false;  // the window manager ended full screen (FrameFullScreenEndedTake)
};

// Handles of other processes' windows: this base plus the process id.
constexpr Hwnd kForeignBase = 0x40000000;
// Own handles start here and go up in steps of 0x10, far below kForeignBase, so the range of a
// handle tells whose window it is.
constexpr Hwnd kFirstHandle = 0x10010;

// Guards g_frames and g_nextHandle. ClientSizeOf calls the back end's metric hook while this is
// held; a recursive mutex lets such a hook call a frame function on the same thread without
// deadlock.
std::recursive_mutex g_lock;
// A pointer from Find stays good while other entries come and go, but not past the erase of its
// own, so use it only under g_lock and look the handle up again after each unlock.
std::map<Hwnd, Frame> g_frames;
Hwnd g_nextHandle = kFirstHandle;
const backend::FrameOps& Ops() { return BackendGet().frame; }

// Sizes of the model without a back end: a Windows-like fixed frame.
int32_t ModelMetric(int index) {
  switch (index) {
    case SM_CYCAPTION:
      return 19;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return 3;
    case SM_CYMENU:
      return 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    default:
      return 0;
  }
}

// Turns a name into one path component: a slash or a Shift-JIS lead byte becomes '_', so "My
// App/1" gives "My_App_1". The loop variable is unsigned because isalnum is undefined for negative
// values.
std::string SafeName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) out += (std::isalnum(c) || c == '_' || c == '-' || c == '.') ? char(c) : '_';
  return out;
}

std::string AnnouncePath(const std::string& className) {
  return SettingsFolderHost() + "/window-" + SafeName(className);
}

// Makes the caption a single word without spaces or newlines, which FrameFind can read back with
// %s: "AB" becomes "4142".
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Reads the lower-case digits that Hex writes: "4a" gives 4 * 16 + 10 = 74, 'J'. An odd digit at
// the end is dropped.
std::string Unhex(const std::string& hex) {
  std::string out;
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(v(hex[i]) * 16 + v(hex[i + 1]));
  return out;
}

// The announcement a frame keeps while it exists: "pid caption-in-hex".
void AnnounceWrite(Frame& f) {
  if (f.announceFd < 0) return;
  std::string text = std::to_string(getpid()) + " " + Hex(f.caption) + "\n";
  // Emptied first, or a shorter caption would leave the tail of the longer one behind it. pwrite
  // at offset 0 then starts at the beginning, whatever the descriptor's file position is.
  if (ftruncate(f.announceFd, 0) != 0) return;
  if (pwrite(f.announceFd, text.data(), text.size(), 0) < 0) return;
}

// A lock file taken without waiting: its descriptor, or -1 with errno set
// (EWOULDBLOCK: another holder). Its last holder removes it, so the file
// locked must still be the one of that name: a lock taken on a file removed
// meanwhile is taken again on the new one.
int LockFileTake(const std::string& path) {
  for (int tries = 0; tries < 8; ++tries) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // close may overwrite errno, and the callers tell "held" from "failed" by it.
      const int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    // Device and inode are compared between the open descriptor and the name. If they differ, or
    // the name is gone, the lock is on an unlinked file that excludes nobody, so the loop opens
    // the path again.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  // On Linux this is the same value as EWOULDBLOCK, so InstanceLockTake reports HeldElsewhere
  // after eight lost races.
  errno = EAGAIN;
  return -1;
}

// Removed while still locked, so nobody takes the old file after us.
void LockFileRelease(int fd, const std::string& path) {
  unlink(path.c_str());
  flock(fd, LOCK_UN);
  close(fd);
}

void AnnounceOpen(Frame& f) {
  // Another instance announcing this class stays the one found.
  const int fd = LockFileTake(AnnouncePath(f.className));
  if (fd < 0) return;
  f.announceFd = fd;
  AnnounceWrite(f);
}

void AnnounceClose(Frame& f) {
  if (f.announceFd < 0) return;
  // Emptied before the lock goes, so a reader never takes a dead process's text.
  if (ftruncate(f.announceFd, 0) != 0) {
  }
  LockFileRelease(f.announceFd, AnnouncePath(f.className));
  f.announceFd = -1;
}

// Asks the back end first; a negative answer means it has none. The screen size then comes from
// the first monitor, and everything else from the fixed model sizes.
int32_t Metric(int index) {
  if (Ops().metric) {
    int32_t v = Ops().metric(index);
    if (v >= 0) return v;
  }
  if (index == SM_CXSCREEN || index == SM_CYSCREEN) {
    auto mons = FrameMonitors();
    FrameRect r = mons.empty() ? FrameRect{0, 0, 1024, 768} : mons.front().rect;
    return index == SM_CXSCREEN ? r.Width() : r.Height();
  }
  return ModelMetric(index);
}

// Gets the border sizes by widening an empty rectangle, then subtracts them and the shown scroll
// bars, stopping at 0. With the model sizes, a caption and a menu take 6 across and 3 + 19 + 3 +
// 19 = 44 down, so a 646 x 524 window has a 640 x 480 client. The vertical bar costs width, the
// horizontal one height. Call it with g_lock held.
void ClientSizeOf(const Frame& f, int32_t& w, int32_t& h) {
  FrameRect client{0, 0, 0, 0};
  FrameAdjustRect(client, f.style, f.menu != 0);
  w = std::max(0, f.rect.Width() - client.Width() - (f.bars[SB_VERT] ? Metric(SM_CXVSCROLL) : 0));
  h = std::max(0, f.rect.Height() - client.Height() - (f.bars[SB_HORZ] ? Metric(SM_CYHSCROLL) : 0));
}

Frame* Find(Hwnd wnd) {
  auto it = g_frames.find(wnd);
  return it == g_frames.end() ? nullptr : &it->second;
}

void Changed(Hwnd wnd) {
  if (Ops().changed) Ops().changed(wnd);
}

// Packs height into the high word and width into the low one: 640 x 480 gives 0x01E00280. Each is
// cut to 16 bits.
intptr_t SizeParam(int32_t w, int32_t h) {
  return static_cast<intptr_t>((static_cast<uint32_t>(h & 0xFFFF) << 16) | static_cast<uint32_t>(w & 0xFFFF));
}

// Applies a new rectangle and minimised state; WM_SIZE when the client
// changed. The lock is not held while the procedure runs.
void Place(Hwnd wnd, const FrameRect& rect, bool iconic) {
  int32_t ow = 0, oh = 0, nw = 0, nh = 0;
  bool wasIconic = false;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return;
    ClientSizeOf(*f, ow, oh);
    wasIconic = f->iconic;
    f->rect = rect;
    f->iconic = iconic;
    ClientSizeOf(*f, nw, nh);
  }
  // Resized before WM_SIZE goes out, so the procedure already finds a canvas of the new size. The
  // canvas is at least 1 x 1, while the message carries the true size, which may be 0.
  if (nw != ow || nh != oh) CanvasResize(wnd, std::max(nw, 1), std::max(nh, 1));
  Changed(wnd);
  // Minimising sends SIZE_MINIMIZED with a zero size. A resize while minimised sends nothing; the
  // later restore sends WM_SIZE with the current client size, even if it never changed.
  if (iconic && !wasIconic) {
    WindowProcDispatch(wnd, WM_SIZE, SIZE_MINIMIZED, 0);
  } else if ((!iconic && wasIconic) || nw != ow || nh != oh) {
    if (!iconic) WindowProcDispatch(wnd, WM_SIZE, SIZE_RESTORED_KIND, SizeParam(nw, nh));
  }
}

// The default processing of a frame's messages.
intptr_t FrameDefaultProc(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  // The handle may not be a frame: the key, menu and caption cases then fall through to 0, and
  // WM_CLOSE only sends WM_DESTROY.
  bool frame = FrameExists(wnd);
  if (msg == WM_SYSKEYDOWN && frame) {
    // Only the first press asks; the repeats of a held key go to the open menu.
    const bool repeat = (static_cast<uint32_t>(lParam) >> 30) & 1;
    const bool alt = (static_cast<uint32_t>(lParam) >> 29) & 1;
    const int vk = static_cast<int>(wParam);
    // -1 means no menu was asked for, since 0 is a real request for the first menu. Alt+F gives
    // 'f'; digits pass through tolower unchanged.
    intptr_t letter = -1;
    if (vk == VK_F10) letter = 0;
    if (alt && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) letter = std::tolower(vk);
    if (!repeat && letter >= 0) WindowProcDispatch(wnd, WM_SYSCOMMAND, SC_KEYMENU, letter);
    return 0;
  }
  // The low four bits of a WM_SYSCOMMAND wParam belong to the system and are masked off before
  // comparing.
  if (msg == WM_SYSCOMMAND && (static_cast<uint32_t>(wParam) & 0xFFF0) == SC_KEYMENU && frame) {
    if (Ops().menuKey) Ops().menuKey(wnd, static_cast<uint32_t>(lParam));
    return 0;
  }
  if (msg == WM_CLOSE) {
    if (frame)
      FrameDestroy(wnd);
    else
      WindowProcDispatch(wnd, WM_DESTROY, 0, 0);
    return 0;
  }
  if (msg == WM_SETTEXT && frame) {
    const char* text = reinterpret_cast<const char*>(lParam);
    return FrameCaptionSet(wnd, text ? text : "") ? 1 : 0;
  }
  return 0;
}

}  // namespace

// --- The frame ----------------------------------------------------------------

Hwnd FrameCreate(const std::string& className, const std::string& caption, uint32_t style, uint32_t classStyle,
                 const FrameRect& rect, Menu menu) {
  Hwnd wnd = 0;
  {
    std::lock_guard lk(g_lock);
    // Tested under the same lock as the insertion, so two callers cannot both pass.
    if (!g_frames.empty()) return 0;
    wnd = g_nextHandle;
    // Counts on even when creation fails, so an old handle does not come to mean a later frame.
    g_nextHandle += 0x10;
    Frame& f = g_frames[wnd];
    f.className = className;
    f.caption = caption;
    f.style = style & ~WS_VISIBLE;
    f.classStyle = classStyle;
    f.rect = rect;
    f.menu = menu;
  }
  WindowDefaultProcSet(FrameDefaultProc);
  // The frame is already in the map, so the hook can query it by handle. On failure the entry goes
  // away before any message, canvas or announcement exists.
  if (Ops().create && !Ops().create(wnd)) {
    std::lock_guard lk(g_lock);
    g_frames.erase(wnd);
    return 0;
  }
  int32_t cw = 0, ch = 0;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    ClientSizeOf(*f, cw, ch);
    AnnounceOpen(*f);
  }
  CanvasResize(wnd, std::max(cw, 1), std::max(ch, 1));
  if (menu) MenuBarSet(wnd, menu);
  // The canvas, the menu bar and the main window are in place before WM_CREATE, so the procedure
  // can use them while handling it.
  MainWindowSet(wnd);
  Changed(wnd);
  if (WindowProcDispatch(wnd, WM_CREATE, 0, 0) == -1) {
    FrameDestroy(wnd);
    return 0;
  }
  // Reads the caller's style, because the stored one has lost WS_VISIBLE.
  if (style & WS_VISIBLE) FrameShow(wnd, SW_SHOWNORMAL);
  return wnd;
}

bool FrameAvailable() { return !Ops().available || Ops().available(); }

bool FrameDestroy(Hwnd wnd) {
  if (!FrameExists(wnd)) return false;
  // Sent while the frame, its canvas and its menu bar still exist, so the procedure can still use
  // them.
  WindowProcDispatch(wnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    // The WM_DESTROY handler may have destroyed the frame itself; the inner call has then done the
    // rest.
    if (!f) return true;
    AnnounceClose(*f);
  }
  // Called without the lock and before the erase, so the back end can still look the frame up.
  if (Ops().destroy) Ops().destroy(wnd);
  MenuBarSet(wnd, 0);
  CanvasRemove(wnd);
  {
    std::lock_guard lk(g_lock);
    g_frames.erase(wnd);
  }
  if (MainWindowGet() == wnd) MainWindowSet(0);
  return true;
}

bool FrameExists(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  return Find(wnd) != nullptr;
}

bool FrameLost(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  const Frame* f = Find(wnd);
  return f && f->lost;
}

bool FrameFullScreenEndedTake(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  if (!f || !f->fullScreenEnded) return false;
  f->fullScreenEnded = false;
  return true;
}

bool FrameShow(Hwnd wnd, int cmd) {
  bool was = false;
  FrameRect rect;
  bool iconic = false;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return false;
    was = f->visible;
    rect = f->rect;
    iconic = f->iconic;
    // Every command but SW_HIDE makes the frame visible, so a minimised frame counts as visible
    // too.
    f->visible = cmd != SW_HIDE;
  }
  // Other commands, SW_HIDE among them, keep the minimised state as it was.
  if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED)
    iconic = true;
  else if (cmd == SW_SHOWNORMAL || cmd == SW_RESTORE)
    iconic = false;
  Place(wnd, rect, iconic);
  Changed(wnd);
  return was;
}

bool FrameVisible(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  return f && f->visible;
}

// A hidden frame gets no WM_PAINT, but the call still succeeds.
bool FrameUpdate(Hwnd wnd) {
  if (!FrameExists(wnd)) return false;
  if (FrameVisible(wnd)) WindowProcDispatch(wnd, WM_PAINT, 0, 0);
  return true;
}

bool FrameRestore(Hwnd wnd) {
  // Taking the base off the handle leaves the process id. The flag asks for un-minimising as well;
  // FrameForeground passes false.
  if (FrameIsForeign(wnd)) return Ops().foreignActivate && Ops().foreignActivate(int(wnd - kForeignBase), true);
  if (!FrameExists(wnd)) return false;
  FrameShow(wnd, SW_RESTORE);
  if (Ops().foreground) Ops().foreground(wnd);
  return true;
}

bool FrameForeground(Hwnd wnd) {
  if (FrameIsForeign(wnd)) return Ops().foreignActivate && Ops().foreignActivate(int(wnd - kForeignBase), false);
  if (!FrameExists(wnd)) return false;
  return Ops().foreground ? Ops().foreground(wnd) : true;
}

bool FramePosSet(Hwnd wnd, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
  FrameRect r;
  bool iconic = false;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return false;
    r = f->rect;
    iconic = f->iconic;
  }
  // The move comes first, because the new size is measured from the new top left corner. {10, 10,
  // 110, 60} moved to (50, 20) is {50, 20, 150, 70}; sizing it to 200 x 100 then gives {50, 20,
  // 250, 120}. A negative size counts as 0, and other flags have no effect here.
  if (!(flags & SWP_NOMOVE)) {
    int32_t w = r.Width(), h = r.Height();
    r = {x, y, x + w, y + h};
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, width);
    r.bottom = r.top + std::max(0, height);
  }
  Place(wnd, r, iconic);
  return true;
}

bool FrameRectGet(Hwnd wnd, FrameRect& out) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  if (!f) return false;
  out = f->rect;
  return true;
}

bool FrameClientRectGet(Hwnd wnd, FrameRect& out) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  if (!f) return false;
  int32_t w = 0, h = 0;
  ClientSizeOf(*f, w, h);
  out = {0, 0, w, h};
  return true;
}

uint32_t FrameStyleGet(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  return f ? f->style : 0;
}

// The window rectangle stays, so the client area absorbs the difference: with the model sizes and
// no menu, dropping the caption of a 646 x 505 window grows the client from 640 x 480 to 646 x
// 505. WS_VISIBLE is ignored; use FrameShow. While minimised no WM_SIZE is sent, as the restore
// will send one.
bool FrameStyleSet(Hwnd wnd, uint32_t style) {
  int32_t ow = 0, oh = 0, nw = 0, nh = 0;
  bool iconic = false;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return false;
    ClientSizeOf(*f, ow, oh);
    f->style = style & ~WS_VISIBLE;
    ClientSizeOf(*f, nw, nh);
    iconic = f->iconic;
  }
  if (nw != ow || nh != oh) CanvasResize(wnd, std::max(nw, 1), std::max(nh, 1));
  Changed(wnd);
  if ((nw != ow || nh != oh) && !iconic) WindowProcDispatch(wnd, WM_SIZE, SIZE_RESTORED_KIND, SizeParam(nw, nh));
  return true;
}

// With the model sizes, {0, 0, 640, 480} with a caption and a menu becomes {-3, -41, 643, 483};
// the top is 3 + 19 for the frame and caption plus 19 for the menu. A style without caption bits
// gets no border at all.
void FrameAdjustRect(FrameRect& rect, uint32_t style, bool hasMenu) {
  if (style & WS_CAPTION) {
    int32_t fx = Metric(SM_CXFIXEDFRAME), fy = Metric(SM_CYFIXEDFRAME);
    rect.left -= fx;
    rect.right += fx;
    rect.top -= fy + Metric(SM_CYCAPTION);
    rect.bottom += fy;
  }
  if (hasMenu) rect.top -= Metric(SM_CYMENU);
}

bool FrameCaptionSet(Hwnd wnd, const std::string& caption) {
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return false;
    f->caption = caption;
    // Rewritten at once, so that other processes searching by caption match the new text.
    AnnounceWrite(*f);
  }
  Changed(wnd);
  return true;
}

std::string FrameCaptionGet(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  return f ? f->caption : std::string();
}

bool FrameMenuSet(Hwnd wnd, Menu menu) {
  int32_t ow = 0, oh = 0, nw = 0, nh = 0;
  bool iconic = false;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return false;
    ClientSizeOf(*f, ow, oh);
    f->menu = menu;
    // Only having a bar or not counts for the size, so swapping one menu for another sends no
    // WM_SIZE.
    ClientSizeOf(*f, nw, nh);
    iconic = f->iconic;
  }
  MenuBarSet(wnd, menu);
  if (nw != ow || nh != oh) {
    CanvasResize(wnd, std::max(nw, 1), std::max(nh, 1));
    if (!iconic) WindowProcDispatch(wnd, WM_SIZE, SIZE_RESTORED_KIND, SizeParam(nw, nh));
  }
  Changed(wnd);
  return true;
}

bool FrameScrollBarShow(Hwnd wnd, int bar, bool show) {
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  int32_t ow = 0, oh = 0, nw = 0, nh = 0;
  bool iconic = false;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return false;
    // Nothing changes, so neither the canvas, the back end nor the procedure hears of it.
    if (f->bars[bar] == show) return true;
    ClientSizeOf(*f, ow, oh);
    f->bars[bar] = show;
    ClientSizeOf(*f, nw, nh);
    iconic = f->iconic;
  }
  if (nw != ow || nh != oh) CanvasResize(wnd, std::max(nw, 1), std::max(nh, 1));
  Changed(wnd);
  if ((nw != ow || nh != oh) && !iconic) WindowProcDispatch(wnd, WM_SIZE, SIZE_RESTORED_KIND, SizeParam(nw, nh));
  return true;
}

bool FrameScrollBarShown(Hwnd wnd, int bar) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  // The bar is checked before it indexes the two-element array.
  return f && (bar == SB_HORZ || bar == SB_VERT) && f->bars[bar];
}

bool FrameScrollInfoSet(Hwnd wnd, int bar, const FrameScrollInfo& info) {
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return false;
    FrameScrollInfo i = info;
    // Put right in this order, since each step relies on the one before: max is at least min, the
    // page fits the range, and the position stops where the last page begins. With 0..99 and a
    // page of 10, position 95 becomes 99 - 10 + 1 = 90. A page of 0 counts as 1 here, so the
    // position may reach 99.
    i.max = std::max(i.min, i.max);
    i.page = std::clamp(i.page, 0, i.max - i.min + 1);
    i.pos = std::clamp(i.pos, i.min, std::max(i.min, i.max - std::max(i.page, 1) + 1));
    f->scroll[bar] = i;
  }
  Changed(wnd);
  return true;
}

bool FrameScrollInfoGet(Hwnd wnd, int bar, FrameScrollInfo& out) {
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  if (!f) return false;
  out = f->scroll[bar];
  return true;
}

int32_t FrameMetric(int index) { return Metric(index); }

// --- Monitors -----------------------------------------------------------------

std::vector<FrameMonitor> FrameMonitors() {
  if (Ops().monitors) return Ops().monitors();
  return {FrameMonitor{"\\\\.\\DISPLAY1", {0, 0, 1024, 768}, true}};
}

// Gives the bounding box, gaps included: {0, 0, 1920, 1080} and {-1280, 0, 0, 1024} make {-1280,
// 0, 1920, 1080}. Empty rectangles are skipped, so they cannot stretch it.
FrameRect FrameDesktopRect() {
  FrameRect u;
  bool any = false;
  for (const auto& m : FrameMonitors()) {
    if (m.rect.Empty()) continue;
    if (!any) {
      u = m.rect;
      any = true;
    } else {
      u.left = std::min(u.left, m.rect.left);
      u.top = std::min(u.top, m.rect.top);
      u.right = std::max(u.right, m.rect.right);
      u.bottom = std::max(u.bottom, m.rect.bottom);
    }
  }
  if (!any) u = {0, 0, Metric(SM_CXSCREEN), Metric(SM_CYSCREEN)};
  return u;
}

int32_t FrameMonitorFromRect(const FrameRect& rect) {
  auto mons = FrameMonitors();
  int32_t best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < mons.size(); ++i) {
    const FrameRect& m = mons[i].rect;
    int64_t w = std::min(m.right, rect.right) - std::max(m.left, rect.left);
    int64_t h = std::min(m.bottom, rect.bottom) - std::max(m.top, rect.top);
    // Without this test two negative overlaps would multiply into a positive area.
    if (w <= 0 || h <= 0) continue;
    // Strictly greater, so on a tie the earlier monitor wins.
    if (w * h > bestArea) {
      bestArea = w * h;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

bool FrameScreenSaverActive() { return Ops().saverGet ? Ops().saverGet() : true; }
bool FrameScreenSaverSettle(uint32_t ms) { return Ops().saverSettle ? Ops().saverSettle(ms) : true; }
void FrameScreenSaverSet(bool active) {
  if (Ops().saverSet) Ops().saverSet(active);
}

// --- Single instance --------------------------------------------------------------

InstanceLockResult InstanceLockTake(const std::string& name, InstanceLock** out) {
  *out = nullptr;
  // The "lock-" prefix keeps these files apart from the "window-" announcements in the same
  // folder.
  std::string path = SettingsFolderHost() + "/lock-" + SafeName(name);
  const int fd = LockFileTake(path);
  if (fd < 0) return errno == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Failed;
  *out = new InstanceLock{fd, path};
  return InstanceLockResult::Taken;
}

void InstanceLockClose(InstanceLock* lock) {
  if (!lock) return;
  LockFileRelease(lock->fd, lock->path);
  delete lock;
}

bool ProcessExitWait(int pid, uint32_t ms) {
  uint32_t start = TickCount();
  for (;;) {
    // Signal 0 delivers nothing and only tests whether the process exists. Any error but ESRCH,
    // such as a lack of permission, means it is still there. Ids of 0 and below would address
    // process groups, so they count as ended. The test comes before the time limit, so ms = 0
    // still checks once.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return true;
    if (TickCount() - start >= ms) return false;
    SleepMs(20);
  }
}

// Looks through this process's own frames first, then at the announcement of the class. The file's
// text counts only while its writer holds the lock, so what a crashed process left behind is not
// taken for a window.
Hwnd FrameFind(const std::string& className, const std::string& caption) {
  {
    std::lock_guard lk(g_lock);
    for (auto& [wnd, f] : g_frames)
      if (f.className == className && (caption.empty() || f.caption == caption)) return wnd;
  }
  // Opened without O_CREAT, so a search leaves no file behind.
  int fd = open(AnnouncePath(className).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  Hwnd found = 0;
  // A free lock means nobody announces the class any more.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    char buf[4096];
    // One byte is kept back for the terminator that sscanf needs.
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n > 0) {
      buf[n] = 0;
      long pid = 0;
      char hex[4096] = {};
      // One converted field is enough, because an empty caption is written as no hex digits at
      // all. The upper limit on the id matches FrameIsForeign, so each handle made here passes
      // that test: process 0x1234 becomes 0x40001234.
      if (std::sscanf(buf, "%ld %4095s", &pid, hex) >= 1 && pid > 0 && pid < 0x3FFFFFFF && pid != getpid()) {
        std::string cap = Unhex(hex);
        if (caption.empty() || cap == caption) found = kForeignBase + pid;
      }
    }
  }
  // Also drops the shared lock if the probe above got it.
  close(fd);
  return found;
}

bool FrameIsForeign(Hwnd wnd) { return wnd > kForeignBase && wnd < kForeignBase + 0x3FFFFFFF; }

bool FrameIconic(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  Frame* f = Find(wnd);
  return f && f->iconic;
}

Plugin* PluginOpen(const std::string& path) {
  std::string host;
  if (!PathToHost(path, host) || !FileExists(path)) return nullptr;
  // The Plugin pointer is the dlopen handle itself under another type. RTLD_NOW makes a library
  // with unresolved functions fail here and not at its first call; RTLD_LOCAL keeps its symbols
  // from serving libraries loaded later.
  return static_cast<Plugin*>(dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* PluginSymbol(Plugin* plugin, const char* name) { return plugin && name ? dlsym(plugin, name) : nullptr; }

void PluginClose(Plugin* plugin) {
  if (plugin) dlclose(plugin);
}

namespace backend {

// Goes through Place like a move by the program, so the back end's changed hook is called for its
// own report as well.
void FrameReportPlace(Hwnd wnd, const FrameRect& rect, bool iconic) { Place(wnd, rect, iconic); }

void FrameReportActivate(Hwnd wnd) { FrameRestore(wnd); }

void FrameReportLost(Hwnd wnd) {
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    // A repeated report is dropped, so only one WM_CLOSE is posted. The frame stays in the model
    // until that message is handled.
    if (!f || f->lost) return;
    f->lost = true;
  }
  PostMainMessage(WM_CLOSE, 0, 0);
}

void FrameReportFullScreenEnded(Hwnd wnd) {
  {
    std::lock_guard lk(g_lock);
    Frame* f = Find(wnd);
    if (!f) return;
    // Set before the message is posted, so the handler finds it when it calls
    // FrameFullScreenEndedTake.
    f->fullScreenEnded = true;
  }
  PostMainMessage(WM_DISPLAYCHANGE, 24, 0);
}

}  // namespace backend

}  // namespace plat
