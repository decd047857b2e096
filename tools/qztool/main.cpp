// qztool: builds and inspects the game's data files.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/file.h"
#include "platform/text.h"
#include "qztool.h"

namespace qztool {
namespace {

std::vector<Command>& Commands() {
  // A function-local static is built on first use. Register runs while file-scope objects are
  // initialised, and their order across source files is not fixed, so a plain global might not
  // exist yet.
  static std::vector<Command> c;
  return c;
}

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: qztool COMMAND [ARGS...]\n"
               "       qztool --help\n\n"
               "Builds and inspects the data files of the game.\n\n"
               "commands:\n");
  // Sorts a copy, which leaves the registry in the order of registration.
  auto cmds = Commands();
  std::sort(cmds.begin(), cmds.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  if (cmds.empty()) std::fprintf(out, "  (none yet)\n");
  for (const Command& c : cmds) std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
}

}  // namespace

bool Register(const Command& c) {
  Commands().push_back(c);
  return true;
}

namespace {

// True when s is well-formed UTF-8 (the engine's texts are Shift-JIS).
bool Utf8Valid(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The leading bits of the first byte give the sequence length: 0xE3 >> 4 is 14, so 3 bytes. 0
    // marks a byte that cannot start a character.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Also refuses a sequence cut off by the end of the text, so the loop below stays inside s.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

int Fail(const char* name, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The measuring call uses up ap, so the second vsnprintf needs a list of its own.
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  // n excludes the NUL; a formatting error (negative n) gives an empty message.
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  // One line of UTF-8, whatever the message carries (error texts of the
  // engine are Shift-JIS).
  if (!Utf8Valid(text)) text = plat::SjisToUtf8(text);
  plat::FileFailure failure;
  if (plat::FileLastFailureTake(failure)) text += " (" + plat::FileFailureText(failure) + ")";
  // Runs last, so that line breaks in the message and in the bracketed reason both become spaces.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::fprintf(stderr, "qztool %s: %s\n", name, text.c_str());
  return 1;
}

std::string HostPath(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // The error_code overload does not throw; without a current folder the path is returned as
  // given.
  if (ec) return p;
  return cwd.string() + "/" + p;
}

bool SplitOffset(const std::string& arg, std::string& path, uint32_t& offset) {
  path = arg;
  offset = 0;
  const size_t at = arg.rfind('@');
  if (at == std::string::npos) return true;
  const std::string num = arg.substr(at + 1);
  if (num.empty()) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(num.c_str(), &end, 0);
  // Any character left after the number is refused. strtoull returns its largest value on
  // overflow, which the 32-bit limit catches as well.
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  path = arg.substr(0, at);
  offset = static_cast<uint32_t>(v);
  return true;
}

bool ReadHostFile(const std::string& path, std::vector<uint8_t>& out) {
  return plat::FileReadAll(HostPath(path), out, kHostFileMax);
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& data) {
  return plat::FileWriteAtomic(HostPath(path), data);
}

}  // namespace qztool

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    qztool::Usage(stdout);
    // Help that was asked for is a success; a call without arguments prints the same text but
    // exits with 2.
    return argc < 2 ? 2 : 0;
  }
  for (const qztool::Command& c : qztool::Commands()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    // Every subcommand's --help is its usage, on stdout, exit 0.
    if (argc == 3 && (!std::strcmp(argv[2], "--help") || !std::strcmp(argv[2], "-h"))) {
      std::printf("usage: qztool %s %s\n    %s\n", c.name, c.usage, c.summary);
      return 0;
    }
    // Only a command that plays to the speaker needs the desktop; the rest
    // never open a display or a sound device.
    plat::BackendInstall(c.desktop ? plat::DesktopBackend() : plat::HeadlessBackend());
    // Only the command's own file failures are told with its error.
    plat::FileFailure before;
    // Fail adds whatever failure is still recorded, so one left from before the command has to be
    // taken out first.
    plat::FileLastFailureTake(before);
    // Shifts the arguments by one, so that the command sees its own name as argv[0].
    return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "qztool: unknown command '%s'\n\n", argv[1]);
  qztool::Usage(stderr);
  return 2;
}
