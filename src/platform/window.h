// The main-window message model.
//
// The main thread runs the main loop (MainLoopRun, or MainPump in tests); it
// owns the window and every message box. Messages are numbered (Windows
// numbers, WM_USER and up for the engine's own) with two pointer-sized
// parameters. Any thread may post; a send from another thread is carried out by
// the main loop and the sender waits for the result; once the program is
// quitting a send from another thread fails at once.
//
// The window procedure chain: the game's procedure sees every message first
// and hands what it does not handle to WindowProcEngineCall; the engine's
// procedure hands the rest to WindowProcDefault.
#pragma once
#include <cstdint>
#include <functional>

namespace plat {

struct Thread;
struct Mutex;

using Hwnd = intptr_t;  // 0 = no window
using WindowProc = intptr_t (*)(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam);

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_NCCALCSIZE = 0x0083;
constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
constexpr uint32_t WM_NCMBUTTONDOWN = 0x00A7;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
// The extra mouse buttons: the high word of wParam carries bit 0 for the
// first button, bit 1 for the second.
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_XBUTTONDBLCLK = 0x020D;
constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr uint32_t WM_EXITMENULOOP = 0x0212;
constexpr uint32_t WM_QUERYNEWPALETTE = 0x030F;
constexpr uint32_t WM_PALETTECHANGED = 0x0311;
constexpr uint32_t WM_USER = 0x0400;

// Makes the calling thread the main thread (done once by start-up and by
// tests that run a main loop). Until then boxes run on the caller's thread
// and sends run the procedure directly.
void MainThreadSet();
bool IsMainThread();
// The main window's handle (0 until the back end creates a window).
Hwnd MainWindowGet();
void MainWindowSet(Hwnd wnd);

void WindowProcSet(WindowProc gameProc, WindowProc engineProc);
// Runs the chain for one message from its start (the game's procedure, or the
// engine's when the game has none).
intptr_t WindowProcDispatch(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam);
// Passes a message on from the game's procedure to the engine's.
intptr_t WindowProcEngineCall(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam);
// Default handling: the window owner's default procedure when one is set
// (platform/frame.h: WM_CLOSE destroys the frame, WM_SETTEXT sets its
// caption); else WM_CLOSE sends WM_DESTROY through the chain and every other
// message gives 0.
intptr_t WindowProcDefault(Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam);
void WindowDefaultProcSet(WindowProc fn);

// Posts to the main window's queue from any thread; false once the loop ended.
bool PostMainMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);
// The modifier keys held with an input event.
constexpr uint32_t KEYMOD_SHIFT = 1;
constexpr uint32_t KEYMOD_CONTROL = 2;
constexpr uint32_t KEYMOD_ALT = 4;
// Posts an input message (a key) with the modifier keys held when the event
// happened (KEYMOD_*), from any thread; false once the loop ended.
bool PostInputMessage(uint32_t msg, intptr_t wParam, intptr_t lParam, uint32_t modifiers);
// GetKeyState: whether the key was down when the input message the main
// thread is handling now happened, not when it is handled. Shift, Control
// and Alt (0x10..0x12) answer from the modifiers posted with the message;
// other keys, a message posted without them, or another thread: as
// KeyAsyncDown (platform/cursor.h).
bool KeyStateDown(int vk);

// Sends to the main window. On the main thread the chain runs at once. From
// another thread the main loop runs it and the result comes back through
// `result`; returns false (result 0) when the program is quitting, before or
// while waiting.
bool SendMainMessage(uint32_t msg, intptr_t wParam, intptr_t lParam, intptr_t* result = nullptr);

// Runs the main loop until MainLoopQuit; returns the quit code.
int MainLoopRun();
// Ends MainLoopRun with a code (from any thread).
void MainLoopQuit(int code);
// Serves everything pending (a stop signal's quit hook, platform/signal.h;
// posts, sends, box requests) without waiting; returns the number of items
// served. For tests and nested loops.
int MainPump();
// Serves only sends and box requests for up to ms, or until `done` answers
// true. Returns true when done. The main thread's bounded waits use it, so a
// thread blocked in a send or a box can always finish.
bool MainWaitServing(uint32_t ms, const std::function<bool()>& done);
// Takes a mutex within ms (platform/sync.h). On the main thread the wait
// keeps serving sends and boxes, so a holder that asks the main thread for
// something before it lets go is not held up; elsewhere it is MutexWait.
uint32_t MutexWaitServing(Mutex* m, uint32_t ms);
// A bounded wait for a thread to end that keeps serving sends and boxes.
uint32_t MainWaitThread(Thread* t, uint32_t ms);
// As MainWaitThread, but only the time the main thread spends waiting counts
// against ms: the time it spends serving a request (a box the thread asked
// for, left open until the user answers; a send) is the thread waiting for
// the main thread, not a thread that will not end.
uint32_t MainWaitThreadOwnTime(Thread* t, uint32_t ms);

// The quitting state: once set, sends from other threads fail at once.
void MainQuittingSet(bool quitting);
bool MainQuitting();

// Runs fn on the main thread and waits for it (sends and boxes use it). On the
// main thread, or when no main thread is set, fn runs at once. False when the
// program is quitting and fn did not run.
bool MainRun(const std::function<void()>& fn, bool failWhenQuitting);

// Resets the model to its first state (tests).
void MainReset();

}  // namespace plat
