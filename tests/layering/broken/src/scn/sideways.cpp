// The scenario machine may not use the archives.
#include "pack/archive.h"
