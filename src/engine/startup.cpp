#include "engine/startup.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/cursor.h"
#include "engine/debugdlg.h"
#include "engine/debuglog.h"
#include "engine/errorbox.h"
#include "engine/freeze.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/stateword.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "gfx/glyph.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/stage.h"
#include "platform/cursor.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/kvstore.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/signal.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace engine {

// ---- state ---------------------------------------------------------------------
namespace {
// The start-up state's own words, behind the read-only names.
std::atomic<intptr_t> g_appInstance{0};
int32_t g_osNtKernel = 0;
uint32_t g_osBuild = 0;
// Non-zero while the monitor functions are bound.
intptr_t g_user32Module = 0;
// The stop signal the quit came from, 0 for none: the shut-down ends with a
// line of what it wrote.
int g_stopSignal = 0;
// The loose-file folders (SysLooseFolder), null outside debug mode.
std::array<const char*, 5> g_loose{};
}  // namespace

const std::atomic<intptr_t>& AppInstance = g_appInstance;
plat::InstanceLock* SingleInstanceMutex = nullptr;
int32_t WaitHandle = 0;
const int32_t& OsNtKernel = g_osNtKernel;
int32_t OsVersion = 0;
int32_t OsMultiMonitor = 0;
int32_t MultiMonitorApi = 0;
std::atomic<int32_t> MenuBarHeight{0};
std::atomic<gfx::GlyphFont*> SysFont{nullptr};
std::atomic<int32_t> SysExitNow{0};

// The start-up state as one list, for its reset (every start value is 0).
#define SYS_STARTUP_STATE(X)      \
  X(g_appInstance, 0)             \
  X(SingleInstanceMutex, nullptr) \
  X(WaitHandle, 0)                \
  X(g_osNtKernel, 0)              \
  X(OsVersion, 0)                 \
  X(OsMultiMonitor, 0)            \
  X(g_osBuild, 0u)                \
  X(g_user32Module, 0)            \
  X(MultiMonitorApi, 0)           \
  X(MenuBarHeight, 0)             \
  X(SysFont, nullptr)             \
  X(SysExitNow, 0)                \
  X(g_stopSignal, 0)              \
  X(g_loose, {})

void StartupStateReset() {
  InstanceLockClose(SingleInstanceMutex);
  SYS_STARTUP_STATE(ENGINE_WORD_RESET)
}

namespace {

constexpr const char* kSourcePath = "..\\user\\qx0sys\\qx0main";
constexpr const char* kFirstCaption = "Unregist Window";
constexpr uint32_t kWindowStyle = 0x12CA0000;  // visible, clip children, caption, system menu, minimise box
constexpr uint32_t kWaitHandleMs = 5000;

// The system's version figures: an NT kernel of version 5.0.
constexpr int32_t kSysPlatformNt = 2;
constexpr int32_t kSysMajor = 5, kSysMinor = 0;
constexpr uint32_t kSysBuild = 2195;

// The block offered to the debug-key library.
std::array<uint8_t, 38> g_keyBlock{};

// The loose-file folders' buffers; the pointers are null outside debug mode.
constexpr std::array<const char*, 5> kLooseNames = {"SCENARIO", "GRAPHIC", "BGM", "VOICE", "SE"};
std::array<std::string, 5> g_looseBuf;

// The screen objects made at window creation.
gfx::Stage g_stage;
bool g_stageMade = false;
gfx::ScrnSurface g_screen;
bool g_screenMade = false;
std::array<gfx::SprtLayerHead, kSprtLayerCount> g_heads;
gfx::SprtNode g_baseBox;
bool g_effectsMade = false;
bool g_sysFontMade = false;
plat::Font* g_sysFontHandle = nullptr;  // the system font's platform font, ours to delete

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// True when the byte at i is the trail byte of a double-byte character.
bool IsTrailAt(const std::string& s, size_t i) {
  size_t j = 0;
  while (j < i) j += base::SjisIsLead(static_cast<uint8_t>(s[j])) ? 2 : 1;
  return j > i;
}

// Ends in a backslash that is a character of its own.
bool EndsInYen(const std::string& s) { return !s.empty() && s.back() == '\\' && !IsTrailAt(s, s.size() - 1); }

void Box(plat::Hwnd wnd, int32_t site, const char* text) {
  base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, site, text);
}

// ---- the bound monitor functions: the platform's monitor list ----------------

Rect ToRect(const plat::FrameRect& r) { return {r.left, r.top, r.right, r.bottom}; }
plat::FrameRect ToFrame(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

int32_t BoundChangeDisplay(const char*, int32_t, int32_t, uint32_t) { return 0; }

bool BoundEnumDevices(uint32_t index, std::string& device) {
  auto mons = plat::FrameMonitors();
  if (index >= mons.size()) return false;
  device = plat::Utf8ToSjis(mons[index].device);
  return true;
}

bool BoundEnumMonitors(bool (*fn)(intptr_t, const Rect&, void*), void* data) {
  auto mons = plat::FrameMonitors();
  for (size_t i = 0; i < mons.size(); ++i)
    if (!fn(static_cast<intptr_t>(i + 1), ToRect(mons[i].rect), data)) return false;
  return true;
}

bool BoundMonitorInfo(intptr_t monitor, std::string& device, Rect& rect) {
  auto mons = plat::FrameMonitors();
  if (monitor < 1 || static_cast<size_t>(monitor) > mons.size()) return false;
  device = plat::Utf8ToSjis(mons[monitor - 1].device);
  rect = ToRect(mons[monitor - 1].rect);
  return true;
}

intptr_t BoundMonitorFromRect(const Rect& rect) { return plat::FrameMonitorFromRect(ToFrame(rect)) + 1; }

void MonitorFunctionsClear() {
  ChangeDisplaySettingsExA = nullptr;
  EnumDisplayDevicesA = nullptr;
  EnumDisplayMonitors = nullptr;
  GetMonitorInfoA = nullptr;
  MonitorFromRect = nullptr;
}

// ---- the engine's menu (resource 100) ----------------------------------------------

struct MenuItemDef {
  int depth;  // 0 top level, 1 inside the last popup, 2 inside its last popup
  uint32_t flags;
  uint32_t id;
  const char* label;
};

// Labels in UTF-8, in the voice of the game's own boxes; the loader turns
// them into Shift-JIS. The screen-mode items keep their own texts.
constexpr MenuItemDef kSysMenu[] = {
    {0, plat::MF_POPUP, 0, "システム (&S)"},
    {1, plat::MF_STRING, IDM_ABORT, "タイトルに戻る (&T)"},
    {1, plat::MF_SEPARATOR, 0, ""},
    {1, plat::MF_STRING, IDM_QUIT, "終了 (&X)"},
    {0, plat::MF_POPUP, 0, "オプション (&O)"},
    {1, plat::MF_POPUP, 0, "メッセージ速度 (&M)"},
    {2, plat::MF_STRING, IDM_SPEED_SLOW, "ゆっくり (&S)"},
    {2, plat::MF_STRING, IDM_SPEED_FAST, "早く (&F)"},
    {2, plat::MF_STRING, IDM_SPEED_NOWAIT, "待ち無し (&N)"},
    {1, plat::MF_POPUP, 0, "スキップ (&K)"},
    {2, plat::MF_STRING, IDM_SKIP_ENABLE, "スキップを許可する (&E)"},
    {2, plat::MF_STRING, IDM_SKIP_DISABLE, "スキップを禁止する (&D)"},
    {2, plat::MF_SEPARATOR, 0, ""},
    {2, plat::MF_STRING | plat::MF_GRAYED, IDM_SKIP_ON, "スキップ開始 (&K)"},
    {2, plat::MF_STRING, IDM_CTRL_SKIP, "Ctrl キーでスキップ (&C)"},
    {1, plat::MF_STRING, IDM_AUTOWAIT, "オートモード待ち時間 (&A)..."},
    {1, plat::MF_STRING, IDM_CURSOR_CTRL, "カーソル位置を制御する (&P)"},
    {1, plat::MF_POPUP, 0, "マウスホイール動作 (&W)"},
    {2, plat::MF_STRING, IDM_WHEEL_NORMAL, "通常 (&N)"},
    {2, plat::MF_STRING, IDM_WHEEL_SLOW1, "遅く（感度を落とす） (&1)"},
    {2, plat::MF_STRING, IDM_WHEEL_SLOW2, "遅く（さらに感度を落とす） (&2)"},
    {1, plat::MF_POPUP, 0, "スクリーンセーバー (&V)"},
    {2, plat::MF_STRING, IDM_SAVER_SYSTEM, "システムの設定に従う (&S)"},
    {2, plat::MF_STRING, IDM_SAVER_AUTOOFF, "自動進行中は使用しない (&A)"},
    {2, plat::MF_STRING, IDM_SAVER_OFF, "プレイ中は常に使用しない (&O)"},
    {1, plat::MF_POPUP, 0, "画面モード (&D)"},
    {2, plat::MF_STRING, IDM_WINDOW_MODE, "Window Mode (&W)"},
    {2, plat::MF_STRING, IDM_FULLSCREEN, "Full Screen (&F)"},
    {0, plat::MF_POPUP, 0, "サウンド (&U)"},
    {1, plat::MF_POPUP, 0, "BGM (&B)"},
    {2, plat::MF_STRING, IDM_BGM_ON, "ON (&O)"},
    {2, plat::MF_STRING, IDM_BGM_VOICEOFF, "声の再生中は OFF (&V)"},
    {2, plat::MF_STRING, IDM_BGM_OFF, "OFF (&F)"},
    {1, plat::MF_POPUP, 0, "声 (&V)"},
    {2, plat::MF_STRING, IDM_VOICE_ON, "ON (&O)"},
    {2, plat::MF_STRING, IDM_VOICE_OFF, "OFF (&F)"},
    {1, plat::MF_POPUP, 0, "効果音 (&S)"},
    {2, plat::MF_STRING, IDM_SE_ON, "ON (&O)"},
    {2, plat::MF_STRING, IDM_SE_OFF, "OFF (&F)"},
    {1, plat::MF_SEPARATOR, 0, ""},
    {1, plat::MF_STRING, IDM_VOLUME, "音量 (&L)..."},
    {0, plat::MF_POPUP, 0, "ヘルプ (&H)"},
    {1, plat::MF_STRING, IDM_ABOUT, "バージョン情報 (&A)..."},
};

// ---- debug-key library ----------------------------------------------------------------

void DebugKeyProbe() {
  std::string path = SysFolders.programFolder + (GameConfigGet().keyFile ? GameConfigGet().keyFile : "");
  if (!GameConfigGet().keyFile || !*GameConfigGet().keyFile) return;
  plat::Plugin* lib = plat::PluginOpen(path);
  if (!lib) return;
  if (auto fn = reinterpret_cast<KnockTwiceNowProc>(plat::PluginSymbol(lib, kKeyExportName))) {
    uint32_t flags = SysFlags.load();
    fn(&flags, g_keyBlock.data());
    SysFlags = flags;
  }
  plat::PluginClose(lib);
}

// /H names a process: wait for it to end, at most 5 s.
void WaitHandleWait(int32_t pid) {
  if (pid <= 0) return;
  plat::ProcessExitWait(pid, kWaitHandleMs);
}

// A command-line folder given as a host path gets a drive of its own (the
// last free letter), and names that drive's root.
void CmdFolderToDrive() {
  if (SysFolders.cmdDataFolder.empty() || SysFolders.cmdDataFolder[0] != '/') return;
  const std::string& host = SysFolders.cmdDataFolder;  // a host path stays UTF-8
  for (char l = 'Z'; l >= 'D'; --l) {
    if (plat::DriveKindGet(l) != plat::DriveKind::None) continue;
    plat::DriveSet(l, host, plat::DriveKind::Fixed);
    SysFolders.cmdDataFolder = std::string(1, l) + ":";
    return;
  }
  SysFolders.cmdDataFolder.clear();  // no letter left: the folder cannot be used
}

// The settings folder is written at exit (the settings, the system save, the
// read-text log) and by every save: one that cannot be written is said at
// start, once.
void SettingsFolderCheck() {
  std::string reason, host;
  if (plat::FolderWritable(SysFolders.settingsFolder, reason)) return;
  if (!plat::PathToHost(SysFolders.settingsFolder, host)) host = plat::SjisToUtf8(SysFolders.settingsFolder);
  plat::ConsoleLineUtf8("the settings folder " + host + " cannot be written (" + reason +
                        "): the settings, the read-text log and the saves will not be kept");
}

// What the shut-down wrote: each failure is said at once with where and why;
// after a stop signal a last line names what was written, as the signal's
// own line could only say that the program quits.
struct ShutdownWrites {
  std::vector<std::string> written, failed, left;
};

// A file that could not be read at the start is not written over: the quit
// says so instead of writing. True when it was left.
bool ShutdownLeaveUnread(ShutdownWrites& w, const std::string& what, const std::string& host) {
  std::string reason;
  if (!UnreadableFileHeld(host, &reason)) return false;
  plat::ConsoleLineUtf8(what + " " + host + " was left as it is: it could not be read at the start (" + reason + ")");
  w.left.push_back(what);
  return true;
}

// One write of the shut-down: ok as the writer answered (or unknown), and a
// failure the file layer recorded since the last one was taken.
void ShutdownWriteTell(ShutdownWrites& w, const std::string& what, const std::string& notSaved, const std::string& host,
                       std::optional<bool> ok) {
  plat::FileFailure f;
  const bool failure = plat::FileLastFailureTake(f);
  if (!failure && ok.value_or(true)) {
    if (ok) w.written.push_back(what + " (" + host + ")");
    return;
  }
  plat::ConsoleLineUtf8(notSaved + " (" + (failure ? plat::FileFailureText(f) : host) + ")");
  w.failed.push_back(what);
}

std::string HostOf(const std::string& path) {
  std::string host;
  return plat::PathToHost(path, host) ? host : plat::SjisToUtf8(path);
}

std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// The stop's last line, once everything was written that could be.
void ShutdownWritesReport(const ShutdownWrites& w) {
  if (!g_stopSignal) return;
  std::string line = std::string(plat::SignalName(g_stopSignal)) + ": ";
  if (!w.written.empty()) line += "written: " + Listed(w.written);
  if (!w.failed.empty())
    line += (w.written.empty() ? "" : "; ") + std::string("not written: ") + Listed(w.failed) + " (see above)";
  if (!w.left.empty())
    line += (w.written.empty() && w.failed.empty() ? "" : "; ") + std::string("left as they were, unread: ") +
            Listed(w.left);
  if (w.written.empty() && w.failed.empty() && w.left.empty()) line += "nothing to write";
  plat::ConsoleLineUtf8(line);
}

}  // namespace

void SysSignalQuit(int sig) {
  SysExitCode = 128 + sig;
  g_stopSignal = sig;
  plat::ConsoleLineUtf8(std::string(plat::SignalName(sig)) +
                        ": quitting (another stop signal a second or more later ends the program at once)");
  // As the quit command's close, with no question: every wait and loop of
  // the scene thread ends on the flag, and the close waits for it.
  SysQuitFlag = 1;
  plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
}

// ---- folders and paths ------------------------------------------------------------------

const char* SysLooseFolder(LooseKind kind) {
  size_t i = static_cast<size_t>(kind);
  return i < g_loose.size() ? g_loose[i] : nullptr;
}

int32_t ExeDirGet(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  // The program's folder is the root of drive C: (mapped here unless the
  // drive table names C: already).
  if (plat::DriveKindGet('C') == plat::DriveKind::None) plat::DriveSet('C', plat::ProgramFolderHost());
  std::string module = "C:\\coralqz";
  if (module.size() > size - 1) return 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < module.size(); i += base::SjisIsLead(static_cast<uint8_t>(module[i])) ? 2 : 1)
    if (module[i] == '\\') cut = i;
  if (cut == std::string::npos) return 0;
  std::memcpy(out, module.data(), cut + 1);
  out[cut + 1] = 0;
  return 1;
}

void PathYenAdd(char* path, size_t size) {
  std::string s(path);
  if (s.empty() || EndsInYen(s) || s.back() == ':' || !(s.size() < size - 2)) return;
  std::strcat(path, "\\");
}

int32_t PrevInstanceActivate(const char* className, const char* title) {
  plat::Hwnd wnd = plat::FrameFind(className ? className : "", title ? title : "");
  if (!wnd) return 0;
  if (plat::FrameIconic(wnd))
    plat::FrameRestore(wnd);
  else if (plat::FrameIsForeign(wnd))
    plat::FrameRestore(wnd);  // another process decides whether it is minimised
  else
    plat::FrameForeground(wnd);
  return 1;
}

// ---- the defaults -----------------------------------------------------------------------------

void SysDefaultsSet() {
  // The engine mutexes are made with the window; none exists yet (one left
  // over, with no other thread to hold it, goes). Before the input's reset,
  // which then wipes the key tables without KeyMutex.
  for (auto* m : {&MessageTableMutex, &KeyMutex, &WheelMutex, &MessageDrawMutex})
    plat::MutexDestroy(m->exchange(nullptr));
  // The groups start-up begins from. The folders keep the program's folder
  // found before.
  SysRunFlagsReset();
  SysWindowStateReset();
  SysScreenStateReset();
  StartupStateReset();
  DataArcSetsReset();
  EnvSettingsReset();
  CursorStateReset();
  ErrorBoxStateReset();
  SysSyncStateReset();
  WaitStateReset();
  InputStateReset();
  SceneStateReset();
  for (auto& se : SysSETable) se = 0;
  // The hooks their owners fill while the program runs.
  WndProcHook = nullptr;
  NotifyHook = nullptr;
  SprtHook = nullptr;
  SoundNameHook = nullptr;
  // Start-up's own work: this instance, the system's screen saver switch,
  // the engine's option dialogs with their templates and the dialog loader.
  g_appInstance = 1;
  UserSaverActive = plat::FrameScreenSaverActive() ? 1 : 0;
  DialogsInstall();
}

// ---- the command line ---------------------------------------------------------------------------

void SysCmdLineParse(const char* cmdLine) {
  std::string line = cmdLine ? cmdLine : "";
  size_t i = 0, n = line.size();
  auto copyTo = [&](std::string& out, auto stop) {
    // Lead bytes bring their trail byte; a lead byte at the very end comes
    // alone and ends the scan.
    out.clear();
    while (i < n && !stop(line[i])) {
      if (base::SjisIsLead(static_cast<uint8_t>(line[i]))) {
        if (i + 1 >= n) {
          out += line[i++];
          return false;
        }
        out += line[i++];
      }
      out += line[i++];
    }
    return true;
  };
  auto keep = [](std::string& folder) {
    // The folder buffer holds 511 bytes and a NUL: a longer folder is cut
    // there, never inside a double-byte character.
    if (folder.size() > kSysPathMax - 1) {
      char buf[kSysPathMax];
      base::StrCopyN(buf, folder.c_str(), kSysPathMax);
      folder = buf;
    }
    SysFolders.cmdDataFolder = folder;
  };
  while (i < n) {
    if (IsSpace(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      SysFlags |= SYSF_DATADIR;
      ++i;
      std::string folder;
      bool more = copyTo(folder, [](char c) { return c == '"'; });
      keep(folder);
      if (!more) break;
      if (i < n) ++i;  // the closing quote
      continue;
    }
    if (line[i] == '/') {
      if (i + 1 >= n) break;
      char sw = line[i + 1];
      if (sw == 'H' || sw == 'h') {
        SysFlags |= SYSF_WAITHANDLE;
        i += 2;
        while (i < n && IsSpace(line[i])) ++i;
        bool neg = false;
        if (i < n && (line[i] == '-' || line[i] == '+')) neg = line[i++] == '-';
        uint32_t v = 0;
        while (i < n && line[i] >= '0' && line[i] <= '9') v = v * 10 + static_cast<uint32_t>(line[i++] - '0');
        WaitHandle = static_cast<int32_t>(neg ? 0u - v : v);
        while (i < n && !IsSpace(line[i])) ++i;
        continue;
      }
      if (sw == 'T' || sw == 't') {
        SysFlags |= SYSF_HITRECT;
        while (i < n && !IsSpace(line[i])) ++i;
        continue;
      }
      i += 2;  // any other switch: both characters are skipped
      continue;
    }
    SysFlags |= SYSF_DATADIR;
    std::string folder;
    bool more = copyTo(folder, IsSpace);
    keep(folder);
    if (!more) break;
  }

  DebugKeyProbe();
  if (SysFlags.load() & SYSF_DEBUG) {
    DebugLogRingCreate();
    DebugLogPut("This area is debug log message.\r\n");
  }
}

// ---- the version probe ------------------------------------------------------------------------------

int32_t SysVersionCheck() {
  g_osNtKernel = kSysPlatformNt == 2 ? 1 : 0;
  OsVersion = kSysMajor * 100 + kSysMinor;
  OsMultiMonitor = OsVersion >= 410 ? 1 : 0;
  g_osBuild = OsNtKernel ? kSysBuild : (kSysBuild & 0xFFFF);
  RandomSeedInit();

  MonitorFunctionsClear();
  MultiMonitorApi = 0;
  if (OsMultiMonitor) {
    // The platform's monitor list stands in for USER32's functions: bound
    // when it lists at least one monitor.
    if (!plat::FrameMonitors().empty()) {
      g_user32Module = 1;
      ChangeDisplaySettingsExA = BoundChangeDisplay;
      EnumDisplayDevicesA = BoundEnumDevices;
      EnumDisplayMonitors = BoundEnumMonitors;
      GetMonitorInfoA = BoundMonitorInfo;
      MonitorFromRect = BoundMonitorFromRect;
      MultiMonitorApi = 1;
    }
  }
  if (auto enumHook = MonitorEnumHook.load())
    enumHook(0);
  else
    DesktopRect = ToRect(plat::FrameDesktopRect());

  bool old = (OsNtKernel && OsVersion < 400) || (!OsNtKernel && OsVersion < 410);
  // A registered message id of this program's range stands for the old
  // driver's message.
  WheelRollMsg = old ? 0xC0F0u : 0u;
  return 1;
}

// ---- the data, settings and temporary folders ----------------------------------------------------

void RegInstallDirGet() {
  SysFolders.installDataFolder.clear();
  if (!GameConfigGet().regKey || !*GameConfigGet().regKey || !GameConfigGet().regValue || !*GameConfigGet().regValue)
    return;
  std::string value;
  if (!plat::KvGetString(GameConfigGet().regKey, GameConfigGet().regValue, value)) return;
  if (value.size() > kSysPathMax - 1) return;  // the value's buffer would not hold it
  if (value.size() <= 1) return;
  std::string maker = GameConfigGet().makerFolder ? GameConfigGet().makerFolder : "";
  std::string folder = value + (EndsInYen(value) ? "" : "\\") + maker + "\\" + GameConfigGet().dataFolder + "\\";
  // A folder that would not fit the buffer names no folder at all.
  if (folder.size() > kSysPathMax - 1) return;
  SysFolders.installDataFolder = folder;
  SysFlags |= SYSF_INSTALLDIR;
}

void SysDirInit() {
  SysFolders.programDataFolder = SysFolders.programFolder + GameConfigGet().dataFolder + "\\";
  if (SysFlags.load() & SYSF_INSTALLDIR) {
    SysFolders.settingsFolder = SysFolders.installDataFolder;
    if (base::SjisStrICmp(SysFolders.installDataFolder.c_str(), SysFolders.programDataFolder.c_str()) == 0)
      SysFlags &= ~SYSF_INSTALLDIR;
  } else {
    SysFolders.settingsFolder = SysFolders.programDataFolder;
  }

  // The temporary folder: the system's, as the root of drive T: (engine paths
  // have backslashes, which a host path would keep as part of a name); the
  // settings folder when that letter is taken by another folder.
  std::string temp = SysFolders.settingsFolder;
  const std::string tempHost = plat::TempFolderHost();
  if (plat::DriveKindGet('T') == plat::DriveKind::None) plat::DriveSet('T', tempHost);
  if (plat::DriveHostGet('T') == tempHost) temp = "T:\\";
  char buf[kSysPathMax] = {};
  base::StrCopyN(buf, temp.c_str(), kSysPathMax);
  PathYenAdd(buf, kSysPathMax);
  SysFolders.tempFolder = buf;

  if (SysFlags.load() & SYSF_DATADIR) {
    CmdFolderToDrive();
    if (SysFolders.cmdDataFolder.size() > 1) {
      std::string f = SysFolders.cmdDataFolder;
      if (f.back() == ':' || !EndsInYen(f)) f += "\\";
      f += GameConfigGet().dataFolder + "\\";
      // Completed past the buffer, the folder is not used (a cut one would
      // name another folder).
      if (f.size() > kSysPathMax - 1) {
        SysFlags &= ~SYSF_DATADIR;
      } else {
        SysFolders.cmdDataFolder = f;
      }
    } else {
      SysFlags &= ~SYSF_DATADIR;
    }
  }

  if (SysFlags.load() & SYSF_DEBUG) {
    for (size_t k = 0; k < kLooseNames.size(); ++k) {
      g_looseBuf[k] = SysFolders.programDataFolder + kLooseNames[k];
      g_loose[k] = g_looseBuf[k].c_str();
    }
  } else {
    g_loose = {};
  }
  auto loose = [](LooseKind k) { return std::string(SysLooseFolder(k) ? SysLooseFolder(k) : ""); };
  ObjGraphicLooseSet(SysLooseFolder(LooseKind::Graphic));
  SysFolders.bgmLooseFolder = loose(LooseKind::BGM);
  SysFolders.voiceLooseFolder = loose(LooseKind::Voice);
  SysFolders.seLooseFolder = loose(LooseKind::SE);
}

// ---- the engine's menu bar ------------------------------------------------------------------------------

plat::Menu SysMenuLoad() {
  plat::Menu bar = plat::MenuCreate();
  if (!bar) return 0;
  std::array<plat::Menu, 3> level = {bar, 0, 0};
  for (const auto& it : kSysMenu) {
    plat::Menu parent = level[static_cast<size_t>(it.depth)];
    if (!parent) continue;
    if (it.flags & plat::MF_POPUP) {
      plat::Menu sub = plat::MenuCreate();
      plat::MenuAppend(parent, it.flags, sub, base::SjisLiteral(it.label));
      level[static_cast<size_t>(it.depth) + 1] = sub;
      if (it.depth == 0) level[2] = 0;
    } else {
      plat::MenuAppend(parent, it.flags, it.id, base::SjisLiteral(it.label));
    }
  }
  return bar;
}

// ---- the window class and the main window -----------------------------------------------------------------

plat::Hwnd MainWindowCreate(intptr_t instance, intptr_t prevInstance, int32_t stageWidth, int32_t stageHeight) {
  (void)instance;
  if (PrevInstanceActivate(GameConfigGet().className, GameConfigGet().title.c_str())) return 0;
  if (!prevInstance) {
    // The class: this program's procedure chain and class name. Without a
    // name (or a place to show windows) there is no class to make.
    if (!GameConfigGet().className || !*GameConfigGet().className || !plat::FrameAvailable()) {
      base::ErrorBox(0, kSourcePath, base::EBOX_INIT, kSiteClassRegister, nullptr);
      return 0;
    }
    SysWndProcInstall();
  }
  FullScreenMonitor = -1;
  MenuShown = 1;

  plat::FrameRect r{0, 0, stageWidth, stageHeight};
  plat::FrameAdjustRect(r, kWindowStyle, true);
  int32_t width = r.Width();
  int32_t height = r.Height() - plat::FrameMetric(plat::SM_CYMENU) + MenuBarHeight.load();
  int32_t left = 0, top = 0;
  if (SysFlags.load() & SYSF_ENVLOADED) {
    left = WindowRect.left;
    top = WindowRect.top;
  } else {
    left = DesktopRect.left + (DesktopRect.right - DesktopRect.left - width) / 2;
    top = DesktopRect.top + (DesktopRect.bottom - DesktopRect.top - height) / 2;
  }
  return plat::FrameCreate(GameConfigGet().className, kFirstCaption, kWindowStyle, plat::CS_OWNDC,
                           {left, top, left + width, top + height}, MenuHandle.load());
}

// ---- WM_CREATE: the engine objects ------------------------------------------------------------------------

gfx::SprtLayerHead* SysLayerHeads() { return g_heads.data(); }
void SysScreenRelease() {
  if (g_sysFontMade) {
    if (gfx::GlyphFont* f = SysFont.exchange(nullptr)) {
      gfx::FntDelete(f);
    }
    plat::FontDelete(g_sysFontHandle);
    g_sysFontHandle = nullptr;
    g_sysFontMade = false;
  }
  if (g_effectsMade) ScreenEffectsFree();
  g_effectsMade = false;
  ObjStageSet(nullptr, nullptr);
  SysScreen = nullptr;
  if (g_screenMade) gfx::ScrnDestroy(&g_screen);
  g_screenMade = false;
  if (g_stageMade) {
    BaseColorBox = nullptr;
    gfx::SprtFreeNode(&g_baseBox);
    gfx::SprtInitNode(&g_baseBox);
    gfx::StageDestroy(&g_stage);
  }
  g_stageMade = false;
}

int32_t SysScreenInit(plat::Hwnd wnd) {
  const int32_t w = StageWidth.load(), h = StageHeight.load();
  const std::string noScreen = base::SjisLiteral("スクリーンを初期化できませんでした。\n");
  const char* resourceText = base::ErrorText(base::LERR_RESOURCE);
  ScreenFrozen = 0;
  SysScreenRelease();

  g_stage = gfx::Stage{};
  if (!gfx::StageCreate(wnd, gfx::STAGE_CREATE_FILL | 0x000000, StageDepth.load(), 0, 0, w, h, nullptr, 0, &g_stage)) {
    Box(wnd, kSiteStageCreate, noScreen.c_str());
    return 0;
  }
  g_stageMade = true;

  PosPresetX[0] = w / 4;
  PosPresetX[1] = w * 3 / 4;
  PosPresetY[0] = h / 4;
  PosPresetY[1] = h * 3 / 4;
  StandPosLeft = kStandPosUnset;
  StandPosRight = kStandPosUnset;

  g_screen = gfx::ScrnSurface{};
  if (!gfx::ScrnCreate(wnd, 0, 0, w, h, 24, &g_screen)) {
    Box(wnd, kSiteScreenCreate, resourceText);
    SysScreenRelease();
    return 0;
  }
  g_screenMade = true;
  SysScreen = &g_screen;

  // The display list: 32 layer heads and the background base; then the
  // stage and the surface are handed over and the transition masks and the
  // screen-effect nodes are made on them.
  gfx::SprtLayersInit(g_heads.data(), kSprtLayerCount);
  gfx::SprtInitNode(&g_baseBox);
  gfx::SprtInitBox(&g_baseBox, 0, 0, 0, w, h, 24);
  gfx::SprtInsertAfter(0, &g_stage, g_heads.data(), &g_heads[1], &g_baseBox);
  BaseColorBox = &g_baseBox;
  ObjStageSet(&g_stage, g_heads.data());
  int32_t failSite = 0;
  if (ScreenEffectsInit(&failSite) != 1) {
    Box(wnd, failSite, resourceText);
    SysScreenRelease();
    return 0;
  }
  g_effectsMade = true;

  BGNameStore(".rgb0,0,0");
  BGSprite = 0;
  BGColor = 0;
  BGFromBitmap = 0;
  RedrawPending = 0;

  ObjTablesInit();

  int32_t speed = MessageSpeed.load();
  MessageCharDelay = kMessageSpeedDelay[speed >= 0 && speed <= 2 ? speed : 0];
  MessageFlowInit();  // auto mode off, the one-shot choice settings off
  MessageTableInit();
  MessageTextInit();  // the text engine draws the windows' text and logs
  SoundTableInit();
  InputSkipEnable = 1;

  if (auto post = GameInitPostWindowHook.load(); post && post(wnd, SysFlags.load()) == 0) {
    SysScreenRelease();
    return 0;
  }

  if (!SysFont.load()) {
    plat::LogFont lf = gfx::FntLogFontMake(16, GameConfigGet().fontFace ? GameConfigGet().fontFace : "");
    plat::Font* font = plat::FontCreate(lf);
    auto* rec = new gfx::GlyphFont{};
    if (!font || !gfx::FntSetup(0, rec, 0, font, lf.faceName, 16, 16)) {
      plat::FontDelete(font);
      delete rec;
      Box(wnd, kSiteSysFont, resourceText);
      SysScreenRelease();
      return 0;
    }
    SysFont = rec;
    g_sysFontHandle = font;
    g_sysFontMade = true;
  }

  ScreenSaverModeSet(wnd, SaverMode.load(), 1);
  return 1;
}

// ---- shut-down ----------------------------------------------------------------------------------------------

int32_t SysShutdown(int32_t code) {
  // A thread the close kept (the scene thread, a worker of the game, one of
  // the mixer's) may still use the executor, the game, the screen objects
  // and the mutexes: keep all of it, write what can be written beside it
  // (the read-text log under its lock; the game's options went into the
  // settings at the close), save the settings and let the caller end the
  // process.
  const bool stuck = SysThreadsKept.load() > 0;
  ShutdownWrites writes;
  plat::FileFailure before;
  plat::FileLastFailureTake(before);  // only the shut-down's own failures are told
  int32_t logWritten = -1;
  if (!stuck) {
    if (auto release = MediaLibReleaseHook.load()) release();
    base::ComTerm();
    if (auto shut = ExShutdownHook.load()) logWritten = shut(0);
  } else if (auto save = ExSaveHook.load()) {
    logWritten = save(0);
  }
  if (const char* log = GameConfigGet().logFile) {
    const std::string host = plat::SettingsFolderHost() + "/" + log;
    if (!ShutdownLeaveUnread(writes, "the read-text log", host))
      ShutdownWriteTell(writes, "the read-text log", "the read-text log was not saved", host,
                        logWritten < 0 ? std::nullopt : std::optional<bool>(logWritten == 1));
  }
  if (!EnvPath().empty() && !ShutdownLeaveUnread(writes, "the settings file", HostOf(EnvPath())))
    ShutdownWriteTell(writes, "the settings", "the settings were not saved", HostOf(EnvPath()), EnvSave() == 1);
  ShutdownWritesReport(writes);
  ScreenSaverSystemSet(UserSaverActive.load());
  if (auto restore = DisplayModeRestoreHook.load()) restore();
  // The game's shut-down may have had to keep a worker too.
  if (SysThreadsKept.load() > 0) {
    InstanceLockClose(SingleInstanceMutex);
    SingleInstanceMutex = nullptr;
    SysExitNow = 1;
    return code;
  }
  for (auto& c : SysCursorTable) {
    plat::Cursor cur = c.load();
    if (cur && plat::CursorDestroy(cur)) c = 0;
  }
  SysScreenRelease();
  DataArcSetAllFree();
  MessageMutexPoolFree();
  if (SysFlags.load() & SYSF_DEBUG) DebugLogRingFree();
  if (g_user32Module) {
    MonitorFunctionsClear();
    MultiMonitorApi = 0;
    g_user32Module = 0;
  }
  InstanceLockClose(SingleInstanceMutex);
  SingleInstanceMutex = nullptr;
  return code;
}

// ---- the whole program ----------------------------------------------------------------------------------------

int32_t SysMain(const char* cmdLine) {
  // This is the main thread: boxes of every step are shown by it.
  plat::MainThreadSet();
  plat::MessageBoxEchoSet(true);
  auto end = [](int32_t code) {
    plat::SignalQuitUninstall();
    plat::MessageBoxEchoSet(false);
    return code;
  };
  auto fail = [&end](const char* why) {
    // Every step after the instance lock leaves it behind on failure.
    InstanceLockClose(SingleInstanceMutex);
    SingleInstanceMutex = nullptr;
    // A stop signal ends a box of start-up the way that gives up: the step
    // failed because of the signal, which is the reason to say.
    if (plat::SignalQuitReceived()) {
      plat::SignalQuitServe();
      if (SysExitCode.load() > 128) {
        plat::ConsoleLine(std::string(plat::SignalName(SysExitCode.load() - 128)) +
                          ": the start-up was given up; nothing was written");
        return end(SysExitCode.load());
      }
    }
    plat::ConsoleLine(std::string("start-up failed: ") + why);
    return end(kSysExitStartFailed);
  };
  auto running = [&end] {
    plat::ConsoleLine("the game is running already; its window was brought to the front");
    return end(0);
  };
  // From here a stop signal is a quit; one before the main loop runs is
  // taken by it (or by a box's loop) at once, and a failed step ends with
  // the signal's status.
  plat::SignalQuitInstall(SysSignalQuit);
  char folder[kSysPathMax];
  if (!ExeDirGet(folder, sizeof folder)) return fail("the program's folder is unknown or too long");
  SysFolders.programFolder = folder;
  if (PrevInstanceActivate(GameConfigGet().className, GameConfigGet().title.c_str())) return running();
  SysDefaultsSet();
  SysCmdLineParse(cmdLine);
  if (SysFlags.load() & SYSF_WAITHANDLE) {
    SysFlags &= ~SYSF_WAITHANDLE;
    if (WaitHandle != 0) {
      WaitHandleWait(WaitHandle);
      WaitHandle = 0;
    }
  }
  if (GameConfigGet().mutexName) {
    plat::InstanceLock* lock = nullptr;
    plat::InstanceLockResult r = plat::InstanceLockTake(GameConfigGet().mutexName, &lock);
    if (r == plat::InstanceLockResult::HeldElsewhere) return running();
    SingleInstanceMutex = lock;  // null when the lock file cannot be made: no lock, as without a mutex
  }
  gfx::BmpInitPaletteTables();
  if (SysVersionCheck() != 1) return fail("the system version check refused");
  RegInstallDirGet();
  SysDirInit();
  SettingsFolderCheck();
  if (auto ex = ExStartupHook.load(); ex && ex() != 1) return fail("the game's data is missing or was refused");
  if (DataArcSetAllOpen(0) != 1) return fail("the data archives could not be opened");
  int32_t firstScene = 0;
  if (auto pre = GameInitPreWindowHook.load()) firstScene = pre(0, SysFlags.load());
  if (firstScene == -1) {
    DataArcSetAllClose();
    return fail("the game could not prepare its window");
  }
  StageRect = {0, 0, StageWidth.load(), StageHeight.load()};
  EnvLoad();

  if (!MenuHandle.load()) {
    plat::Menu menu = SysMenuLoad();
    if (!menu) return fail("the menu could not be made");
    MenuHandle = menu;
    MenuBarHeight = plat::FrameMetric(plat::SM_CYMENU);
  } else {
    MenuFromGame |= 1;
  }
  MenuShown = 0;
  MenuOffset = 0;
  MenuBarMeasured = MenuBarHeight.load();

  SysCursorTable[0] = plat::CursorStock(plat::IDC_ARROW);
  if (!SysCursorTable[0].load()) return fail("no mouse cursor");
  CurrentCursor = SysCursorTable[0].load();
  VScrollShown = 0;
  HScrollShown = 0;

  SysScreenInitHook = SysScreenInit;
  if (!ScreenSaverHook.load()) ScreenSaverHook = [](int32_t active) { plat::FrameScreenSaverSet(active != 0); };
  plat::Hwnd wnd = MainWindowCreate(AppInstance.load(), 0, StageWidth.load(), StageHeight.load());
  MainWindow = wnd;
  if (!wnd) return fail("the main window could not be made");
  // The window layout keeps the window's place; without it the first place
  // is kept here, for the settings file.
  if (!LayoutMsgHook.load() && !plat::FrameIconic(wnd)) {
    plat::FrameRect r;
    if (plat::FrameRectGet(wnd, r)) WindowRect = {r.left, r.top, r.right, r.bottom};
  }

  base::ComInit();
  if (auto load = MediaLibLoadHook.load()) load();
  plat::FrameShow(wnd, plat::SW_SHOWNORMAL);
  plat::FrameForeground(wnd);
  plat::FrameUpdate(wnd);
  plat::PostMainMessage(SYSMSG_SCENE_START, firstScene, 0);
  // The files of the settings folder that could not be read, once the
  // window is there to own the box; the box's loop serves the main loop's
  // work, so the game starts behind it.
  UnreadableFilesBox(wnd);

  int32_t code = plat::MainLoopRun();
  return end(SysShutdown(code));
}

}  // namespace engine
