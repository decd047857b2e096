/*
 * Reads a file's write time and runs the chooser installed in FileChooserHook, filling the
 * caller's buffers only after the call has succeeded.
 */
#include "exec/filedlg.h"

#include <cstdio>
#include <string>

#include "base/sjis.h"
#include "exec/exstate.h"
#include "platform/file.h"

namespace exec {

namespace {

const char* Str(const char* s) { return s ? s : ""; }

}  // namespace

// Opening the file is a readability test: one whose time can be read but which cannot be opened
// still gives 0, with both halves untouched.
int32_t FileTimeGet(const char* path, uint32_t* timeLow, uint32_t* timeHigh) {
  uint64_t ft = 0;
  if (!path || !plat::FileWriteTimeGet(path, ft)) return 0;
  FILE* f = plat::FileOpen(path, "rb");
  if (!f) return 0;
  std::fclose(f);
  if (timeLow) *timeLow = static_cast<uint32_t>(ft);
  if (timeHigh) *timeHigh = static_cast<uint32_t>(ft >> 32);
  return 1;
}

int32_t FileSelectDialog(plat::Hwnd wnd, char* pathOut, const char* initialName, char* folder, const char* defaultExt,
                         const char* title, uint32_t flags, const char* filter) {
  FileChooserProc chooser = FileChooserHook.load();
  if (!chooser || !pathOut) return 0;
  char path[256] = {};
  if (chooser(wnd, path, sizeof path, Str(initialName), folder ? folder : "", defaultExt, title, flags, filter) != 1)
    return 0;
  base::StrCopyN(pathOut, path, 256);
  if (folder) {
    // The next dialog opens where this file was chosen.
    const char* slash = base::SjisStrRChr(path, '\\');
    if (slash) {
      std::string dir(path, static_cast<size_t>(slash - path + 1));
      base::StrCopyN(folder, dir.c_str(), 512);
    }
  }
  return 1;
}

}  // namespace exec
