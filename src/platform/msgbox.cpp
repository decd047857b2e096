#include "platform/msgbox.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/signal.h"
#include "platform/text.h"

namespace plat {

namespace {

std::atomic<bool> g_echo{false};

bool DriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A Shift-JIS text in UTF-8, its "X:\..." paths as host paths (which need not
// be expressible in Shift-JIS); a path ends at a blank, a line end or a quote,
// and one in brackets ("(Z:\DATA\X.MEP)") at the closing bracket.
std::string HostPathsInUtf8(const std::string& text) {
  std::string out, plain;
  for (size_t i = 0; i < text.size();) {
    if (DriveLetter(text[i]) && i + 2 < text.size() && text[i + 1] == ':' && text[i + 2] == '\\' &&
        (i == 0 || static_cast<unsigned char>(text[i - 1]) < 0x80)) {
      const bool bracketed = i > 0 && text[i - 1] == '(';
      size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\r' && text[end] != '"' &&
             !(bracketed && text[end] == ')'))
        end += (static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size()) ? 2 : 1;
      std::string host;
      if (PathToHost(text.substr(i, end - i), host)) {
        out += SjisToUtf8(plain) + host;
        plain.clear();
      } else {
        plain += text.substr(i, end - i);
      }
      i = end;
    } else {
      plain += text[i++];
    }
  }
  return out + SjisToUtf8(plain);
}

// The echo's memory: the last line printed, when (on the program's clock),
// and how often it came again since without being printed. Lifetime: the
// program's run; ConsoleEchoReset forgets it. Any thread, under its mutex.
constexpr uint32_t kFoldMs = 1000;
struct EchoMemory {
  std::mutex m;
  std::string last;
  uint32_t at = 0;
  uint32_t folded = 0;
  // The repeats not printed yet, as one line; the caller holds m.
  void Flush() {
    if (folded == 0) return;
    const std::string line =
        "coralqz: " + last + " (" + std::to_string(folded) + " more time" + (folded == 1 ? "" : "s") + ")\n";
    folded = 0;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
  ~EchoMemory() { Flush(); }
};
EchoMemory g_mem;

// Every line is printed, but a line that comes again within kFoldMs of its
// printing is counted instead (a failure repeated by a polling loop would
// flood the terminal), and the count is printed as one line when another
// line comes, when the same one comes after that time, or at the end. An
// answer (fold false) is always printed.
void PutLine(const std::string& utf8, bool fold = true) {
  std::lock_guard<std::mutex> g(g_mem.m);
  const uint32_t now = TickCount();
  if (fold && utf8 == g_mem.last && now - g_mem.at < kFoldMs) {
    ++g_mem.folded;
    return;
  }
  if (fold && utf8 == g_mem.last && g_mem.folded) {
    // The same line once more after the fold's time: one count for all.
    ++g_mem.folded;
    g_mem.Flush();
    g_mem.at = now;
    return;
  }
  g_mem.Flush();
  g_mem.last = utf8;
  g_mem.at = now;
  const std::string line = "coralqz: " + utf8 + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// A box that asks the user something (the quit question, "erase these
// saves?") is reported once it is answered, with the answer.
bool Question(uint32_t style) {
  const uint32_t type = style & MB_TYPEMASK;
  return (style & MB_ICONMASK) == MB_ICONQUESTION || type == MB_YESNO || type == MB_YESNOCANCEL;
}

// The button's words as the box shows them.
const char* AnswerText(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "キャンセル";
    case IDABORT:
      return "中止";
    case IDRETRY:
      return "再試行";
    case IDIGNORE:
      return "無視";
    case IDYES:
      return "はい";
    case IDNO:
      return "いいえ";
    default:
      return "(no answer)";
  }
}

// A box's text as one line: its lines joined, empty ones dropped, host paths.
std::string FlatText(const std::string& text) {
  std::string flat, t = HostPathsInUtf8(text);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') continue;
    if (t[i] == '\n') {
      if (!flat.empty() && flat.back() != ' ') flat += " / ";
      continue;
    }
    flat += t[i];
  }
  while (flat.size() >= 3 && flat.compare(flat.size() - 3, 3, " / ") == 0) flat.resize(flat.size() - 3);
  return flat;
}

}  // namespace

void MessageBoxEchoSet(bool on) {
  g_echo = on;
  if (!on) ConsoleEchoReset();
}

void ConsoleEchoReset() {
  std::lock_guard<std::mutex> g(g_mem.m);
  g_mem.Flush();
  g_mem.last.clear();
  g_mem.at = 0;
}

void ConsoleLine(const std::string& text) { PutLine(SjisToUtf8(text)); }
void ConsoleLineUtf8(const std::string& text) { PutLine(text); }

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

int MessageBoxGiveUp(uint32_t style) {
  const auto b = MessageBoxButtons(style);
  for (int leave : {IDCANCEL, IDABORT, IDNO})
    if (std::find(b.begin(), b.end(), leave) != b.end()) return leave;
  return MessageBoxDefault(style);
}

int MessageBox(Hwnd owner, const std::string& text, const std::string& caption, uint32_t style) {
  const bool question = Question(style);
  if (g_echo && !question) {
    // Printed before the box shows, for a user at the terminal to read
    // while it waits. What the file layer last failed at on this thread is
    // what the box is about: the box keeps the game's words, the line gets
    // the file and the system's reason.
    std::string flat = FlatText(text);
    FileFailure failure;
    if (FileLastFailureTake(failure)) flat += " (" + FileFailureText(failure) + ")";
    PutLine(flat);
  }
  int answer = 0;
  if (SignalQuitReceived()) {
    answer = MessageBoxGiveUp(style);
  } else {
    bool shown = MainRun([&] { answer = BackendGet().window.messageBoxShow(owner, text, caption, style); }, false);
    if (!shown) answer = 0;
  }
  if (g_echo && question) PutLine(FlatText(text) + " -> " + AnswerText(answer), false);
  return answer;
}

}  // namespace plat
