/*
 * Connects the scenario VM to the engine: it sets the executor up and down, runs scenarios and
 * answers what the VM hands out. ExInit registers ExScnCallback, which looks up whether an
 * instruction was read before, passes the code to the hook or to ExCommandDispatch, and marks the
 * instruction read on success. The dispatcher separates requests, such as loading a file, from
 * instructions; these may give way to a click's jump, run a table handler or go back to the VM.
 * ExRun brackets a run with ExRunPrepare and ExRunCleanup, whose commands take the same path but
 * cannot be interrupted by clicks.
 */
#include "exec/exec.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/dataload.h"
#include "engine/dialogs.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/inputstate.h"
#include "engine/sysstate.h"
#include "engine/wait.h"
#include "exec/bgcmd.h"
#include "exec/command.h"
#include "exec/exstate.h"
#include "exec/filedlg.h"
#include "exec/msgcmd.h"
#include "exec/readlog.h"
#include "exec/report.h"
#include "exec/rescmd.h"
#include "exec/selcmd.h"
#include "exec/sprtcmd.h"
#include "exec/sysdata.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "snd/mix.h"

namespace exec {

namespace {

// Report sites.
constexpr int32_t kSiteScnInit = 16323, kSiteSysAlloc = 16350, kSiteSysLock = 16355;
constexpr int32_t kSiteWindow = 16426, kSiteRun = 16538;
constexpr int32_t kSiteDrive = 15075, kSiteDlgAlloc = 15102, kSiteDlgLock = 15107;
constexpr int32_t kSiteDlgOpen = 15118, kSiteDlgSeek = 15125, kSiteDlgRead = 15132;

const std::string& Sj(const char* utf8) { return base::SjisLiteral(utf8); }

bool Ended() { return scn::ScnIsEnd() != 0; }
// Either flag makes ExScnCallback put END in place of further commands until the VM has ended.
bool Stopping() { return engine::SysQuitFlag.load() == 1 || engine::SysAbortFlag.load() == 1; }

int32_t RunEnd(plat::Hwnd wnd, int32_t* regs) { return scn::ScnExecOp(wnd, scn::SCNOP_END, 0, nullptr, regs); }

// Issues an executor command as if the scenario had, so it passes the callback.
int32_t Issue(plat::Hwnd wnd, ExCommand code, int32_t count = 0, scn::ScnOperand* ops = nullptr) {
  return ExIssueInternal(wnd, static_cast<int32_t>(code), count, ops, scn::ScnRegisters());
}

// Internal commands in progress (scene thread only); they nest.
int32_t g_internalDepth = 0;

// Builds an operand that no scenario supplied, for the jumps and commands issued from here.
scn::ScnOperand WholeWord(uint8_t kind, int32_t value) {
  return scn::ScnOperand{static_cast<uint8_t>(kind | 7), value, 0};
}

// ---- scenario loading ------------------------------------------------------

const char* Loose() { return ScenarioLooseFolder.empty() ? nullptr : ScenarioLooseFolder.c_str(); }

// "." "SEL(" text ")": the text inside the outer pair, nested pairs kept.
std::string SelText(const char* p) {
  // p stands behind the opening bracket, so depth starts at 1: A(1)B)C gives A(1)B. Without a
  // closing bracket the rest is taken, up to 510 bytes and without splitting a two-byte character.
  std::string out;
  int depth = 1;
  while (*p && out.size() < 510) {
    const size_t n = base::SjisCharLen(p);
    if (n == 0) break;
    if (n == 1) {
      if (*p == '(') ++depth;
      if (*p == ')' && --depth == 0) break;
    } else if (out.size() + 2 > 510) {
      break;
    }
    out.append(p, n);
    p += n;
  }
  return out;
}

void RequestName(scn::ScnLoadRequest* req, const std::string& name) {
  base::StrCopyN(req->name, name.c_str(), sizeof req->name);
}

// The request is filled only after the load has succeeded. LoadDialog passes a null loose folder
// once the user has agreed to the archive.
int32_t LoadFrom(plat::Hwnd wnd, scn::ScnLoadRequest* req, const std::string& name, const char* loose) {
  plat::MemHandle h = 0;
  uint32_t size = 0, lo = 0, hi = 0;
  if (!engine::DataFileLoad(wnd, 0, &h, &size, &lo, &hi, name.c_str(), kScenarioExt, engine::DataArcSets.scenarioArcSet,
                            loose, kScenarioKind))
    return 0;
  req->image = h;
  req->fileTimeLow = lo;
  req->fileTimeHigh = hi;
  RequestName(req, name);
  return 1;
}

// Reads a file chosen in the dialog into the request. 1 loaded, 0 go to the
// archive question, -1 ask again.
int32_t ReadChosen(plat::Hwnd wnd, scn::ScnLoadRequest* req, const std::string& path) {
  uint32_t lo = 0, hi = 0;
  // A file whose time or size cannot be had raises no box here; the caller goes on to the archive
  // question.
  if (!FileTimeGet(path.c_str(), &lo, &hi)) return 0;
  const int64_t size = plat::FileSizeGet(path);
  if (size < 0 || size > 0x7FFFFFFF) return 0;
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, static_cast<size_t>(size));
  if (!h) {
    ExSysErrorBox(wnd, kSiteDlgAlloc, ExSourcePath, base::ErrorText(base::LERR_NOMEMORY));
    return 0;
  }
  uint8_t* p = static_cast<uint8_t*>(plat::MemLock(h));
  if (!p) {
    plat::MemFree(h);
    ExSysErrorBox(wnd, kSiteDlgLock, ExSourcePath, base::ErrorText(base::LERR_MEMLOCK));
    return 0;
  }
  // The error is only noted while the guard is held. Its box comes after the release, so the lock
  // does not wait for the user.
  base::LibError err = base::LERR_NONE;
  int32_t site = 0;
  {
    snd::MixFileGuard lock;
    FILE* f = plat::FileOpen(path, "rb");
    if (!f) {
      err = base::LERR_OPEN;
      site = kSiteDlgOpen;
    } else {
      if (!plat::FileSeek(f, 0, SEEK_SET)) {
        err = base::LERR_SEEK;
        site = kSiteDlgSeek;
      } else if (size && std::fread(p, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        err = base::LERR_READ;
        site = kSiteDlgRead;
      }
      std::fclose(f);
    }
  }
  if (err != base::LERR_NONE) {
    base::GlobalFreeAll(h);
    // Retry becomes -1, which opens the file dialog again; quitting it becomes 0.
    return engine::ErrorBoxRetryQuit(wnd, base::ErrorText(err), path.c_str(), "", site, -1, -1) ? -1 : 0;
  }
  plat::MemUnlock(h);
  // The name kept: without extension, relative to the loose folder when
  // inside it, else the bare file name.
  std::string keep = path;
  const char* slash = base::SjisStrRChr(keep.c_str(), '\\');
  const char* dot = base::SjisStrRChr(keep.c_str(), '.');
  // A dot counts as the start of an extension only behind the last backslash, so Q:\V1.0\A stays
  // whole.
  if (dot && (!slash || dot > slash)) keep.resize(static_cast<size_t>(dot - keep.c_str()));
  // Inside the folder only at a folder boundary: Q:\SCN does not hold Q:\SCNX\A.
  const std::string& loose = ScenarioLooseFolder;
  if (!loose.empty() && keep.size() > loose.size() &&
      base::SjisStrNICmp(keep.c_str(), loose.c_str(), loose.size()) == 0 &&
      (base::SjisEndsWith(loose.c_str(), '\\') || keep[loose.size()] == '\\')) {
    keep = keep.substr(loose.size());
  } else if (const char* s = base::SjisStrRChr(keep.c_str(), '\\')) {
    keep = s + 1;
  }
  // From here on the request holds the image, unlocked; the paths that failed above have freed it
  // themselves.
  req->image = h;
  req->fileTimeLow = lo;
  req->fileTimeHigh = hi;
  RequestName(req, keep);
  return 1;
}

// Repeats until a file is loaded (1) or the user agrees to end the application (0). Each round
// starts again from the name asked for, not from the last choice.
int32_t LoadDialog(plat::Hwnd wnd, scn::ScnLoadRequest* req, std::string name) {
  for (;;) {
    // The file dialog, in the loose folder of the scenario's own folder.
    std::string drive, folder, file = name;
    if (file.size() >= 2 && file[1] == ':' && !base::SjisIsLead(file[0])) {
      drive = file.substr(0, 2);
      file = file.substr(2);
      char text[1024];
      std::snprintf(text, sizeof text, "%s[%s]\n\n",
                    Sj("シナリオファイルの指定でドライブ文字は無視されます。\n\n").c_str(), name.c_str());
      ExScnErrorTextBox(wnd, kSiteDrive, text);
    }
    if (const char* s = base::SjisStrRChr(file.c_str(), '\\')) {
      folder = file.substr(0, static_cast<size_t>(s - file.c_str()) + 1);
      file = s + 1;
    }
    // Tested after the folder is split off, so a dot in a folder name does not pass for an
    // extension.
    const char* dot = base::SjisStrRChr(file.c_str(), '.');
    if (!dot) file += kScenarioExt;
    char dir[512];
    // A name without a folder opens the dialog where the last one was left.
    base::StrCopyN(dir, ExDialogFolder.c_str(), sizeof dir);
    if (!folder.empty()) {
      std::string base = ScenarioLooseFolder.empty() ? engine::SysFolders.programFolder : ScenarioLooseFolder;
      if (folder[0] != '\\' && !base.empty() && !base::SjisEndsWith(base.c_str(), '\\')) base += "\\";
      if (folder[0] == '\\' && base::SjisEndsWith(base.c_str(), '\\')) folder.erase(0, 1);
      base::StrCopyN(dir, (base + folder).c_str(), sizeof dir);
    }
    char chosen[256] = {};
    // The filter is a list of text and pattern pairs, each string closed by a zero and the list by
    // one more. The zeros are added as std::string pieces because a plain literal would end at the
    // first.
    const std::string filter = Sj("シナリオファイル (*.QX2)") + std::string(1, '\0') + "*.QX2" + std::string(1, '\0') +
                               Sj("全てのファイル (*.*)") + std::string(1, '\0') + "*.*" + std::string(2, '\0');
    int32_t got =
        FileSelectDialog(wnd, chosen, file.c_str(), dir, kScenarioExt + 1, "File Select", 0x1804, filter.c_str());
    if (got) {
      ExDialogFolder = dir;
      const int32_t r = ReadChosen(wnd, req, chosen);
      if (r == 1) return 1;
      // The file could not be read and the user wants another try, so the archive question is
      // skipped.
      if (r == -1) continue;
    }
    // Nothing chosen: from the archive when the user agrees, or give up.
    if (engine::DataFileLoad(wnd, engine::DFL_QUIET | engine::DFL_EXIST, nullptr, nullptr, nullptr, nullptr,
                             name.c_str(), kScenarioExt, engine::DataArcSets.scenarioArcSet, nullptr, kScenarioKind) &&
        plat::MessageBox(wnd, Sj("\n書庫内のシナリオファイルを実行しますか？\n\n"), engine::GameConfigGet().title,
                         plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) {
      // If this load fails as well, control falls to the question whether to end, and a refusal
      // there starts the next round.
      if (LoadFrom(wnd, req, name, nullptr)) return 1;
    }
    if (plat::MessageBox(wnd,
                         Sj("\nシナリオファイルを読み込めないと\nアプリケーションの続行が出来なくなります。\n\n終了して"
                            "よろしいですか\n\n"),
                         engine::GameConfigGet().title, plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES)
      return 0;
  }
}

// Answers the VM's wish for a scenario file. The names .SEL(text) and .SELECT ask for the file
// dialog, which opens in debug mode only; elsewhere .SEL(A) just loads A. An ordinary name that
// fails to load also leads to the dialog in debug mode and returns 0 otherwise.
int32_t LoadRequest(plat::Hwnd wnd, scn::ScnLoadRequest* req) {
  if (!req) return 0;
  // Cleared first, so a failed request does not keep an old handle.
  req->image = 0;
  char asked[512];
  {
    char tmp[scn::SCN_NAME_SIZE + 1];
    // The name may fill its field without a closing zero, so it is copied and closed here before
    // string functions see it.
    std::memcpy(tmp, req->name, scn::SCN_NAME_SIZE);
    tmp[scn::SCN_NAME_SIZE] = 0;
    base::StrCopyN(asked, tmp, sizeof asked);
  }
  std::string name = asked;
  bool dialog = false;
  if (asked[0] == '.' && base::SjisStrNICmp(asked + 1, "SEL(", 4) == 0) {
    // Skips the five characters of .SEL( to reach the text.
    name = SelText(asked + 5);
    dialog = true;
  } else if (base::SjisStrICmp(asked, ".SELECT") == 0) {
    name.clear();
    dialog = true;
  }
  const bool debug = (engine::SysFlags.load() & engine::SYSF_DEBUG) != 0;
  if (dialog && debug) return LoadDialog(wnd, req, name);
  if (LoadFrom(wnd, req, name, Loose())) return 1;
  if (!debug) return 0;
  return LoadDialog(wnd, req, name);
}

// ---- requests ----------------------------------------------------------------

int32_t Request(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t*) {
  switch (code) {
    case scn::SCN_CB_ERROR:
      // For this request count carries the error code, not a number of operands.
      ExScnErrorCodeBox(wnd, count);
      return 1;
    case scn::SCN_CB_HALT: {
      static const char* const kHlt = "HLT が呼ばれました。";
      // HLT without an operand shows the bare text; with one, its value goes into the box too.
      if (count <= 0 || !ops) {
        ExScnInfoBox(wnd, Sj(kHlt).c_str());
        return 1;
      }
      int32_t v = 0;
      if (!scn::ScnOperandGet(&v, &ops[0])) {
        ExScnErrorBox(wnd);
        return 0;
      }
      ExScnInfoCodeBox(wnd, v, Sj(kHlt).c_str());
      return 1;
    }
    case scn::SCN_CB_LOAD:
      return LoadRequest(wnd, scn::ScnCbLoadRequest(ops));
    case scn::SCN_CB_SELECT: {
      // A notice names the file that now runs, and its times and instruction count pick the read
      // log entry. Without a notice no file is selected, so nothing more is marked as read.
      if (const scn::ScnSelectNotice* n = scn::ScnCbSelectNotice(ops)) {
        char file[scn::SCN_NAME_SIZE + 1];
        std::memcpy(file, n->fileName, scn::SCN_NAME_SIZE);
        file[scn::SCN_NAME_SIZE] = 0;
        ReadLogSelect(file, n->fileTimeLow, n->fileTimeHigh, n->instrCount);
      } else {
        ReadLogSelect(nullptr, 0, 0, 0);
      }
      SelectStateReset(wnd);
      return 1;
    }
    case scn::SCN_CB_UNDEFINED:
      // The run goes on after an undefined command.
      ExScnErrorTextBox(wnd, count, Sj("未定義の命令が呼ばれました。\nコードはコマンドコードです。").c_str());
      return 1;
    default:  // SCN_CB_EXTEND, SCN_CB_WRITE: nothing to do
      return 1;
  }
}

// Interrupt labels: a latched click jumps to its label instead of carrying
// out the instruction in hand.
bool Interrupt(plat::Hwnd wnd, int32_t* regs, int32_t& result) {
  // No second jump starts while InterruptPc holds a position, and commands issued internally are
  // not replaced.
  if (InterruptPc != -1 || g_internalDepth > 0) return false;
  int32_t label = -1;
  // The left label has precedence. The right click is looked at only when the left one did not
  // fire and a right label is set.
  if (LClickLabel != -1 && (engine::LClickJumpFlag.load() == 1 || engine::SkipCheck() == 1)) {
    engine::InputClear(engine::INPUT_LJUMP);
    label = LClickLabel;
  } else if (RClickLabel != -1 && engine::ClickJumpTake(engine::MOUSE_RIGHT)) {
    label = RClickLabel;
  } else {
    return false;
  }
  // Must be stored before the jump is dispatched: it keeps the place of the replaced instruction,
  // which the jump would change. The jump also passes ExScnCallback and comes back to Interrupt,
  // where the value set here stops it from jumping again.
  InterruptPc = scn::ScnGetLastPc();
  scn::ScnOperand op = WholeWord(scn::SCN_OP_LABEL, label);
  result = scn::ScnDispatch(wnd, scn::SCNOP_JMP, 1, &op, regs);
  return true;
}

}  // namespace

// ---- life cycle ----------------------------------------------------------------

int32_t ExStartup() {
  // State is cleared before the read log is set up, and the game's hook comes last, so it finds
  // both done. A failed read log ends the start-up without calling the hook.
  ExSessionReset();
  SysDataReset();
  BodyStateReset();
  SelectListsReset();
  SelectStateReset(0);
  BGFlagFree();
  ReadLogStateReset();
  if (!ReadLogInit()) return 0;
  GameProc game = GameStartupHook.load();
  return game ? game() : 1;
}

int32_t ExShutdown(plat::Hwnd) {
  // Saved before ReadLogRelease below. The answer handed back is that of the save, or -1 when the
  // table is empty and there was nothing to save.
  const int32_t written = ReadLogTable().empty() ? -1 : ReadLogSave();
  ReadLogRelease(0);
  ResourceFreeAll();
  ExMessageFontsCollect(true);
  if (GameProc game = GameShutdownHook.load()) game();
  return written;
}

int32_t ExSaveBounded(plat::Hwnd) {
  // The system save needs nothing here: it is written through at each change.
  plat::MutexGuard lock(ExMutex, kExMutexWait);
  // Gives up with 0 when the lock is not had within kExMutexWait, so a caller is not held up
  // without end. Unlike ExShutdown it releases nothing.
  if (!lock.Locked()) return 0;
  return ReadLogTable().empty() ? -1 : ReadLogSave();
}

// Sets up the VM first, then the system data area, then runs the start-up scenario if one is
// configured. Each failure shows its box and returns 0 without going on to the next step.
int32_t ExInit(plat::Hwnd wnd, int32_t isaMinor, uint32_t commonSize, uint32_t callDepth, scn::ScnCallbackProc hook,
               uint32_t flagBitsB, uint32_t sysVarCount, uint32_t flagBitsA, uint32_t byteAreaSize, uint32_t slotCount,
               uint32_t slotPayload) {
  // The minor number fills the low 16 bits: 2 gives 0x30002, and -1 counts as 0.
  const int32_t version = isaMinor == -1 ? 0x30000 : (0x30000 | (isaMinor & 0xFFFF));
  // When set, the hook is called by ExScnCallback in place of ExCommandDispatch; null selects the
  // dispatcher.
  ExCommandHook = hook;
  engine::ScenarioAboutTextSet(nullptr);
  if (!scn::ScnInit(version, commonSize, callDepth, ExScnCallback)) {
    ExSysErrorBox(wnd, kSiteScnInit, ExSourcePath, scn::ScnErrorText(scn::ScnLastError()));
    return 0;
  }
  SysDataLayout layout;
  base::GlobalFreeAll(SysData);
  // Zeroed at once, so a failure in the layout or the allocation does not leave the freed handle
  // behind. This also lets ExInit be called again.
  SysData = 0;
  if (!SysDataLayoutMake(flagBitsA, flagBitsB, sysVarCount, byteAreaSize, slotCount, slotPayload, layout) ||
      !(SysData = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, layout.size))) {
    ExSysErrorBox(wnd, kSiteSysAlloc, ExSourcePath, base::ErrorText(base::LERR_NOMEMORY));
    return 0;
  }
  // Taken over only once the area exists, so the sizes belong to the block that SysData holds.
  SysDataSizes = layout;
  uint8_t* area = static_cast<uint8_t*>(plat::MemLock(SysData));
  if (!area) {
    ExSysErrorBox(wnd, kSiteSysLock, ExSourcePath, base::ErrorText(base::LERR_MEMLOCK));
    return 0;
  }
  SysDataRead(wnd, area);
  plat::MemUnlock(SysData);
  ExDialogFolder = ScenarioLooseFolder.empty() ? engine::SysFolders.programFolder : ScenarioLooseFolder;
  // LoadDialog copies this into a buffer of 512 bytes, which leaves 511 for the text.
  if (ExDialogFolder.size() > 511) ExDialogFolder.resize(base::SjisFitLen(ExDialogFolder.c_str(), 511));
  // Having no start-up scenario counts as success. When there is one, its own result value is
  // dropped and only the run's return counts.
  if (engine::GameConfigGet().startupScenario.empty()) return 1;
  int32_t result = 0;
  return scn::ScnRun(wnd, engine::GameConfigGet().startupScenario.c_str(), nullptr, &result) == 1 ? 1 : 0;
}

// Readies windows, skipping and buffers for one run. Anything but 1 makes ExRun report the failure
// and leave the scenario out.
int32_t ExRunPrepare(plat::Hwnd wnd) {
  if (ExDefaultWindow == 0) {
    ExDefaultWindowOwned = 0;
    // Without message windows in the engine there is no default window to make.
    if (MessageCreateProc create = MessageCreateHook.load()) {
      const MessageCreateArgs args{0,
                                   0,
                                   MSGKIND_MAIN,
                                   ExMessageTextColor,
                                   ExMessageBackColor,
                                   ExMessageRect[0],
                                   ExMessageRect[1],
                                   ExMessageRect[2],
                                   ExMessageRect[3],
                                   reinterpret_cast<intptr_t>(ExMessageFont()),
                                   ExMessageBackPlate};
      const uint32_t id = create(wnd, args);
      if (!id) {
        ExSysErrorBox(wnd, kSiteWindow, ExSourcePath, base::ErrorText(base::LERR_RESOURCE));
        return 0;
      }
      ExDefaultWindow = id;
      // Remembers that this run made the window, so ExRun deletes it afterwards.
      ExDefaultWindowOwned = id;
    }
  } else {
    // A default window that already exists belongs to someone else and outlives the run.
    ExDefaultWindowOwned = 0;
  }
  SkipRunReset();
  MultiDMBufferClear();
  if (SysSkipEnableSetProc set = SysSkipEnableSetHook.load()) set(wnd, 0);
  engine::InputSkipEnableSet(1);
  BGFlagEnabled = 0;
  GameWndProc game = GameRunPrepareHook.load();
  return game ? game(wnd) : 1;
}

// Clears the scene after a run, with ScreenHold as the first command and Transition as the last.
// The answers of the steps between are ignored; only that of Transition decides the return value.
int32_t ExRunCleanup(plat::Hwnd wnd) {
  Issue(wnd, ExCommand::ScreenHold);
  if (GameWndProc game = GameRunCleanupHook.load()) game(wnd);
  Issue(wnd, ExCommand::MessageOff);
  if (BGNameSetProc bg = BGNameSetHook.load()) bg(wnd, DefaultBGPosCode, DefaultBGName.c_str(), 0);
  Issue(wnd, ExCommand::ColorFilter);
  Issue(wnd, ExCommand::ColorTableOff);
  Issue(wnd, ExCommand::TransformRelease);
  Body.BodyCurrent = 0;
  Body.BodyCurrentName.clear();
  MultiDMBufferClear();
  if (SprtReleaseOwnerProc release = SprtReleaseOwnerHook.load()) release(wnd, 0, -1);
  if (BitmapCollectProc collect = BitmapCollectHook.load()) collect();
  SoundPreparedFreeProc freeSound = SoundPreparedFreeHook.load();
  // Each slot is emptied even when no hook is there to free its sound, so no later run sees an old
  // number.
  for (uint32_t& slot : SEPreloadSlots) {
    if (slot && freeSound) freeSound(slot);
    slot = 0;
  }
  if (SoundStopAllProc stop = SoundStopAllHook.load()) stop(0);
  BodyStateReset();
  scn::ScnOperand ops[2] = {WholeWord(scn::SCN_OP_IMM, 0),
                            WholeWord(scn::SCN_OP_IMM, engine::GameConfigGet().runEndTime)};
  return Issue(wnd, ExCommand::Transition, 2, ops) == 1 ? 1 : 0;
}

// Runs one scenario from preparation to clean-up and returns the VM's answer. The clean-up also
// follows a failed preparation, and its own answer does not change the return value.
int32_t ExRun(plat::Hwnd wnd, const char* scenario, const char* label, int32_t* result) {
  int32_t r = 0;
  if (ExRunPrepare(wnd) == 1) {
    r = scn::ScnRun(wnd, scenario, label, result);
  } else {
    ExSysErrorBox(wnd, kSiteRun, ExSourcePath, Sj("シナリオデコーダの初期化ができませんでした。").c_str());
    if (result) *result = 0;
  }
  // A run stopped by an error sends no end notice: forget its file, so the
  // clean-up's commands do not mark its last instruction as read.
  ReadLogSelect(nullptr, 0, 0, 0);
  // Must come before the clean-up: with the flag set and the VM not ended, ExScnCallback would
  // turn the clean-up's commands into END. SysQuitFlag is left as it is.
  engine::SysAbortFlag = 0;
  ExRunCleanup(wnd);
  // Comes after the clean-up, whose commands may still need the window. Both variables are zeroed
  // even without a delete hook, so the next ExRunPrepare makes a new one.
  if (ExDefaultWindowOwned && ExDefaultWindow) {
    if (MessageDeleteProc del = MessageDeleteHook.load()) del(wnd, ExDefaultWindow);
    ExDefaultWindowOwned = 0;
    ExDefaultWindow = 0;
  }
  return r;
}

// ---- callback and dispatcher -------------------------------------------------

int32_t ExScnCallback(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (Stopping() && !Ended()) {
    // A file is not loaded once the run is being abandoned; END in its place
    // would hand the VM a request answered without a file.
    if (code == scn::SCN_CB_LOAD) return 0;
    return RunEnd(wnd, regs);
  }
  // Taken before the command runs, because a jump or a change of file would move both; they are
  // used again at the end to mark the instruction.
  int32_t entry = -1, pc = -1;
  {
    plat::MutexGuard lock(ExMutex, kExMutexWait);
    if (!scn::ScnIsRequest(code)) {
      entry = ReadLogSelected();
      pc = scn::ScnGetLastPc();
      ExCurrentRead = ReadLogIsRead(entry, pc);
    } else {
      // Requests have no place in the read log, so they count as unread, and entry and pc stay -1.
      ExCurrentRead = 0;
    }
  }
  if (!scn::ScnIsRequest(code)) SkipStateUpdate(wnd);
  scn::ScnCallbackProc hook = ExCommandHook.load();
  // Runs with the guard above released, so a long command does not hold the lock.
  const int32_t result = hook ? hook(wnd, code, count, ops, regs) : ExCommandDispatch(wnd, code, count, ops, regs);
  // Asked a second time because the flags may have been set while the command was running.
  if (Stopping() && !Ended()) return RunEnd(wnd, regs);
  if (result != 1) return result;
  // An instruction counts as read once it has succeeded.
  if (!Ended() && entry != -1 && pc != -1) ReadLogMark(entry, pc);
  return result;
}

int32_t ExIssueInternal(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Counts through a destructor, so the depth falls again however the function is left. While it
  // is above 0, Interrupt does nothing; otherwise a click during ExRunCleanup could replace a
  // clean-up command with a jump into the scenario.
  struct Depth {
    Depth() { ++g_internalDepth; }
    ~Depth() { --g_internalDepth; }
  } depth;
  return scn::ScnDispatch(wnd, code, count, ops, regs);
}

int32_t ExCommandDispatch(intptr_t wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Requests are answers the VM waits for, not instructions: a click never
  // replaces them with a jump.
  if (!scn::ScnIsRequest(code)) {
    int32_t jumped = 0;
    // The jump's result stands in for that of the replaced instruction, whose handler is not
    // called.
    if (Interrupt(wnd, regs, jumped)) return jumped;
  } else {
    return Request(wnd, code, count, ops, regs);
  }
  if (const ExCommandEntry* e = ExCommandFind(code)) {
    if (e->handler) return ExCommandRun(*e, wnd, code, count, ops, regs);
    // Not built yet: the VM reports it as it reports any unknown command.
  }
  // Codes without a handler end here, among them the VM's own instructions such as the jump that
  // Interrupt sends.
  return scn::ScnExecOp(wnd, code, count, ops, regs);
}

}  // namespace exec
