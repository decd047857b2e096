// The signals that ask a program to stop: SIGINT (Ctrl+C), SIGTERM and
// SIGHUP.
//
// Once installed, the first of them does not end the process: its handler
// only records the signal, and the main loop hands it to the quit hook on the
// main thread (MainPump looks at every pass; the handler also writes a byte to
// a wake pipe, which the waits of the desktop and the plain main loops watch,
// so an idle loop sleeps without a bound and still serves the signal at once;
// the loops of modal boxes look at least every few milliseconds). The program
// then quits as it would without the signal: its files are written and its
// locks freed. Another of these signals kSignalRepeatMs or more after the
// first, while that quit runs, ends the process at once with status
// 128 + its number; one sooner is the same stop sent twice and is ignored.
#pragma once
#include <cstdint>

namespace plat {

// How long after the first stop signal another one counts as a second
// (on TickCount, so a manual clock moves it in tests).
constexpr uint32_t kSignalRepeatMs = 1000;

// The main thread's answer to a stop signal (sig: SIGINT, SIGTERM or SIGHUP).
using SignalQuitFn = void (*)(int sig);

// Installs the handlers and the hook (main thread, before the main loop).
// Installing again replaces the hook; a signal received before stays pending.
void SignalQuitInstall(SignalQuitFn hook);
// Puts back the handlers that were there before SignalQuitInstall and forgets
// the hook and any signal not taken yet.
void SignalQuitUninstall();
// The first stop signal received and not yet taken, 0 when none; taking it
// clears it (a second signal later still ends the process). Any thread.
int SignalQuitTake();
// True once a stop signal has arrived since the install, taken or not: the
// program is quitting, and nothing may wait for the user any more (boxes
// give up at once, msgbox.h).
bool SignalQuitReceived();
// Runs the hook for a signal received and not yet taken: true when it ran.
// Main thread; MainPump calls it.
bool SignalQuitServe();
// The read end of the wake pipe (readable once a stop signal came), for a
// main loop's wait to watch; -1 before the first install or when no pipe could
// be made (such a wait keeps a bound of its own). Never closed.
int SignalQuitWakeFd();
// Empties the wake pipe (the wait that woke on it; the signal itself stays
// recorded until taken).
void SignalQuitWakeDrain();
// "SIGINT", "SIGTERM", "SIGHUP"; "a signal" for any other.
const char* SignalName(int sig);

}  // namespace plat
