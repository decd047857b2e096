// Subcommand registration of qztool.
#pragma once

namespace qztool {

using CommandFn = int (*)(int argc, char** argv);  // argv[0] is the subcommand

struct Command {
  const char* name;
  const char* usage;    // arguments, after the name
  const char* summary;  // one line
  CommandFn run;
};

// Registers a subcommand; used through QZTOOL_COMMAND at file scope.
bool Register(const Command& c);

// Prints "qztool NAME: message" to stderr and returns 1 (the exit status of a
// refused input).
int Fail(const char* name, const char* fmt, ...);

}  // namespace qztool

#define QZTOOL_CAT2(a, b) a##b
#define QZTOOL_CAT(a, b) QZTOOL_CAT2(a, b)
#define QZTOOL_COMMAND(name, usage, summary, fn) \
  static const bool QZTOOL_CAT(qztool_reg_, __LINE__) = ::qztool::Register({name, usage, summary, fn})
