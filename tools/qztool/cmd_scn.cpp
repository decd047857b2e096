// qztool scn: the scenario assembler, runner and command reference.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/text.h"
#include "qztool.h"
#include "scn_asm.h"
#include "scn_doc.h"
#include "scn_runner.h"
#include "stamp.h"

namespace qztool {
namespace {

// Serves the three scenario subcommands. Scn picks one and passes it the arguments shifted by one,
// so each sees its own name at argv[0]. Asm reads a text, assembles it in memory, writes the image
// and then sets the file's time from the image's content. RunCmd turns the options into a
// ScnRunOptions, with ParseU32 for the 32-bit numbers, and prints the output and problems of the
// run; Doc prints the command reference.
bool ParseU32(const char* s, uint32_t& v) {
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it.
  errno = 0;
  // Base 0 takes the base from the prefix: 16, 0x10 and 020 all give 16.
  unsigned long long x = std::strtoull(s, &end, 0);
  // strtoull accepts a minus and wraps, so with 64 bits -18446744073709551615 would come out as 1;
  // hence the test on the sign. v is left alone on failure.
  if (!*s || *end || errno || x > 0xFFFFFFFFull || s[0] == '-') return false;
  v = static_cast<uint32_t>(x);
  return true;
}

int Asm(int argc, char** argv) {
  if (argc != 3) return Fail("scn", "usage: scn asm IN.TXT OUT.QX2");
  std::vector<uint8_t> text;
  // Host names (UTF-8) as they stand.
  if (!plat::FileReadAll(HostPath(argv[1]), text)) return Fail("scn", "cannot read %s", argv[1]);
  std::vector<uint8_t> image;
  std::string error;
  const std::string name = std::filesystem::path(argv[1]).filename().string();
  if (!ScnAssemble(std::string(text.begin(), text.end()), name, image, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The write comes first because it would change the time set below. If setting the time fails,
  // the command fails but the file stays.
  if (!plat::FileWriteAtomic(HostPath(argv[2]), image)) return Fail("scn", "cannot write %s", argv[2]);
  // The time the engine knows the scenario's version by: the same source
  // gives the same time, so saves made with it stay valid.
  if (!StampSet(HostPath(argv[2]), ContentStamp(image))) return Fail("scn", "cannot set the time of %s", argv[2]);
  return 0;
}

int RunCmd(int argc, char** argv) {
  ScnRunOptions opt;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--label") && i + 1 < argc) {
      opt.hasLabel = true;
      opt.label = plat::Utf8ToSjis(argv[++i]);
    } else if (!std::strcmp(a, "--common") && i + 1 < argc) {
      if (!ParseU32(argv[++i], opt.commonSize)) return Fail("scn", "bad --common value");
    } else if (!std::strcmp(a, "--dump") && i + 1 < argc) {
      std::string d = argv[++i];
      size_t colon = d.find(':');
      // For example, 0x100:16 gives offset 256 and count 16.
      if (colon == std::string::npos || !ParseU32(d.substr(0, colon).c_str(), opt.dumpOffset) ||
          !ParseU32(d.substr(colon + 1).c_str(), opt.dumpCount))
        return Fail("scn", "bad --dump value (OFF:COUNT)");
      opt.dump = true;
    } else if (!std::strcmp(a, "--max-steps") && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      const char* v = argv[++i];
      opt.maxSteps = std::strtoull(v, &end, 10);
      if (!*v || *end || errno || v[0] == '-') return Fail("scn", "bad --max-steps value: %s", v);
    } else if (a[0] == '-' || !opt.file.empty()) {
      // Also reached by an option that lacks its value and by a second file name.
      return Fail("scn", "usage: scn run FILE.QX2 [--label NAME] [--common BYTES] [--dump OFF:COUNT] [--max-steps N]");
    } else {
      opt.file = HostPath(a);  // a UTF-8 host name, as it stands
    }
  }
  if (opt.file.empty())
    return Fail("scn", "usage: scn run FILE.QX2 [--label NAME] [--common BYTES] [--dump OFF:COUNT] [--max-steps N]");
  std::string out, err;
  int rc = ScnRunFile(opt, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  // One "qztool scn: FILE: ..." line per problem.
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    // The last line may lack its newline; at then passes the size and the loop ends.
    if (end == std::string::npos) end = err.size();
    // Fail's result is dropped here; the exit code is the one the run gave.
    Fail("scn", "%s: %s", opt.file.c_str(), err.substr(at, end - at).c_str());
    at = end + 1;
  }
  return rc;
}

int Doc(int argc, char**) {
  if (argc != 1) return Fail("scn", "usage: scn doc");
  std::string out, error;
  if (!ScnCommandDoc(out, error)) return Fail("scn", "%s", error.c_str());
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output is buffered, so a full disk may show up only at the flush; that must give 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Scn(int argc, char** argv) {
  if (argc >= 2 && !std::strcmp(argv[1], "asm")) return Asm(argc - 1, argv + 1);
  if (argc >= 2 && !std::strcmp(argv[1], "run")) return RunCmd(argc - 1, argv + 1);
  if (argc >= 2 && !std::strcmp(argv[1], "doc")) return Doc(argc - 1, argv + 1);
  return Fail("scn",
              "usage: scn asm IN.TXT OUT.QX2 | scn run FILE.QX2 [--label NAME] [--common BYTES] [--dump OFF:COUNT] "
              "[--max-steps N] | scn doc");
}

}  // namespace

QZTOOL_COMMAND(
    "scn", "asm IN.TXT OUT.QX2 | run FILE.QX2 [--label NAME] [--common BYTES] [--dump OFF:COUNT] [--max-steps N] | doc",
    "assembles a scenario text into a .QX2 file, runs one on the VM, or prints the command reference", Scn);

}  // namespace qztool
