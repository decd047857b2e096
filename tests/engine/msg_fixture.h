// The object-table stage with a message-window table of 12 records, a 16 x 16
// cell font record (no glyphs: layout is not drawn here) and a notification
// recorder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/settings.h"
#include "engine/syssync.h"
#include "gfx/glyph.h"
#include "platform/headless/font_fake.h"
#include "restable_fixture.h"

namespace enginetest {

struct NotifyCall {
  uint32_t id, code;
  intptr_t info;
};

class MsgTest : public ObjTest {
 protected:
  void SetUp() override {
    ObjTest::SetUp();
    table_.assign(12, engine::MessageWindow{});
    engine::MessageTableConfigReset();
    engine::MessageTableSet(table_.data(), 12);
    engine::MessageTableInit();
    font_ = gfx::GlyphFont{};
    font_.cellHeight = 16;
    font_.dbWidth = 16;
    font_.sbWidth = 8;
    Calls().clear();
    Answer() = 0;
  }
  void TearDown() override {
    engine::EngineHooksReset();
    engine::MessageDeleteAll(0);
    engine::MessageTableConfigReset();
    engine::MessageMutexPoolFree();
    plat::MutexDestroy(engine::MessageTableMutex.exchange(nullptr));
    table_.clear();
    ObjTest::TearDown();
  }

 public:
  static std::vector<NotifyCall>& Calls() {
    static std::vector<NotifyCall> v;
    return v;
  }
  static uint32_t& Answer() {
    static uint32_t a = 0;
    return a;
  }
  static uint32_t Recorder(plat::Hwnd, uint32_t id, uint32_t code, intptr_t info) {
    Calls().push_back({id, code, info});
    return Answer();
  }
  static std::vector<uint32_t> Codes() {
    std::vector<uint32_t> v;
    for (auto& c : Calls()) v.push_back(c.code);
    return v;
  }

 protected:
  // A window of the test font: text white on a blue back, back plate green.
  engine::ResID Make(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags = 0, uint32_t plate = 0x0000FF00u) {
    return engine::MessageCreate(0, flags, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0xFF0000), x,
                                 y, w, h, &font_, plate);
  }
  engine::MessageWindow* Win(engine::ResID id) { return engine::MessageSlotGet(id); }
  // Puts a pixel (0x00RRGGBB) into a window's text surface at window point (x, y).
  void Ink(engine::ResID id, int32_t x, int32_t y, uint32_t rgb) {
    engine::MessageWindow* w = Win(id);
    gfx::BmpPixels px(&w->bitmap);
    uint8_t* p = px.data() + static_cast<size_t>(y + 8) * w->bitmap.stride + static_cast<size_t>(x + 8) * 3;
    p[0] = static_cast<uint8_t>(rgb);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb >> 16);
  }

  std::vector<engine::MessageWindow> table_;
  gfx::GlyphFont font_{};
};

}  // namespace enginetest

// Text drawing with real fonts of the fake rasteriser: an 8-pixel font (cell
// 8 x 8, half width 4) and a 4-pixel ruby font, the text engine's hooks
// filled, MessageDrawMutex made, the message speed at its start, "slow"
// (60 ms).

namespace enginetest {

class GlyphTest : public MsgTest {
 protected:
  void SetUp() override {
    MsgTest::SetUp();
    plat::headless::FontFakeInstall();
    engine::MessageDrawMutex.store(plat::MutexCreate());
    engine::MessageTextInit();
    f8_ = MakeFont(8);
    f4_ = MakeFont(4);
  }
  void TearDown() override {
    engine::MessageDeleteAll(0);
    engine::MessageTempFontFree(f8_);
    engine::MessageTempFontFree(f4_);
    plat::MutexDestroy(engine::MessageDrawMutex.exchange(nullptr));
    plat::headless::FontFakeRemove();
    MsgTest::TearDown();
  }
  static gfx::GlyphFont* MakeFont(int32_t n) {
    plat::LogFont lf;
    lf.height = -n;
    lf.width = n / 2;
    std::snprintf(lf.faceName, sizeof lf.faceName, "FakeFace");
    gfx::GlyphFont* f = nullptr;
    EXPECT_EQ(gfx::FntCreate(0, &f, 0, &lf, n, n), 1);
    return f;
  }
  // A window of the 8-pixel font: white text on blue, no back plate.
  engine::ResID MakeText(int32_t w, int32_t h, uint32_t flags = 0) {
    return engine::MessageCreate(0, flags, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0xFF0000), 0,
                                 0, w, h, f8_, engine::MSG_NO_BACKPLATE);
  }
  // A bitmap pixel (margin included) as 0x00RRGGBB.
  uint32_t Px(engine::ResID id, int32_t bx, int32_t by) {
    engine::MessageWindow* w = Win(id);
    gfx::BmpPixels px(&w->bitmap);
    const uint8_t* p = px.data() + static_cast<size_t>(by) * w->bitmap.stride + static_cast<size_t>(bx) * 3;
    return p[0] | p[1] << 8 | p[2] << 16;
  }
  std::vector<uint32_t> Pixels(engine::ResID id) {
    engine::MessageWindow* w = Win(id);
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < w->bitmap.height; ++y)
      for (int32_t x = 0; x < w->bitmap.width; ++x) v.push_back(Px(id, x, y));
    return v;
  }
  static std::vector<engine::MessageCharRec> Records(plat::MemHandle log, uint32_t count) {
    std::vector<engine::MessageCharRec> v(count);
    auto* p = static_cast<const uint8_t*>(plat::MemLock(log));
    for (uint32_t i = 0; i < count; ++i) engine::MessageCharRecRead(p + i * 12, &v[i]);
    plat::MemUnlock(log);
    return v;
  }
  std::vector<engine::MessageCharRec> Log(engine::ResID id) { return Records(Win(id)->log, Win(id)->logCount); }
  // Draws at the window's text-area origin with its own pitches.
  const char* Draw(engine::ResID id, const std::string& sjis, int32_t animate = 0, int32_t wrap = 1, uint32_t extra = 0,
                   int32_t* units = nullptr) {
    engine::MessageWindow* w = Win(id);
    text_ = sjis;
    return engine::MessageTextDraw(0, id, w->flags | extra, 0, 0, w->pitchW, w->pitchH, text_.c_str(), units, animate,
                                   1, wrap);
  }

  gfx::GlyphFont* f8_ = nullptr;
  gfx::GlyphFont* f4_ = nullptr;
  std::string text_;
};

}  // namespace enginetest

// The message flow on top of text drawing: a notification hook that records
// every call and lets a test react to it (click, press a key, quit), user
// input allowed to end waits, the auto waits and the one-shot settings reset.

#include <functional>

#include "engine/hooks.h"
#include "engine/msgflow.h"
#include "engine/wait.h"

namespace enginetest {

class FlowTest : public GlyphTest {
 protected:
  void SetUp() override {
    GlyphTest::SetUp();
    engine::MessageFlowInit();
    engine::InputSkipEnable = 1;
    engine::AutoWaitBase = 1000;
    engine::AutoWaitChar = 50;
    engine::MessageCharDelay = 0;
    // No mixer here: voices and sound effects are switched off and so
    // start no channel (0), as a voice that cannot play.
    engine::VoiceOff = 1;
    engine::SEOff = 1;
    React() = nullptr;
    Seens().clear();
    engine::NotifyHook = Hook;
  }
  void TearDown() override {
    engine::EngineHooksReset();
    React() = nullptr;
    engine::MessageFlowInit();
    GlyphTest::TearDown();
  }

 public:
  using Reaction = std::function<uint32_t(uint32_t id, uint32_t code, intptr_t info)>;
  static Reaction& React() {
    static Reaction r;
    return r;
  }
  // Copies of the records the calls pointed at (they live only for the call).
  struct Seen {
    uint32_t id, code;
    engine::ClickWaitCtx ctx;        // the wait and choice codes
    engine::MessageVoiceInfo voice;  // the voice codes (fileName copied to file)
    std::string file;
  };
  static std::vector<Seen>& Seens() {
    static std::vector<Seen> v;
    return v;
  }
  static uint32_t Hook(plat::Hwnd, uint32_t id, uint32_t code, intptr_t info) {
    Calls().push_back({id, code, info});
    Seen s{id, code, {}, {}, {}};
    if (code == engine::NOTIFY_VOICE_BEGIN || code == engine::NOTIFY_VOICE_END) {
      s.voice = *reinterpret_cast<engine::MessageVoiceInfo*>(info);
      s.file = s.voice.fileName ? s.voice.fileName : "";
    } else if (((code >= engine::NOTIFY_WAIT1_BEGIN && code <= engine::NOTIFY_CHOICE_POLL) ||
                (code >= engine::NOTIFY_TIMEWAIT_BEGIN && code <= engine::NOTIFY_TIMEWAIT_END)) &&
               info) {
      s.ctx = *reinterpret_cast<engine::ClickWaitCtx*>(info);
    }
    const uint32_t r = React() ? React()(id, code, info) : 0;
    Seens().push_back(s);
    return r;
  }
  // Clicks at every tick of a click wait.
  static uint32_t ClickOnTicks(uint32_t, uint32_t code, intptr_t) {
    if (code == engine::NOTIFY_WAIT0_TICK || code == engine::NOTIFY_WAIT1_TICK || code == engine::NOTIFY_WAIT2_TICK ||
        code == engine::NOTIFY_WAIT3_TICK)
      engine::ClickPut(engine::MOUSE_LEFT);
    return 0;
  }
  static size_t Count(uint32_t code) {
    size_t n = 0;
    for (auto& c : Calls()) n += c.code == code;
    return n;
  }
};

}  // namespace enginetest
