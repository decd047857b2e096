// Small routines of every command handler: resource numbers to file names,
// the message boxes that name the running scenario position, the debug-log
// lines about missing IDs, the sprite checks, operand readers, the text
// measure and the file helpers of the debug file dialog.
//
// The name formatters share one 512-byte buffer: each call overwrites it, so
// copy a name before formatting another.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/sjis.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace exec {

// ---- name formatters -------------------------------------------------------

constexpr size_t kNameBufferSize = 512;

const char* ExBGNameGet(plat::Hwnd wnd, int32_t number);
const char* ExBodyNameGet(plat::Hwnd wnd, int32_t number);
const char* ExBitmapNameGet(plat::Hwnd wnd, int32_t number);
const char* ExSprtNameGet(plat::Hwnd wnd, int32_t number);
const char* ExBGMNameGet(plat::Hwnd wnd, int32_t number);
const char* ExVoiceNameGet(plat::Hwnd wnd, int32_t number);
const char* ExSENameGet(plat::Hwnd wnd, int32_t number);

// ---- boxes -----------------------------------------------------------------
// Caption Title + " エラー" (or " 情報"); text at most 1023 bytes, never cut
// inside a character. 1 when the box answered OK.

int32_t ExScnErrorBox(plat::Hwnd wnd);
int32_t ExScnErrorCodeBox(plat::Hwnd wnd, int32_t code);
int32_t ExScnErrorTextBox(plat::Hwnd wnd, int32_t code, const char* text);
int32_t ExSysErrorBox(plat::Hwnd wnd, int32_t site, const char* sourcePath, const char* text);
int32_t ExScnInfoCodeBox(plat::Hwnd wnd, int32_t value, const char* text);
int32_t ExScnInfoBox(plat::Hwnd wnd, const char* text);
int32_t ExIdErrorBox(plat::Hwnd wnd, const char* commandName, uint32_t id, int32_t site);

// ---- debug-log lines -------------------------------------------------------
// "FILE source(file)line:" then the text, through DebugLogPut. The text is
// appended as it stands, never used as a format.

void ExNullIdLog(const char* commandName);
void ExBlankIdLog(const char* commandName);
void ExScnLog(const char* text);
// The "FILE %s(%s)%5d:" prefix with the scenario position.
std::string ExScnLogPrefix();

// ---- sprite checks ---------------------------------------------------------

constexpr int32_t MANAGE_SYSTEM = 1;
constexpr int32_t MANAGE_MESSAGE = 2;
constexpr int32_t MANAGE_GAME = 3;
constexpr int32_t MANAGE_SCENARIO = 4;
constexpr int32_t OWNER_BODY = 1;
constexpr int32_t OWNER_SPRT = 2;
constexpr uint32_t RES_SPRT = 2;

// 1 when id is a live scenario sprite (of owner kind unless kind is 0).
int32_t ExSprtCheck(uint32_t id, int32_t kind);
// 1 when id is a live sprite of the engine itself (the background).
int32_t ExSysSprtCheck(uint32_t id);

// ---- operands --------------------------------------------------------------

// Operand n as a number: def when n is not below count; 0 and an error box
// (ExScnErrorBox) when it cannot be read.
int32_t ExOperandInt(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, int32_t def,
                     int32_t* value);
// Operand n as a string into dst of size bytes (a data address: the text
// stored there; any other kind: the number in decimal).
int32_t ExOperandStr(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, char* dst, size_t size);

// ---- text and files --------------------------------------------------------

using base::StrCopyN;

// Columns of the widest line and the number of lines of a message text.
void TextExtentGet(const char* text, int32_t* maxColumns, int32_t* lines);

// Last-write time of a file as FILETIME halves.
int32_t FileTimeGet(const char* path, uint32_t* timeLow, uint32_t* timeHigh);

// The open-file dialog (through FileChooserHook): pathOut (at least 256
// bytes) gets the chosen path and folder (at least 512 bytes) the chosen
// file's drive and folder. 0 when cancelled or when there is no chooser.
int32_t FileSelectDialog(plat::Hwnd wnd, char* pathOut, const char* initialName, char* folder, const char* defaultExt,
                         const char* title, uint32_t flags, const char* filter);

// A text constant of the sources (UTF-8) in Shift-JIS, converted once.
const std::string& ExSjis(const char* utf8);

// The box texts the handlers share.
const char* ExTextParamCount();   // "パラメータの数が不正です。"
const char* ExTextOutOfRange();   // "与えられた数値が範囲外です。"

}  // namespace exec
