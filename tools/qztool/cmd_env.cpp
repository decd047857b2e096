// qztool env: prints a settings file's fields as stored (not brought into range).
#include <cstdio>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "fieldtext.h"
#include "qztool.h"

namespace {

constexpr const char* kName = "env";

int Run(int argc, char** argv) {
  if (argc != 2) return qztool::Fail(kName, "usage: env FILE");
  std::vector<uint8_t> image;
  if (!qztool::ReadHostFile(qztool::HostPath(argv[1]), image)) return qztool::Fail(kName, "cannot read %s", argv[1]);
  engine::EnvFields f;
  if (!engine::EnvFieldsRead(image, f))
    return qztool::Fail(kName, "%s: not a settings file (other header or shorter than %zu bytes)", argv[1],
                        engine::kEnvUserOffset);
  const struct {
    const char* name;
    int32_t value;
  } rows[] = {
      {"version", f.version},           {"windowX", f.windowX},         {"windowY", f.windowY},
      {"MessageSpeed", f.messageSpeed}, {"CtrlSkipOption", f.ctrlSkip}, {"AutoWaitBase", f.autoWaitBase},
      {"AutoWaitChar", f.autoWaitChar}, {"MasterVolume", f.masterVolume}, {"BGMVolume", f.bgmVolume},
      {"VoiceVolume", f.voiceVolume},   {"SEVolume", f.seVolume},       {"MovieVolume", f.movieVolume},
      {"BGMMode", f.bgmMode},           {"VoiceOff", f.voiceOff},       {"SEOff", f.seOff},
      {"CursorPosControl", f.cursorPosControl}, {"WheelMode", f.wheelMode}, {"SaverMode", f.saverMode},
  };
  for (const auto& r : rows) std::printf("%s %d\n", r.name, r.value);
  // The game's block, as it stands behind the engine's fields.
  std::printf("block %s\n",
              qztool::Hex(image.data() + engine::kEnvUserOffset, image.size() - engine::kEnvUserOffset).c_str());
  return 0;
}

}  // namespace

QZTOOL_COMMAND("env", "FILE", "print the fields of a settings file", Run);
