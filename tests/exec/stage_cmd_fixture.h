// The fixture of the stage command tests (sprites, bodies, backgrounds,
// bitmaps, resources): compiled scenarios run over a real engine stage
// (64 x 48, 24 bits) with pictures in a loose GRAPHIC folder, the commands
// the game's hook sees recorded, and the boxes, sites and debug-log lines
// read back. Every hook starts and ends a test at its start value; each
// group sets only its own in GroupUp, each test the ones it means.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/debuglog.h"
#include "engine/restable.h"
#include "engine/restable_fixture.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "exec/bodycmd.h"
#include "exec/sprtcmd.h"
#include "exec_fixture.h"
#include "gfx/bitmap.h"
#include "gfx/stage.h"

namespace extest {

class StageCmdTest : public ExecTest, protected enginetest::StageRig {
 protected:
  static constexpr int32_t kW = 64, kH = 48;

  // Full: the stage with its base box, as the engine's stage size. Bare: no
  // base box and the stage size left alone, for groups that never draw a
  // background.
  enum class StageKind { Full, Bare };
  explicit StageCmdTest(StageKind kind = StageKind::Full) : kind_(kind) {}

  void SetUp() override {
    ExecTest::SetUp();
    if (kind_ == StageKind::Full)
      ASSERT_NO_FATAL_FAILURE(StageUp(kW, kH));
    else
      ASSERT_NO_FATAL_FAILURE(BareStageUp(kW, kH));
    GraphicFolderUp();
    engine::DebugLogRingCreate();
    issued.clear();
    ASSERT_NO_FATAL_FAILURE(GroupUp());
    Start(HookEntry);
  }
  void TearDown() override {
    engine::DebugLogRingFree();
    StageDown();
    exec::MultiDMBufferClear();
    exec::BodyStateReset();
    ExecTest::TearDown();  // every hook back to its start value
  }
  // The group's hooks and state before the VM starts. The sprite and body
  // commands: sprites and bitmaps outlive the run, so the tests can look at
  // them, and the body state the run's clean-up saw is kept.
  virtual void GroupUp() {
    SpritesKept();
    BitmapsKept();
    exec::GameRunCleanupHook = [](plat::Hwnd) -> int32_t {
      Me()->bodyAtEnd = exec::Body;
      return 1;
    };
  }
  // The run's clean-up leaves the scenario's sprites, or its bitmaps.
  static void SpritesKept() { exec::SprtReleaseOwnerHook = nullptr; }
  static void BitmapsKept() { exec::BitmapCollectHook = nullptr; }
  static StageCmdTest* Me() { return static_cast<StageCmdTest*>(Current()); }

  // The game's hook of each test group, and what Go empties besides the record.
  // By default screen effects and message commands are recorded with their
  // operands and answered (their groups are not part of these tests), code 64
  // stops the record before the run's clean-up, and the rest is recorded by
  // code and dispatched.
  virtual int32_t Hook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
    if (code == 64) {
      recording = false;
      return 1;
    }
    if (IsAnswered(code)) {
      if (recording) {
        std::vector<int32_t> rec{code};
        for (int32_t n = 0; n < count; ++n) {
          int32_t v = 0;
          scn::ScnOperandGet(&v, &ops[n]);
          rec.push_back(v);
        }
        issued.push_back(rec);
      }
      return Answer(code);
    }
    if (recording && !scn::ScnIsRequest(code)) issued.push_back({code});
    return exec::ExCommandDispatch(wnd, code, count, ops, regs);
  }
  // The screen-effect and message codes the hook answers itself.
  static bool IsAnswered(int32_t code) { return (code >= 0x100 && code < 0x200) || (code >= 0x400 && code < 0x500); }
  int32_t Answer(int32_t code) {
    if (code == 0x401) {  // the transition presents the whole stage
      gfx::SprtRect all{0, 0, kW, kH};
      gfx::StageUpdate(1, &stage_, &all, heads_);
    }
    return 1;
  }
  virtual void GoReset() {}
  static int32_t HookEntry(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
    return Me()->Hook(wnd, code, count, ops, regs);
  }

  // A picture file of the GRAPHIC folder written by the bitmap writer.
  template <typename Fn>
  void Picture(const std::string& name, int32_t w, int32_t h, Fn rgb) {
    gfx::Bitmap bmp;
    ASSERT_EQ(gfx::BmpCreate(0, 24, w, h, nullptr, 0, &bmp), 1);
    uint8_t* p = gfx::BmpLock(&bmp);
    ASSERT_NE(p, nullptr);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = rgb(x, y);
        uint8_t* q = p + static_cast<size_t>(y) * bmp.stride + static_cast<size_t>(x) * 3;
        q[0] = static_cast<uint8_t>(c);
        q[1] = static_cast<uint8_t>(c >> 8);
        q[2] = static_cast<uint8_t>(c >> 16);
      }
    gfx::BmpUnlock(&bmp);
    ASSERT_EQ(gfx::BmpSave(&bmp, dir_.File("GRAPHIC/" + name + ".BMP").c_str()), 1);
    gfx::BmpRelease(&bmp);
  }
  void Solid(const std::string& name, int32_t w, int32_t h, uint32_t rgb) {
    Picture(name, w, h, [rgb](int32_t, int32_t) { return rgb; });
  }

  // Runs body with r0 preset to 99; word[0..] keep what the body stores.
  int32_t Go(const std::string& body) {
    plat::headless::BoxRecordsClear();
    recording = true;
    issued.clear();
    GoReset();
    Add("MAIN", "MOV r0, 99\n" + body + "\n64\nEND\n");
    return Run();
  }

  uint32_t Pixel(int32_t x, int32_t y) const {
    const uint8_t* p = stage_.picture.locked + static_cast<size_t>(y) * stage_.picture.stride + x * 3;
    return p[0] | p[1] << 8 | p[2] << 16;
  }
  static engine::SprtSlot* Slot(int32_t id) { return engine::SprtSlotGet(static_cast<uint32_t>(id)); }
  static std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
  }
  static std::string BoxText() {
    auto b = Boxes();
    return b.empty() ? std::string() : b.back().text;
  }
  // The site of every box, in order (the "N (0x...)" line or the ID box's
  // last line).
  static std::vector<int32_t> Sites() {
    std::vector<int32_t> r;
    for (const auto& b : Boxes()) {
      const std::string& t = b.text;
      size_t comma = t.rfind(',');
      size_t paren = t.find(" (0x");
      if (t.find(Sjis("ID 値が不正です。")) != std::string::npos && comma != std::string::npos) {
        r.push_back(std::atoi(t.c_str() + comma + 1));
      } else if (paren != std::string::npos) {
        size_t start = t.rfind('\n', paren);
        r.push_back(std::atoi(t.c_str() + (start == std::string::npos ? 0 : start + 1)));
      } else {
        r.push_back(-1);
      }
    }
    return r;
  }
  static bool BoxHas(const std::string& utf8) {
    for (const auto& b : Boxes())
      if (b.text.find(Sjis(utf8)) != std::string::npos) return true;
    return false;
  }
  static std::vector<std::string> LogLines() {
    std::vector<std::string> r;
    engine::DebugLogRingData* ring = engine::DebugLogRing.load();
    for (uint32_t i = 0; ring && i < ring->next; ++i) r.push_back(ring->line[i]);
    return r;
  }
  static bool Logged(const std::string& tail) {
    for (const std::string& l : LogLines())
      if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
  }
  // A sprite of another owner, made by the engine directly and shown.
  static uint32_t Foreign(int32_t manage, uint32_t owner, const char* name, int32_t x, int32_t y) {
    return engine::SprtCreateInLayer(kWnd, manage, owner, name, 0, 10, 0, x, y, -1, -1, 0, 0, -1, -1);
  }

  static constexpr plat::Hwnd kWnd = 7;
  bool recording = true;
  std::vector<std::vector<int32_t>> issued;
  exec::BodyState bodyAtEnd;

 private:
  StageKind kind_;
};

// The groups whose commands go to the executor's dispatch untouched (the
// run's clean-up screen and message commands too), with the hooks at their
// start values unless the group says otherwise.
class DispatchCmdTest : public StageCmdTest {
 protected:
  using StageCmdTest::StageCmdTest;
  int32_t Hook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) override {
    return exec::ExCommandDispatch(wnd, code, count, ops, regs);
  }
  void GroupUp() override {}
  // Runs body with r0 preset to 99; the boxes of earlier runs forgotten.
  int32_t Body(const std::string& body) {
    plat::headless::BoxRecordsClear();
    Add("MAIN", "MOV r0, 99\n" + body + "\nEND\n");
    return Run();
  }
  // The boxes of the commands under test.
  static std::vector<plat::headless::BoxRecord> Boxes() { return CommandBoxes(); }
};

}  // namespace extest
