/*
 * Serves time from the steady clock or, in manual mode, from a counter that moves only when told
 * to, and steps a shared random state. All of it lives in atomics, so calls need no lock.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace plat {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manualTick{0};
std::atomic<uint32_t> g_randState{1};

}  // namespace

uint32_t TickCount() {
  if (g_manual.load()) return g_manualTick.load();
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; compare ticks by
  // unsigned difference.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(uint32_t ms) {
  if (g_manual.load()) {
    g_manualTick.fetch_add(ms);
    std::this_thread::yield();
    return;
  }
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ClockManual(bool on, uint32_t start) {
  // Stored before the flag, so a thread that sees manual mode on does not read a tick older than
  // `start`.
  g_manualTick.store(start);
  g_manual.store(on);
}

bool ClockIsManual() { return g_manual.load(); }
void ClockAdvance(uint32_t ms) { g_manualTick.fetch_add(ms); }
void ClockSet(uint32_t tick) { g_manualTick.store(tick); }

void RandSeed(uint32_t seed) { g_randState.store(seed); }

int Rand() {
  uint32_t s = g_randState.load();
  uint32_t next;
  // A failed exchange reloads s, so two threads cannot both take the same step. From state 1 the
  // next is 2745024, which returns 41.
  do {
    next = s * 214013u + 2531011u;
  } while (!g_randState.compare_exchange_weak(s, next));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

LocalTime LocalTimeGet() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(ms)};
}

}  // namespace plat
