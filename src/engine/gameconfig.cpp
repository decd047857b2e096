#include "engine/gameconfig.h"

#include "base/sjis.h"

namespace engine {

namespace {

// Made on first use, so that a reader in another file's static
// initialisation still finds the defaults.
GameConfig& Installed() {
  static GameConfig config;
  return config;
}

}  // namespace

void GameConfigInstall(const GameConfig& config) {
  GameConfig& kept = Installed();
  kept = config;
  if (kept.title.size() > kTitleMax) kept.title.resize(base::SjisFitLen(kept.title.c_str(), kTitleMax));
}

void GameConfigReset() { Installed() = GameConfig{}; }

const GameConfig& GameConfigGet() { return Installed(); }

}  // namespace engine
