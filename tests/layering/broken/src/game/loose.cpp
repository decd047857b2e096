// A file of the game on no floor.
#include "game/core/gamecore.h"
