// A stand-in media plug-in for the movie tests: it records every call and
// plays a movie for a set number of status polls. The tests reach its record
// through testMediaRecord, opening the same library again.
#include <cstdint>
#include <cstring>
#include <string>

struct TestMediaRect {
  int32_t left, top, right, bottom;
};

struct TestMediaRecord {
  int32_t initResult = 1;
  int32_t inits = 0, releases = 0;
  int32_t plays = 0;
  char path[512] = {};
  int32_t volume = -1, loop = -1;
  intptr_t handle = 0x51;
  int32_t pollsLeft = 0;  // polls answering "playing"
  int32_t polls = 0;
  int32_t stops = 0;
  int32_t volCalls = 0, lastVol = -1;
  intptr_t notifyW = 0, notifyL = 0;
  int32_t rectSets = 0;
  TestMediaRect rect{};
  void (*onPoll)(int32_t poll) = nullptr;  // the test's look during playback
};

static TestMediaRecord g_rec;

extern "C" {
__attribute__((visibility("default"))) TestMediaRecord* testMediaRecord() { return &g_rec; }
__attribute__((visibility("default"))) int32_t elkMediaInit() {
  ++g_rec.inits;
  return g_rec.initResult;
}
__attribute__((visibility("default"))) void elkMediaRelease() { ++g_rec.releases; }
__attribute__((visibility("default"))) intptr_t elkMediaPlay(intptr_t, intptr_t, const char* path, int32_t volume,
                                                             int32_t loop) {
  ++g_rec.plays;
  std::strncpy(g_rec.path, path ? path : "", sizeof g_rec.path - 1);
  g_rec.volume = volume;
  g_rec.loop = loop;
  return g_rec.handle;
}
__attribute__((visibility("default"))) int32_t elkMediaGetStatus(intptr_t, intptr_t handle) {
  if (handle != g_rec.handle) return 0;
  ++g_rec.polls;
  if (g_rec.onPoll) g_rec.onPoll(g_rec.polls);
  if (g_rec.pollsLeft <= 0) return 0;
  --g_rec.pollsLeft;
  return 1;
}
__attribute__((visibility("default"))) intptr_t elkMediaNotify(intptr_t, intptr_t w, intptr_t l) {
  g_rec.notifyW = w;
  g_rec.notifyL = l;
  return 77;
}
__attribute__((visibility("default"))) void elkMediaStop(intptr_t, intptr_t, int32_t) {
  ++g_rec.stops;
  g_rec.pollsLeft = 0;
}
__attribute__((visibility("default"))) void elkMediaVol(intptr_t, intptr_t, int32_t volume) {
  ++g_rec.volCalls;
  g_rec.lastVol = volume;
}
__attribute__((visibility("default"))) void elkMediaSeek() {}
#ifndef TEST_MEDIA_NO_RECTSET
__attribute__((visibility("default"))) void elkMediaRectSet(intptr_t, intptr_t, int32_t, const TestMediaRect* r) {
  ++g_rec.rectSets;
  if (r) g_rec.rect = *r;
}
#endif
}
