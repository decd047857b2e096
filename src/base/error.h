// Library error codes, their texts and the error box.
//
// Every library module keeps the code of its last failure in a module
// variable; each public call first sets it to "no error" and then records the
// first failure it meets. Callers read it right after a failed call.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/window.h"

namespace base {

using LibError = int32_t;

constexpr LibError LERR_NONE = 0x1000;
constexpr LibError LERR_UNKNOWN = 0x1001;
constexpr LibError LERR_NOMEMORY = 0x1002;
constexpr LibError LERR_MEMLOCK = 0x1003;
constexpr LibError LERR_OPEN = 0x1004;
constexpr LibError LERR_READ = 0x1005;
constexpr LibError LERR_SEEK = 0x1006;
constexpr LibError LERR_BADFILE = 0x1007;
constexpr LibError LERR_NOTFOUND = 0x1008;
constexpr LibError LERR_PROGRAM = 0x1009;
constexpr LibError LERR_NAMELONG = 0x100A;
constexpr LibError LERR_FORMAT = 0x100B;
constexpr LibError LERR_INIT = 0x100C;
constexpr LibError LERR_PARAM = 0x100D;
constexpr LibError LERR_NOINIT = 0x100E;
constexpr LibError LERR_CREATE = 0x100F;
constexpr LibError LERR_WRITE = 0x1010;
constexpr LibError LERR_NOFILE = 0x1011;
constexpr LibError LERR_RESOURCE = 0x1012;

// The fixed Shift-JIS text of a code; never null. LERR_UNKNOWN and codes
// outside the table give the fallback text.
const char* ErrorText(LibError code);

// The first line of an error box by kind (1..8; others give the fallback).
enum ErrorBoxKind : int32_t {
  EBOX_VERSION = 1,
  EBOX_DEBUG = 2,
  EBOX_TEXT = 3,
  EBOX_INIT = 4,
  EBOX_NOMEMORY = 5,
  EBOX_ONCE = 6,
  EBOX_ERROR = 7,
  EBOX_READ = 8,
};

constexpr int kErrorBoxBodySize = 256;

// The body of an error box: the first line, a line feed and the site as
// "%d(%04Xh)", cut at a whole Shift-JIS character to fit 256 bytes with its
// NUL. `text` is read for kind 3 only (null counts as empty).
void ErrorBoxBody(int32_t kind, int32_t site, const char* text, char out[kErrorBoxBodySize]);

// Shows the error box (OK, exclamation icon) and waits for the user.
void ErrorBox(plat::Hwnd owner, const char* caption, int32_t kind, int32_t site, const char* text);

// Why a file call failed, in the player's words (Shift-JIS, one line): the
// common reasons of a system error number (no space, no permission, a
// read-only disk, a file that is not there, a folder in its place), else a
// line with the number. The system's own text goes to stderr, not a box.
std::string FileErrorText(int err);
// What stands under a file's name when it is not a regular file, in the
// player's words ("同じ名前のフォルダがあります。", a pipe, a device, ...).
std::string FileKindWords(plat::FileKind kind);
// Why a file cannot be read now, in the player's words: the kind of what
// stands under its name when that is not a regular file, else the reason
// of the system error number.
std::string FileUnreadText(int err, plat::FileKind kind);

// COM start-up of the calling thread. This system has no COM, so there is
// nothing to start or end; the calls keep the engine's thread protocol.
void ComInit();
void ComTerm();

}  // namespace base
