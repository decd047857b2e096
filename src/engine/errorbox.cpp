/*
 * Puts the text of an error box together, shows it through ShowBox, which keeps ErrorBoxUp in
 * step, and turns the chosen button into a result or a posted message. The retry boxes hand the
 * choice back to the caller, and ErrorBoxRetryQuit also starts the program's end when Retry was
 * not chosen. The BGM and voice boxes offer no choice: they share SoundOffBox, which posts a menu
 * command once the box is closed. Bodies carry the ErrorTriple line, so a reported box can be
 * traced to its call.
 */
#include "engine/errorbox.h"

#include <cstdio>

#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/sysstate.h"
#include "platform/msgbox.h"
#include "platform/signal.h"
#include "snd/mix.h"

namespace engine {

std::atomic<int32_t> ErrorBoxUp{0};

void ErrorBoxStateReset() { ErrorBoxUp = 0; }

namespace {

// Fixed texts, kept in UTF-8 here and converted to Shift-JIS once.
struct Texts {
  std::string captionTail = base::SjisLiteral(" エラー");
  std::string quitNote = base::SjisLiteral("キャンセルを選ぶとアプリケーションを終了します。");
  std::string mmError = base::SjisLiteral("マルチメディアシステムのエラーです。");
  std::string playError = base::SjisLiteral("サウンドファイルの再生エラーです。");
  std::string bgmPlay = base::SjisLiteral("BGMファイルの再生でエラーが起こりました。");
  std::string bgmRead = base::SjisLiteral("BGMファイルの読み込みでエラーが起こりました。");
  std::string voicePlay = base::SjisLiteral("VOICEファイルの再生でエラーが起こりました。");
  std::string voiceRead = base::SjisLiteral("VOICEファイルの読み込みでエラーが起こりました。");
  std::string offTail = base::SjisLiteral(" を OFF にします。");
};

// The set is built by the first call, after static initialisation. C++ makes a second thread that
// arrives meanwhile wait, so two boxes opening at once share one finished set.
const Texts& T() {
  static const Texts t;
  return t;
}

// Building a std::string from a null pointer is undefined, so the callers' optional texts pass
// through here.
std::string S(const char* s) { return s ? std::string(s) : std::string(); }

std::string Caption() { return GameConfigGet().title + T().captionTail; }

// Counts the box as up for as long as it is shown.
int ShowBox(plat::Hwnd wnd, const std::string& text, uint32_t style) {
  // The count must stay raised until the box has closed: two overlapping boxes take it 0, 1, 2, 1,
  // 0.
  ErrorBoxUp.fetch_add(1);
  int r = plat::MessageBox(wnd, text, Caption(), style);
  ErrorBoxUp.fetch_sub(1);
  return r;
}

// The cast keeps the bits of a negative result, so -1 is looked up as 0xFFFFFFFF. A code without a
// text adds an empty line instead of a null.
std::string MixerText(int32_t code, int32_t result) {
  const char* t = snd::MixErrorText(code, static_cast<uint32_t>(result));
  return t ? t : "";
}

void SoundOffBox(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code, int32_t subCode,
                 const std::string& playText, const std::string& readText, const char* type, uint32_t menuId) {
  // The path is joined to the numbers: site 5, code 1, sub-code 2 and path a.wav give
  // "5-1-2(a.wav)". The code 1 text has no FILE line, so there this is the one place that names
  // the file.
  std::string triple = ErrorTriple(site, code, subCode) + "(" + S(path) + ")\n";
  std::string text;
  if (code == 1)
    text = playText + "\n" + T().mmError + "\n\n" + MixerText(code, subCode) + "\n\n" + type + T().offTail + "\n\n" +
           triple;
  else
    text = readText + "\nFILE : " + S(fileName) + "\n" + type + T().offTail + "\n\n" + triple;
  ShowBox(wnd, text, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  // Posted whatever the box returned, and without waiting for the command to be handled.
  plat::PostMainMessage(WM_COMMAND, static_cast<intptr_t>(menuId), 0);
}

}  // namespace

std::string ErrorTriple(int32_t site, int32_t code, int32_t subCode) {
  char buf[48];
  // Three int32_t values take at most 11 characters each; with two dashes and the end mark that is
  // 36, within the 48.
  std::snprintf(buf, sizeof buf, "%d-%d-%d", site, code, subCode);
  return buf;
}

int32_t ErrorBoxRetryQuit(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail, int32_t site,
                          int32_t code, int32_t subCode) {
  std::string text = S(message) + "\nFILE: " + S(fileName) + "\n(" + S(detail) + ")\n\n" + T().quitNote + "\n\n" +
                     ErrorTriple(site, code, subCode) + "\n";
  // Any result other than IDRETRY goes on to the quit below.
  if (ShowBox(wnd, text, plat::MB_RETRYCANCEL | plat::MB_ICONHAND) == plat::IDRETRY) return 1;
  // After a stop signal the box gave up by itself: the signal's quit sets
  // the exit code and says so.
  const bool signalled = plat::SignalQuitReceived();
  // An end chosen here is a failure, not a quit: the program exits non-zero.
  int32_t unset = -1;
  // Writes only over -1: an exit code already set, 0 included, stays.
  if (!signalled) SysExitCode.compare_exchange_strong(unset, kSysExitErrorEnd);
  // The exchange stands first so that the flag is set even after a signal. Its old value lets just
  // the first of several cancelled boxes print the line.
  if (SysQuitFlag.exchange(1) != 1 && !signalled)
    plat::ConsoleLine("the program ends: Cancel was chosen in the error box above");
  plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
  return 0;
}

// Leaves the quit flag and the exit code alone, so what follows a Cancel is up to the caller.
int32_t ErrorBoxRetry(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail, int32_t site,
                      int32_t code, int32_t subCode) {
  std::string text =
      S(message) + "\nFILE: " + S(fileName) + "\n(" + S(detail) + ")\n\n" + ErrorTriple(site, code, subCode) + "\n";
  return ShowBox(wnd, text, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION) == plat::IDRETRY ? 1 : 0;
}

int32_t SoundErrorBox(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                      int32_t subCode) {
  std::string tail = "FILE: " + S(fileName) + "\n(" + S(path) + ")\n\n" + ErrorTriple(site, code, subCode) + "\n";
  std::string text =
      code == 1 ? T().mmError + "\n\n" + MixerText(code, subCode) + "\n\n" + tail : T().playError + "\n\n" + tail;
  return ShowBox(wnd, text, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION) == plat::IDRETRY ? 1 : 0;
}

void BGMErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code, int32_t subCode) {
  SoundOffBox(wnd, fileName, path, site, code, subCode, T().bgmPlay, T().bgmRead, "BGM", IDM_BGM_OFF);
}

void VoiceErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                   int32_t subCode) {
  SoundOffBox(wnd, fileName, path, site, code, subCode, T().voicePlay, T().voiceRead, "VOICE", IDM_VOICE_OFF);
}

}  // namespace engine
