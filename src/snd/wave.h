// Wave data: RIFF ".WAV" files, the wave container ".MPN", the PCM format
// builder and the module's last error.
//
// The parsers do not read samples: they return the format block and where the
// samples lie in the file, so the mixer can load them whole or stream them.
// Both work at any offset of a file (sounds normally lie inside a pack
// archive). No threads, no locks; every public routine first clears the
// module's last error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pack/wavedata.h"
#include "platform/acm.h"
#include "platform/memory.h"

namespace snd {

using WaveData = pack::WaveData;
using WAVEFORMATEX = plat::WAVEFORMATEX;
using plat::kWaveFormatExSize;

// WaveError values.
constexpr int32_t WAVEERR_NONE = 0;
constexpr int32_t WAVEERR_DEVICE = 1;  // a device call failed
constexpr int32_t WAVEERR_PARAM = 2;   // a required record is missing
constexpr int32_t WAVEERR_NOMEMORY = 3;
constexpr int32_t WAVEERR_MEMLOCK = 4;
constexpr int32_t WAVEERR_BADFILE = 5;  // bad wave container structure
constexpr int32_t WAVEERR_READ = 6;     // open, seek or read failed
constexpr int32_t WAVEERR_PROGRAM = 7;  // not a wave container of version 2 or later
constexpr int32_t WAVEERR_BADRIFF = 8;  // bad RIFF structure

// Parses a wave container that begins at `offset` of the file. With a null
// stream the file at `path` is opened here ("rb") and closed again. Results:
// a new movable block with the format (freed again when formatHandle is null),
// its size, the absolute file position of the samples (offset + data offset)
// and their size. Any result pointer may be null. 1, or 0 with WaveError.
int WaveParseMrd(const char* path, FILE* stream, uint32_t offset, plat::MemHandle* formatHandle, uint32_t* formatSize,
                 uint32_t* dataOffset, uint32_t* dataSize);
// The same for a RIFF WAVE file that begins at `offset`. The format block is
// at least 18 bytes; formatSize is the stored chunk's own size (14, 16, 18...).
int WaveParseRiff(const char* path, FILE* stream, uint32_t offset, plat::MemHandle* formatHandle, uint32_t* formatSize,
                  uint32_t* dataOffset, uint32_t* dataSize);
// Finds the sub-chunk `id` (four characters) inside [start, start + length)
// of a RIFF form. 1 with the position of its data and its size, else 0.
// Chunks are skipped by their stated size, without a pad byte.
int WaveFindChunk(FILE* stream, const char* id, int64_t start, int64_t length, int64_t* position, uint32_t* size);

// Fills a PCM format: 2 channels when stereo is 1, else 1; block align
// (channels x bits + 7) / 8; average bytes = block align x rate; cbSize 0.
void WaveMakePcmFormat(WAVEFORMATEX* format, uint32_t rate, uint32_t bits, int stereo);
// Makes a WaveData with an 18-byte PCM format block. Without a path the
// sample block has `size` zero bytes (none when size is 0); with a path the
// whole file is read raw into a block of max(size, file length) bytes, the
// rest zero. 1, or 0 with WaveError (6, 3, 4) and no blocks left behind.
int WaveCreate(WaveData* wave, const char* path, uint32_t rate, uint32_t bits, int stereo, uint32_t size);
// Frees the format and sample blocks and clears both handles and the state.
void WaveRelease(WaveData* wave);

// The Shift-JIS text of a WaveError value; never null.
const char* WaveErrorText(int32_t value);
// Copies the text of the last error into `buffer`, cut to n - 1 bytes.
void WaveGetErrorText(char* buffer, size_t n);
int32_t WaveGetLastError();

// Reads a whole wave container file (container at the file's start).
int WaveLoadMrd(WaveData* wave, const char* path);
// Reads a whole RIFF WAVE file, format and samples, with the format-block
// rules of WaveParseRiff.
int WaveLoadMmio(WaveData* wave, const char* path);
// Writes a RIFF WAVE file (to a path through a temporary file and a rename,
// or to the given stream): RIFF, WAVE, "fmt "
// and "data", each odd-sized chunk followed by one zero pad byte. 1 when
// every write succeeded. The file for a path is built in memory first
// (WAVEERR_NOMEMORY when that cannot be had); a stream is written directly.
int WaveSave(const WaveData* wave, const char* path);
int WaveWriteRiff(const char* path, FILE* stream, uint32_t formatSize, const void* format, uint32_t dataSize,
                  const void* data);

}  // namespace snd
