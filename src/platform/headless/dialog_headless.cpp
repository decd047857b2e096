// The headless back end's dialogs: tests script what the user does and read
// back what was shown.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "platform/headless.h"
#include "platform/headless/backend_headless.h"

namespace plat::headless {
namespace {

// Runs dialogs without a display by playing a test's script against them. HeadlessRunner takes the
// next script, alternates message pumping, painting and steps, then cancels the dialog and stores
// a DialogRecord. The Dialog... act functions are what steps call to press, drag or type, and they
// send the messages such an act would cause. Scripts, records, rectangles, chooser data and the
// DPI are guarded by g_lock; the painted pictures are kept to the main thread instead.
std::mutex g_lock;
std::deque<std::vector<DialogAction>> g_scripts;
std::vector<DialogRecord> g_records;
std::map<Hwnd, WinRect> g_rects;
std::deque<std::string> g_chooserAnswers;
std::vector<backend::FileChooserRequest> g_chooserRecords;

int32_t HeadlessChooser(const backend::FileChooserRequest& request, std::string& out) {
  std::lock_guard lk(g_lock);
  // The request is recorded before the answer is looked up, so cancelled choosers are kept too.
  g_chooserRecords.push_back(request);
  if (g_chooserAnswers.empty()) return 0;
  out = std::move(g_chooserAnswers.front());
  g_chooserAnswers.pop_front();
  // An empty answer is used up like the others but reports a cancel.
  return out.empty() ? 0 : 1;
}
int32_t g_dpi = 96;

void Snapshot(Hwnd dlg, DialogRecord& r) {
  DialogTemplateOf(dlg, r.templ);
  // Every control, the labels without an id included.
  for (Hwnd h : DialogControls(dlg)) {
    ControlState s;
    if (ControlStateGet(h, s)) r.controls.push_back(std::move(s));
  }
}

// The picture of one control together with the ControlRedraws count it was painted for; a
// different count means that a repaint is due.
struct Painted {
  ControlPicture picture;
  uint32_t redraws = 0;
};
std::map<Hwnd, Painted> g_painted;  // main thread

// Paints the dialog's owner-drawn controls that were never painted or were
// asked to repaint, as a shown window would before the user's next act.
void PaintPending(Hwnd dlg) {
  for (Hwnd h : DialogControls(dlg)) {
    ControlState s;
    if (!ControlStateGet(h, s) || !s.ownerDraw) continue;
    auto it = g_painted.find(h);
    const uint32_t asked = ControlRedraws(h);
    if (it != g_painted.end() && it->second.redraws == asked) continue;
    if (it == g_painted.end()) {
      Painted p;
      p.picture.id = s.id;
      // Negative sizes become 0 here, as the cast to size_t below would turn them into huge ones.
      p.picture.width = std::max(s.rect.Width(), 0);
      p.picture.height = std::max(s.rect.Height(), 0);
      p.picture.bgr.resize(static_cast<size_t>(p.picture.width) * static_cast<size_t>(p.picture.height) * 3);
      // The face colour is laid down only when the entry is created; later paints draw over the
      // previous picture.
      for (size_t i = 0; i + 2 < p.picture.bgr.size(); i += 3) {
        p.picture.bgr[i] = kDialogFaceColour & 0xFF;
        p.picture.bgr[i + 1] = (kDialogFaceColour >> 8) & 0xFF;
        p.picture.bgr[i + 2] = (kDialogFaceColour >> 16) & 0xFF;
      }
      it = g_painted.emplace(h, std::move(p)).first;
    }
    // The count was read before painting, so a repaint requested while the control paints still
    // shows as a difference next time.
    it->second.redraws = asked;
    ControlPicture& pic = it->second.picture;
    // The context draws straight into the stored picture, with rows packed at width x 3 bytes: 30
    // for a width of 10.
    DrawContext dc{pic.bgr.data(), pic.width, pic.height, pic.width * 3};
    ++pic.paints;
    ControlPaint(h, dc);
  }
}

void HeadlessRunner(Hwnd dlg) {
  std::vector<DialogAction> steps;
  {
    // The script is moved out and the lock released before any step runs, so steps may call
    // functions that take g_lock, such as DialogScript.
    std::lock_guard lk(g_lock);
    if (!g_scripts.empty()) {
      steps = std::move(g_scripts.front());
      g_scripts.pop_front();
    }
  }
  for (const DialogAction& a : steps) {
    // Messages left by the previous step are served first; if they end the dialog, the remaining
    // steps are dropped.
    MainPump();
    if (DialogEnded(dlg)) break;
    PaintPending(dlg);
    if (a.step) a.step(dlg, a.user);
  }
  MainPump();
  if (!DialogEnded(dlg)) PaintPending(dlg);
  DialogCancel(dlg);
  DialogRecord r;
  // Taken after the cancel, so the record holds whatever state the dialog's own handling left
  // behind.
  Snapshot(dlg, r);
  for (Hwnd h : DialogControls(dlg)) {
    auto it = g_painted.find(h);
    if (it == g_painted.end()) continue;
    // The picture moves into the record and its entry goes, after which ControlPictureGet returns
    // false for this control.
    r.pictures.push_back(std::move(it->second.picture));
    g_painted.erase(it);
  }
  r.parent = DialogParent(dlg);
  r.result = DialogResult(dlg);
  std::lock_guard lk(g_lock);
  g_records.push_back(std::move(r));
}

int32_t HeadlessDpi(Hwnd) {
  std::lock_guard lk(g_lock);
  return g_dpi;
}

bool HeadlessRect(Hwnd wnd, WinRect& out) {
  std::lock_guard lk(g_lock);
  auto it = g_rects.find(wnd);
  if (it == g_rects.end()) return false;
  out = it->second;
  return true;
}

// Gives 0 once the dialog has ended, so the acts below need one check for both an ended dialog and
// a missing control.
Hwnd Item(Hwnd dlg, int32_t id) { return DialogEnded(dlg) ? 0 : DialogItem(dlg, id); }

}  // namespace

uint32_t ControlPicture::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Three bytes per pixel, row by row: in a picture 10 wide, x 2 and y 1 start at (10 + 2) x 3 =
  // 36.
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  if (at + 2 >= bgr.size()) return 0;
  // Blue is the low byte, so the bytes 0x10, 0x20, 0x30 give 0x302010.
  return static_cast<uint32_t>(bgr[at]) | static_cast<uint32_t>(bgr[at + 1]) << 8 |
         static_cast<uint32_t>(bgr[at + 2]) << 16;
}

bool ControlPictureGet(Hwnd ctl, ControlPicture& out) {
  auto it = g_painted.find(ctl);
  if (it == g_painted.end()) return false;
  out = it->second.picture;
  return true;
}

backend::DialogOps DialogEntries() { return {HeadlessRunner, HeadlessDpi, HeadlessRect, HeadlessChooser}; }

void FileChooserScript(std::vector<std::string> answers) {
  std::lock_guard lk(g_lock);
  g_chooserAnswers.assign(answers.begin(), answers.end());
}

std::vector<backend::FileChooserRequest> FileChooserRecords() {
  std::lock_guard lk(g_lock);
  return g_chooserRecords;
}

void FileChooserRecordsClear() {
  std::lock_guard lk(g_lock);
  g_chooserRecords.clear();
}

void DialogScript(std::vector<DialogAction> steps) {
  std::lock_guard lk(g_lock);
  // Even an empty list counts as a script: it is used up by one dialog, which then goes straight
  // to the cancel.
  g_scripts.push_back(std::move(steps));
}

void DialogScriptClear() {
  std::lock_guard lk(g_lock);
  g_scripts.clear();
}

std::vector<DialogRecord> DialogRecords() {
  std::lock_guard lk(g_lock);
  return g_records;
}

void DialogRecordsClear() {
  std::lock_guard lk(g_lock);
  g_records.clear();
}

const ControlState* DialogRecordControl(const DialogRecord& r, int32_t id) {
  for (const ControlState& s : r.controls)
    if (s.id == id) return &s;
  return nullptr;
}

bool DialogPress(Hwnd dlg, int32_t id) {
  Hwnd h = Item(dlg, id);
  if (!h || !ControlEnabled(h)) return false;
  ControlKind kind;
  ControlKindGet(h, kind);
  // The check state changes before WM_COMMAND is sent, so the handler already reads the new one.
  if (kind == ControlKind::Check) ButtonCheckSet(dlg, id, !ButtonChecked(dlg, id));
  if (kind == ControlKind::Radio) ButtonCheckSet(dlg, id, 1);
  FocusSet(h);
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(id), BN_CLICKED), h);
  return true;
}

bool DialogDrag(Hwnd dlg, int32_t id, int32_t pos) {
  Hwnd h = Item(dlg, id);
  if (!h || !ControlEnabled(h)) return false;
  int32_t lo = 0, hi = 0;
  if (!ControlRange(h, lo, hi)) return false;
  ControlPosSet(h, pos);
  // The position is read back instead of using pos, so the messages carry what the control really
  // took.
  uint32_t p = static_cast<uint32_t>(ControlPos(h));
  DialogSend(dlg, WM_HSCROLL, MakeLong(SB_THUMBTRACK, p), h);
  DialogSend(dlg, WM_HSCROLL, MakeLong(SB_THUMBPOSITION, p), h);
  DialogSend(dlg, WM_HSCROLL, MakeLong(SB_ENDSCROLL, 0), h);
  return true;
}

bool DialogScroll(Hwnd dlg, int32_t id, uint32_t code, int32_t pos) {
  Hwnd h = Item(dlg, id);
  if (!h || !ControlEnabled(h)) return false;
  DialogTemplate t;
  DialogTemplateOf(dlg, t);
  // The scroll bar's direction comes from the template; without a matching entry it counts as
  // horizontal.
  bool vertical = false;
  for (const ControlTemplate& c : t.controls)
    if (c.id == id) vertical = c.vertical;
  DialogSend(dlg, vertical ? WM_VSCROLL : WM_HSCROLL, MakeLong(code, static_cast<uint32_t>(pos)), h);
  return true;
}

bool DialogKey(Hwnd dlg, int32_t id, uint32_t vk) {
  Hwnd h = Item(dlg, id);
  if (!h) return false;
  FocusSet(h);
  ControlSend(h, WM_KEYDOWN, vk, 1);
  // 0xC0000001 is repeat count 1 with bits 30 and 31 set: the key was down and is now released.
  ControlSend(h, WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u));
  return true;
}

bool DialogType(Hwnd dlg, int32_t id, const std::string& text) {
  Hwnd h = Item(dlg, id);
  if (!h || !ControlEnabled(h)) return false;
  FocusSet(h);
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(id), EN_SETFOCUS), h);
  // The text replaces the edit's whole content, and is in place before EN_CHANGE so that the
  // handler can read it.
  ControlTextSet(h, text);
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(id), EN_CHANGE), h);
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(id), EN_KILLFOCUS), h);
  return true;
}

bool DialogTimerFire(Hwnd dlg, uint32_t id) {
  // An interval of 0 stands for a timer that is not set.
  if (DialogEnded(dlg) || DialogTimerInterval(dlg, id) == 0) return false;
  DialogSend(dlg, WM_TIMER, id, 0);
  return true;
}

void DpiSet(int32_t dpi) {
  std::lock_guard lk(g_lock);
  g_dpi = dpi;
}

void WindowRectSet(Hwnd wnd, const WinRect& r) {
  std::lock_guard lk(g_lock);
  g_rects[wnd] = r;
}

}  // namespace plat::headless
