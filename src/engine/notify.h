// The game's notification procedure and the engine's notification codes.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/window.h"

namespace engine {

// hook(window, id, code, info): id is the window or wait owner, info a value
// or a pointer to the code's record. The result means what the code says.
using NotifyProc = uint32_t (*)(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info);

// Empty until the game sets it; while empty no notification is sent and every
// result counts as not handled. An engine hook (engine/hooks.h,
// EngineHooksReset), as is MessageHideWaitHook.
extern std::atomic<NotifyProc> NotifyHook;

constexpr uint32_t NOTIFY_MESSAGE_CREATE = 1;
constexpr uint32_t NOTIFY_RCLICK = 2;
constexpr uint32_t NOTIFY_HIDE_WAIT = 3;
constexpr uint32_t NOTIFY_MESSAGE_CLEAR = 4;
constexpr uint32_t NOTIFY_WAIT1_BEGIN = 5;
constexpr uint32_t NOTIFY_WAIT1_TICK = 6;
constexpr uint32_t NOTIFY_WAIT1_END = 7;
constexpr uint32_t NOTIFY_WAIT2_BEGIN = 8;
constexpr uint32_t NOTIFY_WAIT2_TICK = 9;
constexpr uint32_t NOTIFY_WAIT2_END = 10;
constexpr uint32_t NOTIFY_WAIT3_BEGIN = 11;
constexpr uint32_t NOTIFY_WAIT3_TICK = 12;
constexpr uint32_t NOTIFY_WAIT3_END = 13;
constexpr uint32_t NOTIFY_WAIT0_BEGIN = 14;
constexpr uint32_t NOTIFY_WAIT0_TICK = 15;
constexpr uint32_t NOTIFY_WAIT0_END = 16;
constexpr uint32_t NOTIFY_CHOICE_BEGIN = 17;
constexpr uint32_t NOTIFY_CHOICE_POLL = 18;
constexpr uint32_t NOTIFY_CHOICE_END = 19;
constexpr uint32_t NOTIFY_RECTSELECT_BEGIN = 20;
constexpr uint32_t NOTIFY_RECTSELECT_POLL = 21;
constexpr uint32_t NOTIFY_RECTSELECT_END = 22;
constexpr uint32_t NOTIFY_TIMEWAIT_BEGIN = 23;
constexpr uint32_t NOTIFY_TIMEWAIT_TICK = 24;
constexpr uint32_t NOTIFY_TIMEWAIT_END = 25;
constexpr uint32_t TAG_STRVAR = 26;
constexpr uint32_t NOTIFY_TAG_GLYPH = 27;
constexpr uint32_t NOTIFY_TAG_DRAW = 28;
constexpr uint32_t TAG_NUMVAR = 29;
constexpr uint32_t NOTIFY_GLYPH = 30;
constexpr uint32_t NOTIFY_CHAR = 31;
constexpr uint32_t NOTIFY_VOICE_BEGIN = 32;
constexpr uint32_t NOTIFY_VOICE_END = 33;
constexpr uint32_t TAG_ZENNUMVAR = 34;

// The record passed with NOTIFY_TAG_GLYPH and NOTIFY_TAG_DRAW for the tags
// [!...] and [&...]. While a text is only measured or laid out, x and y are -1
// and the cell, spacing and flags 0.
struct MessageTagInfo {
  int32_t x, y;            // glyph cell in the window's bitmap (margin included)
  int32_t cellW, cellH;    // the window's character cell
  int32_t spaceX, spaceY;  // pitch minus cell, line pitch minus cell height
  int32_t number;          // the decimal number after the tag letter
  uint8_t flag;            // set by the hook: 0 normal, 1 punctuation, 2 no wait
  uint8_t halfWidth;       // set by the hook: 1 half-width cell, 0 full width
  uint32_t flags;          // window flags AND 0xD8
  const char* params;      // the text right after the tag letter
  void* glyph;             // set by the hook for [!...]: a 1-bit cell, or null
};

// NOTIFY_VOICE_BEGIN / NOTIFY_VOICE_END (channel 0 in END).
struct MessageVoiceInfo {
  uint32_t channel;  // sound channel ResID
  int32_t kind;      // 2 voice, 3 sound effect
  const char* fileName;
};

// NOTIFY_GLYPH, before a glyph is drawn while a [+n] value is set.
struct MessageGlyphInfo {
  int16_t value;  // the [+n] value
  uint16_t width, height;
  uint16_t rowBytes;  // bytes per glyph row
  uint16_t code;      // single byte, or lead * 256 + trail
  uint32_t format;    // 1 one-bit cell, 8 smooth cell, + 0x200 rotated
  void* bits;         // the hook may change them before they are drawn
};

// NOTIFY_CHAR, after a character is drawn while a [*n] value is set; the
// shape of MessageTagInfo.
struct MessageCharInfo {
  int32_t x, y, width, height;  // the drawn cell grown by 2 on the shadow side
  int32_t spaceX, spaceY;       // not set
  int32_t value;                // the [*n] value
  uint8_t zero0, zero1;
  uint32_t flags;     // window flags AND 0xD8
  void* pixel;        // first pixel: alpha plane when smooth, else the bitmap
  void* shadowPixel;  // the same in the shadow plane, or null
};

// The whole-code sender: the hook's answer, or 0 while the slot is empty.
uint32_t NotifySend(plat::Hwnd wnd, uint32_t id, uint32_t code, intptr_t info);

// Hides the message windows until the next click (message windows fill it).
// Returns 1 to go on, anything else ends the wait that asked for the hiding.
using MessageHideWaitProc = int32_t (*)(plat::Hwnd wnd, int32_t kind);
extern std::atomic<MessageHideWaitProc> MessageHideWaitHook;

// MessageHideWait through its slot. With the slot empty there are no windows
// to hide: the hook hears NOTIFY_HIDE_WAIT with info 0 and its answer 1 goes
// on; without a hook the result is 1 at once.
int32_t MessageHideWait(plat::Hwnd wnd, int32_t kind);

}  // namespace engine
