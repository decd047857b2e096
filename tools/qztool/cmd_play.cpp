// qztool play: plays a sound through the mixer and the desktop audio output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pack/container.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "platform/window.h"
#include "qztool.h"
#include "snd/mix.h"
#include "snd/wave.h"

namespace {

using namespace snd;

// Plays one sound to its end, to Ctrl-C or to a mixer failure. Play reads the arguments, finds out
// whether the file is compressed or a plain wave, opens the mixer and one channel on it, then sits
// in Pump until a flag is raised. Proc raises g_ended and g_failed from the mixer's messages, and
// OnSigint raises g_interrupted. Proc has to be installed before the mixer opens, and the channel
// is closed before the mixer.
constexpr plat::Hwnd kNotify = 1;
// Set from a signal handler while the loop in Play reads it, so it needs a type that a handler may
// write.
volatile std::sig_atomic_t g_interrupted = 0;
int g_ended = 0;
int g_failed = 0;

void OnSigint(int) { g_interrupted = 1; }

intptr_t Proc(plat::Hwnd, uint32_t msg, intptr_t w, intptr_t) {
  if (msg == SYSMSG_SOUND_END) {
    std::printf("ended\n");
    g_ended = 1;
  } else if (msg == SYSMSG_SOUND_ERROR) {
    qztool::Fail("play", "the sound cannot go on (%d): %s", static_cast<int>(w),
                 plat::SjisToUtf8(MixErrorText(static_cast<int32_t>(w), 0)).c_str());
    g_failed = 1;
  }
  std::fflush(stdout);
  return 0;
}

// Serves the reports for about ms milliseconds.
void Pump(uint32_t ms) {
  uint32_t start = plat::TickCount();
  do {
    plat::MainPump();
    plat::SleepMs(10);
  } while (plat::TickCount() - start < ms);
  // Takes in what arrived during the last sleep.
  plat::MainPump();
}

bool IsCompressed(const char* path) {
  FILE* f = plat::FileOpen(path, "rb");
  if (!f) return false;
  char magic[3] = {};
  // A file shorter than three bytes stops at the fread test and counts as not compressed, so the
  // wave parsers get to report it.
  bool mpx = std::fread(magic, 1, 3, f) == 3 && std::memcmp(magic, "MPX", 3) == 0;
  std::fclose(f);
  return mpx;
}

int Play(int argc, char** argv) {
  const char* file = nullptr;
  bool loop = false;
  int volume = 255;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--loop")) {
      loop = true;
    } else if (!std::strcmp(argv[i], "--volume") && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      // A value such as 12x leaves end on the x and is refused; digits too large for a long come
      // back as its maximum and fail the 255 limit.
      if (!end || *end || v < 0 || v > 255) return qztool::Fail("play", "volume must be 0 to 255");
      volume = static_cast<int>(v);
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return qztool::Fail("play", "usage: qztool play FILE [--loop] [--volume V]");
    }
  }
  if (!file) return qztool::Fail("play", "usage: qztool play FILE [--loop] [--volume V]");

  // A RIFF wave or the wave container from the file's start, streamed or in
  // memory by length; a compressed wave is decoded into memory.
  std::string path = qztool::HostPath(file);
  // From here file points into path, which must stay alive and unchanged until Play returns.
  file = path.c_str();
  plat::MemHandle fmt = 0;
  uint32_t fmtSize = 0, offset = 0, size = 0;
  WaveData wave;
  const bool compressed = IsCompressed(file);
  if (compressed) {
    if (!pack::ExtLoadWave(&wave, file, 0)) {
      const pack::ExtLoadError e = pack::ExtGetLoadError();
      return qztool::Fail("play", "%s: not a readable compressed wave (kind %d, code %d)", file, e.kind, e.code);
    }
  } else if (!WaveParseRiff(file, nullptr, 0, &fmt, &fmtSize, &offset, &size) &&
             !WaveParseMrd(file, nullptr, 0, &fmt, &fmtSize, &offset, &size)) {
    return qztool::Fail("play", "%s: not a wave file: %s", file,
                        plat::SjisToUtf8(WaveErrorText(WaveGetLastError())).c_str());
  }

  plat::WindowProcSet(Proc, nullptr);
  WAVEFORMATEX out;
  WaveMakePcmFormat(&out, 44100, 16, 1);
  if (!MixOpen(kNotify, MIX_DEFAULT_DEVICE, &out, kWaveFormatExSize)) {
    uint32_t result = 0;
    int32_t e = MixGetLastError(&result);
    plat::MemFree(fmt);
    WaveRelease(&wave);
    return qztool::Fail("play", "no sound output (%d): %s", e, plat::SjisToUtf8(MixErrorText(e, result)).c_str());
  }
  MixInfo info;
  if (MixGetInfo(&info, sizeof info)) std::printf("device: %s\n", info.deviceName);

  MixChannel ch;
  int opened = compressed ? MixChannelOpenWave(&ch, &wave, volume)
                          : MixChannelOpenFile(&ch, fmt, fmtSize, file, offset, size, volume);
  // Freed whether or not the channel opened; it is still 0 when the wave was compressed.
  plat::MemFree(fmt);
  // The wave is released here only when the open failed; after a success Play leaves it with the
  // channel.
  if (!opened) WaveRelease(&wave);
  if (!opened) {
    uint32_t result = 0;
    // The error is fetched before MixClose, so closing cannot replace it.
    int32_t e = MixGetLastError(&result);
    MixClose();
    return qztool::Fail("play", "%s: %s", file, plat::SjisToUtf8(MixErrorText(e, result)).c_str());
  }
  std::printf("%s: %u Hz, %u bits, %u channel(s), %s\n", file, ch.rate, ch.bits, ch.channels,
              (ch.flags & MIXCH_KIND_MASK) == MIXCH_STREAM ? "streamed" : "in memory");
  if (loop) MixSetLoopPoint(&ch, 0);
  std::signal(SIGINT, OnSigint);
  if (!MixChannelPlay(&ch, 0)) {
    uint32_t result = 0;
    int32_t e = MixGetLastError(&result);
    MixChannelClose(&ch);
    MixClose();
    return qztool::Fail("play", "%s: %s", file, plat::SjisToUtf8(MixErrorText(e, result)).c_str());
  }
  std::fflush(stdout);
  while (!g_ended && !g_failed && !g_interrupted) Pump(20);
  if (!g_ended) MixChannelStop(&ch);  // interrupted or failed: fade out
  // Let the queued buffers (and the fade) be heard before the device goes.
  Pump(MIX_BUFFER_COUNT * MIX_BUFFER_MS + 100);
  MixChannelClose(&ch);
  MixClose();
  std::signal(SIGINT, SIG_DFL);
  // Read after the last Pump, so a failure reported while the tail plays still gives 1; Ctrl-C
  // alone gives 0.
  return g_failed ? 1 : 0;
}

}  // namespace

QZTOOL_DESKTOP_COMMAND("play", "FILE [--loop] [--volume V]",
                       "plays a sound until it ends or Ctrl-C (SDL_AUDIODRIVER=disk writes the output to a file)",
                       Play);
