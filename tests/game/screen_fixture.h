// The base of the screen tests: a fixture of the object tables (the test's
// choice of one) with the recording services of screen_calls.h in place, the
// clock stopped at 5000 ms, the screens' picture folder made and the input at
// rest; the screens' pictures go in by their numbers and their sprites are
// found by them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/inputstate.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "game/core/hooks.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenloop.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "screen_calls.h"

namespace gametest {

// The calls of a screen test's record, with the system menu's: its answers
// are sysMenuAnswers in turn, then sysMenuAnswer.
struct ScreenRecord : ScreenCalls {
  int32_t sysMenus = 0;
  std::vector<int32_t> sysMenuAnswers;
  int32_t sysMenuAnswer = 0;
};

inline int32_t SystemMenuRecorded(plat::Hwnd, int32_t, int32_t) {
  auto* r = static_cast<ScreenRecord*>(ScreenCallsTo());  // ScreenFixture's record is one
  const size_t n = static_cast<size_t>(r->sysMenus++);
  return n < r->sysMenuAnswers.size() ? r->sysMenuAnswers[n] : r->sysMenuAnswer;
}

// The recording services; a test's table starts from them and adds what else
// its screen asks.
constexpr game::ScreenServices RecordedServices() {
  return {.freeze = FreezeRecorded,
          .present = PresentRecorded,
          .sePlay = SePlayRecorded,
          .poll = PollRecorded,
          .systemMenu = SystemMenuRecorded};
}

// Input as the player gives it between polls.
inline void Key(int vk, bool shift = false) { ASSERT_TRUE(engine::KeyDownRecord(vk, 1, shift)); }
inline void Mouse(int32_t x, int32_t y) {
  engine::MouseStageX = x;
  engine::MouseStageY = y;
}

// A script that takes the steps one every other poll from the second, a left
// click with the last when click, and at poll 40 calls atEnd and ends the
// screen.
inline std::function<void(int32_t)> StepScript(std::vector<std::function<void()>> steps, bool click,
                                               std::function<void()> atEnd) {
  return [steps = std::move(steps), click, atEnd = std::move(atEnd)](int32_t poll) {
    const size_t i = static_cast<size_t>(poll / 2 - 1);
    if (poll % 2 == 0 && i < steps.size()) {
      steps[i]();
      if (click && i + 1 == steps.size()) engine::ClickPut(engine::MOUSE_LEFT);
    }
    if (poll == 40) {
      atEnd();
      engine::SysAbortFlag = 1;
    }
  };
}

template <class Base, class Record>
class ScreenFixture : public Base {
  static_assert(std::is_base_of_v<ScreenRecord, Record>);

 protected:
  explicit ScreenFixture(const game::ScreenServices& services) : services_(services) {}

  void SetUp() override {
    Base::SetUp();
    ScreenCallsTo() = &rec_;
    plat::ClockManual(true, 5000);
    ASSERT_TRUE(plat::FolderCreate("Q:\\GRAPHIC\\ZD"));
    game::ScreenServiceTable = &services_;
    engine::InputStateReset();  // the last input at this clock's start
  }
  void TearDown() override {
    game::GameHooksReset();
    plat::ClockManual(false);
    ScreenCallsTo() = nullptr;
    Base::TearDown();
  }

  // The screens' picture n, w x h in one colour.
  void PutPicture(int32_t n, int32_t w, int32_t h, uint32_t rgb) {
    char name[24];
    std::snprintf(name, sizeof name, "ZD/ZD%04d", static_cast<int>(n));
    this->PutSolid(name, w, h, rgb);
  }
  // The sprites made from picture n, in the table's order.
  static std::vector<engine::SprtSlot*> OfPicture(int32_t n) {
    std::vector<engine::SprtSlot*> out;
    const std::string name = game::GamePictureName(n);
    for (auto& s : engine::SprtTable) {
      if (!s.manageID) continue;
      const engine::BitmapSlot* b = engine::BitmapSlotGet(s.bitmapID);
      if (b && name == b->name) out.push_back(&s);
    }
    return out;
  }
  // Those of them that are shown.
  static std::vector<engine::SprtSlot*> Shown(int32_t n) {
    std::vector<engine::SprtSlot*> out;
    for (engine::SprtSlot* s : OfPicture(n))
      if (engine::SprtIsShown(s->id)) out.push_back(s);
    return out;
  }

  Record rec_;

 private:
  const game::ScreenServices& services_;
};

}  // namespace gametest
