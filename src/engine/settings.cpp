#include "engine/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/gameconfig.h"
#include "engine/stateword.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace engine {

ENV_SETTINGS(ENGINE_WORD_DEFINE)

namespace {
// A refused settings file that could not be set aside at the load: EnvSave
// must not write over it (empty = none). Main thread, beside the settings.
std::string g_envHeld;

// The files of this start that could not be read (UnreadableFileTell), and
// how many of them the start's box has told.
struct UnreadableFileRec {
  std::string host, reason, whatWords, words, thenWords;
};
std::vector<UnreadableFileRec> g_unreadable;
size_t g_unreadableTold = 0;
}  // namespace

void EnvSettingsReset() {
  ENV_SETTINGS(ENGINE_WORD_RESET)
  g_envHeld.clear();
  g_unreadable.clear();
  g_unreadableTold = 0;
}

namespace {

// The fields in file order, so reader and writer cannot drift apart.
constexpr int32_t EnvFields::*kOrder[kEnvFieldCount] = {
    &EnvFields::version,   &EnvFields::windowX,      &EnvFields::windowY,      &EnvFields::messageSpeed,
    &EnvFields::ctrlSkip,  &EnvFields::autoWaitBase, &EnvFields::autoWaitChar, &EnvFields::masterVolume,
    &EnvFields::bgmVolume, &EnvFields::voiceVolume,  &EnvFields::seVolume,     &EnvFields::movieVolume,
    &EnvFields::bgmMode,   &EnvFields::voiceOff,     &EnvFields::seOff,        &EnvFields::cursorPosControl,
    &EnvFields::wheelMode, &EnvFields::saverMode,
};

// A volume is taken as unsigned: a negative value gives 15.
int32_t VolumeCap(int32_t v) { return static_cast<uint32_t>(v) > 15 ? 15 : v; }

void DefaultsSet() {
  MessageSpeed = 0;
  CtrlSkipOption = 0;
  AutoWaitBase = 500;
  AutoWaitChar = 50;
  MasterVolume = VolumeCap(GameConfigGet().defaultVolume[0]);
  BGMVolume = VolumeCap(GameConfigGet().defaultVolume[1]);
  VoiceVolume = VolumeCap(GameConfigGet().defaultVolume[2]);
  SEVolume = VolumeCap(GameConfigGet().defaultVolume[3]);
  MovieVolume = VolumeCap(GameConfigGet().defaultVolume[4]);
  BGMMode = 0;
  VoiceOff = 0;
  SEOff = 0;
  CursorPosControl = 0;
  SaverMode = 1;
  // WheelMode keeps its start-up value; the window position stays unset.
}

void FieldsApply(const EnvFields& f) {
  WindowRect.left = f.windowX;
  WindowRect.top = f.windowY;
  MessageSpeed = f.messageSpeed;
  CtrlSkipOption = f.ctrlSkip;
  AutoWaitBase = f.autoWaitBase;
  AutoWaitChar = f.autoWaitChar;
  MasterVolume = f.masterVolume;
  BGMVolume = f.bgmVolume;
  VoiceVolume = f.voiceVolume;
  SEVolume = f.seVolume;
  MovieVolume = f.movieVolume;
  BGMMode = f.bgmMode;
  VoiceOff = f.voiceOff;
  SEOff = f.seOff;
  CursorPosControl = f.cursorPosControl;
  WheelMode = f.wheelMode;
  SaverMode = f.saverMode;
}

EnvFields FieldsCurrent() {
  EnvFields f;
  f.version = GameConfigGet().envVersion;
  f.windowX = WindowRect.left;
  f.windowY = WindowRect.top;
  f.messageSpeed = MessageSpeed;
  f.ctrlSkip = CtrlSkipOption;
  f.autoWaitBase = AutoWaitBase;
  f.autoWaitChar = AutoWaitChar;
  f.masterVolume = MasterVolume;
  f.bgmVolume = BGMVolume;
  f.voiceVolume = VoiceVolume;
  f.seVolume = SEVolume;
  f.movieVolume = MovieVolume;
  f.bgmMode = BGMMode;
  f.voiceOff = VoiceOff;
  f.seOff = SEOff;
  f.cursorPosControl = CursorPosControl;
  f.wheelMode = WheelMode;
  f.saverMode = SaverMode;
  return f;
}

std::span<uint8_t> UserBlock() {
  if (!EnvUserBlock.address || EnvUserBlock.size == 0) return {};
  return {static_cast<uint8_t*>(EnvUserBlock.address), EnvUserBlock.size};
}

std::string HostText(const std::string& path) {
  std::string host;
  return plat::PathToHost(path, host) ? host : plat::SjisToUtf8(path);
}

// What the load found in a settings file that is there.
struct EnvRead {
  bool unreadable = false;  // cannot be read now: failure says why
  plat::FileFailure failure;
  std::string refusal;  // read and refused: why (empty when taken or foreign)
};

// Reads the settings file into image (the bytes the reader uses, no more, so
// a long file costs nothing).
EnvRead EnvReadFile(const std::string& path, std::vector<uint8_t>& image) {
  EnvRead r;
  image.clear();
  // A file far beyond any settings file is damage; its head is not trusted.
  if (plat::FileSizeGet(path) > static_cast<int64_t>(plat::kFileReadAllMax)) {
    r.refusal = "it cannot be read (" + plat::FileFailureText({"reading", HostText(path), std::strerror(EFBIG)}) + ")";
    return r;
  }
  plat::FileFailure f;
  plat::FileLastFailureTake(f);  // only this read's failure is its reason
  if (!plat::FileReadHead(path, kEnvUserOffset + EnvUserBlock.size, image)) {
    image.clear();
    r.unreadable = true;
    if (!plat::FileLastFailureTake(r.failure)) r.failure = {"reading", HostText(path), std::strerror(EIO), EIO};
    return r;
  }
  uint8_t header[kEnvHeaderSize];
  EnvHeaderMake(sizeof header, header);
  // Our header with a body cut short is a damaged file of ours.
  if (image.size() >= kEnvHeaderSize && image.size() < kEnvUserOffset &&
      std::memcmp(image.data(), header, sizeof header) == 0)
    r.refusal = "it is cut short at " + std::to_string(image.size()) + " bytes";
  return r;
}

}  // namespace

void EnvHeaderMake(size_t size, uint8_t* out) {
  if (!out || size == 0) return;
  std::memset(out, 0, size);
  const char* text = GameConfigGet().envHeaderText ? GameConfigGet().envHeaderText : "";
  const size_t len = std::strlen(text);
  if (len + 1 >= size) {
    if (size < 2) return;
    std::memcpy(out, text, size - 2);
    out[size - 2] = 0x1A;
    out[size - 1] = 0;
    return;
  }
  std::memcpy(out, text, len);
  out[len] = 0x1A;
}

bool EnvFieldsRead(std::span<const uint8_t> image, EnvFields& out) {
  if (image.size() < kEnvUserOffset) return false;
  uint8_t header[kEnvHeaderSize];
  EnvHeaderMake(sizeof header, header);
  if (std::memcmp(header, image.data(), sizeof header) != 0) return false;
  const uint8_t* body = image.data() + kEnvHeaderSize;
  for (size_t i = 0; i < kEnvFieldCount; ++i) out.*kOrder[i] = base::GetI32(body + 4 * i);
  return true;
}

EnvParseResult EnvParse(std::span<const uint8_t> image, EnvFields& out, std::span<uint8_t> userBlock) {
  EnvFields stored;
  if (!EnvFieldsRead(image, stored)) return EnvParseResult::Foreign;
  if (!userBlock.empty()) {
    // The block is read before the version test: the game's own version word
    // decides what it takes from a file of another version.
    const std::span<const uint8_t> rest = image.subspan(kEnvUserOffset);
    if (rest.size() >= userBlock.size())
      std::memcpy(userBlock.data(), rest.data(), userBlock.size());
    else
      std::memset(userBlock.data(), 0, userBlock.size());
  }
  if (stored.version != GameConfigGet().envVersion) return EnvParseResult::Version;
  out = stored;
  return EnvParseResult::Taken;
}

void EnvFieldsClamp(EnvFields& f) {
  f.messageSpeed = std::clamp(f.messageSpeed, 0, 2);
  f.ctrlSkip = f.ctrlSkip != 0 ? 1 : 0;
  f.autoWaitBase = std::clamp(f.autoWaitBase, 0, 5000);
  f.autoWaitChar = std::clamp(f.autoWaitChar, 0, 500);
  f.masterVolume = VolumeCap(f.masterVolume);
  f.bgmVolume = VolumeCap(f.bgmVolume);
  f.voiceVolume = VolumeCap(f.voiceVolume);
  f.seVolume = VolumeCap(f.seVolume);
  f.movieVolume = VolumeCap(f.movieVolume);
  f.bgmMode = std::clamp(f.bgmMode, 0, 2);
  f.voiceOff = std::clamp(f.voiceOff, 0, 1);
  f.seOff = std::clamp(f.seOff, 0, 1);
  f.cursorPosControl = f.cursorPosControl != 0 ? 1 : 0;
  f.saverMode = std::clamp(f.saverMode, 1, 3);
  // WheelMode and the window position are taken as stored.
}

std::vector<uint8_t> EnvImage(const EnvFields& f, std::span<const uint8_t> userBlock) {
  std::vector<uint8_t> image(kEnvUserOffset + userBlock.size(), 0);
  EnvHeaderMake(kEnvHeaderSize, image.data());
  for (size_t i = 0; i < kEnvFieldCount; ++i)
    base::Put32(image.data() + kEnvHeaderSize + 4 * i, static_cast<uint32_t>(f.*kOrder[i]));
  if (!userBlock.empty()) std::memcpy(image.data() + kEnvUserOffset, userBlock.data(), userBlock.size());
  return image;
}

std::string EnvPath() {
  if (!GameConfigGet().envFile || !*GameConfigGet().envFile) return {};
  const std::string folder =
      SysFolders.settingsFolder.empty() ? plat::SettingsFolderHost() + "/" : SysFolders.settingsFolder;
  return folder + GameConfigGet().envFile;
}

int32_t EnvLoad() {
  // Only this load may say the file was taken; a bit left over from elsewhere
  // would open the window at an unset position.
  SysFlags.fetch_and(~SYSF_ENVLOADED);
  EnvFields f;
  bool taken = false;
  const std::string path = EnvPath();
  g_envHeld.clear();
  int err = 0;
  // What stands under the name is looked at before any open: a pipe with no
  // writer would hold the start for ever.
  const plat::FileKind kind = path.empty() ? plat::FileKind::Missing : plat::FileKindGet(path, &err);
  constexpr char kWhat[] = "the settings file";
  constexpr char kThen[] = "the default settings apply";
  const std::string whatWords = base::SjisLiteral("設定ファイル");
  const std::string thenWords = base::SjisLiteral("既定の設定で始めます。");
  if (kind == plat::FileKind::Regular) {
    std::vector<uint8_t> image;
    const EnvRead r = EnvReadFile(path, image);
    if (r.unreadable) {
      UnreadableFileTell(kWhat, path, r.failure, kThen, whatWords, thenWords);
    } else if (!r.refusal.empty()) {
      if (!RefusedFileSetAside(kWhat, path, r.refusal, kThen)) g_envHeld = path;
    } else {
      taken = EnvParse(image, f, UserBlock()) == EnvParseResult::Taken;
    }
  } else if (kind != plat::FileKind::Missing) {
    const plat::FileFailure failure =
        kind == plat::FileKind::Unreadable
            ? plat::FileFailure{"looking at", HostText(path), std::strerror(err ? err : EIO), err ? err : EIO}
            : plat::FileFailure{"opening", HostText(path), plat::FileKindText(kind),
                                kind == plat::FileKind::Folder ? EISDIR : 0, kind};
    UnreadableFileTell(kWhat, path, failure, kThen, whatWords, thenWords);
  }
  if (!taken) {
    DefaultsSet();
    return 0;
  }
  EnvFieldsClamp(f);
  FieldsApply(f);
  SysFlags.fetch_or(SYSF_ENVLOADED);
  return 1;
}

int32_t EnvSave() {
  const std::string path = EnvPath();
  if (path.empty()) return 1;
  // What could not be read at the start may hold the player's settings.
  if (UnreadableFileHeld(HostText(path))) return 0;
  if (!g_envHeld.empty() && path == g_envHeld) {
    if (!RefusedFileRelease("the settings file", path)) return 0;
    g_envHeld.clear();
  }
  const std::span<uint8_t> block = UserBlock();
  // Through a temporary file: a failed write keeps the previous file whole.
  return plat::FileWriteAtomic(path, EnvImage(FieldsCurrent(), block)) ? 1 : 0;
}

std::string UnreadableReason(const plat::FileFailure& f) {
  if (f.kind != plat::FileKind::Regular) return std::string("it is ") + plat::FileKindText(f.kind) + ", not a file";
  return plat::FileFailureText(f);
}

void UnreadableFileTell(const std::string& what, const std::string& path, const plat::FileFailure& f,
                        const std::string& then, const std::string& whatWords, const std::string& thenWords) {
  const std::string host = HostText(path);
  const std::string reason = UnreadableReason(f);
  plat::ConsoleLineUtf8(what + " " + host + " cannot be read now (" + reason +
                        "): it is left as it is and not written over in this run, and " + then);
  for (UnreadableFileRec& r : g_unreadable)
    if (r.host == host) {
      r = {host, reason, whatWords, base::FileUnreadText(f.err, f.kind), thenWords};
      return;
    }
  g_unreadable.push_back({host, reason, whatWords, base::FileUnreadText(f.err, f.kind), thenWords});
}

bool UnreadableFileHeld(const std::string& host, std::string* reason) {
  for (const UnreadableFileRec& r : g_unreadable)
    if (r.host == host) {
      if (reason) *reason = r.reason;
      return true;
    }
  return false;
}

void UnreadableFilesBox(plat::Hwnd wnd) {
  if (g_unreadableTold >= g_unreadable.size()) return;
  std::string text =
      base::SjisLiteral("次のファイルが今は読めません。ファイルはそのまま残し、今回は書き込みません。\n");
  for (size_t i = g_unreadableTold; i < g_unreadable.size(); ++i) {
    const UnreadableFileRec& r = g_unreadable[i];
    text +=
        "\n" + r.whatWords + base::SjisLiteral("：") + plat::Utf8ToSjis(r.host) + "\n" + r.words + r.thenWords + "\n";
  }
  g_unreadableTold = g_unreadable.size();
  text += base::SjisLiteral("\n読めるようにしてから起動し直すと、元どおりに読み込みます。");
  // The file call's failure was told here: the box's echo must not add a stale one.
  plat::FileFailure stale;
  plat::FileLastFailureTake(stale);
  plat::MessageBox(wnd, text, GameConfigGet().title, plat::MB_ICONASTERISK);
}

std::string AsideName(const std::string& path) { return plat::FileAsideName(path); }

std::string FileSetAside(const std::string& path) { return plat::FileSetAside(path); }

bool RefusedFileSetAside(const std::string& what, const std::string& path, const std::string& why,
                         const std::string& then) {
  const std::string head = what + " " + HostText(path) + " was refused (" + why + ")";
  plat::FileFailure f;
  plat::FileLastFailureTake(f);
  const std::string kept = FileSetAside(path);
  if (!kept.empty()) {
    plat::ConsoleLineUtf8(head + ": it was kept as " + HostText(kept) + " and " + then);
    return true;
  }
  const std::string reason = plat::FileLastFailureTake(f) ? plat::FileFailureText(f)
                                                          : "every name up to " + HostText(path) + ".bad99 is taken";
  plat::ConsoleLineUtf8(head + " and could not be kept aside (" + reason +
                        "): it is left as it is and will not be written over, and " + then);
  return false;
}

bool RefusedFileRelease(const std::string& what, const std::string& path) {
  if (!plat::FileExists(path)) return true;
  const std::string kept = FileSetAside(path);
  if (kept.empty()) {
    // Without a rename to tell of, the caller's report would have no reason.
    if (AsideName(path).empty())
      plat::ConsoleLineUtf8(what + " " + HostText(path) + " is not written over: every name up to " + HostText(path) +
                            ".bad99 is taken");
    return false;
  }
  plat::ConsoleLineUtf8(what + " " + HostText(path) + " refused at the start was kept as " + HostText(kept));
  return true;
}

int32_t ScreenIsFull() { return FullScreenMonitor.load() != -1 ? 1 : 0; }
int32_t MessageSpeedGet() { return MessageSpeed.load(); }
int32_t CtrlSkipGet() { return CtrlSkipOption.load(); }
int32_t CursorCtrlGet() { return CursorPosControl.load(); }
int32_t WheelModeGet() { return WheelMode.load(); }
int32_t MasterVolumeGet() { return MasterVolume.load(); }
int32_t BGMVolumeGet() { return BGMVolume.load(); }
int32_t VoiceVolumeGet() { return VoiceVolume.load(); }
int32_t SEVolumeGet() { return SEVolume.load(); }
int32_t MovieVolumeGet() { return MovieVolume.load(); }
int32_t BGMModeGet() { return SoundAvailable.load() == 1 ? BGMMode.load() : -1; }
int32_t VoiceOffGet() { return SoundAvailable.load() == 1 ? VoiceOff.load() : -1; }
int32_t SEOffGet() { return SoundAvailable.load() == 1 ? SEOff.load() : -1; }

}  // namespace engine
