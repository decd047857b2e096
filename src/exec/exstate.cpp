#include "exec/exstate.h"

#include "engine/movie.h"
#include "engine/msgflow.h"
#include "engine/restable.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "exec/msgcmd.h"
#include "exec/selcmd.h"
#include "platform/file.h"

namespace exec {

std::string ScenarioLooseFolder;

const char* const ExSourcePath = "..\\user\\qx0sys\\qx0dec2";

std::string SettingsPath(const char* fileName) { return plat::SettingsFolderHost() + "/" + fileName; }

// The engine's sprite and bitmap tables, for the scenario's own objects.
void SprtReleaseScenario(plat::Hwnd wnd, int32_t owner, int32_t time) {
  engine::SprtReleaseOwner(wnd, engine::MANAGE_SCENARIO, uint32_t(owner), time);
}
void BitmapCollectScenario() { engine::BitmapCollect(engine::MainWindow.load(), engine::MANAGE_SCENARIO); }
int32_t SprtInfoTable(uint32_t id, int32_t* manage, int32_t* owner) {
  const engine::SprtSlot* s = engine::SprtSlotGet(id);
  if (!s || s->manageID == 0) return 0;
  *manage = s->manageID;
  *owner = int32_t(s->owner);
  return 1;
}

uint32_t ExDefaultWindow = 0;
uint32_t ExDefaultWindowOwned = 0;
gfx::ColorRef ExMessageTextColor{0xFFFFFF};
gfx::ColorRef ExMessageBackColor{0};
uint32_t ExMessageBackPlate = 0x40808055;
std::array<int32_t, 4> ExMessageRect = {0, 400, 640, 80};
intptr_t SysMessageFont = 0;
gfx::GlyphFont* ExMessageFont() {
  return SysMessageFont ? reinterpret_cast<gfx::GlyphFont*>(SysMessageFont) : engine::SysFont.load();
}
int32_t ExVoiceKind = 0;
std::string ExVoiceName;

int32_t LClickLabel = -1;
int32_t RClickLabel = -1;
int32_t InterruptPc = -1;

int32_t DefaultBGPosCode = 33;
std::string DefaultBGName = ".rgb0,0,0";
int32_t BGFlagEnabled = 0;
BGFlagTableBlock BGFlagTable;

BodyState Body;

uint32_t SEReplaceChannel = 0;
uint32_t SELoopChannel = 0;
std::array<uint32_t, 8> SEPreloadSlots{};

std::array<std::vector<int32_t>, 8> ExIntList;

int32_t RectSelectTimeLimit = -1;
int32_t RectSelectKeyMode = 0;

std::string ExDialogFolder;

void SelectStateReset(plat::Hwnd) {
  ExVoiceKind = 0;
  ExVoiceName.clear();
  // Return points name instructions of the file that set them.
  RectSel.returnPc = -1;
  TextSel.returnPc = -1;
  LClickLabel = -1;
  RClickLabel = -1;
  InterruptPc = -1;
}

void BodyStateReset() {
  Body = BodyState{};
  SEReplaceChannel = 0;
  SELoopChannel = 0;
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
plat::Cursor CursorFileLoadDefault(const char* path) { return plat::CursorLoadFile(path); }
void CursorDestroyDefault(plat::Cursor cursor) { plat::CursorDestroy(cursor); }

}  // namespace exec
