// Fuzzes the scenario loader and a bounded run of the image: any bytes must
// be refused or run without a crash or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "scn/scn.h"

namespace {

const uint8_t* g_data;
size_t g_size;
int g_steps;

int32_t Callback(intptr_t, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  switch (code) {
    case scn::SCN_CB_LOAD: {
      // Every file name gets the same image.
      scn::ScnLoadRequest* r = scn::ScnCbLoadRequest(ops);
      r->image = plat::MemAlloc(plat::MEM_MOVEABLE, g_size);
      void* p = plat::MemLock(r->image);
      if (!p) return 0;
      if (g_size) std::memcpy(p, g_data, g_size);
      plat::MemUnlock(r->image);
      r->fileTimeLow = 1;
      return 1;
    }
    case scn::SCN_CB_ERROR:
    case scn::SCN_CB_SELECT:
    case scn::SCN_CB_WRITE:
    case scn::SCN_CB_HALT:
    case scn::SCN_CB_EXTEND:
    case scn::SCN_CB_UNDEFINED:
      return 1;
    default:
      break;
  }
  // Bound the run: loops in the image must end.
  if (++g_steps > 2000) return 0;
  if (code >= 64 && code < 0xFFFFFF) {
    // Read operands the way command handlers do.
    for (int32_t i = 0; i < count; ++i) {
      int32_t v;
      scn::ScnOperandGet(&v, &ops[i]);
      char s[64];
      scn::ScnOperandStr(&ops[i], s, sizeof s);
    }
    if (count > 0 && code & 1) scn::ScnOperandSet(0, &ops[0], code);
    if (code == 100) {
      // Save and restore through the state routines.
      static uint8_t buf[2784];
      if (scn::ScnStateSave(buf, sizeof buf, 5) && scn::ScnStateVerify(0, buf, sizeof buf, nullptr)) {
        if (!scn::ScnStateLoad(0, buf, sizeof buf)) scn::ScnStackFree(buf, sizeof buf);
      }
    }
    return 1;
  }
  return scn::ScnExecOp(0, code, count, ops, regs);
}

// Raw bytes seldom pass the header checks; so an input whose first byte is
// odd is taken as a code block (records and operand streams) behind a sound
// header, with 64 bytes of own data and the label "start" at instruction 1.
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size) {
  const size_t code = size - 1;
  std::vector<uint8_t> f(64 + code + 64 + 36, 0);
  std::memcpy(f.data(), "MELK_SCN v2.0 \x1A", 15);
  base::Put32(f, 20, 0);
  base::Put32(f, 24, 64);
  base::Put32(f, 28, static_cast<uint32_t>(code));
  base::Put32(f, 32, static_cast<uint32_t>(64 + code));
  base::Put32(f, 36, 64);
  base::Put32(f, 40, static_cast<uint32_t>(64 + code + 64));
  base::Put32(f, 44, 1);
  base::Put32(f, 48, 0xFFFFFFFFu);
  base::Put32(f, 56, static_cast<uint32_t>(code / 16));
  base::Put32(f, 60, 0xFFFFFFFFu);
  std::memcpy(f.data() + 64, data + 1, code);
  std::memcpy(f.data() + 64 + code + 64, "start", 5);
  base::Put32(f, 64 + code + 64 + 32, 1);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = scn::ScnInit(-1, 64, 8, Callback) == 1;
  static size_t blocks = plat::MemLiveCount();  // the master and the stack
  if (!init) return 0;
  std::vector<uint8_t> wrapped;
  if (size > 0 && (data[0] & 1)) {
    wrapped = Wrap(data, size);
    data = wrapped.data();
    size = wrapped.size();
  }
  g_data = data;
  g_size = size;
  g_steps = 0;
  int32_t result;
  scn::ScnRun(0, "MAIN", nullptr, &result);
  scn::ScnRun(0, "MAIN", "start", &result);
  // Every block of a run is freed when it ends.
  if (plat::MemLiveCount() != blocks) __builtin_trap();
  return 0;
}
