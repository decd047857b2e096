// The headless back end: boxes answered from a script and recorded.
#include "platform/headless.h"

#include <deque>
#include <mutex>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/canvas_headless.h"
#include "platform/cursor.h"
#include "platform/msgbox.h"
#include "platform/video.h"

namespace plat {
namespace backend {
void CvLoopWait(uint32_t ms);
void CvLoopWake();
}  // namespace backend

namespace {

// Guards both the script and the records, so an answer and its record are made in one step.
std::mutex g_boxLock;
std::deque<int> g_script;
std::vector<headless::BoxRecord> g_records;

// Takes the next scripted answer, or the default for the style once the script has run out: after
// a script of two answers, the third box gets its default.
int HeadlessBox(Hwnd owner, const std::string& textSjis, const std::string& captionSjis, uint32_t style) {
  std::lock_guard lk(g_boxLock);
  int answer = MessageBoxDefault(style);
  if (!g_script.empty()) {
    answer = g_script.front();
    g_script.pop_front();
  }
  // The caption goes before the text here, the reverse of the parameter order.
  g_records.push_back({owner, captionSjis, textSjis, style, answer});
  return answer;
}

}  // namespace

void HeadlessInstall() {
  backend::Install({HeadlessBox, backend::CvLoopWait, backend::CvLoopWake});
  audio::InstallHeadless();
  headless::CursorInstall();
  headless::CanvasInstall();
  headless::VideoInstall();
}

namespace headless {

// Replaces what is left of an earlier script; an empty list brings back the default answers.
void BoxScript(std::vector<int> answers) {
  std::lock_guard lk(g_boxLock);
  g_script.assign(answers.begin(), answers.end());
}

std::vector<BoxRecord> BoxRecords() {
  std::lock_guard lk(g_boxLock);
  return g_records;
}

void BoxRecordsClear() {
  std::lock_guard lk(g_boxLock);
  g_records.clear();
}

}  // namespace headless
}  // namespace plat
