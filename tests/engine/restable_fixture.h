// A small engine stage (64 x 48, 24 bits) with its 32 layer heads, empty
// object tables and a loose GRAPHIC folder, plus picture writers built from
// the file layouts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/hooks.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "fixture.h"
#include "gfx/stage.h"
#include "pack/container.h"
#include "pack/ext_fixture.h"
#include "platform/file.h"
#include "support/testutil.h"

namespace enginetest {

// A bottom-up Windows bitmap file: 24 bits from rgb(x, y) (0x00RRGGBB), or 8
// bits with the given palette and index(x, y).
template <typename Fn>
std::vector<uint8_t> Bmp24(int32_t w, int32_t h, Fn rgb) {
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  std::vector<uint8_t> f(54 + stride * h, 0);
  auto p32 = [&](size_t at, uint32_t v) { base::Put32(f, at, v); };
  f[0] = 'B';
  f[1] = 'M';
  p32(2, static_cast<uint32_t>(f.size()));
  p32(10, 54);
  p32(14, 40);
  p32(18, static_cast<uint32_t>(w));
  p32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = 24;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = rgb(x, y);
      size_t at = 54 + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3;
      f[at] = static_cast<uint8_t>(c);
      f[at + 1] = static_cast<uint8_t>(c >> 8);
      f[at + 2] = static_cast<uint8_t>(c >> 16);
    }
  return f;
}

template <typename Fn>
std::vector<uint8_t> Bmp8(int32_t w, int32_t h, const std::vector<uint32_t>& palette, Fn index) {
  const uint32_t stride = (static_cast<uint32_t>(w) + 3) & ~3u;
  const uint32_t off = 54 + 4 * static_cast<uint32_t>(palette.size());
  std::vector<uint8_t> f(off + stride * h, 0);
  auto p32 = [&](size_t at, uint32_t v) { base::Put32(f, at, v); };
  f[0] = 'B';
  f[1] = 'M';
  p32(2, static_cast<uint32_t>(f.size()));
  p32(10, off);
  p32(14, 40);
  p32(18, static_cast<uint32_t>(w));
  p32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = 8;
  p32(46, static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) p32(54 + 4 * i, palette[i]);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) f[off + static_cast<size_t>(h - 1 - y) * stride + x] = index(x, y);
  return f;
}

inline std::vector<uint32_t> GrayPalette() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = i | i << 8 | i << 16;
  return p;
}

// A compressed 24-bit picture: stored part w x h of colour rgb at (ox, oy) of
// a full picture (ox + w) x (oy + h); with alpha when asked.
inline std::vector<uint8_t> Mem24(uint16_t ox, uint16_t oy, uint16_t w, uint16_t h, uint32_t rgb, int alpha = -1) {
  const std::vector<uint8_t> hdr = packtest::ExtImageHeader(ox, oy, w, h, 24);
  const size_t row = (w * 3u + 3) & ~3u, arow = (w + 3u) & ~3u;
  std::vector<uint8_t> pix(row * h, 0), a(arow * h, static_cast<uint8_t>(alpha < 0 ? 0 : alpha));
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      pix[y * row + x * 3] = static_cast<uint8_t>(rgb);
      pix[y * row + x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
      pix[y * row + x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
    }
  std::vector<pack::ExtWriteItem> items;
  items.push_back({pack::EXT_ITEM_IMAGEHEADER, pack::EXT_METHOD_STORED, hdr});
  items.push_back({pack::EXT_ITEM_PIXELS, pack::EXT_METHOD_STORED, pix});
  if (alpha >= 0) items.push_back({pack::EXT_ITEM_ALPHA, pack::EXT_METHOD_STORED, a});
  std::vector<uint8_t> out;
  EXPECT_TRUE(pack::ExtWriteContainer(items, out));
  return out;
}

// A stage (24 bits) with its layer heads and the base colour box under
// everything, as the screen set-up makes them, set as the object tables'
// stage; for every fixture that draws on a stage, beside its own base class.
class StageRig {
 protected:
  // The stage of w x h with the object tables empty, as the engine's stage
  // size. Call it as ASSERT_NO_FATAL_FAILURE(StageUp(w, h)).
  void StageUp(int32_t w, int32_t h) {
    SetStage(w, h);
    StageMake(w, h, true);
  }
  // A stage of w x h with nothing on it, not even the base box, and the
  // engine's stage size left as it is: for the tests of the resource
  // commands, which never draw a background.
  void BareStageUp(int32_t w, int32_t h) { StageMake(w, h, false); }
  // The loose GRAPHIC folder of drive Q as the pictures' only source.
  static void GraphicFolderUp() {
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC"));
    engine::ObjGraphicLooseSet("Q:\\GRAPHIC");
  }
  // The base box as the background's colour box, with no background yet.
  void BackgroundUp() {
    engine::BaseColorBox = &base_;
    engine::SysScreenStateReset();
    engine::BGStateReset();
  }
  // The tables emptied and the stage gone, the stage size back at 640 x 480;
  // nothing is left pointing at the base box or the GRAPHIC folder.
  void StageDown() {
    engine::ObjTablesInit();
    if (withBase_) gfx::SprtRemove(0, &stage_, heads_, &base_);
    engine::BaseColorBox = nullptr;
    engine::SysScreenStateReset();
    engine::ObjStageSet(nullptr, nullptr);
    engine::ObjGraphicLooseSet(nullptr);
    gfx::StageDestroy(&stage_);
    SetStage(640, 480);
  }
  static void SetStage(int32_t w, int32_t h) {
    engine::StageWidth = w;
    engine::StageHeight = h;
    engine::StageRect = {0, 0, w, h};
    engine::SprtPosInit();
  }

  gfx::Stage stage_;
  gfx::SprtLayerHead heads_[engine::kSprtLayerCount];
  gfx::SprtNode base_;

 private:
  void StageMake(int32_t w, int32_t h, bool withBase) {
    withBase_ = withBase;
    ASSERT_NE(gfx::StageCreate(0, gfx::STAGE_CREATE_FILL, 24, 0, 0, w, h, nullptr, 0, &stage_), nullptr);
    gfx::SprtLayersInit(heads_, engine::kSprtLayerCount);
    if (withBase) {
      gfx::SprtInitBox(&base_, 0, 0, 0, w, h, 24);
      gfx::SprtInsertAfter(0, &stage_, heads_, &heads_[1], &base_);
    }
    engine::ObjStageSet(&stage_, heads_);
    engine::ObjTablesInit();
  }
  bool withBase_ = false;
};

class ObjTest : public EngineTest, protected StageRig {
 protected:
  static constexpr int32_t kW = 64, kH = 48;

  void SetUp() override {
    EngineTest::SetUp();
    live_ = plat::MemLiveCount();
    ASSERT_NO_FATAL_FAILURE(StageUp(kW, kH));
    plat::DriveSet('Q', dir_.path());
    GraphicFolderUp();
  }
  void TearDown() override {
    StageDown();
    engine::EngineHooksReset();
    EXPECT_EQ(plat::MemLiveCount(), live_);  // every block went back
    EngineTest::TearDown();
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(qztest::WriteFile(dir_.path() + "/GRAPHIC/" + name, bytes));
  }
  // A solid 24-bit picture file.
  void PutSolid(const std::string& name, int32_t w, int32_t h, uint32_t rgb) {
    Put(name + ".BMP", Bmp24(w, h, [rgb](int32_t, int32_t) { return rgb; }));
  }
  // The stage pixel as 0x00RRGGBB.
  uint32_t Pixel(int32_t x, int32_t y) {
    const uint8_t* p = stage_.picture.locked + static_cast<size_t>(y) * stage_.picture.stride + x * 3;
    return p[0] | p[1] << 8 | p[2] << 16;
  }

  qztest::TempDir dir_;
  size_t live_ = 0;
};

}  // namespace enginetest
