// Shared fixture of the VM tests: scenario files assembled from text and
// served from memory, and a callback that records what reaches it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "scn/scn.h"
#include "scn_asm.h"

namespace scntest {

inline std::vector<uint8_t> Asm(const std::string& text) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(qztool::ScnAssemble(text, "T.TXT", image, error)) << error;
  return image;
}

// A hand-packed file: header, the given code block, data block, no labels.
inline std::vector<uint8_t> Pack(const std::vector<uint8_t>& code, uint32_t instrCount,
                                 const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> f(64, 0);
  std::memcpy(f.data(), "MELK_SCN v2.0 \x1A", 15);
  base::Put32(f, 20, 0);
  base::Put32(f, 24, 64);
  base::Put32(f, 28, static_cast<uint32_t>(code.size()));
  base::Put32(f, 32, static_cast<uint32_t>(64 + code.size()));
  base::Put32(f, 36, static_cast<uint32_t>(data.size()));
  base::Put32(f, 40, static_cast<uint32_t>(64 + code.size() + data.size()));
  base::Put32(f, 44, 0);
  base::Put32(f, 48, 0xFFFFFFFFu);
  base::Put32(f, 56, instrCount);
  base::Put32(f, 60, 0xFFFFFFFFu);
  f.insert(f.end(), code.begin(), code.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

struct Event {
  int32_t code;
  int32_t count;
  std::vector<uint8_t> descs;
  std::vector<int32_t> values;
  std::string name;  // SELECT: the file; LOAD: the name asked for
  uint32_t reason = 0;
  int32_t error = 0;  // ERROR: ScnLastError at the time
};

struct FileEntry {
  std::vector<uint8_t> image;
  uint64_t fileTime = 1;
};

// The recording callback's world; one per test.
struct World {
  std::map<std::string, FileEntry> files;
  std::vector<Event> events;
  int32_t commandResult = 1;  // answer to commands (SCN_CB_UNDEFINED)
  int32_t haltResult = 1;
  int32_t extendResult = 1;
  // Called for commands >= 64 before they go back to the VM.
  std::function<int32_t(int32_t, int32_t, scn::ScnOperand*, int32_t*)> onCommand;

  std::vector<Event> Of(int32_t code) const {
    std::vector<Event> r;
    for (const Event& e : events)
      if (e.code == code) r.push_back(e);
    return r;
  }
};

inline World*& CurrentWorld() {
  static World* w = nullptr;
  return w;
}

inline int32_t RecordingCallback(intptr_t, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  World& w = *CurrentWorld();
  Event e{code, count, {}, {}, {}, 0, 0};
  switch (code) {
    case scn::SCN_CB_ERROR:
      e.error = scn::ScnLastError();
      w.events.push_back(e);
      return 1;
    case scn::SCN_CB_LOAD: {
      scn::ScnLoadRequest* r = scn::ScnCbLoadRequest(ops);
      e.name = r->name;
      w.events.push_back(e);
      auto it = w.files.find(r->name);
      if (it == w.files.end()) return 0;
      r->image = plat::MemAlloc(plat::MEM_MOVEABLE, it->second.image.size());
      std::memcpy(plat::MemLock(r->image), it->second.image.data(), it->second.image.size());
      plat::MemUnlock(r->image);
      r->fileTimeLow = static_cast<uint32_t>(it->second.fileTime);
      r->fileTimeHigh = static_cast<uint32_t>(it->second.fileTime >> 32);
      return 1;
    }
    case scn::SCN_CB_SELECT:
      if (ops) {
        e.name = scn::ScnCbSelectNotice(ops)->fileName;
        e.reason = scn::ScnCbSelectNotice(ops)->reason;
      } else {
        e.reason = 0xFFFFFFFFu;
      }
      w.events.push_back(e);
      return 1;
    case scn::SCN_CB_WRITE:
      e.descs.push_back(ops[0].desc);
      e.values.push_back(ops[0].value);
      w.events.push_back(e);
      return 1;
    case scn::SCN_CB_UNDEFINED:
      w.events.push_back(e);
      return w.commandResult;
    case scn::SCN_CB_HALT:
      w.events.push_back(e);
      return w.haltResult;
    case scn::SCN_CB_EXTEND:
      w.events.push_back(e);
      return w.extendResult;
    default:
      break;
  }
  for (int i = 0; i < count; ++i) {
    e.descs.push_back(ops[i].desc);
    e.values.push_back(ops[i].value);
  }
  w.events.push_back(e);
  if (code >= 64 && code < 0xFFFFFF && w.onCommand) return w.onCommand(code, count, ops, regs);
  return scn::ScnExecOp(0, code, count, ops, regs);
}

// Creates the VM over a fresh world: commonSize 64 unless told, depth 8.
class VmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentWorld() = &world;
    ASSERT_EQ(scn::ScnInit(-1, common, 8, RecordingCallback), 1);
  }
  void TearDown() override { CurrentWorld() = nullptr; }

  void Add(const std::string& name, const std::string& text, uint64_t fileTime = 1) {
    world.files[name] = FileEntry{Asm(".common " + std::to_string(common) + "\n" + text), fileTime};
  }
  void AddImage(const std::string& name, std::vector<uint8_t> image, uint64_t fileTime = 1) {
    world.files[name] = FileEntry{std::move(image), fileTime};
  }
  // Runs MAIN from its entry (or label); returns ScnRun's result.
  int32_t Run(const char* label = nullptr, const char* file = "MAIN") {
    world.events.clear();
    return scn::ScnRun(0, file, label, &result);
  }
  // Word n of the master common area after a run.
  int32_t Word(uint32_t n) const {
    int32_t v;
    std::memcpy(&v, scn::ScnDataArea() + 4 * n, 4);
    return v;
  }
  int32_t LastError() const {
    auto errs = world.Of(scn::SCN_CB_ERROR);
    return errs.empty() ? 0 : errs.back().error;
  }
  int32_t LastSite() const {
    auto errs = world.Of(scn::SCN_CB_ERROR);
    return errs.empty() ? 0 : errs.back().count;
  }

  uint32_t common = 64;
  World world;
  int32_t result = 0;
};

}  // namespace scntest
