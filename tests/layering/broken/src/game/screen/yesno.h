// The question box, on the screens' floor.
#pragma once

int32_t YesNoBox(plat::Hwnd wnd, const char* text);
