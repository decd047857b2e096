// The message boxes and debug-log lines of the command handlers, which name
// the running scenario position, and the texts they share.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace exec {

// Caption Title + " エラー" (or " 情報"); text at most 1023 bytes, never cut
// inside a character. 1 when the box answered OK.

int32_t ExScnErrorBox(plat::Hwnd wnd);
int32_t ExScnErrorCodeBox(plat::Hwnd wnd, int32_t code);
int32_t ExScnErrorTextBox(plat::Hwnd wnd, int32_t code, const char* text);
int32_t ExSysErrorBox(plat::Hwnd wnd, int32_t site, const char* sourcePath, const char* text);
int32_t ExScnInfoCodeBox(plat::Hwnd wnd, int32_t value, const char* text);
int32_t ExScnInfoBox(plat::Hwnd wnd, const char* text);
int32_t ExIdErrorBox(plat::Hwnd wnd, const char* commandName, uint32_t id, int32_t site);

// Debug-log lines:
// "FILE source(file)line:" then the text, through DebugLogPut. The text is
// appended as it stands, never used as a format.

void ExNullIdLog(const char* commandName);
void ExBlankIdLog(const char* commandName);
void ExScnLog(const char* text);
// The "FILE %s(%s)%5d:" prefix with the scenario position.
std::string ExScnLogPrefix();

// The box texts the handlers share.
const char* ExTextParamCount();  // "パラメータの数が不正です。"
const char* ExTextOutOfRange();  // "与えられた数値が範囲外です。"

}  // namespace exec
