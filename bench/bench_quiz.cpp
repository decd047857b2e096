// One frame of the quiz screen in its busiest state on the 800 x 600 stage:
// every sprite of the screen shown (background, counters, panels, the chosen
// answer, the bar frames, the question-start banner, the quiz window with
// three typed lines) while the time bar runs. BM_QuizFrame composes the whole
// stage after the bar moved; BM_QuizPoll is what one poll of the answer loop
// composes (the bar's changed area only). Headless: pictures come from loose
// files written at start, glyphs from the fake rasteriser.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/arcsearch.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "game/core/gamecore.h"
#include "game/screen/quiz.h"
#include "game/screenframe/screenkit.h"
#include "gfx/glyph.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/headless/font_fake.h"
#include "platform/sync.h"

namespace {

// Sets up the quiz screen on an off-screen stage and times redrawing it while the time bar moves.
// The QuizStage constructor writes the pictures and sounds to a temporary folder, points the
// engine's global tables at its own stage, layers, windows and font, and then lets the game code
// create the screen. Both benchmarks share that one scene through Scene() and move the bar with
// BarStep; they differ only in whether a full StageUpdate follows. The order of the set-up
// matters, because each step relies on globals filled by earlier ones.
constexpr int32_t kW = 800, kH = 600;

// Stores v with the lowest byte first, as bitmap and wave headers want it: 0x01020304 becomes 04
// 03 02 01. The buffer must already reach at + 4 bytes.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bottom-up Windows bitmap: 24 bits of a pattern, or 8-bit gray (a mask).
void WriteBmp(const std::string& path, int32_t w, int32_t h, bool gray, uint32_t seed) {
  const int32_t bpp = gray ? 8 : 24;
  // Rows are padded to a multiple of 4 bytes. A 97-pixel row takes 291 bytes in 24 bits and is
  // stored as 292; as gray it grows from 97 to 100.
  const uint32_t stride = (static_cast<uint32_t>(w) * bpp / 8 + 3) & ~3u;
  // The two headers take 14 + 40 bytes, and a gray picture adds a palette of 256 entries of 4
  // bytes, so its pixels start at 1078.
  const uint32_t off = 54 + (gray ? 1024u : 0u);
  std::vector<uint8_t> f(off + stride * h, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, off);
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<uint32_t>(w));
  Put32(f, 22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bpp);
  if (gray) {
    Put32(f, 46, 256);
    // Entry i is the gray level i, so a pixel's index is also its mask value.
    for (uint32_t i = 0; i < 256; ++i) Put32(f, 54 + 4 * i, i | i << 8 | i << 16);
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Row 0 of the picture goes to the last row of the file, since the height in the header is
      // positive and the rows are therefore stored from the bottom up.
      uint8_t* p = f.data() + off + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * (bpp / 8);
      // With d as the distance to the nearest side, the rim gets 40, the next pixel 140 and
      // everything further in 255.
      if (gray) {
        // Opaque inside, a 2-pixel antialiased edge.
        const int32_t d = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
        *p = static_cast<uint8_t>(d >= 2 ? 255 : 40 + d * 100);
      } else {
        // The seed is the picture's number, so pictures differ from each other. The sums wrap at
        // 256.
        p[0] = static_cast<uint8_t>(x * 3 + seed);
        p[1] = static_cast<uint8_t>(y * 5 + seed * 7);
        p[2] = static_cast<uint8_t>((x ^ y) + seed * 13);
      }
    }
  FILE* out = std::fopen(path.c_str(), "wb");
  // Stops the run, since a missing picture would leave the scene lighter than the one meant to be
  // measured.
  if (!out) std::abort();
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
}

struct QuizStage {
  std::filesystem::path dir;
  gfx::Stage stage;
  gfx::SprtLayerHead heads[engine::kSprtLayerCount];
  gfx::SprtNode base;
  std::vector<engine::MessageWindow> windows;
  gfx::GlyphFont* font = nullptr;
  game::QuizScreen screen;
  engine::ResID banner = 0;
  uint32_t elapsed = 0;

  QuizStage() {
    // The clock value in the name keeps separate runs from sharing a folder.
    dir = std::filesystem::temp_directory_path() /
          ("bench_quiz_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir / "GRAPHIC" / "ZD");
    const std::string zd = (dir / "GRAPHIC" / "ZD").string() + "/ZD";
    auto pic = [&](int32_t n, int32_t w, int32_t h, bool mask) {
      char name[16];
      // The number is padded to four digits: picture 1 becomes ZD0001.BMP and its mask
      // ZD0001M.BMP.
      std::snprintf(name, sizeof name, "%04d", n);
      WriteBmp(zd + name + ".BMP", w, h, false, static_cast<uint32_t>(n));
      if (mask) WriteBmp(zd + name + "M.BMP", w, h, true, 0);
    };
    // The two sound effects the screen prepares: short silent waves.
    std::filesystem::create_directories(dir / "SE");
    for (const char* n : {"SE_A04", "SE_A05"}) {
      // A 44-byte header and 400 bytes of zeros, which at 4 bytes per frame is 100 frames or about
      // 2 ms of silence.
      std::vector<uint8_t> w(44 + 400, 0);
      std::memcpy(w.data(), "RIFF", 4);
      Put32(w, 4, static_cast<uint32_t>(w.size() - 8));
      std::memcpy(w.data() + 8, "WAVEfmt ", 8);
      Put32(w, 16, 16);
      Put32(w, 20, 1 | 2u << 16);  // PCM, two channels
      Put32(w, 24, 44100);
      Put32(w, 28, 44100 * 4);
      Put32(w, 32, 4 | 16u << 16);  // block 4, 16 bits
      std::memcpy(w.data() + 36, "data", 4);
      Put32(w, 40, 400);
      FILE* out = std::fopen(((dir / "SE") / (std::string(n) + ".WAV")).string().c_str(), "wb");
      if (!out) std::abort();
      std::fwrite(w.data(), 1, w.size(), out);
      std::fclose(out);
    }
    // Drive Q is mapped to the temporary folder further down, so this path leads to the SE folder
    // just written. The mapping has to exist before the screen is created.
    engine::SysFolders.seLooseFolder = "Q:\\SE";
    pic(1000, kW, kH, false);
    pic(1001, 180, 150, true);
    pic(1002, 180, 130, true);
    pic(1010, 97, 97, true);
    pic(1011, 97, 97, true);
    pic(1020, 311, 31, true);
    pic(1021, 313, 31, true);
    pic(1022, 303, 23, false);
    // This height and the next three are written as cell height times number of cells, for strips
    // of pictures stacked on top of each other.
    pic(1030, 21, 25 * 11, true);
    pic(1031, 31, 26 * 5, true);
    pic(1032, 15, 19 * 11, true);
    pic(1033, 29, 37 * 11, true);
    pic(1090, kW, 130, true);
    pic(1, 240, 30, true);
    pic(91, 240, 30, true);

    engine::StageWidth = kW;
    engine::StageHeight = kH;
    engine::StageRect = {0, 0, kW, kH};
    engine::SprtPosInit();
    gfx::StageCreate(0, gfx::STAGE_CREATE_FILL, 24, 0, 0, kW, kH, nullptr, 0, &stage);
    gfx::SprtLayersInit(heads, engine::kSprtLayerCount);
    gfx::SprtInitNode(&base);
    gfx::SprtInitBox(&base, 0, 0, 0, kW, kH, 24);
    gfx::SprtInsertAfter(0, &stage, heads, &heads[1], &base);
    // From here on the engine's sprite calls work on this stage and these layers, so it comes
    // before anything creates a sprite.
    engine::ObjStageSet(&stage, heads);
    engine::ObjTablesInit();
    engine::SoundTableInit();
    plat::DriveSet('Q', dir.string());
    // With no graphic archive set, pictures are looked up in the loose folder named on the next
    // line.
    engine::DataArcSets.graphicArcSet = nullptr;
    engine::ObjGraphicLooseSet("Q:\\GRAPHIC");

    windows.assign(12, engine::MessageWindow{});
    // The table gets a bare pointer into the vector, so windows must not be resized while it is
    // set.
    engine::MessageTableSet(windows.data(), 12);
    engine::MessageTableInit();
    // The fake rasteriser has to be installed before FntCreate, so that the glyphs do not depend
    // on the fonts of the machine.
    plat::headless::FontFakeInstall();
    engine::MessageDrawMutex.store(plat::MutexCreate());
    engine::MessageTextInit();
    plat::LogFont lf;
    lf.height = -30;
    lf.width = 15;
    std::snprintf(lf.faceName, sizeof lf.faceName, "FakeFace");
    gfx::FntCreate(0, &font, 0, &lf, 30, 30);
    // Set before the screen is created and the text printed, so that both find a font.
    game::MessageFont = font;

    game::QuizScreenCreate(0, &screen);
    // Sprites that were not created have the id 0 and are skipped.
    for (engine::ResID id : {screen.background, screen.label, screen.panels[0], screen.panels[1], screen.selections[0],
                             screen.frames[0], screen.frames[1]})
      if (id) engine::SprtVisibleSet(id, 1, -2);
    for (auto id : screen.questionDigits) engine::SprtVisibleSet(id, 1, -2);
    for (auto id : screen.passDigits) engine::SprtVisibleSet(id, 1, -2);
    for (auto id : screen.rateDigits) engine::SprtVisibleSet(id, 1, -2);
    game::QuizCounterSet(8, nullptr, &screen);
    // Shows 70 in three digits. The 19 here and the 37 below equal the cell heights of pictures
    // 1032 and 1033 written above.
    game::QuizDigitsSet(screen.passDigits.data(), 70, 3, 19, nullptr);
    game::QuizDigitsSet(screen.rateDigits.data(), 71, 3, 37, nullptr);
    game::QuizTimeBarSet(0, &screen, 0);
    if (screen.bar) engine::SprtVisibleSet(screen.bar, 1, -2);
    // At y = 235 the 130-pixel banner is centred on the 600-pixel stage: (600 - 130) / 2 = 235.
    banner = game::ScreenPicture(0, 1090, game::kQuizTopLayer, gfx::SPRT_ATTR_HIDDEN, 0, 235);
    if (banner) engine::SprtVisibleSet(banner, 1, -2);
    if (screen.window) {
      engine::MessageShow(0, screen.window);
      // Three typed lines of full-width text.
      const char line[] =
          "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1"
          "\x82\xb3\x82\xb5\x82\xb7\x82\xb9\x82\xbb\x82\xbd\x82\xbf";
      // Each line holds 17 two-byte characters.
      const std::string text = std::string(line) + "\n" + line + "\n" + line;
      engine::MessagePrint(0, screen.window, text.c_str(), 0, nullptr);
    }
    // Composes everything once, so the first bar step changes a stage that is already complete.
    gfx::StageUpdate(0, &stage, nullptr, engine::ObjList());
  }

  // The bar runs: a new width every call.
  void BarStep() {
    // The remainder keeps the time below the limit, so the bar starts over instead of running out
    // during a long measurement.
    elapsed = (elapsed + 7) % game::kQuizTimeLimit;
    game::QuizTimeBarSet(0, &screen, elapsed);
  }

  // Takes the set-up down roughly in reverse. The table lets go of the windows before the vector
  // is destroyed, the global font pointer is cleared before the font is deleted, and the base
  // sprite leaves the list while the stage and layer heads still exist.
  ~QuizStage() {
    game::ScreenSpriteDrop(0, banner, nullptr);
    game::QuizScreenRelease(0, &screen, nullptr);
    engine::MessageDeleteAll(0);
    engine::MessageTableSet(nullptr, 0);
    engine::MessageMutexPoolFree();
    game::MessageFont = nullptr;
    gfx::FntRelease(font);
    delete font;
    engine::ObjTablesInit();
    gfx::SprtRemove(0, &stage, heads, &base);
    engine::ObjStageSet(nullptr, nullptr);
    engine::ObjGraphicLooseSet(nullptr);
    gfx::StageDestroy(&stage);
    // The error code form does not throw, so a file that cannot be deleted is ignored here.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Builds the scene on the first call and hands out the same one afterwards, so the second
// benchmark goes on from the bar position the first one left.
QuizStage& Scene() {
  static QuizStage* s = new QuizStage;  // kept to the end of the program
  return *s;
}

void BM_QuizFrame(benchmark::State& state) {
  QuizStage& s = Scene();
  for (auto _ : state) {
    s.BarStep();
    // The bar step above already composes its own area, so a frame's time is that plus one full
    // composition.
    gfx::StageUpdate(0, &s.stage, nullptr, engine::ObjList());
    benchmark::DoNotOptimize(s.stage.picture.locked);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuizFrame)->Unit(benchmark::kMicrosecond);

void BM_QuizPoll(benchmark::State& state) {
  QuizStage& s = Scene();
  for (auto _ : state) {
    // No StageUpdate follows: moving the bar redraws its changed area by itself, and that is all
    // this benchmark times.
    s.BarStep();
    benchmark::DoNotOptimize(s.stage.picture.locked);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuizPoll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
