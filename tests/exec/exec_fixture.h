// Shared fixture of the executor tests: a clean engine state on the headless
// back end, scenarios assembled from text into a loose scenario folder, and
// test-side writers of the read-text log and the system save file built from
// their byte layouts.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "engine/arcsearch.h"
#include "engine/fixture.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "exec/exec.h"
#include "exec/execstate.h"
#include "exec/exstate.h"
#include "exec/hooks.h"
#include "exec/readlog.h"
#include "exec/sysdata.h"
#include "gfx/glyph.h"
#include "message_rig.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/headless/font_fake.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scn/scn.h"
#include "scn_asm.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

namespace extest {

using qztest::Sjis;

inline std::vector<uint8_t> Asm(const std::string& text) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(qztool::ScnAssemble(text, "T.TXT", image, error)) << error;
  return image;
}

// ---- the read-text log, written from its layout -------------------------

struct LogRec {
  uint32_t stampLo, stampHi, bitCount;
  std::string name;
  std::vector<uint8_t> bits;
};

inline std::vector<uint8_t> LogHeader(const std::string& text = "CORAL_QUIZ Log.Ver 1.0") {
  std::vector<uint8_t> h(32, 0);
  std::memcpy(h.data(), text.data(), std::min<size_t>(text.size(), 31));
  return h;
}

inline void LogRecord(std::vector<uint8_t>& f, const LogRec& r) {
  base::Append32(f, r.stampLo);
  base::Append32(f, r.stampHi);
  base::Append32(f, r.bitCount);
  base::Append32(f, static_cast<uint32_t>(r.name.size()));
  f.insert(f.end(), r.name.begin(), r.name.end());
  f.push_back(0);
  f.insert(f.end(), r.bits.begin(), r.bits.end());
}

inline std::vector<uint8_t> LogFileBytes(const std::vector<LogRec>& recs) {
  std::vector<uint8_t> f = LogHeader();
  for (const LogRec& r : recs) LogRecord(f, r);
  f.insert(f.end(), 16, 0);
  return f;
}

// ---- the system save file, written from its layout ----------------------

constexpr size_t kAreaA = 256, kAreaB = 256, kVars = 256, kSlots = 30, kPayload = 168;
constexpr size_t kOffB = kAreaA, kOffV = kAreaA + kAreaB, kOffS = kOffV + 4 * kVars;
constexpr size_t kAreaSize = kOffS + kSlots * (16 + kPayload);  // 7056

inline uint32_t WordSum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i + 4 <= n; i += 4)
    s += p[i] | p[i + 1] << 8 | p[i + 2] << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
  return s;
}

struct SlotRec {
  uint16_t magic = 1, year = 2024;
  uint8_t month = 5, day = 6, weekday = 1, hour = 7, minute = 8, second = 9;
  uint16_t ms = 10;
  std::vector<uint8_t> payload = std::vector<uint8_t>(kPayload, 0);
  int sumDelta = 0;  // added to the right sum to make a wrong one
};

inline void SlotPut(std::vector<uint8_t>& area, size_t slot, const SlotRec& s) {
  std::vector<uint8_t> b;
  base::Append16(b, s.magic);
  base::Append16(b, s.year);
  b.push_back(s.month);
  b.push_back(s.day);
  b.push_back(s.weekday);
  b.push_back(s.hour);
  b.push_back(s.minute);
  b.push_back(s.second);
  base::Append16(b, s.ms);
  base::Append32(b, WordSum(s.payload.data(), kPayload) + static_cast<uint32_t>(s.sumDelta));
  b.insert(b.end(), s.payload.begin(), s.payload.end());
  std::memcpy(area.data() + kOffS + slot * (16 + kPayload), b.data(), b.size());
}

inline std::vector<uint8_t> SavFileBytes(const std::vector<uint8_t>& area) {
  std::vector<uint8_t> f(28, 0);
  const char* h = "CORAL_QUIZ Save 1.1";
  std::memcpy(f.data(), h, std::strlen(h));
  base::Append32(f, WordSum(area.data(), area.size()));
  f.insert(f.end(), area.begin(), area.end());
  return f;
}

// ---- the fixture ---------------------------------------------------------

struct Call {
  int32_t code;
  int32_t read;  // ExCurrentRead when the hook saw it
  int32_t pc;
};

class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec::ExecHooksReset();
    exec::ExecStateReset();
    plat::ConsoleEchoReset();  // a line an earlier test printed is printed again
    enginetest::EngineUp();
    enginetest::EngineGroupsReset();
    MessagesUp();
    live_ = plat::MemLiveCount();
    plat::DriveSet('Q', dir_.path());
    std::filesystem::create_directories(dir_.File("SCN"));
    exec::ScenarioLooseFolder = "Q:\\SCN";
    qztest::ConfigChange([&](engine::GameConfig& config) { config.startupScenario.clear(); });
    std::filesystem::remove(exec::SettingsPath("COQZ.LOG"));
    std::filesystem::remove(exec::SettingsPath("COQZ.LOG.BAD"));
    std::filesystem::remove(exec::SettingsPath("COQZ.SAV"));
    std::filesystem::remove(exec::SettingsPath("COQZ.SAV.bak"));
    Current() = this;
  }
  void TearDown() override {
    Current() = nullptr;
    exec::ReadLogRelease(0);
    exec::ExecHooksReset();
    scn::ScnTerm();
    MessagesDown();
    exec::ExecStateReset();
    plat::DriveSet('Q', "");
    enginetest::EngineGroupsReset();
    enginetest::EngineDown();
  }
  // The message-window table as start-up makes it, with no default window.
  void MessagesUp() {
    EXPECT_EQ(MessageRigUp(windows_, font_), 1);
    exec::ExSessionReset();
  }
  void MessagesDown() {
    MessageRigDown(windows_, font_);
    engine::EngineHooksReset();
    exec::ExSessionReset();
  }
  static ExecTest*& Current() {
    static ExecTest* t = nullptr;
    return t;
  }

  // Start-up and the VM over a 64-byte common area with the game's sizes.
  void Start(scn::ScnCallbackProc hook = nullptr) {
    ASSERT_EQ(exec::ExStartup(), 1);
    ASSERT_EQ(exec::ExInit(7, 1, 64, 8, hook, 2048, 256, 2048, 0, 30, 168), 1);
  }
  // A scenario file in the loose folder.
  void Add(const std::string& name, const std::string& text) {
    ASSERT_TRUE(qztest::WriteFile(dir_.File("SCN/" + name + ".QX2"), Asm(".common 64\n" + text)));
  }
  void Touch(const std::string& name, int seconds) {
    auto p = dir_.File("SCN/" + name + ".QX2");
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(seconds));
  }
  int32_t Run(const char* file = "MAIN", const char* label = nullptr) {
    calls.clear();
    result = -12345;
    return exec::ExRun(7, file, label, &result);
  }
  int32_t Word(uint32_t n) const {
    int32_t v;
    std::memcpy(&v, scn::ScnDataArea() + 4 * n, 4);
    return v;
  }
  static std::vector<plat::headless::BoxRecord> Boxes() { return plat::headless::BoxRecords(); }
  // The boxes of the commands under test: the run's own clean-up still issues
  // commands this program does not have yet, whose boxes are left out.
  static std::vector<plat::headless::BoxRecord> CommandBoxes() {
    const std::string undefined = Sjis("未定義の命令が呼ばれました。");
    std::vector<plat::headless::BoxRecord> r;
    for (const auto& b : Boxes())
      if (b.text.find(undefined) == std::string::npos) r.push_back(b);
    return r;
  }

  // A game hook that records every instruction with its read flag and runs
  // the test's own codes 64 to 70, passing everything else on.
  static int32_t RecordingHook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
    ExecTest* t = Current();
    if (!scn::ScnIsRequest(code)) t->calls.push_back({code, exec::ExCurrentRead, scn::ScnGetLastPc()});
    if (code >= 64 && code <= 70) {
      int32_t v = 0;
      if (count > 0) scn::ScnOperandGet(&v, &ops[0]);
      switch (code) {
        case 64:  // set the left-click label and latch a click
          exec::LClickLabel = v;
          engine::ClickJumpPut(engine::MOUSE_LEFT);
          return 1;
        case 65:  // latch a left click
          engine::ClickJumpPut(engine::MOUSE_LEFT);
          return 1;
        case 66:  // fail
          return 0;
        case 67:  // set the right-click label and latch a right click
          exec::RClickLabel = v;
          engine::ClickJumpPut(engine::MOUSE_RIGHT);
          return 1;
        case 68:  // the window closes
          engine::SysQuitFlag = 1;
          return 1;
        case 69:  // InterruptReturn's reset
          exec::InterruptPc = -1;
          return 1;
        case 70:  // a real left click, as the window procedure latches it
          engine::ClickPut(engine::MOUSE_LEFT);
          engine::ClickJumpPut(engine::MOUSE_LEFT);
          return 1;
        default:
          return 1;
      }
    }
    return exec::ExCommandDispatch(wnd, code, count, ops, regs);
  }

  std::vector<Call> CallsOf(int32_t code) const {
    std::vector<Call> r;
    for (const Call& c : calls)
      if (c.code == code) r.push_back(c);
    return r;
  }

  qztest::TempDir dir_;
  std::vector<engine::MessageWindow> windows_;
  gfx::GlyphFont* font_ = nullptr;
  size_t live_ = 0;
  int32_t result = 0;
  std::vector<Call> calls;
};

}  // namespace extest
