// The screens' table with its marked list.
#pragma once

// Keeps four screen calls behind function pointers that start null, so an entry may be empty when
// used; SCREEN_SERVICES(X) lists the same four with two marks each.
struct ScreenServices {
  int32_t (*freeze)(plat::Hwnd wnd) = nullptr;
  void (*poll)(plat::Hwnd wnd) = nullptr;
  intptr_t (*command)(plat::Hwnd wnd, uint32_t id) = nullptr;
  int32_t (*yesNoBox)(plat::Hwnd wnd, const char* text) = nullptr;
};
#define SCREEN_SERVICES(X)    \
  X(freeze, Assembly, Seam)   \
  X(poll, Run, Seam)          \
  X(command, Assembly, Climb) \
  X(yesNoBox, Assembly, Seam)

int32_t ScreenFreezeEngine(plat::Hwnd wnd);
intptr_t ScreenCommandMain(plat::Hwnd wnd, uint32_t id);
