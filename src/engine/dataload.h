// The data-file loader: every whole data file the engine reads (scenarios,
// colour tables, transform layers, cursors, quiz lists, face animations, raw
// resources) is found by relative name in an archive set and its loose folder,
// read into one movable block and handed to the caller unlocked. A missing
// plain file is tried in its compressed form, the name followed by ".MEI".
// Every failure is reported in an engine error box whose Retry starts over.
// The scene thread and the game's workers call these.
#pragma once
#include <cstdint>

#include "pack/archive.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace engine {

// DataFileLoad flags.
constexpr uint32_t DFL_QUIET = 0x1;  // a missing file returns 0 without a box
constexpr uint32_t DFL_FATAL = 0x2;  // a missing file gets the Retry/quit box
constexpr uint32_t DFL_EXIST = 0x4;  // answer 1 once the file is found, read nothing

// 1 loaded (or found, with DFL_EXIST or a null outHandle), 0 failed or
// cancelled. The block holds exactly the file's bytes (an empty file gives an
// empty block); the caller frees it with SysGlobalFreeAll. Out pointers may be
// null. name has no extension; ext is added (".QX2"...).
int32_t DataFileLoad(plat::Hwnd wnd, uint32_t flags, plat::MemHandle* outHandle, uint32_t* outSize,
                     uint32_t* outTimeLow, uint32_t* outTimeHigh, const char* name, const char* ext, pack::ArcSet* set,
                     const char* looseFolder, const char* kindText);
// The name as it stands (with its own extension), no compressed form, no flags
// and no size (ask the block). A null outHandle only tests that the file exists.
int32_t DataFileLoadRaw(plat::Hwnd wnd, plat::MemHandle* outHandle, uint32_t* outTimeLow, uint32_t* outTimeHigh,
                        const char* name, pack::ArcSet* set, const char* looseFolder, const char* kindText);

}  // namespace engine
