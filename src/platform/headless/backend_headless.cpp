// The headless back end: boxes answered from a script and recorded.
#include "platform/headless/backend_headless.h"

#include <deque>
#include <mutex>

#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/video.h"

namespace plat {
namespace {

// Answers message boxes from a scripted queue and gathers the entry points of the headless parts
// into one Backend record. HeadlessBox takes the next answer and records the box, with g_boxLock
// guarding both lists. Start resets the cursor and frame models but leaves the box script and
// records alone.
std::mutex g_boxLock;
std::deque<int> g_script;
std::vector<headless::BoxRecord> g_records;

int HeadlessBox(Hwnd owner, const std::string& textSjis, const std::string& captionSjis, uint32_t style) {
  std::lock_guard lk(g_boxLock);
  int answer = MessageBoxDefault(style);
  // A scripted answer is returned as it stands, without checking that the style offers such a
  // button.
  if (!g_script.empty()) {
    answer = g_script.front();
    g_script.pop_front();
  }
  g_records.push_back({owner, captionSjis, textSjis, style, answer});
  return answer;
}

void Start() {
  headless::CursorModelReset();
  headless::FrameModelReset();
}

Backend Make() {
  Backend b;
  b.name = "headless";
  b.start = Start;
  b.window = {HeadlessBox, nullptr, nullptr};  // the plain condition-variable loop
  b.frame = headless::FrameEntries();
  b.dialog = headless::DialogEntries();
  b.cursor = headless::CursorEntries();
  b.canvasPresented = headless::CanvasEntry();
  b.audio = headless::AudioEntries();
  b.video = headless::VideoEntry();
  return b;
}

}  // namespace

const Backend& HeadlessBackend() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const Backend b = Make();
  return b;
}

namespace headless {

void BoxScript(std::vector<int> answers) {
  std::lock_guard lk(g_boxLock);
  // Replaces any answers still unused rather than adding to them.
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
