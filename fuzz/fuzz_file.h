// A fuzz input as a file, for the readers that take a path. The file never
// has a name: it is made unnamed (O_TMPFILE) in a memory-backed folder when
// there is one, or named and unlinked at once, and the readers open it as
// /proc/self/fd/N. So a run that aborts, crashes, times out or is killed
// leaves nothing behind in /dev/shm or /tmp: the kernel drops the file with
// the process.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzFile {
 public:
  FuzzFile(const uint8_t* data, size_t size) {
    for (const char* folder : {"/dev/shm", "/tmp"}) {
      fd_ = Unnamed(folder);
      if (fd_ >= 0) break;
    }
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t w = write(fd_, data + done, size - done);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd_);
    if (access(path.c_str(), R_OK) == 0) {
      path_ = std::move(path);
    } else {
      static bool told = false;
      if (!told) std::fprintf(stderr, "FuzzFile: %s cannot be opened (no /proc?)\n", path.c_str());
      told = true;
    }
  }
  ~FuzzFile() {
    if (fd_ >= 0) close(fd_);
  }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  // A file of the folder without a name, or -1.
  static int Unnamed(const char* folder) {
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: the name lives only until unlink.
    std::string tmpl = std::string(folder) + "/fuzz_XXXXXX";
    fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) unlink(tmpl.c_str());
    return fd;
  }

  int fd_ = -1;
  std::string path_;
};
