// qztool env: the settings file as field text, and back.
//   env dump [--loaded] FILE   the fields as stored, or what EnvLoad leaves in force
//   env write IN.TXT OUT       EnvSave of the fields as given
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/gameconfig.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "fieldtext.h"
#include "game/core/gamecore.h"
#include "platform/file.h"
#include "qztool.h"

namespace {

constexpr const char* kName = "env";
constexpr const char* kUsage = "usage: env dump [--loaded] FILE | env write IN.TXT OUT";

// The 17 settings after the version word, in file order, with their dump names.
struct Setting {
  const char* name;
  int32_t engine::EnvFields::*field;
};
constexpr Setting kSettings[] = {
    {"WindowRect.left", &engine::EnvFields::windowX},
    {"WindowRect.top", &engine::EnvFields::windowY},
    {"MessageSpeed", &engine::EnvFields::messageSpeed},
    {"CtrlSkipOption", &engine::EnvFields::ctrlSkip},
    {"AutoWaitBase", &engine::EnvFields::autoWaitBase},
    {"AutoWaitChar", &engine::EnvFields::autoWaitChar},
    {"MasterVolume", &engine::EnvFields::masterVolume},
    {"BGMVolume", &engine::EnvFields::bgmVolume},
    {"VoiceVolume", &engine::EnvFields::voiceVolume},
    {"SEVolume", &engine::EnvFields::seVolume},
    {"MovieVolume", &engine::EnvFields::movieVolume},
    {"BGMMode", &engine::EnvFields::bgmMode},
    {"VoiceOff", &engine::EnvFields::voiceOff},
    {"SEOff", &engine::EnvFields::seOff},
    {"CursorPosControl", &engine::EnvFields::cursorPosControl},
    {"WheelMode", &engine::EnvFields::wheelMode},
    {"SaverMode", &engine::EnvFields::saverMode},
};

// The game's block: five u32 words, then the face name's 32 bytes kept as
// stored (they need not end in a NUL), so a dump writes back the same bytes.
constexpr const char* kBlockWords[] = {"GameSettings.version", "GameSettings.SkipUnreadStopMenu",
                                       "GameSettings.SkipReadAutoMenu", "GameSettings.TextAttrCommand",
                                       "GameSettings.FontListAll"};
constexpr const char* kBlockFace = "GameSettings.MessageFontFace";
constexpr size_t kFaceOffset = 20;

void BlockPrint(const uint8_t* block) {
  const game::GameSettingsFields g = game::GameSettingsRead(block);
  const uint32_t words[] = {g.version, g.skipUnreadStopMenu, g.skipReadAutoMenu, g.textAttrCommand, g.fontListAll};
  for (size_t i = 0; i < 5; ++i) std::printf("%s %" PRIu32 "\n", kBlockWords[i], words[i]);
  std::printf("%s %s\n", kBlockFace, qztool::Hex(block + kFaceOffset, game::kFontFaceSize).c_str());
}

// The head of a file, at most limit bytes (the rest is never read); false
// when it cannot be read.
bool ReadHead(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  return plat::FileReadHead(qztool::HostPath(path), limit, out);
}

int DumpStored(const char* arg) {
  const std::string path = qztool::HostPath(arg);
  if (!plat::FileExists(path)) return qztool::Fail(kName, "%s: not found", arg);
  if (plat::FolderExists(path)) return qztool::Fail(kName, "%s: is a folder", arg);
  std::vector<uint8_t> image;
  if (!ReadHead(path, engine::kEnvUserOffset + game::kGameSettingsSize, image))
    return qztool::Fail(kName, "%s: cannot be read", arg);
  engine::EnvFields f;
  if (!engine::EnvFieldsRead(image, f))
    return qztool::Fail(kName, "%s: not a settings file (other header, or shorter than %zu bytes)", arg,
                        engine::kEnvUserOffset);
  std::printf("version %d\n", f.version);
  for (const Setting& s : kSettings) std::printf("%s %d\n", s.name, f.*s.field);
  if (image.size() >= engine::kEnvUserOffset + game::kGameSettingsSize)
    BlockPrint(image.data() + engine::kEnvUserOffset);
  return 0;
}

// Points the engine's settings file at a host path: its folder becomes the
// settings folder (a host path, taken as it stands), its name the file name.
void EnvPathSet(const std::string& host, std::string& nameKeep) {
  const size_t slash = host.rfind('/');
  engine::SysFolders.settingsFolder = host.substr(0, slash + 1);
  nameKeep = host.substr(slash + 1);
  engine::GameConfig config = engine::GameConfigGet();
  config.envFile = nameKeep.c_str();
  engine::GameConfigInstall(config);
}

// EnvLoad sets a file it refuses aside; the tool loads a copy in a folder
// of its own, so that the file it is asked about stays where it is. A file
// that cannot be read is not copied: the load then finds none, and applies
// what the program applies to a refused one, the defaults.
struct LoadCopy {
  std::filesystem::path folder;
  std::string file;
  explicit LoadCopy(const std::string& host) {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    for (int n = 0; n < 100 && folder.empty(); ++n) {
      auto f = base / ("qztool-env-" + std::to_string(std::random_device{}()));
      if (std::filesystem::create_directory(f, ec)) folder = f;
    }
    if (folder.empty()) return;
    file = (folder / std::filesystem::path(host).filename()).string();
    std::vector<uint8_t> bytes;
    if (!plat::FileExists(host) || plat::FolderExists(host)) return;
    if (qztool::ReadHostFile(host, bytes))
      qztool::WriteHostFile(file, bytes);
    else
      std::fprintf(stderr, "qztool env: %s cannot be read: it counts as refused\n", host.c_str());
  }
  ~LoadCopy() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

int DumpLoaded(const char* arg) {
  const std::string path = qztool::HostPath(arg);
  const LoadCopy copy(path);
  if (copy.file.empty()) return qztool::Fail(kName, "no temporary folder for a copy of %s", arg);
  std::string name;
  EnvPathSet(copy.file, name);
  engine::EnvUserBlock = {game::GameSettings.data(), static_cast<uint32_t>(game::GameSettings.size())};
  // Whether EnvLoad hands the game a block: only a file whose header and body
  // are whole; otherwise the block stays untouched and is not shown.
  std::vector<uint8_t> image;
  engine::EnvFields stored;
  const bool blockTaken = plat::FileExists(path) && !plat::FolderExists(path) &&
                          ReadHead(path, engine::kEnvUserOffset, image) && engine::EnvFieldsRead(image, stored);
  const int32_t loaded = engine::EnvLoad();
  std::printf("loaded %d\n", loaded);
  if (engine::SysFlags.load() & engine::SYSF_ENVLOADED) {
    std::printf("WindowRect.left %d\nWindowRect.top %d\n", engine::WindowRect.left, engine::WindowRect.top);
  } else {
    std::printf("WindowRect.left none\nWindowRect.top none\n");
  }
  const struct {
    const char* name;
    int32_t value;
  } rows[] = {
      {"MessageSpeed", engine::MessageSpeed},
      {"CtrlSkipOption", engine::CtrlSkipOption},
      {"AutoWaitBase", engine::AutoWaitBase},
      {"AutoWaitChar", engine::AutoWaitChar},
      {"MasterVolume", engine::MasterVolume},
      {"BGMVolume", engine::BGMVolume},
      {"VoiceVolume", engine::VoiceVolume},
      {"SEVolume", engine::SEVolume},
      {"MovieVolume", engine::MovieVolume},
      {"BGMMode", engine::BGMMode},
      {"VoiceOff", engine::VoiceOff},
      {"SEOff", engine::SEOff},
      {"CursorPosControl", engine::CursorPosControl},
      {"WheelMode", engine::WheelMode},
      {"SaverMode", engine::SaverMode},
  };
  for (const auto& r : rows) std::printf("%s %d\n", r.name, r.value);
  if (blockTaken) BlockPrint(game::GameSettings.data());
  return 0;
}

int Write(const char* in, const char* out) {
  std::string text;
  if (!qztool::ReadInput(in == std::string("-") ? in : qztool::HostPath(in), text))
    return qztool::Fail(kName, "%s: cannot be read", in);
  qztool::Fields t;
  if (!t.Parse(text)) return qztool::Fail(kName, "%s: %s", in, t.error.c_str());
  engine::EnvFields f;
  std::string ignored;
  if (t.values.count("version")) t.Take("version", ignored);  // EnvVersion is written
  for (const Setting& s : kSettings) {
    int64_t v = 0;
    if (!t.Number(s.name, INT32_MIN, INT32_MAX, v)) return qztool::Fail(kName, "%s: %s", in, t.error.c_str());
    f.*s.field = static_cast<int32_t>(v);
  }
  // The block: all six lines or none.
  bool hasBlock = t.values.count(kBlockFace) != 0;
  for (const char* w : kBlockWords) hasBlock = hasBlock || t.values.count(w) != 0;
  std::array<uint8_t, game::kGameSettingsSize> block{};
  if (hasBlock) {
    uint32_t words[5];
    for (size_t i = 0; i < 5; ++i) {
      int64_t v = 0;
      if (!t.Number(kBlockWords[i], 0, UINT32_MAX, v)) return qztool::Fail(kName, "%s: %s", in, t.error.c_str());
      words[i] = static_cast<uint32_t>(v);
    }
    std::vector<uint8_t> face;
    if (!t.Bytes(kBlockFace, face)) return qztool::Fail(kName, "%s: %s", in, t.error.c_str());
    if (face.size() != game::kFontFaceSize)
      return qztool::Fail(kName, "%s: %s holds %zu bytes, not %zu", in, kBlockFace, face.size(), game::kFontFaceSize);
    game::GameSettingsFields g;
    g.version = words[0];
    g.skipUnreadStopMenu = words[1];
    g.skipReadAutoMenu = words[2];
    g.textAttrCommand = words[3];
    g.fontListAll = words[4];
    game::GameSettingsWrite(block.data(), g);
    std::memcpy(block.data() + kFaceOffset, face.data(), face.size());  // as given, NUL or not
  }
  if (!t.Done()) return qztool::Fail(kName, "%s: %s", in, t.error.c_str());

  std::string name;
  EnvPathSet(qztool::HostPath(out), name);
  engine::EnvUserBlock =
      hasBlock ? engine::EnvBlock{block.data(), static_cast<uint32_t>(block.size())} : engine::EnvBlock{};
  engine::WindowRect.left = f.windowX;
  engine::WindowRect.top = f.windowY;
  engine::MessageSpeed = f.messageSpeed;
  engine::CtrlSkipOption = f.ctrlSkip;
  engine::AutoWaitBase = f.autoWaitBase;
  engine::AutoWaitChar = f.autoWaitChar;
  engine::MasterVolume = f.masterVolume;
  engine::BGMVolume = f.bgmVolume;
  engine::VoiceVolume = f.voiceVolume;
  engine::SEVolume = f.seVolume;
  engine::MovieVolume = f.movieVolume;
  engine::BGMMode = f.bgmMode;
  engine::VoiceOff = f.voiceOff;
  engine::SEOff = f.seOff;
  engine::CursorPosControl = f.cursorPosControl;
  engine::WheelMode = f.wheelMode;
  engine::SaverMode = f.saverMode;
  if (engine::EnvSave() != 1) return qztool::Fail(kName, "%s: cannot be written", out);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) {
    if (argc == 3) return DumpStored(argv[2]);
    if (argc == 4 && std::strcmp(argv[2], "--loaded") == 0) return DumpLoaded(argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv[3]);
  return qztool::Fail(kName, "%s", kUsage);
}

}  // namespace

QZTOOL_COMMAND("env", "dump [--loaded] FILE | write IN.TXT OUT",
               "print a settings file as field text (--loaded: what the program takes from it), or write one", Run);
