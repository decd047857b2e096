#include "engine/scene.h"

#include <cerrno>
#include <string>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/random.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace engine {

namespace {
// The word behind SceneId.
std::atomic<int32_t> g_sceneId{0};
}  // namespace
const std::atomic<int32_t>& SceneId = g_sceneId;
std::atomic<plat::Thread*> SceneThread{nullptr};
std::atomic<int32_t> SysThreadsKept{0};
std::atomic<uint32_t> SceneThreadWaitLimit{SCENE_THREAD_WAIT};

namespace {

constexpr int32_t kSiteThreadStuck = 25484;

SceneProc Lookup(int32_t scene) {
  SceneProcLookup lookup = SceneProcLookupHook.load();
  return lookup ? lookup(scene) : nullptr;
}

void SceneBox(plat::Hwnd wnd, int32_t site, const char* utf8) {
  std::string text = plat::Utf8ToSjis(utf8);
  base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, site, text.c_str());
}

}  // namespace

intptr_t SceneStart(plat::Hwnd wnd, int32_t scene) {
  // Held across the whole replacement; after a time-out the work goes on and
  // the guard releases nothing.
  SysMutexGuard g(SceneMutex.load(), SCENE_MUTEX_WAIT);
  if (plat::Thread* old = SceneThread.load()) {
    // The wait keeps serving sends and boxes: the old thread may be in one.
    if (plat::MainWaitThreadOwnTime(old, SceneThreadWaitLimit.load()) != plat::WAIT_OBJECT_0) {
      SceneBox(wnd, kSiteThreadStuck, "※実行スレッドが終了しません。\n");
      return 0;
    }
    plat::ThreadClose(old);
    SceneThread = nullptr;
  }
  if (SysQuitFlag.load() == 1) return 0;
  if (scene == -1) {
    SysQuitFlag = 1;
    plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
    return 0;
  }
  g_sceneId = scene;
  if (!Lookup(scene)) {
    if (SysExitCode.load() == -1)
      SceneBox(wnd, scene, "※次のシーンのエントリが見つかりません。\n");
    else
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
    return 0;
  }
  errno = 0;
  plat::Thread* t = plat::ThreadCreate([wnd] { return SceneThreadProc(wnd); });
  if (!t) {
    // The system's error number stands for the thread library's last error.
    SceneBox(wnd, errno, "実行スレッドが生成できません。\n");
    return 0;
  }
  SceneThread = t;
  return 0;
}

uint32_t SceneThreadProc(plat::Hwnd wnd) {
  RandomSeedInit();
  RandomStir();
  base::ComInit();
  if (SceneProc proc = Lookup(g_sceneId.load())) proc(wnd);
  base::ComTerm();
  return 0;
}

void SysThreadKeptSay(const char* what, uint32_t waitedMs) {
  plat::ConsoleLineUtf8(std::string("the close keeps ") + what + " running: it did not end in " +
                        std::to_string(waitedMs) + " ms");
}

int32_t SysThreadsKeep(int32_t count, const char* what, uint32_t waitedMs) {
  if (count <= 0) return 0;
  SysThreadsKept += count;
  if (what) SysThreadKeptSay(what, waitedMs);
  return count;
}

int32_t SceneThreadStop() {
  plat::Thread* t = SceneThread.load();
  if (!t) return 1;
  if (plat::MainWaitThreadOwnTime(t, SceneThreadWaitLimit.load()) != plat::WAIT_OBJECT_0) {
    // Threads are never killed: the record is detached and frees itself when
    // the thread ends; what it uses stays alive.
    SysThreadsKeep(1, "the scene thread", SceneThreadWaitLimit.load());
    plat::ThreadClose(t);
    SceneThread = nullptr;
    return 0;
  }
  plat::ThreadClose(t);
  SceneThread = nullptr;
  return 1;
}

int32_t ExitConfirm(plat::Hwnd wnd) {
  static const std::string text = base::SjisLiteral("終了しますか？");
  static const std::string caption = base::SjisLiteral("終了の確認");
  int answer = plat::MessageBox(wnd, text, caption, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2);
  // The click that answered the box must not reach a wait.
  InputClear(INPUT_CLICKS | INPUT_HELD);
  return answer == plat::IDYES ? 1 : 0;
}

void RandomSeedInit() {
  plat::LocalTime t = plat::LocalTimeGet();
  uint32_t seed = static_cast<uint32_t>(t.year) * 31104000u + static_cast<uint32_t>(t.month) * 2592000u +
                  static_cast<uint32_t>(t.day) * 86400u + static_cast<uint32_t>(t.hour) * 3600u +
                  static_cast<uint32_t>(t.minute) * 60u + static_cast<uint32_t>(t.second);
  plat::RandSeed(seed);
}

void SceneStateReset() {
  g_sceneId = 0;
  SceneThread = nullptr;
  SysThreadsKept = 0;
  SceneThreadWaitLimit = SCENE_THREAD_WAIT;
}

}  // namespace engine
