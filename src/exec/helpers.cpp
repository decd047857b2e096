/*
 * Turns scenario numbers into resource names, reads instruction operands, tests sprite IDs,
 * measures message text and reports errors by box or log. The name getters all go through NameGet
 * and share its one static buffer, while the message boxes all go through Box. Scenario positions
 * are read from scn at the moment of the report, so a report has to be made while the instruction
 * it concerns is still the current one. Hooks are loaded on each call, and an absent one gives a
 * plain 0.
 */
#include "exec/helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/debuglog.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace exec {

namespace {

// Holds the result of whichever name getter ran last; a caller needing two names at once must copy
// the first before asking for the second.
char g_name[kNameBufferSize];

// Text beyond 2047 bytes is cut, and a formatting failure gives an empty string.
[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  return std::string(buf, std::strlen(buf));
}

}  // namespace

const std::string& ExSjis(const char* utf8) { return base::SjisLiteral(utf8); }

namespace {

const std::string& S(const char* utf8) { return ExSjis(utf8); }

const char* Str(const char* s) { return s ? s : ""; }

// The cut at 1023 bytes goes through SjisFitLen so that it does not split a two-byte character.
// Callers that put the position last lose it first when the text is long.
int32_t Box(plat::Hwnd wnd, const std::string& text, const char* suffixUtf8, uint32_t icon) {
  std::string shown = text.substr(0, base::SjisFitLen(text.c_str(), 1023));
  std::string caption = engine::Title + S(suffixUtf8);
  return plat::MessageBox(wnd, shown, caption, icon) == plat::IDOK ? 1 : 0;
}

constexpr const char* kError = " エラー";
constexpr const char* kInfo = " 情報";

// A negative number never reaches the format or the data area. -1 means "no name" for backgrounds,
// BGM, voices and sound effects and gives an empty string; for the other kinds it gives
// NameCodeErr, like every other negative.
const char* NameGet(plat::Hwnd wnd, int32_t number, size_t entry, bool minusOneEmpty) {
  if (number < 0) {
    StrCopyN(g_name, number == -1 && minusOneEmpty ? "" : "NameCodeErr", sizeof g_name);
    return g_name;
  }
  const char* fmt = entry < NameFormat.size() ? NameFormat[entry] : nullptr;
  if (fmt) {
    // The format must take exactly one int: "bg%03d" with number 7 would give bg007.
    std::snprintf(g_name, sizeof g_name, fmt, number);
    return g_name;
  }
  // The number is the offset of a name stored in the data area; read no
  // further than the area's end.
  const uint32_t off = static_cast<uint32_t>(number);
  const char* p = static_cast<const char*>(scn::ScnDataPtr(off));
  if (!p) {
    ExScnErrorBox(wnd);
    StrCopyN(g_name, "NameCodeErr", sizeof g_name);
    return g_name;
  }
  const size_t avail = scn::ScnDataAreaSize() - off;
  const size_t len = strnlen(p, avail < sizeof g_name ? avail : sizeof g_name);
  // tmp supplies the NUL that a name running up to the end of the area lacks, since StrCopyN is
  // given a C string.
  std::string tmp(p, len);
  StrCopyN(g_name, tmp.c_str(), sizeof g_name);
  return g_name;
}

std::string Position() { return Fmt("FILE %s(%s)\nLINE %d", scn::ScnSourceName(), scn::ScnFileName(), scn::ScnSourceLine()); }

}  // namespace

const char* ExBGNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 0, true); }
const char* ExBodyNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 1, false); }
const char* ExBitmapNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 2, false); }
const char* ExSprtNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 3, false); }
const char* ExBGMNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 4, true); }
const char* ExVoiceNameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 5, true); }
const char* ExSENameGet(plat::Hwnd wnd, int32_t number) { return NameGet(wnd, number, 6, true); }

int32_t ExScnErrorBox(plat::Hwnd wnd) {
  return Box(wnd, std::string(scn::ScnErrorText(scn::ScnLastError())) + "\n\n" + Position(), kError,
             plat::MB_ICONEXCLAMATION);
}

// The code is shown in both forms, so -1 reads "-1 (0xFFFFFFFF)".
int32_t ExScnErrorCodeBox(plat::Hwnd wnd, int32_t code) {
  return Box(wnd,
             std::string(scn::ScnErrorText(scn::ScnLastError())) + "\n\n" + Position() +
                 Fmt("\n%d (0x%08X)", code, static_cast<uint32_t>(code)),
             kError, plat::MB_ICONEXCLAMATION);
}

int32_t ExScnErrorTextBox(plat::Hwnd wnd, int32_t code, const char* text) {
  return Box(wnd, std::string(Str(text)) + Fmt("\n\n%d (0x%08X)\n\n", code, static_cast<uint32_t>(code)) + Position(), kError,
             plat::MB_ICONEXCLAMATION);
}

// Shows the caller's site number and source path where the scenario boxes show the script
// position.
int32_t ExSysErrorBox(plat::Hwnd wnd, int32_t site, const char* sourcePath, const char* text) {
  return Box(wnd, std::string(Str(text)) + Fmt("\n\n%d (0x%08X)\n", site, static_cast<uint32_t>(site)) + Str(sourcePath), kError,
             plat::MB_ICONEXCLAMATION);
}

int32_t ExScnInfoCodeBox(plat::Hwnd wnd, int32_t value, const char* text) {
  return Box(wnd, std::string(Str(text)) + Fmt("\n\n%d (0x%08X)\n\n", value, static_cast<uint32_t>(value)) + Position(), kInfo,
             plat::MB_ICONASTERISK);
}

int32_t ExScnInfoBox(plat::Hwnd wnd, const char* text) {
  return Box(wnd, std::string(Str(text)) + "\n\n" + Position(), kInfo, plat::MB_ICONASTERISK);
}

int32_t ExIdErrorBox(plat::Hwnd wnd, const char* commandName, uint32_t id, int32_t site) {
  return Box(wnd, std::string(Str(commandName)) + S("\n\nID 値が不正です。\n\n") + Position() + Fmt("\n0x%08X,%d", id, site), kError,
             plat::MB_ICONEXCLAMATION);
}

std::string ExScnLogPrefix() {
  return Fmt("FILE %s(%s)%5d:", scn::ScnSourceName(), scn::ScnFileName(), scn::ScnSourceLine());
}

void ExNullIdLog(const char* commandName) {
  engine::DebugLogPut((ExScnLogPrefix() + Str(commandName) + "NULL ID receive.").c_str());
}

void ExBlankIdLog(const char* commandName) {
  engine::DebugLogPut((ExScnLogPrefix() + Str(commandName) + "Blank ID receive.").c_str());
}

void ExScnLog(const char* text) { engine::DebugLogPut((ExScnLogPrefix() + Str(text)).c_str()); }

namespace {

// The top four bits of an ID are its resource kind and the low sixteen its table slot, of which
// sprites have 256. IDs failing either test are refused before the hook is asked; without a hook
// no sprite counts as live.
bool SprtLive(uint32_t id, int32_t& manage, int32_t& owner) {
  if ((id >> 28) != RES_SPRT || (id & 0xFFFF) >= 256) return false;
  SprtInfoProc info = SprtInfoHook.load();
  return info && info(id, &manage, &owner) == 1;
}

}  // namespace

// Kind 0 accepts any owner; other values must equal the sprite's owner. System-managed sprites
// fail either way.
int32_t ExSprtCheck(uint32_t id, int32_t kind) {
  int32_t manage = 0, owner = 0;
  if (!SprtLive(id, manage, owner) || manage != MANAGE_SCENARIO) return 0;
  return kind == 0 || owner == kind ? 1 : 0;
}

int32_t ExSysSprtCheck(uint32_t id) {
  int32_t manage = 0, owner = 0;
  return SprtLive(id, manage, owner) && manage == MANAGE_SYSTEM ? 1 : 0;
}

// An omitted operand is not an error: with count 2, asking for n = 2 stores def and returns 1
// without a box. Only a failed read returns 0.
int32_t ExOperandInt(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, int32_t def,
                     int32_t* value) {
  if (n >= count || !ops) {
    *value = def;
    return 1;
  }
  if (!scn::ScnOperandGet(value, &ops[n])) {
    ExScnErrorBox(wnd);
    return 0;
  }
  return 1;
}

// Unlike ExOperandInt, a missing operand returns 0, silently and with dst empty; a failed read
// also returns 0 but has shown its box. A numeric operand is accepted and becomes decimal text, 12
// giving "12".
int32_t ExOperandStr(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, char* dst, size_t size) {
  if (size == 0) return 0;
  dst[0] = 0;
  if (n >= count || !ops) return 0;
  if (scn::ScnOperandKind(ops[n].desc) == scn::SCN_OP_ADDR) {
    if (!scn::ScnOperandStr(&ops[n], dst, size)) {
      ExScnErrorBox(wnd);
      return 0;
    }
    return 1;
  }
  int32_t v = 0;
  if (!scn::ScnOperandGet(&v, &ops[n])) {
    ExScnErrorBox(wnd);
    return 0;
  }
  std::snprintf(dst, size, "%d", v);
  return 1;
}

// Width is counted in half-width columns, two for a double-byte character. "AB\n\nC" gives 2
// columns and 3 lines, while "AB\n" gives 1 line, because a line is counted when its first
// character arrives, not at the newline.
void TextExtentGet(const char* text, int32_t* maxColumns, int32_t* lines) {
  int32_t widest = 0, count = 0, col = 0;
  bool open = false;  // a line has begun
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    if (*p == 0x0A) {
      if (!open) ++count;  // an empty line still counts
      open = false;
      if (col > widest) widest = col;
      col = 0;
      ++p;
      continue;
    }
    if (!open) {
      open = true;
      ++count;
    }
    if (base::SjisIsLead(*p)) {
      // A lead byte cut off by the NUL counts as one column and ends the scan; stepping two bytes
      // would jump over the terminator.
      if (p[1] == 0) {
        col += 1;
        break;
      }
      col += 2;
      p += 2;
    } else if (*p == '[') {
      // "[[" is a literal bracket one column wide; any other "[" starts a tag of no width. The tag
      // is skipped by whole characters, because a trail byte can have the value of ']'.
      if (p[1] == '[') {
        col += 1;
        p += 2;
      } else {
        while (*p && *p != ']') p += base::SjisIsLead(*p) && p[1] ? 2 : 1;
        // An unclosed tag swallows the rest of the text, newlines included; p then stays on the
        // NUL so that the outer loop ends.
        if (*p) ++p;
      }
    } else {
      col += 1;
      ++p;
    }
  }
  if (col > widest) widest = col;
  if (maxColumns) *maxColumns = widest;
  if (lines) *lines = count;
}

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
  // Any answer but 1 counts as cancelled and leaves pathOut and folder as they were.
  if (chooser(wnd, path, sizeof path, Str(initialName), folder ? folder : "", defaultExt, title, flags, filter) != 1) return 0;
  StrCopyN(pathOut, path, 256);
  if (folder) {
    // The next dialog opens where this file was chosen.
    const char* slash = base::SjisStrRChr(path, '\\');
    if (slash) {
      std::string dir(path, static_cast<size_t>(slash - path + 1));
      StrCopyN(folder, dir.c_str(), 512);
    }
  }
  return 1;
}

// The pointer stays usable after the return because ExSjis hands back a reference, not a temporary
// string.
const char* ExTextParamCount() { return S("パラメータの数が不正です。").c_str(); }
const char* ExTextOutOfRange() { return S("与えられた数値が範囲外です。").c_str(); }

}  // namespace exec
