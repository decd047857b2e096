// The engine's error boxes: retry-or-quit, retry, the sound error boxes and
// the boxes that turn the BGM or the voices off. Any thread may call them.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace engine {

// Number of this module's error boxes on screen now; non-zero means "a box is
// up" (the activation handlers then leave the sound output alone). A count, so
// two boxes on two threads do not clear it early. The error-box group: 0 from
// the program's start, counted up and down by any thread around each box.
extern std::atomic<int32_t> ErrorBoxUp;
// ErrorBoxUp back to 0 (tests, the program's reset between runs; no box may
// be up).
void ErrorBoxStateReset();

using plat::WM_COMMAND;
constexpr uint32_t IDM_BGM_OFF = 1314;
constexpr uint32_t IDM_VOICE_OFF = 1329;

// The "%d-%d-%d" line that closes the engine's error boxes: the site of the
// failing call, the library code and its sub-code (-1 where none applies).
std::string ErrorTriple(int32_t site, int32_t code, int32_t subCode);

// The exit code of a program that ends because the user chose to end it in
// an error box (the game's own code, when it set one, is kept).
constexpr int32_t kSysExitErrorEnd = 1;

// Texts are Shift-JIS; a null text counts as empty. Caption: Title + " エラー".
// Retry: 1. Cancel: sets SysQuitFlag and SysExitCode (kSysExitErrorEnd unless
// a code is set), says so on stderr, posts WM_CLOSE to the window, 0.
int32_t ErrorBoxRetryQuit(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail, int32_t site,
                          int32_t code, int32_t subCode);
// 1 for Retry, else 0.
int32_t ErrorBoxRetry(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail, int32_t site,
                      int32_t code, int32_t subCode);
// Code 1 is a mixer device error (the mixer's text for code and sub-code);
// others are playback errors. 1 for Retry, else 0.
int32_t SoundErrorBox(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                      int32_t subCode);
// OK box, then WM_COMMAND IDM_BGM_OFF / IDM_VOICE_OFF posted to the window.
void BGMErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code, int32_t subCode);
void VoiceErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code, int32_t subCode);

}  // namespace engine
