// The program's assembly: the one place that puts the layers together. It
// installs a back end, the game's configuration, the hooks of the engine,
// the executor and the game that only the assembly fills, and the game's
// three service tables, and maps the drives; then SysMain runs the program.
// The hooks the layers fill while the program runs are left to them.
//
// ProgramDesktopAssemble is what the real program does (src/main.cpp);
// ProgramHeadlessAssemble puts the same program on the headless back end for
// end-to-end tests (the caller keeps the manual clock and the scripted boxes).
// Both run once on the main thread, before SysMain.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/hooks.h"

namespace program {

// A hook or service entry named by the layers' walks ("engine::WndProcHook",
// "game::GameCommandServices.quizMain").
struct ProgramHookName {
  const char* name;
};

// The hooks the assembly leaves empty, each doing what its declaration says
// of an empty hook; none today (the wiring test holds every other one filled).
std::span<const ProgramHookName> ProgramNotBuilt();

// Every hook of every layer (engine, executor, game and the game's tables),
// as the layers' walks give them.
base::HookStates ProgramHooksWalk();

// Puts the program back as it was before any assembly: every layer's hook
// group, the engine's run flags, the game's configuration and its flow state.
// Main thread, with no scene thread or worker running (tests call it between
// whole-program runs).
void ProgramReset();

// The back-end independent part: the game's configuration and entries, the
// window layout, the movies, the executor's start-up, shut-down and bounded
// save, the game's three service tables (each marks its entries Climb or
// Seam by their floors, a rule beside the layering rule checks the marks;
// every entry filled but the screens' poll, the tests' seam), the debug
// commands' file dialog, the game's menu key and its dialog templates.
void ProgramAssemble();

// The settings folder as drive S:, with the install folder the registry
// stand-in names on it (made when missing).
void SettingsDriveMap();

// The desktop back end, the assembly, removable media as CD drives from D:
// and the settings drive S:.
void ProgramDesktopAssemble();

// The headless back end and the assembly. programFolder (a host folder) is
// drive C:, the program's own folder, where its DATA folder is looked for;
// empty: the executable's folder. The settings drive S: is mapped as on the
// desktop.
void ProgramHeadlessAssemble(const std::string& programFolder);

// The usage text of `coralqz --help` (UTF-8): the data folder argument, where
// the data is looked for and where settings and saves are kept.
std::string ProgramUsage();

// The program's arguments as the engine's command line. A folder given
// relative to the working folder ("build/demo") is made absolute, so that it
// becomes a drive of its own as an absolute one does (left relative, it would
// be joined to the game's paths as it stands). A host folder is quoted, so
// that its leading slash is not read as a switch; so is an argument with
// blanks.
std::string ProgramCommandLine(const std::vector<std::string>& args);

// Runs the assembled program on a command line; its exit code.
int32_t ProgramRun(const std::string& commandLine);

}  // namespace program
