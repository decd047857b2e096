// qztool msg layout: lays a text out in a message window exactly as the text
// engine does (on the headless back end with the test rasteriser, no waits)
// and prints where every character and ruby character went, page by page.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/syssync.h"
#include "gfx/glyph.h"
#include "platform/backend.h"
#include "platform/font.h"
#include "platform/headless/font_fake.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "qztool.h"

namespace {

// Runs the message text engine over one text and prints the position of each logged character.
// Parse turns the command line into Options, with all text converted to Shift-JIS. Layout sets up
// the headless back end, a private window table, two fonts and one window, then draws page after
// page. After each page Print writes the new log records, and the window is cleared for the next.
// Layout reports errors through a status value instead of returning early, so its teardown runs in
// every case.
constexpr const char* kName = "msg";
constexpr const char* kUsage =
    "layout [--area L,T,R,B] [--client L,T,R,B] [--size N] [--ruby-size N] [--pitch W,H] [--vertical] [--nowrap] "
    "[--avoid L,T,R,B]... [--str N=TEXT]... [--num N=V]... TEXT";
constexpr int32_t kWindows = 4;
constexpr int32_t kPageLimit = 100000;  // a layout that never ends is cut here

// Decimal integers separated by commas, exactly n of them.
bool Ints(const char* s, int32_t* out, int n) {
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    // strtol reports overflow only through errno, which it never resets itself. The explicit range
    // test below covers platforms where long is wider than 32 bits.
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || errno || v < INT32_MIN || v > INT32_MAX) return false;
    out[i] = static_cast<int32_t>(v);
    // A comma must follow each number but the last, and nothing may follow that one: with n = 2,
    // "1,2" passes while "1" and "1,2,3" fail.
    if (i + 1 < n) {
      if (*end != ',') return false;
      s = end + 1;
    } else if (*end) {
      return false;
    }
  }
  return true;
}

bool Rect(const char* s, engine::Rect* r) {
  int32_t v[4];
  // Right and bottom must lie strictly beyond left and top, so empty and inverted rectangles are
  // refused, and r is then left unchanged.
  if (!Ints(s, v, 4) || v[2] <= v[0] || v[3] <= v[1]) return false;
  *r = {v[0], v[1], v[2], v[3]};
  return true;
}

// "N=TEXT" with N a variable index.
bool Var(const char* s, int32_t* index, const char** value) {
  // The first equals sign splits, so the text may contain others: "3=a=b" gives index 3 and value
  // "a=b". The value is not copied but points into the argument itself.
  const char* eq = std::strchr(s, '=');
  if (!eq) return false;
  const std::string n(s, eq);
  int32_t v = 0;
  if (!Ints(n.c_str(), &v, 1) || v < 0 || v >= engine::kMessageVarCount) return false;
  *index = v;
  *value = eq + 1;
  return true;
}

struct Options {
  // The default area is the 640 by 160 client below with a margin of 8 on each side: 640 - 8 = 632
  // and 160 - 8 = 152.
  engine::Rect area{8, 8, 632, 152};
  engine::Rect client{0, 0, 640, 160};
  int32_t size = 24, rubySize = 12;
  int32_t pitchW = 0, pitchH = 0;
  // pitchGiven keeps an explicit "--pitch 0,0" apart from no option at all, where Layout takes the
  // pitch from the font.
  bool pitchGiven = false, vertical = false, nowrap = false;
  std::vector<engine::Rect> avoid;
  std::vector<std::pair<int32_t, std::string>> strs;
  std::vector<std::pair<int32_t, int32_t>> nums;
  std::string text;
};

// The options; false after the failure line.
bool Parse(int argc, char** argv, Options& o, int* status) {
  // Options start after the command name and the word "layout".
  int i = 2;
  // Stores the exit status and returns false, so each check can report and leave in one statement.
  auto fail = [&](const char* what, const char* arg) {
    *status = qztool::Fail(kName, "bad %s: %s", what, arg ? arg : "(missing)");
    return false;
  };
  // The first argument that does not begin with two dashes ends the options. The text itself
  // therefore cannot begin with them.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string opt = argv[i];
    const char* arg = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needs = [&] { return arg != nullptr; };
    if (opt == "--vertical") {
      o.vertical = true;
      continue;
    }
    if (opt == "--nowrap") {
      o.nowrap = true;
      continue;
    }
    if (!needs()) return fail(opt.c_str(), nullptr);
    // Steps over the value; the loop's own increment then steps over to the next option.
    ++i;
    if (opt == "--area") {
      if (!Rect(arg, &o.area)) return fail("--area (L,T,R,B)", arg);
    } else if (opt == "--client") {
      if (!Rect(arg, &o.client)) return fail("--client (L,T,R,B)", arg);
    } else if (opt == "--avoid") {
      engine::Rect r{};
      if (!Rect(arg, &r)) return fail("--avoid (L,T,R,B)", arg);
      o.avoid.push_back(r);
    } else if (opt == "--size" || opt == "--ruby-size") {
      int32_t v = 0;
      // The lower limit of 2 keeps the width that Font derives, size / 2, from becoming 0.
      if (!Ints(arg, &v, 1) || v < 2 || v > 512) return fail(opt.c_str(), arg);
      (opt == "--size" ? o.size : o.rubySize) = v;
    } else if (opt == "--pitch") {
      int32_t v[2];
      if (!Ints(arg, v, 2) || v[0] < 0 || v[1] < 0 || v[0] > 4096 || v[1] > 4096) return fail("--pitch (W,H)", arg);
      o.pitchW = v[0];
      o.pitchH = v[1];
      o.pitchGiven = true;
    } else if (opt == "--str") {
      int32_t n = 0;
      const char* value = nullptr;
      if (!Var(arg, &n, &value)) return fail("--str (N=TEXT)", arg);
      // Converted like the main text, so that both reach the engine in the same encoding.
      o.strs.push_back({n, plat::Utf8ToSjis(value)});
    } else if (opt == "--num") {
      int32_t n = 0, v = 0;
      const char* value = nullptr;
      if (!Var(arg, &n, &value) || !Ints(value, &v, 1)) return fail("--num (N=V)", arg);
      o.nums.push_back({n, v});
    } else {
      *status = qztool::Fail(kName, "unknown option %s", opt.c_str());
      return false;
    }
  }
  if (argc - i != 1) {
    *status = qztool::Fail(kName, "usage: qztool msg %s", kUsage);
    return false;
  }
  o.text = plat::Utf8ToSjis(argv[i]);
  return true;
}

gfx::GlyphFont* Font(int32_t size) {
  plat::LogFont lf;
  // By the Windows LOGFONT convention a negative height asks for the character height and not the
  // cell height.
  lf.height = -size;
  lf.width = size / 2;
  lf.charSet = plat::SHIFTJIS_CHARSET;
  std::snprintf(lf.faceName, sizeof lf.faceName, "FakeFace");
  gfx::GlyphFont* f = nullptr;
  if (!gfx::FntCreate(0, &f, 0, &lf, size, size)) {
    // Deleting a null pointer does nothing, so this is right whether or not the failed call left
    // an object behind.
    delete f;
    return nullptr;
  }
  return f;
}

void FontFree(gfx::GlyphFont* f) {
  // Layout frees both fonts even when only one of them could be made.
  if (!f) return;
  gfx::FntRelease(f);
  delete f;
}

// Prints the records logged since `from`.
void Print(engine::ResID id, int32_t page, uint32_t& from) {
  engine::MessageWindow* w = engine::MessageSlotGet(id);
  if (!w || !w->log) return;
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(w->log));
  if (!p) return;
  // Bounded by what the memory block can hold as well as by the counter: a block of 120 bytes
  // gives at most 10 records of 12 bytes, whatever logCount says.
  const uint32_t count = std::min<uint32_t>(w->logCount, static_cast<uint32_t>(plat::MemSize(w->log) / 12));
  for (uint32_t i = from; i < count; ++i) {
    engine::MessageCharRec r;
    engine::MessageCharRecRead(p + size_t{i} * engine::kMessageCharRecSize, &r);
    // Control records are not printed but still count as seen, since from moves past them at the
    // end.
    if (r.attr & engine::MCR_CONTROL) continue;
    std::printf("%s %d %d %d %x\n", (r.attr & engine::MCR_RUBY) ? "ruby" : "char", page, r.x, r.y, r.code);
  }
  plat::MemUnlock(w->log);
  from = count;
}

int Layout(const Options& o) {
  plat::BackendInstall(plat::HeadlessBackend());
  plat::headless::FontFakeInstall();
  // The engine is given a pointer to this local table, so the table has to be detached again
  // before the function returns.
  std::vector<engine::MessageWindow> table(kWindows);
  engine::MessageTableSet(table.data(), kWindows);
  engine::MessageTableInit();
  engine::MessageTextInit();
  engine::MessageDrawMutex.store(plat::MutexCreate());
  engine::MessageTextAttrDefault = 0;
  gfx::GlyphFont* font = Font(o.size);
  gfx::GlyphFont* ruby = Font(o.rubySize);
  int status = 0;
  engine::ResID id = 0;
  if (!font || !ruby) {
    status = qztool::Fail(kName, "cannot make the fonts");
  } else {
    id = engine::MessageCreate(0, o.vertical ? engine::MSGCREATE_VERTICAL : 0, 0, engine::MSGKIND_PLAIN,
                               gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0), o.client.left, o.client.top,
                               o.client.right - o.client.left, o.client.bottom - o.client.top, font,
                               engine::MSG_NO_BACKPLATE);
    if (!id) status = qztool::Fail(kName, "cannot make a window of that client");
  }
  const uint32_t dir = o.vertical ? engine::MSGFLOW_VERTICAL : engine::MSGFLOW_HORIZONTAL;
  if (id) {
    engine::MessageRubyFontSet(id, ruby);
    if (!o.avoid.empty()) engine::MessageAvoidRectSet(0, id, static_cast<int32_t>(o.avoid.size()), o.avoid.data());
    for (const auto& [n, s] : o.strs) engine::MessageStrVarSet(n, s.c_str());
    for (const auto& [n, v] : o.nums) engine::MessageNumVarSet(n, v);
    if (!engine::MessageTextAreaSet(0, id, dir, &o.area)) {
      status = qztool::Fail(kName, "the area lies outside the client");
      // Clearing id skips the drawing but not the teardown, which removes all windows and does not
      // need the id.
      id = 0;
    }
  }
  if (id) {
    engine::Rect area{};
    // The area is read back from the engine, so drawing starts at the corner the window really
    // holds.
    engine::MessageTextAreaGet(0, id, dir, &area);
    const int32_t pitchW = o.pitchGiven ? o.pitchW : font->dbWidth;
    const int32_t pitchH = o.pitchGiven ? o.pitchH : font->cellHeight;
    std::printf("cell %d %d %d %d\n", font->dbWidth, font->cellHeight, ruby->dbWidth, ruby->cellHeight);
    const char* text = o.text.c_str();
    const char* textEnd = text + o.text.size();
    const char* p = text;
    int32_t page = 0, units = 0;
    uint32_t printed = 0;
    for (;;) {
      const char* next =
          engine::MessageTextDraw(0, id, dir, area.left, area.top, pitchW, pitchH, p, &units, 0, 0, o.nowrap ? 0 : 1);
      // Printed before the loop decides whether to stop, otherwise the characters of the last page
      // would be lost.
      Print(id, page, printed);
      // A stop before the end with nothing consumed: not even one cell fits.
      // The keep-the-page mark ends the text on this page.
      if (!next || !*next || engine::MessageTextKeepMark(next) || next == p || page + 1 >= kPageLimit) {
        // Without a returned position p stays at the start of this page, so the consumed count
        // leaves the page out.
        p = next ? next : p;
        break;
      }
      p = next;
      ++page;
      std::printf("page %d\n", page);
      if (engine::MessageWindow* w = engine::MessageLock(0, id)) {
        engine::MessageErase(0, w, nullptr);
        // The next page logs from record 0 again, which is why printed goes back to 0 below.
        w->logCount = 0;
        engine::MessageUnlock(w);
      }
      printed = 0;
    }
    // Counted in Shift-JIS bytes, not characters: "ab" and one double-byte character make 4. If p
    // does not point into the text, the whole length is reported.
    const size_t consumed = p >= text && p <= textEnd ? static_cast<size_t>(p - text) : o.text.size();
    // Pages are numbered from 0, so the total is one more than the last number.
    std::printf("end %d %d %zu\n", page + 1, units, consumed);
  }
  engine::MessageDeleteAll(0);
  engine::MessageTableSet(nullptr, 0);
  engine::MessageMutexPoolFree();
  plat::MutexDestroy(engine::MessageTableMutex.exchange(nullptr));
  plat::MutexDestroy(engine::MessageDrawMutex.exchange(nullptr));
  FontFree(font);
  FontFree(ruby);
  plat::headless::FontFakeRemove();
  return status;
}

int CmdMsg(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "layout") != 0) return qztool::Fail(kName, "usage: qztool msg %s", kUsage);
  Options o;
  int status = 1;
  if (!Parse(argc, argv, o, &status)) return status;
  return Layout(o);
}

}  // namespace

QZTOOL_COMMAND("msg", kUsage, "lays a text out as the message text engine does and prints each character's place",
               CmdMsg);
