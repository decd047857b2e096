// Decoder of the compressed items of the container format: a byte-oriented
// LZ coder with a flag-bit stream, optional Huffman-coded literals (plain, or
// over order-1 move-to-front ranks) and an image mode whose matches refer to
// eight favourite distances.
//
// ExtDecode reads the stored bytes of one item from memory or from an open
// stream (in blocks of kExtBlockSize bytes) and writes exactly decodedSize
// bytes. Every decode has its own work areas, so any number of decodes may
// run on different threads at once. Input is never read past storedSize
// bytes and output never written past decodedSize bytes.
#pragma once
#include <cstdint>
#include <cstdio>

namespace pack {

// The decoder's result.
using ExtDecodeError = int32_t;
constexpr ExtDecodeError EXT_DECODE_OK = 0;
constexpr ExtDecodeError EXT_DECODE_NOMEMORY = 7;  // output block not allocated or locked
constexpr ExtDecodeError EXT_DECODE_HUFFMAN = 12;  // no code matches within 15 bits
constexpr ExtDecodeError EXT_DECODE_MATCH = 13;    // match too long, or its source before the output
constexpr ExtDecodeError EXT_DECODE_SOURCE = 14;   // neither or both of memory and stream given
constexpr ExtDecodeError EXT_DECODE_INPUT = 15;    // input ran out, or a seek or read failed

// Bits of the method byte (ExtMethod) of a container entry.
constexpr uint8_t EXT_METHOD_STORED = 0x80;   // stored plain (so is a stored size of 0)
constexpr uint8_t EXT_METHOD_MTF = 0x04;      // Huffman literals over move-to-front ranks (wins over 0x02)
constexpr uint8_t EXT_METHOD_HUFFMAN = 0x02;  // Huffman literals
constexpr uint8_t EXT_METHOD_OFFSETS = 0x01;  // image mode: explicit offsets besides the favourites
constexpr uint8_t EXT_METHOD_SHORT = 0x08;    // 8-bit explicit offsets only

// ExtDecode flag: `out` is a caller buffer of at least decodedSize bytes.
constexpr uint32_t EXT_DECODE_TO_BUFFER = 0x100;

constexpr uint32_t kExtBlockSize = 32768;  // stream input block
// How far the output of a coded entry may grow before the decode gives up
// with EXT_DECODE_NOMEMORY: match lengths have no limit of their own, so a
// few stored bytes can truly expand to gigabytes, and no picture, sound or
// data file of the game comes near this.
constexpr uint32_t kExtDecodedMax = 256u << 20;
constexpr uint32_t kExtGrowStart = 4u << 20;   // first output block of a coded item into a movable block
constexpr int kExtHuffBits = 15;               // longest Huffman code
constexpr uint32_t kExtLengthTableSize = 128;  // two 4-bit code lengths a byte

// The order-1 move-to-front lists: one list of 256 bytes for each context
// byte (the output byte N places back). Each decode owns one.
struct ExtMtfTable {
  uint8_t list[256][256];
};
// Entry j of list c becomes (255 - c - j) mod 256.
ExtMtfTable* ExtMtfInit(ExtMtfTable* t);
// The byte at rank r of list c, moved to the front.
uint8_t ExtMtfDecode(ExtMtfTable* t, uint8_t c, uint8_t r);
// Stores the rank of b in list c (0 when absent) and moves it to the front;
// returns 1.
int ExtMtfEncode(ExtMtfTable* t, uint8_t c, uint8_t b, uint8_t* rank);

// The favourite distances of image mode for row length rowBytes and n bytes
// per pixel, in index order 0-7.
void ExtFavDistances(int32_t rowBytes, int32_t n, int64_t out[8]);

// Decodes one item.
// - out: with EXT_DECODE_TO_BUFFER in flags, a buffer (uint8_t*) of at least
//   decodedSize bytes; otherwise a plat::MemHandle* that receives a new
//   movable block (unlocked; freed again and set to 0 on failure). A null out
//   returns 0 and does nothing.
// - memBase or stream: the source, exactly one of them (else 14). offset is
//   the item's position from memBase, or the file position to seek to.
// - rowBytes, bytesPerPixel: the image geometry, or -1 each for plain data.
// - method: the entry's method byte.
// A memory source must hold storedSize bytes (decodedSize bytes when the item
// is stored plain with a stored size of 0); the caller bounds it.
ExtDecodeError ExtDecode(void* out, uint32_t flags, const uint8_t* memBase, FILE* stream, int64_t offset,
                         uint32_t decodedSize, uint32_t storedSize, int32_t rowBytes, int32_t bytesPerPixel,
                         uint8_t method);

// The same, typed: into a caller buffer of decodedSize bytes ...
ExtDecodeError ExtDecodeMem(uint8_t* out, const uint8_t* stored, uint32_t decodedSize, uint32_t storedSize,
                            int32_t rowBytes, int32_t bytesPerPixel, uint8_t method);
// ... or from a stream positioned by seeking to offset.
ExtDecodeError ExtDecodeStream(uint8_t* out, FILE* stream, int64_t offset, uint32_t decodedSize, uint32_t storedSize,
                               int32_t rowBytes, int32_t bytesPerPixel, uint8_t method);

}  // namespace pack
