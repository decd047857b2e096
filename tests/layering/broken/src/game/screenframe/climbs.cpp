// The screen frame reaching up into a screen.
#include "game/screen/quiz.h"
