// The scene thread: all scenario work runs on one worker thread, so the main
// thread stays free to pump messages, paint and keep the input state.
//
// A scene is started by posting SYSMSG_SCENE_START (wParam = scene number,
// -1 = quit) to the main window; its handler (SceneStart, main thread) waits
// for the old scene thread to end and starts a new one that runs the game's
// procedure for the number. At most one scene thread exists at a time. Every
// wait of the main thread for a scene thread is bounded and keeps serving
// sends and boxes, so a scene thread blocked in a send can always finish.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/thread.h"
#include "platform/window.h"

namespace engine {

constexpr uint32_t SYSMSG_SCENE_START = 0x1400;
// Sent (not posted); result 1 = the user chose to quit, else 0.
constexpr uint32_t SYSMSG_EXIT_CONFIRM = 0x1401;

// A scene procedure of the game; it gets the main window, its result is not
// used. A scene that wants a successor posts SYSMSG_SCENE_START before it
// returns.
using SceneProc = void (*)(plat::Hwnd wnd);
// The game's scene-procedure lookup; empty: no scene number has a procedure.
// One of the engine's hooks (engine/hooks.h, EngineHooksReset).
using SceneProcLookup = SceneProc (*)(int32_t scene);
extern std::atomic<SceneProcLookup> SceneProcLookupHook;

// The scene thread's state: the scene number, the thread, the count of the
// threads the close kept and the wait limit (below).
// Lifetime: set by SceneStart and the close while the program runs; the
// limit is SCENE_THREAD_WAIT unless a test shortens it. Writer: the main
// thread (SceneId under SceneMutex). SceneStateReset puts every word back to
// its start value: call it when no scene thread runs (tests, between runs).
void SceneStateReset();

// The number of the running or starting scene; written by SceneStart under
// SceneMutex and read by the new thread as its first act. Read-only outside
// this module.
extern const std::atomic<int32_t>& SceneId;
// The scene thread, null when none.
extern std::atomic<plat::Thread*> SceneThread;
// The threads the close gave up waiting for: the scene thread
// (SceneThreadStop), the game's workers (the count the game's SYSMSG_CLOSING
// answers) and the mixer's threads (SysCloseRelease). Each is one and they
// are never killed: while any is counted nothing a thread may use (the
// mixer, the engine mutexes, the archives, what the executor and the game
// hold) is freed, and shut-down saves what it can and ends the process
// (SysExitNow). Written on the main thread during the close, by
// SysThreadsKeep only (and its group's reset).
extern std::atomic<int32_t> SysThreadsKept;

// Counts `count` threads the close gives up waiting for, and says on stderr
// which they are (`what`) and how long they were waited for; with a null
// `what` it only counts (their owner has said so). Returns count.
int32_t SysThreadsKeep(int32_t count, const char* what, uint32_t waitedMs);
// The line SysThreadsKeep says, for a module that keeps a thread of its own
// and hands the count to the engine.
void SysThreadKeptSay(const char* what, uint32_t waitedMs);

// How long the main thread waits for a scene thread to end. Every such wait
// takes its limit from SceneThreadWaitLimit, which is SCENE_THREAD_WAIT
// unless a test shortens it. The time a box or dialog of the scene thread is
// open during the wait (the user's time) does not count.
constexpr uint32_t SCENE_THREAD_WAIT = 5000;
extern std::atomic<uint32_t> SceneThreadWaitLimit;

// The SYSMSG_SCENE_START handler (main thread). Always 0.
intptr_t SceneStart(plat::Hwnd wnd, int32_t scene);
// The thread entry: seeds the random generator, starts COM for the thread and
// runs the game's procedure for SceneId. 0.
uint32_t SceneThreadProc(plat::Hwnd wnd);
// Waits (bounded, serving sends and boxes) for the scene thread to end and
// forgets it. 1 when none is left; 0 when it still runs after the limit: it
// is then left running and counted in SysThreadsKept.
int32_t SceneThreadStop();

// "終了しますか？" (Yes / No, No the default); the click that answered the box
// is dropped. 1 when the answer is Yes.
int32_t ExitConfirm(plat::Hwnd wnd);

// Seeds the program's random generator from the local time (start-up and
// every scene thread).
void RandomSeedInit();

}  // namespace engine
