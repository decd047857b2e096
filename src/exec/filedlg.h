// The file helpers of the debug file dialog.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace exec {

// Last-write time of a file as FILETIME halves.
int32_t FileTimeGet(const char* path, uint32_t* timeLow, uint32_t* timeHigh);

// The open-file dialog (through FileChooserHook): pathOut (at least 256
// bytes) gets the chosen path and folder (at least 512 bytes) the chosen
// file's drive and folder. 0 when cancelled or when there is no chooser.
int32_t FileSelectDialog(plat::Hwnd wnd, char* pathOut, const char* initialName, char* folder, const char* defaultExt,
                         const char* title, uint32_t flags, const char* filter);

}  // namespace exec
