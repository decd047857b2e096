// A font request for the font tests, as the engine asks for its fonts: cells
// of size pixels, half as wide, Shift-JIS, fixed pitch and modern, the face
// given in UTF-8.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/font.h"
#include "support/testutil.h"

namespace qztest {

inline plat::LogFont MakeLogFont(int32_t size, const std::string& faceUtf8) {
  plat::LogFont lf;
  lf.height = -size;
  lf.width = size / 2;
  lf.charSet = plat::SHIFTJIS_CHARSET;
  lf.outPrecision = 2;   // character precision
  lf.clipPrecision = 1;  // character clipping
  lf.quality = 1;        // draft
  lf.pitchAndFamily = plat::FIXED_PITCH | plat::FF_MODERN;
  const std::string sjis = Sjis(faceUtf8);
  std::strncpy(lf.faceName, sjis.c_str(), sizeof lf.faceName - 1);
  return lf;
}

}  // namespace qztest
