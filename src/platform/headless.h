// The headless back end: no display, no sound device. Tests script the
// answers of message boxes and read back what was shown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace plat::headless {

struct BoxRecord {
  Hwnd owner;
  std::string caption;  // Shift-JIS, as passed
  std::string text;     // Shift-JIS, as passed
  uint32_t style;
  int answer;
};

// Answers for the next boxes, in order. When the script is empty a box gets
// its default button.
void BoxScript(std::vector<int> answers);
std::vector<BoxRecord> BoxRecords();
void BoxRecordsClear();

}  // namespace plat::headless
