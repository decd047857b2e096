/*
 * Asks a question in a temporary message window and returns only after the choice popup has
 * answered. The dimming sprite and the window are both recorded in one ScreenParts, so a single
 * release removes them, and the stage is composed once after the dimming and once after the
 * release.
 */
#include "game/screen/yesno.h"

#include <algorithm>
#include <string>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/msgflow.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "exec/exstate.h"
#include "exec/textextent.h"
#include "game/core/decor.h"
#include "game/screenframe/screenparts.h"
#include "gfx/glyph.h"
#include "gfx/sprite.h"

namespace game {

int32_t YesNoBox(plat::Hwnd wnd, const char* text) {
  gfx::GlyphFont* font = engine::SysFont.load();
  int32_t cols = 0, lines = 0;
  exec::TextExtentGet(text, &cols, &lines);
  const int32_t cellW = font ? font->sbWidth : 8, cellH = font ? font->cellHeight : 16;
  const int32_t W = engine::StageWidth.load(), H = engine::StageHeight.load();
  const int32_t bw = cols * cellW, bh = lines * cellH;
  // Centred across the stage and within its lower half: on a stage 480 high, two lines of 16 give
  // 240 + (240 - 32) / 2 = 344.
  const int32_t x = (W - bw) / 2, y = H / 2 + (H / 2 - bh) / 2;

  // Dims the stage just below the message windows' own layers. The window's
  // field outlives the record that keeps it.
  engine::ResID window = 0;
  ScreenParts parts;
  ScreenPartsStart(parts, wnd);
  ScreenPartsDim(parts, gfx::SprtDrawModeAttr(gfx::SPRT_DRAW_HALF), engine::kMessageStageLayer + 18);
  engine::StageCompose();
  int32_t yes = 0;
  ScreenPartsWindow(parts, window,
                    engine::MessageCreate(wnd, 0, 0, MSGKIND_YESNO, exec::ExMessageTextColor, exec::ExMessageBackColor,
                                          x, y, std::max(bw, 1), std::max(bh, 1), font, engine::MSG_NO_BACKPLATE));
  if (window) {
    engine::MessagePrint(wnd, window, text, 0, nullptr);
    engine::MessageShow(wnd, window);
    const std::string opt0 = base::SjisLiteral(" はい "), opt1 = base::SjisLiteral("いいえ");
    const char* const options[2] = {opt0.c_str(), opt1.c_str()};
    // Starts at -1 so that only an index of 0 written by the popup, the first option, counts as
    // yes.
    int32_t result = -1;
    // The question's choice codes are no choice of the text: the window
    // buttons stay still under whichever screen asks.
    const int32_t busy = Decor.gameScreenBusy;
    // The former value is put back afterwards, not 0, since the asking screen may have set the
    // flag already.
    Decor.gameScreenBusy = 1;
    if (engine::MessageChoicePopup(wnd, window, MSGKIND_YESNO, 33, exec::ExMessageTextColor, exec::ExMessageBackColor,
                                   font, engine::MSG_NO_BACKPLATE, 0, nullptr, 1, 2, options, &result, 0,
                                   0) == base::LERR_NONE)
      yes = result == 0 ? 1 : 0;
    Decor.gameScreenBusy = busy;
  }
  ScreenPartsRelease(parts);
  engine::StageCompose();
  return yes;
}

}  // namespace game
