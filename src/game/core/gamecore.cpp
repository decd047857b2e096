#include "game/core/gamecore.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/debuglog.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/wndproc.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/gamecmd.h"
#include "game/core/gamewnd.h"
#include "game/core/locator.h"
#include "game/core/quizlist.h"
#include "game/screenframe/menuaction.h"
#include "game/work/face.h"
#include "game/work/fxworker.h"
#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/msgbox.h"
#include "platform/sync.h"

namespace game {

const char* const BootScenario = "\\ZD\\BOOT";
const char* const TitleScenario = "\\ZD\\TITLE";
const char* const LoadScenario = "\\ZD\\LOAD";
const char* const StartupScenarioName = "\\ZD\\STARTUP";
const char* const GameSourcePath = "coralqz\\coralqz";

std::array<uint8_t, kGameSettingsSize> GameSettings{};

std::atomic<uint32_t> WorkerStopWaitLimit{kWorkerStopWait};
std::atomic<int32_t> GameFlow{FLOW_BOOT};
std::atomic<int32_t> SkipUnreadStopMenu{0};
std::atomic<int32_t> SkipReadAutoMenu{0};
std::atomic<int32_t> TextAttrCommand{kTextAttrCommandStart};
std::atomic<int32_t> TextAttrRequest{kTextAttrRequestNone};
std::atomic<int32_t> FontListAll{0};
char MessageFontFace[kFontFaceSize] = {};
std::atomic<int32_t> LastSavePage{0};

std::atomic<plat::Mutex*> FontRequestMutex{nullptr};
namespace {
std::atomic<plat::Mutex*> g_saveMutex{nullptr};  // behind the read-only name
}  // namespace
const std::atomic<plat::Mutex*>& SaveMutex = g_saveMutex;
std::atomic<plat::Mutex*> TextAttrRequestMutex{nullptr};

std::atomic<gfx::GlyphFont*> MessageFont{nullptr};
std::atomic<gfx::GlyphFont*> RubyFont{nullptr};
plat::LogFont MessageLogFont;
std::atomic<uint32_t> ExtGlyphPicture{0};
std::atomic<uint32_t> ExtGlyphPicture2{0};
std::atomic<int32_t> ExtGlyphCells{0};
std::atomic<int32_t> ExtGlyphCells2{0};

void GameFlowReset() { GameFlow = FLOW_BOOT; }

void WorkerStopWaitReset() { WorkerStopWaitLimit = kWorkerStopWait; }

void GameOptionsReset() {
  GameSettings.fill(0);
  SkipUnreadStopMenu = 0;
  SkipReadAutoMenu = 0;
  TextAttrCommand = kTextAttrCommandStart;
  FontListAll = 0;
  std::memset(MessageFontFace, 0, sizeof MessageFontFace);
}

void GameSessionReset() {
  TextAttrRequest = kTextAttrRequestNone;
  LastSavePage = 0;
  FontRequestMutex = nullptr;
  g_saveMutex = nullptr;
  TextAttrRequestMutex = nullptr;
  ExtGlyphPicture = 0;
  ExtGlyphPicture2 = 0;
  ExtGlyphCells = 0;
  ExtGlyphCells2 = 0;
}

void GameFontsReset() {
  MessageFont = nullptr;
  RubyFont = nullptr;
  MessageLogFont = plat::LogFont{};
}

namespace {

// The message-window records the engine's table indexes.
engine::MessageWindow g_messageRecords[kMessageMax];

// The system font this module made (released at shut-down).
gfx::GlyphFont* g_sysFont = nullptr;

constexpr int32_t kGlyphCellWidth = 30;

const GameCoreServices* Svc() { return GameCoreServiceTable.load(); }

void Box(plat::Hwnd wnd, int32_t site, base::LibError err) {
  exec::ExSysErrorBox(wnd, site, GameSourcePath, base::ErrorText(err));
}

void FontFree(std::atomic<gfx::GlyphFont*>& slot) {
  if (gfx::GlyphFont* f = slot.exchange(nullptr)) {
    gfx::FntDelete(f);
  }
}

void MutexClose(std::atomic<plat::Mutex*>& slot) { plat::MutexDestroy(slot.exchange(nullptr)); }

void PictureFree(std::atomic<uint32_t>& slot) {
  if (uint32_t id = slot.exchange(0)) engine::BitmapUnref(id);
}

// A font of the Shift-JIS charset with the engine's precisions into slot.
bool FontMake(plat::Hwnd wnd, std::atomic<gfx::GlyphFont*>& slot, int32_t size, const char* face, plat::LogFont* keep) {
  const plat::LogFont lf = gfx::FntLogFontMake(size, face ? face : "");
  if (keep) *keep = lf;
  return MessageFontRenew(wnd, slot, lf, size) == 1;
}

// A glyph picture and its cell count; narrower than one cell: none.
void GlyphPictureLoad(plat::Hwnd wnd, const char* name, int32_t mask, std::atomic<uint32_t>& id,
                      std::atomic<int32_t>& cells) {
  PictureFree(id);
  cells = 0;
  const engine::ResID pic = engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME, name, mask);
  if (!pic) return;
  const engine::BitmapSlot* slot = engine::BitmapSlotGet(pic);
  const int32_t width = slot ? slot->width : 0;
  if (width < kGlyphCellWidth) {
    engine::BitmapUnref(pic);
    return;
  }
  id = pic;
  cells = width / kGlyphCellWidth;
}

void SendCommand(plat::Hwnd wnd, uint32_t cmd) { plat::WindowProcDispatch(wnd, plat::WM_COMMAND, cmd, 0); }

void StyleApply(plat::Hwnd wnd, int32_t style, int32_t ms) {
  if (const GameCoreServices* s = Svc(); s && s->styleApply) s->styleApply(wnd, style, ms);
}
// The screen-effect worker is stopped by starting kind 0.
void EffectStop(plat::Hwnd wnd) { EffectStart(wnd, 0, nullptr); }

// The options as the settings file keeps them, into GameSettings.
void GameSettingsStore() {
  GameSettingsFields f;
  f.version = static_cast<uint32_t>(engine::GameConfigGet().envVersion);
  f.skipUnreadStopMenu = static_cast<uint32_t>(SkipUnreadStopMenu.load());
  f.skipReadAutoMenu = static_cast<uint32_t>(SkipReadAutoMenu.load());
  f.textAttrCommand = static_cast<uint32_t>(TextAttrCommand.load());
  f.fontListAll = static_cast<uint32_t>(FontListAll.load());
  base::StrCopyN(f.messageFontFace, MessageFontFace, sizeof f.messageFontFace);
  GameSettingsWrite(GameSettings.data(), f);
  engine::EnvUserBlock = {GameSettings.data(), static_cast<uint32_t>(GameSettings.size())};
}

// The workers that run beside the scenes; each is left when it does not end
// in time, and keeps what it uses. The number left running.
int32_t WorkersStop() {
  const GameCoreServices* s = Svc();
  const uint32_t ms = WorkerStopWaitLimit.load();
  int32_t kept = 0;
  auto keep = [&](const char* what) {
    engine::SysThreadKeptSay(what, ms);
    ++kept;
  };
  if (DebugPosStopWait(0, ms) != 1) keep("the position overlay's thread");
  if (s && s->quizTextStop && s->quizTextStop(ms) != 1) keep("the quiz text's worker");
  if (FaceAnimThreadGet() && FaceAnimThreadStop(ms) != 1) keep("the face animation's worker");
  if (EffectWorkerStop(ms) != 1) keep("the screen effect's worker");
  return kept;
}

// What the scene thread may still reach of the stopped workers: only once it
// has ended.
void WorkersFree() {
  if (const GameCoreServices* s = Svc(); s && s->quizTextFree) s->quizTextFree();
}

// A scene that cannot go on ends the program as a failure.
void SceneFailedClose(const char* why) {
  if (engine::SysQuitFlag.exchange(1) == 1) return;  // a quit, a signal or an end chosen in a box is under way
  int32_t unset = -1;
  engine::SysExitCode.compare_exchange_strong(unset, engine::kSysExitErrorEnd);
  plat::ConsoleLineUtf8(std::string("the program ends: ") + why);
  plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
}

}  // namespace

// ---- the options block ----------------------------------------------------------

GameSettingsFields GameSettingsRead(const uint8_t* block) {
  GameSettingsFields f;
  f.version = base::Get32(block);
  f.skipUnreadStopMenu = base::Get32(block + 4);
  f.skipReadAutoMenu = base::Get32(block + 8);
  f.textAttrCommand = base::Get32(block + 12);
  f.fontListAll = base::Get32(block + 16);
  // The file's 32 bytes need not end in a NUL.
  char raw[kFontFaceSize + 1] = {};
  std::memcpy(raw, block + 20, kFontFaceSize);
  base::StrCopyN(f.messageFontFace, raw, sizeof f.messageFontFace);
  return f;
}

void GameSettingsWrite(uint8_t* block, const GameSettingsFields& f) {
  std::memset(block, 0, kGameSettingsSize);
  base::Put32(block, f.version);
  base::Put32(block + 4, f.skipUnreadStopMenu);
  base::Put32(block + 8, f.skipReadAutoMenu);
  base::Put32(block + 12, f.textAttrCommand);
  base::Put32(block + 16, f.fontListAll);
  base::StrCopyN(reinterpret_cast<char*>(block + 20), f.messageFontFace, kFontFaceSize);
}

// ---- install ---------------------------------------------------------------------

namespace {

// The game's configuration, as the engine and the executor read it: the
// engine's defaults are this game's names, files and volumes; the game adds
// its title and its start-up scenario.
engine::GameConfig CoralQuizConfig() {
  engine::GameConfig config;
  // "コーラル・クイズ・カップ"
  config.title = "\x83\x52\x81\x5b\x83\x89\x83\x8b\x81\x45\x83\x4e\x83\x43\x83\x59\x81\x45\x83\x4a\x83\x62\x83\x76";
  config.startupScenario = StartupScenarioName;
  return config;
}

}  // namespace

void GameInstall() {
  engine::GameConfigInstall(CoralQuizConfig());
  engine::MessageTableSet(g_messageRecords, kMessageMax);

  // The entries.
  exec::GameStartupHook = GameStartup;
  exec::GameShutdownHook = GameShutdown;
  exec::GameRunPrepareHook = GameRunPrepare;
  exec::GameRunCleanupHook = GameRunCleanup;
  engine::GameInitPreWindowHook = GameInitPreWindow;
  engine::GameInitPostWindowHook = GameInitPostWindow;
  engine::SceneProcLookupHook = GameSceneProcGet;
  GameCommandInstall();
}

// ---- start-up and shut-down ---------------------------------------------------------

int32_t GameStartup() {
  if (!DataArchivesRequire()) return 0;

  const GameCoreServices* s = Svc();
  if (s && s->stateReset) s->stateReset();
  exec::ExMessageTextColor = gfx::ColorRef(0x00FFFFFF);
  exec::ExMessageBackColor = gfx::ColorRef(0);
  exec::ExMessageBackPlate = 0x80000000u;

  // The options until the settings block is read (after this, before the
  // window is made).
  GameOptionsReset();
  GameSessionReset();

  engine::WndProcHook = s ? s->wndProc : nullptr;
  engine::NotifyHook = GameNotifyProc;
  engine::SprtHook = GameSprtProc;

  GameWndStateReset();
  QuizTableReset();
  return 1;
}

int32_t GameInitPreWindow(plat::Hwnd wnd, uint32_t sysFlags) {
  gfx::Bitmap base{};
  int32_t w = 0, h = 0;
  if (engine::GraphicFileLoad(wnd, 1, &base, kStageBasePicture, &w, &h) && w > 0 && h > 0) {
    engine::StageWidth = w;
    engine::StageHeight = h;
  } else {
    engine::StageWidth = 800;
    engine::StageHeight = 600;
  }
  gfx::BmpRelease(&base);
  const std::string line =
      "Set StageSize " + std::to_string(engine::StageWidth.load()) + " x " + std::to_string(engine::StageHeight.load());
  engine::DebugLogPut(line.c_str());
  engine::StageDepth = 24;

  if (const GameCoreServices* s = Svc(); s && s->menuCreate) {
    const plat::Menu menu = s->menuCreate(sysFlags);
    if (!menu) {
      Box(wnd, kSiteMenu, base::LERR_RESOURCE);
      return -1;
    }
    if (plat::Menu old = engine::MenuHandle.exchange(menu); old && old != menu) plat::MenuDestroy(old);
    engine::MenuFromGame = 1;
  }

  for (std::atomic<plat::Mutex*>* slot : {&FontRequestMutex, &g_saveMutex, &TextAttrRequestMutex}) {
    plat::Mutex* m = plat::MutexCreate(false);
    if (!m) {
      // Nothing made here is left behind.
      MutexClose(FontRequestMutex);
      MutexClose(g_saveMutex);
      MutexClose(TextAttrRequestMutex);
      Box(wnd, kSiteMutex, base::LERR_RESOURCE);
      return -1;
    }
    MutexClose(*slot);
    *slot = m;
  }

  engine::EnvUserBlock = {GameSettings.data(), static_cast<uint32_t>(GameSettings.size())};
  return 0;
}

int32_t GameInitPostWindow(plat::Hwnd wnd, uint32_t) {
  const GameSettingsFields f = GameSettingsRead(GameSettings.data());
  int32_t wantSkipStop = 1;
  int32_t wantAttr = 1797;
  if (f.version != static_cast<uint32_t>(engine::GameConfigGet().envVersion)) {
    FontListAll = 0;
    base::StrCopyN(MessageFontFace, engine::GameConfigGet().fontFace ? engine::GameConfigGet().fontFace : "",
                   sizeof MessageFontFace);
  } else {
    FontListAll = f.fontListAll ? 1 : 0;
    base::StrCopyN(MessageFontFace, f.messageFontFace, sizeof MessageFontFace);
    wantSkipStop = f.skipUnreadStopMenu ? 1 : 0;
    // Only the three attribute commands are menu commands.
    wantAttr = f.textAttrCommand >= kTextAttrFirst && f.textAttrCommand <= kTextAttrLast
                   ? static_cast<int32_t>(f.textAttrCommand)
                   : 1797;
  }
  LastSavePage = 0;

  if (wantSkipStop != SkipUnreadStopMenu.load()) SendCommand(wnd, kCmdSkipUnreadStop);
  SendCommand(wnd, engine::OsVersion < 401 ? kTextAttrFirst : static_cast<uint32_t>(wantAttr));

  // The system font: 30 px with 30 x 30 cells.
  {
    plat::LogFont lf =
        gfx::FntLogFontMake(30, engine::GameConfigGet().fontFace ? engine::GameConfigGet().fontFace : "");
    gfx::GlyphFont* font = nullptr;
    if (!gfx::FntCreate(wnd, &font, 0, &lf, 30, 30)) {
      delete font;
      Box(wnd, kSiteSysFont, base::LERR_RESOURCE);
      return 0;
    }
    if (g_sysFont) {
      if (engine::SysFont.load() == g_sysFont) engine::SysFont = nullptr;
      gfx::FntDelete(g_sysFont);
    }
    g_sysFont = font;
    engine::SysFont = font;
  }

  if (!FontMake(wnd, MessageFont, MessageStyleFontSize(0), MessageFontFace, &MessageLogFont)) {
    Box(wnd, kSiteMessageFont, base::LERR_RESOURCE);
    return 0;
  }
  if (!FontMake(wnd, RubyFont, kRubyFontSize, MessageFontFace, nullptr)) {
    Box(wnd, kSiteRubyFont, base::LERR_RESOURCE);
    return 0;
  }

  GlyphPictureLoad(wnd, "FONTEX", 0, ExtGlyphPicture, ExtGlyphCells);
  GlyphPictureLoad(wnd, "FONTEX2", 1, ExtGlyphPicture2, ExtGlyphCells2);

  const GameCoreServices* s = Svc();
  if (s && s->decorLoad && !s->decorLoad(wnd)) {
    Box(wnd, kSiteDecor, base::LERR_RESOURCE);
    return 0;
  }
  StyleApply(wnd, 0, 0);
  engine::SoundNameHook = GameSoundNameProc;
  if (s && s->textRecordsInit && !s->textRecordsInit()) {
    Box(wnd, kSiteTextRecords, base::LERR_NOMEMORY);
    return 0;
  }
  MenuActionEnable(wnd, 0);

  if (!FaceAnimThreadStart(wnd) || (s && s->quizTextStart && !s->quizTextStart(wnd))) {
    Box(wnd, kSiteWorkers, base::LERR_RESOURCE);
    return 0;
  }

  for (int32_t i = 0; i < 3; ++i) engine::SysSELoad(wnd, i, 3, engine::MANAGE_GAME, kSystemSounds[i], 15, 0);
  return 1;
}

int32_t GameClosing(plat::Hwnd) {
  // The face pass reads the mixer and the engine mutexes, which the close
  // frees once the scene thread has ended: the workers end before that. One
  // that does not is kept as a scene thread that will not end is: nothing
  // is freed and shut-down ends the process.
  const int32_t kept = WorkersStop();
  GameSettingsStore();
  return kept;
}

int32_t GameShutdown() {
  const GameCoreServices* s = Svc();
  // Stopped at the close already, unless the window never closed. The
  // scene thread has ended by now.
  if (const int32_t kept = WorkersStop(); kept > 0) {
    // What a worker left running may use stays; the engine's shut-down then
    // ends the process.
    engine::SysThreadsKeep(kept, nullptr, 0);
    GameSettingsStore();
    return 1;
  }
  WorkersFree();
  GameSettingsStore();

  PictureFree(ExtGlyphPicture);
  PictureFree(ExtGlyphPicture2);
  ExtGlyphCells = 0;
  ExtGlyphCells2 = 0;

  // A save or a run being set up finishes first.
  if (plat::Mutex* m = g_saveMutex.load()) {
    plat::MutexWait(m, plat::WAIT_INFINITE);
    plat::MutexRelease(m);
  }

  if (s && s->windowButtonsFree) s->windowButtonsFree(0);
  if (s && s->decorFree) s->decorFree(0);
  FontFree(MessageFont);
  FontFree(RubyFont);
  if (g_sysFont) {
    if (engine::SysFont.load() == g_sysFont) engine::SysFont = nullptr;
    gfx::FntDelete(g_sysFont);
    g_sysFont = nullptr;
  }

  MutexClose(FontRequestMutex);
  MutexClose(g_saveMutex);
  MutexClose(TextAttrRequestMutex);
  return 1;
}

int32_t MessageFontRenew(plat::Hwnd wnd, std::atomic<gfx::GlyphFont*>& slot, const plat::LogFont& lf, int32_t size) {
  engine::MessageQuietGuard quiet;
  if (!quiet.Held()) return -1;
  gfx::GlyphFont* fresh = nullptr;
  if (!gfx::FntCreate(wnd, &fresh, 0, &lf, size, size)) return 0;  // a record of its own: freed again
  gfx::GlyphFont* old = slot.load();
  if (!old) {
    slot = fresh;
    return 1;
  }
  if (gfx::FntReplace(old, fresh)) return 1;
  gfx::FntDelete(fresh);
  return -1;
}

// ---- around a run ---------------------------------------------------------------------

int32_t GameRunPrepare(plat::Hwnd wnd) {
  const GameCoreServices* s = Svc();
  if (s && s->runStateReset) s->runStateReset();
  // Through the engine's setter, so the screen saver comes back after auto mode.
  engine::MessageAutoModeSet(-1, 0);
  AutoMarkHide(wnd, 0);
  BacklogRingClear();
  EffectStop(wnd);
  StyleApply(wnd, 0, 0);
  return 1;
}

int32_t GameRunCleanup(plat::Hwnd wnd) {
  AutoMarkHide(wnd, 0);
  EffectStop(wnd);
  StyleApply(wnd, 0, 0);
  return 1;
}

// ---- scenes ---------------------------------------------------------------------------

engine::SceneProc GameSceneProcGet(int32_t scene) {
  switch (scene) {
    case 0:
      return GameSceneInit;
    case 1:
      return GameSceneRun;
    default:
      return nullptr;
  }
}

void GameSceneInit(plat::Hwnd wnd) {
  GameFlow = FLOW_BOOT;
  if (exec::ExInit(wnd, kVmIsaMinor, kVmCommonSize, kVmCallDepth, GameCommandHook.load(), kSysFlagBits, kSysIntCount,
                   kSeenFlagBits, 0, kSaveIndexSlots, kSaveSummarySize) != 1) {
    // Without the executor no scene can follow: an idle window would wait
    // for the player's close.
    SceneFailedClose("the executor or the start-up scenario failed (the box above says why)");
    return;
  }
  if (const GameCoreServices* s = Svc(); s && s->saveDataValidate) s->saveDataValidate(wnd);
  plat::PostMainMessage(engine::SYSMSG_SCENE_START, 1, 0);
}

void GameSceneRun(plat::Hwnd wnd) {
  bool ok = false;
  plat::Mutex* save = g_saveMutex.load();
  if (save) plat::MutexWait(save, plat::WAIT_INFINITE);

  // The VM's variables: the loaded save's, else zero.
  bool area = false;
  // A lock held elsewhere (the debug dialog, a save) is waited for again; only
  // a VM that is not there, quitting or an abandoned scene gives up.
  uint32_t lock = scn::ScnLockTimed();
  while (lock != 0 && scn::ScnIsReady() && !engine::SysQuitFlag.load() && !engine::SysAbortFlag.load())
    lock = scn::ScnLockTimed();
  if (lock == 0) {
    uint8_t* data = scn::ScnDataArea();
    const uint32_t size = std::min<uint32_t>(scn::ScnDataAreaSize(), kVmCommonSize);
    if (data && size) {
      area = true;
      const GameCoreServices* s = Svc();
      const uint8_t* vars = GameFlow.load() == FLOW_LOAD && s && s->loadedVars ? s->loadedVars() : nullptr;
      if (vars)
        std::memcpy(data, vars, size);
      else
        std::memset(data, 0, size);
    }
    scn::ScnUnlock(lock);
  }
  if (!area && (engine::SysQuitFlag.load() || engine::SysAbortFlag.load())) {
    // An abandoned scene is no failed run: the chain goes on (quitting ends
    // it below).
    ok = true;
  } else if (!area) {
    exec::ExSysErrorBox(wnd, kSiteDataArea, GameSourcePath,
                        base::SjisLiteral("※データエリアを取得できませんでした。").c_str());
  } else {
    const char* scenario = nullptr;
    switch (GameFlow.load()) {
      case FLOW_BOOT:
        GameFlow = FLOW_TITLE;
        scenario = BootScenario;
        break;
      case FLOW_LOAD:
        scenario = LoadScenario;
        break;
      case FLOW_QUIT:
        break;
      default:
        scenario = TitleScenario;
        break;
    }
    int32_t result = 0;
    ok = scenario && exec::ExRun(wnd, scenario, nullptr, &result) == 1;
  }
  if (save) plat::MutexRelease(save);

  if (engine::SysQuitFlag.load() == 1 || GameFlow.load() == FLOW_QUIT) return;
  if (!ok) {
    // A run that failed, or could not start, ends the program.
    SceneFailedClose("the scenario run failed (the box above says why)");
  } else {
    plat::PostMainMessage(engine::SYSMSG_SCENE_START, 1, 0);
  }
}

}  // namespace game
