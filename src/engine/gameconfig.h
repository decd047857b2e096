// The configuration a game gives the engine and the executor: its title,
// window and lock names, folders, registry entry, file names and header
// texts, versions, archive list, default volumes and name formats.
//
// One record, installed whole with GameConfigInstall and read through
// GameConfigGet. Lifetime: the engine's defaults from the program's start
// until the game installs its own record; kept to the end. Writer: the main
// thread at start-up, before any other engine thread exists (tests between
// runs); every thread reads it afterwards without a lock. GameConfigReset
// puts the engine's defaults back.
//
// The defaults are the quiz game's names, files, volumes and formats, each
// written here once; the game's record (game/core/gamecore.cpp) is made from
// them and adds its title and its start-up scenario.
//
// Texts are Shift-JIS. The std::string and std::vector fields are copied on
// install; the char pointers are not, so what they point to must outlive the
// install (the game's literals do).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// arcList rows: scenario, graphics, BGM, voice, sound effects, update pack.
constexpr size_t kArcListRows = 6;
// The title's buffer holds 39 bytes and a NUL; a longer title is cut at a
// character boundary on install.
constexpr size_t kTitleMax = 39;

struct GameConfig {
  // Box captions, the window title and the single-instance search.
  std::string title;
  // Null = no single-instance lock.
  const char* mutexName = "__MOSS_ELK_SEMAPHORE_CORAL_QUIZ__";
  const char* className = "__MOSS_ELK_WNDCRASS_CORAL_QUIZ__";
  // The About dialog's version line and its configuration text (null = none).
  std::string versionText = "System 1.00";
  const char* aboutText = nullptr;
  // Install folder below the registry value, and the data folder's name.
  const char* makerFolder = "Fenwa\\CoralQuiz";
  std::string dataFolder = "DATA";
  const char* regKey = "Software\\CORAL_Annex\\CORAL_QUIZ";
  const char* regValue = "InstallDir";
  // The settings file in the settings folder; null = none. EnvVersion is
  // also the version word of the game's block.
  const char* envFile = "COQZ.ENV";
  const char* envHeaderText = "CORAL_QUIZ Setting.";
  int32_t envVersion = 1;
  // The executor's files in the settings folder; null = the file is not used.
  const char* saveFile = "COQZ.SAV";
  const char* saveHeaderText = "CORAL_QUIZ Save ";
  int32_t saveVersionMajor = 1;
  int32_t saveVersionMinor = 1;
  int32_t slotMagic = 1;
  const char* logFile = "COQZ.LOG";
  // Null = the engine's own header.
  const char* logHeaderText = "CORAL_QUIZ Log.Ver 1.0";
  // The identity entry in each archive's root folder and the text it must
  // begin with (the title, a blank and the edition word); null or empty =
  // every archive that opens is accepted.
  const char* ownerFile = "OWNER.ID";
  // "コーラル・クイズ・カップ 通常版"
  const char* ownerText =
      "\x83\x52\x81\x5b\x83\x89\x83\x8b\x81\x45\x83\x4e\x83\x43\x83\x59\x81\x45\x83\x4a\x83\x62\x83\x76"
      " \x92\xca\x8f\xed\x94\xc5";
  // Each row the archive file names of its set in search order.
  std::array<std::vector<std::string>, kArcListRows> arcList = {{
      {"CORALQ00.MEP"},
      {"CORALQ01.MEP"},
      {"CORALQ02.MEP"},
      {"CORALQ03.MEP"},
      {"CORALQ04.MEP"},
      {"CORALQUP.MEP"},
  }};
  // The debug-key library.
  const char* keyFile = "WICKERDO.KEY";
  // Volumes without a valid settings file: master, BGM, voice, SE, movie
  // (capped at 15).
  std::array<int32_t, 5> defaultVolume = {15, 15, 15, 15, 15};
  // ms of the closing transition after a run.
  int32_t runEndTime = 500;
  // Number-to-name formats: background, body, bitmap, sprite, BGM, voice,
  // sound effect. A null entry takes the number as an offset of a name in
  // the data area.
  std::array<const char*, 7> nameFormat = {"BG%04d", "ST%04d", "SP%04d", "SP%04d", "BGM%04d", "VO%05d", "SE%04d"};
  // The scenario run once by the executor's initialisation; empty = none.
  std::string startupScenario;
  // The system font's face; also the default message font.
  const char* fontFace = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";  // ＭＳ 明朝
};

// Copies the record in as the one the program reads (the title cut to
// kTitleMax bytes).
void GameConfigInstall(const GameConfig& config);
// The engine's defaults back.
void GameConfigReset();
// The installed record (the engine's defaults until GameConfigInstall).
const GameConfig& GameConfigGet();

}  // namespace engine
