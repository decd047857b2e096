// VM error codes, their texts and the error sites of the run loop.
#pragma once
#include <cstdint>

namespace scn {

using ScnError = int32_t;

constexpr ScnError SCNERR_NONE = 0;
constexpr ScnError SCNERR_NOINIT = 1;
constexpr ScnError SCNERR_NOMEMORY = 2;
constexpr ScnError SCNERR_MEMLOCK = 3;
constexpr ScnError SCNERR_NOFILE = 4;
constexpr ScnError SCNERR_BADFILE = 5;
constexpr ScnError SCNERR_UPDATED = 6;
constexpr ScnError SCNERR_STACKRANGE = 7;
constexpr ScnError SCNERR_STACKBAD = 8;
constexpr ScnError SCNERR_STACKOVER = 9;
constexpr ScnError SCNERR_NOLABEL = 10;
constexpr ScnError SCNERR_NOENTRY = 11;
constexpr ScnError SCNERR_CODERANGE = 12;
constexpr ScnError SCNERR_PARAMRANGE = 13;
constexpr ScnError SCNERR_DATARANGE = 14;
constexpr ScnError SCNERR_REGRANGE = 15;
constexpr ScnError SCNERR_OPERAND = 16;
constexpr ScnError SCNERR_ADDRESS = 17;
constexpr ScnError SCNERR_PARAMCOUNT = 18;
constexpr ScnError SCNERR_COMBINATION = 19;
constexpr ScnError SCNERR_HLT = 20;
constexpr ScnError SCNERR_CALLBACK = 21;
constexpr ScnError SCNERR_EXTEND = 22;
constexpr ScnError SCNERR_DIVZERO = 23;
constexpr ScnError SCNERR_UNIMPL = 24;
constexpr ScnError SCNERR_PROGRAM = 25;
constexpr ScnError SCNERR_VERSION = 26;
constexpr ScnError SCNERR_RESOURCE = 27;
constexpr ScnError SCNERR_BUFSIZE = 28;
constexpr ScnError SCNERR_ISAVERSION = 29;
constexpr ScnError SCNERR_NOCODE = 30;
constexpr ScnError SCNERR_NODATA = 31;

// Error sites: the count of SCN_CB_ERROR.
constexpr int32_t SCN_SITE_NOINIT = 3118;
constexpr int32_t SCN_SITE_ENTER = 3125;
constexpr int32_t SCN_SITE_CODERANGE = 3152;
constexpr int32_t SCN_SITE_NOCODE = 3158;
constexpr int32_t SCN_SITE_QUEUE = 3172;
constexpr int32_t SCN_SITE_DECODE = 3201;
constexpr int32_t SCN_SITE_CALLBACK = 3210;
constexpr int32_t SCN_SITE_UNWINDLOCK = 3237;
constexpr int32_t SCN_SITE_UNWINDRANGE = 3251;

// The text of a code (Shift-JIS, never null). A code without a text of its
// own is formatted into a buffer of the calling thread, valid until that
// thread's next call.
const char* ScnErrorText(ScnError code);

// The code of the last VM call's failure (0 = none).
ScnError ScnLastError();

}  // namespace scn
