// A screen reaching into another screen instead of through the services.
#include "game/screen/peeks.h"

#include "game/screen/quiz.h"
