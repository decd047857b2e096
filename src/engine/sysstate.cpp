#include "engine/sysstate.h"

namespace engine {

#define SYS_RUN_FLAG_DEFINE(name, start) decltype(name) name{start};
SYS_RUN_FLAGS(SYS_RUN_FLAG_DEFINE)
#undef SYS_RUN_FLAG_DEFINE

void SysRunFlagsReset() {
#define SYS_RUN_FLAG_RESET(name, start) name = start;
  SYS_RUN_FLAGS(SYS_RUN_FLAG_RESET)
#undef SYS_RUN_FLAG_RESET
}

std::string CmdDataFolder;
std::string InstallDataFolder;
std::string ProgramDataFolder;
std::string ProgramFolder;
std::string SettingsFolder;
std::string TempFolder;

std::atomic<plat::Hwnd> MainWindow{0};
std::atomic<int32_t> StageWidth{640};
std::atomic<int32_t> StageHeight{480};
std::atomic<int32_t> StageDepth{24};
Rect StageRect{0, 0, 640, 480};
std::atomic<int32_t> SysExitCode{-1};

// --- Settings getters: words of the display-mode and sound-switch modules ---

std::atomic<int32_t> FullScreenMonitor{-1};
std::atomic<int32_t> SoundAvailable{1};

// --- Engine objects: words of the screen freeze and the background ---------
std::atomic<int32_t> ScreenFrozen{0};
std::atomic<uint32_t> BGSprite{0};
std::atomic<int32_t> BGPosCode{-1};

// --- Window procedure, menu states and sound suspension -------------------
std::atomic<plat::Menu> MenuHandle{0};
std::atomic<int32_t> MenuFromGame{0};
std::atomic<int32_t> MessageCharDelay{60};
std::atomic<int32_t> UserSaverActive{1};
std::atomic<int32_t> VScrollShown{0};
std::atomic<int32_t> HScrollShown{0};
std::atomic<uint32_t> WheelRollMsg{0};
std::atomic<gfx::ScrnSurface*> SysScreen{nullptr};

// --- Sound channels: words of start-up and movie playback ------------------

std::string BGMLooseFolder;
std::string VoiceLooseFolder;
std::string SELooseFolder;
std::string PendingBGName;
std::atomic<int32_t> PendingBGPos{-1};

// --- Screen freeze and screen effects --------------------------------------

Rect DrawRect{0, 0, 640, 480};

// --- Option dialogs: words of the game's configuration ---------------------

// --- Start-up: words of the window layout, backgrounds and choices --------

Rect DesktopRect{0, 0, 0, 0};
std::atomic<int32_t> MenuShown{0};
std::atomic<int32_t> MenuOffset{0};
std::atomic<int32_t> MenuBarMeasured{0};

// --- Backgrounds: the base colour box of the screen set-up -----------------

std::atomic<gfx::SprtNode*> BaseColorBox{nullptr};

}  // namespace engine
