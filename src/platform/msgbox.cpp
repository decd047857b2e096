#include "platform/msgbox.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/backend.h"
#include "platform/file.h"
#include "platform/text.h"

namespace plat {

namespace {

std::atomic<bool> g_echo{false};

bool DriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "X:\..." paths of a Shift-JIS text as host paths; a path ends at a blank, a
// line end or a quote.
std::string HostPathsIn(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (DriveLetter(text[i]) && i + 2 < text.size() && text[i + 1] == ':' && text[i + 2] == '\\' &&
        (i == 0 || static_cast<unsigned char>(text[i - 1]) < 0x80)) {
      size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\r' && text[end] != '"')
        end += (static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size()) ? 2 : 1;
      std::string host;
      if (PathToHost(text.substr(i, end - i), host)) {
        out += Utf8ToSjis(host);
      } else {
        out += text.substr(i, end - i);
      }
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

void MessageBoxEchoSet(bool on) { g_echo = on; }

void ConsoleLine(const std::string& text) {
  // Two searches of one folder give one line, not two.
  static std::mutex m;
  static std::string last;
  std::string line = "coralqz: " + SjisToUtf8(text) + "\n";
  std::lock_guard<std::mutex> g(m);
  if (line == last) return;
  last = line;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::vector<int> MessageBoxButtons(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

int MessageBoxDefault(uint32_t style) {
  auto b = MessageBoxButtons(style);
  size_t i = (style & MB_DEFMASK) >> 8;
  return b[i < b.size() ? i : 0];
}

int MessageBox(Hwnd owner, const std::string& text, const std::string& caption, uint32_t style) {
  if (g_echo && (style & MB_ICONMASK) != MB_ICONQUESTION) {
    // One line: the text's lines joined, empty ones dropped.
    std::string flat, t = HostPathsIn(text);
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r') continue;
      if (t[i] == '\n') {
        if (!flat.empty() && flat.back() != ' ') flat += " / ";
        continue;
      }
      flat += t[i];
    }
    while (flat.size() >= 3 && flat.compare(flat.size() - 3, 3, " / ") == 0) flat.resize(flat.size() - 3);
    ConsoleLine(flat);
  }
  int answer = 0;
  bool shown = MainRun([&] { answer = BackendGet().window.messageBoxShow(owner, text, caption, style); }, false);
  return shown ? answer : 0;
}

}  // namespace plat
