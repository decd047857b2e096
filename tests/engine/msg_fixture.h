// The object-table stage with a message-window table of 12 records, a 16 x 16
// cell font record (no glyphs: layout is not drawn here) and a notification
// recorder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "gfx/glyph.h"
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
    engine::MessageTableSet(table_.data(), 12);
    engine::MessageTableInit();
    engine::MessageTextAttrDefault = 0;
    engine::MessageTextDrawHook = nullptr;
    engine::MessageLogDrawHook = nullptr;
    font_ = gfx::GlyphFont{};
    font_.cellHeight = 16;
    font_.dbWidth = 16;
    font_.sbWidth = 8;
    Calls().clear();
    Answer() = 0;
  }
  void TearDown() override {
    engine::NotifyHook = nullptr;
    engine::MessageDeleteAll(0);
    engine::MessageTextDrawHook = nullptr;
    engine::MessageLogDrawHook = nullptr;
    engine::MessageTableSet(nullptr, 0);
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
  engine::ResID Make(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags = 0x10,
                     uint32_t plate = 0x0000FF00u) {
    return engine::MessageCreate(0, flags, 0, engine::MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0xFF0000),
                                 x, y, w, h, &font_, plate);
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
