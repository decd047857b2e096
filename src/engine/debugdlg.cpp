// The debug dialog, and the installation of every engine dialog.
#include "engine/debugdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "base/sjis.h"
#include "engine/debuglog.h"
#include "engine/dialogs.h"
#include "engine/gameconfig.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"
#include "gfx/sprite.h"
#include "platform/msgbox.h"
#include "scn/loader.h"
#include "scn/run.h"
#include "scn/state.h"

namespace engine {
namespace {

constexpr uint32_t kDebugLogWait = 1000;

// The open dialog's state (it is modal: one at a time).
struct DebugState {
  bool locked = false;  // the VM lock is held by the dialog
  // What ScnLockTimed returned, handed back to ScnUnlock on closing; SCN_LOCK_TIMEOUT stands for
  // no lock held.
  uint32_t lockWait = scn::SCN_LOCK_TIMEOUT;
  // The edit boxes change only this copy; the dialog writes to the VM area itself on OK alone.
  std::vector<uint8_t> copy;
  // 0 bits, 1 bytes, 2 signed 32-bit values, 3 the same values with negatives shown as 0 in the
  // edit boxes.
  int32_t kind = 2;
  // An index, not a base: 0 binary, 1 decimal, 2 hexadecimal.
  int32_t radix = 1;
  // Counted in pages: the first visible item is top * kDebugRows.
  int32_t top = 0;
};
DebugState g_dbg;

// The VM area as far as it is really there: the copy is never compared with
// or written past the area's end.
uint32_t VmAreaSize() {
  if (!scn::ScnDataArea()) return 0;
  return std::min(scn::ScnGetCommonSize(), scn::ScnDataAreaSize());
}

int32_t ItemCount() {
  int64_t size = static_cast<int64_t>(g_dbg.copy.size());
  // A copy of 1000 bytes has 8000 bits, 1000 bytes or 250 long values; an incomplete value at the
  // end is not counted. The product is made in 64 bits and limited before it is narrowed.
  int64_t n = g_dbg.kind == 0 ? size * 8 : g_dbg.kind == 1 ? size : size / 4;
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// Taking 1 off keeps a full last page from being followed by an empty one: exactly 2 * kDebugRows
// items end on page 1. An empty copy still has page 0.
int32_t LastPage() { return std::max(ItemCount() - 1, 0) / kDebugRows; }

// ok tells a stored 0 from an index outside the data, which also returns 0.
int32_t ReadItem(const uint8_t* data, size_t size, int32_t kind, int32_t i, bool* ok) {
  size_t u = static_cast<size_t>(i);
  *ok = false;
  if (!data || i < 0) return 0;
  switch (kind) {
    case 0:
      if (u / 8 >= size) return 0;
      *ok = true;
      // Bits count from the lowest of each byte: item 10 is bit 2 of byte 1.
      return (data[u / 8] >> (u % 8)) & 1;
    case 1:
      if (u >= size) return 0;
      *ok = true;
      return data[u];
    default:
      if (u * 4 + 4 > size) return 0;
      *ok = true;
      return base::GetI32(data + u * 4);
  }
}

// Uses the layout of ReadItem, so a value written here reads back at the same index; one past the
// end is dropped. i must not be negative: EditDone builds it from a clamped page and a checked
// row.
void WriteItem(std::vector<uint8_t>& data, int32_t kind, int32_t i, int32_t v) {
  size_t u = static_cast<size_t>(i);
  switch (kind) {
    case 0:
      if (u / 8 >= data.size()) return;
      if (v & 1)
        data[u / 8] = static_cast<uint8_t>(data[u / 8] | (1u << (u % 8)));
      else
        data[u / 8] = static_cast<uint8_t>(data[u / 8] & ~(1u << (u % 8)));
      return;
    case 1:
      if (u >= data.size()) return;
      data[u] = static_cast<uint8_t>(v);
      return;
    default:
      if (u * 4 + 4 > data.size()) return;
      base::Put32(data.data() + u * 4, static_cast<uint32_t>(v));
      return;
  }
}

std::string Fmt(const char* f, int32_t v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

std::string CurrentText(int32_t v) {
  if (g_dbg.radix == 2) return Fmt("0x%08X", v);
  if (g_dbg.radix == 1) return Fmt("%d", v);
  char buf[33];
  DebugBinFormat(1, static_cast<uint32_t>(v), buf);
  return buf;
}

// This text goes into the edit box and comes back through the parsers, which refuse an "x", so it
// has no prefix or padding: 255 is "FF" here and "0x000000FF" in CurrentText.
std::string CopyText(int32_t v) {
  if (g_dbg.radix == 2) return Fmt("%X", v);
  if (g_dbg.radix == 1) return Fmt("%d", v);
  char buf[33];
  DebugBinFormat(0, static_cast<uint32_t>(v), buf);
  return buf;
}

// Affects the display only. The copy keeps a negative value until the box loses focus, when
// EditDone reads the 0 back and stores it.
int32_t CopyShown(int32_t v) { return g_dbg.kind == 3 && v < 1 ? 0 : v; }

void RowShow(plat::Hwnd dlg, int32_t r) {
  int32_t i = g_dbg.top * kDebugRows + r;
  plat::Hwnd edit = plat::DialogItem(dlg, IDC_DEBUG_EDIT + r);
  // Rows past the last item are blanked and disabled, so a short last page offers nothing to edit
  // there.
  if (i < 0 || i >= ItemCount()) {
    for (int32_t base : {IDC_DEBUG_LABEL, IDC_DEBUG_CURRENT, IDC_DEBUG_DIFF, IDC_DEBUG_EDIT}) {
      plat::DialogItemTextSet(dlg, base + r, "");
      plat::ControlEnable(plat::DialogItem(dlg, base + r), false);
    }
    return;
  }
  static constexpr const char* kLabels[4] = {"_f( 0x%04X )", "_c( 0x%04X )", "_l( 0x%04X )", "_u( 0x%04X )"};
  bool curOk = false, copyOk = false;
  int32_t cur = ReadItem(scn::ScnDataArea(), VmAreaSize(), g_dbg.kind, i, &curOk);
  int32_t copy = ReadItem(g_dbg.copy.data(), g_dbg.copy.size(), g_dbg.kind, i, &copyOk);
  for (int32_t base : {IDC_DEBUG_LABEL, IDC_DEBUG_CURRENT, IDC_DEBUG_DIFF, IDC_DEBUG_EDIT})
    plat::ControlEnable(plat::DialogItem(dlg, base + r), true);
  plat::DialogItemTextSet(dlg, IDC_DEBUG_LABEL + r, Fmt(kLabels[g_dbg.kind & 3], i));
  plat::DialogItemTextSet(dlg, IDC_DEBUG_CURRENT + r, curOk ? CurrentText(cur) : "");
  // Compares the stored values, not the texts shown, so a negative value displayed as 0 is not
  // marked as a difference. An item that the area does not reach is marked too.
  plat::DialogItemTextSet(dlg, IDC_DEBUG_DIFF + r, !curOk || cur != copy ? "!" : "");
  plat::ControlTextSet(edit, CopyText(CopyShown(copy)));
}

// Enough when only the radix or the values change; a new kind or page goes through
// ScrollAndRowsShow, which ends here.
void RowsShow(plat::Hwnd dlg) {
  plat::RadioCheck(dlg, IDC_DEBUG_RADIX, IDC_DEBUG_RADIX + 2, IDC_DEBUG_RADIX + g_dbg.radix);
  for (int32_t r = 0; r < kDebugRows; ++r) RowShow(dlg, r);
}

void ScrollAndRowsShow(plat::Hwnd dlg) {
  plat::RadioCheck(dlg, IDC_DEBUG_KIND, IDC_DEBUG_KIND + 3, IDC_DEBUG_KIND + g_dbg.kind);
  plat::Hwnd sb = plat::DialogItem(dlg, IDC_DEBUG_SCROLL);
  // The number of pages depends on the kind, so page, range and position are set again together,
  // the page first because the rows are read from it.
  g_dbg.top = std::clamp(g_dbg.top, 0, LastPage());
  plat::ControlRangeSet(sb, 0, LastPage());
  plat::ControlPageSet(sb, 1);
  plat::ControlPosSet(sb, g_dbg.top);
  RowsShow(dlg);
}

void CopyReload() {
  const uint8_t* area = scn::ScnDataArea();
  uint32_t n = std::min<uint32_t>(VmAreaSize(), static_cast<uint32_t>(g_dbg.copy.size()));
  // Cleared first, so bytes that the area does not cover become 0 instead of keeping earlier
  // edits. The size of the copy does not change.
  std::fill(g_dbg.copy.begin(), g_dbg.copy.end(), 0);
  if (area && n) std::memcpy(g_dbg.copy.data(), area, n);
}

void Counts(plat::Hwnd dlg) {
  auto set = [&](int32_t id, const std::string& s) { plat::DialogItemTextSet(dlg, id, s); };
  auto pair = [](int32_t a, int32_t b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d(%d)", a, b);
    return std::string(buf);
  };
  const char* file = scn::ScnFileName();
  const char* source = scn::ScnSourceName();
  set(IDC_DEBUG_FILE, file ? file : "");
  set(IDC_DEBUG_SOURCE, source ? source : "");
  set(IDC_DEBUG_LINE, Fmt("%d", scn::ScnSourceLine()));
  set(IDC_DEBUG_MESSAGE_MAX, Fmt("%d", MessageMax));
  // Message and game entries are taken together and shown as the remainder of the table with their
  // count in brackets; system and scenario entries get a figure of their own below. The sound line
  // works alike: 5 game sounds read "27(5)".
  int32_t nb = BitmapCount(MANAGE_MESSAGE) + BitmapCount(MANAGE_GAME);
  set(IDC_DEBUG_BITMAP_FREE, pair(static_cast<int32_t>(kBitmapTableSize) - nb, nb));
  int32_t ns = SprtCount(MANAGE_MESSAGE) + SprtCount(MANAGE_GAME);
  set(IDC_DEBUG_SPRT_FREE, pair(static_cast<int32_t>(kSprtTableSize) - ns, ns));
  int32_t nc = SoundManageCount(MANAGE_GAME);
  set(IDC_DEBUG_SOUND_FREE, pair(32 - nc, nc));
  int32_t used = 0;
  if (MessageTable)
    for (int32_t i = 0; i < MessageMax; ++i) used += MessageTable[i].id != 0;
  set(IDC_DEBUG_MESSAGE_USED, Fmt("%d", used));
  set(IDC_DEBUG_BITMAP_USED, Fmt("%d", BitmapCount(MANAGE_SYSTEM) + BitmapCount(MANAGE_SCENARIO)));
  set(IDC_DEBUG_SPRT_USED, Fmt("%d", SprtCount(MANAGE_SYSTEM) + SprtCount(MANAGE_SCENARIO)));
  set(IDC_DEBUG_SOUND_USED, Fmt("%d", SoundManageCount(MANAGE_SCENARIO)));
}

void Refresh(plat::Hwnd dlg) {
  Counts(dlg);
  SysMutexGuard lock(DebugLogMutex.load(), kDebugLogWait);
  DebugLogRingData* ring = DebugLogRing.load();
  // Bit 0 asks for the log box to be rebuilt and is cleared once that is done. A timer tick
  // without it leaves the box alone, along with the lists that ListAppend added; a rebuild
  // replaces them.
  if (!ring || !(ring->flags & 1)) return;
  plat::Hwnd log = plat::DialogItem(dlg, IDC_DEBUG_LOG);
  std::string text;
  for (uint32_t k = 0; k < 256; ++k) {
    // Walks the whole ring from next and wraps: with next at 10 the order is 10 to 255, then 0 to
    // 9.
    const char* line = ring->line[(ring->next + k) % 256];
    // Bounded by the slot, so a line that fills it without a terminator is still read within its
    // limits.
    size_t n = strnlen(line, sizeof ring->line[0]);
    if (n == 0) continue;
    text.append(line, n);
    text += "\r\n";
  }
  plat::ControlTextSet(log, text);
  ring->flags &= ~1u;
  plat::EditScrollToEnd(log);
}

void ListAppend(plat::Hwnd dlg, int32_t which) {
  plat::Hwnd log = plat::DialogItem(dlg, IDC_DEBUG_LOG);
  char buf[600];
  if (which == IDC_DEBUG_LIST_MESSAGE) {
    // The lists run from the highest slot down, so slot 0 is the last line appended. Empty slots
    // are printed too, which keeps the numbering complete.
    for (int32_t s = MessageMax - 1; s >= 0 && MessageTable; --s) {
      const MessageWindow& w = MessageTable[s];
      if (w.id != 0)
        std::snprintf(buf, sizeof buf, "%2d(%02X):0x%08X %3d,%-3d ( %3d,%-3d ) %d\r\n", s, s, w.kind, w.x, w.y, w.w,
                      w.h, w.cellW);
      else
        std::snprintf(buf, sizeof buf, "%2d(%02X):\r\n", s, s);
      plat::EditAppend(log, buf);
    }
  } else if (which == IDC_DEBUG_LIST_BITMAP) {
    for (int32_t s = static_cast<int32_t>(kBitmapTableSize) - 1; s >= 0; --s) {
      const BitmapSlot& b = BitmapTable[static_cast<size_t>(s)];
      if (b.refCount > 0)
        std::snprintf(buf, sizeof buf, "%3d(%02X): %2d (%2d) 0x%08X [%.*s]\r\n", s, s, b.manageID, b.refCount, b.flags,
                      static_cast<int>(strnlen(b.name, sizeof b.name)), b.name);
      else
        std::snprintf(buf, sizeof buf, "%3d(%02X):\r\n", s, s);
      plat::EditAppend(log, buf);
    }
  } else if (which == IDC_DEBUG_LIST_SPRT) {
    for (int32_t s = static_cast<int32_t>(kSprtTableSize) - 1; s >= 0; --s) {
      const SprtSlot& sp = SprtTable[static_cast<size_t>(s)];
      if (sp.manageID == 0) {
        std::snprintf(buf, sizeof buf, "%3d(%02X):\r\n", s, s);
      } else {
        // A sprite whose bitmap is not found still gets its line, with an empty name and the
        // bitmap ID it holds.
        const BitmapSlot* b = BitmapSlotGet(sp.bitmapID);
        const char* name = b ? b->name : "";
        int len = b ? static_cast<int>(strnlen(b->name, sizeof b->name)) : 0;
        const gfx::SprtRect& r = sp.node.rect;
        std::snprintf(buf, sizeof buf, "%3d(%02X): %2d %3d,%-3d ( %3d,%-3d ) [%.*s,0x%08X]\r\n", s, s, sp.manageID,
                      r.left, r.top, r.right - r.left, r.bottom - r.top, len, name, sp.bitmapID);
      }
      plat::EditAppend(log, buf);
    }
  }
}

// OK, Cancel or the dialog's end: the timer, the lock and the copy go.
void Close(plat::Hwnd dlg) {
  plat::DialogTimerKill(dlg, DEBUG_TIMER_ID);
  // Close can run twice for one dialog, from a button and again from WM_DESTROY. The locked flag,
  // cleared right after, keeps the second run from releasing a lock it does not hold.
  if (g_dbg.locked) scn::ScnUnlock(g_dbg.lockWait);
  g_dbg.locked = false;
  g_dbg.lockWait = scn::SCN_LOCK_TIMEOUT;
  g_dbg.copy.clear();
  // clear alone would keep the memory reserved; this asks for it to be given back while the dialog
  // is closed.
  g_dbg.copy.shrink_to_fit();
}

void EditDone(plat::Hwnd dlg, int32_t r) {
  int32_t i = g_dbg.top * kDebugRows + r;
  // Once Close has emptied the copy, ItemCount is 0, so a late loss of focus stops here.
  if (r < 0 || r >= kDebugRows || i >= ItemCount()) return;
  plat::Hwnd edit = plat::DialogItem(dlg, IDC_DEBUG_EDIT + r);
  std::string text = plat::ControlText(edit, kDebugEditChars + 1);
  int32_t v = 0;
  int32_t ok = g_dbg.radix == 0   ? DebugBinParse(text.c_str(), &v)
               : g_dbg.radix == 1 ? DebugDecParse(text.c_str(), &v)
                                  : DebugHexParse(text.c_str(), &v);
  // Refused input leaves the copy as it was; the text stays in the box and the focus returns to it
  // for correction.
  if (!ok) {
    plat::MessageBox(dlg, base::SjisLiteral("入力値が異常です。"), GameConfigGet().title, plat::MB_ICONEXCLAMATION);
    plat::FocusSet(edit);
    return;
  }
  // The value is fitted to the kind before it is stored, without a message: 300 as a byte becomes
  // 44, and FFFFFFFF typed in hexadecimal parses as -1, which the ulong kind stores as 0.
  if (g_dbg.kind == 0)
    v &= 1;
  else if (g_dbg.kind == 1)
    v &= 0xFF;
  else if (g_dbg.kind == 3 && v < 0)
    v = 0;
  WriteItem(g_dbg.copy, g_dbg.kind, i, v);
  // Shows the value as stored, so the user sees at once what became of the input.
  plat::ControlTextSet(edit, CopyText(v));
  bool curOk = false;
  int32_t cur = ReadItem(scn::ScnDataArea(), VmAreaSize(), g_dbg.kind, i, &curOk);
  plat::DialogItemTextSet(dlg, IDC_DEBUG_DIFF + r, !curOk || cur != v ? "!" : "");
}

// The bar counts pages, so a line step moves by a full set of rows and a page step by kDebugRows
// such sets. Steps past either end are clamped, and codes not listed return without a redraw.
void Scroll(plat::Hwnd dlg, intptr_t wParam) {
  int32_t last = LastPage();
  int32_t p = g_dbg.top;
  switch (plat::LoWord(wParam)) {
    case plat::SB_CODE_LINEUP:
      p -= 1;
      break;
    case plat::SB_CODE_LINEDOWN:
      p += 1;
      break;
    case plat::SB_CODE_PAGEUP:
      p -= kDebugRows;
      break;
    case plat::SB_CODE_PAGEDOWN:
      p += kDebugRows;
      break;
    case plat::SB_THUMBPOSITION:
    case plat::SB_THUMBTRACK:
      p = static_cast<int32_t>(plat::HiWord(wParam));
      break;
    case plat::SB_CODE_TOP:
      p = 0;
      break;
    case plat::SB_CODE_BOTTOM:
      p = last;
      break;
    default:
      return;
  }
  g_dbg.top = std::clamp(p, 0, last);
  ScrollAndRowsShow(dlg);
}

}  // namespace

// --- Parsers -------------------------------------------------------------------

int32_t DebugBinParse(const char* text, int32_t* value) {
  if (!text) return 0;
  // Looking at 33 characters is enough to tell 32 digits from too many. The value is written on
  // success only, a rule the other two parsers share.
  size_t n = strnlen(text, 33);
  if (n == 0 || n > 32) return 0;
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    if (text[k] != '0' && text[k] != '1') return 0;
    // The digits fill the word as unsigned bits, so 32 ones come out as -1.
    v = v << 1 | static_cast<uint32_t>(text[k] - '0');
  }
  *value = static_cast<int32_t>(v);
  return 1;
}

int32_t DebugDecParse(const char* text, int32_t* value) {
  if (!text) return 0;
  const char* p = text;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  // Counted after the sign, so "-2147483648" has 10 digits and passes. Ten digits fit in 64 bits,
  // and the range check below then refuses "2147483648".
  size_t n = strnlen(p, 11);
  if (n == 0 || n > 10) return 0;
  int64_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    if (p[k] < '0' || p[k] > '9') return 0;
    v = v * 10 + (p[k] - '0');
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  *value = static_cast<int32_t>(v);
  return 1;
}

int32_t DebugHexParse(const char* text, int32_t* value) {
  if (!text) return 0;
  // Takes bare digits in either case; eight of them fill the word, so "FFFFFFFF" gives -1 and a
  // "0x" prefix is refused.
  size_t n = strnlen(text, 9);
  if (n == 0 || n > 8) return 0;
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = text[k];
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else
      return 0;
    v = v << 4 | d;
  }
  *value = static_cast<int32_t>(v);
  return 1;
}

// Goes from bit 31 down and holds back zeros until the first 1, unless all is set: 5 becomes
// "101", or 29 zeros and "101". out needs room for 33 bytes.
void DebugBinFormat(int32_t all, uint32_t value, char* out) {
  size_t k = 0;
  bool started = all != 0;
  for (int b = 31; b >= 0; --b) {
    bool bit = (value >> b) & 1;
    started |= bit;
    if (started) out[k++] = bit ? '1' : '0';
  }
  // The value 0 without all puts out no digit in the loop, so its single zero is added here.
  if (k == 0) out[k++] = '0';
  out[k] = '\0';
}

// --- The procedure -----------------------------------------------------------------

intptr_t DebugDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  (void)lParam;
  switch (msg) {
    case plat::WM_INITDIALOG: {
      uint32_t w = scn::ScnLockTimed();
      // Without the VM lock the dialog ends before any state is set; locked stays false, so a
      // later Close does not unlock.
      if (w == scn::SCN_LOCK_TIMEOUT) {
        plat::DialogEnd(dlg, 0);
        return 0;
      }
      g_dbg.locked = true;
      g_dbg.lockWait = w;
      // The copy takes the full common size even where the area is shorter; the items beyond it
      // start as 0 and carry the difference mark.
      uint32_t size = scn::ScnDataArea() ? scn::ScnGetCommonSize() : 0;
      if (size == 0) {
        plat::DialogEnd(dlg, 0);
        // The lock is already held at this point, so it is given back at once.
        Close(dlg);
        return 0;
      }
      g_dbg.copy.assign(size, 0);
      CopyReload();
      g_dbg.kind = 2;
      g_dbg.radix = 1;
      g_dbg.top = 0;
      ScrollAndRowsShow(dlg);
      {
        SysMutexGuard lock(DebugLogMutex.load(), kDebugLogWait);
        // Setting the bit makes the first Refresh fill the box even when nothing new was logged.
        // Refresh takes the same mutex again inside this scope, so it must be one that its owner
        // can take twice.
        if (DebugLogRingData* ring = DebugLogRing.load()) ring->flags |= 1;
        Refresh(dlg);
      }
      plat::DialogTimerSet(dlg, DEBUG_TIMER_ID, DEBUG_TIMER_MS);
      // In the Win32 convention, returning 0 after this keeps the focus where it was just put.
      plat::FocusSet(plat::DialogItem(dlg, plat::IDOK));
      return 0;
    }
    case plat::WM_TIMER:
      if (static_cast<uint32_t>(wParam) == DEBUG_TIMER_ID) Refresh(dlg);
      return 0;
    case plat::WM_VSCROLL:
      if (plat::ControlId(static_cast<plat::Hwnd>(lParam)) == IDC_DEBUG_SCROLL) Scroll(dlg, wParam);
      return 0;
    case plat::WM_COMMAND: {
      int32_t id = static_cast<int32_t>(plat::LoWord(wParam));
      uint32_t code = plat::HiWord(wParam);
      if (id >= IDC_DEBUG_EDIT && id < IDC_DEBUG_EDIT + kDebugRows) {
        // Input is taken over when a box loses the focus; other notifications are dropped, so a
        // half-typed number does not raise the error box.
        if (code == plat::EN_KILLFOCUS) EditDone(dlg, id - IDC_DEBUG_EDIT);
        return 0;
      }
      if (code != plat::BN_CLICKED) return 0;
      if (id >= IDC_DEBUG_KIND && id <= IDC_DEBUG_KIND + 3) {
        g_dbg.kind = id - IDC_DEBUG_KIND;
        // The same page starts at a different address in each kind, so the view goes back to the
        // top.
        g_dbg.top = 0;
        ScrollAndRowsShow(dlg);
      } else if (id >= IDC_DEBUG_RADIX && id <= IDC_DEBUG_RADIX + 2) {
        g_dbg.radix = id - IDC_DEBUG_RADIX;
        RowsShow(dlg);
      } else if (id == IDC_DEBUG_RELOAD) {
        CopyReload();
        RowsShow(dlg);
      } else if (id == IDC_DEBUG_LIST_MESSAGE || id == IDC_DEBUG_LIST_BITMAP || id == IDC_DEBUG_LIST_SPRT) {
        ListAppend(dlg, id);
      } else if (id == plat::IDOK || id == plat::IDCANCEL) {
        // The whole copy is written back, not just the edited items, while the VM lock is still
        // held; Close below releases it, so this must stay first. Cancel skips the write and drops
        // the edits.
        if (id == plat::IDOK && g_dbg.locked) {
          uint8_t* area = scn::ScnDataArea();
          uint32_t n = std::min<uint32_t>(VmAreaSize(), static_cast<uint32_t>(g_dbg.copy.size()));
          if (area && n) std::memcpy(area, g_dbg.copy.data(), n);
        }
        plat::DialogEnd(dlg, id == plat::IDOK ? 1 : 0);
        Close(dlg);
        return 1;
      }
      return 0;
    }
    case plat::WM_DESTROY:
      Close(dlg);
      return 0;
    default:
      return 0;
  }
}

// --- Template and installation -----------------------------------------------------

plat::DialogTemplate DebugDialogTemplate() {
  using K = plat::ControlKind;
  plat::DialogTemplate t;
  t.id = IDD_DEBUG;
  t.title = "Debug";
  t.font = base::SjisLiteral("ＭＳ ゴシック");
  t.pointSize = 9;
  t.width = 760, t.height = 560;
  // The pointer returned is for setting one more field at once; the next push_back may move the
  // controls, so it must not be kept.
  auto add = [&](int32_t id, K kind, const std::string& text, int32_t x, int32_t y, int32_t w, int32_t h) {
    plat::ControlTemplate c;
    c.id = id, c.kind = kind, c.text = text, c.x = x, c.y = y, c.w = w, c.h = h;
    t.controls.push_back(c);
    return &t.controls.back();
  };
  // The ids of a group must follow on from its first, because the rows, kinds and radixes are
  // addressed as base plus index throughout.
  for (int32_t k = 0; k < 3; ++k) add(IDC_DEBUG_FILE + k, K::Static, "", 8, 8 + 20 * k, 300, 18);
  // Eight figures in two rows of four: k = 5 lands at x 88, y 92.
  for (int32_t k = 0; k < 8; ++k)
    add(IDC_DEBUG_MESSAGE_MAX + k, K::Static, "", 8 + 80 * (k % 4), 72 + 20 * (k / 4), 76, 18);
  add(IDC_DEBUG_LOG, K::Edit, "", 8, 120, 330, 380)->multiLine = true;
  add(IDC_DEBUG_LIST_MESSAGE, K::Button, "Message", 8, 508, 76, 24);
  add(IDC_DEBUG_LIST_BITMAP, K::Button, "Bitmap", 90, 508, 76, 24);
  add(IDC_DEBUG_LIST_SPRT, K::Button, "Sprite", 172, 508, 76, 24);
  add(IDC_DEBUG_NONE, K::Button, "-", 254, 508, 76, 24);
  static constexpr const char* kKinds[4] = {"bit", "byte", "long", "ulong"};
  for (int32_t k = 0; k < 4; ++k) add(IDC_DEBUG_KIND + k, K::Radio, kKinds[k], 350 + 70 * k, 8, 66, 20);
  static constexpr const char* kRadix[3] = {"2", "10", "16"};
  for (int32_t k = 0; k < 3; ++k) add(IDC_DEBUG_RADIX + k, K::Radio, kRadix[k], 350 + 70 * k, 32, 66, 20);
  add(IDC_DEBUG_RELOAD, K::Button, "Reload", 580, 32, 80, 22);
  // The height is 16 rows at the 26-unit pitch of the loop below, so a change of that pitch
  // belongs here too.
  add(IDC_DEBUG_SCROLL, K::ScrollBar, "", 730, 60, 20, 16 * 26)->vertical = true;
  for (int32_t r = 0; r < kDebugRows; ++r) {
    int32_t y = 60 + 26 * r;
    add(IDC_DEBUG_LABEL + r, K::Static, "", 350, y, 110, 22);
    add(IDC_DEBUG_CURRENT + r, K::Static, "", 464, y, 120, 22);
    add(IDC_DEBUG_DIFF + r, K::Static, "", 588, y, 12, 22);
    add(IDC_DEBUG_EDIT + r, K::Edit, "", 604, y, 120, 22)->textLimit = static_cast<int32_t>(kDebugEditChars);
  }
  add(plat::IDOK, K::Button, "OK", 560, 508, 80, 28);
  add(plat::IDCANCEL, K::Button, "Cancel", 650, 508, 80, 28);
  return t;
}

// The templates are added before the hooks are set, so a dialog opened through a hook finds its
// template registered.
void DialogsInstall() {
  OptionDialogTemplatesAdd();
  plat::DialogTemplateAdd(DebugDialogTemplate());
  DialogOpenHook = DialogOpen;
  AboutDialogHook = AboutDialog;
  VolumeDialogHook = VolumeDialog;
  AutoWaitDialogHook = AutoWaitDialog;
  DebugDialogProcHook = DebugDialogProc;
}

}  // namespace engine
