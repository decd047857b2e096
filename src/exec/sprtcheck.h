// Checks that a sprite ID names a live sprite of the scenario or the engine.
#pragma once
#include <cstdint>

namespace exec {

constexpr int32_t MANAGE_SYSTEM = 1;
constexpr int32_t MANAGE_MESSAGE = 2;
constexpr int32_t MANAGE_GAME = 3;
constexpr int32_t MANAGE_SCENARIO = 4;
constexpr int32_t OWNER_BODY = 1;
constexpr int32_t OWNER_SPRT = 2;
constexpr uint32_t RES_SPRT = 2;

// 1 when id is a live scenario sprite (of owner kind unless kind is 0).
int32_t ExSprtCheck(uint32_t id, int32_t kind);
// 1 when id is a live sprite of the engine itself (the background).
int32_t ExSysSprtCheck(uint32_t id);

}  // namespace exec
