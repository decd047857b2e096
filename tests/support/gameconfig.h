// Changing the installed game configuration in a test.
#pragma once
#include "engine/gameconfig.h"

namespace qztest {

// Installs the current record with the change made to it.
template <class Change>
void ConfigChange(Change&& change) {
  engine::GameConfig config = engine::GameConfigGet();
  change(config);
  engine::GameConfigInstall(config);
}

}  // namespace qztest
