// The demo's sounds: effects and short pieces of music synthesised from a
// recipe, and voices spoken by espeak-ng (soft tones when it is missing).
#pragma once
#include <string>

namespace qztool {

// Runs one recipe file (see demo/sounds.txt) and writes NAME.WAV files into
// outDir: "effect", "music" and "voice" lines. `spoken` is set false when a
// voice had to be written as a tone. False with *why for a bad recipe or a
// failed write.
bool DemoSoundsBuild(const std::string& recipePath, const std::string& outDir, bool* spoken, std::string* why);

}  // namespace qztool
