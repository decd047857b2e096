// A fuzz input as a file, for the readers that take a path: written per run
// into a memory-backed folder when there is one, removed when the run ends.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzFile {
 public:
  FuzzFile(const uint8_t* data, size_t size, const char* suffix = "") {
    for (const char* folder : {"/dev/shm", "/tmp"}) {
      std::string tmpl = std::string(folder) + "/fuzz_XXXXXX" + suffix;
      const int fd = mkstemps(tmpl.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
      if (fd < 0) continue;
      size_t done = 0;
      while (done < size) {
        const ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      close(fd);
      path_ = tmpl;
      return;
    }
  }
  ~FuzzFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
