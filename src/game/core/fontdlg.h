// The message-font dialog (template 1000) with its face list and its sample
// picture, and the key-assignment dialog over GameKeyTable.
//
// Both run modally on the main thread (through engine::DialogOpen or
// plat::DialogRun). The font dialog hands its choice to the scene thread
// only through FontRequest under FontRequestMutex; the scene thread applies
// it before its next command or wait tick.
//
// The sample (control 1010) is an owner-drawn static: the back end that
// shows the dialog sends WM_DRAWITEM with the control's picture, and a
// repaint of the sample asks the back end to paint it again (counted by
// FontSampleRepaints too).
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "game/core/gamecore.h"
#include "game/screenframe/uiaction.h"
#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "platform/dialog.h"
#include "platform/font.h"
#include "platform/window.h"

namespace game {

// ---- Dialog resources -------------------------------------------------------

constexpr int32_t IDD_FONT = 1000;
constexpr int32_t IDC_FONT_SAMPLE = 1010;   // owner-drawn static
constexpr int32_t IDC_FONT_FACE = 1011;     // drop-down list of faces
constexpr int32_t IDC_FONT_ALL = 1012;      // check box: list every font
constexpr int32_t IDC_FONT_DEFAULT = 1013;  // default-face button

// The key dialog has no resource of its own in the program; this template is
// ours. Lists 1060..1092 are GameKeyTable entries 0..32.
constexpr int32_t IDD_KEY = 1050;
constexpr int32_t IDC_KEY_FIRST = 1060;
constexpr int32_t IDC_KEY_LAST = 1092;
constexpr int32_t IDC_KEY_DEFAULT = 1093;  // puts the default actions in the lists

// Notifications the dialogs hear beyond those of plat.
constexpr uint32_t CBN_SELCHANGE = 1;  // HIWORD of WM_COMMAND from a combo

// ---- Game state the font dialog shares with the window procedure ------------

// Face names are Shift-JIS, NUL-terminated, in buffers of this size.

// The font dialog's words, one group: FontDlgLogFont, FontRequest and
// FontDlgStyle. Lifetime: from the program's start to its end; the logical
// font set by the font command, the request by the dialog and taken by the
// requests' apply, the style read when the dialog opens; written by the main
// thread (the request under FontRequestMutex). FontDlgStateReset puts the
// start values back (tests, between runs; no other thread may run).
void FontDlgStateReset();

// The logical font the dialog starts from and edits (set by the font command).
extern plat::LogFont FontDlgLogFont;
// FontListAll (1 = the list offers every TrueType face), MessageFontFace
// (the message font's face now in use) and FontRequestMutex are the game's
// configuration words (game/core/gamecore.h).
// The face chosen in the dialog, empty = none; under FontRequestMutex.
extern char FontRequest[kFontFaceSize];

// The parts of message style 0 the sample is drawn with, read from the
// game's message style table each time the dialog opens.
struct FontSampleStyle {
  int32_t fontSize = 30;
  int32_t charSpace = 0;
  int32_t lineSpace = 0;
  gfx::Rgb text{0x00FFFFFF};
  gfx::Rgb shadow{0};
};
extern FontSampleStyle FontDlgStyle;
// Message style 0 of the style table (its colours made 0x00RRGGBB).
FontSampleStyle FontSampleStyleRead();

// The four sample lines (Shift-JIS).
const std::array<const char*, 4>& FontSampleText();

// ---- The font dialog --------------------------------------------------------

intptr_t FontDlgProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);

// Refills the face list `id` of the dialog from the installed families and
// selects `face` (a kFontFaceSize buffer), or FontFace when face is not
// listed, then copies the selected text back into face (cut to fit on a
// character boundary; face is left as it was when nothing could be
// selected). 1 when there was no selected text before or it changed.
int32_t FontComboFill(plat::Hwnd dlg, int32_t id, char* face);
// Takes a family into the list (unless listed already) when it is an outline
// face and either the dialog lists every font or it is a fixed-pitch
// Japanese face without the vertical mark '@'. Always 1 (go on).
int32_t FontEnumProc(const plat::FontFamily& family, plat::Hwnd list);

// Loads "FONTSAMP" (quietly) and makes the two sample pictures, the size of
// the smaller of the picture and control 1010, the second dimmed to level.
// 1, or 0 with no sample left (the sample is then a plain fill).
int32_t FontSampleLoad(plat::Hwnd dlg, int32_t level);
// Remakes the drawn sample from the first at level (clamped to 0..200): 100
// leaves it unchanged, above lightens through BlendScreenTable, below darkens
// through BlendMulTable. 0 when there are no samples.
int32_t FontSampleDim(int32_t level);
void FontSampleFree();
// The sample pictures (0 the picture, 1 the one drawn); null when none.
const gfx::Bitmap* FontSampleBitmap(int32_t which);
int32_t FontSampleLevel();
// The dialog's list flag (its copy of FontListAll while it runs).
int32_t FontDlgListFlag();
// How often the sample was asked to repaint since the dialog opened.
int32_t FontSampleRepaints();
// WM_DRAWITEM of the sample: FontSampleDraw into the item's context. 1, or 0
// for another control or a context without pixels.
int32_t FontSampleItemDraw(const plat::DrawItem* item);
// Paints the sample item: the drawn sample at (0, 0) or a fill with the
// style's shadow colour, then the sample lines in FontDlgLogFont, each
// character shadowed at (+1, +1) and (+1, 0) in the colour halfway between
// text and shadow. 1, or 0 without a 24-bit target.
int32_t FontSampleDraw(gfx::Bitmap* target);

// ---- The key dialog ---------------------------------------------------------

// The key dialog writes GameKeyTable's actions on the main thread while the
// message window's wait tick reads them on the scene thread; both hold this.
// A lock, no state: it has no reset.
extern std::mutex GameKeyTableLock;  // no reset: a lock, no state
// An entry's action (GameKeyActionGet) read under GameKeyTableLock: for
// threads other than the main one.
UiAction GameKeyActionRead(int32_t entry);

// Lists 1060..1092 offer ActionNameTable; OK writes each list's action into
// its GameKeyTable entry (an entry whose list has nothing selected keeps its
// action), Cancel leaves the table.
intptr_t KeyDlgProc(plat::Hwnd dlg, uint32_t msg, intptr_t wParam, intptr_t lParam);

// ---- Templates --------------------------------------------------------------

plat::DialogTemplate FontDialogTemplate();
plat::DialogTemplate KeyDialogTemplate();
// Adds both templates.
void FontDialogTemplatesAdd();

}  // namespace game
