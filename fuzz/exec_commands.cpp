// The executor's command handlers: a well-formed scenario made from the input
// (commands of the command list, each with a few operands of every kind) run
// headless for a bounded number of steps. Waits end on the manual clock: a
// command that waits longer than a minute of it is aborted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/arcsearch.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "exec/command.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/message_rig.h"
#include "exec/msgcmd.h"
#include "gfx/glyph.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/headless/font_fake.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "scn/scn.h"
#include "scn_asm.h"
#include "support/engine_up.h"

namespace {

constexpr int kMaxSteps = 300;
constexpr uint32_t kWaitLimit = 60000;  // ms of the manual clock per command

std::atomic<int> g_steps{0};
std::atomic<uint32_t> g_commandStart{0};
std::atomic<bool> g_inCommand{false};
std::string g_folder;

int32_t Hook(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (!scn::ScnIsRequest(code) && ++g_steps > kMaxSteps) return 0;
  engine::SysAbortFlag = 0;
  g_commandStart = plat::TickCount();
  g_inCommand = true;
  const int32_t r = exec::ExCommandDispatch(wnd, code, count, ops, regs);
  g_inCommand = false;
  return r;
}

// Ends a wait that has run a minute of the manual clock (a click that never
// comes, a sound that never ends).
void Watchdog() {
  for (;;) {
    if (g_inCommand.load() && plat::TickCount() - g_commandStart.load() > kWaitLimit) engine::SysAbortFlag = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Setup() {
  char tmpl[] = "/tmp/fuzz_exec_XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  g_folder = tmpl;
  setenv("CORALQZ_HOME", g_folder.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(g_folder); });
  qztest::EngineUp();
  engine::GameConfig config;
  config.title = "QZ";
  engine::GameConfigInstall(config);
  static std::vector<engine::MessageWindow> windows;
  static gfx::GlyphFont* font = nullptr;
  if (!extest::MessageRigUp(windows, font)) return false;
  plat::DriveSet('Q', g_folder);
  std::filesystem::create_directories(g_folder + "/SCN");
  exec::ScenarioLooseFolder = "Q:\\SCN";
  engine::DataArcSets.scenarioArcSet = nullptr;
  if (exec::ExStartup() != 1) return false;
  if (exec::ExInit(7, 1, 64, 8, Hook, 2048, 256, 2048, 0, 30, 168) != 1) return false;
  std::thread(Watchdog).detach();
  // What the runs leave standing (windows and their mutexes, the made fonts,
  // the VM) goes at exit, as the program's shut-down lets it go. A first
  // collection makes the list of made fonts now, so that it outlives the
  // handler registered after it.
  exec::ExMessageFontsCollect(false);
  std::atexit([] {
    engine::MessageDeleteAll(0);
    exec::ExMessageFontsCollect(true);
    engine::MessageMutexPoolFree();
    scn::ScnTerm();
    gfx::FntDelete(font);
  });
  return true;
}

// The scenario text of the input: per command a byte for the command, one for
// the operand count and per operand a kind byte and a value byte.
std::string Scenario(const uint8_t* data, size_t size) {
  const auto table = exec::ExCommandTable();
  std::string text = ".common 64\n";
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size && text.size() < 4096) {
    const exec::ExCommandEntry& e = table[(next() | next() << 8) % table.size()];
    text += std::to_string(e.code);
    const int count = next() % 7;
    for (int k = 0; k < count; ++k) {
      const uint8_t kind = next(), v = next();
      text += k ? ", " : " ";
      switch (kind % 6) {
        case 0:
          text += std::to_string(static_cast<int8_t>(v));
          break;
        case 1:
          text += std::to_string(static_cast<int32_t>(v * 0x01010101u));
          break;
        case 2:
          text += "word[" + std::to_string(v % 16) + "]";
          break;
        case 3:
          text += "\"" + std::string(1, static_cast<char>('A' + v % 26)) + "\"";
          break;
        case 4:
          text += "r" + std::to_string(v % 8);
          break;
        default:
          text += std::to_string(v);
          break;
      }
    }
    text += '\n';
  }
  text += "END 0\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) return 0;
  std::vector<uint8_t> image;
  std::string error;
  if (!qztool::ScnAssemble(Scenario(data, size), "F.TXT", image, error)) return 0;
  if (!plat::FileWriteAtomic(g_folder + "/SCN/F.QX2", image)) return 0;
  g_steps = 0;
  // Boxes are cancelled: a retry box that kept its default would retry for
  // ever. The records are dropped so they do not pile up.
  plat::headless::BoxRecordsClear();
  plat::headless::BoxScript(std::vector<int>(4 * kMaxSteps, plat::IDCANCEL));
  engine::SysQuitFlag = 0;
  engine::SysAbortFlag = 0;
  engine::InputClear(engine::INPUT_LCLICK | engine::INPUT_RCLICK);
  int32_t result = 0;
  exec::ExRun(7, "F", nullptr, &result);
  return 0;
}
