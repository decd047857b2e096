/*
 * Answers the wheel-driver query with constants, without asking the system anything.
 */
#include "engine/wheel.h"

namespace engine {

plat::Hwnd WheelMsgInit(uint32_t* rollMsg, uint32_t* supportMsg, uint32_t* linesMsg, int32_t* supported,
                        int32_t* scrollLines) {
  // Each output is optional: a null pointer skips only that one.
  if (rollMsg) *rollMsg = 0;
  if (supportMsg) *supportMsg = 0;
  if (linesMsg) *linesMsg = 0;
  if (supported) *supported = 0;
  if (scrollLines) *scrollLines = 3;
  return 0;
}

}  // namespace engine
