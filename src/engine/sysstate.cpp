#include "engine/sysstate.h"

namespace engine {

std::atomic<uint32_t> SysFlags{0};
std::atomic<int32_t> SysQuitFlag{0};
std::atomic<int32_t> SysAbortFlag{0};
std::atomic<int32_t> SysModalFlag{0};
std::atomic<int32_t> AppActive{1};
std::atomic<int32_t> AutoMode{-1};
std::atomic<int32_t> AutoModeParam{0};
std::atomic<int32_t> SysSkipEnable{0};
std::atomic<int32_t> SysSkipOn{0};
std::atomic<int32_t> CtrlSkipOption{0};
std::atomic<int32_t> SkipUnreadHold{0};
std::atomic<int32_t> SkipReadGo{0};
std::atomic<int32_t> CursorPosControl{0};
std::atomic<int32_t> ScrollX{0};
std::atomic<int32_t> ScrollY{0};

std::string Title;
std::string DataFolder = "DATA";
std::string CmdDataFolder;
std::string InstallDataFolder;
std::string ProgramDataFolder;

}  // namespace engine
