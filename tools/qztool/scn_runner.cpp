/*
 * Runs a scenario on the VM and turns what happens into a text report. ScnRunFile fills a RunCtx
 * and passes its address through the VM as an integer; Callback turns it back into a reference to
 * serve file loads, collect errors, count steps and print commands before they execute. The short
 * error lines are held apart so that they can follow the run line, while the readable messages go
 * straight to err. An optional dump of the common area comes last, even after a failed run.
 */
#include "scn_runner.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/bytes.h"
#include "base/sjis.h"
#include "platform/file.h"
#include "platform/text.h"
#include "scn/scn.h"

namespace qztool {
namespace {

struct RunCtx {
  std::string folder;
  std::string* out;
  std::string* err;
  std::string* errors;  // the report's error lines, printed after the run line
  uint64_t maxSteps = 0;
  uint64_t steps = 0;
  bool stopped = false;  // the step limit was reached
};

void Printf(std::string& s, const char* fmt, auto... args) {
  // Output past 63 characters is cut off, so this is for short number fields; longer texts are
  // appended to the string directly.
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  s += buf;
}

// The image of `name` from the folder, the name matched without regard to
// ASCII case.
bool Load(const RunCtx& rc, scn::ScnLoadRequest& req) {
  std::error_code ec;
  // With ec passed, a folder that cannot be opened gives an empty loop, and so false, instead of
  // an exception.
  for (const auto& e : std::filesystem::directory_iterator(rc.folder, ec)) {
    const std::string host = e.path().filename().string();
    if (base::SjisStrICmp(plat::Utf8ToSjis(host).c_str(), req.name) != 0) continue;
    std::vector<uint8_t> bytes;
    uint64_t ft = 0;
    if (!plat::FileReadAll(e.path().string(), bytes) || !plat::FileWriteTimeGet(e.path().string(), ft)) return false;
    plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, bytes.size());
    void* p = plat::MemLock(h);
    if (!p) {
      base::GlobalFreeAll(h);
      return false;
    }
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    plat::MemUnlock(h);
    // On success the handle leaves in the request and is not freed here, unlike after the failed
    // lock above.
    req.image = h;
    req.fileTimeLow = static_cast<uint32_t>(ft);
    req.fileTimeHigh = static_cast<uint32_t>(ft >> 32);
    return true;
  }
  return false;
}

int32_t Callback(intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  RunCtx& rc = *reinterpret_cast<RunCtx*>(ctx);
  switch (code) {
    case scn::SCN_CB_ERROR: {
      if (rc.stopped) return 1;  // our own refusal at the step limit
      const auto e = scn::ScnLastError();
      // For an error, count carries the site number, not a number of operands.
      Printf(*rc.errors, "error %d site %d\n", static_cast<int>(e), static_cast<int>(count));
      std::string where = plat::SjisToUtf8(scn::ScnFileName());
      if (scn::ScnSourceLine() >= 0 && *scn::ScnSourceName())
        where = plat::SjisToUtf8(scn::ScnSourceName()) + " line " + std::to_string(scn::ScnSourceLine());
      *rc.err += plat::SjisToUtf8(scn::ScnErrorText(e)) + " (error " + std::to_string(static_cast<int>(e)) + ", site " +
                 std::to_string(static_cast<int>(count)) + (where.empty() ? "" : ", " + where) + ")\n";
      return 1;
    }
    case scn::SCN_CB_LOAD:
      return Load(rc, *scn::ScnCbLoadRequest(ops)) ? 1 : 0;
    case scn::SCN_CB_HALT:
    case scn::SCN_CB_EXTEND:
    case scn::SCN_CB_UNDEFINED:
    case scn::SCN_CB_WRITE:
    case scn::SCN_CB_SELECT:
      return 1;
    default:
      break;
  }
  // Every instruction comes here; a scenario that loops ends at the limit.
  if (rc.maxSteps && ++rc.steps > rc.maxSteps) {
    // With maxSteps 3, the fourth instruction sets the flag and returns 0 unexecuted; the flag
    // then keeps the error case above from reporting this stop as a VM error.
    rc.stopped = true;
    return 0;
  }
  if (code >= scn::SCNOP_COMMAND) {
    // Printed before ScnExecOp is called, so a command that fails still shows in the report.
    Printf(*rc.out, "cmd %d %d", static_cast<int>(code), static_cast<int>(count));
    for (int32_t i = 0; i < count; ++i)
      Printf(*rc.out, " 0x%02X:%d", static_cast<unsigned>(scn::ScnOperandKind(ops[i].desc)),
             static_cast<int>(ops[i].value));
    *rc.out += '\n';
  }
  return scn::ScnExecOp(ctx, code, count, ops, regs);
}

}  // namespace

int ScnRunFile(const ScnRunOptions& opt, std::string& out, std::string& err) {
  std::filesystem::path p(opt.file);
  std::string errors;
  // The initialiser is positional and must follow the field order of RunCtx. A bare file name has
  // no parent path, so its loads come from ".".
  RunCtx rc{p.has_parent_path() ? p.parent_path().string() : std::string("."), &out, &err, &errors, opt.maxSteps};
  if (!scn::ScnInit(-1, opt.commonSize, 8, Callback)) {
    err += "cannot create the VM: " + plat::SjisToUtf8(scn::ScnErrorText(scn::ScnLastError())) + "\n";
    return 1;
  }
  const std::string name = plat::Utf8ToSjis(p.filename().string());
  int32_t result = -1;
  const int32_t ok =
      scn::ScnRun(reinterpret_cast<intptr_t>(&rc), name.c_str(), opt.hasLabel ? opt.label.c_str() : nullptr, &result);
  Printf(out, "run %d end %d\n", static_cast<int>(ok), static_cast<int>(result));
  out += errors;
  if (rc.stopped)
    err +=
        "stopped after " + std::to_string(opt.maxSteps) + " steps (--max-steps " + std::to_string(opt.maxSteps) + ")\n";
  if (opt.dump) {
    const uint8_t* area = scn::ScnDataArea();
    const uint64_t size = scn::ScnDataAreaSize();
    for (uint64_t i = 0; i < opt.dumpCount; ++i) {
      // The sum is 64-bit, so a large offset cannot wrap round and pass the check below. Offset 8
      // with count 3 reads at 8, 12 and 16 and needs an area of at least 20 bytes.
      const uint64_t off = opt.dumpOffset + 4 * i;
      if (!area || off + 4 > size) {
        err += "the dump runs past the common area\n";
        return 1;
      }
      const uint8_t* w = area + off;
      const int32_t v = base::GetI32(w);
      Printf(out, "%llu\t%d\n", static_cast<unsigned long long>(off), static_cast<int>(v));
    }
  }
  return ok == 1 ? 0 : 1;
}

}  // namespace qztool
