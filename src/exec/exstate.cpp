/*
 * Holds variables that the command groups share, the resets that put them back, and default
 * functions for some of the engine slots. A reset assigns the start values again, so a variable's
 * initialiser and its line in the reset must stay in step. The sprite and bitmap defaults narrow
 * the engine's calls to the scenario's own objects.
 */
#include "exec/exstate.h"

#include "engine/movie.h"
#include "engine/restable.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "exec/selcmd.h"
#include "platform/file.h"

namespace exec {

std::string ScenarioLooseFolder;
std::string ExDialogFolder;

void ScenarioFoldersReset() {
  ScenarioLooseFolder.clear();
  ExDialogFolder.clear();
}

const char* const ExSourcePath = "..\\user\\qx0sys\\qx0dec2";

std::string SettingsPath(const char* fileName) { return plat::SettingsFolderHost() + "/" + fileName; }

// The engine's sprite and bitmap tables, for the scenario's own objects.
void SprtReleaseScenario(plat::Hwnd wnd, int32_t owner, int32_t time) {
  engine::SprtReleaseOwner(wnd, engine::MANAGE_SCENARIO, uint32_t(owner), time);
}
void BitmapCollectScenario() { engine::BitmapCollect(engine::MainWindow.load(), engine::MANAGE_SCENARIO); }
int32_t SprtInfoTable(uint32_t id, int32_t* manage, int32_t* owner) {
  const engine::SprtSlot* s = engine::SprtSlotGet(id);
  // A record with manageID 0 holds no sprite; the result is then 0 and both outputs stay as the
  // caller left them.
  if (!s || s->manageID == 0) return 0;
  *manage = s->manageID;
  *owner = int32_t(s->owner);
  return 1;
}

uint32_t ExDefaultWindow = 0;
uint32_t ExDefaultWindowOwned = 0;

gfx::ColorRef ExMessageTextColor = kExMessageTextColorStart;
gfx::ColorRef ExMessageBackColor;
uint32_t ExMessageBackPlate = kExMessageBackPlateStart;
// Bound to the constant itself, so there is nothing for ExMessageStyleReset to put back.
const std::array<int32_t, 4>& ExMessageRect = kExMessageRectStart;
intptr_t SysMessageFont = 0;
// SysMessageFont keeps a GlyphFont pointer as an integer. With 0 the engine's SysFont is read
// afresh at each call, so a font made later is picked up.
gfx::GlyphFont* ExMessageFont() {
  return SysMessageFont ? reinterpret_cast<gfx::GlyphFont*>(SysMessageFont) : engine::SysFont.load();
}

void ExMessageStyleReset() {
  ExMessageTextColor = kExMessageTextColorStart;
  ExMessageBackColor = gfx::ColorRef{};
  ExMessageBackPlate = kExMessageBackPlateStart;
  SysMessageFont = 0;
}

int32_t ExVoiceKind = 0;
std::string ExVoiceName;

int32_t LClickLabel = kNoLabel;
int32_t RClickLabel = kNoLabel;
int32_t InterruptPc = kNoLabel;

int32_t DefaultBGPosCode = kDefaultBGPosCodeStart;
std::string DefaultBGName = kDefaultBGNameStart;
int32_t BGFlagEnabled = 0;
BGFlagTableBlock BGFlagTable;

BodyState Body;

uint32_t SEReplaceChannel = 0;
uint32_t SELoopChannel = 0;
std::array<uint32_t, 8> SEPreloadSlots{};

std::array<std::vector<int32_t>, 8> ExIntList;

int32_t RectSelectTimeLimit = kRectSelectNoLimit;
int32_t RectSelectKeyMode = 0;

void ExSessionReset() {
  ExDefaultWindow = 0;
  ExDefaultWindowOwned = 0;
  DefaultBGPosCode = kDefaultBGPosCodeStart;
  DefaultBGName = kDefaultBGNameStart;
  BGFlagEnabled = 0;
  for (auto& list : ExIntList) list.clear();
  // A list can be set and hold no values, so emptying the lists above would not unset them; the
  // marks need their own clearing.
  ExIntListSet.fill(0);
}

void SelectStateReset(plat::Hwnd) {
  ExVoiceKind = 0;
  ExVoiceName.clear();
  // Return points name instructions of the file that set them.
  RectSel.returnPc = -1;
  TextSel.returnPc = -1;
  LClickLabel = kNoLabel;
  RClickLabel = kNoLabel;
  InterruptPc = kNoLabel;
}

void BodyStateReset() {
  // Assigning a fresh BodyState brings back the member initialisers, BodyLayoutDistance = 500
  // among them.
  Body = BodyState{};
  SEReplaceChannel = 0;
  SELoopChannel = 0;
  // This forgets the IDs, so prepared sounds must be freed before the call, while their IDs are
  // still known.
  SEPreloadSlots.fill(0);
}

// ---- sound commands ----------------------------------------------------------
int32_t MoviePlayEngine(plat::Hwnd wnd, const char* file, int32_t skippable, int32_t loop, int32_t volume) {
  return engine::MoviePlay(wnd, 0, file, skippable, loop, volume);
}

}  // namespace exec

// ---- system commands: list marks, cursor files -----------------------------

namespace exec {

std::array<uint8_t, 8> ExIntListSet{};
std::array<std::atomic<int32_t>, 7> SysCursorFileFlag{};
void SysCursorFileFlagReset() {
  // An atomic cannot be copy-assigned, which rules out fill() here; each mark is stored by itself.
  for (auto& flag : SysCursorFileFlag) flag = 0;
}
plat::Cursor CursorFileLoadDefault(const char* path) { return plat::CursorLoadFile(path); }
void CursorDestroyDefault(plat::Cursor cursor) { plat::CursorDestroy(cursor); }

}  // namespace exec
