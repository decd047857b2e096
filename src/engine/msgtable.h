// The message-window table: slots addressed by RES_MESSAGE IDs and locked by
// each window's own mutex, the default window, the colour ramp and the two
// text attributes (smooth text, soft shadow), writing direction and spacing,
// hiding every window for a click, the message text variables, the tag
// classification, measuring and reading text, and the growth of a window's
// character log. The window record and its objects: engine/msgwin.h.
//
// Locks: MessageTableMutex (10 s) guards allocation and release and is taken
// before any window mutex (10 s); the stage lock only inside a window lock.
// Mutexes are recursive, so an operation may call another on the window it
// holds. On a table time-out a box is shown and the work goes on.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/notify.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "gfx/color.h"
#include "platform/window.h"

namespace gfx {
struct FntRect;
}

namespace engine {

struct MessageWindow;

// The message table's configuration: the records the game supplies, their
// count and the attribute of new windows.
// Lifetime: handed over at start-up, before the window exists, and kept to
// the end. Writer: the main thread at start-up (tests and tools between
// runs). MessageTableConfigReset puts the start values back (no records,
// attribute 0): call it when no other thread runs (tests, between runs).
void MessageTableConfigReset();

// The records and their count (none until handed over; every ID is then
// invalid). Read-only outside this module.
extern MessageWindow* const& MessageTable;
extern const int32_t& MessageMax;
// Hands the game's records over (start-up, before the window exists).
void MessageTableSet(MessageWindow* records, int32_t count);
// The attribute (MWF_SMOOTH | MWF_SHADOW) given to each new window.
extern std::atomic<uint32_t> MessageTextAttrDefault;

// MessageTableMutex (engine/syssync.h) is made with the main window;
// MessageTableInit makes one when none was given.
constexpr uint32_t kMessageTableWait = 10000;
constexpr uint32_t kMessageLockWait = 10000;

// The message state: the ID serial counter, the default window, the
// keep-page word of id 0 (the module's own) and the text variables.
// Lifetime: wiped at the window's creation (MessageTableInit) and changed by
// the scenario while the program runs. Writers: the scene thread and the
// main thread, the counter under MessageTableMutex. MessageStateReset puts
// every word back to its start value: call it when no other thread runs
// (tests, between runs).
void MessageStateReset();

// Counts 1..4095; incremented before each allocation (kMessageSerialStart at
// the program's start and after init). Read-only outside this module.
constexpr uint32_t kMessageSerialStart = 1;
extern const uint32_t& MessageSerial;
// The default window, 0 = none.
extern std::atomic<ResID> MessageDefault;

constexpr int32_t kMessageVarCount = 16;
constexpr int32_t kMessageStrVarSize = 64;
constexpr int32_t kMessageTagDepth = 8;
// The bytes of variable and number texts one text may expand, counted across
// its nesting levels: a text that names itself in its own variable would
// otherwise cost exponential work. A tag past the budget is skipped, as one
// past the nesting limit is; no text of ordinary size comes near it.
constexpr int32_t kMessageExpandBudget = 4096;
// [#n] and [＃n]; [$n], each at most 63 bytes and a NUL.
extern std::array<int32_t, kMessageVarCount> MessageNumVar;
extern char MessageStrVar[kMessageVarCount][kMessageStrVarSize];

// Window creation: zeroes the records, MessageSerial 1, no default window,
// variables and the keep-page word 0; makes MessageTableMutex when missing;
// fills MessageHideWaitHook and SprtMessageGroupHook with this table's own.
void MessageTableInit();

// --- The table and its locking ----------------------------------------------

// The record an ID names while its slot holds that ID (no lock), else null.
MessageWindow* MessageSlotGet(ResID id);
// Validates and takes the window mutex (10 s). Id 0 or a stale ID: the
// parameter box, null; a wrong type or slot: null silently; a time-out null.
MessageWindow* MessageLock(plat::Hwnd wnd, ResID id);
void MessageUnlock(MessageWindow* w);
// Resolves id 0 to the default window and locks; a failed lock of a window of
// the right type and slot shows the lock box. Null on failure.
MessageWindow* MessageLockDefault(plat::Hwnd wnd, ResID id);
// The table lock for a scope; a time-out shows the arbitration box and the
// work goes on (Locked() tells).
class MessageTableGuard {
 public:
  explicit MessageTableGuard(plat::Hwnd wnd);
  ~MessageTableGuard();
  MessageTableGuard(const MessageTableGuard&) = delete;
  MessageTableGuard& operator=(const MessageTableGuard&) = delete;
  bool Locked() const { return locked_; }

 private:
  plat::Mutex* m_;
  bool locked_;
};
// Every created window held at once, for work that no text drawing may run
// beside: rebuilding the fonts the windows share, changing their attribute.
// It takes the table lock and then each window's lock, in the text engine's
// order, and never waits for one: when another thread holds any of them (a
// print under way) or this thread is itself drawing a text further up its
// stack, it holds nothing and Held() is false, and the caller tries again
// later. The stage lock may be taken inside it.
class MessageQuietGuard {
 public:
  MessageQuietGuard();
  ~MessageQuietGuard();
  MessageQuietGuard(const MessageQuietGuard&) = delete;
  MessageQuietGuard& operator=(const MessageQuietGuard&) = delete;
  bool Held() const { return held_; }
  // Lets every lock go before the scope ends.
  void Release();

 private:
  plat::Mutex* table_ = nullptr;
  std::vector<plat::Mutex*> windows_;
  bool held_ = false;
};
// Marks a text being drawn on this thread for its scope (the text engine and
// the redraw from the log take it with the window's lock).
class MessageDrawScope {
 public:
  MessageDrawScope();
  ~MessageDrawScope();
  MessageDrawScope(const MessageDrawScope&) = delete;
  MessageDrawScope& operator=(const MessageDrawScope&) = delete;
};
// Whether this thread is drawing a text now.
bool MessageDrawing();

// The boxes of this module ("資源の調停に失敗しました。", "ロックできませんでした。").
void MessageArbitrationBox(plat::Hwnd wnd, int32_t site);
void MessageLockBox(plat::Hwnd wnd, int32_t site);

// Lowest free slot with the next serial, MWF_ALLOC set; 0 when full.
ResID MessageAlloc(plat::Hwnd wnd);
ResID MessageDefaultGet();
// id, or 0 when it names no created window.
ResID MessageDefaultSet(ResID id);
// The group node of a created window, else null (the sprite module's slot).
gfx::SprtNode* MessageGroupGet(ResID id);

// --- Colours, attributes, layout settings ---------------------------------

// out[0] = text; out[1] to out[3] move a quarter each towards back, per channel.
void MessageColorRamp(gfx::ColorRef out[4], gfx::ColorRef text, gfx::ColorRef back);
void MessageColorSet(plat::Hwnd wnd, MessageWindow* w, int32_t redraw, gfx::ColorRef text, gfx::ColorRef back);
uint32_t MessageTextAttrGet(plat::Hwnd wnd, ResID id);
// The old attribute; the new one falls back when its planes cannot be made.
uint32_t MessageTextAttrSet(plat::Hwnd wnd, int32_t redraw, ResID id, uint32_t attr);
uint32_t MessageTextAttrDefGet();
uint32_t MessageTextAttrDefSet(plat::Hwnd wnd, int32_t applyAll, uint32_t attr);
int32_t MessageSpaceSet(plat::Hwnd wnd, ResID id, int32_t spaceX, int32_t spaceY);
// The old vertical flag (0 on a bad ID); renews the page.
int32_t MessageVerticalSet(plat::Hwnd wnd, ResID id, int32_t on);
int32_t* MessageSkipPtrSet(plat::Hwnd wnd, ResID id, int32_t* flag);
// Id 0: MessageKeepPageDefault. -1 when the window is not created.
int32_t MessageKeepPageSet(plat::Hwnd wnd, ResID id, int32_t keep);
int32_t MessageKeepPageGet(plat::Hwnd wnd, ResID id);

// --- Hiding for a click ------------------------------------------------------

// hidden: one entry per slot (entries past its size are not marked).
int32_t MessageHideAll(plat::Hwnd wnd, std::span<int32_t> hidden);
void MessageUnhideAll(plat::Hwnd wnd, std::span<const int32_t> hidden);
// The table's MessageHideWait (filled into MessageHideWaitHook): 1, or 0
// when the hook ended the wait.
int32_t MessageHideWaitAll(plat::Hwnd wnd, int32_t kind);

// --- Text variables and tags -------------------------------------------------

int32_t MessageNumVarSet(int32_t index, int32_t value);
int32_t MessageStrVarSet(int32_t index, const char* text);
// tagText points at the tag letter. TAG_STRVAR, TAG_NUMVAR, TAG_ZENNUMVAR,
// NOTIFY_TAG_GLYPH, NOTIFY_TAG_DRAW or 0.
uint32_t MessageTagParse(plat::Hwnd wnd, const char* tagText, MessageTagInfo* out, int32_t x, int32_t y,
                         const MessageWindow* w, int32_t depth);
// The "]" closing the tag whose "[" is at tag (nested tags counted, "[[" a
// pair, double-byte characters stepped over), or the end of the text: its NUL,
// also when a lead byte with nothing after it cuts the text short.
const char* MessageTagClose(const char* tag);
// Copies one part of [Rbase/ruby] into out (at most size - 1 bytes, whole
// characters; the rest dropped): the base from p up to the first "/" at
// nesting level 0 (toSlash), or the ruby from p up to close. The "/" or the
// closing "]", or null when the tag has none.
const char* MessageRubyPart(const char* p, const char* close, bool toSlash, char* out, size_t size);
// Width in half-width units.
int32_t MessageTextLenGet(plat::Hwnd wnd, const char* text);
// Takes the bytes of a variable's text (at most a variable's size) from the
// expansion budget: false, and nothing taken, when they do not fit.
bool MessageExpandTake(int32_t& budget, const char* text);
// The pointer after one character; NUL (and a lead byte before a NUL) gives
// 0 and does not advance.
const char* MessageCharRead(const char* text, uint16_t* code);
// The next character the layout will meet, for line breaking. A character
// inside an expanded number text points into a per-thread buffer that stays
// valid until the next peek on this thread.
const char* MessageCharPeek(plat::Hwnd wnd, const char* text, uint16_t* code, int32_t depth,
                            const char* const returnStack[kMessageTagDepth]);
// Locked pointer to the enlarged log, or null (the old block stays).
void* MessageLogGrow(MessageWindow* w);
void MessageLogFullBox(plat::Hwnd wnd, int32_t site);

// --- Small helpers -----------------------------------------------------------

// Flow flag of vertical writing; 0x10 stands for horizontal.
constexpr uint32_t MSGFLOW_VERTICAL = 0x8;
constexpr uint32_t MSGFLOW_HORIZONTAL = 0x10;

int32_t MessageRectInside(const Rect& outer, const Rect& inner);
int32_t MessageRectMeets(const Rect& a, const Rect& b);
// Text-flow and window coordinates; in and out may be the same record.
void MessageFlowToWindowRect(const MessageWindow* w, uint32_t flowFlags, const Rect* in, Rect* out);
void MessageFlowToWindowPoint(const MessageWindow* w, uint32_t flowFlags, const int32_t in[2], int32_t out[2]);
void MessageWindowToFlowRect(const MessageWindow* w, uint32_t flowFlags, const Rect* in, Rect* out);
void MessageWindowToFlowPoint(const MessageWindow* w, uint32_t flowFlags, const int32_t in[2], int32_t out[2]);
int32_t ByteListHas(uint8_t byte, const char* list);
int32_t CharListHas(uint16_t code, const char* list);
// Draws text into the window's bitmap (bitmap pixels, margin included) five
// times for a soft edge: (2,1) and (1,1) in ramp colour 3, (0,1) colour 2,
// (1,0) colour 1, (0,0) colour 0. Bytes consumed by the last pass.
int32_t MessageShadowTextDraw(MessageWindow* w, int32_t x, int32_t y, const char* text, const gfx::FntRect* clip);

}  // namespace engine
