// Message flow: writing a scenario text page by page into a message window
// with its click (or auto-mode) waits and its voice, the choice lists shown
// in a window or in a temporary popup window, the auto-advance mode with its
// wait formula, and the switches of the skip mode through the main window's
// menu commands.
//
// Scene thread only. No lock is held across a wait: each step locks the
// window as it goes. The click latches, mouse position and key counts are
// written by the window procedure and only read and cleared here.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/restable.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/window.h"

namespace engine {

// AutoMode and AutoModeParam (engine/sysstate.h) are this module's; the
// auto waits AutoWaitBase and AutoWaitChar are kept in the settings file
// (engine/settings.h).

// The message flow's one-shot settings: those of the next MessageChoice and
// the keep-cursor flag of the next MessageWrite.
// Lifetime: set by the scenario's commands and used up by the next choice or
// write; wiped at the main window's creation (MessageFlowInit). Writer: the
// scene thread (atomic words). MessageFlowReset puts every word back to its
// start value (off, -1, -1, off): call it when no other thread runs (tests,
// between runs).
void MessageFlowReset();

// One-shot settings of the next MessageChoice: the selectable mask (bit i =
// option i; -1 = all, the module's own) while ChoiceMaskOn is 1, and the idle
// limit (ms, -1 = none).
constexpr int32_t kChoiceMaskAll = -1;
constexpr int32_t kChoiceTimeLimitNone = -1;
extern std::atomic<int32_t> ChoiceMaskOn;
extern std::atomic<int32_t> ChoiceTimeLimit;
// One-shot: the next MessageWrite leaves its last page visible.
extern std::atomic<int32_t> MessageKeepCursor;

// Main-window creation: auto mode off with parameter 0, and the one-shot
// settings as MessageFlowReset leaves them.
void MessageFlowInit();

// --- Auto mode -------------------------------------------------------------

// mode >= 0 turns it on (AutoMode 0), else off (-1); returns the old mode.
// With the screen-saver mode 2 the saver is off while auto mode runs.
int32_t MessageAutoModeSet(int32_t mode, int32_t param);
int32_t MessageAutoModeGet(int32_t* paramOut);
// AutoWaitChar x units / 2 + AutoWaitBase (units: half-width units).
int32_t MessageAutoWaitGet(int32_t units);
int32_t MessageAutoBaseSet(int32_t ms);  // 0..5000, returns the old value
int32_t MessageAutoCharSet(int32_t ms);  // 0..500, returns the old value
int32_t MessageAutoBaseGet();
int32_t MessageAutoCharGet();

// --- Skip mode through the menu commands -------------------------------------

// WM_COMMAND IDM_SKIP_ENABLE / IDM_SKIP_DISABLE to the main window; the
// command's result, 0 while the program quits.
int32_t SysSkipEnableSet(plat::Hwnd wnd, int32_t on);
// The same with IDM_SKIP_ON / IDM_SKIP_OFF.
int32_t SysSkipModeSet(plat::Hwnd wnd, int32_t on);
// Skip off; with the Ctrl-skip option waits (5 ms polls) until Ctrl is up,
// or quit or abort.
void SysSkipStop(plat::Hwnd wnd);

int32_t MessageKeepCursorSet(int32_t on);

// Stops the voice a window still plays and forgets it (before the window is
// deleted, so no voice outlives its window). 1 when a channel was stopped.
int32_t MessageVoiceStop(plat::Hwnd wnd, ResID id);

// --- Writing ---------------------------------------------------------------

// Writes text into window id (0 = MessageDefault). wait 1 types it and waits
// for the reader after each page; 0 draws each page at once. voiceKind 2
// plays voiceFile as a voice, 3 as a sound effect; other kinds or an empty
// name play nothing. The window id, or 0 when it is not a created window.
ResID MessageWrite(plat::Hwnd wnd, ResID id, int32_t wait, const char* text, int32_t voiceKind, int32_t volume,
                   const char* voiceFile);
// MessageWrite with wait 1 and volume 15 under the window bitmap's pixel lock.
ResID MessageWriteVoice(plat::Hwnd wnd, ResID id, int32_t voiceKind, const char* voiceFile, const char* text);

// --- Choosing --------------------------------------------------------------

// Sets the next choice's mask (-1 clears); the previous mask, -1 when none.
int32_t MessageChoiceMaskSet(int32_t mask);
// ms > 0 sets the next choice's idle limit, else none; the previous limit.
int32_t MessageChoiceTimeSet(int32_t ms);

// Choice results besides the 0-based index.
constexpr int32_t CHOICE_CANCEL = -1;
constexpr int32_t CHOICE_NONE = -2;
constexpr int32_t CHOICE_ENDED = -3;
constexpr int32_t CHOICE_TIMEOUT = -4;

// Writes the question (or none) into questionWindow (0 = the option window)
// and lets the player pick one of count options (-1: the array ends with
// null) shown in optionWindow (0 = MessageDefault).
int32_t MessageChoice(plat::Hwnd wnd, ResID questionWindow, ResID optionWindow, int32_t voiceKind,
                      const char* voiceFile, const char* question, int32_t cancelAllowed, int32_t count,
                      const char* const options[]);
// The same in a temporary window of the given kind, colours, font and back
// plate sized to its options and placed by posCode plus (dx, dy).
// LERR_NONE with *resultOut, or LERR_RESOURCE when the window cannot be made.
int32_t MessageChoicePopup(plat::Hwnd wnd, ResID questionWindow, uint32_t kind, int32_t posCode,
                           gfx::ColorRef textColor, gfx::ColorRef backColor, gfx::GlyphFont* font, uint32_t backPlate,
                           int32_t voiceKind, const char* voiceFile, int32_t cancelAllowed, int32_t count,
                           const char* const options[], int32_t* resultOut, int32_t dx, int32_t dy);

}  // namespace engine
