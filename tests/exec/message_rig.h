// The message-window table as start-up makes it (8 windows, the text engine,
// a 16-pixel message font of the fake rasteriser as the system message font),
// so that a run can make its default window. The executor's test fixture,
// the save driver and the command fuzzer all start from it; it needs no test
// framework.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/syssync.h"
#include "exec/exstate.h"
#include "gfx/glyph.h"
#include "platform/headless/font_fake.h"
#include "platform/sync.h"

namespace extest {

// 1 with the table and the font made, 0 when the font cannot be made.
inline int32_t MessageRigUp(std::vector<engine::MessageWindow>& windows, gfx::GlyphFont*& font) {
  windows.assign(8, engine::MessageWindow{});
  engine::MessageTableSet(windows.data(), 8);
  engine::MessageTableInit();
  engine::MessageTextInit();
  engine::MessageDrawMutex.store(plat::MutexCreate());
  plat::headless::FontFakeInstall();
  plat::LogFont lf;
  lf.height = -16;
  lf.width = 8;
  std::snprintf(lf.faceName, sizeof lf.faceName, "FakeFace");
  font = nullptr;
  if (gfx::FntCreate(0, &font, 0, &lf, 16, 16) != 1) return 0;
  exec::SysMessageFont = reinterpret_cast<intptr_t>(font);
  return 1;
}

// The windows, the table, its mutexes and the font gone again.
inline void MessageRigDown(std::vector<engine::MessageWindow>& windows, gfx::GlyphFont*& font) {
  engine::MessageDeleteAll(0);
  engine::MessageTableSet(nullptr, 0);
  engine::MessageMutexPoolFree();
  plat::MutexDestroy(engine::MessageTableMutex.exchange(nullptr));
  plat::MutexDestroy(engine::MessageDrawMutex.exchange(nullptr));
  if (exec::SysMessageFont == reinterpret_cast<intptr_t>(font)) exec::SysMessageFont = 0;
  gfx::FntDelete(font);
  font = nullptr;
  plat::headless::FontFakeRemove();
  windows.clear();
}

}  // namespace extest
