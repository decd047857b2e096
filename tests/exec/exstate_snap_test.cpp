// The display-state snapshot: a scene built by compiled scenario commands
// over a 64 x 48 engine stage is saved, everything is released and it is
// loaded back (same slots, IDs and stage pixels); the record's bytes at
// chosen offsets against a hand-laid layout; damaged records.
#include "exec/exstate_snap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/freeze.h"
#include "engine/msgtable.h"
#include "engine/restable.h"
#include "engine/restable_fixture.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "exec/bgcmd.h"
#include "exec/exstate.h"
#include "exec/selcmd.h"
#include "exec_fixture.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/msgbox.h"

namespace extest {
namespace {

// The stage is as large as the ROOM picture, so the background covers it exactly; a row holds 64 *
// 3 = 192 bytes of pixels.
constexpr int32_t kW = 64, kH = 48;

// Reads up to the first NUL, so it suits only fields that hold a terminator.
std::string GStr(const exec::ExState& s, size_t at) { return reinterpret_cast<const char*>(s.bytes.data() + at); }
// Copies the characters without a NUL; the name ends properly only if the byte after it is already
// zero.
void PStr(exec::ExState& s, size_t at, const std::string& t) { std::memcpy(s.bytes.data() + at, t.data(), t.size()); }

class SnapTest;
// Hook is a plain static function with no context argument, so it reaches the running fixture
// through this pointer. It is set before Start and cleared in TearDown.
SnapTest* g_test = nullptr;

class SnapTest : public ExecTest, protected enginetest::StageRig {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StageUp(kW, kH));
    engine::SoundTableInit();
    ASSERT_EQ(gfx::ScrnCreate(0, 0, 0, kW, kH, 24, &surface_), 1);
    engine::SysScreen = &surface_;
    int32_t site = 0;
    ASSERT_EQ(engine::ScreenEffectsInit(&site), 1);
    BackgroundUp();
    exec::BGCmdHooksInstall();
    exec::BGFlagFree();
    GraphicFolderUp();
    // x * 4 peaks at 252 and y * 5 at 235, so neither byte overflows and each pixel has its own
    // colour. A shifted or flipped background therefore shows up in the pixel comparison.
    Picture("ROOM", kW, kH, [](int32_t x, int32_t y) { return uint32_t(x * 4) << 16 | uint32_t(y * 5); });
    Picture("A", 16, 24, [](int32_t x, int32_t) { return x < 8 ? 0xFF0000u : 0x00FF00u; });
    Picture("RED", 8, 6, [](int32_t x, int32_t) { return 0xC00000u | uint32_t(x * 20); });
    // Both bytes vary, up to 7 * 30 = 210, so a mirrored copy differs from the plain one.
    Picture("PAT", 8, 8, [](int32_t x, int32_t y) { return uint32_t(x * 30) << 8 | uint32_t(y * 30); });
    g_test = this;
    Start(Hook);
  }
  // Code 70 takes the snapshot in the middle of the run (the run's clean-up
  // releases the scene afterwards), with the stage's pixels and layer 6.
  static int32_t Hook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
    // Only code 70 is taken here; other codes go on to the ordinary dispatcher, so the scene is
    // built by the real commands.
    if (code == 70 && g_test) {
      exec::ExStateSave(0, &g_test->saved_);
      g_test->pixels_ = g_test->Pixels();
      // Index 5 is the layer that the scenario text calls 6: scripts count layers from one, the
      // list heads from zero.
      g_test->layer6_ = g_test->LayerIds(5);
      // The box count at this moment tells boxes raised while building and saving from those of
      // the clean-up that follows.
      g_test->savedBoxes_ = ExecTest::Boxes().size();
      return 1;
    }
    return exec::ExCommandDispatch(wnd, code, count, ops, regs);
  }
  void TearDown() override {
    engine::ScreenEffectsFree();
    engine::SoundTableInit();
    StageDown();
    // The global pointer is dropped before the surface it points to is destroyed, so it never
    // names a dead surface.
    engine::SysScreen = nullptr;
    gfx::ScrnDestroy(&surface_);
    exec::BodyStateReset();
    g_test = nullptr;
    ExecTest::TearDown();
  }
  template <typename Fn>
  void Picture(const std::string& name, int32_t w, int32_t h, Fn rgb) {
    // The file lands in the graphic folder with its extension, while the scripts name the picture
    // without it: "ROOM" is GRAPHIC/ROOM.BMP.
    ASSERT_TRUE(qztest::WriteFile(dir_.File("GRAPHIC/" + name + ".BMP"), enginetest::Bmp24(w, h, rgb)));
  }
  int32_t Go(const std::string& body) {
    // Old boxes are cleared first, so what Boxes() lists afterwards belongs to this run alone.
    plat::headless::BoxRecordsClear();
    Add("MAIN", body + "\nEND\n");
    return Run();
  }
  std::vector<uint8_t> Pixels() {
    // The stage is redrawn before it is read; otherwise the copy could show the picture from
    // before the latest sprite changes.
    gfx::StageUpdate(0, &stage_, nullptr, heads_);
    const uint8_t* p = stage_.picture.locked;
    std::vector<uint8_t> v;
    // Rows are copied one at a time, 192 bytes each, because the stride may be longer than the
    // pixels and padding must not take part in the comparison.
    for (int32_t y = 0; y < kH; ++y)
      v.insert(v.end(), p + static_cast<size_t>(y) * stage_.picture.stride,
               p + static_cast<size_t>(y) * stage_.picture.stride + kW * 3);
    return v;
  }
  // The scenario sprite IDs of a screen layer in list order.
  std::vector<uint32_t> LayerIds(int32_t layer) {
    std::vector<uint32_t> ids;
    // The layers share one linked list, split by their head nodes, so the walk ends at the next
    // layer's head. A node's user value is its slot in SprtTable; values outside the table belong
    // to nodes that are not scenario sprites and are skipped.
    for (gfx::SprtNode* n = heads_[layer].next; n && n != &heads_[layer + 1]; n = n->next)
      if (n->user < engine::kSprtTableSize) ids.push_back(engine::SprtTable[n->user].id);
    return ids;
  }
  uint32_t UWord(uint32_t n) const { return static_cast<uint32_t>(Word(n)); }
  static std::string BoxText() {
    std::string t;
    for (const auto& b : ExecTest::Boxes()) t += b.text + " | ";
    return t;
  }
  static bool SiteBox(int32_t site) {
    const std::string want = std::to_string(site);
    // The site number is looked for as decimal text anywhere in a box, whatever the wording around
    // it.
    for (const auto& b : ExecTest::Boxes())
      if (b.text.find(want) != std::string::npos) return true;
    return false;
  }
  // Everything the snapshot covers released, as a slot load does first.
  void ReleaseAll() {
    engine::SprtReleaseOwner(0, engine::MANAGE_SCENARIO, 0, -1);
    engine::BitmapCollect(0, engine::MANAGE_SCENARIO);
    engine::BGClear(0, 0);
    for (auto& v : engine::MessageNumVar) v = 0;
    for (auto& s : engine::MessageStrVar) s[0] = 0;
    exec::BodyStateReset();
  }

  exec::ExState saved_;
  std::vector<uint8_t> pixels_;
  std::vector<uint32_t> layer6_;
  size_t savedBoxes_ = 0;
  gfx::ScrnSurface surface_;
};

// A scene of every kind of object, saved in the run, released by the run's
// clean-up and loaded back.
TEST_F(SnapTest, SceneComesBackInTheSameSlotsWithTheSameIdsAndPixels) {
  // The body is made between two sprites of the same layer, so a load that restored sprites and
  // bodies in separate passes without keeping their order would be caught. The words 0 to 3 keep
  // the IDs for the checks below.
  ASSERT_EQ(Go("BGLoad 33, \"ROOM\"\n"
               "SprtCreate \"RED\", 11, 0, 6, 0\nMOV word[0], r0\nSprtDisp word[0], 1, 0\n"
               "BodySet \"A\", 53, 0\nMOV word[1], r0\n"
               "SprtCreate \"RED\", 22, 0, 6, 0\nMOV word[2], r0\nSprtDisp word[2], 1, 0\n"
               "BitmapNew \"PAT\", 1\nMOV word[3], r0\nBitmapReverse word[3]\n"
               "MessageNumVarPut 2, 77\nMessageStrVarPut 5, \"NAME\"\n"
               "ColorFilter 2, 255, 0, 0\n"
               "70\n"),
            1);
  // Two sprites and the body; the background's sprite does not count here.
  ASSERT_EQ(layer6_.size(), 3u) << BoxText();
  EXPECT_EQ(savedBoxes_, 0u) << BoxText();
  const uint32_t bmp = UWord(3);
  // Bitmap records are 96 bytes and are placed by slot, not packed: slot 3 starts 288 bytes after
  // the table's start.
  const size_t bm = exec::kExStateBitmapOffset + engine::ResIdSlot(bmp) * 96;
  ASSERT_EQ(base::Get32(saved_.bytes, bm), bmp);
  // Word 16 of the record is the flags word; the test looks only at the mirror bit that
  // BitmapReverse sets.
  EXPECT_EQ(base::Get32(saved_.bytes, bm + 16) & engine::BMS_MIRROR, engine::BMS_MIRROR);
  EXPECT_NE(base::Get32(saved_.bytes, exec::kExStateBodyCurrent), 0u);
  // The run's clean-up released the scene.
  ASSERT_TRUE(LayerIds(5).empty());
  // The slot must be empty now, or finding the bitmap later would prove nothing about the load.
  ASSERT_EQ(engine::BitmapSlotGet(bmp), nullptr);
  // The message variables are emptied by hand, so 77 and NAME can come back only from the record.
  for (auto& v : engine::MessageNumVar) v = 0;
  for (auto& t : engine::MessageStrVar) t[0] = 0;

  plat::headless::BoxRecordsClear();
  ASSERT_EQ(exec::ExStateLoad(0, &saved_), 1);
  // Equal IDs in equal order mean the load reused the old slots, so IDs that a scenario keeps in
  // its words stay valid.
  ASSERT_EQ(LayerIds(5), layer6_) << BoxText();
  EXPECT_EQ(LayerIds(5)[0], UWord(0));
  // The sprite's ID selects a slot, and the 64-byte record saved for that slot must start with the
  // same ID.
  EXPECT_EQ(engine::BGSprite.load(),
            base::Get32(saved_.bytes, exec::kExStateSprtOffset + engine::ResIdSlot(engine::BGSprite.load()) * 64));
  EXPECT_STREQ(engine::BGName, "ROOM");
  ASSERT_NE(engine::BitmapSlotGet(bmp), nullptr);
  EXPECT_EQ(engine::BitmapSlotGet(bmp)->flags, base::Get32(saved_.bytes, bm + 16));
  // Rebuilding sprites takes references to their bitmaps, so this checks that the count ends where
  // it stood and is not added to the stored one.
  EXPECT_EQ(uint32_t(engine::BitmapSlotGet(bmp)->refCount), base::Get32(saved_.bytes, bm + 12));
  EXPECT_EQ(exec::Body.BodyCurrent, layer6_[1]);  // the body was made second
  EXPECT_EQ(exec::Body.BodyCurrentName, "A");
  EXPECT_EQ(engine::MessageNumVar[2], 77);
  EXPECT_STREQ(engine::MessageStrVar[5], "NAME");
  EXPECT_TRUE(gfx::SprtIsVisible(&engine::FilterBox));
  EXPECT_EQ(Pixels(), pixels_);
  EXPECT_TRUE(ExecTest::Boxes().empty()) << BoxText();
}

// The game's sprite hook hears of every sprite another thread makes while a
// load rebuilds the scene's sprites, and is back in place after each load.
std::atomic<int64_t> g_heard{0};
// An ID that marks the maker thread's calls, so that hook calls for the load's own sprites are not
// counted.
constexpr engine::ResID kOtherSprite = 0x7FFF1234u;
// Runs on the maker thread and possibly on the loading one, which is why the counter is atomic.
uint32_t CountingHook(plat::Hwnd, int32_t event, engine::SprtHookInfo* info) {
  if (event == 0 && info && info->sprtID == kOtherSprite) ++g_heard;
  return 1;
}

TEST_F(SnapTest, SpritesMadeOnAnotherThreadDuringALoadReachTheGamesHook) {
  ASSERT_EQ(Go("SprtCreate \"RED\", 11, 0, 6, 0\nSprtCreate \"A\", 22, 0, 6, 0\n"
               "SprtCreate \"PAT\", 33, 0, 6, 0\n70\n"),
            1);
  engine::SprtHook = CountingHook;
  g_heard = 0;
  std::atomic<bool> done{false};
  std::atomic<int64_t> made{0};
  std::thread maker([&] {
    engine::SprtHookInfo info{engine::MANAGE_SCENARIO, 0, kOtherSprite, 0, 0, 0, "X"};
    // Each turn reads the hook afresh, calls it and then counts the turn. A turn that met another
    // hook, or none, raises made but not g_heard, and the totals drift apart.
    while (!done.load()) {
      // What the sprite builder does for each sprite it makes.
      if (engine::SprtHookProc hook = engine::SprtHook.load()) hook(0, 0, &info);
      ++made;
    }
  });
  // The loads begin once the maker runs (a loaded machine may start it late).
  for (int i = 0; i < 10000 && made.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Many loads in a row give the maker's calls a good chance of falling inside one.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(exec::ExStateLoad(0, &saved_), 1);
    ASSERT_EQ(engine::SprtHook.load(), &CountingHook) << i;
  }
  // Must come before the join, since the maker loops until it sees the flag.
  done = true;
  maker.join();
  EXPECT_GT(made.load(), 0);
  // Compared only after the join, when neither counter can move any more.
  EXPECT_EQ(g_heard.load(), made.load());
  EXPECT_EQ(LayerIds(5).size(), 3u);
}

// A sprite whose picture is gone cannot come back; the sprites after it in
// its layer still do, in their order.
TEST_F(SnapTest, ASpriteThatCannotComeBackLeavesTheRestOfItsLayer) {
  ASSERT_EQ(Go("SprtCreate \"RED\", 11, 0, 6, 0\nMOV word[0], r0\nSprtDisp word[0], 1, 0\n"
               "SprtCreate \"A\", 22, 0, 6, 0\nMOV word[1], r0\nSprtDisp word[1], 1, 0\n"
               "SprtCreate \"PAT\", 33, 0, 6, 0\nMOV word[2], r0\nSprtDisp word[2], 1, 0\n"
               "70\n"),
            1);
  ASSERT_EQ(layer6_, (std::vector<uint32_t>{UWord(0), UWord(1), UWord(2)})) << BoxText();
  // Only the middle sprite's file goes; RED and PAT stay on disk, so a loss in the layer can be
  // traced to A alone.
  ASSERT_TRUE(std::filesystem::remove(dir_.File("GRAPHIC/A.BMP")));
  plat::headless::BoxRecordsClear();
  // The loader's box about the missing file is cancelled.
  plat::headless::BoxScript(std::vector<int>(20, plat::IDCANCEL));
  // The load still reports 1: one lost sprite does not make the whole load fail.
  ASSERT_EQ(exec::ExStateLoad(0, &saved_), 1);
  plat::headless::BoxScript({});
  EXPECT_TRUE(SiteBox(exec::kExStateSiteBitmapLoad)) << BoxText();
  // The neighbours keep their old IDs and order, with no placeholder where A stood.
  EXPECT_EQ(LayerIds(5), (std::vector<uint32_t>{UWord(0), UWord(2)})) << BoxText();
}

// A blank bitmap and a mirrored, blurred one come back as they were.
TEST_F(SnapTest, BlankAndMirroredBlurredBitmapsComeBack) {
  // This bitmap has no file name, so its size and depth in the record are all a load can rebuild
  // it from.
  const uint32_t blank = engine::BitmapCreate(0, 0, engine::MANAGE_SCENARIO, 1, 24, nullptr, 0, 10, 7);
  const uint32_t pat = engine::BitmapLoad(0, 0, 0, engine::MANAGE_SCENARIO, "PAT", 1);
  ASSERT_TRUE(blank && pat);
  engine::BitmapSlot* p = engine::BitmapSlotGet(pat);
  gfx::BmpMirror(p->image);
  gfx::MaskMirror(p->mask);
  gfx::BmpBlur(1, 2, p->image);
  // The flags must describe what was just done to the pixels: mirrored, with the blur's 1 from bit
  // 4 and its 2 from bit 8, 0x210 beside the mirror bit. A 96-byte record has no room for the 8 x
  // 8 picture's 192 bytes, so the load has to read the file again and repeat these steps.
  p->flags = engine::BMS_MIRROR | 1u << 4 | 2u << 8;
  auto bytes = [](uint32_t id) {
    const gfx::Bitmap* b = engine::BitmapSlotGet(id)->image;
    gfx::BmpPixels px(b);
    // Copies stride times height, so the whole pixel block is compared, including any padding.
    return std::vector<uint8_t>(px.data(), px.data() + b->stride * static_cast<uint32_t>(b->height));
  };
  // Taken before the tables are emptied, while the altered picture still exists.
  const std::vector<uint8_t> want = bytes(pat);
  exec::ExState state;
  exec::ExStateSave(0, &state);
  EXPECT_EQ(base::Get32(state.bytes, exec::kExStateBitmapOffset + engine::ResIdSlot(blank) * 96 + 24), 10u);
  // Empties the object tables, so whatever is found afterwards was made by the load.
  engine::ObjTablesInit();
  exec::ExStateLoad(0, &state);
  ASSERT_NE(engine::BitmapSlotGet(blank), nullptr);
  EXPECT_EQ(engine::BitmapSlotGet(blank)->image->width, 10);
  EXPECT_EQ(engine::BitmapSlotGet(blank)->image->height, 7);
  EXPECT_NE(engine::BitmapSlotGet(blank)->mask, nullptr);
  ASSERT_NE(engine::BitmapSlotGet(pat), nullptr);
  EXPECT_EQ(bytes(pat), want);
}

// The record's bytes against a hand-laid layout.
TEST_F(SnapTest, ByteLayoutAtItsOffsets) {
  // Size -1, -1 means the sprite takes its bitmap's size; the second sprite gives 4, 3 and source
  // 2, 1, so both forms of the record are covered.
  const uint32_t sp = engine::SprtCreateInLayer(0, engine::MANAGE_SCENARIO, engine::OWNER_SPRT, "RED", 0, 9,
                                                0x80000000u, 5, 6, -1, -1, 0, 0, -1, -1);
  const uint32_t sp2 = engine::SprtCreateInLayer(0, engine::MANAGE_SCENARIO, engine::OWNER_SPRT, "PAT", 0, 9, 0, 1, 2,
                                                 4, 3, 2, 1, -1, -1);
  ASSERT_TRUE(sp && sp2);
  engine::PosPresetX[1] = 123;
  engine::StandPosRight = -7;
  exec::ExVoiceKind = 2;
  exec::ExVoiceName = "V0001";
  exec::DefaultBGPosCode = 22;
  exec::DefaultBGName = ".WHITE";
  exec::Body.BodyLayoutDistance = 321;
  exec::Body.BodyLayoutName[2] = "ST9";
  exec::SELoopChannel = 0x30001;
  exec::SEPreloadSlots[7] = 0x30002;
  exec::TextSel.returnPc = 41;
  exec::RectSel.returnPc = 42;
  exec::BGFlagEnabled = 1;
  engine::MessageNumVar[15] = -5;
  engine::MessageStrVarSet(15, "END");
  engine::CurrentBGM = 0x30003;
  std::strcpy(engine::CurrentBGMName, "BGM01");
  engine::CurrentBGMVolume = 9;

  exec::ExState s;
  // Filled with 0xEE so that a byte the save fails to write stays visible; the zero checks at the
  // end rely on this.
  std::memset(s.bytes.data(), 0xEE, s.bytes.size());
  ASSERT_EQ(exec::ExStateSave(0, &s), 1);
  // Sprite records are 64 bytes each, placed by slot like the bitmaps.
  const size_t a = engine::ResIdSlot(sp) * 64, b2 = engine::ResIdSlot(sp2) * 64;
  EXPECT_EQ(base::Get32(s.bytes, a + 0), sp);
  EXPECT_EQ(base::Get32(s.bytes, a + 4), 4u);
  EXPECT_EQ(base::Get32(s.bytes, a + 8), 2u);
  EXPECT_EQ(base::Get32(s.bytes, a + 16), 1u);
  EXPECT_EQ(base::Get32(s.bytes, a + 24), 9u << 16 | 1);  // layer 8 (after head 8) + 1, first
  EXPECT_EQ(base::Get32(s.bytes, a + 28), 0x80000000u);
  EXPECT_EQ(base::Get32(s.bytes, a + 32), 0u);
  EXPECT_EQ(base::Get32(s.bytes, a + 36), 0xFFFFFFFFu);
  EXPECT_EQ(base::Get32(s.bytes, a + 40), 5u);
  EXPECT_EQ(base::Get32(s.bytes, a + 44), 6u);
  // With the size taken from the bitmap, the size and source words are all stored as -1, although
  // the source was passed as 0, 0.
  for (size_t f = 48; f < 64; f += 4) EXPECT_EQ(base::Get32(s.bytes, a + f), 0xFFFFFFFFu) << f;
  // Layer number in the high half, place in the layer in the low half: the second sprite of layer
  // 9 gives 0x90002.
  EXPECT_EQ(base::Get32(s.bytes, b2 + 24), 9u << 16 | 2);
  EXPECT_EQ(base::Get32(s.bytes, b2 + 32), 1u);
  EXPECT_EQ(base::Get32(s.bytes, b2 + 48), 4u);
  EXPECT_EQ(base::Get32(s.bytes, b2 + 52), 3u);
  EXPECT_EQ(base::Get32(s.bytes, b2 + 56), 2u);
  EXPECT_EQ(base::Get32(s.bytes, b2 + 60), 1u);
  // The sprite table takes 256 * 64 = 16384 bytes, so bitmaps start there. They run for 128 * 96
  // bytes up to the sounds at 28672. Offsets are written as plain numbers so that a moved constant
  // fails this test instead of moving with it.
  const size_t bm = 16384 + engine::ResIdSlot(engine::SprtSlotGet(sp)->bitmapID) * 96;
  EXPECT_EQ(base::Get32(s.bytes, bm), engine::SprtSlotGet(sp)->bitmapID);
  // One sprite uses the bitmap, so its reference count is 1; the words after it give depth 24 and
  // RED's size, 8 x 6.
  EXPECT_EQ(base::Get32(s.bytes, bm + 12), 1u);
  EXPECT_EQ(base::Get32(s.bytes, bm + 20), 24u);
  EXPECT_EQ(base::Get32(s.bytes, bm + 24), 8u);
  EXPECT_EQ(base::Get32(s.bytes, bm + 28), 6u);
  EXPECT_EQ(GStr(s, bm + 32), "RED");
  EXPECT_EQ(base::Get32(s.bytes, 31232), 1u);
  EXPECT_EQ(base::Get32(s.bytes, 31240), 123u);
  EXPECT_EQ(base::Get32(s.bytes, 31256), uint32_t(-7));
  EXPECT_EQ(base::Get32(s.bytes, 31260), 2u);
  EXPECT_EQ(GStr(s, 31264), "V0001");
  EXPECT_EQ(GStr(s, 31776), "BGM01");
  EXPECT_EQ(base::Get32(s.bytes, 31840), 9u);
  EXPECT_EQ(base::Get32(s.bytes, 31844), 22u);
  EXPECT_EQ(GStr(s, 31848), ".WHITE");
  EXPECT_EQ(base::Get32(s.bytes, 31980), 0u);
  EXPECT_EQ(base::Get32(s.bytes, 32060), 321u);
  // Layout names take 64 bytes each, so index 2 lies 128 bytes in.
  EXPECT_EQ(GStr(s, 32080 + 128), "ST9");
  EXPECT_EQ(base::Get32(s.bytes, 32296), 0x30001u);
  // Preload slots are 4-byte words: index 7 is 28 bytes in.
  EXPECT_EQ(base::Get32(s.bytes, 32300 + 28), 0x30002u);
  EXPECT_EQ(base::Get32(s.bytes, 32332 + 60), uint32_t(-5));
  // The sixteenth string of 64 bytes starts at 33356 and its field ends at 33420, exactly where
  // the next checked word begins.
  EXPECT_EQ(GStr(s, 32396 + 15 * 64), "END");
  EXPECT_EQ(base::Get32(s.bytes, 33420), 41u);
  EXPECT_EQ(base::Get32(s.bytes, 33424), 42u);
  EXPECT_EQ(base::Get32(s.bytes, 33428), 0u);  // neither the filter nor the colour table shown
  // Bytes of no record are zero.
  EXPECT_EQ(base::Get32(s.bytes, 255 * 64), 0u);
  EXPECT_EQ(s.bytes[34463], 0);
  // The BGM and channel IDs above were written by hand with no sound behind them, so the sound
  // state is reset before the fixture comes down.
  engine::SoundStateReset();
}

// Damaged records are refused with the slot's box and nothing else changes.
TEST_F(SnapTest, DamagedRecordsAreRefused) {
  // Each case spoils one record in an otherwise untouched one and names the site whose box must
  // appear. The damage functions capture nothing, so they fit a plain function pointer.
  struct Case {
    const char* what;
    void (*damage)(exec::ExState&);
    int32_t site;
  };
  const uint32_t bmpId = engine::ResIdMake(engine::RES_BITMAP, 5, 3);
  (void)bmpId;
  const Case cases[] = {
      {"bitmap ID of another slot",
       [](exec::ExState& s) {
         // The ID says slot 3 but stands in slot 0's record. The 4 in the next word is the
         // scenario's ManageID, so the slot mismatch is what gets it refused.
         base::Put32(s.bytes, 16384, engine::ResIdMake(engine::RES_BITMAP, 5, 3));
         base::Put32(s.bytes, 16384 + 4, 4);
       },
       exec::kExStateSiteBitmapSlot},
      {"bitmap name without a NUL",
       [](exec::ExState& s) {
         base::Put32(s.bytes, 16384, engine::ResIdMake(engine::RES_BITMAP, 5, 0));
         base::Put32(s.bytes, 16384 + 4, 4);
         // Fills all 64 bytes of the name field, up to the record's last byte, leaving no place
         // for a NUL.
         std::memset(s.bytes.data() + 16384 + 32, 'A', 64);
       },
       exec::kExStateSiteBitmapSlot},
      {"blank bitmap too big",
       [](exec::ExState& s) {
         base::Put32(s.bytes, 16384, engine::ResIdMake(engine::RES_BITMAP, 5, 0));
         base::Put32(s.bytes, 16384 + 4, 4);
         base::Put32(s.bytes, 16384 + 20, 24);
         // At 24 bits this would take roughly 1.4e19 bytes, far past what 32-bit arithmetic can
         // hold, so a size that wraps must not pass as a small one.
         base::Put32(s.bytes, 16384 + 24, 0x7FFFFFFF);
         base::Put32(s.bytes, 16384 + 28, 0x7FFFFFFF);
       },
       exec::kExStateSiteBitmapSlot},
      {"blank bitmap of an odd depth",
       [](exec::ExState& s) {
         base::Put32(s.bytes, 16384, engine::ResIdMake(engine::RES_BITMAP, 5, 0));
         base::Put32(s.bytes, 16384 + 4, 4);
         // The size is a harmless 4 x 4, so only the depth can be the reason for refusal.
         base::Put32(s.bytes, 16384 + 20, 13);
         base::Put32(s.bytes, 16384 + 24, 4);
         base::Put32(s.bytes, 16384 + 28, 4);
       },
       exec::kExStateSiteBitmapSlot},
      {"sprite of a game ManageID",
       [](exec::ExState& s) {
         base::Put32(s.bytes, 0, engine::ResIdMake(engine::RES_SPRT, 1, 0));
         base::Put32(s.bytes, 4, 3);
       },
       exec::kExStateSiteSprtSlot},
      {"sprite on no bitmap",
       [](exec::ExState& s) {
         base::Put32(s.bytes, 64, engine::ResIdMake(engine::RES_SPRT, 1, 1));
         base::Put32(s.bytes, 68, 4);
         // Word 12 of a sprite record is its bitmap's ID. It points at bitmap slot 9, whose record
         // is empty, so there is nothing for the sprite to show.
         base::Put32(s.bytes, 76, engine::ResIdMake(engine::RES_BITMAP, 9, 9));
       },
       exec::kExStateSiteSprtSlot},
      {"sound of an unknown type",
       [](exec::ExState& s) {
         base::Put32(s.bytes, 28672, engine::ResIdMake(engine::RES_SOUND, 1, 0));
         // Sound records are 80 bytes: ID, type, volume and flags, then a 64-byte name from byte
         // 16. Here the name is fine and only the type is unknown.
         base::Put32(s.bytes, 28672 + 4, 9);
         PStr(s, 28672 + 16, "SE");
       },
       exec::kExStateSiteSoundSlot},
      {"sound name without a NUL",
       [](exec::ExState& s) {
         base::Put32(s.bytes, 28672 + 80, engine::ResIdMake(engine::RES_SOUND, 1, 1));
         base::Put32(s.bytes, 28672 + 84, 3);
         // Slot 1 starts at 80, so its name fills bytes 96 to 159 and ends with the record;
         // reading on would run into slot 2.
         std::memset(s.bytes.data() + 28672 + 96, 'B', 64);
       },
       exec::kExStateSiteSoundSlot},
  };
  for (const Case& c : cases) {
    // Both tables are emptied for every case, so the counts of 0 below cannot be upset by an
    // earlier one.
    engine::ObjTablesInit();
    engine::SoundTableInit();
    exec::ExState s;
    c.damage(s);
    plat::headless::BoxRecordsClear();
    // A refused slot costs that object alone; the load goes on and still returns 1.
    EXPECT_EQ(exec::ExStateLoad(0, &s), 1) << c.what;
    EXPECT_TRUE(SiteBox(c.site)) << c.what << ": " << BoxText();
    EXPECT_EQ(engine::BitmapCount(engine::MANAGE_SCENARIO), 0) << c.what;
    EXPECT_EQ(engine::SprtCount(engine::MANAGE_SCENARIO), 0) << c.what;
    EXPECT_EQ(engine::SoundCount(engine::MANAGE_SCENARIO), 0) << c.what;
  }
  // Names without a terminator elsewhere are cut, never read past.
  exec::ExState s;
  std::memset(s.bytes.data() + exec::kExStateVoiceName, 'C', 512);
  std::memset(s.bytes.data() + exec::kExStateBodyCurrentName, 'D', 64);
  // 1024 bytes cover all 16 strings of 64, so even the last has no terminator.
  std::memset(s.bytes.data() + exec::kExStateMessageStrVar, 'E', 1024);
  base::Put32(s.bytes, exec::kExStateVoiceKind, 2);
  exec::ExStateLoad(0, &s);
  // The voice is dropped, not cut: its stored kind was 2, yet it ends as 0.
  EXPECT_EQ(exec::ExVoiceKind, 0);
  // A 64-byte field yields at most 63 characters, the last place being kept for the NUL.
  EXPECT_EQ(exec::Body.BodyCurrentName, std::string(63, 'D'));
  EXPECT_EQ(std::strlen(engine::MessageStrVar[0]), 63u);
}

// A name too long for its field is left out with its box.
TEST_F(SnapTest, LongNamesAreLeftOutOnSave) {
  // 70 characters do not fit the 64-byte background field, nor 600 the 512-byte voice field.
  engine::BGNameStore(std::string(70, 'Z').c_str());
  exec::ExVoiceName = std::string(600, 'V');
  exec::ExVoiceKind = 2;
  exec::ExState s;
  plat::headless::BoxRecordsClear();
  exec::ExStateSave(0, &s);
  EXPECT_TRUE(SiteBox(exec::kExStateSiteBGName));
  EXPECT_TRUE(SiteBox(exec::kExStateSiteVoiceName));
  // The background falls back to .BLACK at position 0, and the voice's kind is zeroed along with
  // its name, so the record never pairs a kind with a missing name.
  EXPECT_EQ(GStr(s, exec::kExStateBGName), ".BLACK");
  EXPECT_EQ(base::Get32(s.bytes, exec::kExStateBGPos), 0u);
  EXPECT_EQ(base::Get32(s.bytes, exec::kExStateVoiceKind), 0u);
  EXPECT_EQ(GStr(s, exec::kExStateVoiceName), "");
  exec::SelectStateReset(0);
}

// A colour background is stored by name and set again by name.
TEST_F(SnapTest, ColourBackgroundByName) {
  ASSERT_EQ(Go("BGLoad 33, \".rgb1,2,3\"\n70\n"), 1);
  const exec::ExState& s = saved_;
  EXPECT_EQ(GStr(s, exec::kExStateBGName), ".rgb1,2,3");
  // The background is cleared first, so the name and colour checked below come from the record.
  engine::BGClear(0, 0);
  exec::ExStateLoad(0, &s);
  EXPECT_STREQ(engine::BGName, ".rgb1,2,3");
  // Red sits in the lowest byte: 1 + (2 << 8) + (3 << 16) = 0x030201.
  EXPECT_EQ(engine::BGColor.load(), 0x030201u);
}

// Which sounds are stored: looping and prepared scenario sounds, not one
// played once, nor the game's.
TEST_F(SnapTest, OnlyLoopingAndPreparedScenarioSoundsAreStored) {
  struct Ch {
    int32_t manage;
    uint32_t flags;
    bool loop;
    uint32_t want;  // the stored flags, 0 = not stored
  };
  // The first two rows differ only in looping, and the second and fourth only in who owns the
  // channel, so each rule is tested on its own.
  const Ch chans[] = {
      {engine::MANAGE_SCENARIO, engine::SNDF_PLAYING, false, 0},
      {engine::MANAGE_SCENARIO, engine::SNDF_PLAYING, true, exec::EXSND_PLAYING | exec::EXSND_LOOP},
      {engine::MANAGE_SCENARIO, engine::SNDF_RESIDENT, false, exec::EXSND_PREPARED},
      {engine::MANAGE_GAME, engine::SNDF_PLAYING, true, 0},
  };
  for (size_t k = 0; k < std::size(chans); ++k) {
    engine::SoundChannel& c = engine::SoundTable[k];
    c.id = engine::ResIdMake(engine::RES_SOUND, 1, uint32_t(k));
    c.type = engine::SOUND_SE;
    c.manageID = chans[k].manage;
    c.flags = chans[k].flags;
    c.volume = 12;
    // A loop start of 0xFFFFFFFF stands for no loop, while 0 loops from the beginning.
    c.mix.loopStart = chans[k].loop ? 0 : 0xFFFFFFFFu;
    std::snprintf(c.name, sizeof c.name, "SE%02zu", k);
  }
  exec::ExState s;
  exec::ExStateSave(0, &s);
  for (size_t k = 0; k < std::size(chans); ++k) {
    const size_t at = exec::kExStateSoundOffset + k * 80;
    // A sound that is not stored leaves its own slot's record empty; later ones do not move up, so
    // channel 1 is still found at byte 80.
    if (!chans[k].want) {
      EXPECT_EQ(base::Get32(s.bytes, at), 0u) << k;
      continue;
    }
    EXPECT_EQ(base::Get32(s.bytes, at), engine::SoundTable[k].id) << k;
    EXPECT_EQ(base::Get32(s.bytes, at + 4), uint32_t(engine::SOUND_SE));
    EXPECT_EQ(base::Get32(s.bytes, at + 8), 12u);
    // The stored flags are the record's own EXSND values, not a copy of the channel's SNDF bits.
    EXPECT_EQ(base::Get32(s.bytes, at + 12), chans[k].want) << k;
    EXPECT_EQ(GStr(s, at + 16), engine::SoundTable[k].name);
  }
  // Removes the hand-filled channels, so the final count covers only what the load leaves behind.
  engine::SoundTableInit();
  // No file to play: the channels are not left taken (every box cancelled).
  plat::headless::BoxScript(std::vector<int>(20, plat::IDCANCEL));
  exec::ExStateLoad(0, &s);
  plat::headless::BoxScript({});
  EXPECT_EQ(engine::SoundCount(engine::MANAGE_SCENARIO), 0);
}

// A sprite that takes its bitmap's size keeps its mask after a load.
TEST_F(SnapTest, SizeFromBitmapSpriteKeepsItsMask) {
  const uint32_t sp = engine::SprtCreateInLayer(0, engine::MANAGE_SCENARIO, engine::OWNER_SPRT, "PAT", 0, 7, 0, 3, 4,
                                                -1, -1, 0, 0, 0, 0);
  ASSERT_NE(sp, 0u);
  ASSERT_EQ(engine::SprtSlotGet(sp)->maskUsed, 1);
  exec::ExState s;
  exec::ExStateSave(0, &s);
  // Word 20 records that the mask is in use. It has to be stored separately, because the source
  // word at 56 is -1 for such a sprite and cannot tell.
  EXPECT_EQ(base::Get32(s.bytes, engine::ResIdSlot(sp) * 64 + 20), 1u);
  EXPECT_EQ(base::Get32(s.bytes, engine::ResIdSlot(sp) * 64 + 56), 0xFFFFFFFFu);
  exec::ExStateLoad(0, &s);
  ASSERT_NE(engine::SprtSlotGet(sp), nullptr);
  EXPECT_EQ(engine::SprtSlotGet(sp)->maskUsed, 1);
  EXPECT_EQ(engine::SprtSlotGet(sp)->sizeFromBitmap, 1);
  EXPECT_EQ(engine::SprtSlotGet(sp)->node.rect.left, 3);
  // Left edge 3 plus PAT's width of 8 gives 11, so the size was taken from the bitmap again.
  EXPECT_EQ(engine::SprtSlotGet(sp)->node.rect.right, 11);
}

}  // namespace
}  // namespace extest
