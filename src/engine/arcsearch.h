// The data-archive sets and their search at start-up.
//
// Each archive file of the configuration's ArcList is looked for in the
// command-line data folder, the install data folder, the program's DATA folder
// and, for the five sets, in the DATA folder of any drive of the drive table
// (the default CD drive first, then CD drives, fixed drives, any other). An
// archive counts only when its OwnerFile entry begins with OwnerText. A
// missing archive of a set asks the user to insert the disc; the update pack
// is skipped silently when missing and, when found, is searched before every
// set.
//
// Start-up only, on the main thread, before any other engine thread exists;
// the sets are then read by every thread and closed at WM_CLOSE.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive.h"
#include "platform/window.h"

namespace engine {

// ---- the sets ---------------------------------------------------------------

// The data archive sets. Lifetime: opened at start-up (DataArcSetAllOpen)
// and freed at shut-down (DataArcSetAllFree). Writer: the main thread at
// start-up and shut-down; every thread reads them afterwards. DataArcSetsReset
// frees them as the shut-down does (DataArcSets = {}, the start value):
// call it when no other thread runs (tests, between runs).
void DataArcSetsReset();

// Null until opened; a sound set the user chose to ignore stays null for the
// run (that sound type is then unavailable). updateArcSet, when found, is the
// installed update set (pack::ArcPatchSetInstall) until exit.
struct DataArcSetsRec {
  pack::ArcSet* scenarioArcSet = nullptr;
  pack::ArcSet* graphicArcSet = nullptr;
  pack::ArcSet* bgmArcSet = nullptr;
  pack::ArcSet* voiceArcSet = nullptr;
  pack::ArcSet* seArcSet = nullptr;
  pack::ArcSet* updateArcSet = nullptr;
};
extern DataArcSetsRec DataArcSets;

// Box types of DataArcSetOpen's prompt kinds.
constexpr int32_t ARC_PROMPT_RETRYCANCEL = 0;  // a required set
constexpr int32_t ARC_PROMPT_ABORTIGNORE = 1;  // a set the user may do without

// Error sites of the boxes.
constexpr int32_t kArcSiteOwnerMemory = 19552;
constexpr int32_t kArcSiteOwnerOpen = 19564;
constexpr int32_t kArcSiteOwnerSeek = 19571;
constexpr int32_t kArcSiteOwnerRead = 19578;
constexpr int32_t kArcSiteSetMemory = 19865;
// The engine's source path shown by the out-of-memory box of a set.
extern const char* const ArcSourcePath;  // "..\user\qx0sys\qx0main"

// One line on stderr for a user at a terminal: which data file is missing
// and the host folders it was looked for in.
void DataMissingHint(const std::string& name);

// Opens one candidate and tests its identity. 1 with the archive open in the
// record, else 0 with the record closed. A failure to read the identity entry
// asks Retry / Cancel (Cancel also ends the program: SysQuitFlag, WM_CLOSE).
int32_t DataArcCheck(plat::Hwnd wnd, const std::string& path, pack::Archive* archive);
// Tries name in the DATA folder of each drive, each drive at most once:
// the default CD drive, then CD drives, fixed drives, any other, each pass in
// letter order. 1 with the archive open, else 0.
int32_t DataArcDriveSearch(plat::Hwnd wnd, const std::string& name, pack::Archive* archive);
// Opens count archives as a set into *out (null until all are found). A
// missing archive shows the prompt (promptFormat: its one %s takes the file
// name; "%%" is a percent sign) with the prompt kind's buttons; Retry searches
// again. Without a prompt format a missing archive gives 0 at once. 1 when all
// were found (base path "\"), 1 with *out null when the user chose Ignore,
// else 0.
int32_t DataArcSetOpen(plat::Hwnd wnd, int32_t promptKind, int32_t count, const char* const* names, pack::ArcSet** out,
                       int32_t searchDrives, const char* promptFormat);
// The five sets in order, then the update pack. 1 when the five are settled
// (opened, or a sound set ignored); 0 as soon as one is not.
int32_t DataArcSetAllOpen(plat::Hwnd wnd);
// Closes the SE, voice, BGM, graphics and scenario sets, in that order. The
// set records stay allocated (a lookup on them fails cleanly); the update set
// stays installed.
void DataArcSetAllClose();
// Shut-down, once no other thread can read them: the sets (and the update
// pack) closed and freed, their pointers null.
void DataArcSetAllFree();

// The prompt format of a set: kind word and the prompt kind's text, then
// "\n\nFILE : %s\n" (Shift-JIS).
std::string DataArcPromptMake(int32_t promptKind, const std::string& kindWord);

}  // namespace engine
