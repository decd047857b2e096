/*
 * Pulls converted sound out of a compressed source through the ACM converter, one source block at
 * a time. AcmOpen sizes the source and target buffers and prepares a single header that every
 * later conversion reuses. AcmRead hands out converted bytes and, when none are left, has
 * AcmConvertBlock top up the source buffer through AcmReadSource and convert again. The header's
 * length fields carry the state between calls, so AcmRewind must reset them along with the source
 * position. Errors go into one module-wide record shared by all streams, and the main public calls
 * clear it on entry.
 */
#include "snd/acm.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "platform/file.h"

namespace snd {
namespace {

// Guards g_error, so that kind, site and result are stored and copied as one set.
std::mutex g_errorMutex;
AcmError g_error;
char g_errorText[512];

void SetError(AcmErrorKind kind, int32_t site, plat::MMRESULT result = 0) {
  std::lock_guard<std::mutex> lock(g_errorMutex);
  g_error = {kind, site, result};
}

// Returns 0, the failure result of the public calls, so a caller can record and return in one
// statement.
int Fail(AcmErrorKind kind, int32_t site, plat::MMRESULT result = 0) {
  SetError(kind, site, result);
  return 0;
}

// One second of source rounded up to whole blocks.
uint32_t SourceBlock(const plat::WAVEFORMATEX& f) {
  // 11155 bytes a second with a block align of 512 gives 11666 / 512 = 22 blocks, or 11264 bytes.
  // The 64-bit sum cannot wrap, and nBlockAlign must not be 0, which AcmOpen checks before
  // calling.
  uint64_t blocks = (uint64_t(f.nAvgBytesPerSec) + f.nBlockAlign - 1) / f.nBlockAlign;
  return uint32_t(std::min<uint64_t>(blocks * f.nBlockAlign, UINT32_MAX));
}

}  // namespace

int AcmQueryConvert(const void* src, uint32_t srcSize, const void* dst, uint32_t dstSize) {
  SetError(ACMKIND_NONE, 138);
  if (dst) {
    // The query flag only asks whether the conversion is possible; no stream is opened, so there
    // is nothing to close.
    plat::MMRESULT r = plat::AcmStreamOpen(nullptr, src, srcSize, dst, dstSize, plat::ACM_STREAMOPENF_QUERY);
    if (r != plat::MMSYSERR_NOERROR) return Fail(ACMKIND_UNSUPPORTED, 170, r);
    return 1;
  }
  uint32_t maxSize = 0;
  plat::MMRESULT r = plat::AcmMetrics(plat::ACM_METRIC_MAX_SIZE_FORMAT, &maxSize);
  if (r != plat::MMSYSERR_NOERROR) return Fail(ACMKIND_CALL, 146, r);
  // The suggested format may be as large as the biggest format any installed driver has, hence the
  // metric. The suggestion itself is thrown away: only whether one was found matters.
  std::vector<uint8_t> suggested(std::max(maxSize, plat::kWaveFormatExSize), 0);
  r = plat::AcmFormatSuggest(src, srcSize, suggested.data(), uint32_t(suggested.size()), 0);
  if (r != plat::MMSYSERR_NOERROR) return Fail(ACMKIND_NODRIVER, 158, r);
  return 1;
}

// The record is overwritten without being closed first, so a stream that is still open must go
// through AcmClose before it is opened again.
int AcmOpen(AcmStream* stream, uint32_t kind, const void* source, uint32_t offset, uint32_t size, const void* srcFormat,
            uint32_t srcFormatSize, const void* dstFormat, uint32_t dstFormatSize) {
  SetError(ACMKIND_NONE, 230);
  if (!stream) return Fail(base::LERR_PARAM, 230);
  *stream = AcmStream{};
  AcmStream& s = *stream;
  // Works at any stage of the opening, because every handle and pointer not yet reached is still
  // null in the cleared record.
  auto fail = [&](AcmErrorKind k, int32_t site, plat::MMRESULT r = 0) {
    AcmClose(&s);
    return Fail(k, site, r);
  };

  const bool inMemory = (kind & ACMSTREAM_MEMORY) != 0, inFile = (kind & ACMSTREAM_FILE) != 0;
  if (inMemory && inFile) return fail(base::LERR_PARAM, 238);
  if (!source || !(inMemory || inFile)) return fail(base::LERR_PARAM, 271);
  if (inMemory) {
    s.flags = ACMSTREAM_MEMORY;
    // The memory is not copied: it must stay valid until the stream is closed.
    s.memBase = static_cast<const uint8_t*>(source) + offset;
    s.memPtr = s.memBase;
  } else {
    s.flags = ACMSTREAM_FILE;
    s.file = plat::FileOpen(static_cast<const char*>(source), "rb");
    if (!s.file) return fail(base::LERR_OPEN, 259);
    s.fileStart = offset;
    if (!plat::FileSeek(s.file, offset, SEEK_SET)) return fail(base::LERR_SEEK, 264);
  }
  s.sourceLeft = s.sourceTotal = size;

  plat::MMRESULT r = plat::AcmStreamOpen(&s.stream, srcFormat, srcFormatSize, dstFormat, dstFormatSize, 0);
  if (r != plat::MMSYSERR_NOERROR) return fail(ACMKIND_CALL, 283, r);

  plat::WAVEFORMATEX f;
  plat::WaveFormatRead(srcFormat, srcFormatSize, f);
  // No source block can be made of these; refused although a converter took them.
  if (f.nBlockAlign == 0 || f.nAvgBytesPerSec == 0) return fail(ACMKIND_CALL, 283, plat::MMSYSERR_INVALPARAM);
  uint32_t srcBlock = SourceBlock(f);
  uint32_t dstBlock = 0;
  // Asks how much target space one full source block can need, so a single conversion always has
  // room for its output.
  r = plat::AcmStreamSize(s.stream, srcBlock, &dstBlock, plat::ACM_STREAMSIZEF_SOURCE);
  if (r != plat::MMSYSERR_NOERROR) return fail(ACMKIND_CALL, 296, r);

  s.format = new (std::nothrow) uint8_t[srcFormatSize];
  uint8_t* srcBuf = new (std::nothrow) uint8_t[srcBlock];
  uint8_t* dstBuf = new (std::nothrow) uint8_t[dstBlock];
  // Stored before the null check, so that AcmClose frees whichever of the buffers was allocated.
  s.header.pbSrc = srcBuf;
  s.header.pbDst = dstBuf;
  if (!s.format || !srcBuf || !dstBuf) return fail(base::LERR_NOMEMORY, 313);
  s.formatSize = srcFormatSize;

  plat::ACMSTREAMHEADER& h = s.header;
  h.cbStruct = sizeof(plat::ACMSTREAMHEADER);
  h.fdwStatus = 0;
  h.cbSrcLength = srcBlock;
  h.cbDstLength = dstBlock;
  // Kept aside because cbSrcLength later holds the filled length, while unpreparing needs the
  // lengths used here.
  h.dwSrcUser = srcBlock;
  h.dwDstUser = dstBlock;
  r = plat::AcmStreamPrepareHeader(s.stream, &h, 0);
  if (r != plat::MMSYSERR_NOERROR) return fail(ACMKIND_CALL, 334, r);

  s.flags |= ACMSTREAM_PREPARED;
  // An empty source and no pending output make the first AcmRead start with a conversion that
  // fills the whole source block.
  h.cbSrcLength = 0;
  h.cbSrcLengthUsed = 0;
  h.cbDstLengthUsed = 0;
  s.readPtr = h.pbDst;
  // AcmConvertBlock reads the block align from this copy, so the caller's format need not outlive
  // the call.
  std::memcpy(s.format, srcFormat, srcFormatSize);
  return 1;
}

void AcmClose(AcmStream* stream) {
  if (!stream) return;
  AcmStream& s = *stream;
  if (s.stream) {
    if ((s.flags & ACMSTREAM_PREPARED) && (s.header.fdwStatus & plat::ACMSTREAMHEADER_STATUSF_PREPARED)) {
      // ACM requires the lengths given at preparation. This must also precede closing the stream
      // and freeing the buffers.
      s.header.cbSrcLength = uint32_t(s.header.dwSrcUser);
      s.header.cbDstLength = uint32_t(s.header.dwDstUser);
      plat::AcmStreamUnprepareHeader(s.stream, &s.header, 0);
    }
    plat::AcmStreamClose(s.stream, 0);
  }
  if (s.file) std::fclose(s.file);
  delete[] s.format;
  delete[] s.header.pbSrc;
  delete[] s.header.pbDst;
  s = AcmStream{};
}

// All or nothing: a short file read fails with *n = 0 and leaves sourceLeft as it was. At the end
// of the source it succeeds with *n = 0.
int AcmReadSource(AcmStream* stream, uint8_t* buffer, uint32_t* n) {
  AcmStream& s = *stream;
  uint32_t want = std::min(*n, s.sourceLeft);
  if (s.flags & ACMSTREAM_MEMORY) {
    if (want) std::memcpy(buffer, s.memPtr, want);
    s.memPtr += want;
  } else {
    size_t got = want ? std::fread(buffer, 1, want, s.file) : 0;
    if (got != want) {
      // A later read retries at the first unread source byte.
      plat::FileSeek(s.file, s.fileStart + (s.sourceTotal - s.sourceLeft), SEEK_SET);
      *n = 0;
      return Fail(base::LERR_READ, 454);
    }
  }
  s.sourceLeft -= want;
  *n = want;
  return 1;
}

int AcmConvertBlock(AcmStream* stream, int* ended) {
  AcmStream& s = *stream;
  plat::ACMSTREAMHEADER& h = s.header;
  *ended = 0;
  uint32_t fullSrc = uint32_t(h.dwSrcUser);
  // Source bytes the last conversion left over move to the front and the buffer is filled up
  // behind them. With 11264 bytes of which 10752 were used, 512 are kept and up to 10752 are read.
  uint32_t rest = h.cbSrcLength - std::min(h.cbSrcLengthUsed, h.cbSrcLength);
  if (rest && h.cbSrcLengthUsed) std::memmove(h.pbSrc, h.pbSrc + h.cbSrcLengthUsed, rest);
  uint32_t got = fullSrc - rest;
  if (!AcmReadSource(&s, h.pbSrc + rest, &got)) return 0;
  h.cbSrcLength = rest + got;
  h.cbSrcLengthUsed = 0;
  h.cbDstLengthUsed = 0;
  h.cbDstLength = uint32_t(h.dwDstUser);
  s.readPtr = h.pbDst;

  plat::WAVEFORMATEX f;
  plat::WaveFormatRead(s.format, s.formatSize, f);
  // Only the true end of the source is converted as the last block: a source
  // block of a single block align would otherwise end the sound every second.
  const bool last = h.cbSrcLength <= f.nBlockAlign && s.sourceLeft == 0;
  // BLOCKALIGN converts whole blocks only. With a block align of 512 and 1300 bytes left, the
  // first pass is not the last; if it takes 1024, the next holds 276 and runs with END.
  const uint32_t flags = last ? plat::ACM_STREAMCONVERTF_END : plat::ACM_STREAMCONVERTF_BLOCKALIGN;
  plat::MMRESULT r = plat::AcmStreamConvert(s.stream, &h, flags);
  if (r != plat::MMSYSERR_NOERROR) return Fail(ACMKIND_CALL, 532, r);
  // The conversion is synchronous; a header that is not done is a failure, not a wait.
  if (!(h.fdwStatus & plat::ACMSTREAMHEADER_STATUSF_DONE)) return Fail(ACMKIND_CALL, 532, plat::ACMERR_BUSY);
  // A step that neither takes source nor gives output would repeat forever.
  if (!last && h.cbSrcLengthUsed == 0 && h.cbDstLengthUsed == 0) return Fail(ACMKIND_CALL, 532, plat::MMSYSERR_ERROR);
  *ended = last && h.cbDstLengthUsed == 0;
  return 1;
}

int AcmRead(AcmStream* stream, void* buffer, uint32_t* n) {
  SetError(ACMKIND_NONE, 0);
  if (!n) return Fail(base::LERR_PARAM, 568);
  if (!stream || !stream->stream || (*n && !buffer)) {
    *n = 0;
    return Fail(base::LERR_PARAM, 568);
  }
  AcmStream& s = *stream;
  auto* out = static_cast<uint8_t*>(buffer);
  const uint32_t wanted = *n;
  uint32_t copied = 0;
  while (copied < wanted) {
    if (s.header.cbDstLengthUsed == 0) {
      int ended = 0;
      if (!AcmConvertBlock(&s, &ended)) {
        *n = copied;
        return 0;
      }
      if (ended) break;
      // A pass may take source without giving output yet, so the count is tested again.
      continue;
    }
    uint32_t c = std::min(s.header.cbDstLengthUsed, wanted - copied);
    std::memcpy(out + copied, s.readPtr, c);
    s.readPtr += c;
    // What the caller did not ask for stays for the next call: of 44100 converted bytes, a request
    // for 30000 leaves 14100.
    s.header.cbDstLengthUsed -= c;
    copied += c;
  }
  *n = copied;
  return 1;
}

int AcmRewind(AcmStream* stream) {
  SetError(ACMKIND_NONE, 0);
  if (!stream || !stream->stream) return Fail(base::LERR_PARAM, 386);
  AcmStream& s = *stream;
  plat::ACMSTREAMHEADER& h = s.header;
  h.cbSrcLength = 0;
  h.cbSrcLengthUsed = 0;
  h.cbDstLengthUsed = 0;
  h.cbDstLength = uint32_t(h.dwDstUser);
  // With no source bytes, the START flag just resets the converter's state, so nothing from the
  // old position affects the restarted sound.
  plat::MMRESULT r = plat::AcmStreamConvert(s.stream, &h, plat::ACM_STREAMCONVERTF_START);
  if (r != plat::MMSYSERR_NOERROR) return Fail(ACMKIND_CALL, 386, r);
  h.cbDstLengthUsed = 0;
  s.readPtr = h.pbDst;
  s.sourceLeft = s.sourceTotal;
  if (s.flags & ACMSTREAM_MEMORY) {
    s.memPtr = s.memBase;
  } else if (!plat::FileSeek(s.file, s.fileStart, SEEK_SET)) {
    return Fail(base::LERR_SEEK, 414);
  }
  return 1;
}

// The formatted texts share one buffer and last only until the next one is written; the others are
// returned directly.
const char* AcmErrorText() {
  static const std::string& kCall = base::SjisLiteral("ACM ドライバのエラーです。\n\n(%d,%d)\n");
  static const std::string& kNoDriver = base::SjisLiteral("ACM ドライバがありません。");
  static const std::string& kUnsupported = base::SjisLiteral("指定された変換はドライバでサポートされていません。");
  AcmError e = AcmGetLastError();
  switch (e.kind) {
    case ACMKIND_NONE:
      return base::ErrorText(base::LERR_NONE);
    case ACMKIND_CALL:
      // Result first, then site: result 5 at site 532 ends in "(5,532)".
      std::snprintf(g_errorText, sizeof g_errorText, kCall.c_str(), int(e.result), int(e.site));
      break;
    case ACMKIND_NODRIVER:
      return kNoDriver.c_str();
    case ACMKIND_UNSUPPORTED:
      return kUnsupported.c_str();
    case base::LERR_NOMEMORY:
    case base::LERR_OPEN:
    case base::LERR_READ:
    case base::LERR_SEEK:
    case base::LERR_PARAM:
      std::snprintf(g_errorText, sizeof g_errorText, "%s\n\n(%d)\n", base::ErrorText(e.kind), int(e.site));
      break;
    default:
      std::snprintf(g_errorText, sizeof g_errorText, "%s\n\n(%d,%d)\n", base::ErrorText(base::LERR_UNKNOWN),
                    int(e.result), int(e.site));
      break;
  }
  return g_errorText;
}

AcmError AcmGetLastError() {
  std::lock_guard<std::mutex> lock(g_errorMutex);
  return g_error;
}

}  // namespace snd
