// The settings file EnvFile ("COQZ.ENV" in the settings folder) and the small
// getters through which the game reads the settings.
//
// File layout (little-endian, fields back to back, 104 bytes plus the game's
// block): a 32-byte header (EnvHeaderMake), the version word (EnvVersion),
// then window x, window y, MessageSpeed, CtrlSkipOption, AutoWaitBase,
// AutoWaitChar, MasterVolume, BGMVolume, VoiceVolume, SEVolume, MovieVolume,
// BGMMode, VoiceOff, SEOff, CursorPosControl, WheelMode, SaverMode (32-bit
// each), then the game's block (EnvUserBlock) copied without looking into it.
//
// EnvLoad and EnvSave run on the main thread while no other engine thread
// exists (before the window, after the message loop). The getters read plain
// words without a lock from any thread.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/rect.h"
#include "platform/file.h"
#include "platform/window.h"

namespace engine {

// ---- the file layout --------------------------------------------------------

constexpr size_t kEnvHeaderSize = 32;
constexpr size_t kEnvFieldCount = 18;  // the version word and the 17 settings
constexpr size_t kEnvBodySize = kEnvFieldCount * 4;
constexpr size_t kEnvUserOffset = kEnvHeaderSize + kEnvBodySize;  // 104

// ---- the settings -----------------------------------------------------------

// Window position in window mode (left and top are stored in the file); kept
// by WM_CREATE, WM_CLOSE and the switch to full screen.
extern Rect WindowRect;
// 0 slow, 1 fast, 2 no wait.
extern std::atomic<int32_t> MessageSpeed;
// Auto-advance waits: base (0..5000 ms) and per full-width character (0..500 ms).
extern std::atomic<int32_t> AutoWaitBase;
extern std::atomic<int32_t> AutoWaitChar;
// Volumes 0..15.
extern std::atomic<int32_t> MasterVolume;
extern std::atomic<int32_t> BGMVolume;
extern std::atomic<int32_t> VoiceVolume;
extern std::atomic<int32_t> SEVolume;
extern std::atomic<int32_t> MovieVolume;
// 0 on, 1 silent while a voice plays, 2 off.
extern std::atomic<int32_t> BGMMode;
// 1 = that sound type is switched off.
extern std::atomic<int32_t> VoiceOff;
extern std::atomic<int32_t> SEOff;
// Screen-saver mode 1..3 (1 at start).
extern std::atomic<int32_t> SaverMode;
// CtrlSkipOption and CursorPosControl: engine/sysstate.h; WheelMode: engine/wait.h.

// The block the game registers before EnvLoad (null / 0 = none). It must stay
// valid until EnvSave.
struct EnvBlock {
  void* address = nullptr;
  uint32_t size = 0;
};
extern EnvBlock EnvUserBlock;

// The words above as one group, the settings: their start values from the
// program's start, replaced by EnvLoad at start-up; changed afterwards by the
// menu and the option dialogs on the main thread (the volumes also by the
// scenario's sound commands on the scene thread), stored by EnvSave at exit.
// EnvUserBlock is the game's registration for the same span. EnvSettingsReset
// puts the start values back and forgets a refused file that EnvLoad left
// where it was and the files that could not be read (tests, the program's
// reset between runs; no engine thread may run).
constexpr int32_t kEnvVolumeStart = 15;
#define ENV_SETTINGS(X)             \
  X(WindowRect, (Rect{0, 0, 0, 0})) \
  X(MessageSpeed, 0)                \
  X(AutoWaitBase, 500)              \
  X(AutoWaitChar, 50)               \
  X(MasterVolume, kEnvVolumeStart)  \
  X(BGMVolume, kEnvVolumeStart)     \
  X(VoiceVolume, kEnvVolumeStart)   \
  X(SEVolume, kEnvVolumeStart)      \
  X(MovieVolume, kEnvVolumeStart)   \
  X(BGMMode, 0)                     \
  X(VoiceOff, 0)                    \
  X(SEOff, 0)                       \
  X(SaverMode, 1)                   \
  X(EnvUserBlock, EnvBlock{})
void EnvSettingsReset();

// ---- the file ---------------------------------------------------------------

// Fills size bytes with the header: EnvHeaderText, one byte 0x1A, zero bytes.
// When the text and 0x1A would fill size bytes or more, the first size bytes
// of the text are taken with byte size - 2 = 0x1A and byte size - 1 = 0.
void EnvHeaderMake(size_t size, uint8_t* out);

// The engine's fields as stored, in file order.
struct EnvFields {
  int32_t version = 0;
  int32_t windowX = 0, windowY = 0;
  int32_t messageSpeed = 0, ctrlSkip = 0, autoWaitBase = 0, autoWaitChar = 0;
  int32_t masterVolume = 0, bgmVolume = 0, voiceVolume = 0, seVolume = 0, movieVolume = 0;
  int32_t bgmMode = 0, voiceOff = 0, seOff = 0, cursorPosControl = 0, wheelMode = 0, saverMode = 0;
};

// What EnvParse found.
enum class EnvParseResult {
  Foreign,  // other header or a body shorter than 72 bytes: nothing is taken
  Version,  // good header and body, other version: only the game's block is taken
  Taken,    // the engine's fields and the game's block are taken
};

// The stored fields (the version word included) of an image whose header
// matches and whose body is whole; false, leaving out alone, otherwise.
bool EnvFieldsRead(std::span<const uint8_t> image, EnvFields& out);
// Reads an image of the file. With a matching header and a full body the
// fields are stored into out and the image's block is copied into userBlock;
// when the image holds fewer than userBlock.size() bytes behind the body the
// block is zeroed instead. Foreign leaves out and userBlock alone.
EnvParseResult EnvParse(std::span<const uint8_t> image, EnvFields& out, std::span<uint8_t> userBlock);
// Brings stored values into range (see EnvLoad).
void EnvFieldsClamp(EnvFields& f);
// The file image of the fields (version as given) and the block.
std::vector<uint8_t> EnvImage(const EnvFields& f, std::span<const uint8_t> userBlock);

// The path of the settings file: SysFolders.settingsFolder + EnvFile, or the
// platform's settings folder while start-up has set none; empty without an
// EnvFile.
std::string EnvPath();

// 1 when the engine's fields were taken from the file (SYSF_ENVLOADED set),
// else 0 with the defaults in force. A missing or foreign file (another
// header, another version) is no error. A file that cannot be read now (a
// failed open or read, or anything but a regular file under the name, looked
// at before any open) is left where it is and told (UnreadableFileTell): the
// defaults apply and nothing is written over it in this run. A file larger
// than plat::kFileReadAllMax, or whose header matches but whose body is cut
// short, is refused and set aside (RefusedFileSetAside). The game's block is
// taken from any file whose header and body are whole, whatever its version.
int32_t EnvLoad();
// 1 when the whole file was written (or no settings file is configured),
// else 0 with the old file left as it was. Not reported. A file that could
// not be read at the load is not written over (0). A refused file that could
// not be set aside at the load is set aside first (RefusedFileRelease) and,
// while it cannot be, not written over (0).
int32_t EnvSave();

// ---- files that cannot be read now ---------------------------------------------
// A file of the settings folder that could not be read at this start (a
// failed open or read, no permission, a folder or a pipe in its place) is not
// a damaged one: it keeps its name and its bytes, and nothing is written over
// it in this run. Main thread; the record is the settings' group
// (EnvSettingsReset forgets it).

// Says on stderr: "WHAT HOST cannot be read now (REASON): it is left as it is
// and not written over in this run, and THEN"; and keeps it for the start's
// box (UnreadableFilesBox; whatWords and thenWords are its Shift-JIS words)
// and for UnreadableFileHeld.
void UnreadableFileTell(const std::string& what, const std::string& path, const plat::FileFailure& f,
                        const std::string& then, const std::string& whatWords, const std::string& thenWords);
// Whether the file at host path `host` could not be read at this start;
// reason gets why (the stderr words).
bool UnreadableFileHeld(const std::string& host, std::string* reason = nullptr);
// The reason of a failure record for stderr: "it is a pipe, not a file" for
// what stands under the name, else "what HOST: reason".
std::string UnreadableReason(const plat::FileFailure& f);
// One box (information) naming every file told since the last box, with what
// stands in its place or why it cannot be read, in the player's words;
// nothing when none was told.
void UnreadableFilesBox(plat::Hwnd wnd);

// ---- refused files of the settings folder ------------------------------------
// A file of the settings folder that cannot be read or is damaged may still
// hold what the player kept: it is moved out of the way before anything
// replaces it, by a rename only (a copy of a failing or huge file would fail,
// or cost its size), as plat::FileSetAside does. Main thread only.

// plat::FileAsideName.
std::string AsideName(const std::string& path);
// plat::FileSetAside by a rename only; the name it went to, empty when it
// could not be moved (after a failed rename the file layer's failure record
// says why).
std::string FileSetAside(const std::string& path);
// FileSetAside of a refused file, said on stderr with the host paths: "WHAT
// HOST was refused (WHY): it was kept as KEPT and THEN", or, when it could not
// be moved, that it is left as it is and will not be written over. True when
// it was moved.
bool RefusedFileSetAside(const std::string& what, const std::string& path, const std::string& why,
                         const std::string& then);
// Whether a refused file that could not be moved aside may be written over
// now: true when it is gone or was moved aside now (and said); false when it
// still cannot be moved (the failure record of the rename stays for the
// caller to tell).
bool RefusedFileRelease(const std::string& what, const std::string& path);

// ---- getters (no lock) ------------------------------------------------------

// 1 when FullScreenMonitor is not -1.
int32_t ScreenIsFull();
int32_t MessageSpeedGet();
int32_t CtrlSkipGet();
int32_t CursorCtrlGet();
int32_t WheelModeGet();
int32_t MasterVolumeGet();
int32_t BGMVolumeGet();
int32_t VoiceVolumeGet();
int32_t SEVolumeGet();
int32_t MovieVolumeGet();
// -1 while SoundAvailable is not 1 (no sound output).
int32_t BGMModeGet();
int32_t VoiceOffGet();
int32_t SEOffGet();

}  // namespace engine
