// The wheel-driver query of old systems.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace engine {

// Looks for the outside wheel driver of old systems. This system has none and
// no registered messages: the messages are 0, supported 0, scroll lines 3, and
// the result is no window.
plat::Hwnd WheelMsgInit(uint32_t* rollMsg, uint32_t* supportMsg, uint32_t* linesMsg, int32_t* supported,
                        int32_t* scrollLines);

}  // namespace engine
