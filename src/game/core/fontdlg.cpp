/*
 * Runs two modal dialogs, one choosing the message font and one assigning actions to keys, and
 * builds their templates. When the font dialog opens it reads the style, loads the sample picture
 * and fills the face list; each change of face then asks for a repaint, which returns as
 * WM_DRAWITEM and draws the sample text in FontDlgLogFont. OK passes the face on through
 * FontRequest under its mutex and stores the list flag. The key dialog works on the selections of
 * its lists alone and writes GameKeyTable in one go on OK, under GameKeyTableLock. The sample
 * pictures and the list flag live in g_font, which holds one dialog's state at a time.
 */
#include "game/core/fontdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/dialogs.h"
#include "engine/gameconfig.h"
#include "engine/restable.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "game/core/gamecmd.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/uiaction.h"
#include "gfx/blend.h"
#include "gfx/blit.h"
#include "platform/msgbox.h"
#include "platform/sync.h"

namespace game {

namespace {

// ＭＳ 明朝, as a constant so that it is there before any other start-up code.
constexpr char kDefaultFace[] = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";

// State of the open font dialog (one at a time, main thread).
struct FontDlgState {
  // Working copy of FontListAll: taken when the dialog opens and written back only by OK, so
  // Cancel drops a changed check box.
  int32_t listAll = 0;
  // Index 0 is the picture as loaded, index 1 the one drawn. Dimming always starts from 0, so
  // repeated level changes don't add up. Both have the same size and 24 bits, and count only while
  // haveSample is set.
  gfx::Bitmap sample[2];
  bool haveSample = false;
  int32_t level = 100;
  int32_t repaints = 0;
};
FontDlgState g_font;

// InvalidateRect on the sample.
void Repaint(plat::Hwnd dlg) {
  ++g_font.repaints;
  plat::ControlRedraw(plat::DialogItem(dlg, IDC_FONT_SAMPLE));
}

// CB_SELECTSTRING: the first item that begins with text, ASCII case folded.
int32_t ComboSelectString(plat::Hwnd list, const char* text) {
  // Empty text is turned away here because a prefix of no bytes would match the first item.
  if (!list || !text || !*text) return -1;
  const std::vector<std::string> items = plat::ListItems(list);
  const size_t n = std::strlen(text);
  for (size_t i = 0; i < items.size(); ++i) {
    // The length test makes this a prefix match: a wanted "ABC" also selects "ABC Gothic" if that
    // item comes first. FontComboFill then copies the longer name back to its caller.
    if (items[i].size() >= n && base::SjisStrNICmp(items[i].c_str(), text, n) == 0) {
      plat::ListSelSet(list, static_cast<int32_t>(i));
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The selected item's text, cut to a buffer of size bytes.
std::string ComboSelText(plat::Hwnd list, size_t size) {
  const int32_t sel = plat::ListSel(list);
  const std::vector<std::string> items = plat::ListItems(list);
  // Covers no selection (negative) as well as an index past the list; both give an empty string.
  if (sel < 0 || sel >= static_cast<int32_t>(items.size())) return {};
  char buf[kFontFaceSize];
  // Cut to the smaller of the caller's size and buf, so a larger size can't overrun the local
  // buffer.
  base::StrCopyN(buf, items[static_cast<size_t>(sel)].c_str(), std::min(size, sizeof buf));
  return buf;
}

// Points into the caller's buffer and copies nothing, so the result lasts only as long as face.
// Just one leading '@' is skipped.
const char* WithoutVerticalMark(const char* face) { return face[0] == '@' ? face + 1 : face; }

// Clips against the bitmap, so glyphs may hang over any edge. The caller holds the lock on bits
// and guarantees three bytes per pixel, stored blue, green, red.
void PutPixel(gfx::Bitmap* t, uint8_t* bits, int32_t x, int32_t y, gfx::Rgb c) {
  if (x < 0 || y < 0 || x >= t->width || y >= t->height) return;
  uint8_t* p = bits + static_cast<size_t>(y) * t->stride + static_cast<size_t>(x) * 3;
  p[0] = c.B();
  p[1] = c.G();
  p[2] = c.R();
}

// One glyph with its top-left cell corner at (x, y), as TextOut with top
// alignment places it.
void DrawGlyph(gfx::Bitmap* t, uint8_t* bits, plat::Font* font, int32_t ascent, uint32_t code, int32_t x, int32_t y,
               gfx::Rgb c, std::vector<uint8_t>& buf) {
  plat::GlyphMetrics gm{};
  // The first call, without a buffer, only asks for the size; the second fills it. A glyph with no
  // pixels, such as a space, needs 0 bytes and is left out, while the caller still advances.
  const uint32_t need = plat::FontGlyphOutline(font, code, plat::GGO_BITMAP, &gm, 0, nullptr);
  if (need == plat::GDI_ERROR || need == 0) return;
  buf.assign(need, 0);
  if (plat::FontGlyphOutline(font, code, plat::GGO_BITMAP, &gm, need, buf.data()) == plat::GDI_ERROR) return;
  // Outline rows hold one bit per pixel and are padded to 32 bits: a box 30 wide takes 4 bytes a
  // row, one 33 wide takes 8.
  const uint32_t pitch = ((gm.blackBoxX + 31) / 32) * 4;
  // The pixel loop trusts the metrics, so a box larger than the buffer is dropped before anything
  // is read.
  if (static_cast<size_t>(pitch) * gm.blackBoxY > buf.size()) return;
  const int32_t left = x + gm.originX;
  // originY counts up from the baseline to the top of the box, while y is the top of the cell.
  // With y 0, ascent 26 and originY 24 the box starts at row 2.
  const int32_t top = y + ascent - gm.originY;
  for (uint32_t gy = 0; gy < gm.blackBoxY; ++gy)
    for (uint32_t gx = 0; gx < gm.blackBoxX; ++gx)
      if (buf[gy * pitch + gx / 8] & (0x80 >> (gx % 8)))
        PutPixel(t, bits, left + static_cast<int32_t>(gx), top + static_cast<int32_t>(gy), c);
}

}  // namespace

plat::LogFont FontDlgLogFont;
char FontRequest[kFontFaceSize] = {};
FontSampleStyle FontDlgStyle;

void FontDlgStateReset() {
  FontDlgLogFont = plat::LogFont{};
  std::memset(FontRequest, 0, sizeof FontRequest);
  FontDlgStyle = FontSampleStyle{};
}

FontSampleStyle FontSampleStyleRead() {
  const auto& st = MessageStyleTable[0];
  FontSampleStyle out;
  out.fontSize = st[MSF_FONT];
  out.charSpace = st[MSF_CHAR_SPACE];
  out.lineSpace = st[MSF_LINE_SPACE];
  // The table's colours are COLORREFs, as the message windows take them.
  out.text = gfx::ToRgb(gfx::ColorRef(static_cast<uint32_t>(st[MSF_TEXT_COLOR])));
  out.shadow = gfx::ToRgb(gfx::ColorRef(static_cast<uint32_t>(st[MSF_SHADOW_COLOR])));
  return out;
}

const std::array<const char*, 4>& FontSampleText() {
  static const std::array<std::string, 4> texts = {
      base::SjisLiteral("あいうえおｱｲｳｴｵｶｷｸｹｺ亜以右餌於（）【】"),
      base::SjisLiteral("ｊｋｌｍｎＡＢＣＤＥＦＧＨＩＪＫＬＭＮ"),
      base::SjisLiteral("１２３４５６７８９０ａｂｃｄｅｆｇｈｉ"),
      base::SjisLiteral("1234567890abcdefghijklmnABCDEFGHIJKLMN"),
  };
  // These pointers refer to the strings in texts, so both must be static and texts must be built
  // first. The Shift-JIS conversion runs once, on the first call.
  static const std::array<const char*, 4> ptrs = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                                                  texts[3].c_str()};
  return ptrs;
}

// ---- Face list ----------------------------------------------------------------

int32_t FontEnumProc(const plat::FontFamily& family, plat::Hwnd list) {
  if (!family.outline) return 1;
  const bool plain = family.japanese && family.fixedPitch && !family.face.empty() && family.face[0] != '@';
  // With the list flag off only plain faces pass; with it on, every outline face does, the '@'
  // ones included.
  if (g_font.listAll != 1 && !plain) return 1;
  // The list itself is the record of what was already added, so a face reported twice appears
  // once. The comparison is exact, case included.
  const std::vector<std::string> items = plat::ListItems(list);
  if (std::find(items.begin(), items.end(), family.face) == items.end()) plat::ListAdd(list, family.face);
  return 1;
}

int32_t FontComboFill(plat::Hwnd dlg, int32_t id, char* face) {
  plat::Hwnd list = plat::DialogItem(dlg, id);
  if (!list || !face) return 0;
  // A caller's buffer may hold a full 32 bytes without a NUL.
  const std::string wanted(face, strnlen(face, kFontFaceSize));
  // Must be read before the list is cleared, as it is what the return value compares against.
  const std::string before = ComboSelText(list, kFontFaceSize);
  plat::ListClear(list);
  for (const plat::FontFamily& f : plat::FontEnumFamilies()) FontEnumProc(f, list);
  // When the wanted face is not on offer, for example after the full list is switched off, the
  // configured face is tried. If that is absent too, nothing is selected.
  if (ComboSelectString(list, wanted.c_str()) < 0) ComboSelectString(list, engine::GameConfigGet().fontFace);
  const std::string now = ComboSelText(list, kFontFaceSize);
  // With nothing selected the face stays as it was rather than becoming empty.
  if (plat::ListSel(list) >= 0) base::StrCopyN(face, now.c_str(), kFontFaceSize);
  // Callers repaint on 1. A first fill always gives 1, since the list had no selection before it.
  return before.empty() || before != now ? 1 : 0;
}

// ---- Sample -------------------------------------------------------------------

void FontSampleFree() {
  // Runs before each load, on OK or Cancel and again on WM_DESTROY, so it has to cope with nothing
  // being loaded. The level is kept.
  gfx::BmpRelease(&g_font.sample[0]);
  gfx::BmpRelease(&g_font.sample[1]);
  g_font.haveSample = false;
}

int32_t FontSampleDim(int32_t level) {
  // The clamp keeps the table index below within 0..255.
  level = std::clamp(level, 0, 200);
  g_font.level = level;
  if (!g_font.haveSample) return 0;
  gfx::Bitmap& src = g_font.sample[0];
  gfx::Bitmap& dst = g_font.sample[1];
  const uint8_t* s = gfx::BmpLock(&src);
  uint8_t* d = gfx::BmpLock(&dst);
  int32_t ok = 0;
  if (s && d) {
    // Level 100 gives screen row 0, which changes nothing; 150 gives screen row 127 and 200 row
    // 255. Below 100, level 50 gives multiply row 127 and 0 gives row 0, which is black.
    const uint8_t* row = level >= 100 ? gfx::ScreenRow(static_cast<uint32_t>((level - 100) * 255 / 100))
                                      : gfx::MulRow(static_cast<uint32_t>(level * 255 / 100));
    // Counts pixel bytes only, not the stride's padding. All three channels go through the same
    // row, so their order doesn't matter.
    const size_t rowBytes = static_cast<size_t>(src.width) * 3;
    for (int32_t y = 0; y < src.height; ++y) {
      const uint8_t* sp = s + static_cast<size_t>(y) * src.stride;
      uint8_t* dp = d + static_cast<size_t>(y) * dst.stride;
      for (size_t i = 0; i < rowBytes; ++i) dp[i] = row[sp[i]];
    }
    ok = 1;
  }
  // Each lock is undone on its own, because one may have succeeded where the other failed.
  if (s) gfx::BmpUnlock(&src);
  if (d) gfx::BmpUnlock(&dst);
  return ok;
}

int32_t FontSampleLoad(plat::Hwnd dlg, int32_t level) {
  FontSampleFree();
  gfx::Bitmap picture;
  int32_t pw = 0, ph = 0;
  if (engine::GraphicFileLoad(engine::MainWindow.load(), 1, &picture, "FONTSAMP", &pw, &ph) != 1) return 0;
  plat::WinRect item;
  int32_t ok = 0;
  if (plat::WindowRectGet(plat::DialogItem(dlg, IDC_FONT_SAMPLE), item)) {
    // The picture is cropped, not scaled: 640 x 200 in a control of 624 x 180 keeps its top-left
    // 624 x 180.
    const int32_t w = std::min(pw, item.Width());
    const int32_t h = std::min(ph, item.Height());
    if (w > 0 && h > 0 && gfx::BmpCreate(0, 24, w, h, nullptr, 0, &g_font.sample[0]) == 1 &&
        gfx::BmpCreate(0, 24, w, h, nullptr, 0, &g_font.sample[1]) == 1) {
      gfx::BmpBlt(&g_font.sample[0], 0, 0, w, h, &picture, 0, 0);
      // Must be set before FontSampleDim, which otherwise returns 0 without filling the second
      // picture.
      g_font.haveSample = true;
      ok = FontSampleDim(level);
    }
  }
  gfx::BmpRelease(&picture);
  // Also releases the first picture when only the second could not be made.
  if (!ok) FontSampleFree();
  return ok;
}

// The pointer goes into g_font and its pixels last only until the next FontSampleLoad or
// FontSampleFree.
const gfx::Bitmap* FontSampleBitmap(int32_t which) {
  if (!g_font.haveSample || which < 0 || which > 1) return nullptr;
  return &g_font.sample[which];
}
// The last level asked for, after clamping, even if there was no sample to dim.
int32_t FontSampleLevel() { return g_font.level; }
int32_t FontDlgListFlag() { return g_font.listAll; }
int32_t FontSampleRepaints() { return g_font.repaints; }

int32_t FontSampleDraw(gfx::Bitmap* target) {
  if (!target || target->bytesPerPixel != 3) return 0;
  uint8_t* bits = gfx::BmpLock(target);
  if (!bits) return 0;
  const FontSampleStyle st = FontDlgStyle;
  if (g_font.haveSample) {
    // Covers only the sample's own size; a larger target keeps its pixels outside it.
    gfx::BmpBlt(target, 0, 0, g_font.sample[1].width, g_font.sample[1].height, &g_font.sample[1], 0, 0);
  } else {
    for (int32_t y = 0; y < target->height; ++y)
      for (int32_t x = 0; x < target->width; ++x) PutPixel(target, bits, x, y, st.shadow);
  }
  plat::Font* font = plat::FontCreate(FontDlgLogFont);
  plat::TextMetrics tm{};
  if (font && plat::FontTextMetrics(font, &tm)) {
    // Averaged channel by channel and packed as 0x00RRGGBB: white text on a black shadow gives
    // 0x7F7F7F.
    const gfx::Rgb mid(static_cast<uint32_t>((st.text.R() + st.shadow.R()) / 2) << 16 |
                       static_cast<uint32_t>((st.text.G() + st.shadow.G()) / 2) << 8 |
                       static_cast<uint32_t>((st.text.B() + st.shadow.B()) / 2));
    // At least 1, so a zero or negative size in the style table still gives a usable cell. Size 30
    // with no extra spacing advances 30 per full-width character, 15 per half-width one and 30 per
    // line.
    const int32_t s = std::max(st.fontSize, 1);
    const int32_t advance = s + st.charSpace;
    const int32_t pitch = s + st.lineSpace;
    std::vector<uint8_t> buf;
    int32_t y = 0;
    for (const char* line : FontSampleText()) {
      // A line is drawn only if its whole cell height fits: at size 30 a target 180 high takes all
      // four lines, one 100 high takes three.
      if (y + s > target->height) break;
      int32_t x = 0;
      for (const char* p = line; *p;) {
        uint32_t code = static_cast<uint8_t>(*p);
        int32_t step = advance / 2;
        // A lead byte counts as a pair only if another byte follows; a lone one at the end is
        // taken as a single byte, so p never steps past the NUL.
        if (base::SjisIsLead(*p) && p[1]) {
          // The glyph code has the lead byte on top: 0x82 0xA0 becomes 0x82A0.
          code = code << 8 | static_cast<uint8_t>(p[1]);
          step = advance;
          p += 2;
        } else {
          p += 1;
        }
        // Both shadow copies come before the text, because later pixels overwrite earlier ones.
        DrawGlyph(target, bits, font, tm.ascent, code, x + 1, y + 1, mid, buf);
        DrawGlyph(target, bits, font, tm.ascent, code, x + 1, y, mid, buf);
        DrawGlyph(target, bits, font, tm.ascent, code, x, y, st.text, buf);
        x += step;
      }
      y += pitch;
    }
  }
  plat::FontDelete(font);
  gfx::BmpUnlock(target);
  return 1;
}

int32_t FontSampleItemDraw(const plat::DrawItem* item) {
  if (!item || item->ctlId != IDC_FONT_SAMPLE || !item->dc) return 0;
  const plat::DrawContext& dc = *item->dc;
  // The stride is in bytes and must hold three per pixel: a width of 624 needs 1872. A negative
  // stride is refused here as well.
  if (!dc.bits || dc.width <= 0 || dc.height <= 0 || dc.stride < dc.width * 3) return 0;
  gfx::Bitmap picture;
  if (gfx::BmpCreate(0, 24, dc.width, dc.height, nullptr, 0, &picture) != 1) return 0;
  // The item starts as the control showed it; what the sample leaves is kept.
  const size_t rowBytes = static_cast<size_t>(dc.width) * 3;
  // Copies row by row because the two strides may differ. It unlocks the picture before returning,
  // since FontSampleDraw takes its own lock in between.
  auto copyRows = [&](bool in) {
    uint8_t* bits = gfx::BmpLock(&picture);
    if (!bits) return false;
    for (int32_t y = 0; y < dc.height; ++y) {
      uint8_t* p = bits + static_cast<size_t>(y) * picture.stride;
      uint8_t* d = dc.bits + static_cast<size_t>(y) * static_cast<size_t>(dc.stride);
      if (in) {
        std::memcpy(p, d, rowBytes);
      } else {
        std::memcpy(d, p, rowBytes);
      }
    }
    gfx::BmpUnlock(&picture);
    return true;
  };
  int32_t ok = 0;
  // The order matters: pixels in, draw, pixels out. If any step fails, the control's own pixels
  // stay untouched.
  if (copyRows(true) && FontSampleDraw(&picture) == 1 && copyRows(false)) ok = 1;
  gfx::BmpRelease(&picture);
  return ok;
}

// ---- The font dialog ----------------------------------------------------------

intptr_t FontDlgProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case plat::WM_INITDIALOG: {
      // The face as the caller left it may fill all 32 bytes.
      const std::string face(FontDlgLogFont.faceName, strnlen(FontDlgLogFont.faceName, kFontFaceSize));
      // Goes through a separate string because source and destination are the same buffer.
      base::StrCopyN(FontDlgLogFont.faceName, face.c_str(), kFontFaceSize);
    }
      // Must come before FontComboFill, whose filter reads this flag.
      g_font.listAll = FontListAll;
      g_font.repaints = 0;
      FontDlgStyle = FontSampleStyleRead();
      // The result is ignored on purpose: without a picture the sample falls back to a plain fill.
      FontSampleLoad(dlg, 100);
      // Writes the selected name back into the logical font, so the sample is drawn in the face
      // the list shows.
      FontComboFill(dlg, IDC_FONT_FACE, FontDlgLogFont.faceName);
      plat::ButtonCheckSet(dlg, IDC_FONT_ALL, g_font.listAll ? 1 : 0);
      plat::FocusSet(plat::DialogItem(dlg, plat::IDOK));
      // As in Win32, 0 tells the dialog that the focus has been set here already.
      return 0;
    case plat::WM_DRAWITEM:
      return FontSampleItemDraw(reinterpret_cast<const plat::DrawItem*>(lParam));
    case plat::WM_COMMAND: {
      const int32_t id = static_cast<int32_t>(plat::LoWord(wParam));
      const uint32_t code = plat::HiWord(wParam);
      switch (id) {
        case IDC_FONT_FACE:
          if (code == CBN_SELCHANGE) {
            const std::string face = ComboSelText(plat::DialogItem(dlg, IDC_FONT_FACE), kFontFaceSize);
            // An empty selection text leaves the last face in place.
            if (!face.empty()) base::StrCopyN(FontDlgLogFont.faceName, face.c_str(), kFontFaceSize);
            Repaint(dlg);
          }
          return 1;
        case IDC_FONT_ALL: {
          const int32_t on = plat::ButtonChecked(dlg, IDC_FONT_ALL) ? 1 : 0;
          if (on != g_font.listAll) {
            g_font.listAll = on;
            // Refilling can move the selection, for example when the chosen face drops out of the
            // shorter list; the sample is repainted only if the name changed.
            if (FontComboFill(dlg, IDC_FONT_FACE, FontDlgLogFont.faceName)) Repaint(dlg);
          }
          return 1;
        }
        case IDC_FONT_DEFAULT:
          base::StrCopyN(FontDlgLogFont.faceName, engine::GameConfigGet().fontFace, kFontFaceSize);
          // Selects the default face in the list and may replace the name with the full text of
          // the item that matched.
          FontComboFill(dlg, IDC_FONT_FACE, FontDlgLogFont.faceName);
          Repaint(dlg);
          return 1;
        case plat::IDOK:
          // A busy request mutex drops the choice; the dialog still ends as OK.
          if (engine::SysMutexWait(FontRequestMutex, 3000) == plat::WAIT_OBJECT_0) {
            // The '@' is dropped before comparing, so the vertical form of the face in use doesn't
            // count as a new choice.
            const char* face = WithoutVerticalMark(FontDlgLogFont.faceName);
            if (std::strcmp(face, MessageFontFace) != 0) base::StrCopyN(FontRequest, face, kFontFaceSize);
            plat::MutexRelease(FontRequestMutex);
          }
          FontListAll = g_font.listAll;
          FontSampleFree();
          plat::DialogEnd(dlg, 1);
          return 1;
        case plat::IDCANCEL:
          FontSampleFree();
          plat::DialogEnd(dlg, 0);
          return 1;
        default:
          return 0;
      }
    }
    case plat::WM_DESTROY:
      // Frees the sample when the window goes away without OK or Cancel.
      FontSampleFree();
      return 0;
    default:
      (void)lParam;
      return 0;
  }
}

// ---- The key dialog -----------------------------------------------------------

namespace {

// The named rows end at the first null name or at the end of the table, whichever comes first.
// List indexes are row numbers, so only this many are valid.
int32_t ActionNameCount() {
  int32_t n = 0;
  while (n < static_cast<int32_t>(ActionNameTable.size()) && ActionNameTable[static_cast<size_t>(n)].name) ++n;
  return n;
}

// The first row of an action, -1 when none has it.
int32_t ActionRow(UiAction action) {
  const int32_t n = ActionNameCount();
  for (int32_t r = 0; r < n; ++r)
    if (ActionNameTable[static_cast<size_t>(r)].action == action) return r;
  // An entry whose action has no named row is passed on as -1 by KeyListsSelect. If its list still
  // reads -1 on OK, the entry keeps that action.
  return -1;
}

void KeyListsSelect(plat::Hwnd dlg, const std::array<GameKeyEntry, kGameKeyCount>& table) {
  for (size_t e = 0; e < kGameKeyCount; ++e) {
    plat::Hwnd list = plat::DialogItem(dlg, IDC_KEY_FIRST + static_cast<int32_t>(e));
    if (list) plat::ListSelSet(list, ActionRow(table[e].action));
  }
}

}  // namespace

std::mutex GameKeyTableLock;

// Takes the lock itself, and std::mutex is not recursive, so it must not be called by a thread
// already holding GameKeyTableLock.
UiAction GameKeyActionRead(int32_t entry) {
  std::lock_guard lk(GameKeyTableLock);
  return GameKeyActionGet(entry);
}

intptr_t KeyDlgProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  (void)lParam;
  switch (msg) {
    case plat::WM_INITDIALOG: {
      plat::WinRect own, parent;
      if (plat::WindowRectGet(dlg, own) && plat::WindowRectGet(plat::DialogParent(dlg), parent)) {
        // Centres the dialog on its parent: a parent at 100 and 800 wide with a dialog 560 wide
        // gives 220. The zero sizes are ignored because of SWP_NOSIZE.
        plat::WindowPosSet(dlg, parent.left + (parent.Width() - own.Width()) / 2,
                           parent.top + (parent.Height() - own.Height()) / 2, 0, 0,
                           plat::SWP_NOSIZE | plat::SWP_NOZORDER);
      }
      const int32_t n = ActionNameCount();
      for (size_t e = 0; e < kGameKeyCount; ++e) {
        plat::Hwnd list = plat::DialogItem(dlg, IDC_KEY_FIRST + static_cast<int32_t>(e));
        if (!list) continue;
        plat::ListClear(list);
        // Added in table order, so that an item's index is its row in ActionNameTable; OK relies
        // on this to turn a selection back into an action.
        for (int32_t r = 0; r < n; ++r) plat::ListAdd(list, ActionNameTable[static_cast<size_t>(r)].name);
      }
      KeyListsSelect(dlg, GameKeyTable);
      plat::FocusSet(plat::DialogItem(dlg, plat::IDOK));
      return 0;
    }
    case plat::WM_COMMAND:
      switch (static_cast<int32_t>(plat::LoWord(wParam))) {
        case IDC_KEY_DEFAULT:
          // Changes only the lists; GameKeyTable keeps its actions until OK.
          KeyListsSelect(dlg, GameKeyTableDefault);
          return 1;
        case plat::IDOK: {
          const int32_t n = ActionNameCount();
          // The selections are collected before the lock is taken, so the thread reading the table
          // never waits on calls to the controls.
          std::array<int32_t, kGameKeyCount> rows{};
          for (size_t e = 0; e < kGameKeyCount; ++e) {
            plat::Hwnd list = plat::DialogItem(dlg, IDC_KEY_FIRST + static_cast<int32_t>(e));
            rows[e] = list ? plat::ListSel(list) : -1;
          }
          {
            std::lock_guard lk(GameKeyTableLock);
            // No selection (or a row past the names) keeps the entry's action.
            for (size_t e = 0; e < kGameKeyCount; ++e)
              if (rows[e] >= 0 && rows[e] < n)
                GameKeyTable[e].action = ActionNameTable[static_cast<size_t>(rows[e])].action;
          }
          // Runs after the lock is released and shows what was stored. If two rows share an
          // action, the first of them becomes selected.
          KeyListsSelect(dlg, GameKeyTable);
          plat::DialogEnd(dlg, 1);
          return 1;
        }
        case plat::IDCANCEL:
          plat::DialogEnd(dlg, 0);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// ---- Templates ----------------------------------------------------------------

// A drop-down list's rectangle is the closed box: the back ends lay out each
// control at its rectangle, and the list opens over the others.
plat::DialogTemplate FontDialogTemplate() {
  plat::DialogTemplate t =
      engine::DialogTemplateMake(IDD_FONT, base::SjisLiteral("メッセージフォント"), 640, 300, kDefaultFace);
  using K = plat::ControlKind;
  t.controls = {
      {IDC_FONT_SAMPLE, K::Static, "", 8, 8, 624, 180, 0, false, false, true},
      {IDC_FONT_FACE, K::Combo, "", 8, 196, 300, 24},
      {IDC_FONT_ALL, K::Check, base::SjisLiteral("すべてのフォントを表示"), 320, 196, 200, 20},
      {IDC_FONT_DEFAULT, K::Button, base::SjisLiteral("標準"), 8, 228, 100, 24},
      {plat::IDOK, K::Button, "OK", 420, 264, 100, 24},
      {plat::IDCANCEL, K::Button, base::SjisLiteral("キャンセル"), 532, 264, 100, 24},
  };
  return t;
}

plat::DialogTemplate KeyDialogTemplate() {
  plat::DialogTemplate t = engine::DialogTemplateMake(IDD_KEY, base::SjisLiteral("キー設定"), 560, 500, kDefaultFace);
  using K = plat::ControlKind;
  for (size_t e = 0; e < kGameKeyCount; ++e) {
    // Two columns of 17 rows: entry 16 sits at the bottom of the first (y 424), entry 17 at the
    // top of the second (x 284). The last list ends at y 446, above the buttons at 464.
    const int32_t col = static_cast<int32_t>(e / 17), row = static_cast<int32_t>(e % 17);
    // A key of 0 marks a mouse entry, labelled by its distance from kGameKeyMiddle. The
    // subtraction is unsigned, so such entries must not come before kGameKeyMiddle.
    const int32_t key = GameKeyTableDefault[e].key;
    char label[16];
    if (key) {
      std::snprintf(label, sizeof label, "0x%02X", static_cast<unsigned>(key) & 0xFF);
    } else {
      std::snprintf(label, sizeof label, "Mouse %zu", e - kGameKeyMiddle);
    }
    // Every label shares the id -1, as nothing looks it up later.
    t.controls.push_back({-1, K::Static, label, 8 + col * 276, 8 + row * 26, 80, 20});
    t.controls.push_back(
        {IDC_KEY_FIRST + static_cast<int32_t>(e), K::Combo, "", 92 + col * 276, 8 + row * 26, 180, 22});
  }
  // This id, 1093, directly follows the last list's 1092. One more key entry would collide with
  // it, so the ids have to move if the table grows.
  t.controls.push_back({IDC_KEY_DEFAULT, K::Button, base::SjisLiteral("標準に戻す"), 8, 464, 120, 24});
  t.controls.push_back({plat::IDOK, K::Button, "OK", 332, 464, 100, 24});
  t.controls.push_back({plat::IDCANCEL, K::Button, base::SjisLiteral("キャンセル"), 444, 464, 100, 24});
  return t;
}

void FontDialogTemplatesAdd() {
  plat::DialogTemplateAdd(FontDialogTemplate());
  plat::DialogTemplateAdd(KeyDialogTemplate());
}

}  // namespace game
