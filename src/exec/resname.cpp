/*
 * Turns a resource number into a name in one shared buffer, by printing it into the format of its
 * kind or, where that kind has no format, by reading the string stored at that offset in the
 * scenario's data area.
 */
#include "exec/resname.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "exec/report.h"
#include "scn/scn.h"

namespace exec {

namespace {

char g_name[kNameBufferSize];

// With minusOneEmpty, -1 gives an empty name; the other negative numbers give the text
// NameCodeErr. With a format such as "BG%03d", 7 gives BG007.
const char* NameGet(plat::Hwnd wnd, int32_t number, size_t entry, bool minusOneEmpty) {
  if (number < 0) {
    base::StrCopyN(g_name, number == -1 && minusOneEmpty ? "" : "NameCodeErr", sizeof g_name);
    return g_name;
  }
  const char* fmt =
      entry < engine::GameConfigGet().nameFormat.size() ? engine::GameConfigGet().nameFormat[entry] : nullptr;
  if (fmt) {
    std::snprintf(g_name, sizeof g_name, fmt, number);
    return g_name;
  }
  // The number is the offset of a name stored in the data area; read no
  // further than the area's end.
  const uint32_t off = static_cast<uint32_t>(number);
  const char* p = static_cast<const char*>(scn::ScnDataPtr(off));
  if (!p) {
    ExScnErrorBox(wnd);
    base::StrCopyN(g_name, "NameCodeErr", sizeof g_name);
    return g_name;
  }
  // The string may run to the end of the area without a NUL, so strnlen stops there: with 20 bytes
  // left at most 20 are read.
  const size_t avail = scn::ScnDataAreaSize() - off;
  const size_t len = strnlen(p, avail < sizeof g_name ? avail : sizeof g_name);
  std::string tmp(p, len);
  base::StrCopyN(g_name, tmp.c_str(), sizeof g_name);
  return g_name;
}

}  // namespace

const char* ExBGNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 0, true); }
const char* ExBodyNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 1, false); }
const char* ExBitmapNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 2, false); }
const char* ExSprtNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 3, false); }
const char* ExBGMNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 4, true); }
const char* ExVoiceNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 5, true); }
const char* ExSENameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 6, true); }

}  // namespace exec
