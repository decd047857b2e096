// The debug dialog (F9 in debug mode, dialog 800): the running scenario
// position, the engine tables' counts, the debug-log ring, lists of the
// message windows, bitmaps and sprites, and a viewer and editor of the VM's
// common data area.
//
// Main thread only. From its opening to its close the dialog holds the VM
// lock, so the scene thread stops at its next step that needs it. Edits go
// into a copy of the area, written back only by OK. The tables are read
// without their locks (a snapshot for display).
#pragma once
#include <cstdint>
#include <string>

#include "platform/dialog.h"
#include "platform/window.h"

namespace engine {

constexpr int32_t IDD_DEBUG = 800;

constexpr int32_t IDC_DEBUG_FILE = 801;
constexpr int32_t IDC_DEBUG_SOURCE = 802;
constexpr int32_t IDC_DEBUG_LINE = 803;
constexpr int32_t IDC_DEBUG_MESSAGE_MAX = 804;
constexpr int32_t IDC_DEBUG_BITMAP_FREE = 805;
constexpr int32_t IDC_DEBUG_SPRT_FREE = 806;
constexpr int32_t IDC_DEBUG_SOUND_FREE = 807;
constexpr int32_t IDC_DEBUG_MESSAGE_USED = 808;
constexpr int32_t IDC_DEBUG_BITMAP_USED = 809;
constexpr int32_t IDC_DEBUG_SPRT_USED = 810;
constexpr int32_t IDC_DEBUG_SOUND_USED = 811;
constexpr int32_t IDC_DEBUG_LOG = 812;
constexpr int32_t IDC_DEBUG_LIST_MESSAGE = 813;
constexpr int32_t IDC_DEBUG_LIST_BITMAP = 814;
constexpr int32_t IDC_DEBUG_LIST_SPRT = 815;
constexpr int32_t IDC_DEBUG_NONE = 816;
constexpr int32_t IDC_DEBUG_KIND = 820;   // 820..823: bits, bytes, words, words as non-negative
constexpr int32_t IDC_DEBUG_RADIX = 830;  // 830..832: base 2, decimal, hexadecimal
constexpr int32_t IDC_DEBUG_RELOAD = 840;
constexpr int32_t IDC_DEBUG_SCROLL = 850;
constexpr int32_t IDC_DEBUG_LABEL = 900;    // + row
constexpr int32_t IDC_DEBUG_CURRENT = 920;  // + row
constexpr int32_t IDC_DEBUG_DIFF = 940;     // + row
constexpr int32_t IDC_DEBUG_EDIT = 960;     // + row
constexpr int32_t kDebugRows = 16;
constexpr uint32_t DEBUG_TIMER_ID = 1;
constexpr uint32_t DEBUG_TIMER_MS = 1000;
// Longest text an item's edit takes.
constexpr size_t kDebugEditChars = 127;

// The dialog procedure; opened by DialogOpen (800, main window, 1, it).
intptr_t DebugDialogProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);

// Parsers of an item's text: 1 with the value, 0 refused.
// 1 to 32 characters '0' or '1'.
int32_t DebugBinParse(const char* text, int32_t* value);
// An optional sign, 1 to 10 digits, inside the 32-bit signed range.
int32_t DebugDecParse(const char* text, int32_t* value);
// 1 to 8 characters 0-9, a-f, A-F.
int32_t DebugHexParse(const char* text, int32_t* value);
// Base-2 digits from bit 31 down into out (33 bytes): all = 1 writes 32
// digits, else leading zeros are left out (0 gives "0").
void DebugBinFormat(int32_t all, uint32_t value, char* out);

// The template of dialog 800.
plat::DialogTemplate DebugDialogTemplate();

// Start-up's installation of every engine dialog: adds the templates 200,
// 300, 400 and 800 and fills DialogOpenHook, AboutDialogHook,
// VolumeDialogHook, AutoWaitDialogHook and DebugDialogProcHook.
void DialogsInstall();

}  // namespace engine
