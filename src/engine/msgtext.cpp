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
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/rect.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "engine/zenkaku.h"
#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "gfx/mask.h"
#include "platform/clock.h"
#include "platform/memory.h"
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

  // What a reading step leaves: go on, stop here, or stop because the game
  // ended a click wait.
  enum class Step { Go, Stop, WaitStop };

  // One tag as read: its letter (a full-width "＃" reads as '#'), its body
  // after the "[", its closing "]" (or the end) and the text after it.
  struct TagArgs {
    const char* body;
    const char* close;
    const char* next;
    char letter;
    bool zen;     // the full-width "＃" of a number variable
    bool bare;    // nothing between the letter and the "]"
    bool resetD;  // the letter and D: the window's own value again
  };

  Step Tag();

  // The tag handlers, one per tag letter (kTagTable).
  Step TagVar(const TagArgs& t) {
    int32_t a = 0;
    if (!Num1(t.body + (t.zen ? 2 : 1), t.close, a) || a < 0 || a >= kMessageVarCount) return Step::Go;
    if (w->tagDepth >= kMessageTagDepth) return Step::Go;
    if (t.letter == '$') {
      MessageStrVar[a][kMessageStrVarSize - 1] = 0;  // never read into the next one
      if (!MessageExpandTake(w->expandLeft, MessageStrVar[a])) return Step::Go;
      Push(MessageTagKind::StrVar, t.next);
      p = MessageStrVar[a];
      return Step::Go;
    }
    char plain[16], number[sizeof w->numberText];
    std::snprintf(plain, sizeof plain, "%d", MessageNumVar[a]);
    if (t.zen)
      ZenkakuConvert(number, sizeof number, plain);
    else
      base::StrCopyN(number, plain, sizeof number);
    if (!MessageExpandTake(w->expandLeft, number)) return Step::Go;
    Push(MessageTagKind::NumText, t.next);
    std::memcpy(w->numberText, number, sizeof number);
    p = w->numberText;
    return Step::Go;
  }

  Step TagHook(const TagArgs& t) {
    MessageTagInfo info{};
    const uint32_t code = MessageTagParse(wnd, t.body, &info, -1, -1, nullptr, w->tagDepth);
    if (code != (t.letter == '!' ? NOTIFY_TAG_GLYPH : NOTIFY_TAG_DRAW)) return Step::Go;
    if (!HookGlyph(t.body, code, info, t.next)) {
      p = t.body - 1;  // the tag is read again on the next page
      return Step::Stop;
    }
    return Step::Go;
  }

  Step TagNotify(const TagArgs& t) {
    int32_t a = 0, value;
    if (t.bare) {
      value = -1;
    } else if (Num1(t.body + 1, t.close, a)) {
      value = std::clamp(a, 0, 255);
    } else {
      return Step::Go;
    }
    if (t.letter == '+') {
      c.glyphNotify = value;
      ControlRecord(MCR_CODE_GLYPHNOTIFY, value);
    } else {
      c.charNotify = value;
      ControlRecord(MCR_CODE_CHARNOTIFY, value);
    }
    return Step::Go;
  }

  Step TagColor(const TagArgs& t) {
    int32_t r = 0, g = 0, b = 0;
    if (t.bare || t.resetD) {
      std::copy(w->ramp, w->ramp + 4, c.ramp);
      c.logAttr &= ~(MCR_COLOR | MCR_COLOR_MASK);
    } else if (Num3(t.body + 1, t.close, r, g, b) && r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255) {
      const gfx::ColorRef col =
          gfx::MakeColorRef(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
      if (col == w->backColor) return Step::Go;
      MessageColorRamp(c.ramp, col, w->backColor);
      c.logAttr = (c.logAttr & ~(MCR_COLOR | MCR_COLOR_MASK)) | MCR_COLOR | (col.value & MCR_COLOR_MASK);
    }
    return Step::Go;
  }

  Step TagFont(const TagArgs& t) {
    int32_t a = 0;
    if (t.bare || t.resetD) {
      DropTemp();
      return Step::Go;
    }
    if (!Num1(t.body + 1, t.close, a)) return Step::Go;
    int32_t n = std::min(a, 254);
    if (n > w->w || n > w->h || n < 0) n = 0;
    DropTemp();
    if (n == 0 || !c.font || !c.font->gdi) return Step::Go;
    if (gfx::GlyphFont* f = MessageTempFontMake(wnd, c.font, n)) {
      const int32_t oldW = c.cellW, oldH = c.cellH;
      temp = f;
      SetFont(f);
      pitchW = Sat(int64_t{c.cellW} + pitchW - oldW);
      pitchH = Sat(int64_t{c.cellH} + pitchH - oldH);
      c.fontSize = n;
    }
    return Step::Go;
  }

  Step TagCharWait(const TagArgs& t) {
    int32_t a = 0;
    if (t.bare || (Num1(t.body + 1, t.close, a) && a < 0)) {
      c.waitOverride = -1;
      c.finishNow = false;
    } else if (Num1(t.body + 1, t.close, a) && c.animate == 1) {
      c.waitOverride = a;
      c.finishNow = false;
    }
    return Step::Go;
  }

  Step TagPitch(const TagArgs& t) {
    int32_t a = 0, b = 0;
    if (t.bare || t.resetD) {
      pitchW = startPitchW;
      pitchH = startPitchH;
    } else if (Num2(t.body + 1, t.close, a, b)) {
      pitchW = a;
      pitchH = b;
    }
    return Step::Go;
  }

  // [O..] moves by an offset, [P..] to a place; neither leaves the text area.
  Step TagMove(const TagArgs& t) {
    int32_t a = 0, b = 0;
    if (!Num2(t.body + 1, t.close, a, b)) return Step::Go;
    const bool by = t.letter == 'O';
    const int64_t nx = by ? x + a : a, ny = by ? y + b : b;
    if (nx >= area.left && nx < area.right && ny >= area.top && ny < area.bottom) {
      x = nx;
      y = ny;
    }
    return Step::Go;
  }

  Step TagRuby(const TagArgs& t) {
    if (w->rubyState != MessageRubyState::None || w->tagDepth >= kMessageTagDepth) return Step::Go;
    char baseText[256], rubyText[256];
    const char* slash = MessageRubyPart(t.body + 1, t.close, true, baseText, sizeof baseText);
    if (!slash || !MessageRubyPart(slash + 1, t.close, false, rubyText, sizeof rubyText)) return Step::Go;
    std::memcpy(w->rubyBase, baseText, sizeof baseText);
    std::memcpy(w->rubyText, rubyText, sizeof rubyText);
    w->rubyState = MessageRubyState::Taken;
    Push(MessageTagKind::Ruby, t.next);
    p = w->rubyBase;
    return Step::Go;
  }

  Step TagNoWait(const TagArgs& t) {
    if (t.close == t.body + 2 && *t.close == ']') {
      if (t.body[1] == 's') c.noWait = true;
      if (t.body[1] == 'e') c.noWait = false;
    }
    return Step::Go;
  }

  Step TagClickWait(const TagArgs& t) {
    int32_t a = 0;
    if (!Num1(t.body + 1, t.close, a)) return Step::Go;
    if (a >= 1 && c.animate == 1) {
      ClickWaitCtx ctx{};
      ctx.kind = 3;
      ctx.ownerID = w->id;
      ctx.user0 = w->kind;
      ctx.user1 = 0;
      ClickWait(wnd, &ctx, static_cast<uint32_t>(a), 1);
      if (ctx.abort == 1) return Step::WaitStop;
    }
    c.finishNow = false;
    return Step::Go;
  }

  // The reading steps: a line end, one character drawn, the control bytes,
  // the backslash escapes, and one step of the text (Layout's loop).
  Step LineEnd() {
    DrawPendingRuby();
    return (wrap != 1 || !NewLine()) ? Step::Stop : Step::Go;
  }

  Step Draw(uint16_t code, const char* next) {
    if (!Character(code, next)) return Step::Stop;  // page full (or no room without wrapping)
    p = next;
    return Step::Go;
  }

  Step Control(const char* at) {
    const uint8_t b = static_cast<uint8_t>(at[0]);
    if (b != '\r' && b != '\n') {
      ++p;
      return Step::Go;
    }
    const uint8_t b1 = static_cast<uint8_t>(at[1]);
    p = at + ((b1 == '\r' || b1 == '\n') && b1 != b ? 2 : 1);
    return LineEnd();
  }

  // "\\n" a line end, "\\\" a backslash, "\\" at the end the keep-the-page
  // mark (the result points at it); any other escape is skipped.
  Step Backslashes(const char* at) {
    const char t = at[2];
    if (t == 'n' || t == 'N') {
      p = at + 3;
      return LineEnd();
    }
    if (t == 0) return Step::Stop;
    if (t != '\\') {
      p = at + 3;
      return Step::Go;
    }
    return Draw('\\', at + 3);
  }

  Step Read() {
    const char* at = p;
    const uint8_t b = static_cast<uint8_t>(*at);
    if (b == 0) return (w->tagDepth > 0 && Pop()) ? Step::Go : Step::Stop;
    if (b == '[' && at[1] != '[') return Tag();
    if (b < 0x20) return Control(at);
    if (b == '\\' && at[1] == '\\') return Backslashes(at);
    if (b == '[') return Draw('[', at + 2);
    uint16_t code = 0;
    const char* next = MessageCharRead(at, &code);
    if (code == 0) {  // a lead byte cut by the end of its string
      p = at + std::strlen(at);
      return Step::Go;
    }
    return Draw(code, next);
  }

  enum class End { Normal, Quit, WaitStop };

  // Reads the text until it stops; Quit when the program quits or aborts.
  End Layout() {
    for (;;) {
      if (SysQuitFlag.load() || SysAbortFlag.load()) return End::Quit;
      c.stepStart = plat::TickCount();
      switch (Read()) {
        case Step::Go:
          continue;
        case Step::Stop:
          return End::Normal;
        case Step::WaitStop:
          return End::WaitStop;
      }
    }
  }

  // The settings of a run that come from its call and its window.
  void Start(plat::Hwnd window, MessageWindow* mw, uint32_t textFlags, int32_t wrapMode, int32_t animate,
             int32_t present, bool shown, const char* text) {
    wnd = window;
    w = mw;
    flags = textFlags;
    wrap = wrapMode;
    c.wnd = wnd;
    c.w = w;
    c.flags = flags;
    c.dir = (flags & MSGFLOW_VERTICAL) ? MSGFLOW_VERTICAL : MSGFLOW_HORIZONTAL;
    c.animate = animate;
    c.present = present;
    c.shown = shown;
    p = text;
  }

  // The window's avoid rectangles, in text-flow coordinates; a box when they
  // cannot be read, and the text is laid out without them.
  void AvoidLoad() {
    if ((flags & MSGTEXT_NOAVOID) || !w->avoidRects || w->avoidCount <= 0) return;
    bool ok = false;
    if (const auto* src = static_cast<const Rect*>(plat::MemLock(w->avoidRects))) {
      const size_t n =
          std::min<size_t>(static_cast<size_t>(w->avoidCount), plat::MemSize(w->avoidRects) / sizeof(Rect));
      try {
        avoid.resize(n);
        for (size_t i = 0; i < n; ++i) MessageWindowToFlowRect(w, c.dir, &src[i], &avoid[i]);
        ok = true;
      } catch (const std::bad_alloc&) {
        avoid.clear();
      }
      plat::MemUnlock(w->avoidRects);
    }
    if (!ok)
      base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, kSiteAvoidMemory,
                     base::ErrorText(base::LERR_NOMEMORY));
  }

  // The first font, the record marks and the colours of the text.
  void Look(gfx::GlyphFont* font) {
    baseFont = font;
    SetFont(font);
    c.logAttr = ((flags & MSGFLOW_VERTICAL) ? MCR_VERTICAL : MCR_HORIZONTAL) | (Ruby() ? MCR_RUBY : 0) |
                ((flags & MSGTEXT_KIND_MASK) == MSGTEXT_CHOICE ? MCR_CHOICE : 0);
    std::copy(w->ramp, w->ramp + 4, c.ramp);
  }

  // Where the text ended: the pending ruby, the cursor after it and the end
  // record of the log.
  void Finish() {
    if (!Ruby()) {
      DrawPendingRuby();
      Rect f = CellAt(x, y, 0, c.cellH);
      MessageFlowToWindowRect(w, c.dir, &f, &w->cursor);
    }
    MessageCharRec end = MessageCharRecOf(c, MCR_CODE_END, Sat(x), Sat(y));
    end.fontSize = 0;
    end.attr = MCR_CONTROL;
    MessageLogPut(c, end);
  }
};

// The tags by letter; a letter not listed is read and ignored.
using TagHandler = Run::Step (Run::*)(const Run::TagArgs&);
struct TagEntry {
  char letter;
  TagHandler handler;
};
constexpr TagEntry kTagTable[] = {
    {'$', &Run::TagVar},      {'#', &Run::TagVar},    {'!', &Run::TagHook},      {'&', &Run::TagHook},
    {'+', &Run::TagNotify},   {'*', &Run::TagNotify}, {'C', &Run::TagColor},     {'F', &Run::TagFont},
    {'L', &Run::TagCharWait}, {'M', &Run::TagPitch},  {'O', &Run::TagMove},      {'P', &Run::TagMove},
    {'R', &Run::TagRuby},     {'S', &Run::TagNoWait}, {'W', &Run::TagClickWait},
};

constexpr bool TagLettersDistinct() {
  for (const TagEntry& a : kTagTable)
    for (const TagEntry& b : kTagTable)
      if (&a != &b && a.letter == b.letter) return false;
  return true;
}
static_assert(TagLettersDistinct(), "a tag letter has one handler");

Run::Step Run::Tag() {
  TagArgs t{};
  t.body = p + 1;
  t.close = MessageTagClose(p);
  t.next = *t.close ? t.close + 1 : t.close;
  // A "[" that ends the text has only its NUL after it: nothing beyond is read.
  const uint8_t b0 = static_cast<uint8_t>(t.body[0]), b1 = b0 ? static_cast<uint8_t>(t.body[1]) : 0;
  t.zen = b0 == 0x81 && b1 == 0x94;
  t.letter = t.zen ? '#' : Upper(t.body[0]);
  t.bare = t.close == t.body + 1 && *t.close == ']';
  t.resetD = t.close == t.body + 2 && *t.close == ']' && IsD(t.body[1]);
  p = t.next;  // unless a tag says otherwise, reading goes on after it
  for (const TagEntry& e : kTagTable)
    if (e.letter == t.letter) return (this->*e.handler)(t);
  return Step::Go;
}

// The image planes of a window, locked while its text is drawn.
struct Planes {
  uint8_t* bits = nullptr;
  uint8_t* alpha = nullptr;
  uint8_t* shadow = nullptr;

  void Lock(MessageWindow* w) {
    const bool smooth = (w->flags & MWF_SMOOTH) != 0;
    bits = gfx::BmpLock(&w->bitmap);
    alpha = smooth && w->alpha.bytes ? gfx::MaskLock(&w->alpha) : nullptr;
    shadow = smooth && w->shadowPlane.bytes ? gfx::MaskLock(&w->shadowPlane) : nullptr;
  }
  void Unlock(MessageWindow* w) const {
    if (shadow) gfx::MaskUnlock(&w->shadowPlane);
    if (alpha) gfx::MaskUnlock(&w->alpha);
    if (bits) gfx::BmpUnlock(&w->bitmap);
  }
};

// Locks a created window for its text, and tells whether it is shown; null
// when it is not there.
MessageWindow* TextWindowLock(plat::Hwnd wnd, ResID id, bool& shown) {
  MessageWindow* probe = MessageSlotGet(id);
  if (!probe || !(probe->flags & MWF_CREATED)) return nullptr;
  shown = MessageIsDisp(id) != 0;
  MessageWindow* w = MessageLockDefault(wnd, id);
  if (!w) return nullptr;
  if (!(w->flags & MWF_CREATED)) {
    MessageUnlock(w);
    return nullptr;
  }
  return w;
}

// The return stack and the state a new text starts with.
void TextStateOpen(MessageWindow* w, uint32_t flags) {
  w->tagDepth = std::clamp(w->tagDepth, 0, kMessageTagDepth);
  // A ruby base always has its return open; with none the state is left
  // over from a text that was ended inside its base.
  if (!(flags & MSGTEXT_RUBY) && w->tagDepth == 0) {
    w->rubyState = MessageRubyState::None;
    // A text that goes on inside an expansion keeps what is left of its budget.
    w->expandLeft = kMessageExpandBudget;
  }
}

}  // namespace

const char* MessageTextDraw(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t x, int32_t y, int32_t pitchW,
                            int32_t pitchH, const char* text, int32_t* unitsOut, int32_t animate, int32_t present,
                            int32_t wrap) {
  if (unitsOut) *unitsOut = 0;
  if (!text) return text;
  const char* textEnd = text + std::strlen(text);
  if (id == 0) id = MessageDefault.load();
  bool shown = false;
  MessageWindow* w = TextWindowLock(wnd, id, shown);
  if (!w) return textEnd;
  TextStateOpen(w, flags);
  const MessageDrawScope drawing;

  Run run;
  run.Start(wnd, w, flags, wrap, animate, present, shown, text);
  run.AvoidLoad();
  gfx::GlyphFont* font = (flags & MSGTEXT_RUBY) ? w->rubyFont : w->font;
  if (!font || !(w->flags & MWF_SPRITE)) {
    MessageUnlock(w);
    return run.Unwind();
  }
  run.Look(font);
  Planes planes;
  planes.Lock(w);
  MessageWindowToFlowRect(w, run.c.dir, &w->textArea, &run.area);

  InputClear(INPUT_LCLICK | INPUT_KEYS);
  run.c.finishNow = !(animate == 1 && MessageSpeed.load() != 2 && shown && ScreenFreezeGet() == 0);
  run.c.logged = !(flags & MSGTEXT_NOLOG) && w->log;
  run.x = x;
  run.y = y;
  run.pitchW = run.startPitchW = pitchW;
  run.pitchH = run.startPitchH = pitchH;

  const Run::End end = run.Layout();
  if (end != Run::End::WaitStop) run.Finish();
  MessageTempFontFree(run.temp);
  run.temp = nullptr;
  planes.Unlock(w);
  MessageLastCharSet(w, 0);
  if (unitsOut) *unitsOut = run.units;
  const char* result = nullptr;
  if (end != Run::End::WaitStop) result = (wrap != 1 || end == Run::End::Quit) ? run.Unwind() : run.p;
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
