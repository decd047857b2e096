// Subcommand registration of qztool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qztool {

using CommandFn = int (*)(int argc, char** argv);  // argv[0] is the subcommand

struct Command {
  const char* name;
  const char* usage;    // arguments, after the name
  const char* summary;  // one line
  CommandFn run;
  bool desktop = false;  // runs on the desktop back end (plays sound), else headless
};

// Registers a subcommand; used through QZTOOL_COMMAND at file scope.
bool Register(const Command& c);

// Prints "qztool NAME: message" to stderr and returns 1 (the exit status of a
// refused input). A file failure this command met and nobody took (see
// plat::FileLastFailureTake) follows the message in brackets, so a file
// that cannot be read or written says why.
int Fail(const char* name, const char* fmt, ...);

// A command-line path as a host path the file layer takes as it stands
// (made absolute; host names are UTF-8, not engine paths).
std::string HostPath(const std::string& path);

// "FILE@OFFSET" (decimal or 0x hex) into its parts; no '@' gives offset 0.
// False for a bad offset.
bool SplitOffset(const std::string& arg, std::string& path, uint32_t& offset);

// The longest file qztool reads whole: the formats it packs and reads hold
// 32-bit sizes.
constexpr size_t kHostFileMax = UINT32_MAX;
// Reads a whole host file of at most kHostFileMax bytes; false when it
// cannot be read.
bool ReadHostFile(const std::string& path, std::vector<uint8_t>& out);
// Writes a whole host file; false on failure.
bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& data);

// Packs every file below a host folder into a pack archive (folders become
// archive folders, names Shift-JIS); false with the reason in *why.
bool ArcPackFolder(const std::string& out, const std::string& folder, std::string* why);

}  // namespace qztool

#define QZTOOL_CAT2(a, b) a##b
#define QZTOOL_CAT(a, b) QZTOOL_CAT2(a, b)
#define QZTOOL_COMMAND(name, usage, summary, fn) \
  static const bool QZTOOL_CAT(qztool_reg_, __LINE__) = ::qztool::Register({name, usage, summary, fn})
// A subcommand that needs the desktop back end (a display or the speaker).
#define QZTOOL_DESKTOP_COMMAND(name, usage, summary, fn) \
  static const bool QZTOOL_CAT(qztool_reg_, __LINE__) = ::qztool::Register({name, usage, summary, fn, true})
