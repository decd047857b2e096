// Message windows: the MessageWindow record and its life (creation with the
// text surface, sprites and character log; release), showing and hiding with
// the child windows and attached sprites, moving, erasing and new pages, the
// text area and avoid rectangles, copies of the drawn text into engine
// bitmaps, and the two print entries that hand text to the text engine.
//
// A window is a group node with 16 layers linked at the end of stage layer
// 12: layer 4 the back plate, 7 the shadow sprite, 8 the window sprite at
// (x - 8, y - 8), 12 the bar of a running choice; the game's MANAGE_MESSAGE
// sprites owned by the window join the group as its attached sprites.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/msgtable.h"
#include "engine/rect.h"
#include "engine/restable.h"
#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "gfx/mask.h"
#include "gfx/sprite.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace engine {

// Window kinds (the engine only stores them).
constexpr uint32_t MSGKIND_MAIN = 0x8000;
constexpr uint32_t MSGKIND_SCRIPT = 0x8001;
constexpr uint32_t MSGKIND_PLAIN = 0x8002;
constexpr uint32_t MSGKIND_CHOICE = 0x8003;
constexpr uint32_t MSGKIND_TEXTBOX = 0x8004;

constexpr uint32_t MWF_ALLOC = 0x1;
constexpr uint32_t MWF_CREATED = 0x2;
constexpr uint32_t MWF_VERTICAL = 0x8;
constexpr uint32_t MWF_HORIZONTAL = 0x10;
constexpr uint32_t MWF_NOLOG = 0x20;
constexpr uint32_t MWF_SMOOTH = 0x40;
constexpr uint32_t MWF_SHADOW = 0x80;
constexpr uint32_t MWF_SPRITE = 0x200;
constexpr uint32_t MWF_ALPHAPLANE = 0x400;
constexpr uint32_t MWF_SHADOWPLANE = 0x800;
constexpr uint32_t MWF_BACKPLATE = 0x1000;
constexpr uint32_t MWF_NODROPSHADOW = 0x4000;
constexpr uint32_t MWF_LOGGROWN = 0x8000;
// Cleared by MessageDestroy: all but ALLOC, NODROPSHADOW, LOGGROWN and 0x2104.
constexpr uint32_t MWF_DESTROY_CLEAR = 0x1EFA;

constexpr int32_t kMessageMargin = 8;
constexpr int32_t kMessageGroupLayers = 16;
constexpr int32_t kMessageLayerBackPlate = 4;
constexpr int32_t kMessageLayerShadow = 7;
constexpr int32_t kMessageLayerSprite = 8;
constexpr int32_t kMessageLayerChoice = 12;
// The stage layer head the window groups are linked before.
constexpr int32_t kMessageStageLayer = 13;
// A character-log record (MessageCharRec) is 12 bytes.
constexpr uint32_t kMessageCharRecSize = 12;
// MessageCreate's flags, the only bits it reads: every window is made for
// horizontal writing (MWF_HORIZONTAL) unless MSGCREATE_VERTICAL turns it.
constexpr uint32_t MSGCREATE_VERTICAL = 0x8;
constexpr uint32_t MSGCREATE_NOLOG = 0x20;
constexpr uint32_t MSGCREATE_NODROPSHADOW = 0x4000;
// A back plate with this bit is none.
constexpr uint32_t MSG_NO_BACKPLATE = 0x80000000u;

// What an open tag return leads back from.
enum class MessageTagKind : int32_t { None = 0, StrVar = 1, NumText = 2, Ruby = 3 };
// The ruby of a window: none, tag taken, first base character placed, ruby
// drawn; back to none when the base's return is popped.
enum class MessageRubyState : int32_t { None = 0, Taken = 1, Placed = 2, Drawn = 3 };

struct MessageWindow {
  ResID id = 0;
  uint32_t kind = 0;
  ResID parent = 0;  // 0 for a top-level window
  uint32_t flags = 0;
  int32_t visible = 0;
  int32_t keepPage = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;  // screen place and size of the text surface
  Rect client{};                       // (0, 0, w, h)
  Rect textArea{};                     // window coordinates
  Rect cursor{};                       // where the next text starts, window coordinates
  Rect lastCell{};                     // the last cell drawn, window coordinates
  Rect dirty{};                        // cells drawn since creation, text-flow coordinates
  int32_t avoidCount = 0;
  plat::MemHandle avoidRects = 0;  // Rect[avoidCount], window coordinates
  int32_t cellW = 0, cellH = 0;
  int32_t pitchW = 0, pitchH = 0;
  gfx::SprtNode group;
  gfx::SprtLayerHead groupHeads[kMessageGroupLayers];
  gfx::SprtNode sprite;
  gfx::Bitmap bitmap;  // 24 bits, (w + 16) x (h + 16)
  gfx::MaskPlane alpha;
  gfx::SprtNode shadowSprite;
  gfx::MaskPlane shadowPlane;
  gfx::SprtNode backPlate;
  gfx::ColorRef ramp[4];
  gfx::ColorRef backColor;
  gfx::ColorRef textColor;
  gfx::GlyphFont* font = nullptr;      // not owned
  gfx::GlyphFont* rubyFont = nullptr;  // not owned
  plat::Mutex* mutex = nullptr;
  plat::MemHandle log = 0;  // MessageCharRec[logCapacity]
  uint32_t logCapacity = 0, logCount = 0;
  int32_t lastChar = 0;  // through MessageLastChar* (read without the lock)
  int32_t* skipFlag = nullptr;
  ResID voiceChannel = 0;  // through MessageVoiceChannel* (read without the lock)
  int32_t voiceKind = 0;
  int32_t voiceVolume = 0;
  char voiceFile[512] = {};
  int32_t voiceActive = 0;
  int32_t tagDepth = 0;
  int32_t expandLeft = kMessageExpandBudget;  // of the text being drawn, across its calls
  const char* tagReturn[kMessageTagDepth] = {};
  MessageTagKind tagKind[kMessageTagDepth] = {};
  char numberText[32] = {};
  MessageRubyState rubyState = MessageRubyState::None;
  char rubyBase[256] = {};
  char rubyText[256] = {};
  int32_t rubyX = 0, rubyY = 0;
};

// The face animation reads a window's voice channel on its own thread
// without the window's lock; the message flow sets and clears it through
// these, so the word is read whole.
inline ResID MessageVoiceChannelGet(const MessageWindow* w) {
  return std::atomic_ref<ResID>(const_cast<ResID&>(w->voiceChannel)).load();
}
inline void MessageVoiceChannelSet(MessageWindow* w, ResID ch) { std::atomic_ref<ResID>(w->voiceChannel).store(ch); }
// The face animation reads the last character drawn the same way, while the
// text engine writes it.
inline int32_t MessageLastCharGet(const MessageWindow* w) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(w->lastChar)).load();
}
inline void MessageLastCharSet(MessageWindow* w, int32_t c) { std::atomic_ref<int32_t>(w->lastChar).store(c); }

// --- The text engine's entries, filled by MessageTextInit (engine/msgtext.h) -
// Both belong to the engine's hooks (engine/hooks.h, EngineHooksReset).

// Draws text into a window from a text-flow point; the first byte not drawn,
// or null when the game ended a [W...] wait. Empty: nothing is drawn and the
// whole text counts as consumed (0 units).
using MessageTextDrawProc = const char* (*)(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t x, int32_t y,
                                            int32_t pitchW, int32_t pitchH, const char* text, int32_t* unitsOut,
                                            int32_t animate, int32_t present, int32_t wrap);
extern std::atomic<MessageTextDrawProc> MessageTextDrawHook;
// Redraws a window's text from character-log records. Empty: nothing.
using MessageLogDrawProc = void (*)(plat::Hwnd wnd, ResID id, plat::MemHandle records, uint32_t count);
extern std::atomic<MessageLogDrawProc> MessageLogDrawHook;

// --- Creation and release ----------------------------------------------------

// id 0 allocates; an allocated id is made again in place. createFlags: the
// MSGCREATE_* bits (0 for a horizontal window with a character log); other
// bits are ignored. The window starts hidden. The ResID, or 0 (nothing of the
// attempt remains).
ResID MessageCreate(plat::Hwnd wnd, uint32_t createFlags, ResID id, uint32_t kind, gfx::ColorRef textColor,
                    gfx::ColorRef backColor, int32_t x, int32_t y, int32_t w, int32_t h, gfx::GlyphFont* font,
                    uint32_t backPlate);
// Frees the window's objects; the slot stays allocated.
void MessageDestroy(plat::Hwnd wnd, ResID id);
// 1 when a slot was released.
int32_t MessageDelete(plat::Hwnd wnd, ResID id);
void MessageDeleteAll(plat::Hwnd wnd);
int32_t MessageFreeCount();
ResID MessageRubyFontSet(ResID id, gfx::GlyphFont* font);
// Frees the mutexes of released windows and of the windows still in the
// table (shut-down, once no thread can still wait on one).
void MessageMutexPoolFree();
// The character-log capacity of a window size and cell (0 for an empty cell).
uint32_t MessageLogPage(int32_t w, int32_t h, int32_t cellW, int32_t cellH);

// --- Showing, moving, erasing ------------------------------------------------

// With out the changed rectangle is handed back instead of presented.
int32_t MessageShowRect(plat::Hwnd wnd, ResID id, Rect* out);
int32_t MessageHideRect(plat::Hwnd wnd, ResID id, Rect* out);
int32_t MessageShow(plat::Hwnd wnd, ResID id);
int32_t MessageHide(plat::Hwnd wnd, ResID id);
// The parent, or 0. A parent that would make a loop is refused.
ResID MessageParentSet(plat::Hwnd wnd, ResID parent, ResID child);
int32_t MessageIsDisp(ResID id);
int32_t MessageRectGet(ResID id, Rect* out);
ResID MessageRedraw(plat::Hwnd wnd, ResID id, uint32_t flowFlags, const Rect* flowRect);
ResID MessagePosSet(plat::Hwnd wnd, ResID id, int32_t x, int32_t y);
int32_t MessageErase(plat::Hwnd wnd, MessageWindow* w, Rect* out);
int32_t MessageEraseRect(plat::Hwnd wnd, MessageWindow* w, const Rect* flowRect, Rect* out);
ResID MessageClear(plat::Hwnd wnd, ResID id, Rect* out);
ResID MessagePageReset(plat::Hwnd wnd, ResID id, Rect* out);
ResID MessageNewPage(plat::Hwnd wnd, ResID id);

// --- Geometry ----------------------------------------------------------------

int32_t MessageClientRectGet(plat::Hwnd wnd, ResID id, uint32_t flowFlags, Rect* out);
int32_t MessageTextAreaGet(plat::Hwnd wnd, ResID id, uint32_t flowFlags, Rect* out);
int32_t MessageTextAreaSet(plat::Hwnd wnd, ResID id, uint32_t flowFlags, const Rect* area);
int32_t MessageCellGet(plat::Hwnd wnd, ResID id, int32_t* cellW, int32_t* cellH);
int32_t MessageAvoidRectSet(plat::Hwnd wnd, ResID id, int32_t count, const Rect* screenRects);

// --- Copying text into a bitmap ----------------------------------------------

void MessageBitmapObjDraw(plat::Hwnd wnd, gfx::Bitmap* dst, int32_t bx, int32_t by, int32_t w, int32_t h,
                          ResID windowId, int32_t wx, int32_t wy);
void MessageBitmapDraw(plat::Hwnd wnd, ResID bitmap, int32_t bx, int32_t by, int32_t w, int32_t h, ResID windowId,
                       int32_t wx, int32_t wy);
void MessageBitmapMaskDraw(plat::Hwnd wnd, ResID bitmap, int32_t bx, int32_t by, int32_t w, int32_t h, ResID windowId,
                           int32_t wx, int32_t wy, gfx::ColorRef* backOut);

// --- Printing ----------------------------------------------------------------

const char* MessagePrint(plat::Hwnd wnd, ResID id, const char* text, int32_t animate, int32_t* unitsOut);
int32_t MessagePrintAt(plat::Hwnd wnd, ResID id, uint32_t flags, int32_t x, int32_t y, int32_t pitchW, int32_t pitchH,
                       const Rect* area, int32_t present, const char* text);

}  // namespace engine
