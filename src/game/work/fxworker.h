// The screen-effect worker: a thread that keeps a full-screen effect running
// while the scenario goes on. Kinds 1 to 6 rewrite the background picture in
// place every 5 ms from copies made whenever a new background shows, and put
// it back when they end; kind 7 lays two sprites of its own over the scene.
//
//   kind 1 shake                 p0 step ms (100), p1 x px (4), p2 y px (4)
//   kind 2 shaking double image  as kind 1
//   kind 3 ghosts                p0 T1 (4000), p1 T2 (-7000), p2 R1 (5), p3 R2 (10)
//   kind 4 row wave              p0 P (5000), p1 A (40)
//   kind 5 rolling water         p0 P (5000), p1 A (20), p2 Q (1000)
//   kind 6 rippling water        p0 P (10000), p1 A (5), p2 Q (6000)
//   kind 7 water surface         p0 T1 (13000), p1 N1 (170), p2 T2 (15500),
//                                p3 N2 (250), p4 T3 (12500)
// A parameter of -1 takes the default; some also take it for 0 or negatives.
// A period of 0 where it is allowed (kinds 3, 5, 6) stands still.
//
// EffectStart and EffectStop run on the scene thread and EffectWorkerStop on
// the main thread at the close, one step at a time; a caller that holds the
// stage lock gives it up while it waits for the worker (which needs it to draw
// and to end) and has it again on return. The worker touches the background
// and the stage only under the stage lock, which it drops around each 5 ms
// sleep; it never takes GraphicMutex. The worker is never killed: it ends on
// SysQuitFlag, SysAbortFlag or its stop request, and a stop waits for it a
// bounded time.
#pragma once
#include <atomic>
#include <cstdint>

#include "gfx/bitmap.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kEffectParamCount = 16;
constexpr int32_t kEffectKindMax = 7;
constexpr uint32_t kEffectWaitMs = 5000;  // first frame, and the end of a stopped worker
constexpr uint32_t kEffectPassMs = 5;

// The worker's words, one group: the kind, its parameters, the worker and
// the handshake. Lifetime: set by EffectStart and EffectStop on the scene
// thread (and a save point's restore), the handshake by the worker; kept
// until the next start or stop. EffectWorkerReset puts the start values back,
// the worker forgotten, not stopped (tests, between runs; no worker may run).
void EffectWorkerReset();

constexpr int32_t kEffectParamDefault = -1;
// The running kind 0..7 (0 none) and its parameters (kEffectParamDefault =
// default), as the slot saves store them.
extern std::atomic<int32_t> EffectKind;
extern int32_t EffectParams[kEffectParamCount];
// The worker, null when none runs; read-only outside this module.
extern const std::atomic<plat::Thread*>& EffectThreadHandle;
// 0 run, 1 stop and redraw the restored screen, 2 stop without redrawing;
// read-only outside this module.
extern const std::atomic<int32_t>& EffectStopRequest;
// Set by the worker after each pass (the start handshake); read-only outside
// this module.
extern const std::atomic<int32_t>& EffectFirstFrame;

// Stops a running worker (restoring with a redraw only when kind is 0), then
// for kind 1..7 starts a new one with the 16 parameters (null: all -1) and
// waits (on the worker's event, not spinning) until its first frame, its
// end, a quit or kEffectWaitMs. 1 when a
// worker runs afterwards; 0 for kind 0, a kind outside 0..7, a worker that
// could not start or ended at once (kind 7 without its pictures), an old
// worker that has not ended yet, or a start once the program quits.
int32_t EffectStart(plat::Hwnd hwnd, int32_t kind, const int32_t* params);
// Asks the worker to stop (restore 1: and redraw) and waits up to
// kEffectWaitMs. 1 when a worker was stopped; 0 when none ran or it has not
// ended in time (it is then kept, and ends on its own later). EffectKind is 0
// in any case.
int32_t EffectStop(plat::Hwnd hwnd, int32_t restore);
// The close's stop (main thread, serving sends and boxes while it waits):
// waits up to ms for a step of the scene thread's under way, then asks the
// worker to stop without a redraw and waits up to ms for it. 1 when no
// worker is left; 0 when one is kept (it ends on its own later).
int32_t EffectWorkerStop(uint32_t ms);
// The worker's body (EffectStart runs it on its own thread).
uint32_t EffectThread(plat::Hwnd hwnd);

// Adds a rectangle of src to dst byte by byte modulo 256, clipped as BmpBlt;
// nothing unless both are 24-bit.
void EffectAddBlt(gfx::Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, gfx::Bitmap* src, int32_t sx,
                  int32_t sy);

// The worker's three steps, for driving an effect on the calling thread (the
// thread is a loop over them); the caller holds the stage lock around each.
// EffectRunBegin sets up EffectKind with EffectParams and stirs the random
// source: 1 when passes may follow, 0 when the kind is none or cannot run
// (kind 7: after its boxes, which it shows with the stage lock released).
// EffectRunPass does one frame at the current tick: 1 when the picture
// changed (it was then composed and presented). EffectRunEnd puts the
// background back (when it is still the one last drawn), frees the copies,
// and presents the stage when redraw is 1.
int32_t EffectRunBegin(plat::Hwnd hwnd);
int32_t EffectRunPass(plat::Hwnd hwnd);
void EffectRunEnd(plat::Hwnd hwnd, int32_t redraw);

}  // namespace game
