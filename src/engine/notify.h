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
// result counts as not handled.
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

// Hides the message windows until the next click (message windows fill it).
// Returns 1 to go on, anything else ends the wait that asked for the hiding.
using MessageHideWaitProc = int32_t (*)(plat::Hwnd wnd, int32_t kind);
extern std::atomic<MessageHideWaitProc> MessageHideWaitHook;

// MessageHideWait through its slot. With the slot empty there are no windows
// to hide: the hook hears NOTIFY_HIDE_WAIT with info 0 and its answer 1 goes
// on; without a hook the result is 1 at once.
int32_t MessageHideWait(plat::Hwnd wnd, int32_t kind);

}  // namespace engine
