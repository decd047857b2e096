// The debug position overlay as the player sees it: F7 in debug mode, and
// the scenario's position appears as black text on white at (10, 16) of the
// window, drawn by the main thread from the line the overlay thread reads;
// the rest of the window is left alone, and F7 again takes it away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "engine/fixture.h"
#include "engine/keys.h"
#include "engine/msgtable.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "game/core/gamewnd.h"
#include "gfx/glyph.h"
#include "platform/backend.h"
#include "platform/canvas.h"
#include "platform/headless/font_fake.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scn/loader.h"
#include "scn/state.h"

using namespace game;

namespace {

constexpr plat::Hwnd kWnd = 0x52;
constexpr int32_t kW = 700, kH = 60;
constexpr uint32_t kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;
constexpr int32_t kLineX = 10, kLineY = 16, kLineH = 16;
constexpr int32_t kCharW = 8;  // the fake font's half width at 16 px

// The threads of this process, by their ids.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(e.path().filename());
  return ids;
}
// How many threads run now that were not there in `before`: a thread that an
// earlier test left to end on its own may end meanwhile, and is not counted.
int32_t ThreadsAdded(const std::set<std::string>& before) {
  int32_t n = 0;
  for (const std::string& id : Threads()) n += before.count(id) ? 0 : 1;
  return n;
}

// A font back end that finds no face at all.
void* NoFace(const plat::LogFont&, plat::FontFaceInfo*) { return nullptr; }
void NoClose(void*) {}
bool NoGlyph(void*, uint32_t, bool, plat::FontRasterGlyph*) { return false; }
std::vector<plat::FontFamily> NoFamilies() { return {}; }
const plat::FontRasteriser kNoFonts{NoFace, NoClose, NoGlyph, NoFamilies};

intptr_t EngineQuiet(plat::Hwnd, uint32_t, intptr_t, intptr_t) { return 0; }
int32_t NoCommands(intptr_t, int32_t, int32_t, scn::ScnOperand*, int32_t*) { return 1; }

class OverlayTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::ClockManual(false);  // the overlay thread sleeps in real time
    plat::headless::FontFakeInstall();
    engine::MessageDrawMutex.store(plat::MutexCreate());
    plat::MainThreadSet();
    plat::MainWindowSet(kWnd);
    plat::WindowProcSet(GameWndProc, EngineQuiet);
    GameWndStateReset();
    ASSERT_TRUE(plat::CanvasResize(kWnd, kW, kH));
    ASSERT_TRUE(plat::CanvasFill(kWnd, kBlue));
    ASSERT_EQ(scn::ScnInit(7, 64, 8, NoCommands), 1);  // a VM: there is a position to show
    engine::SysFlags = engine::SYSF_DEBUG;
  }
  void TearDown() override {
    DebugPosStopWait(0);
    scn::ScnTerm();
    plat::CanvasRemove(kWnd);
    plat::WindowProcSet(nullptr, nullptr);
    plat::MutexDestroy(engine::MessageDrawMutex.exchange(nullptr));
    plat::headless::FontFakeRemove();
    EngineTest::TearDown();
  }
  static void F7() { plat::WindowProcDispatch(kWnd, plat::WM_KEYDOWN, engine::VK_F7, 1); }
  // The window's pixel as 0x00RRGGBB.
  static uint32_t Px(int32_t x, int32_t y) {
    uint32_t v = 0xFFFFFFFFu;
    plat::CanvasRead(kWnd, [&](const plat::CanvasPicture& f) {
      const uint8_t* p = f.bits + static_cast<size_t>(y) * static_cast<size_t>(f.stride) + static_cast<size_t>(x) * 3;
      v = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    });
    return v;
  }
  // Counts the pixels of a colour in a rectangle.
  static int32_t Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) n += Px(x, y) == rgb;
    return n;
  }
  // Serves the main loop until done, with a bound.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      plat::MainPump();
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(OverlayTest, ThePositionIsDrawnAtItsPlaceAndTheRestIsLeftAlone) {
  ASSERT_FALSE(DebugPosText().empty());
  // The text's extent: one half-width cell per character.
  const int32_t lineW = kCharW * static_cast<int32_t>(DebugPosText().size());
  ASSERT_LT(kLineX + lineW, kW);
  F7();
  ASSERT_NE(DebugPosThreadHandle.load(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Count(kLineX, kLineY, kLineX + lineW, kLineY + kLineH, kBlack) > 0; }));
  // Black text on white inside the line; the line starts at (10, 16).
  EXPECT_GT(Count(kLineX, kLineY, kLineX + lineW, kLineY + kLineH, kWhite), 0);
  EXPECT_EQ(Count(kLineX, kLineY, kLineX + lineW, kLineY + kLineH, kBlue), 0);
  EXPECT_EQ(Px(kLineX, kLineY), kWhite);
  // Nothing outside it: above, below, left and right of the line.
  EXPECT_EQ(Count(0, 0, kW, kLineY, kBlue), kW * kLineY);
  EXPECT_EQ(Count(0, kLineY + kLineH, kW, kH, kBlue), kW * (kH - kLineY - kLineH));
  EXPECT_EQ(Count(0, kLineY, kLineX, kLineY + kLineH, kBlue), kLineX * kLineH);
  EXPECT_EQ(Count(kLineX + lineW, kLineY, kW, kLineY + kLineH, kBlue), (kW - kLineX - lineW) * kLineH);

  // F7 again ends the overlay; the line is drawn no more.
  F7();
  EXPECT_EQ(DebugPosThreadHandle.load(), nullptr);
  ASSERT_TRUE(plat::CanvasFill(kWnd, kBlue));
  plat::MainPump();
  EXPECT_EQ(Count(kLineX, kLineY, kLineX + lineW, kLineY + kLineH, kBlue), lineW * kLineH);
}

// Without a font of its own the line is drawn with the system font.
TEST_F(OverlayTest, WithoutItsFontTheSystemFontDraws) {
  plat::LogFont lf = gfx::FntLogFontMake(16, "Sys");
  gfx::GlyphFont* sys = nullptr;
  ASSERT_EQ(gfx::FntCreate(kWnd, &sys, 0, &lf, 16, 16), 1);
  engine::SysFont = sys;
  plat::Backend b = plat::BackendGet();
  b.font = &kNoFonts;
  b.start = nullptr;
  plat::BackendInstall(b);
  F7();
  ASSERT_NE(DebugPosThreadHandle.load(), nullptr);
  const int32_t w = kCharW * static_cast<int32_t>(DebugPosText().size());
  EXPECT_TRUE(PumpUntil([&] { return Count(kLineX, kLineY, kLineX + w, kLineY + kLineH, kBlack) > 0; }));
  EXPECT_GT(Count(kLineX, kLineY, kLineX + w, kLineY + kLineH, kWhite), 0);
  F7();
  engine::SysFont = nullptr;
  gfx::FntDelete(sys);
}

// A stop that gave up waiting leaves the old thread to end on its own: the
// next F7 must not bring it back to run beside the new one.
TEST_F(OverlayTest, AThreadThatOutlivedItsStopIsNotRevived) {
  // A thread made and ended first: a run-time that starts a helper thread
  // of its own with the process's first thread has done so before the count.
  std::thread([] {}).join();
  const std::set<std::string> before = Threads();
  // The VM lock is held here, so the overlay's first read waits for it, and
  // a stop that does not wait leaves the thread there.
  const uint32_t lock = scn::ScnLockTimed();
  ASSERT_EQ(lock, 0u);
  F7();
  ASSERT_NE(DebugPosThreadHandle.load(), nullptr);
  DebugPosStopWait(kWnd, 0);
  EXPECT_EQ(DebugPosThreadHandle.load(), nullptr);
  F7();
  ASSERT_NE(DebugPosThreadHandle.load(), nullptr);
  scn::ScnUnlock(lock);
  // The old one ends after its read; only the new one goes on.
  EXPECT_TRUE(PumpUntil([&] { return ThreadsAdded(before) == 1; })) << ThreadsAdded(before);
  EXPECT_TRUE(PumpUntil([] { return Count(kLineX, kLineY, kLineX + kCharW, kLineY + kLineH, kWhite) > 0; }));
  F7();
  EXPECT_TRUE(PumpUntil([&] { return ThreadsAdded(before) == 0; })) << ThreadsAdded(before);
}

TEST_F(OverlayTest, NothingIsDrawnOutsideDebugMode) {
  engine::SysFlags = 0;
  F7();
  EXPECT_EQ(DebugPosThreadHandle.load(), nullptr);
  plat::MainPump();
  EXPECT_EQ(Count(0, 0, kW, kH, kBlue), kW * kH);
}

}  // namespace
