// The display-state snapshot loader over any bytes, on a small 64 x 48 stage
// with empty tables and no picture or sound files: every record must be
// refused or bounded (no crash, no unbounded allocation), and a snapshot
// saved afterwards must load again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "exec/exstate_snap.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/msgbox.h"

namespace {

struct Scene {
  gfx::Stage stage;
  gfx::SprtLayerHead heads[engine::kSprtLayerCount];
  gfx::SprtNode base;
  Scene() {
    plat::BackendInstall(plat::HeadlessBackend());
    engine::StageWidth = 64;
    engine::StageHeight = 48;
    engine::StageRect = {0, 0, 64, 48};
    engine::SprtPosInit();
    gfx::StageCreate(0, gfx::STAGE_CREATE_FILL, 24, 0, 0, 64, 48, nullptr, 0, &stage);
    gfx::SprtLayersInit(heads, engine::kSprtLayerCount);
    gfx::SprtInitBox(&base, 0, 0, 0, 64, 48, 24);
    gfx::SprtInsertAfter(0, &stage, heads, &heads[1], &base);
    engine::ObjStageSet(&stage, heads);
    engine::BaseColorBox = &base;
    engine::ObjGraphicLooseSet(nullptr);
    engine::DataArcSets.graphicArcSet = nullptr;
    engine::SoundTableInit();
    // Small pictures only, so that each input runs quickly.
    exec::ExStateBlankBudget = size_t{1} << 20;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  engine::ObjTablesInit();
  engine::BGSprite = 0;
  engine::SysQuitFlag = 0;
  engine::SysFlags = (size & 1) ? engine::SYSF_DEBUG : 0;
  // Every box is cancelled: a missing file is not asked for again.
  plat::headless::BoxScript(std::vector<int>(2000, plat::IDCANCEL));
  // A whole record is taken as it is; shorter inputs are patches of 6 bytes
  // (a word index, then the word), so every part of the record is reached.
  exec::ExState state;
  if (size >= state.bytes.size()) {
    std::memcpy(state.bytes.data(), data, state.bytes.size());
  } else {
    for (size_t i = 0; i + 6 <= size; i += 6) {
      const size_t at = (size_t{data[i]} | size_t{data[i + 1]} << 8) * 4 % state.bytes.size();
      std::memcpy(state.bytes.data() + at, data + i + 2, 4);
    }
  }
  exec::ExStateLoad(0, &state);
  exec::ExState again;
  exec::ExStateSave(0, &again);
  exec::ExStateLoad(0, &again);
  plat::headless::BoxRecordsClear();
  return 0;
}
