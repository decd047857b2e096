// A gfx file that reaches up into the engine.
#include "engine/sprite.h"
