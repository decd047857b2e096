// The data-file locator: before the engine opens its archive sets, the game
// makes sure each data archive it needs can be found, in the places and the
// order of the engine's data-file search (the command-line data folder, the
// install data folder, the program's DATA folder, then the DATA folder of the
// default CD drive, of the other CD drives and of every other drive), and asks
// for the disc, or to check the installation, with Retry while one is missing.
//
// Start-up only, on the main thread.
#pragma once
#include <cstdint>
#include <string>

#include "engine/datasearch.h"

namespace game {

// 1 when the file or folder exists, else 0 (the engine's test).
using engine::FileExist;

// The default CD drive and where its setting is kept: the engine's.
using engine::CDDefaultDriveKey;
using engine::CDDefaultDriveName;
using engine::CDDriveDefaultGet;

// 1 when name is in the DATA folder of some drive: the default CD drive first,
// then the other CD drives, then every other drive, each in letter order.
// found (when given) receives the path.
int32_t DataFileFindDrive(const std::string& name, std::string* found = nullptr);
// 1 at the first place that holds name: the command-line data folder (with
// SYSF_DATADIR), the install data folder (with SYSF_INSTALLDIR), the
// program's DATA folder, then the drives. An empty name is never found.
int32_t DataFileFind(const std::string& name, std::string* found = nullptr);

// Prompt kinds and modes of the boxes.
constexpr int32_t DATA_PROMPT_MISSING = 0;  // check the installation
constexpr int32_t DATA_PROMPT_DISC = 1;     // insert the disc
constexpr int32_t DATA_MODE_RETRYCANCEL = 0;
constexpr int32_t DATA_MODE_IGNORE = 1;  // Abort / Retry / Ignore; Ignore accepts the file missing

// Boxes without owner, caption Title, the name in the text; mode 1 gives
// Abort / Retry / Ignore, else Retry / Cancel. The answer (IDRETRY...).
int DataMissingBox(const std::string& name, int32_t mode);
int DataDiscBox(const std::string& name, int32_t mode);

// Searches until found (1); while missing asks with the disc box (prompt kind
// 1) or the missing-file box: Retry searches again, Ignore in mode 1 accepts
// (1), anything else gives up (0). A null or empty name gives 0 at once.
int32_t DataFileRequire(const char* name, int32_t promptKind, int32_t mode);
// Each name in order while the result stays 1: 1 when all were found or
// accepted, 0 at the first given up (or for a bad count or list).
int32_t DataFilesRequire(int32_t count, const char* const* names, int32_t promptKind, int32_t mode);

// The game's start-up check: every archive of the scenario, graphics, BGM,
// voice and sound-effect sets (the configuration's ArcList rows 0..4) with the disc box
// and Retry / Cancel. 1 when all were found, 0 when one was given up.
int32_t DataArchivesRequire();

}  // namespace game
