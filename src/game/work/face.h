// Face animation: character pictures whose names start with a face prefix
// blink at random and move their mouth with the voice of the window they are
// bound to (or with the text typed there when no voice plays). The engine's
// sprite hook starts a slot when a scenario sprite is made and stops it when
// the sprite is released; a worker thread paints the eye and mouth frames
// straight into the sprite's bitmap, and fades the auto-mode mark.
//
// Locks: the stage lock first, then FaceSlotMutex, everywhere. The worker
// takes both with 100 ms limits and skips a pass without them; the hook and
// the binders wait 5000 ms and go on without them after a time-out.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/sprite.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace game {

// ---- Faces ------------------------------------------------------------------

constexpr int32_t kFaceCount = 7;
constexpr int32_t FACE_NONE = 7;

struct FaceNameEntry {
  const char* prefix;  // null ends the table
  int32_t face;
};
// Picture-name prefixes of the animated faces.
extern const std::array<FaceNameEntry, 8> FaceNameTable;
// Speaker codes: the prefixes of voice file names.
extern const std::array<FaceNameEntry, 9> SpeakerNameTable;

// The face of the first entry whose prefix starts name (ASCII case ignored);
// FACE_NONE when none does or name is null.
int32_t FaceNameLookup(const char* name, const FaceNameEntry* table);

// ---- The animation file -----------------------------------------------------

constexpr size_t kFaceFileSize = 144;
constexpr size_t kFaceSignatureSize = 32;
constexpr const char* kFaceSignature = "Coral Quiz Animation binary";
constexpr int32_t kFaceValueCount = 28;
constexpr int32_t kFaceFrameCount = 3;

// The 28 values in file order.
struct FaceAnimData {
  int32_t eyeX, eyeY;
  int32_t eye[kFaceFrameCount][4];  // left, top, right, bottom in the parts picture
  int32_t mouthX, mouthY;
  int32_t mouth[kFaceFrameCount][4];
};
static_assert(sizeof(FaceAnimData) == kFaceValueCount * sizeof(int32_t));

// Reads the 28 values of a file image: 1, or 0 when it is shorter than 144
// bytes or does not start with the signature.
int32_t FaceAnimParse(const uint8_t* data, size_t size, FaceAnimData* out);

// ---- Slots ------------------------------------------------------------------

constexpr size_t kFaceSlotCount = 3;
constexpr uint32_t FAS_INUSE = 0x1;
constexpr int32_t kBlinkSteps = 4;
// The eye frame of blink steps 1..4.
extern const std::array<int32_t, kBlinkSteps> BlinkEyeFrameTable;

struct FaceAnimSlot {
  uint32_t flags = 0;
  int32_t face = 0;
  int32_t blinksLeft = 0;
  int32_t blinkStep = 0;  // 0 idle, 1..4 blinking
  int32_t slowBlink = 0;
  uint32_t blinkTimer = 0;      // tick
  uint32_t idleTime = 0;        // ms
  uint32_t blinkFrameTime = 0;  // 80 or 130 ms
  uint32_t mouthTimer = 0;
  uint32_t mouthFrameTime = 0;  // 100 or 60 ms
  int32_t mouthFrame = 0;       // 0..2
  engine::ResID sprite = 0;
  engine::ResID faceBitmap = 0;             // the sprite's bitmap
  engine::ResID partsBitmap = 0;            // owned
  engine::MessageWindow* window = nullptr;  // the window the mouth follows, or none
  engine::ResID windowID = 0;               // its ID when bound, to notice its release
  FaceAnimData data{};
};

// The face group: the slots, the auto-mode mark and the worker's own words.
// The slots live from a face's placement to its removal, the mark from its
// show to its release. FaceStateReset puts them back to their start values
// (empty slots, no worker, no mark) and forgets what they held without
// freeing it: tests and the program's reset, while the worker does not run.
// The slots' mutex and the worker's event are made by the first start and
// kept to the end of the program, which every later start reuses: the reset
// keeps them.
void FaceStateReset();

// Only the worker, the hook and the binders touch the slots, under
// FaceSlotMutex; tests read them.
extern std::array<FaceAnimSlot, kFaceSlotCount> FaceAnimSlots;

// Made by FaceAnimThreadStart when missing; null: every wait times out.
extern std::atomic<plat::Mutex*> FaceSlotMutex;  // no reset: kept for the whole process
constexpr uint32_t kFaceSlotWait = 5000;
constexpr uint32_t kFacePassWait = 100;
// Set by the worker whenever it takes a thread message other than WM_QUIT.
extern std::atomic<plat::Event*> FaceAnimEvent;  // no reset: kept for the whole process

// The sprite hook's procedure (the game puts it in engine::SprtHook). Only
// MANAGE_SCENARIO sprites count: event 0 starts a slot for a sprite with a
// picture name (a fourth face at once gets the resource error box); event 1
// stops the sprite's slots. Always 1.
uint32_t GameSprtProc(plat::Hwnd wnd, int32_t event, engine::SprtHookInfo* info);

// 1 when the slot now animates the sprite; 0 for no face, a missing or foreign
// file, a missing parts picture or an invalid sprite (no message for any).
int32_t FaceAnimStart(plat::Hwnd wnd, engine::ResID sprite, const char* name, FaceAnimSlot* slot);
// name + ".QAB" from the graphics data (quiet) and name + "_F" with its mask as
// a game picture. 1, or 0 with nothing left behind.
int32_t FaceAnimLoad(plat::Hwnd wnd, const char* name, FaceAnimData* out, engine::ResID* outParts);
// Releases the parts picture and zeroes the slot.
void FaceAnimStop(FaceAnimSlot* slot);
// Stops every slot (shut-down and tests).
void FaceAnimStopAll();
// Copies a parts rectangle to (x, y) of the face picture, and the same
// rectangle of the parts mask into the face's mask when both have one;
// clipped to both pictures.
void FaceBlit(engine::ResID face, int32_t x, int32_t y, engine::ResID parts, int32_t sx, int32_t sy, int32_t w,
              int32_t h);

// Binds every slot of a face to a message window for its voice (window 0:
// unbinds them). The number of slots changed.
int32_t FaceAnimBind(int32_t face, engine::ResID window);

// ---- The worker -------------------------------------------------------------

// The text waits for its click (1, from the wait's start) or goes on (0, at
// its end, which wakes the worker): while it waits nothing is typed, so a
// bound mouth that is closed, with no voice playing, has no frame due.
void FaceAnimTextWait(int32_t waiting);

// One pass over the slots and the mark at tick now, under the stage lock and
// FaceSlotMutex (100 ms each; 0 and nothing done when either is not had).
// due (when given): milliseconds from now to the next pass that can change
// something (UINT32_MAX: none; 0: the next pass, as while a mouth follows a
// playing voice or the typed text, or the mark fades; 0 too when the locks
// were not had).
int32_t FaceAnimPass(plat::Hwnd wnd, uint32_t now, uint32_t* due = nullptr);
// True when no slot is in use and the auto-mode mark is not shown: a pass
// would draw nothing.
bool FaceAnimIdle();
// The thread's loop: a message WM_QUIT ends it with 0, any other but WM_NULL
// sets FaceAnimEvent; else a pass; then it waits for a message until the
// pass's due time, at least 5 ms and at most 250 ms (on the manual clock: a
// 5 ms sleep). While idle it waits up to 250 ms for a message (placing a
// face, binding one to a window, the text going on after its wait and
// showing the mark post WM_NULL). It also ends on SysQuitFlag and on
// FaceAnimThreadStop's request.
uint32_t FaceAnimThread(plat::Hwnd wnd);
// Called by the worker at the start of each turn, before it looks at the
// quit flag and its stop request. A test seam (a worker held past the bound
// of its stop); empty: nothing. Reset by FaceStateReset.
extern std::atomic<void (*)()> FaceTurnHook;
// The length of the worker's wait for a message after a pass whose due time
// is due (off the manual clock).
uint32_t FaceAnimWaitMs(uint32_t due);
// Makes FaceSlotMutex and FaceAnimEvent when missing (they are kept for the
// program's life: the hook may still wait on the mutex) and starts the
// worker. 1, or 0 when it runs already or cannot be made.
int32_t FaceAnimThreadStart(plat::Hwnd wnd);
// Asks the worker to end and waits up to ms. 1 when it ended (then the slots
// are stopped), 0 when it has not: it is left to end by itself, nothing it
// may use is freed, and a later call may wait for it again.
int32_t FaceAnimThreadStop(uint32_t ms);
// The running worker, or null.
plat::Thread* FaceAnimThreadGet();

// ---- The auto-mode mark -----------------------------------------------------

constexpr int32_t kAutoMarkPicture = 11;
constexpr int32_t kAutoMarkLayer = 0x1000002;  // the default window's group, layer 2
constexpr int32_t kAutoMarkX = 0, kAutoMarkY = 439;
constexpr uint32_t kAutoMarkPeriod = 5000;

extern std::atomic<engine::ResID> AutoMarkSprite;  // 0 when not shown
extern std::atomic<uint32_t> AutoMarkTick;

// The mark's alpha t ms after it was shown: 255 for the first 3 s, down to 0
// at 4 s, back to 255 at 5 s, and again.
int32_t AutoMarkAlpha(uint32_t elapsed);
// Makes the mark in the default message window (shown when the window is).
// 1, or 0 when it could not be made; an existing mark is kept.
int32_t AutoMarkShow(plat::Hwnd wnd);
// Releases the mark; with sound 1 system sound 1 plays first.
void AutoMarkHide(plat::Hwnd wnd, int32_t sound);

}  // namespace game
