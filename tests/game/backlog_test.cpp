// Backlog recording through the notification procedure: pages of the default
// message window with their names and voice regions go into the 45-page
// ring when they are cleared.
#include "game/core/backlog.h"

#include <gtest/gtest.h>

#include <string>

#include "base/globalmem.h"
#include "decor_fixture.h"
#include "engine/msgglyph.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "support/testutil.h"

namespace gametest {
namespace {

using namespace game;

class BacklogTest : public DecorTest {
 protected:
  void SetUp() override {
    DecorTest::SetUp();
    Style(1);
    Backlog.flags |= BACKLOG_RECORDING;
    plat::headless::BoxRecordsClear();
  }
  void Page(const std::string& text) {
    int32_t units = 0;
    engine::MessagePrint(0, exec::ExDefaultWindow, text.c_str(), 0, &units);
  }
  void Clear() { engine::MessageClear(0, exec::ExDefaultWindow, nullptr); }
  void Voice(uint32_t code, const char* name) {
    engine::MessageVoiceInfo v{1, 2, name};
    GameNotifyProc(0, exec::ExDefaultWindow, code, reinterpret_cast<intptr_t>(&v));
  }
  // The text of an entry's character records.
  static std::string Text(const BacklogEntry& e) {
    std::string s;
    for (const auto& r : Records(e.chars, static_cast<uint32_t>(e.charCount)))
      if (!(r.attr & engine::MCR_CONTROL)) s += static_cast<char>(r.code);
    return s;
  }
  static size_t BoxesWith(const char* utf8) {
    size_t n = 0;
    for (auto& b : plat::headless::BoxRecords()) n += b.text.find(qztest::Sjis(utf8)) != std::string::npos;
    return n;
  }
};

TEST_F(BacklogTest, FortySixPagesKeepTheLastFortyFive) {
  for (int i = 1; i <= 46; ++i) {
    Page("P" + std::to_string(i));
    Clear();
  }
  EXPECT_EQ(Backlog.next, 1);
  EXPECT_TRUE(Backlog.flags & BACKLOG_HAS_ENTRIES);
  EXPECT_EQ(Text(Backlog.entries[0]), "P46");  // the oldest was overwritten
  EXPECT_EQ(Text(Backlog.entries[1]), "P2");
  EXPECT_EQ(Text(Backlog.entries[44]), "P45");
  for (const BacklogEntry& e : Backlog.entries) {
    EXPECT_TRUE(BacklogEntryUsed(e));
    EXPECT_EQ(e.flags, 0u);
    EXPECT_EQ(e.regionCount, 0);  // no voice
  }
  BacklogRingClear();  // the scenario's BacklogClear
  EXPECT_EQ(Backlog.next, 0);
  EXPECT_FALSE(Backlog.flags & BACKLOG_HAS_ENTRIES);
  EXPECT_TRUE(Backlog.flags & BACKLOG_RECORDING);  // the scenario's switch stays
  for (const BacklogEntry& e : Backlog.entries) EXPECT_FALSE(BacklogEntryUsed(e));
}

TEST_F(BacklogTest, AnEmptyPageIsNotRecordedAndDoesNotMoveTheIndex) {
  Page("A");
  Clear();
  ASSERT_EQ(Backlog.next, 1);
  BacklogPageClear(0, exec::ExDefaultWindow);  // the log is empty now
  Clear();
  EXPECT_EQ(Backlog.next, 1);
  EXPECT_FALSE(BacklogEntryUsed(Backlog.entries[1]));
  // Off, or another window: nothing.
  BacklogRecordingSet(0);
  Page("B");
  Clear();
  EXPECT_EQ(Backlog.next, 1);
  EXPECT_EQ(BacklogRecordingSet(-1), 0);
  EXPECT_EQ(BacklogRecordingSet(1), 0);
  EXPECT_EQ(BacklogRecordingSet(-1), 1);
}

TEST_F(BacklogTest, TwoVoicesOnOnePageKeepTheFirstRegion) {
  engine::SysFlags = engine::SysFlags.load() | engine::SYSF_DEBUG;
  Voice(engine::NOTIFY_VOICE_BEGIN, "V1");
  Page("AB");
  Voice(engine::NOTIFY_VOICE_END, "v1");  // the case does not matter
  Voice(engine::NOTIFY_VOICE_BEGIN, "V2");
  Page("CD");
  Voice(engine::NOTIFY_VOICE_END, "V2");
  EXPECT_EQ(BoxesWith("メッセージ音声領域バッファが一杯です。"), 1u);
  Clear();
  const BacklogEntry& e = Backlog.entries[0];
  EXPECT_EQ(Text(e), "ABCD");
  ASSERT_EQ(e.regionCount, 1);
  EXPECT_STREQ(e.region.name.data(), "V1");
  // The region is the area the first voice's text covered: two half cells.
  EXPECT_EQ(e.region.rect.right - e.region.rect.left, 30);
  EXPECT_GT(e.region.rect.bottom, e.region.rect.top);
  EXPECT_EQ(VoiceRegion.count, 0);
}

TEST_F(BacklogTest, APageClearedWhileItsVoicePlaysKeepsTheRegion) {
  Voice(engine::NOTIFY_VOICE_BEGIN, "V7");
  Page("A");
  Clear();
  ASSERT_EQ(Backlog.entries[0].regionCount, 1);
  EXPECT_STREQ(Backlog.entries[0].region.name.data(), "V7");
  EXPECT_STREQ(VoiceRegion.currentVoice.data(), "V7");  // still playing
  // Its end under another name: the program error box and no region.
  Page("B");
  Voice(engine::NOTIFY_VOICE_END, "OTHER");
  EXPECT_EQ(BoxesWith("※プログラムエラーです。"), 1u);
  EXPECT_EQ(VoiceRegion.currentVoice[0], 0);
  Clear();
  EXPECT_EQ(Backlog.entries[1].regionCount, 0);
}

TEST_F(BacklogTest, TheSpeakersNameIsRecordedWithThePage) {
  SpeakerPlateShow(0, "Taro");
  Page("Hi");
  Clear();
  const BacklogEntry& e = Backlog.entries[0];
  EXPECT_EQ(e.nameCount, 5);  // four letters and the end record
  std::string name;
  for (const auto& r : Records(e.nameChars, static_cast<uint32_t>(e.nameCount)))
    if (!(r.attr & engine::MCR_CONTROL)) name += static_cast<char>(r.code);
  EXPECT_EQ(name, "Taro");
}

TEST_F(BacklogTest, EntryStoreClampsTheRegionCountAndKeepsTheEntryOnFailure) {
  Page("XYZ");
  engine::MessageWindow* w = engine::MessageSlotGet(exec::ExDefaultWindow);
  ASSERT_NE(w, nullptr);
  VoiceRegionRec regions[1]{};
  regions[0].rect = {1, 2, 3, 4};
  BacklogEntry e{};
  e.regionCount = 0;
  ASSERT_EQ(BacklogEntryStore(0, &e, 7, regions, static_cast<int32_t>(w->logCount), w->log, 0, 0), 1);
  EXPECT_EQ(e.regionCount, 1);
  EXPECT_EQ(e.region.rect.bottom, 4);
  EXPECT_EQ(e.nameChars, 0u);
  EXPECT_EQ(Text(e), "XYZ");
  EXPECT_NE(e.chars, w->log);  // a copy
  const plat::MemHandle kept = e.chars;
  // Nothing to copy: the entry stays as it was.
  EXPECT_EQ(BacklogEntryStore(0, &e, 0, nullptr, 0, w->log, 0, 0), 0);
  EXPECT_EQ(BacklogEntryStore(0, &e, 0, nullptr, 3, 0, 0, 0), 0);
  EXPECT_EQ(e.chars, kept);
  EXPECT_EQ(BacklogEntryStore(0, &e, -3, regions, 1, w->log, 0, 0), 1);
  EXPECT_EQ(e.regionCount, 0);
  base::GlobalFreeAll(e.chars);
  // A region index past the one record is refused.
  EXPECT_EQ(VoiceRegionAdd(0, 1, &regions[0].rect, "X"), -1);
  EXPECT_EQ(VoiceRegionAdd(0, -1, &regions[0].rect, "X"), -1);
  EXPECT_EQ(VoiceRegionAdd(0, 0, &regions[0].rect, "X"), 1);
}

}  // namespace
}  // namespace gametest
