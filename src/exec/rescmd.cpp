/*
 * Command handlers that let a scenario load files into memory blocks, make bitmaps from them, ask
 * the player for a number, set the About text, clear variables and quit. A loaded block reaches
 * the scenario as a plain number, its handle, and is listed in g_blocks; the bitmap and free
 * handlers act on a number only while it is in that list. A handler that cannot read an operand
 * returns 0. The number dialog and its handler exchange their values through NumInputData.
 */
#include "exec/rescmd.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/dataload.h"
#include "engine/dialogs.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "exec/args.h"
#include "exec/exstate.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/sprtcheck.h"
#include "platform/msgbox.h"

namespace exec {

namespace {

// ExNumInput fills this before the dialog opens; the dialog procedure reads the bounds from it and
// writes value only on an accepted OK. There is one such state, so it serves one dialog at a time.
NumInputState NumInputData;

constexpr int32_t kSiteKind = 14361, kSiteLock = 14420, kSiteDataArea = 14468;
constexpr size_t kNameSize = 512;

// The blocks handed to scenarios, in the order they were loaded.
std::mutex g_blocksLock;
std::vector<plat::MemHandle> g_blocks;

// A null handle is never known, so an operand that defaults to 0 is turned away here. The answer
// holds for the moment of the call, as the lock is released on return.
bool BlockKnown(plat::MemHandle h) {
  std::lock_guard<std::mutex> g(g_blocksLock);
  return h && std::find(g_blocks.begin(), g_blocks.end(), h) != g_blocks.end();
}
void BlockAdd(plat::MemHandle h) {
  std::lock_guard<std::mutex> g(g_blocksLock);
  g_blocks.push_back(h);
}
// Search and removal happen under one lock, so of two calls with the same handle only one gets
// true and goes on to free the block.
bool BlockTake(plat::MemHandle h) {
  std::lock_guard<std::mutex> g(g_blocksLock);
  auto it = std::find(g_blocks.begin(), g_blocks.end(), h);
  if (!h || it == g_blocks.end()) return false;
  g_blocks.erase(it);
  return true;
}

// The pointers are borrowed, some from strings held elsewhere, so a Kind is filled and used at
// once and not kept.
struct Kind {
  pack::ArcSet* set;
  const char* loose;
  const char* text;
};

// The archive set, loose folder and kind text of a ResourceLoad kind.
bool KindGet(int32_t kind, Kind& out) {
  switch (kind) {
    case RESKIND_SCENARIO:
      out = {engine::DataArcSets.scenarioArcSet, ScenarioLooseFolder.c_str(), "SCENARIO"};
      return true;
    case RESKIND_GRAPHIC:
      out = {engine::DataArcSets.graphicArcSet, engine::ObjGraphicLoose(), "GRAPHIC"};
      return true;
    case RESKIND_BGM:
      out = {engine::DataArcSets.bgmArcSet, engine::SysFolders.bgmLooseFolder.c_str(), "BGM"};
      return true;
    case RESKIND_VOICE:
      out = {engine::DataArcSets.voiceArcSet, engine::SysFolders.voiceLooseFolder.c_str(), "VOICE"};
      return true;
    case RESKIND_SE:
      out = {engine::DataArcSets.seArcSet, engine::SysFolders.seLooseFolder.c_str(), "SE"};
      return true;
    default:
      return false;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void EditShow(plat::Hwnd dlg, int32_t v) { plat::DialogItemTextSet(dlg, IDC_NUMINPUT_EDIT, std::to_string(v)); }

}  // namespace

std::vector<plat::MemHandle> ResourceBlocks() {
  std::lock_guard<std::mutex> g(g_blocksLock);
  return g_blocks;
}

void ResourceFreeAll() {
  std::vector<plat::MemHandle> blocks;
  {
    std::lock_guard<std::mutex> g(g_blocksLock);
    // The list is emptied before the first block is freed, so no handler can find a block that is
    // about to go, and the frees run without the lock. A second call finds nothing to do.
    blocks.swap(g_blocks);
  }
  for (plat::MemHandle h : blocks) engine::SysGlobalFreeAll(h);
}

// ---- resource memory --------------------------------------------------------

int32_t ExResourceLoad(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t kind = 0;
  if (!args.Int(0, 0, kind)) return 0;
  char name[kNameSize];
  if (!ExOperandStr(wnd, count, ops, 1, name, sizeof name)) return 0;
  Kind k;
  // An unknown kind is told in a box and returns 1 with 0 as the handle, whereas a failed load
  // further down returns 0.
  if (!KindGet(kind, k)) {
    ExScnErrorTextBox(wnd, kSiteKind, ExTextOutOfRange());
    regs[0] = 0;
    return 1;
  }
  plat::MemHandle h = 0;
  if (!engine::DataFileLoadRaw(wnd, &h, nullptr, nullptr, name, k.set, k.loose, k.text) || !h) {
    regs[0] = 0;
    return 0;
  }
  // The block has to be listed before its number is given out, because ExResourceFree and
  // ExResourceBitmapNew ignore or refuse numbers that are not in the list.
  BlockAdd(h);
  regs[0] = static_cast<int32_t>(h);
  return 1;
}

int32_t ExResourceFree(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v = 0;
  if (!args.Int(0, 0, v)) return 0;
  const auto h = static_cast<plat::MemHandle>(v);
  // Only a block of ours, once: a second free or a foreign number is ignored.
  if (BlockTake(h)) engine::SysGlobalFreeAll(h);
  // The answer is 0 whether a block was freed or the number was ignored.
  regs[0] = 0;
  return 1;
}

int32_t ExResourceBitmapNew(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v = 0, maskFlag = 0;
  if (!args.Int(0, 0, v) || !args.Int(1, 0, maskFlag)) return 0;
  const auto h = static_cast<plat::MemHandle>(v);
  // The list is asked first, so a number the scenario made up never reaches MemLock.
  const uint8_t* data = BlockKnown(h) ? static_cast<const uint8_t*>(plat::MemLock(h)) : nullptr;
  if (!data) {
    ExScnErrorTextBox(wnd, kSiteLock, base::SjisLiteral("ハンドル操作でエラーが起こりました。").c_str());
    regs[0] = 0;
    return 1;
  }
  const engine::ResID id = engine::BitmapMemCreate(wnd, 0, 0, MANAGE_SCENARIO, data, plat::MemSize(h), maskFlag);
  // The bitmap keeps its own copy; the block stays the scenario's, unlocked.
  plat::MemUnlock(h);
  regs[0] = static_cast<int32_t>(id);
  return 1;
}

// ---- number input -------------------------------------------------------------

bool DialogTextInt(const std::string& text, int32_t* value) {
  // Accepts blanks, an optional minus, digits and blanks, and nothing else: " -12 " gives -12,
  // while "", "-", "+5" and "1 2" are refused. *value is written only on success, so callers keep
  // what they had.
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') negative = true, ++i;
  int64_t v = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    v = v * 10 + (text[i] - '0');
    // One past INT32_MAX is let through as the magnitude of INT32_MIN: 2147483648 passes here, and
    // the range test after the sign accepts it only with a minus. Stopping at once also keeps v
    // from overflowing on a long row of digits.
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (!digits || i != text.size()) return false;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

plat::DialogTemplate NumInputDialogTemplate() {
  using K = plat::ControlKind;
  plat::DialogTemplate t = engine::DialogTemplateMake(IDD_NUMINPUT, base::SjisLiteral("数値入力"), 220, 100);
  plat::ControlTemplate edit{IDC_NUMINPUT_EDIT, K::Edit, "", 16, 16, 150, 24};
  edit.textLimit = 11;  // "-2147483648"
  t.controls = {edit,
                {IDC_NUMINPUT_SPIN, K::UpDown, "", 166, 16, 20, 24},
                {plat::IDOK, K::Button, "OK", 16, 56, 88, 28},
                {plat::IDCANCEL, K::Button, base::SjisLiteral("キャンセル"), 116, 56, 88, 28}};
  return t;
}

intptr_t NumInputDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  NumInputState& s = NumInputData;
  switch (msg) {
    case plat::WM_INITDIALOG: {
      plat::WinRect own, parent;
      if (plat::WindowRectGet(dlg, own) && plat::WindowRectGet(plat::DialogParent(dlg), parent)) {
        // Centres the dialog on its parent: with a parent 800 wide at left 100 and a dialog 220
        // wide, left is 100 + 580 / 2 = 390.
        const int32_t left = parent.left + (parent.Width() - own.Width()) / 2;
        const int32_t top = parent.top + (parent.Height() - own.Height()) / 2;
        plat::WindowPosSet(dlg, left, top, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
      }
      // Base, range, position and acceleration of the arrows.
      const plat::Hwnd spin = plat::DialogItem(dlg, IDC_NUMINPUT_SPIN);
      plat::UpDownBaseSet(spin, NumInputBase);
      plat::UpDownAccelSet(
          spin, {{NumInputAccel[0].seconds, NumInputAccel[0].step}, {NumInputAccel[1].seconds, NumInputAccel[1].step}});
      // ExNumInput has already put the bounds in order, so only equal bounds skip this; OK still
      // checks them.
      if (s.minimum < s.maximum) plat::ControlRangeSet(spin, s.minimum, s.maximum);
      plat::ControlPosSet(spin, s.value);
      EditShow(dlg, s.value);
      plat::FocusSet(plat::DialogItem(dlg, plat::IDOK));
      return 0;  // the focus is set
    }
    case plat::WM_VSCROLL:
      // The edit is the arrows' buddy: it shows their position.
      if (static_cast<plat::Hwnd>(lParam) == plat::DialogItem(dlg, IDC_NUMINPUT_SPIN))
        EditShow(dlg, plat::ControlPos(static_cast<plat::Hwnd>(lParam)));
      return 1;
    case plat::WM_COMMAND: {
      const int32_t id = static_cast<int32_t>(plat::LoWord(wParam));
      const uint32_t note = plat::HiWord(wParam);
      if (id == IDC_NUMINPUT_EDIT && (note == plat::EN_CHANGE || note == plat::EN_KILLFOCUS)) {
        // The arrows go on from what was typed.
        int32_t v = 0;
        // Text that is not a number yet, such as a lone minus, leaves the arrows where they were.
        if (DialogTextInt(plat::DialogItemText(dlg, IDC_NUMINPUT_EDIT, 32), &v))
          plat::ControlPosSet(plat::DialogItem(dlg, IDC_NUMINPUT_SPIN), v);
        return 1;
      }
      if (id == plat::IDOK && note == plat::BN_CLICKED) {
        int32_t v = 0;
        if (!DialogTextInt(plat::DialogItemText(dlg, IDC_NUMINPUT_EDIT, 32), &v)) return 1;
        // A number out of range is replaced by the nearest bound and the dialog stays open, so the
        // player sees the change and has to press OK again: with bounds 1 and 10, 25 becomes 10.
        if (v < s.minimum || v > s.maximum) {
          EditShow(dlg, v < s.minimum ? s.minimum : s.maximum);
          return 1;
        }
        s.value = v;
        plat::DialogEnd(dlg, 1);
        return 1;
      }
      if (id == plat::IDCANCEL && note == plat::BN_CLICKED) {
        plat::DialogEnd(dlg, 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

int32_t ExNumInput(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  NumInputState s;
  if (!args.Int(0, 0, s.value)) return 0;
  // The bounds are read only when both are given; with two operands the second is ignored and the
  // defaults of NumInputState stay.
  if (count >= 3 && (!args.Int(1, 0, s.minimum) || !args.Int(2, 0, s.maximum))) return 0;
  // Bounds given the wrong way round would make every number out of range
  // and the dialog impossible to close with OK.
  if (s.minimum > s.maximum) std::swap(s.minimum, s.maximum);
  plat::DialogTemplate t;
  // The built-in template is added only when none is found under the id, so one registered earlier
  // is used instead.
  if (!plat::DialogTemplateFind(IDD_NUMINPUT, t)) plat::DialogTemplateAdd(NumInputDialogTemplate());
  const int32_t initial = s.value;
  // This must come before DialogOpen, since WM_INITDIALOG already reads the value and bounds.
  NumInputData = s;
  const intptr_t r = engine::DialogOpen(IDD_NUMINPUT, wnd, 0, NumInputDialogProc);
  // Any result but 1, such as the 0 of Cancel, gives back the number the scenario passed in, which
  // is not checked against the bounds.
  regs[0] = r == 1 ? NumInputData.value : initial;
  return 1;
}

// ---- About text, variables, quitting --------------------------------------------

int32_t ExAboutTextSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  char text[kScenarioAboutTextMax];
  // Without an operand this returns 0 and the About text stays as it was.
  if (!ExOperandStr(wnd, count, ops, 0, text, sizeof text)) return 0;
  engine::ScenarioAboutTextSet(text);
  regs[0] = 1;
  return 1;
}

int32_t ExVarClearAll(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  // The lock covers both fetching the area and clearing it. Each path releases it, and the error
  // path does so before its box, which would otherwise hold the lock until the player answers.
  const uint32_t lock = scn::ScnLockTimed();
  uint8_t* area = scn::ScnDataArea();
  if (!area) {
    scn::ScnUnlock(lock);
    ExScnErrorTextBox(wnd, kSiteDataArea, base::SjisLiteral("※データエリアを取得できませんでした。").c_str());
    return 0;
  }
  // The smaller size wins, so the clearing stays inside the area: a common size of 4096 with an
  // area of 1024 clears 1024 bytes.
  std::memset(area, 0, std::min(scn::ScnGetCommonSize(), scn::ScnDataAreaSize()));
  scn::ScnUnlock(lock);
  return 1;
}

int32_t ExQuitRequest(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  intptr_t answer = 0;
  plat::SendMainMessage(engine::SYSMSG_EXIT_CONFIRM, 0, 0, &answer);
  regs[0] = static_cast<int32_t>(answer);
  // Only the answer 1 ends the run, by dispatching the end command, whose result becomes this
  // one's; with another answer the scenario goes on and finds it in regs[0].
  if (answer == 1) return scn::ScnDispatch(wnd, scn::SCNOP_END, 0, nullptr, regs);
  return 1;
}

}  // namespace exec
