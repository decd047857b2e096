// The game's stage size for screen tests: replaces the object-table fixture's
// small stage with an 800 x 600 one (the fixture's tear-down frees it).
#pragma once
#include <gtest/gtest.h>

#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"

namespace gametest {

constexpr int32_t kStageW = 800, kStageH = 600;

inline void Stage800(gfx::Stage& stage, gfx::SprtLayerHead* heads, gfx::SprtNode& base) {
  gfx::SprtRemove(0, &stage, heads, &base);
  engine::ObjStageSet(nullptr, nullptr);
  gfx::StageDestroy(&stage);
  stage = gfx::Stage{};
  engine::StageWidth = kStageW;
  engine::StageHeight = kStageH;
  engine::StageRect = {0, 0, kStageW, kStageH};
  engine::SprtPosInit();
  ASSERT_NE(gfx::StageCreate(0, gfx::STAGE_CREATE_FILL, 24, 0, 0, kStageW, kStageH, nullptr, 0, &stage), nullptr);
  gfx::SprtLayersInit(heads, engine::kSprtLayerCount);
  gfx::SprtInitBox(&base, 0, 0, 0, kStageW, kStageH, 24);
  gfx::SprtInsertAfter(0, &stage, heads, &heads[1], &base);
  engine::ObjStageSet(&stage, heads);
}

}  // namespace gametest
