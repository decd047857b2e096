/*
 * Collects the helpers the engine modules share: error boxes, the debug-log ring, data file
 * search, key reads, rectangle hits, random numbers, pointer control and text widening. The error
 * boxes build their text from the fixed strings and a site-code-subcode triple, then pass through
 * one routine that counts open boxes in ErrorBoxUp. The key readers work under KeyMutex and
 * consume what they report, so a second read of the same press finds nothing. The file search
 * tries folders first and falls back to the drives.
 */
#include "engine/util.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/inputstate.h"
#include "engine/sysstate.h"
#include "platform/clock.h"
#include "platform/kvstore.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "snd/mix.h"

namespace engine {

std::atomic<int32_t> ErrorBoxUp{0};
std::atomic<DebugLogRingData*> DebugLogRing{nullptr};
std::atomic<plat::Mutex*> DebugLogMutex{nullptr};
std::array<std::atomic<plat::Cursor>, kSysCursorSlots> SysCursorTable{};
std::atomic<plat::Cursor> CurrentCursor{0};

namespace {

// Fixed texts, kept in UTF-8 here and converted to Shift-JIS once.
struct Texts {
  std::string captionTail = plat::Utf8ToSjis(" エラー");
  std::string quitNote = plat::Utf8ToSjis("キャンセルを選ぶとアプリケーションを終了します。");
  std::string mmError = plat::Utf8ToSjis("マルチメディアシステムのエラーです。");
  std::string playError = plat::Utf8ToSjis("サウンドファイルの再生エラーです。");
  std::string bgmPlay = plat::Utf8ToSjis("BGMファイルの再生でエラーが起こりました。");
  std::string bgmRead = plat::Utf8ToSjis("BGMファイルの読み込みでエラーが起こりました。");
  std::string voicePlay = plat::Utf8ToSjis("VOICEファイルの再生でエラーが起こりました。");
  std::string voiceRead = plat::Utf8ToSjis("VOICEファイルの読み込みでエラーが起こりました。");
  std::string offTail = plat::Utf8ToSjis(" を OFF にします。");
};

// Built on the first call, so the conversion does not depend on the order in which static objects
// are initialised.
const Texts& T() {
  static const Texts t;
  return t;
}

// Constructing a std::string from a null pointer is undefined, so null becomes an empty text here.
std::string S(const char* s) { return s ? std::string(s) : std::string(); }

std::string Caption() { return Title + T().captionTail; }

// Counts the box as up for as long as it is shown.
int ShowBox(plat::Hwnd wnd, const std::string& text, uint32_t style) {
  // A counter rather than a flag: with two boxes open at once it stays above 0 until the second
  // one closes. The sound activation handlers ignore focus changes for that long.
  ErrorBoxUp.fetch_add(1);
  int r = plat::MessageBox(wnd, text, Caption(), style);
  ErrorBoxUp.fetch_sub(1);
  return r;
}

std::string MixerText(int32_t code, int32_t result) {
  const char* t = snd::MixErrorText(code, static_cast<uint32_t>(result));
  return t ? t : "";
}

// Code 1 reports a playback error and adds the mixer's own text for subCode; other codes report a
// read error and name the file. Both end with the triple and the path, for example 12-1-7(path).
// The box has no choice to make, so the command that switches the sound type off is posted however
// it was closed.
void SoundOffBox(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code, int32_t subCode,
                 const std::string& playText, const std::string& readText, const char* type, uint32_t menuId) {
  std::string triple = ErrorTriple(site, code, subCode) + "(" + S(path) + ")\n";
  std::string text;
  if (code == 1)
    text = playText + "\n" + T().mmError + "\n\n" + MixerText(code, subCode) + "\n\n" + type + T().offTail + "\n\n" +
           triple;
  else
    text = readText + "\nFILE : " + S(fileName) + "\n" + type + T().offTail + "\n\n" + triple;
  ShowBox(wnd, text, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  plat::PostMainMessage(WM_COMMAND, static_cast<intptr_t>(menuId), 0);
}

bool KeyIndexOk(int32_t vk) { return vk >= 0 && vk < 256; }

// Reads one key entry under KeyMutex; a non-zero answer consumes the key.
template <typename F>
int32_t KeyRead(int32_t vk, F value) {
  // An index out of range and a lock not obtained both answer 0, which callers cannot tell from a
  // key that was not pressed.
  if (!KeyIndexOk(vk)) return 0;
  plat::MutexGuard g(KeyMutex.load(), KEY_MUTEX_WAIT);
  if (!g.Locked()) return 0;
  size_t i = static_cast<size_t>(vk);
  int32_t v = value(i);
  // A hit clears the key in all three tables, within the same hold as the read, so a press
  // arriving in between is not lost. After KeyTrigGet has answered non-zero, KeyCountGet for that
  // key gives 0 until it is pressed again. An answer of 0 leaves the other tables alone.
  if (v != 0) KeyTrigTable[i] = KeyCountTable[i] = KeyShiftCountTable[i] = 0;
  return v;
}

// Right and bottom are exclusive: in a rectangle from 0 to 640, x = 639 hits and x = 640 does not.
bool RectHas(const Rect& r, int32_t x, int32_t y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }
// One edge of -1 is enough to mark the end, so a list searched forwards cannot hold a real
// rectangle with an edge at -1.
bool RectIsEnd(const Rect& r) { return r.left == -1 || r.top == -1 || r.right == -1 || r.bottom == -1; }

}  // namespace

std::string ErrorTriple(int32_t site, int32_t code, int32_t subCode) {
  // Three 32-bit numbers of up to 11 characters, two dashes and the terminator need 36 bytes, so
  // 48 hold the longest triple.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d-%d-%d", site, code, subCode);
  return buf;
}

int32_t ErrorBoxRetryQuit(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail,
                          int32_t site, int32_t code, int32_t subCode) {
  std::string text = S(message) + "\nFILE: " + S(fileName) + "\n(" + S(detail) + ")\n\n" + T().quitNote + "\n\n" +
                     ErrorTriple(site, code, subCode) + "\n";
  // Whatever is not a retry counts as quitting. The flag is set before the close message is
  // posted, so loops that test it can end without waiting for the message to be handled.
  if (ShowBox(wnd, text, plat::MB_RETRYCANCEL | plat::MB_ICONHAND) == plat::IDRETRY) return 1;
  SysQuitFlag.store(1);
  plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
  return 0;
}

int32_t ErrorBoxRetry(plat::Hwnd wnd, const char* message, const char* fileName, const char* detail, int32_t site,
                      int32_t code, int32_t subCode) {
  std::string text =
      S(message) + "\nFILE: " + S(fileName) + "\n(" + S(detail) + ")\n\n" + ErrorTriple(site, code, subCode) + "\n";
  // Unlike ErrorBoxRetryQuit, cancelling here leaves the program running; the caller acts on the
  // 0.
  return ShowBox(wnd, text, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION) == plat::IDRETRY ? 1 : 0;
}

// Asks only whether to retry and switches nothing off; BGMErrorOff and VoiceErrorOff are the ones
// that do.
int32_t SoundErrorBox(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                      int32_t subCode) {
  std::string tail = "FILE: " + S(fileName) + "\n(" + S(path) + ")\n\n" + ErrorTriple(site, code, subCode) + "\n";
  std::string text = code == 1 ? T().mmError + "\n\n" + MixerText(code, subCode) + "\n\n" + tail
                               : T().playError + "\n\n" + tail;
  return ShowBox(wnd, text, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION) == plat::IDRETRY ? 1 : 0;
}

void BGMErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                 int32_t subCode) {
  SoundOffBox(wnd, fileName, path, site, code, subCode, T().bgmPlay, T().bgmRead, "BGM", IDM_BGM_OFF);
}

void VoiceErrorOff(plat::Hwnd wnd, const char* fileName, const char* path, int32_t site, int32_t code,
                   int32_t subCode) {
  SoundOffBox(wnd, fileName, path, site, code, subCode, T().voicePlay, T().voiceRead, "VOICE", IDM_VOICE_OFF);
}

// --- Debug-log ring ---

void DebugLogRingCreate() {
  // Mutex and ring are made separately, each when missing. After DebugLogRingFree the old mutex is
  // still there, and this call adds just a new zeroed ring.
  if (!DebugLogMutex.load()) DebugLogMutex.store(plat::MutexCreate(false));
  if (DebugLogRing.load()) return;
  DebugLogRing.store(new DebugLogRingData{});
}

void DebugLogRingFree() {
  // Loggers take the ring only under the mutex: once it is held here, none is
  // still writing the old ring, and later ones find none. The mutex stays, for
  // loggers on other threads that come after.
  DebugLogRingData* ring = DebugLogRing.exchange(nullptr);
  plat::Mutex* m = DebugLogMutex.load();
  plat::MutexGuard g(m, 1000);
  if (g.Locked() || !m) delete ring;  // else a logger may still hold it: keep it
}

void DebugLogPut(const char* text) {
  if (!(SysFlags.load() & SYSF_DEBUGLOG)) return;
  plat::Mutex* m = DebugLogMutex.load();
  // Without a mutex the ring is written unguarded; a time-out goes on too.
  std::optional<plat::MutexGuard> g;
  if (m) g.emplace(m, 1000);
  // Loaded after the wait for the mutex, so a ring that DebugLogRingFree removed in the meantime
  // is seen as null.
  DebugLogRingData* ring = DebugLogRing.load();
  if (!ring) return;
  uint32_t n = ring->next & 0xFF;
  char* line = ring->line[n];
  size_t len = text ? std::strlen(text) : 0;
  // Longer texts are cut to 255 bytes, which leaves room for the terminator in a 256-byte line.
  if (len > 255) len = 255;
  if (len) std::memcpy(line, text, len);
  line[len] = 0;
  ring->next = (n + 1) & 0xFF;
  ring->flags |= 1;
}

// --- Files and drives ---

int32_t FileExist(const std::string& path) { return !path.empty() && plat::FileExists(path) ? 1 : 0; }

const char* const CDDefaultDriveKey = "System\\CurrentControlSet\\control\\MediaResources\\mci\\cdaudio";
const char* const CDDefaultDriveName = "Default Drive";

// Returns the drive as 0 for A to 25 for Z, or -1. The stored number counts CD drives, not
// letters: with C a hard disk, D and E CD drives and a setting of 1, D uses up the count and E is
// returned as 4. A number past the last CD drive gives -1.
int32_t CDDriveDefaultGet() {
  const std::string letters = plat::DriveLetters();
  if (letters.empty()) return -1;
  uint32_t ordinal = 0;  // a missing setting names the first CD drive
  if (!plat::KvGetInt(CDDefaultDriveKey, CDDefaultDriveName, ordinal)) ordinal = 0;
  for (char l : letters) {
    if (l < 'A' || l > 'Z' || plat::DriveKindGet(l) != plat::DriveKind::Cdrom) continue;
    if (ordinal == 0) return l - 'A';
    --ordinal;
  }
  return -1;
}

// Looks in the data folder of each drive: the default CD drive first, then the other CD drives,
// then the remaining drives. outPath is written on a hit and left alone otherwise.
int32_t DataFileSearchDrive(std::string& outPath, const std::string& name) {
  std::string letters = plat::DriveLetters();
  if (letters.empty()) return 0;
  auto tryDrive = [&](char letter) {
    std::string p = std::string(1, letter) + ":\\" + DataFolder + "\\" + name;
    if (!FileExist(p)) return false;
    outPath = p;
    return true;
  };
  int32_t def = CDDriveDefaultGet();
  char defLetter = 0;
  if (def >= 0 && def < 26) {
    char l = static_cast<char>('A' + def);
    if (letters.find(l) != std::string::npos) {
      defLetter = l;
      if (tryDrive(l)) return 1;
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (char l : letters) {
      // The default drive was tried above; asking it again would only repeat the access.
      if (l == defLetter) continue;
      bool cd = plat::DriveKindGet(l) == plat::DriveKind::Cdrom;
      // Pass 0 lets the CD drives through, pass 1 the others.
      if (cd != (pass == 0)) continue;
      if (tryDrive(l)) return 1;
    }
  }
  return 0;
}

int32_t DataFileSearch(std::string& outPath, const std::string& name) {
  uint32_t flags = SysFlags.load();
  auto tryFolder = [&](const std::string& folder) {
    if (folder.empty()) return false;
    // Folder and name are joined as they stand, so a folder must end in its separator.
    std::string p = folder + name;
    if (!FileExist(p)) return false;
    outPath = p;
    return true;
  };
  // The order sets the priority: a file in the command line's folder hides one of the same name in
  // the install folder, the program's own folder or on a drive. The first two count only while
  // their flag bit is set.
  if ((flags & SYSF_DATADIR) && tryFolder(CmdDataFolder)) return 1;
  if ((flags & SYSF_INSTALLDIR) && tryFolder(InstallDataFolder)) return 1;
  if (tryFolder(ProgramDataFolder)) return 1;
  if (DataFileSearchDrive(outPath, name)) return 1;
  // Callers get an empty path on failure, not one left from an earlier search.
  outPath.clear();
  return 0;
}

// --- Key tables ---

int32_t KeyTrigGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) { return static_cast<int32_t>(KeyTrigTable[i]); });
}

int32_t KeyCountGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) { return static_cast<int32_t>(KeyCountTable[i]); });
}

int32_t KeyShiftCountGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) { return static_cast<int32_t>(KeyShiftCountTable[i]); });
}

int32_t KeyTotalCountGet(int32_t vk) {
  return KeyRead(vk, [](size_t i) {
    int32_t n = KeyCountTable[i] + KeyShiftCountTable[i];
    // The sum is capped at 255: counts of 200 and 100 give 255.
    return n > 255 ? 255 : n;
  });
}

namespace {
// Takes no lock itself; its callers deal with KeyMutex.
void KeyTablesZero() {
  KeyTrigTable.fill(0);
  KeyCountTable.fill(0);
  KeyShiftCountTable.fill(0);
  KeyAnyFlag = 0;
}
}  // namespace

int32_t KeyAnyGet() {
  plat::MutexGuard g(KeyMutex.load(), KEY_MUTEX_WAIT);
  if (!g.Locked()) return 0;
  int32_t any = static_cast<int32_t>(KeyAnyFlag & 1);
  // Wipes every key's entries along with the flag, so presses not yet read through the single-key
  // getters are dropped too.
  KeyTablesZero();
  return any;
}

void KeyClear() {
  plat::MutexGuard g(KeyMutex.load(), KEY_MUTEX_WAIT);
  KeyTablesZero();
}

// --- Memory ---

void SysGlobalFreeAll(plat::MemHandle h) { base::GlobalFreeAll(h); }

// --- Rectangle hits ---

int32_t RectListHit(const Rect* rects, int32_t count, int32_t x, int32_t y) {
  return RectListHitEnable(rects, count, x, y, nullptr);
}

int32_t RectListHitEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable) {
  if (!rects) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // The end marker is tested before the enable byte, so a disabled marker still ends the list.
    // Where rectangles overlap, the lowest enabled index wins.
    if (RectIsEnd(rects[i])) return -1;
    if (enable && enable[i] == 0) continue;
    if (RectHas(rects[i], x, y)) return i;
  }
  return -1;
}

int32_t RectListHitLast(const Rect* rects, int32_t count, int32_t x, int32_t y) {
  return RectListHitLastEnable(rects, count, x, y, nullptr);
}

int32_t RectListHitLastEnable(const Rect* rects, int32_t count, int32_t x, int32_t y, const uint8_t* enable) {
  if (!rects) return -1;
  // Runs from the end, so the highest enabled index wins on overlap. No end marker is looked for
  // here, so count must be the list's real length.
  for (int32_t i = count - 1; i >= 0; --i) {
    if (enable && enable[i] == 0) continue;
    if (RectHas(rects[i], x, y)) return i;
  }
  return -1;
}

// --- Random and time ---

void RandomStir() {
  // Draws and discards 0 to 99 numbers, depending on the clock: a tick of 12345 gives 123, and so
  // 23 draws.
  uint32_t n = (plat::TickCount() / 100) % 100;
  for (uint32_t i = 0; i < n; ++i) plat::Rand();
}

int32_t RandomGet(int32_t n) {
  // Keeps the remainder below from dividing by zero.
  if (n == 0) return 0;
  return plat::Rand() % n;
}

// Unsigned subtraction carries over a wrap of the counter: from 0xFFFFFFF0 to 0x10 it gives 32.
uint32_t TickPassed(uint32_t start) { return plat::TickCount() - start; }
uint32_t TickDiff(uint32_t t1, uint32_t t2) { return t2 - t1; }

// --- Cursor and pointer ---

plat::Cursor CursorSet(plat::Hwnd, plat::Cursor cursor) {
  // The message carries no cursor, so the new one has to be in CurrentCursor before it is posted.
  plat::Cursor old = CurrentCursor.exchange(cursor);
  plat::PostMainMessage(SYSMSG_CURSOR_SET, 0, 0);
  return old;
}

int32_t MouseWarp(plat::Hwnd wnd, int32_t x, int32_t y) {
  // 0 means the option is off. Past this point the answer is 1 even when the pointer stays put
  // because the window is minimised or the point lies outside the client area.
  if (CursorPosControl.load() != 1) return 0;
  if (plat::WindowIconic(wnd)) return 1;
  // Turns a stage point into a client point: x = 700 with ScrollX at 100 is 600 in the window.
  int32_t cx = x - ScrollX.load();
  int32_t cy = y - ScrollY.load();
  int32_t w = 0, h = 0;
  if (!plat::WindowClientSize(wnd, w, h)) return 1;
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) return 1;
  plat::CursorPosSet(wnd, cx, cy);
  return 1;
}

// --- Text ---

char* ZenkakuConvert(char* dst, size_t dstSize, const char* src) {
  if (!dst || dstSize == 0) return dst;
  size_t o = 0;
  auto put2 = [&](uint8_t a, uint8_t b) {
    // Writes both bytes or neither and keeps one byte for the terminator: in a buffer of 5 a
    // second pair still fits at offset 2, a third does not.
    if (o + 2 >= dstSize) return false;
    dst[o++] = static_cast<char>(a);
    dst[o++] = static_cast<char>(b);
    return true;
  };
  for (const uint8_t* s = reinterpret_cast<const uint8_t*>(src ? src : ""); *s;) {
    uint8_t c = *s;
    if (base::SjisIsLead(c)) {
      if (s[1] == 0) {
        // A lead byte at the end is copied alone.
        if (o + 1 >= dstSize) break;
        dst[o++] = static_cast<char>(c);
        break;
      }
      if (!put2(c, s[1])) break;
      s += 2;
      continue;
    }
    bool ok;
    // Full-width digits and capitals lie 31 above their ASCII codes in the second byte, small
    // letters 32: '0' (0x30) becomes 0x82 0x4F, 'A' (0x41) 0x82 0x60 and 'a' (0x61) 0x82 0x81.
    // Other single bytes except the space, punctuation for example, are copied unchanged.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
      ok = put2(0x82, static_cast<uint8_t>(c + 31));
    else if (c >= 'a' && c <= 'z')
      ok = put2(0x82, static_cast<uint8_t>(c + 32));
    else if (c == ' ')
      ok = put2(0x81, 0x40);
    else if (o + 1 < dstSize) {
      dst[o++] = static_cast<char>(c);
      ok = true;
    } else
      ok = false;
    if (!ok) break;
    ++s;
  }
  // Each write above left room for this byte, so a text cut short by a full buffer is terminated
  // as well.
  dst[o] = 0;
  return dst;
}

// --- Wheel driver ---

plat::Hwnd WheelMsgInit(uint32_t* rollMsg, uint32_t* supportMsg, uint32_t* linesMsg, int32_t* supported,
                        int32_t* scrollLines) {
  // Reports that there is no wheel driver: message numbers of 0, no support, 3 lines per notch and
  // no window. Each output may be null.
  if (rollMsg) *rollMsg = 0;
  if (supportMsg) *supportMsg = 0;
  if (linesMsg) *linesMsg = 0;
  if (supported) *supported = 0;
  if (scrollLines) *scrollLines = 3;
  return 0;
}

}  // namespace engine
