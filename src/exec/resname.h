// Resource numbers of the scenario turned into file names.
//
// The name formatters share one 512-byte buffer: each call overwrites it, so
// copy a name before formatting another.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"

namespace exec {

constexpr size_t kNameBufferSize = 512;

const char* ExBGNameGet(plat::Hwnd wnd, int32_t number);
const char* ExBodyNameGet(plat::Hwnd wnd, int32_t number);
const char* ExBitmapNameGet(plat::Hwnd wnd, int32_t number);
const char* ExSprtNameGet(plat::Hwnd wnd, int32_t number);
const char* ExBGMNameGet(plat::Hwnd wnd, int32_t number);
const char* ExVoiceNameGet(plat::Hwnd wnd, int32_t number);
const char* ExSENameGet(plat::Hwnd wnd, int32_t number);

}  // namespace exec
