// The backlog viewer on the manual clock with scripted input: the composed
// pages, scrolling by keys and wheel, closing with the ring left as it was,
// and a page's voice replayed through the mixer on the headless sink.
#include "game/screen/backlogview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "decor_fixture.h"
#include "engine/freeze.h"
#include "engine/keys.h"
#include "engine/msgglyph.h"
#include "engine/sound_fixture.h"
#include "game/screenframe/screenloop.h"
#include "platform/audio_headless.h"
#include "platform/window.h"
#include "snd/mix.h"

namespace gametest {
namespace {

using namespace game;

std::vector<std::function<void()>>* g_script = nullptr;
int g_polls = 0;
std::vector<engine::PollSound> g_sounds;
const ScreenServices kViewServices{.sePlay = [](plat::Hwnd, engine::PollSound sound) { g_sounds.push_back(sound); },
                                   .poll =
                                       [](plat::Hwnd) {
                                         const size_t n = static_cast<size_t>(g_polls++);
                                         if (g_script && n < g_script->size()) (*g_script)[n]();
                                         if (g_polls > 5000) engine::SysAbortFlag = 1;  // no test hangs
                                       }};

// The scroll buttons' pictures: block k of picture 110 (36 rows each).
constexpr uint32_t BlockColor(int32_t k) { return 0x101010u * static_cast<uint32_t>(k + 1); }
constexpr uint32_t kCursorColor = 0x203040;

// The ring as bytes: every field and the contents of every block.
std::vector<uint8_t> RingBytes() {
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto block = [&](plat::MemHandle h) {
    put(&h, sizeof h);
    const size_t n = h ? plat::MemSize(h) : 0;
    if (const void* p = n ? plat::MemLock(h) : nullptr) {
      put(p, n);
      plat::MemUnlock(h);
    }
  };
  for (const BacklogEntry& e : Backlog.entries) {
    put(&e.flags, 4);
    put(&e.regionCount, 4);
    put(&e.region.rect, sizeof e.region.rect);
    put(e.region.name.data(), e.region.name.size());
    put(&e.charCount, 4);
    block(e.chars);
    put(&e.nameCount, 4);
    block(e.nameChars);
  }
  put(&Backlog.next, 4);
  put(&Backlog.flags, 4);
  return out;
}

class BacklogViewTest : public DecorTest {
 protected:
  void SetUp() override {
    DecorTest::SetUp();
    for (int n : {101, 111, 112}) PutSolid("ZD/ZD0" + std::to_string(n), 20, 20, 0x203040);
    Put("ZD/ZD0110.BMP", enginetest::Bmp24(94, 216, [](int32_t, int32_t y) { return BlockColor(y / 36); }));
    Style(1);
    Backlog.flags |= BACKLOG_RECORDING;
    ScreenServiceTable = &kViewServices;
    g_script = &script_;
    g_polls = 0;
    g_sounds.clear();
  }
  void TearDown() override {
    g_script = nullptr;
    DecorTest::TearDown();
  }
  void Page(const std::string& text) {
    int32_t units = 0;
    engine::MessagePrint(0, exec::ExDefaultWindow, text.c_str(), 0, &units);
  }
  void Clear() { engine::MessageClear(0, exec::ExDefaultWindow, nullptr); }
  // The viewer's window, or null.
  static engine::MessageWindow* ViewWindow() {
    for (int32_t i = 0; i < engine::MessageMax; ++i)
      if ((engine::MessageTable[i].flags & engine::MWF_CREATED) && engine::MessageTable[i].kind == MSGKIND_BACKLOG)
        return &engine::MessageTable[i];
    return nullptr;
  }
  // The composed text of each slot (by the records' rows of 150 pixels).
  static std::vector<std::string> Slots() {
    std::vector<std::string> v(kBacklogViewSlots);
    engine::MessageWindow* w = ViewWindow();
    if (!w) return {};
    for (const auto& r : Records(w->log, w->logCount)) {
      if (r.attr & engine::MCR_CONTROL) continue;
      const size_t slot = r.y / kBacklogPageStep;
      if (slot < v.size()) v[slot] += static_cast<char>(r.code);
    }
    return v;
  }
  static void Key(int vk) { engine::KeyDownRecord(vk, 1, false); }
  static void ShiftKey(int vk) { engine::KeyDownRecord(vk, 1, true); }
  // Pages P1 .. Pn cleared (so stored), then "NOW" on screen; the pages in
  // voiced are recorded with a voice.
  void Pages(int n, std::initializer_list<int> voiced = {}) {
    for (int i = 1; i <= n; ++i) {
      const bool voice = std::find(voiced.begin(), voiced.end(), i) != voiced.end();
      engine::MessageVoiceInfo v{1, 2, "VO1"};
      if (voice) GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_VOICE_BEGIN, reinterpret_cast<intptr_t>(&v));
      Page("P" + std::to_string(i));
      if (voice) GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_VOICE_END, reinterpret_cast<intptr_t>(&v));
      Clear();
    }
    Page("NOW");
  }
  // The shown page the cursor stands beside, -1 none.
  int32_t CursorPage() {
    for (int32_t k = 0; k < 3; ++k)
      if (Pixel(20, kBacklogPageStep * k + 60) == kCursorColor) return k;
    return -1;
  }
  // The picture block the scroll-up (b 0) or scroll-down (b 1) button shows:
  // 0 or 1 disabled, 2 or 3 normal, 4 or 5 hot.
  int32_t ButtonBlock(int32_t b) {
    const uint32_t c = Pixel(400, b == 0 ? 40 : 560);
    return c % 0x101010u == 0 ? static_cast<int32_t>(c / 0x101010u) - 1 : -1;
  }
  void View() { BacklogView(0, exec::ExDefaultWindow, engine::NOTIFY_WAIT1_TICK); }

  std::vector<std::function<void()>> script_;
};

TEST_F(BacklogViewTest, OpensOnAFullRingScrollsAndClosesLeavingTheRingAsItWas) {
  for (int i = 1; i <= 45; ++i) {
    Page("P" + std::to_string(i));
    Clear();
  }
  ASSERT_EQ(Backlog.next, 0);
  Page("NOW");  // on screen, not yet cleared
  const std::vector<uint8_t> before = RingBytes();
  std::map<int, std::vector<std::string>> seen;
  auto look = [&](int at) { return [&seen, at] { seen[at] = Slots(); }; };
  auto nothing = [] {};
  script_ = {look(0),
             [] { Key(engine::VK_UP); },  // page 2 becomes hot
             [] { Key(engine::VK_UP); },
             [] { Key(engine::VK_UP); },  // page 0
             [] { Key(engine::VK_UP); },  // scrolls by one
             nothing,
             look(6),
             [] { engine::WheelPut(plat::TickCount(), 120); },
             nothing,
             look(9),
             [] { Key(engine::VK_HOME); },
             nothing,
             look(12),
             [] { Key(engine::VK_END); },
             nothing,
             look(15),
             [] { Key(engine::VK_ESCAPE); }};
  BacklogView(0, exec::ExDefaultWindow, engine::NOTIFY_WAIT1_TICK);
  // The page on screen is the newest; the ring's oldest page is the one it
  // stands in for, so 45 pages are listed.
  EXPECT_EQ(seen[0], (std::vector<std::string>{"P43", "P44", "P45", "NOW", ""}));
  EXPECT_EQ(seen[6], (std::vector<std::string>{"P42", "P43", "P44", "P45", "NOW"}));
  EXPECT_EQ(seen[9], (std::vector<std::string>{"P41", "P42", "P43", "P44", "P45"}));
  EXPECT_EQ(seen[12], (std::vector<std::string>{"", "P2", "P3", "P4", "P5"}));
  EXPECT_EQ(seen[15], seen[0]);
  EXPECT_EQ(RingBytes(), before);
  EXPECT_EQ(ViewWindow(), nullptr);
  EXPECT_EQ(heads_[20].next, &heads_[21]);  // the dimmer is gone
  // The page still on screen is recorded as usual afterwards.
  Clear();
  EXPECT_EQ(Backlog.next, 1);
}

TEST_F(BacklogViewTest, AnEmptyRingShowsOnlyTheClose) {
  const std::vector<uint8_t> before = RingBytes();
  bool upUsable = true;
  script_ = {[&] { upUsable = Slots() != std::vector<std::string>(kBacklogViewSlots); },
             [] { engine::ClickPut(engine::MOUSE_RIGHT); }};
  BacklogView(0, exec::ExDefaultWindow, engine::NOTIFY_WAIT1_TICK);
  EXPECT_FALSE(upUsable);
  EXPECT_EQ(g_polls, 2);
  EXPECT_EQ(RingBytes(), before);
}

// A scroll button that stops being usable stops being hot: Enter then does
// nothing (no decide sound), and Shift+Tab starts again from the last button.
TEST_F(BacklogViewTest, AScrollButtonThatBecomesDisabledStopsBeingHot) {
  Pages(3);  // four pages: the newest three shown, scroll up usable
  std::vector<int32_t> up, down;
  auto look = [&] {
    up.push_back(ButtonBlock(0));
    down.push_back(ButtonBlock(1));
  };
  script_ = {[] { Key(engine::VK_TAB); },  // no page has a voice: scroll up
             look,
             [] { Key(engine::VK_RETURN); },  // to the top: scroll up is disabled
             look,
             [] { Key(engine::VK_RETURN); },
             look,
             [] { ShiftKey(engine::VK_TAB); },
             look,
             [] { Key(engine::VK_ESCAPE); }};
  View();
  EXPECT_EQ(up, (std::vector<int32_t>{4, 0, 0, 0}));
  EXPECT_EQ(down, (std::vector<int32_t>{1, 3, 3, 5}));
  EXPECT_EQ(g_sounds, (std::vector<engine::PollSound>{engine::SYSSE_HOT, engine::SYSSE_DECIDE, engine::SYSSE_UNHOT,
                                                      engine::SYSSE_HOT, engine::SYSSE_CANCEL}));
}

// Up and Down in one pass: Up alone acts, and Down is not left for later.
TEST_F(BacklogViewTest, UpAndDownTogetherMoveUpOnce) {
  Pages(5);
  std::vector<int32_t> at;
  auto look = [&] { at.push_back(CursorPage()); };
  script_ = {[] { Key(engine::VK_DOWN); },   // page 0
             [] { Key(engine::VK_RIGHT); },  // page 1
             look,
             [] {
               Key(engine::VK_UP);
               Key(engine::VK_DOWN);
             },
             look,
             look,
             look,
             [] { Key(engine::VK_ESCAPE); }};
  View();
  EXPECT_EQ(at, (std::vector<int32_t>{1, 0, 0, 0}));
}

// Up past the first shown page scrolls by one and keeps that page hot, so
// holding Up walks back through the pages without a voice.
TEST_F(BacklogViewTest, UpOnTheFirstPageScrollsAndStaysThere) {
  Pages(5);
  std::vector<std::vector<std::string>> seen;
  std::vector<int32_t> at;
  auto look = [&] {
    seen.push_back(Slots());
    at.push_back(CursorPage());
  };
  script_ = {[] { Key(engine::VK_UP); },  // page 2
             [] { Key(engine::VK_LEFT); },
             [] { Key(engine::VK_UP); },  // page 0
             look,
             [] { Key(engine::VK_UP); },  // scrolls
             look,
             [] { Key(engine::VK_UP); },
             look,
             [] { Key(engine::VK_ESCAPE); }};
  View();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"P3", "P4", "P5", "NOW", ""}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"P2", "P3", "P4", "P5", "NOW"}));
  EXPECT_EQ(seen[2], (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5"}));
  EXPECT_EQ(at, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(g_sounds, (std::vector<engine::PollSound>{engine::SYSSE_HOT, engine::SYSSE_UNHOT, engine::SYSSE_HOT,
                                                      engine::SYSSE_UNHOT, engine::SYSSE_HOT, engine::SYSSE_HOT,
                                                      engine::SYSSE_HOT, engine::SYSSE_CANCEL}));
}

// Up past the first page and Enter on it in one pass: the page acts and the
// scroll still shows.
TEST_F(BacklogViewTest, AScrollAndAnActivationInOnePassBothShow) {
  Pages(5, {4});  // shown: P4 (voiced), P5, NOW
  std::vector<std::string> shown;
  script_ = {[] { Key(engine::VK_UP); },
             [] { Key(engine::VK_UP); },
             [] { Key(engine::VK_UP); },  // P4
             [] {
               Key(engine::VK_UP);
               Key(engine::VK_RETURN);
             },
             [&] { shown = Slots(); },
             [] { Key(engine::VK_ESCAPE); }};
  View();
  EXPECT_EQ(shown, (std::vector<std::string>{"P2", "P3", "P4", "P5", "NOW"}));
  EXPECT_EQ(std::count(g_sounds.begin(), g_sounds.end(), engine::SYSSE_DECIDE), 1);
}

// Page Up and Page Down move by three pages within the list (the decide
// sound each time they can), and leave nothing hot.
TEST_F(BacklogViewTest, PageUpAndPageDownMoveByThreePages) {
  Pages(9);  // ten pages, top 7
  std::vector<std::vector<std::string>> seen;
  std::vector<int32_t> at;
  auto look = [&] {
    seen.push_back(Slots());
    at.push_back(CursorPage());
  };
  auto key = [](int vk) { return [vk] { Key(vk); }; };
  script_ = {look,
             key(engine::VK_DOWN),  // page 0 hot; Page Up forgets it
             key(engine::VK_PRIOR),
             look,
             key(engine::VK_PRIOR),
             look,
             key(engine::VK_PRIOR),
             look,
             key(engine::VK_PRIOR),  // at the top: nothing
             look,
             key(engine::VK_NEXT),
             look,
             key(engine::VK_NEXT),
             key(engine::VK_NEXT),
             look,
             key(engine::VK_NEXT),  // at the bottom: nothing
             look,
             key(engine::VK_ESCAPE)};
  View();
  using Shown = std::vector<std::string>;
  const Shown top7{"P7", "P8", "P9", "NOW", ""}, top0{"", "P1", "P2", "P3", "P4"};
  const std::vector<Shown> want{top7,
                                {"P4", "P5", "P6", "P7", "P8"},
                                {"P1", "P2", "P3", "P4", "P5"},
                                top0,
                                top0,
                                {"P3", "P4", "P5", "P6", "P7"},
                                top7,
                                top7};
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(seen[i], want[i]) << i;
  EXPECT_EQ(at, std::vector<int32_t>(want.size(), -1));
  EXPECT_EQ(std::count(g_sounds.begin(), g_sounds.end(), engine::SYSSE_DECIDE), 6);
}

// Tab and Shift+Tab go through the usable targets among the shown pages
// (those with a voice) and the scroll buttons, to none past either end.
TEST_F(BacklogViewTest, TabAndShiftTabGoThroughTheVoicedPagesAndTheButtons) {
  Pages(2, {2});  // P1, P2 (voiced), NOW: all shown, both scroll buttons disabled
  std::vector<std::tuple<int32_t, int32_t, int32_t>> seen;  // cursor, up, down
  auto look = [&] { seen.emplace_back(CursorPage(), ButtonBlock(0), ButtonBlock(1)); };
  script_ = {[] { Key(engine::VK_TAB); },      look, [] { Key(engine::VK_TAB); },      look,
             [] { ShiftKey(engine::VK_TAB); }, look, [] { ShiftKey(engine::VK_TAB); }, look,
             [] { Key(engine::VK_ESCAPE); }};
  View();
  using T = std::tuple<int32_t, int32_t, int32_t>;
  EXPECT_EQ(seen, (std::vector<T>{T{1, 0, 1}, T{-1, 0, 1}, T{1, 0, 1}, T{-1, 0, 1}}));
}

TEST_F(BacklogViewTest, TabReachesTheScrollButtonsWhenTheyAreUsable) {
  Pages(5, {5});  // shown: P4, P5 (voiced), NOW; scroll up usable
  std::vector<std::tuple<int32_t, int32_t, int32_t>> seen;
  auto look = [&] { seen.emplace_back(CursorPage(), ButtonBlock(0), ButtonBlock(1)); };
  auto key = [](int vk, bool shift) { return [vk, shift] { shift ? ShiftKey(vk) : Key(vk); }; };
  script_ = {key(engine::VK_TAB, false), look, key(engine::VK_TAB, false), look, key(engine::VK_TAB, false),   look,
             key(engine::VK_TAB, true),  look, key(engine::VK_TAB, true),  look, key(engine::VK_ESCAPE, false)};
  View();
  using T = std::tuple<int32_t, int32_t, int32_t>;
  EXPECT_EQ(seen, (std::vector<T>{T{1, 2, 1}, T{-1, 4, 1}, T{-1, 2, 1}, T{-1, 4, 1}, T{1, 2, 1}}));
}

// The composed pages never write past the window's log block, whatever its
// recorded capacity says.
TEST_F(BacklogViewTest, TheComposedPagesFitTheWindowsLogBlock) {
  Pages(5);
  uint32_t count = 0;
  size_t room = 0;
  std::vector<std::string> shown;
  script_ = {[] {
               engine::MessageWindow* w = ViewWindow();
               ASSERT_NE(w, nullptr);
               ASSERT_GT(w->logCapacity, 6u);
               ASSERT_NE(plat::MemReAlloc(w->log, 6 * engine::kMessageCharRecSize, 0), 0u);
             },
             [] { Key(engine::VK_HOME); },
             [&] {
               engine::MessageWindow* w = ViewWindow();
               count = w->logCount;
               room = plat::MemSize(w->log) / engine::kMessageCharRecSize;
               shown = Slots();
             },
             [] { Key(engine::VK_ESCAPE); }};
  View();
  EXPECT_EQ(room, 6u);
  EXPECT_EQ(count, 6u);
  // The first records of the composed pages, in order, from P1's.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], "");
  EXPECT_EQ(shown[1].substr(0, 2), "P1");
}

// ---- the replay through the mixer -----------------------------------------------------

// The voices playing when the screen was last frozen: at the close, the last
// freeze.
int32_t g_voicesAtFreeze = -1;
const ScreenServices kReplayServices{.freeze =
                                         [](plat::Hwnd) {
                                           g_voicesAtFreeze = engine::SoundVoiceCountGet();
                                           return engine::ScreenFreeze();
                                         },
                                     .sePlay = kViewServices.sePlay,
                                     .poll = kViewServices.poll};

class BacklogReplayTest : public BacklogViewTest {
 protected:
  void SetUp() override {
    BacklogViewTest::SetUp();
    ScreenServiceTable = &kReplayServices;
    g_voicesAtFreeze = -1;
    plat::MainThreadSet();
    plat::WindowProcSet(soundtest::SoundProc, nullptr);
    soundtest::TestSoundMutex() = plat::MutexCreate();
    engine::SoundMutexHook = [] { return soundtest::TestSoundMutex(); };
    plat::headless::AudioSinkSetDevices(1);
    plat::headless::AudioSinkFailOpen(plat::AUDIO_OK);
    std::filesystem::create_directories(dir_.File("VOICE"));
    engine::SysFolders.voiceLooseFolder = "Q:\\VOICE";
    engine::VoiceOff = 0;
    engine::SoundTableInit();
    plat::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    ASSERT_EQ(snd::MixOpen(kSoundWnd, snd::MIX_DEFAULT_DEVICE, &f, plat::kWaveFormatExSize), 1);
    ASSERT_TRUE(plat::headless::AudioSinkWaitQueued(snd::MIX_BUFFER_COUNT));
    plat::headless::AudioSinkTakePlayed();
    ASSERT_TRUE(qztest::WriteFile(dir_.File("VOICE/VO1.WAV"),
                                  soundtest::Riff(soundtest::Fmt(1, 2, 44100, 16), soundtest::Samples(44100, 500))));
  }
  void TearDown() override {
    engine::VoiceStopAll();
    snd::MixClose();
    plat::MainPump();
    engine::SoundTableInit();
    engine::SoundMutexHook = nullptr;
    plat::MutexDestroy(soundtest::TestSoundMutex());
    soundtest::TestSoundMutex() = nullptr;
    BacklogViewTest::TearDown();
  }
  static constexpr plat::Hwnd kSoundWnd = 0x55;
};

TEST_F(BacklogReplayTest, ClickingAVoicedPageReplaysItsVoice) {
  Page("A");
  Clear();
  engine::MessageVoiceInfo v{1, 2, "VO1"};
  GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_VOICE_BEGIN, reinterpret_cast<intptr_t>(&v));
  Page("B");
  GameNotifyProc(0, exec::ExDefaultWindow, engine::NOTIFY_VOICE_END, reinterpret_cast<intptr_t>(&v));
  Clear();
  ASSERT_EQ(Backlog.entries[1].regionCount, 1);
  int32_t voices = -1, silent = -1;
  std::vector<int16_t> heard;
  script_ = {[] {  // page 0 ("A", no voice): a click does nothing
               engine::MouseStageX = 400;
               engine::MouseStageY = 100;
             },
             [] { engine::ClickPut(engine::MOUSE_LEFT); },
             [&] { silent = engine::SoundVoiceCountGet(); },
             [] {  // page 1 ("B", voiced)
               engine::MouseStageX = 400;
               engine::MouseStageY = 250;
             },
             [] { engine::ClickPut(engine::MOUSE_LEFT); },
             [&] {
               voices = engine::SoundVoiceCountGet();
               std::vector<uint8_t> bytes;
               for (uint32_t i = 0; i < snd::MIX_BUFFER_COUNT + 1; ++i) plat::headless::AudioSinkPlay(&bytes);
               heard = soundtest::AsSamples(bytes);
             },
             [] { Key(engine::VK_ESCAPE); }};
  BacklogView(0, exec::ExDefaultWindow, engine::NOTIFY_WAIT1_TICK);
  EXPECT_EQ(silent, 0);
  EXPECT_EQ(voices, 1);
  size_t loud = 0;
  for (int16_t s : heard) loud += s != 0;
  EXPECT_GT(loud, 1000u);  // the voice's samples reached the sink (after the buffers queued before it)
  EXPECT_EQ(engine::SoundVoiceCountGet(), 0);  // stopped on closing
  EXPECT_EQ(g_voicesAtFreeze, 0);              // before the close began
}

}  // namespace
}  // namespace gametest
