#include "engine/msgtext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/freeze.h"
#include "engine/inputstate.h"
#include "engine/keyread.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/rect.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "engine/zenkaku.h"
#include "gfx/bitmap.h"
#include "gfx/mask.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace engine {

namespace {

constexpr int32_t kSiteAvoidMemory = 13101;
// A layout step that keeps moving without placing its character gives up.
constexpr int32_t kPlaceGuard = 1 << 16;

// --- Line-breaking sets -------------------------------------------------------

std::string PairList(const char* utf8, const char* extra = "") {
  std::string s = plat::Utf8ToSjis(utf8);
  s += extra;
  s.push_back('\0');  // double-byte lists end in two NULs
  return s;
}
const char* HalfOpeners() { return base::SjisLiteral("(<[{｢").c_str(); }
const char* FullOpeners() {
  static const std::string s = PairList("‘“（〔［｛〈《「『【");
  return s.c_str();
}
const char* HalfClosers() { return base::SjisLiteral("!?)>]}｣,.､｡･ﾞﾟ").c_str(); }
const char* FullClosers() {
  static const std::string s = PairList(
      "、。，．・！？ヽヾゝゞ〃仝々ー…‥’”）〕］｝〉》」』】－～ぁぃぅぇぉっゃゅょゎんァィゥェォヵヶッャュョヮン",
      "!!!?"
      "?!??");
  return s.c_str();
}

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
Rect CellAt(int64_t x, int64_t y, int64_t w, int64_t h) { return {Sat(x), Sat(y), Sat(x + w), Sat(y + h)}; }

// Numbers of a tag: each NumParse literal followed by exactly its separator.
bool Num1(const char* s, const char* close, int32_t& a) {
  const char* q = NumParse(s, &a);
  return q && q == close && *close == ']';
}
bool Num2(const char* s, const char* close, int32_t& a, int32_t& b) {
  const char* q = NumParse(s, &a);
  return q && *q == ',' && Num1(q + 1, close, b);
}
bool Num3(const char* s, const char* close, int32_t& a, int32_t& b, int32_t& c) {
  const char* q = NumParse(s, &a);
  return q && *q == ',' && Num2(q + 1, close, b, c);
}
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsD(char c) { return c == 'D' || c == 'd'; }

struct Run {
  plat::Hwnd wnd = 0;
  MessageWindow* w = nullptr;
  MessageDrawCtx c;
  uint32_t flags = 0;
  int32_t wrap = 0;
  Rect area{};
  std::vector<Rect> avoid;
  int64_t x = 0, y = 0;
  int32_t pitchW = 0, pitchH = 0, startPitchW = 0, startPitchH = 0;
  gfx::GlyphFont* baseFont = nullptr;
  gfx::GlyphFont* temp = nullptr;
  int32_t units = 0;
  bool nullPopped = false;
  const char* p = nullptr;

  bool Ruby() const { return (flags & MSGTEXT_RUBY) != 0; }

  void DrawPendingRuby() {
    if (Ruby() || w->rubyState != MessageRubyState::Placed) return;
    w->rubyState = MessageRubyState::Drawn;
    MessageRubyDraw(wnd, w->id, flags, w->rubyX, Sat(x), w->rubyY, w->rubyText);
  }

  // A new line; false when the line pitch cannot move down.
  bool NewLine() {
    if (pitchH <= 0) return false;
    x = area.left;
    y += pitchH;
    return y < INT32_MAX / 2;
  }

  bool Push(MessageTagKind kind, const char* place) {
    if (w->tagDepth >= kMessageTagDepth) return false;
    w->tagReturn[w->tagDepth] = place;
    w->tagKind[w->tagDepth] = kind;
    ++w->tagDepth;
    return true;
  }

  // Pops one return; false when its place was null (the text ends).
  bool Pop() {
    --w->tagDepth;
    const MessageTagKind kind = w->tagKind[w->tagDepth];
    const char* place = w->tagReturn[w->tagDepth];
    if (kind == MessageTagKind::Ruby && !Ruby()) {
      DrawPendingRuby();
      w->rubyState = MessageRubyState::None;
    }
    if (!place) {
      nullPopped = true;
      return false;
    }
    p = place;
    return true;
  }

  // The end of the whole text: every open return unwound.
  const char* Unwind() {
    const char* q = p ? p + std::strlen(p) : p;
    if (nullPopped) return q;
    while (w->tagDepth > 0) {
      --w->tagDepth;
      const char* place = w->tagReturn[w->tagDepth];
      if (w->tagKind[w->tagDepth] == MessageTagKind::Ruby && !Ruby()) w->rubyState = MessageRubyState::None;
      if (!place) break;
      q = place + std::strlen(place);
    }
    return q;
  }

  void SetFont(gfx::GlyphFont* f) {
    c.font = f;
    c.cellW = f->dbWidth;
    c.cellH = f->cellHeight;
  }

  void DropTemp() {
    if (!temp) return;
    MessageTempFontFree(temp);
    temp = nullptr;
    SetFont(baseFont);
    c.fontSize = 0;
    pitchW = startPitchW;
    pitchH = startPitchH;
  }

  // Whether the cell at (cx, cy) lies in the text area, in 64 bits so a far
  // position never saturates into an empty cell that counts as inside.
  bool Fits(int64_t cx, int64_t cy, int32_t glyphW) const {
    return area.right > area.left && area.bottom > area.top && cx >= area.left && cy >= area.top &&
           cx + glyphW <= area.right && cy + c.cellH <= area.bottom;
  }

  enum class Fit { Draw, Stop };

  // Finds the place of a character of the given widths: a new line when it
  // does not fit, a move past each area to avoid, and a new line before an
  // opening or closing mark that would not fit after it.
  Fit Place(int32_t advance, int32_t glyphW, bool opener, const char* next) {
    for (int32_t guard = 0; guard < kPlaceGuard; ++guard) {
      const Rect cell = CellAt(x, y, glyphW, c.cellH);
      if (!Fits(x, y, glyphW)) {
        DrawPendingRuby();
        if (y + c.cellH > area.bottom || wrap != 1 || !NewLine()) return Fit::Stop;
        continue;
      }
      bool moved = false;
      for (const Rect& r : avoid) {
        if (!MessageRectMeets(cell, r)) continue;
        DrawPendingRuby();
        const int64_t dist = int64_t{r.right} - x;
        const int64_t step = advance > 0 ? (dist + advance - 1) / advance * advance : dist;
        x += std::max<int64_t>(step, 1);
        if (!Fits(x, y, glyphW)) {
          if (wrap != 1 || !NewLine()) return Fit::Stop;
          if (MessageRectMeets(CellAt(x, y, glyphW, c.cellH), r)) y = r.bottom;
        }
        moved = true;
        break;
      }
      if (moved) continue;
      if (wrap == 1) {
        uint16_t ncode = 0;
        MessageCharPeek(wnd, next, &ncode, w->tagDepth, w->tagReturn);
        if (ncode >= 0x20) {
          const int32_t nw = ncode < 0x100 ? c.cellW / 2 : c.cellW;
          if (!Fits(x + advance, y, nw)) {
            const bool closer = ncode < 0x100 ? ByteListHas(static_cast<uint8_t>(ncode), HalfClosers()) != 0
                                              : CharListHas(ncode, FullClosers()) != 0;
            // At the start of a line moving on would never end.
            if ((opener || closer) && x > area.left) {
              DrawPendingRuby();
              if (!NewLine()) return Fit::Stop;
              continue;
            }
          }
        }
      }
      return Fit::Draw;
    }
    return Fit::Stop;
  }

  // Bookkeeping of a placed cell before it is drawn.
  void Placed(int32_t glyphW, int32_t lastChar) {
    if (w->rubyState == MessageRubyState::Taken && !Ruby()) {
      w->rubyState = MessageRubyState::Placed;
      w->rubyX = Sat(x);
      w->rubyY = Sat(y);
    }
    const Rect cell = CellAt(x, y, glyphW, c.cellH);
    Rect& d = w->dirty;
    if (d.right <= d.left || d.bottom <= d.top)
      d = cell;
    else
      d = {std::min(d.left, cell.left), std::min(d.top, cell.top), std::max(d.right, cell.right),
           std::max(d.bottom, cell.bottom)};
    MessageLastCharSet(w, lastChar);
  }

  void Advanced(int32_t advance, int32_t unitCount) {
    if (!Ruby()) {
      Rect f = CellAt(x, y, advance, c.cellH);
      MessageFlowToWindowRect(w, c.dir, &f, &w->lastCell);
    }
    units += unitCount;
    x += advance;
  }

  // Lays out and draws one character; false when the text stops here.
  bool Character(uint16_t code, const char* next) {
    const bool half = code < 0x100;
    const int32_t advance = half ? pitchW / 2 : pitchW;
    const int32_t gw = half ? c.cellW / 2 : c.cellW;
    const bool opener =
        half ? ByteListHas(static_cast<uint8_t>(code), HalfOpeners()) != 0 : CharListHas(code, FullOpeners()) != 0;
    if (Place(advance, gw, opener, next) == Fit::Stop) return false;
    const int32_t cx = Sat(x), cy = Sat(y);
    Placed(gw, code);
    MessageGlyphDraw(c, code, cx, cy);
    MessageCharFinish(c, MessageCharRecOf(c, code, cx, cy), cx, cy, gw, MessageWaitClass(code), *next != 0);
    Advanced(advance, half ? 1 : 2);
    return true;
  }

  // A hook glyph accepted by the hook; false when the text stops here.
  bool HookGlyph(const char* body, uint32_t tagCode, const MessageTagInfo& info, const char* next) {
    const bool half = info.halfWidth == 1;
    const int32_t advance = half ? pitchW / 2 : pitchW;
    const int32_t gw = half ? c.cellW / 2 : c.cellW;
    // A half-width hook glyph counts as the "[" of its tag.
    const bool opener = half && ByteListHas('[', HalfOpeners()) != 0;
    if (Place(advance, gw, opener, next) == Fit::Stop) return false;
    const int32_t cx = Sat(x), cy = Sat(y);
    const int32_t cls = MessageHookWaitClass(info.flag, half);
    const int32_t saved = MessageLastCharGet(w);
    Placed(gw, (cls == MSGWAIT_HALF || cls == MSGWAIT_FULL) ? -1 : 0);
    if (!MessageHookGlyphDraw(c, body, tagCode, half, cx, cy)) {
      MessageLastCharSet(w, saved);
      return true;  // refused now: nothing drawn or logged
    }
    MessageCharRec rec = MessageCharRecOf(c, 0, cx, cy);
    rec.code = static_cast<uint16_t>((static_cast<uint32_t>(info.number) & 0x7FFF) | (half ? MCR_HALFWIDTH : 0));
    rec.attr |= tagCode == NOTIFY_TAG_GLYPH ? MCR_HOOKGLYPH : MCR_HOOKDRAW;
    MessageCharFinish(c, rec, cx, cy, gw, cls, *next != 0);
    Advanced(advance, half ? 1 : 2);
    return true;
  }

  void ControlRecord(uint16_t code, int32_t value) {
    MessageCharRec r = MessageCharRecOf(c, code, Sat(x), Sat(y));
    r.fontSize = 0;
    r.attr = MCR_CONTROL | (value < 0 ? 0xFFFFu : static_cast<uint32_t>(value));
    MessageLogPut(c, r);
  }

  enum class TagResult { Go, Stop, WaitStop };

  TagResult Tag() {
    const char* body = p + 1;
    const char* close = MessageTagClose(p);
    const char* next = *close ? close + 1 : close;
    const char letter = Upper(body[0]);
    // A "[" that ends the text has only its NUL after it: nothing beyond is read.
    const uint8_t b0 = static_cast<uint8_t>(body[0]), b1 = b0 ? static_cast<uint8_t>(body[1]) : 0;
    p = next;  // unless a tag says otherwise, reading goes on after it
    int32_t a = 0, b = 0, d = 0;
    if (letter == '$' || letter == '#' || (b0 == 0x81 && b1 == 0x94)) {
      const bool zen = b0 == 0x81;
      if (!Num1(body + (zen ? 2 : 1), close, a) || a < 0 || a >= kMessageVarCount) return TagResult::Go;
      if (w->tagDepth >= kMessageTagDepth) return TagResult::Go;
      if (letter == '$') {
        MessageStrVar[a][kMessageStrVarSize - 1] = 0;  // never read into the next one
        if (!MessageExpandTake(w->expandLeft, MessageStrVar[a])) return TagResult::Go;
        Push(MessageTagKind::StrVar, next);
        p = MessageStrVar[a];
      } else {
        char plain[16], number[sizeof w->numberText];
        std::snprintf(plain, sizeof plain, "%d", MessageNumVar[a]);
        if (zen)
          ZenkakuConvert(number, sizeof number, plain);
        else
          base::StrCopyN(number, plain, sizeof number);
        if (!MessageExpandTake(w->expandLeft, number)) return TagResult::Go;
        Push(MessageTagKind::NumText, next);
        std::memcpy(w->numberText, number, sizeof number);
        p = w->numberText;
      }
      return TagResult::Go;
    }
    if (letter == '!' || letter == '&') {
      MessageTagInfo info{};
      const uint32_t code = MessageTagParse(wnd, body, &info, -1, -1, nullptr, w->tagDepth);
      if (code != (letter == '!' ? NOTIFY_TAG_GLYPH : NOTIFY_TAG_DRAW)) return TagResult::Go;
      if (!HookGlyph(body, code, info, next)) {
        p = body - 1;  // the tag is read again on the next page
        return TagResult::Stop;
      }
      return TagResult::Go;
    }
    if (letter == '+' || letter == '*') {
      int32_t value;
      if (close == body + 1 && *close == ']') {
        value = -1;
      } else if (Num1(body + 1, close, a)) {
        value = std::clamp(a, 0, 255);
      } else {
        return TagResult::Go;
      }
      if (letter == '+') {
        c.glyphNotify = value;
        ControlRecord(MCR_CODE_GLYPHNOTIFY, value);
      } else {
        c.charNotify = value;
        ControlRecord(MCR_CODE_CHARNOTIFY, value);
      }
      return TagResult::Go;
    }
    const bool bare = close == body + 1 && *close == ']';
    const bool resetD = close == body + 2 && *close == ']' && IsD(body[1]);
    switch (letter) {
      case 'C':
        if (bare || resetD) {
          std::copy(w->ramp, w->ramp + 4, c.ramp);
          c.logAttr &= ~(MCR_COLOR | MCR_COLOR_MASK);
        } else if (Num3(body + 1, close, a, b, d) && a >= 0 && a <= 255 && b >= 0 && b <= 255 && d >= 0 && d <= 255) {
          const gfx::ColorRef col =
              gfx::MakeColorRef(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(d));
          if (col == w->backColor) break;
          MessageColorRamp(c.ramp, col, w->backColor);
          c.logAttr = (c.logAttr & ~(MCR_COLOR | MCR_COLOR_MASK)) | MCR_COLOR | (col.value & MCR_COLOR_MASK);
        }
        break;
      case 'F':
        if (bare || resetD) {
          DropTemp();
        } else if (Num1(body + 1, close, a)) {
          int32_t n = std::min(a, 254);
          if (n > w->w || n > w->h || n < 0) n = 0;
          DropTemp();
          if (n != 0 && c.font && c.font->gdi) {
            if (gfx::GlyphFont* t = MessageTempFontMake(wnd, c.font, n)) {
              const int32_t oldW = c.cellW, oldH = c.cellH;
              temp = t;
              SetFont(t);
              pitchW = Sat(int64_t{c.cellW} + pitchW - oldW);
              pitchH = Sat(int64_t{c.cellH} + pitchH - oldH);
              c.fontSize = n;
            }
          }
        }
        break;
      case 'L':
        if (bare || (Num1(body + 1, close, a) && a < 0)) {
          c.waitOverride = -1;
          c.finishNow = false;
        } else if (Num1(body + 1, close, a) && c.animate == 1) {
          c.waitOverride = a;
          c.finishNow = false;
        }
        break;
      case 'M':
        if (bare || resetD) {
          pitchW = startPitchW;
          pitchH = startPitchH;
        } else if (Num2(body + 1, close, a, b)) {
          pitchW = a;
          pitchH = b;
        }
        break;
      case 'O':
      case 'P':
        if (Num2(body + 1, close, a, b)) {
          const int64_t nx = letter == 'O' ? x + a : a, ny = letter == 'O' ? y + b : b;
          if (nx >= area.left && nx < area.right && ny >= area.top && ny < area.bottom) {
            x = nx;
            y = ny;
          }
        }
        break;
      case 'R': {
        if (w->rubyState != MessageRubyState::None || w->tagDepth >= kMessageTagDepth) break;
        char baseText[256], rubyText[256];
        const char* slash = MessageRubyPart(body + 1, close, true, baseText, sizeof baseText);
        if (!slash || !MessageRubyPart(slash + 1, close, false, rubyText, sizeof rubyText)) break;
        std::memcpy(w->rubyBase, baseText, sizeof baseText);
        std::memcpy(w->rubyText, rubyText, sizeof rubyText);
        w->rubyState = MessageRubyState::Taken;
        Push(MessageTagKind::Ruby, next);
        p = w->rubyBase;
        break;
      }
      case 'S':
        if (close == body + 2 && *close == ']') {
          if (body[1] == 's') c.noWait = true;
          if (body[1] == 'e') c.noWait = false;
        }
        break;
      case 'W':
        if (Num1(body + 1, close, a)) {
          if (a >= 1 && c.animate == 1) {
            ClickWaitCtx ctx{};
            ctx.kind = 3;
            ctx.ownerID = w->id;
            ctx.user0 = w->kind;
            ctx.user1 = 0;
            ClickWait(wnd, &ctx, static_cast<uint32_t>(a), 1);
            if (ctx.abort == 1) return TagResult::WaitStop;
          }
          c.finishNow = false;
        }
        break;
      default:
        break;
    }
    return TagResult::Go;
  }
};

}  // namespace

const char* MessageTextDraw(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t x, int32_t y, int32_t pitchW,
                            int32_t pitchH, const char* text, int32_t* unitsOut, int32_t animate, int32_t present,
                            int32_t wrap) {
  if (unitsOut) *unitsOut = 0;
  if (!text) return text;
  const char* textEnd = text + std::strlen(text);
  if (id == 0) id = MessageDefault.load();
  MessageWindow* probe = MessageSlotGet(id);
  if (!probe || !(probe->flags & MWF_CREATED)) return textEnd;
  const bool shown = MessageIsDisp(id) != 0;
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return textEnd;
  if (!(w->flags & MWF_CREATED)) {
    MessageUnlock(w);
    return textEnd;
  }
  w->tagDepth = std::clamp(w->tagDepth, 0, kMessageTagDepth);
  // A ruby base always has its return open; with none the state is left
  // over from a text that was ended inside its base.
  if (!(flags & MSGTEXT_RUBY) && w->tagDepth == 0) {
    w->rubyState = MessageRubyState::None;
    // A text that goes on inside an expansion keeps what is left of its budget.
    w->expandLeft = kMessageExpandBudget;
  }
  const MessageDrawScope drawing;

  Run run;
  run.wnd = wnd;
  run.w = w;
  run.flags = flags;
  run.wrap = wrap;
  MessageDrawCtx& c = run.c;
  c.wnd = wnd;
  c.w = w;
  c.flags = flags;
  c.dir = (flags & MSGFLOW_VERTICAL) ? MSGFLOW_VERTICAL : MSGFLOW_HORIZONTAL;
  c.animate = animate;
  c.present = present;
  c.shown = shown;
  run.p = text;

  // Avoid rectangles, in text-flow coordinates.
  if (!(flags & MSGTEXT_NOAVOID) && w->avoidRects && w->avoidCount > 0) {
    bool ok = false;
    if (const auto* src = static_cast<const Rect*>(plat::MemLock(w->avoidRects))) {
      const size_t n =
          std::min<size_t>(static_cast<size_t>(w->avoidCount), plat::MemSize(w->avoidRects) / sizeof(Rect));
      try {
        run.avoid.resize(n);
        for (size_t i = 0; i < n; ++i) MessageWindowToFlowRect(w, c.dir, &src[i], &run.avoid[i]);
        ok = true;
      } catch (const std::bad_alloc&) {
        run.avoid.clear();
      }
      plat::MemUnlock(w->avoidRects);
    }
    if (!ok)
      base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, kSiteAvoidMemory,
                     base::ErrorText(base::LERR_NOMEMORY));
  }

  gfx::GlyphFont* font = (flags & MSGTEXT_RUBY) ? w->rubyFont : w->font;
  if (!font || !(w->flags & MWF_SPRITE)) {
    MessageUnlock(w);
    return run.Unwind();
  }
  run.baseFont = font;
  run.SetFont(font);
  c.logAttr = ((flags & MSGFLOW_VERTICAL) ? MCR_VERTICAL : MCR_HORIZONTAL) | ((flags & MSGTEXT_RUBY) ? MCR_RUBY : 0) |
              ((flags & MSGTEXT_KIND_MASK) == MSGTEXT_CHOICE ? MCR_CHOICE : 0);
  std::copy(w->ramp, w->ramp + 4, c.ramp);
  const bool smooth = (w->flags & MWF_SMOOTH) != 0;
  uint8_t* bits = gfx::BmpLock(&w->bitmap);
  uint8_t* alpha = smooth && w->alpha.bytes ? gfx::MaskLock(&w->alpha) : nullptr;
  uint8_t* shadow = smooth && w->shadowPlane.bytes ? gfx::MaskLock(&w->shadowPlane) : nullptr;
  MessageWindowToFlowRect(w, c.dir, &w->textArea, &run.area);

  InputClear(INPUT_LCLICK | INPUT_KEYS);
  c.finishNow = !(animate == 1 && MessageSpeed.load() != 2 && shown && ScreenFreezeGet() == 0);
  c.logged = !(flags & MSGTEXT_NOLOG) && w->log;

  run.x = x;
  run.y = y;
  run.pitchW = run.startPitchW = pitchW;
  run.pitchH = run.startPitchH = pitchH;
  run.p = text;
  bool normal = true, waitStop = false;

  for (;;) {
    if (SysQuitFlag.load() || SysAbortFlag.load()) {
      normal = false;
      break;
    }
    c.stepStart = plat::TickCount();
    const char* at = run.p;
    const uint8_t b = static_cast<uint8_t>(*at);
    if (b == 0) {
      if (w->tagDepth > 0) {
        if (!run.Pop()) break;
        continue;
      }
      break;
    }
    if (b == '[' && at[1] != '[') {
      const Run::TagResult r = run.Tag();
      if (r == Run::TagResult::WaitStop) {
        waitStop = true;
        break;
      }
      if (r == Run::TagResult::Stop) break;
      continue;
    }
    if (b < 0x20) {
      if (b != '\r' && b != '\n') {
        ++run.p;
        continue;
      }
      const uint8_t b1 = static_cast<uint8_t>(at[1]);
      run.p = at + ((b1 == '\r' || b1 == '\n') && b1 != b ? 2 : 1);
      run.DrawPendingRuby();
      if (wrap != 1 || !run.NewLine()) break;
      continue;
    }
    uint16_t code = 0;
    const char* next;
    if (b == '\\' && at[1] == '\\') {
      const char t = at[2];
      if (t == 'n' || t == 'N') {
        run.p = at + 3;
        run.DrawPendingRuby();
        if (wrap != 1 || !run.NewLine()) break;
        continue;
      }
      if (t == 0) break;  // the keep-the-page mark: the result points at it
      if (t != '\\') {
        run.p = at + 3;
        continue;
      }
      code = '\\';
      next = at + 3;
    } else if (b == '[') {
      code = '[';
      next = at + 2;
    } else {
      next = MessageCharRead(at, &code);
      if (code == 0) {  // a lead byte cut by the end of its string
        run.p = at + std::strlen(at);
        continue;
      }
    }
    if (!run.Character(code, next)) break;  // page full (or no room without wrapping)
    run.p = next;
  }

  if (!waitStop) {
    if (!run.Ruby()) {
      run.DrawPendingRuby();
      Rect f = CellAt(run.x, run.y, 0, c.cellH);
      MessageFlowToWindowRect(w, c.dir, &f, &w->cursor);
    }
    MessageCharRec end = MessageCharRecOf(c, MCR_CODE_END, Sat(run.x), Sat(run.y));
    end.fontSize = 0;
    end.attr = MCR_CONTROL;
    MessageLogPut(c, end);
  }
  MessageTempFontFree(run.temp);
  run.temp = nullptr;
  if (shadow) gfx::MaskUnlock(&w->shadowPlane);
  if (alpha) gfx::MaskUnlock(&w->alpha);
  if (bits) gfx::BmpUnlock(&w->bitmap);
  MessageLastCharSet(w, 0);
  if (unitsOut) *unitsOut = run.units;
  const char* result = nullptr;
  if (!waitStop) result = (wrap != 1 || !normal) ? run.Unwind() : run.p;
  MessageUnlock(w);
  return result;
}

bool MessageTextKeepMark(const char* rest) { return rest && rest[0] == '\\' && rest[1] == '\\' && rest[2] == 0; }

void MessageRubyDraw(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t baseStartX, int32_t baseEndX, int32_t baseY,
                     const char* rubyText) {
  if (!rubyText) return;
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return;
  struct Unlock {
    MessageWindow* w;
    ~Unlock() { MessageUnlock(w); }
  } unlock{w};
  gfx::GlyphFont* rf = w->rubyFont;
  const int32_t n = rf ? MessageTextLenGet(wnd, rubyText) : 0;
  if (!rf || n < 1 || w->tagDepth >= kMessageTagDepth || w->tagDepth < 0) return;
  const uint32_t dir = (flags & MSGFLOW_VERTICAL) ? MSGFLOW_VERTICAL : MSGFLOW_HORIZONTAL;
  const int64_t rcw = rf->dbWidth, rch = rf->cellHeight;
  const int64_t rubyW = n * rcw / 2, baseW = int64_t{baseEndX} - baseStartX;
  Rect client;
  MessageWindowToFlowRect(w, dir, &w->client, &client);
  int64_t pitch = rcw, start = baseStartX, width = rubyW;
  if (rubyW > baseW) {
    start = baseStartX - (rubyW - baseW) / 2;
  } else if (rubyW < baseW) {
    const int64_t gap = (baseW - rubyW) / (n + 2);
    start = baseStartX + (baseW - (rubyW + (n - 1) * gap)) / 2;
    pitch = 2 * gap + rcw;
    width = n * pitch / 2;
  }
  if (start + width > client.right) start = client.right - width;
  start = std::max<int64_t>(start, client.left);
  const int32_t depth = w->tagDepth;
  w->tagReturn[depth] = nullptr;
  w->tagKind[depth] = MessageTagKind::Ruby;
  w->tagDepth = depth + 1;
  const Rect savedArea = w->textArea;
  w->textArea = w->client;
  MessageTextDraw(wnd, w->id, flags | MSGTEXT_NOAVOID | MSGTEXT_RUBY, Sat(start), Sat(baseY - rch), Sat(pitch),
                  Sat(rch), rubyText, nullptr, 0, 1, 0);
  w->textArea = savedArea;
  w->tagDepth = std::min(w->tagDepth, depth);
}

void MessageTextInit() {
  MessageTextDrawHook = MessageTextDraw;
  MessageGlyphInit();
}

}  // namespace engine
