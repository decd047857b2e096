// RIFF files for fixtures: chunks, a form of chunks, and a wave file of a
// format block and its samples; and the same in the wave container
// (fields: base/bytes.h).
#pragma once
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "support/testutil.h"

namespace qztest {

// A chunk: tag, size (the body's unless statedSize is given), body, and with
// pad a zero after an odd body.
inline std::vector<uint8_t> RiffChunk(const char* tag, const std::vector<uint8_t>& body, bool pad = false,
                                      int64_t statedSize = -1) {
  std::vector<uint8_t> b;
  PutTag(b, tag);
  base::Append32(b, statedSize < 0 ? uint32_t(body.size()) : uint32_t(statedSize));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}

// A "RIFF" chunk of the form tag and the chunks, laid end to end.
inline std::vector<uint8_t> RiffForm(const char* form, const std::vector<std::vector<uint8_t>>& chunks,
                                     int64_t statedSize = -1) {
  std::vector<uint8_t> body;
  PutTag(body, form);
  for (const std::vector<uint8_t>& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return RiffChunk("RIFF", body, false, statedSize);
}

// A wave format block's 18 bytes, field by field: tag, channels, rate,
// bytes a second, block align, bits and the size of what follows.
inline std::vector<uint8_t> WaveFormatBlock(uint16_t tag, uint16_t ch, uint32_t rate, uint32_t avg, uint16_t align,
                                            uint16_t bits, uint16_t cb = 0) {
  std::vector<uint8_t> b;
  base::Append16(b, tag);
  base::Append16(b, ch);
  base::Append32(b, rate);
  base::Append32(b, avg);
  base::Append16(b, align);
  base::Append16(b, bits);
  base::Append16(b, cb);
  return b;
}

// The format block of samples of ch channels of bits bits at rate: the block
// align and the bytes a second follow from them.
inline std::vector<uint8_t> WaveFormatOf(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits) {
  const uint16_t align = static_cast<uint16_t>(ch * bits / 8);
  return WaveFormatBlock(tag, ch, rate, rate * align, align, bits);
}

// A wave file: "fmt " with the format block, then "data" (padded when odd).
inline std::vector<uint8_t> RiffWave(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data) {
  return RiffForm("WAVE", {RiffChunk("fmt ", fmt), RiffChunk("data", data, true)});
}

// The wave container: magic ("MRD" 0x1A), "WAV" 0, version, then the
// format's place and size and the data's place and size, each place after
// a field the reader skips (filler), then the format and the data. A
// statedFormatSize of 0 or more stands in the format's size field.
inline std::vector<uint8_t> MrdWave(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data,
                                    uint32_t version = 2, const char* magic = "MRD\x1A", int64_t statedFormatSize = -1,
                                    uint32_t filler = 0) {
  std::vector<uint8_t> b;
  PutTag(b, magic);
  PutTag(b, "WAV");  // with its NUL
  base::Append32(b, version);
  base::Append32(b, filler);
  base::Append32(b, 36);
  base::Append32(b, statedFormatSize < 0 ? uint32_t(fmt.size()) : uint32_t(statedFormatSize));
  base::Append32(b, filler);
  base::Append32(b, uint32_t(36 + fmt.size()));
  base::Append32(b, uint32_t(data.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace qztest
