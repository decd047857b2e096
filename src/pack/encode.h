// Encoder for every coding variant that ExtDecode reads: greedy LZ matching
// over hash chains (and, in image mode, over the favourite distances), raw or
// Huffman-coded literals (with lengths of at most 15 bits), optionally over
// order-1 move-to-front ranks. The container writer and the tools use it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace pack {

// What an encoding is made of, for tests and tools.
struct ExtEncodeStats {
  uint64_t literals = 0;
  uint64_t matches = 0;       // all matches
  uint64_t favMatches = 0;    // by favourite distance
  uint64_t offset8 = 0;       // by 8-bit explicit offset
  uint64_t offset16 = 0;      // by 16-bit explicit offset
  uint32_t codedSymbols = 0;  // symbols with a Huffman code
};

// Encodes data as the stored bytes of one item for `method` (the bits of
// ExtMethod) and the image geometry (rowBytes and bytesPerPixel, or -1 each
// for plain data). ExtDecode with the same method, geometry, data.size() as
// decoded size and stored.size() as stored size gives data back. With the
// stored bit, or data no longer than its raw bytes, the data is copied as it
// is. False when data or its encoding is 4 GB or more, or the geometry has
// no pixel bytes.
bool ExtEncode(std::span<const uint8_t> data, uint8_t method, int32_t rowBytes, int32_t bytesPerPixel,
               std::vector<uint8_t>& stored, ExtEncodeStats* stats = nullptr);

// Huffman code lengths (0 = no code, else 1..maxBits) for the symbol counts;
// every symbol with a count gets a code. A maxBits too small for the number
// of symbols is raised to the depth of a balanced tree of them.
void ExtHuffLengths(const uint64_t counts[256], int maxBits, uint8_t lengths[256]);

}  // namespace pack
