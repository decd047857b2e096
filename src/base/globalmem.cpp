/*
 * Releases a block whatever locks its users still hold on it.
 */
#include "base/globalmem.h"

namespace base {

void GlobalFreeAll(plat::MemHandle h) {
  if (h == 0 || !plat::MemValid(h)) return;
  while (plat::MemUnlock(h)) {
  }
  plat::MemFree(h);
}

}  // namespace base
