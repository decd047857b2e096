#include "engine/arcsearch.h"

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/datasearch.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/sysmem.h"
#include "engine/sysstate.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace engine {

DataArcSetsRec DataArcSets;

const char* const ArcSourcePath = "..\\user\\qx0sys\\qx0main";

namespace {

// The system's drive types, as the drive search orders them.
constexpr int DRIVE_NO_ROOT_DIR = 1;
constexpr int DRIVE_REMOVABLE = 2;
constexpr int DRIVE_FIXED = 3;
constexpr int DRIVE_REMOTE = 4;
constexpr int DRIVE_CDROM = 5;

int DriveTypeGet(char letter) {
  switch (plat::DriveKindGet(letter)) {
    case plat::DriveKind::Cdrom:
      return DRIVE_CDROM;
    case plat::DriveKind::Fixed:
      return DRIVE_FIXED;
    default:
      return DRIVE_NO_ROOT_DIR;
  }
}

// Replaces each "%s" of a Shift-JIS format by the next argument (nothing once
// they run out) and "%%" by "%"; anything else is copied as it stands, so a
// format never reads past its arguments.
std::string FormatS(const std::string& fmt, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    const auto c = static_cast<uint8_t>(fmt[i]);
    if (base::SjisIsLead(c) && i + 1 < fmt.size()) {
      out.append(fmt, i, 2);
      ++i;
      continue;
    }
    if (c == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == '%')) {
      if (fmt[i + 1] == '%') {
        out.push_back('%');
      } else if (arg != args.end()) {
        out += *arg++;
      }
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Reads the first n bytes of an archive's entry at offset, asking Retry /
// Cancel on each failure. False when the user gave up.
bool OwnerRead(plat::Hwnd wnd, const pack::Archive* archive, uint32_t offset, uint8_t* out, size_t n) {
  for (;;) {
    base::LibError err = base::LERR_NONE;
    int32_t site = 0;
    FILE* f = plat::FileOpen(archive->path, "rb");
    if (!f) {
      err = base::LERR_OPEN;
      site = kArcSiteOwnerOpen;
    } else if (!plat::FileSeek(f, offset, SEEK_SET)) {
      err = base::LERR_SEEK;
      site = kArcSiteOwnerSeek;
    } else {
      size_t got = 0;
      while (got < n) {
        const size_t r = std::fread(out + got, 1, n - got, f);
        if (r == 0) break;
        got += r;
      }
      // A short read is a failed read.
      if (got != n) {
        err = base::LERR_READ;
        site = kArcSiteOwnerRead;
      }
    }
    if (f) std::fclose(f);
    if (err == base::LERR_NONE) return true;
    if (!ErrorBoxRetryQuit(wnd, base::ErrorText(err), GameConfigGet().ownerFile, archive->path, site, -1, -1))
      return false;
  }
}

bool OwnerCheck(plat::Hwnd wnd, pack::Archive* archive) {
  if (!GameConfigGet().ownerFile || !*GameConfigGet().ownerFile) return true;
  char found[pack::kArcPathMax];
  uint32_t offset = 0, size = 0, timeLow = 0, timeHigh = 0;
  if (!pack::ArcFind(0, found, 0, "\\", 0, GameConfigGet().ownerFile, archive, &offset, &size, &timeLow, &timeHigh))
    return false;
  if (!GameConfigGet().ownerText || !*GameConfigGet().ownerText) return true;
  const size_t n = std::strlen(GameConfigGet().ownerText);
  if (size < n) return false;
  // Only the compared bytes are read: the stored size may be anything.
  plat::MemHandle h = plat::MemAlloc(plat::MEM_FIXED, n);
  auto* buf = h ? static_cast<uint8_t*>(plat::MemLock(h)) : nullptr;
  if (!buf) {
    if (h) plat::MemFree(h);
    base::ErrorBox(wnd, GameConfigGet().title.c_str(), base::EBOX_TEXT, kArcSiteOwnerMemory,
                   base::ErrorText(base::LERR_NOMEMORY));
    return false;
  }
  const bool ok = OwnerRead(wnd, archive, offset, buf, n) && std::memcmp(buf, GameConfigGet().ownerText, n) == 0;
  SysGlobalFreeAll(h);
  return ok;
}

// An engine path as the user knows it: its host path (Shift-JIS for the
// console line), or the path itself.
std::string HostOf(const std::string& path) {
  std::string host;
  return plat::PathToHost(path, host) ? plat::Utf8ToSjis(host) : path;
}

// What the search of one archive name met, said once each: a drive's DATA
// folder may be the program's own, tried again under another name. Main
// thread, start-up; DataArcSetOpen starts it anew for every name and round.
struct ArcSearchNotes {
  std::vector<std::string> told;  // host paths already named on stderr
  bool unreadable = false;        // a candidate is there but cannot be read
  plat::FileFailure failure;      // why (the first such candidate)
};
ArcSearchNotes g_notes;

// One hint line per host path and search.
void HintOnce(const std::string& host, const std::string& line) {
  for (const std::string& t : g_notes.told)
    if (t == host) return;
  g_notes.told.push_back(host);
  plat::ConsoleLine(line);
}

// Why a candidate that is there did not open: the file layer's failure (an
// open refused, a read error, anything but a regular file under the name),
// or, for a file whose first bytes read well, false: it is damaged or cut
// short.
bool ArcUnreadable(const std::string& path, plat::FileFailure& f) {
  if (plat::FileLastFailureTake(f)) return true;
  // A read the archive layer found short may have been a read error.
  std::vector<uint8_t> head;
  return !plat::FileReadHead(path, 16, head) && plat::FileLastFailureTake(f);
}

}  // namespace

void DataMissingHint(const std::string& name) {
  const uint32_t flags = SysFlags.load();
  std::string where = (flags & SYSF_DATADIR) ? HostOf(SysFolders.cmdDataFolder) + ", " : std::string();
  if (flags & SYSF_INSTALLDIR) where += HostOf(SysFolders.installDataFolder) + ", ";
  where += HostOf(SysFolders.programDataFolder);
  plat::ConsoleLine("hint: " + name + " was not found (looked in " + where +
                    " and on removable media); put the game's archives into FOLDER/DATA/ and start coralqz FOLDER");
}

int32_t DataArcCheck(plat::Hwnd wnd, const std::string& path, pack::Archive* archive) {
  if (!archive || path.empty() || !plat::FileExists(path)) return 0;
  plat::FileFailure f;
  plat::FileLastFailureTake(f);  // only this open's failure is its reason
  if (!pack::ArcOpen(path.c_str(), archive)) {
    const std::string host = HostOf(path);
    if (ArcUnreadable(path, f)) {
      if (!g_notes.unreadable) g_notes.failure = f;
      g_notes.unreadable = true;
      HintOnce(host, "hint: " + host + " is there but cannot be read (" +
                         (f.kind != plat::FileKind::Regular ? std::string("it is ") + plat::FileKindText(f.kind)
                                                            : plat::Utf8ToSjis(plat::FileFailureText(f))) +
                         ")");
    } else {
      HintOnce(host, "hint: " + host + " is not a readable pack archive (damaged or cut short?)");
    }
    return 0;
  }
  if (OwnerCheck(wnd, archive)) return 1;
  const std::string host = HostOf(path);
  HintOnce(host, "hint: " + host + " is not an archive of this game: its " + std::string(GameConfigGet().ownerFile) +
                     " is missing or does not begin with the game's identity text");
  pack::ArcClose(archive);
  return 0;
}

int32_t DataArcDriveSearch(plat::Hwnd wnd, const std::string& name, pack::Archive* archive) {
  uint32_t mask = 0;
  for (char l : plat::DriveLetters())
    if (l >= 'A' && l <= 'Z') mask |= 1u << (l - 'A');
  if (mask == 0) return 0;
  auto tryDrive = [&](int d) {
    const std::string path =
        std::string(1, static_cast<char>('A' + d)) + ":\\" + GameConfigGet().dataFolder + "\\" + name;
    if (DataArcCheck(wnd, path, archive)) return true;
    mask &= ~(1u << d);  // a failed drive is not tried again
    return false;
  };
  const int32_t def = CDDriveDefaultGet();
  if (def >= 0 && def < 26 && (mask & (1u << def)) && tryDrive(def)) return 1;
  constexpr int kPassType[4] = {DRIVE_CDROM, DRIVE_FIXED, DRIVE_REMOTE, DRIVE_REMOVABLE};
  for (int pass = 0; pass < 5; ++pass) {
    for (int d = 0; d < 26; ++d) {
      if (!(mask & (1u << d))) continue;
      if (pass < 4 && DriveTypeGet(static_cast<char>('A' + d)) != kPassType[pass]) continue;
      if (tryDrive(d)) return 1;
    }
  }
  return 0;
}

int32_t DataArcSetOpen(plat::Hwnd wnd, int32_t promptKind, int32_t count, const char* const* names, pack::ArcSet** out,
                       int32_t searchDrives, const char* promptFormat) {
  const uint32_t boxType = promptKind == ARC_PROMPT_ABORTIGNORE
                               ? plat::MB_ABORTRETRYIGNORE | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2
                               : plat::MB_RETRYCANCEL | plat::MB_ICONHAND;
  if (!out) return 0;
  *out = nullptr;
  if (count <= 0 || !names) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (!names[i]) return 0;
  pack::ArcSet* set = pack::ArcSetAlloc(count);
  if (!set) {
    const std::string text = "\n" + std::string(base::ErrorText(base::LERR_NOMEMORY)) + "\n\n[" + ArcSourcePath + "," +
                             std::to_string(kArcSiteSetMemory) + "]";
    plat::MessageBox(wnd, text, GameConfigGet().title, plat::MB_ICONHAND);
    return 0;
  }
  set->count = 0;
  const uint32_t flags = SysFlags.load();
  bool ignored = false;
  bool all = true;
  for (int32_t i = 0; i < count && all; ++i) {
    const std::string name = names[i];
    pack::Archive* rec = &set->archives[i];
    for (;;) {
      *rec = pack::Archive{};
      g_notes = {};
      if ((flags & SYSF_DATADIR) && DataArcCheck(wnd, SysFolders.cmdDataFolder + name, rec)) break;
      if ((flags & SYSF_INSTALLDIR) && DataArcCheck(wnd, SysFolders.installDataFolder + name, rec)) break;
      if (DataArcCheck(wnd, SysFolders.programDataFolder + name, rec)) break;
      if (searchDrives == 1 && DataArcDriveSearch(wnd, name, rec)) break;
      if (!promptFormat) {
        all = false;
        break;
      }
      // A file that is there but cannot be read is not a missing one: the
      // hint above said why, and the box says it in the player's words.
      std::string text = FormatS(promptFormat, {name});
      if (g_notes.unreadable) {
        text += base::SjisLiteral("\nファイルはありますが、読み取れません。") +
                base::FileUnreadText(g_notes.failure.err, g_notes.failure.kind);
      } else {
        DataMissingHint(name);
      }
      const int answer = plat::MessageBox(wnd, text, GameConfigGet().title, boxType);
      if (answer == plat::IDRETRY) continue;
      if (answer == plat::IDIGNORE) ignored = true;
      all = false;
      break;
    }
    if (all) set->count = i + 1;
  }
  if (!all) {
    pack::ArcSetClose(set);
    pack::ArcSetFree(set);
    return ignored ? 1 : 0;
  }
  pack::ArcSetBasePath(set, "\\");
  *out = set;
  return 1;
}

std::string DataArcPromptMake(int32_t promptKind, const std::string& kindWord) {
  const std::string cannotOpen = base::SjisLiteral("ファイルが開けません。\n");
  const std::string insertCd = base::SjisLiteral("ＣＤをセットしてください。\n");
  const std::string endsApp = base::SjisLiteral("を選ぶとアプリケーションを終了します。");
  std::string body;
  if (promptKind == ARC_PROMPT_ABORTIGNORE)
    body = FormatS(base::SjisLiteral("%s%s%s中止%s\n無視を選ぶと%s無しで実行します。"),
                   {kindWord, cannotOpen, insertCd, endsApp, kindWord});
  else
    body = FormatS(base::SjisLiteral("%s%s%sキャンセル%s"), {kindWord, cannotOpen, insertCd, endsApp});
  // A percent sign of the pieces must stay one when the name is filled in.
  std::string escaped;
  for (char c : body) {
    escaped.push_back(c);
    if (c == '%') escaped.push_back('%');
  }
  return escaped + "\n\nFILE : %s\n";
}

int32_t DataArcSetAllOpen(plat::Hwnd wnd) {
  struct SetRow {
    pack::ArcSet** set;
    int32_t kind;
    const char* word;  // UTF-8
  };
  static constexpr SetRow kRows[5] = {
      {&DataArcSets.scenarioArcSet, ARC_PROMPT_RETRYCANCEL, "シナリオ"},
      {&DataArcSets.graphicArcSet, ARC_PROMPT_RETRYCANCEL, "グラフィック"},
      {&DataArcSets.bgmArcSet, ARC_PROMPT_ABORTIGNORE, "ＢＧＭ"},
      {&DataArcSets.voiceArcSet, ARC_PROMPT_ABORTIGNORE, "音声"},
      {&DataArcSets.seArcSet, ARC_PROMPT_ABORTIGNORE, "ＳＥ"},
  };
  auto namesOf = [](const std::vector<std::string>& row) {
    std::vector<const char*> v;
    v.reserve(row.size());
    for (const auto& s : row) v.push_back(s.c_str());
    return v;
  };
  for (size_t i = 0; i < 5; ++i) {
    const std::vector<const char*> names = namesOf(GameConfigGet().arcList[i]);
    const std::string prompt = DataArcPromptMake(kRows[i].kind, plat::Utf8ToSjis(kRows[i].word));
    if (DataArcSetOpen(wnd, kRows[i].kind, static_cast<int32_t>(names.size()), names.data(), kRows[i].set, 1,
                       prompt.c_str()) != 1)
      return 0;
  }
  const std::vector<const char*> update = namesOf(GameConfigGet().arcList[5]);
  DataArcSetOpen(wnd, ARC_PROMPT_ABORTIGNORE, static_cast<int32_t>(update.size()), update.data(),
                 &DataArcSets.updateArcSet, 0, nullptr);
  if (DataArcSets.updateArcSet) pack::ArcPatchSetInstall(DataArcSets.updateArcSet);
  return 1;
}

void DataArcSetAllClose() {
  pack::ArcSetClose(DataArcSets.seArcSet);
  pack::ArcSetClose(DataArcSets.voiceArcSet);
  pack::ArcSetClose(DataArcSets.bgmArcSet);
  pack::ArcSetClose(DataArcSets.graphicArcSet);
  pack::ArcSetClose(DataArcSets.scenarioArcSet);
}

void DataArcSetAllFree() {
  pack::ArcPatchSetRelease();
  for (pack::ArcSet** s : {&DataArcSets.scenarioArcSet, &DataArcSets.graphicArcSet, &DataArcSets.bgmArcSet,
                           &DataArcSets.voiceArcSet, &DataArcSets.seArcSet, &DataArcSets.updateArcSet}) {
    pack::ArcSetClose(*s);
    pack::ArcSetFree(*s);
  }
  DataArcSets = {};
}

void DataArcSetsReset() {
  DataArcSetAllFree();
  g_notes = {};
}

}  // namespace engine
