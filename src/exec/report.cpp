/*
 * Builds the texts of the handlers' message boxes and debug-log lines. A box function joins its
 * message, a code or id where it has one and, except in ExSysErrorBox, the scenario position, and
 * hands the whole to Box, which cuts it to length, adds the caption and shows it. The log
 * functions put the position prefix before their text and pass the line on.
 */
#include "exec/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/sjis.h"
#include "engine/debuglog.h"
#include "engine/gameconfig.h"
#include "platform/msgbox.h"
#include "scn/scn.h"

namespace exec {

namespace {

[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, which can be more than buf holds,
  // so n serves only as the failure test and the length is taken from buf. Longer text ends at
  // 2047 bytes.
  if (n < 0) return {};
  return std::string(buf, std::strlen(buf));
}

}  // namespace

namespace {

// A null text counts as empty, since a std::string must not be made from null.
const char* Str(const char* s) { return s ? s : ""; }

int32_t Box(plat::Hwnd wnd, const std::string& text, const char* suffixUtf8, uint32_t icon) {
  // The limit applies to the joined text, so a message of about 1023 bytes pushes the code and
  // position behind it out of the box.
  std::string shown = text.substr(0, base::SjisFitLen(text.c_str(), 1023));
  std::string caption = engine::GameConfigGet().title + base::SjisLiteral(suffixUtf8);
  return plat::MessageBox(wnd, shown, caption, icon) == plat::IDOK ? 1 : 0;
}

constexpr const char* kError = " エラー";
constexpr const char* kInfo = " 情報";

std::string Position() {
  return Fmt("FILE %s(%s)\nLINE %d", scn::ScnSourceName(), scn::ScnFileName(), scn::ScnSourceLine());
}

}  // namespace

int32_t ExScnErrorBox(plat::Hwnd wnd) {
  return Box(wnd, std::string(scn::ScnErrorText(scn::ScnLastError())) + "\n\n" + Position(), kError,
             plat::MB_ICONEXCLAMATION);
}

// The code is shown twice, signed and as its 32 bits: -1 reads "-1 (0xFFFFFFFF)".
int32_t ExScnErrorCodeBox(plat::Hwnd wnd, int32_t code) {
  return Box(wnd,
             std::string(scn::ScnErrorText(scn::ScnLastError())) + "\n\n" + Position() +
                 Fmt("\n%d (0x%08X)", code, static_cast<uint32_t>(code)),
             kError, plat::MB_ICONEXCLAMATION);
}

int32_t ExScnErrorTextBox(plat::Hwnd wnd, int32_t code, const char* text) {
  return Box(wnd, std::string(Str(text)) + Fmt("\n\n%d (0x%08X)\n\n", code, static_cast<uint32_t>(code)) + Position(),
             kError, plat::MB_ICONEXCLAMATION);
}

int32_t ExSysErrorBox(plat::Hwnd wnd, int32_t site, const char* sourcePath, const char* text) {
  return Box(wnd,
             std::string(Str(text)) + Fmt("\n\n%d (0x%08X)\n", site, static_cast<uint32_t>(site)) + Str(sourcePath),
             kError, plat::MB_ICONEXCLAMATION);
}

int32_t ExScnInfoCodeBox(plat::Hwnd wnd, int32_t value, const char* text) {
  return Box(wnd, std::string(Str(text)) + Fmt("\n\n%d (0x%08X)\n\n", value, static_cast<uint32_t>(value)) + Position(),
             kInfo, plat::MB_ICONASTERISK);
}

int32_t ExScnInfoBox(plat::Hwnd wnd, const char* text) {
  return Box(wnd, std::string(Str(text)) + "\n\n" + Position(), kInfo, plat::MB_ICONASTERISK);
}

int32_t ExIdErrorBox(plat::Hwnd wnd, const char* commandName, uint32_t id, int32_t site) {
  return Box(wnd,
             std::string(Str(commandName)) + base::SjisLiteral("\n\nID 値が不正です。\n\n") + Position() +
                 Fmt("\n0x%08X,%d", id, site),
             kError, plat::MB_ICONEXCLAMATION);
}

std::string ExScnLogPrefix() {
  return Fmt("FILE %s(%s)%5d:", scn::ScnSourceName(), scn::ScnFileName(), scn::ScnSourceLine());
}

// Nothing is put between the name and the text, so any separator has to be part of commandName.
void ExNullIdLog(const char* commandName) {
  engine::DebugLogPut((ExScnLogPrefix() + Str(commandName) + "NULL ID receive.").c_str());
}

void ExBlankIdLog(const char* commandName) {
  engine::DebugLogPut((ExScnLogPrefix() + Str(commandName) + "Blank ID receive.").c_str());
}

void ExScnLog(const char* text) { engine::DebugLogPut((ExScnLogPrefix() + Str(text)).c_str()); }

const char* ExTextParamCount() { return base::SjisLiteral("パラメータの数が不正です。").c_str(); }
const char* ExTextOutOfRange() { return base::SjisLiteral("与えられた数値が範囲外です。").c_str(); }

}  // namespace exec
