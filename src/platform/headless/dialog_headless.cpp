// The headless back end's dialogs: tests script what the user does and read
// back what was shown.
#include <deque>
#include <map>
#include <mutex>

#include "platform/headless.h"
#include "platform/headless/backend_headless.h"

namespace plat::headless {
namespace {

std::mutex g_lock;
std::deque<std::vector<DialogAction>> g_scripts;
std::vector<DialogRecord> g_records;
std::map<Hwnd, WinRect> g_rects;
std::deque<std::string> g_chooserAnswers;
std::vector<backend::FileChooserRequest> g_chooserRecords;

int32_t HeadlessChooser(const backend::FileChooserRequest& request, std::string& out) {
  std::lock_guard lk(g_lock);
  g_chooserRecords.push_back(request);
  if (g_chooserAnswers.empty()) return 0;
  out = std::move(g_chooserAnswers.front());
  g_chooserAnswers.pop_front();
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

void HeadlessRunner(Hwnd dlg) {
  std::vector<DialogAction> steps;
  {
    std::lock_guard lk(g_lock);
    if (!g_scripts.empty()) {
      steps = std::move(g_scripts.front());
      g_scripts.pop_front();
    }
  }
  for (const DialogAction& a : steps) {
    MainPump();
    if (DialogEnded(dlg)) break;
    if (a.step) a.step(dlg, a.user);
  }
  MainPump();
  DialogCancel(dlg);
  DialogRecord r;
  Snapshot(dlg, r);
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

Hwnd Item(Hwnd dlg, int32_t id) { return DialogEnded(dlg) ? 0 : DialogItem(dlg, id); }

}  // namespace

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
  ControlSend(h, WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u));
  return true;
}

bool DialogType(Hwnd dlg, int32_t id, const std::string& text) {
  Hwnd h = Item(dlg, id);
  if (!h || !ControlEnabled(h)) return false;
  FocusSet(h);
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(id), EN_SETFOCUS), h);
  ControlTextSet(h, text);
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(id), EN_CHANGE), h);
  DialogSend(dlg, WM_COMMAND, MakeLong(static_cast<uint32_t>(id), EN_KILLFOCUS), h);
  return true;
}

bool DialogTimerFire(Hwnd dlg, uint32_t id) {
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
