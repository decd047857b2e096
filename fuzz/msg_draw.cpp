// The text engine drawing any text into a message window: a window of a size,
// writing direction and text style taken from the first bytes, a ruby font,
// an avoid rectangle and text variables, then the text printed page by page,
// printed as a choice row, drawn from a start point with any pitches, and the
// same bytes redrawn as character-log records. The text is its own heap block
// of exactly its size, so a read past its NUL is seen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/inputstate.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "exec/message_rig.h"
#include "gfx/glyph.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "support/engine_up.h"

namespace {

std::vector<engine::MessageWindow> g_windows;
gfx::GlyphFont* g_font = nullptr;
gfx::GlyphFont* g_ruby = nullptr;

bool Setup() {
  qztest::EngineUp();
  if (!extest::MessageRigUp(g_windows, g_font)) return false;
  plat::LogFont lf;
  lf.height = -8;
  lf.width = 4;
  std::snprintf(lf.faceName, sizeof lf.faceName, "FakeFace");
  if (gfx::FntCreate(0, &g_ruby, 0, &lf, 8, 8) != 1) return false;
  std::atexit([] {
    gfx::FntDelete(g_ruby);
    extest::MessageRigDown(g_windows, g_font);
    qztest::EngineDown();
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 8) return 0;
  const int32_t w = 8 + data[0] * 2, h = 8 + data[1];
  // The create flags set the writing direction only; the text style is set
  // on the made window, as the game's screens do.
  const uint32_t flags = (data[2] & 1) ? engine::MSGCREATE_VERTICAL : 0;
  const uint32_t style = ((data[2] & 2) ? engine::MWF_SMOOTH : 0) | ((data[2] & 4) ? engine::MWF_SHADOW : 0);
  const uint8_t mode = data[3];
  for (int32_t i = 0; i < 3; ++i) {
    const std::string v(reinterpret_cast<const char*>(data + 4), std::min<size_t>(size - 4, 16 + i));
    engine::MessageStrVarSet(i, v.c_str());
  }
  engine::MessageNumVarSet(0, static_cast<int32_t>(data[4] * 0x01010101u));
  const size_t len = size - 8;
  std::unique_ptr<char[]> text(new char[len + 1]);
  std::memcpy(text.get(), data + 8, len);
  text[len] = 0;

  plat::headless::BoxRecordsClear();
  const engine::ResID id = engine::MessageCreate(0, flags, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF),
                                                 gfx::ColorRef(0), 0, 0, w, h, g_font, engine::MSG_NO_BACKPLATE);
  if (!id) return 0;
  engine::MessageTextAttrSet(0, 0, id, style);
  if (mode & 1) engine::MessageRubyFontSet(id, g_ruby);
  if (mode & 2) {
    const engine::Rect r{w / 4, h / 4, w / 2, h / 2};
    engine::MessageAvoidRectSet(0, id, 1, &r);
  }
  if (mode & 4) engine::MessageTextAttrSet(0, 0, id, data[5]);
  const char* p = text.get();
  for (int i = 0; i < 4 && p && *p; ++i) {
    const char* q = engine::MessagePrint(0, id, p, 0, nullptr);
    if (q == p) break;
    p = q;
    if (mode & 8) engine::MessageNewPage(0, id);
  }
  if (mode & 16) {
    const engine::Rect row{0, 0, w, 16};
    engine::MessagePrintAt(0, id, engine::MSGTEXT_CHOICE, 0, 0, 16, 16, &row, 0, text.get());
  }
  if (mode & 32) {
    engine::MessageTextDraw(0, id, (mode & 64) ? engine::MSGFLOW_VERTICAL : engine::MSGFLOW_HORIZONTAL, data[6],
                            data[7], data[5] - 128, data[4] - 128, text.get(), nullptr, 0, 0, data[6] & 1);
  }
  // The text's bytes as log records, and a count that may say more.
  if ((mode & 128) && len >= engine::kMessageCharRecSize) {
    const size_t n = len / engine::kMessageCharRecSize;
    if (plat::MemHandle records = plat::MemAlloc(plat::MEM_MOVEABLE, n * engine::kMessageCharRecSize)) {
      if (void* q = plat::MemLock(records)) {
        std::memcpy(q, data + 8, n * engine::kMessageCharRecSize);
        plat::MemUnlock(records);
        engine::MessageLogDraw(0, id, records, static_cast<uint32_t>(n + data[4]));
      }
      plat::MemFree(records);
    }
  }
  engine::MessageDelete(0, id);
  return 0;
}
