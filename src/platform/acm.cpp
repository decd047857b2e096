#include "platform/acm.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {

void WaveFormatRead(const void* block, size_t size, WAVEFORMATEX& out) {
  const auto* p = static_cast<const uint8_t*>(block);
  auto u16 = [&](size_t at) -> uint16_t { return at + 2 <= size ? uint16_t(p[at] | p[at + 1] << 8) : 0; };
  auto u32 = [&](size_t at) -> uint32_t {
    return at + 4 <= size
               ? uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24
               : 0;
  };
  if (!p) size = 0;
  out.wFormatTag = u16(0);
  out.nChannels = u16(2);
  out.nSamplesPerSec = u32(4);
  out.nAvgBytesPerSec = u32(8);
  out.nBlockAlign = u16(12);
  out.wBitsPerSample = u16(14);
  out.cbSize = u16(16);
}

void WaveFormatWrite(const WAVEFORMATEX& f, void* block) {
  auto* p = static_cast<uint8_t*>(block);
  auto p16 = [&](size_t at, uint16_t v) {
    p[at] = uint8_t(v);
    p[at + 1] = uint8_t(v >> 8);
  };
  auto p32 = [&](size_t at, uint32_t v) {
    p16(at, uint16_t(v));
    p16(at + 2, uint16_t(v >> 16));
  };
  p16(0, f.wFormatTag);
  p16(2, f.nChannels);
  p32(4, f.nSamplesPerSec);
  p32(8, f.nAvgBytesPerSec);
  p16(12, f.nBlockAlign);
  p16(14, f.wBitsPerSample);
  p16(16, f.cbSize);
}

namespace {

enum class Codec { None, Pcm, MsAdpcm, ImaAdpcm, Gsm, Alaw, Mulaw, Mp3 };

// A checked source or target format: the fields and the normalised block
// (18 bytes with the extra bytes behind them).
struct Format {
  WAVEFORMATEX f;
  std::vector<uint8_t> block;
  Codec codec = Codec::None;
};

Codec CodecOf(const WAVEFORMATEX& f) {
  switch (f.wFormatTag) {
    case WAVE_FORMAT_PCM:
      return (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) ? Codec::Pcm : Codec::None;
    case WAVE_FORMAT_ADPCM:
      return Codec::MsAdpcm;
    case WAVE_FORMAT_IMA_ADPCM:
      return Codec::ImaAdpcm;
    case WAVE_FORMAT_GSM610:
      return Codec::Gsm;
    case WAVE_FORMAT_ALAW:
      return Codec::Alaw;
    case WAVE_FORMAT_MULAW:
      return Codec::Mulaw;
    case WAVE_FORMAT_MPEGLAYER3:
      return Codec::Mp3;
    default:
      return Codec::None;
  }
}

// The fastest rate a sound may have; no format needs more bytes a second than
// 32-bit samples of its rate and channels would. Beyond either a block is
// damaged, and its sizes would make buffers of gigabytes.
constexpr uint32_t kMaxRate = 192000;
constexpr uint32_t kMaxBytesPerSample = 4;
// MP3 buffers are sized from the stated byte rate; no layer-3 stream is
// slower than 8 kbit/s, and a lower rate would size them in gigabytes.
constexpr uint32_t kMinMp3ByteRate = 1000;

// False for a block that cannot describe a sound: shorter than 16 bytes (a
// block of exactly 16 has no extra bytes), 0 or more than 2 channels, 0 rate,
// bytes per second or block align, a rate or byte rate past the limits above,
// an MP3 byte rate below 8 kbit/s, or extra bytes past the block.
bool FormatParse(const void* p, uint32_t size, Format& out) {
  if (!p || size < 16) return false;
  WaveFormatRead(p, size, out.f);
  if (size < 18) out.f.cbSize = 0;
  const WAVEFORMATEX& f = out.f;
  if (f.nChannels == 0 || f.nChannels > 2 || f.nSamplesPerSec == 0 || f.nAvgBytesPerSec == 0 || f.nBlockAlign == 0)
    return false;
  if (f.nSamplesPerSec > kMaxRate || f.nAvgBytesPerSec > f.nSamplesPerSec * f.nChannels * kMaxBytesPerSample)
    return false;
  out.codec = CodecOf(f);
  if (out.codec == Codec::Mp3 && f.nAvgBytesPerSec < kMinMp3ByteRate) return false;
  if (out.codec == Codec::Pcm) {
    out.f.cbSize = 0;  // PCM has no extra bytes, whatever the field says
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  } else if (f.cbSize > size - 18) {
    return false;
  }
  out.block.assign(kWaveFormatExSize + out.f.cbSize, 0);
  WaveFormatWrite(out.f, out.block.data());
  if (out.f.cbSize) std::memcpy(out.block.data() + 18, static_cast<const uint8_t*>(p) + 18, out.f.cbSize);
  return true;
}

bool PairConverts(const Format& s, const Format& d) {
  if (s.codec == Codec::None || d.codec != Codec::Pcm) return false;
  if (s.f.nChannels != d.f.nChannels || s.f.nSamplesPerSec != d.f.nSamplesPerSec) return false;
  return s.codec == Codec::Pcm || d.f.wBitsPerSample == 16;
}

uint16_t ExtraU16(const Format& f, size_t at) {
  size_t i = 18 + at;
  return i + 2 <= f.block.size() ? uint16_t(f.block[i] | f.block[i + 1] << 8) : 0;
}

constexpr int64_t kMp3Margin = 16384;   // bytes the MP3 decoder may read ahead
constexpr int64_t kKeepBehind = 65536;  // fed bytes kept behind the read position
constexpr int64_t kTailProbe = 4096;    // the end of the virtual file reads as zeros

struct Stream {
  Format src, dst;
  int64_t framesPerBlock = 0;  // block codecs; 1 for A-law and mu-law
  SNDFILE* sf = nullptr;
  std::vector<uint8_t> head;    // the virtual file's RIFF header
  int64_t declared = 0;         // the data size the header states
  std::vector<uint8_t> window;  // fed source bytes [windowBase, windowBase + size)
  int64_t windowBase = 0;
  int64_t fed = 0;           // source bytes fed since the start
  int64_t framesOut = 0;     // frames taken from the decoder
  int64_t vpos = 0;          // the virtual file's position
  bool ended = false;        // the end conversion was asked for
  std::vector<uint8_t> out;  // converted bytes not yet handed out

  ~Stream() { CloseDecoder(); }
  void CloseDecoder() {
    if (sf) sf_close(sf);
    sf = nullptr;
  }
  void Reset() {
    CloseDecoder();
    window.clear();
    windowBase = fed = framesOut = vpos = 0;
    ended = false;
    out.clear();
  }
};

std::mutex g_mutex;
std::unordered_map<HACMSTREAM, std::unique_ptr<Stream>> g_streams;
HACMSTREAM g_next = 1;

Stream* Find(HACMSTREAM h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_streams.find(h);
  return it == g_streams.end() ? nullptr : it->second.get();
}

// The virtual file: the stored format block and the fed samples presented as
// one RIFF WAVE file whose data chunk is larger than any sound.
sf_count_t VLength(void* user) {
  auto* s = static_cast<Stream*>(user);
  return sf_count_t(s->head.size()) + s->declared;
}
sf_count_t VSeek(sf_count_t offset, int whence, void* user) {
  auto* s = static_cast<Stream*>(user);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->vpos : VLength(user);
  int64_t to = base + offset;
  if (to < 0 || to > VLength(user)) return -1;
  s->vpos = to;
  return to;
}
sf_count_t VRead(void* ptr, sf_count_t count, void* user) {
  auto* s = static_cast<Stream*>(user);
  auto* dst = static_cast<uint8_t*>(ptr);
  sf_count_t done = 0;
  int64_t headLen = int64_t(s->head.size());
  while (done < count) {
    int64_t pos = s->vpos;
    if (pos < headLen) {
      int64_t n = std::min<int64_t>(count - done, headLen - pos);
      std::memcpy(dst + done, s->head.data() + pos, size_t(n));
      done += n;
      s->vpos += n;
      continue;
    }
    // Only bytes already fed can be read; the rest is not there yet.
    int64_t d = pos - headLen;
    int64_t end = s->windowBase + int64_t(s->window.size());
    if (d >= end && d >= s->declared - kTailProbe) {
      // The MP3 decoder looks for a tag at the end of the file: there is none.
      int64_t n = std::min<int64_t>(count - done, s->declared - d);
      if (n <= 0) break;
      std::memset(dst + done, 0, size_t(n));
      done += n;
      s->vpos += n;
      continue;
    }
    if (d < s->windowBase || d >= end) break;
    int64_t n = std::min<int64_t>(count - done, end - d);
    std::memcpy(dst + done, s->window.data() + (d - s->windowBase), size_t(n));
    done += n;
    s->vpos += n;
  }
  return done;
}
sf_count_t VWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VTell(void* user) { return static_cast<Stream*>(user)->vpos; }

SF_VIRTUAL_IO g_vio = {VLength, VSeek, VRead, VWrite, VTell};

void BuildHeader(Stream& s) {
  const std::vector<uint8_t>& fmt = s.src.block;
  // Larger than any sound, yet small enough that the decoder's frame count
  // (a 32-bit product of blocks and frames per block) cannot overflow.
  int64_t align = s.src.f.nBlockAlign;
  int64_t blocks = std::min<int64_t>(0x7FF00000 / align, (int64_t(1) << 30) / std::max<int64_t>(s.framesPerBlock, 1));
  s.declared = blocks * align;
  const size_t fmtPadded = fmt.size() + (fmt.size() & 1);
  s.head.assign(12 + 8 + fmtPadded + 8, 0);
  uint8_t* p = s.head.data();
  auto put32 = [](uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
  };
  std::memcpy(p, "RIFF", 4);
  put32(p + 4, uint32_t(4 + 8 + fmtPadded + 8 + s.declared));
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put32(p + 16, uint32_t(fmt.size()));
  std::memcpy(p + 20, fmt.data(), fmt.size());
  uint8_t* data = p + 20 + fmtPadded;
  std::memcpy(data, "data", 4);
  put32(data + 4, uint32_t(s.declared));
}

// Frames the decoder can give from `bytes` source bytes without reading
// past them (the last partial block counts only when the sound has ended).
int64_t FramesFor(const Stream& s, int64_t bytes, bool ended) {
  const WAVEFORMATEX& f = s.src.f;
  int64_t align = f.nBlockAlign, ch = f.nChannels;
  int64_t whole = (bytes / align) * s.framesPerBlock;
  if (!ended) return whole;
  int64_t p = bytes % align, part = 0;
  switch (s.src.codec) {
    case Codec::MsAdpcm:
      part = p >= 7 * ch ? 2 + (p - 7 * ch) * 2 / ch : 0;
      break;
    case Codec::ImaAdpcm:
      part = p >= 4 * ch ? 1 + ((p - 4 * ch) / (4 * ch)) * 8 : 0;
      break;
    default:
      part = 0;
      break;
  }
  return whole + std::min(part, s.framesPerBlock);
}

void AppendFrames(Stream& s, const short* frames, int64_t n) {
  size_t count = size_t(n) * s.src.f.nChannels;
  size_t at = s.out.size();
  s.out.resize(at + count * 2);
  for (size_t i = 0; i < count; ++i) {
    s.out[at + 2 * i] = uint8_t(frames[i]);
    s.out[at + 2 * i + 1] = uint8_t(uint16_t(frames[i]) >> 8);
  }
}

void PcmConvert(Stream& s, const uint8_t* p, uint32_t n) {
  uint32_t sb = s.src.f.wBitsPerSample, db = s.dst.f.wBitsPerSample;
  if (sb == db) {
    s.out.insert(s.out.end(), p, p + n);
  } else if (sb == 8) {  // unsigned 8-bit to signed 16-bit
    for (uint32_t i = 0; i < n; ++i) {
      int16_t v = int16_t((int(p[i]) - 128) * 256);
      s.out.push_back(uint8_t(v));
      s.out.push_back(uint8_t(uint16_t(v) >> 8));
    }
  } else {
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      int16_t v = int16_t(p[i] | p[i + 1] << 8);
      s.out.push_back(uint8_t((v >> 8) + 128));
    }
  }
}

// Decodes what the fed source allows. False when the decoder failed.
bool Decode(Stream& s) {
  if (!s.sf) {
    int64_t need = s.src.codec == Codec::Mp3 ? 2 * kMp3Margin : s.src.f.nBlockAlign;
    if (s.fed == 0 || (s.fed < need && !s.ended)) return true;
    BuildHeader(s);
    s.vpos = 0;
    SF_INFO info{};
    s.sf = sf_open_virtual(&g_vio, SFM_READ, &info, &s);
    if (!s.sf) return false;
    if (info.channels != s.src.f.nChannels) return false;
  }
  const int ch = s.src.f.nChannels;
  std::vector<short> buf(4096 * size_t(ch));
  if (s.src.codec == Codec::Mp3) {
    // The decoder reads frame by frame; keep it a margin behind the fed end.
    int64_t headLen = int64_t(s.head.size());
    for (;;) {
      if (!s.ended && s.fed - (s.vpos - headLen) < kMp3Margin) break;
      sf_count_t n = sf_readf_short(s.sf, buf.data(), 1152);
      if (n <= 0) break;
      AppendFrames(s, buf.data(), n);
      s.framesOut += n;
    }
  } else {
    int64_t want = FramesFor(s, s.fed, s.ended) - s.framesOut;
    while (want > 0) {
      sf_count_t n = sf_readf_short(s.sf, buf.data(), std::min<int64_t>(want, 4096));
      if (n <= 0) break;
      AppendFrames(s, buf.data(), n);
      s.framesOut += n;
      want -= n;
    }
  }
  // Forget source bytes the decoder is well past.
  int64_t read = s.vpos - int64_t(s.head.size());
  int64_t drop = read - kKeepBehind - s.windowBase;
  if (drop > 0 && drop <= int64_t(s.window.size())) {
    s.window.erase(s.window.begin(), s.window.begin() + drop);
    s.windowBase += drop;
  }
  return true;
}

}  // namespace

MMRESULT AcmStreamOpen(HACMSTREAM* stream, const void* src, uint32_t srcSize, const void* dst, uint32_t dstSize,
                       uint32_t flags) {
  if (stream && !(flags & ACM_STREAMOPENF_QUERY)) *stream = 0;
  if (flags & ~ACM_STREAMOPENF_QUERY) return MMSYSERR_INVALFLAG;
  auto s = std::make_unique<Stream>();
  if (!FormatParse(src, srcSize, s->src) || !FormatParse(dst, dstSize, s->dst)) return MMSYSERR_INVALPARAM;
  if (!PairConverts(s->src, s->dst)) return ACMERR_NOTPOSSIBLE;
  if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  if (!stream) return MMSYSERR_INVALPARAM;
  const WAVEFORMATEX& f = s->src.f;
  switch (s->src.codec) {
    case Codec::MsAdpcm:
    case Codec::ImaAdpcm: {
      // A block holds its header and two 4-bit samples a byte per channel;
      // a stated frame count above that describes no real block.
      const int64_t head = (s->src.codec == Codec::MsAdpcm ? 7 : 4) * int64_t(f.nChannels);
      const int64_t most = f.nBlockAlign > head
                               ? (s->src.codec == Codec::MsAdpcm ? 2 : 1) + 2 * (f.nBlockAlign - head) / f.nChannels
                               : 0;
      s->framesPerBlock = ExtraU16(s->src, 0);
      if (s->framesPerBlock == 0) s->framesPerBlock = most;
      if (s->framesPerBlock > most) return ACMERR_NOTPOSSIBLE;
      break;
    }
    case Codec::Gsm:
      s->framesPerBlock = 320 * (f.nBlockAlign / 65);
      break;
    case Codec::Alaw:
    case Codec::Mulaw:
      s->framesPerBlock = f.nBlockAlign / f.nChannels;
      break;
    default:
      s->framesPerBlock = 1;
      break;
  }
  if (s->src.codec != Codec::Pcm && s->src.codec != Codec::Mp3 && s->framesPerBlock <= 0) return ACMERR_NOTPOSSIBLE;
  std::lock_guard<std::mutex> lock(g_mutex);
  HACMSTREAM h = g_next++;
  g_streams[h] = std::move(s);
  *stream = h;
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStreamClose(HACMSTREAM stream, uint32_t flags) {
  if (flags) return MMSYSERR_INVALFLAG;
  std::unique_ptr<Stream> gone;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_streams.find(stream);
  if (it == g_streams.end()) return MMSYSERR_INVALHANDLE;
  gone = std::move(it->second);
  g_streams.erase(it);
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags) {
  Stream* s = Find(stream);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!output || flags > ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALPARAM;
  const WAVEFORMATEX& f = s->src.f;
  const int64_t frameOut = int64_t(s->dst.f.nBlockAlign);
  int64_t r = 0;
  if (flags == ACM_STREAMSIZEF_SOURCE) {
    int64_t blocks = (int64_t(input) + f.nBlockAlign - 1) / f.nBlockAlign;
    if (s->src.codec == Codec::Pcm) {
      r = (int64_t(input) / f.nBlockAlign) * frameOut;
    } else if (s->src.codec == Codec::Mp3) {
      // The stated rate is only nominal; leave room for two frames more.
      r = (int64_t(input) * f.nSamplesPerSec / f.nAvgBytesPerSec + 2 * 1152) * frameOut;
    } else {
      r = blocks * s->framesPerBlock * frameOut;
    }
  } else {
    int64_t frames = int64_t(input) / frameOut;
    if (s->src.codec == Codec::Pcm || s->src.codec == Codec::Mp3)
      r = s->src.codec == Codec::Pcm ? frames * f.nBlockAlign
                                     : (frames * f.nAvgBytesPerSec + f.nSamplesPerSec - 1) / f.nSamplesPerSec;
    else
      r = (frames + s->framesPerBlock - 1) / s->framesPerBlock * f.nBlockAlign;
  }
  if (r <= 0 || r > int64_t(UINT32_MAX)) return ACMERR_NOTPOSSIBLE;
  *output = uint32_t(r);
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!Find(stream)) return MMSYSERR_INVALHANDLE;
  if (!header || flags || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if ((header->cbSrcLength && !header->pbSrc) || (header->cbDstLength && !header->pbDst)) return MMSYSERR_INVALPARAM;
  if (header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) return MMSYSERR_NOERROR;
  header->dwReservedDriver[0] = header->cbSrcLength;
  header->dwReservedDriver[1] = header->cbDstLength;
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!Find(stream)) return MMSYSERR_INVALHANDLE;
  if (!header || flags) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // As the manager does: a header goes back with the lengths it was prepared with.
  if (header->cbSrcLength != header->dwReservedDriver[0] || header->cbDstLength != header->dwReservedDriver[1])
    return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  Stream* s = Find(stream);
  if (!s) return MMSYSERR_INVALHANDLE;
  constexpr uint32_t kKnown = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if (!header || (flags & ~kKnown)) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // The lengths can only shrink from what was prepared.
  if (header->cbSrcLength > header->dwReservedDriver[0] || header->cbDstLength > header->dwReservedDriver[1])
    return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  if (flags & ACM_STREAMCONVERTF_START) s->Reset();

  const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
  uint32_t take = header->cbSrcLength;
  if (!end) take -= take % s->src.f.nBlockAlign;
  // Converted bytes still waiting are handed out before more source is taken.
  if (s->out.size() >= header->cbDstLength) take = 0;
  if (s->ended && take > 0) s->Reset();  // new source after the end starts a new sound

  MMRESULT r = MMSYSERR_NOERROR;
  if (s->src.codec == Codec::Pcm) {
    PcmConvert(*s, header->pbSrc, take);
    if (end) s->ended = true;
  } else {
    if (take) {
      s->window.insert(s->window.end(), header->pbSrc, header->pbSrc + take);
      s->fed += take;
    }
    if (end && take == header->cbSrcLength) s->ended = true;
    if (!Decode(*s)) {
      s->CloseDecoder();
      r = MMSYSERR_ERROR;
    }
  }
  if (r == MMSYSERR_NOERROR) {
    uint32_t n = uint32_t(std::min<size_t>(s->out.size(), header->cbDstLength));
    if (n) std::memcpy(header->pbDst, s->out.data(), n);
    s->out.erase(s->out.begin(), s->out.begin() + n);
    header->cbSrcLengthUsed = take;
    header->cbDstLengthUsed = n;
  }
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return r;
}

MMRESULT AcmMetrics(uint32_t metric, uint32_t* value) {
  if (!value) return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_INVALPARAM;
  *value = 50;  // an MS ADPCM format with its seven coefficient pairs
  return MMSYSERR_NOERROR;
}

MMRESULT AcmFormatSuggest(const void* src, uint32_t srcSize, void* dst, uint32_t dstSize, uint32_t flags) {
  if (flags) return MMSYSERR_INVALFLAG;
  if (!dst || dstSize < kWaveFormatExSize) return MMSYSERR_INVALPARAM;
  Format s;
  if (!FormatParse(src, srcSize, s)) return MMSYSERR_INVALPARAM;
  if (s.codec == Codec::None) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX d;
  d.wFormatTag = WAVE_FORMAT_PCM;
  d.nChannels = s.f.nChannels;
  d.nSamplesPerSec = s.f.nSamplesPerSec;
  d.wBitsPerSample = 16;
  d.nBlockAlign = uint16_t(2 * d.nChannels);
  d.nAvgBytesPerSec = d.nBlockAlign * d.nSamplesPerSec;
  d.cbSize = 0;
  WaveFormatWrite(d, dst);
  return MMSYSERR_NOERROR;
}

}  // namespace plat
