// Conversion of compressed wave formats to 16-bit PCM, in the shape of the
// audio compression manager the sound library was written against.
//
// Source formats: MS ADPCM (2), A-law (6), mu-law (7), IMA ADPCM (0x11),
// GSM 6.10 (0x31), MPEG layer III (0x55), decoded by libsndfile, and PCM (1,
// 8 or 16 bits). The only target is PCM of the source's rate and channel
// count, 16 bits (8 bits too for a PCM source). Any other pair is
// ACMERR_NOTPOSSIBLE, which is what the engine treats as "no converter".
//
// Formats are passed as stored format blocks (a WAVEFORMATEX followed by its
// extra bytes) with their size in bytes; a block shorter than 16 bytes is
// refused. A stream is used by one thread at a time; different streams may be
// used on different threads. Every call is synchronous: a conversion is done
// (ACMSTREAMHEADER_STATUSF_DONE set) when AcmStreamConvert returns.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// A WAVEFORMATEX as the files store it: 18 bytes, little-endian, then cbSize
// extra bytes.
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};
constexpr uint32_t kWaveFormatExSize = 18;

constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr uint16_t WAVE_FORMAT_GSM610 = 0x0031;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;

// Reads the fields of a stored block of `size` bytes; fields that lie past
// the end of the block read as 0.
void WaveFormatRead(const void* block, size_t size, WAVEFORMATEX& out);
// Stores the 18 bytes of `f` at `block`.
void WaveFormatWrite(const WAVEFORMATEX& f, void* block);

using MMRESULT = uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_BUSY = 513;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

using HACMSTREAM = intptr_t;  // 0 = none

struct ACMSTREAMHEADER {
  uint32_t cbStruct = 0;  // sizeof(ACMSTREAMHEADER)
  uint32_t fdwStatus = 0;
  intptr_t dwUser = 0;
  uint8_t* pbSrc = nullptr;
  uint32_t cbSrcLength = 0;
  uint32_t cbSrcLengthUsed = 0;
  intptr_t dwSrcUser = 0;
  uint8_t* pbDst = nullptr;
  uint32_t cbDstLength = 0;
  uint32_t cbDstLengthUsed = 0;
  intptr_t dwDstUser = 0;
  uint32_t dwReservedDriver[10] = {};
};

constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;
constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
constexpr uint32_t ACM_STREAMCONVERTF_END = 0x00000020;
constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;

// Opens a conversion from `src` to `dst`. With ACM_STREAMOPENF_QUERY only
// answers whether the pair converts (*stream may then be null and is not set).
// ACMERR_NOTPOSSIBLE when the pair does not convert, MMSYSERR_INVALPARAM for
// a block shorter than 16 bytes, 0 channels, more than 2 channels, a block
// align or rate of 0, a rate above 192000 Hz, more bytes per second than
// rate x channels x 4, or extra bytes that run past the block.
MMRESULT AcmStreamOpen(HACMSTREAM* stream, const void* src, uint32_t srcSize, const void* dst, uint32_t dstSize,
                       uint32_t flags);
MMRESULT AcmStreamClose(HACMSTREAM stream, uint32_t flags);
// With ACM_STREAMSIZEF_SOURCE: the most target bytes that `input` source
// bytes can give; with ACM_STREAMSIZEF_DESTINATION: the source bytes needed
// for `input` target bytes.
MMRESULT AcmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags);
// Prepare marks the header (STATUSF_PREPARED); a header must be prepared
// before it is converted and unprepared with the lengths it was prepared with.
MMRESULT AcmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
MMRESULT AcmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
// Converts cbSrcLength bytes at pbSrc into at most cbDstLength bytes at pbDst;
// sets cbSrcLengthUsed and cbDstLengthUsed and STATUSF_DONE. BLOCKALIGN
// converts whole source blocks only and leaves the rest unused; END also
// converts the last partial block and ends the sound; START forgets all
// converter state first (with an empty source it only resets).
MMRESULT AcmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
// ACM_METRIC_MAX_SIZE_FORMAT: the largest format block a suggestion can be.
MMRESULT AcmMetrics(uint32_t metric, uint32_t* value);
// Writes the format the source converts to (16-bit PCM, same rate and
// channels) as an 18-byte block into `dst` (dstSize at least 18).
// ACMERR_NOTPOSSIBLE when the source converts to nothing.
MMRESULT AcmFormatSuggest(const void* src, uint32_t srcSize, void* dst, uint32_t dstSize, uint32_t flags);

}  // namespace plat
