// The output thread's work for one 40 ms buffer: 1, 8 and 32 channels of
// 44.1 kHz 16-bit stereo, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/audio_headless.h"
#include "platform/backend.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "snd/mix.h"
#include "snd/mixinternal.h"

namespace {

using namespace snd;

// Renders one output buffer at a time by calling the mixer's RenderBuffer directly, in place of
// the output thread. Mixer opens the output, writes one looping sample file and starts n channels
// on it; BM_MixBuffer then renders under the mixer's own mutex. Bytes are counted as channels
// times one buffer, which the memcpy reference copies in the same amount.
constexpr double kBufferSeconds = 0.040;

struct Mixer {
  // A deque keeps the addresses of its elements when it grows at the end, so the channel pointers
  // handed to the mixer stay valid while more channels are added.
  std::deque<MixChannel> channels;
  std::string path;
  explicit Mixer(int n) {
    WAVEFORMATEX f;
    WaveMakePcmFormat(&f, 44100, 16, 1);
    if (!MixOpen(0, MIX_DEFAULT_DEVICE, &f, kWaveFormatExSize)) return;
    // Five seconds of a saw, looping, at varied volumes.
    std::vector<int16_t> s(44100 * 2 * 5);
    // Values run from -10000 to 9999, well inside 16 bits.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    path = plat::TempFolderHost() + "/bench_mix.raw";
    FILE* fp = std::fopen(path.c_str(), "wb");
    std::fwrite(s.data(), 2, s.size(), fp);
    std::fclose(fp);
    // One format block serves all channels and is freed once the last of them has been loaded.
    plat::MemHandle fmt = plat::MemAlloc(plat::MEM_MOVEABLE, kWaveFormatExSize);
    plat::WaveFormatWrite(f, plat::MemLock(fmt));
    plat::MemUnlock(fmt);
    for (int i = 0; i < n; ++i) {
      channels.emplace_back();
      MixChannel* c = &channels.back();
      MixChannelLoadPcm(c, fmt, kWaveFormatExSize, path.c_str(), 0, static_cast<uint32_t>(s.size() * 2), 120 + i);
      MixSetLoopPoint(c, 0);
      MixChannelPlay(c, 0);
    }
    plat::MemFree(fmt);
  }
  ~Mixer() {
    // The mixer is closed before its channels, and the sample file is removed last, after the
    // channels loaded from it are closed.
    MixClose();
    for (MixChannel& c : channels) MixChannelClose(&c);
    std::remove(path.c_str());
  }
};

void BM_MixBuffer(benchmark::State& state) {
  Mixer m(static_cast<int>(state.range(0)));
  mixint::MixState& s = mixint::State();
  for (auto _ : state) {
    plat::MutexWait(s.mixMutex, plat::WAIT_INFINITE);
    mixint::RenderBuffer(1);
    plat::MutexRelease(s.mixMutex);
    benchmark::DoNotOptimize(s.buf[1][0]);
  }
  // 7056 bytes is one buffer: 44100 * 0.040 = 1764 frames of 4 bytes. Eight channels count as
  // 56,448 bytes.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 7056);
  // Seconds of sound rendered per second of work: 1000 buffers in half a second are 40 s of sound,
  // a factor of 80.
  state.counters["x_realtime"] =
      benchmark::Counter(kBufferSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixBuffer)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The reference: copying the same bytes once.
void BM_MemcpyReference(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0)) * 7056;
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_MemcpyReference)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The backend must be in place before any Mixer opens the output, which is why this program has
  // its own main.
  plat::BackendInstall(plat::HeadlessBackend());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
