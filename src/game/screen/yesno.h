// The game's yes/no question box, over a dimmed stage. The save screen, the
// system menu and the configuration screen ask through the screen services.
//
// Scene thread only.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace game {

// The question box: 1 for yes (a popup that cannot be made answers no).
int32_t YesNoBox(plat::Hwnd wnd, const char* text);

}  // namespace game
