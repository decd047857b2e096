// The headless program of this build in a child process, for the tests that
// send it signals and read its stdout and stderr.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#ifndef QZ_HEADLESS_PROGRAM
#error "QZ_HEADLESS_PROGRAM names the headless program"
#endif

namespace qztest {

// One run of the headless program: stdout read line by line, stderr kept in
// a file, the settings folder its own (home).
class ChildRun {
 public:
  ChildRun(const std::vector<std::string>& args, const std::string& home, const std::string& errFile) : err_(errFile) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "CORALQZ_HOME=", 13) != 0) env.push_back(*e);
    env.push_back("CORALQZ_HOME=" + home);
    std::vector<std::string> argv = {QZ_HEADLESS_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    for (auto& s : env) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
  }
  ~ChildRun() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool started() const { return pid_ > 0; }

  // Waits up to ms for the line on stdout; false (with what came) after.
  bool WaitLine(const std::string& want, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
        const std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line == want) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char b[256];
      const ssize_t n = read(out_, b, sizeof b);
      if (n <= 0) return false;  // the program ended
      buf_.append(b, static_cast<size_t>(n));
    }
  }
  // Waits up to ms for stderr to hold `part`.
  bool WaitStderr(const std::string& part, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Stderr().find(part) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // The exit status after at most ms; -1 when it is still running then.
  int Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (status_ < 0) {
      int st = 0;
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = st;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      pollfd p{out_, POLLIN, 0};
      poll(&p, 1, 20);  // the end of stdout comes with the end of the program
      if (p.revents & (POLLIN | POLLHUP)) {
        char b[256];
        if (read(out_, b, sizeof b) <= 0) usleep(1000);
      }
    }
    return status_;
  }
  std::string Stderr() const {
    std::ifstream f(err_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string err_;
  std::string buf_;
};

}  // namespace qztest
