// Compressed-wave conversion stream: a pull-style stream that converts a
// source in memory or in a file region to the target format, one second of
// source at a time, and the query whether a format converts at all.
//
// A stream is used by one thread at a time (the mixer serialises). Errors are
// kept as a kind, a site number and the converter's result; they are never
// shown here.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/acm.h"

namespace snd {

// AcmErrorKind values; the library error codes LERR_NOMEMORY, LERR_OPEN,
// LERR_READ, LERR_SEEK and LERR_PARAM are kinds too.
using AcmErrorKind = int32_t;
constexpr AcmErrorKind ACMKIND_NONE = 0;
constexpr AcmErrorKind ACMKIND_CALL = 1;         // a converter call failed (result kept)
constexpr AcmErrorKind ACMKIND_NODRIVER = 2;     // nothing converts the source format
constexpr AcmErrorKind ACMKIND_UNSUPPORTED = 3;  // the asked conversion is not supported

struct AcmError {
  AcmErrorKind kind = ACMKIND_NONE;
  int32_t site = 0;
  plat::MMRESULT result = 0;
};

// AcmStream flags and source kinds.
constexpr uint32_t ACMSTREAM_MEMORY = 0x00000001;
constexpr uint32_t ACMSTREAM_FILE = 0x00000002;
constexpr uint32_t ACMSTREAM_PREPARED = 0x80000000;

struct AcmStream {
  uint32_t flags = 0;
  plat::HACMSTREAM stream = 0;
  // dwSrcUser and dwDstUser hold the full source-block and target-block
  // lengths; cbDstLengthUsed counts the converted bytes not yet handed out.
  plat::ACMSTREAMHEADER header{};
  uint8_t* readPtr = nullptr;  // next converted byte to hand out
  uint32_t sourceLeft = 0;
  uint32_t sourceTotal = 0;
  uint8_t* format = nullptr;  // copy of the source format block
  uint32_t formatSize = 0;
  FILE* file = nullptr;              // file source
  const uint8_t* memBase = nullptr;  // memory source: the region's start
  int64_t fileStart = 0;             // file source: the region's start
  const uint8_t* memPtr = nullptr;   // memory source: the read pointer
};

// 1 when `src` converts: to `dst` when given, else to any format at all.
// 0 with the error set (kind 1 site 146, kind 2 site 158, kind 3 site 170).
int AcmQueryConvert(const void* src, uint32_t srcSize, const void* dst, uint32_t dstSize);
// Opens a stream over `size` bytes at `offset`: kind ACMSTREAM_MEMORY with
// `source` the memory base, or ACMSTREAM_FILE with `source` the file path
// (Shift-JIS engine path). 1, or 0 with the error set and the record cleared.
int AcmOpen(AcmStream* stream, uint32_t kind, const void* source, uint32_t offset, uint32_t size, const void* srcFormat,
            uint32_t srcFormatSize, const void* dstFormat, uint32_t dstFormatSize);
// Releases everything and clears the record; safe on a cleared record.
void AcmClose(AcmStream* stream);
// Starts the conversion again from the region's start. 1 or 0.
int AcmRewind(AcmStream* stream);
// Hands out up to *n converted bytes; *n receives the count. 1, or 0 on
// failure (*n = what was handed out before). Fewer bytes than asked with
// result 1 means the end of the source.
int AcmRead(AcmStream* stream, void* buffer, uint32_t* n);
// The two steps behind AcmRead: read up to *n source bytes; convert the next
// block (*ended = 1 once the end conversion gave nothing).
int AcmReadSource(AcmStream* stream, uint8_t* buffer, uint32_t* n);
int AcmConvertBlock(AcmStream* stream, int* ended);

// The Shift-JIS text of the current error, in a module buffer.
const char* AcmErrorText();
AcmError AcmGetLastError();

}  // namespace snd
