// The program's saves on the headless back end, for scripts/kill-saves: the
// real save point, slot files and system save file in $CORALQZ_HOME, driven
// by a scenario instead of a player.
//
//   savekill save SCNDIR   saves without end (until killed): each pass takes
//                          a save point with word 0 = n and the title
//                          "KILL n", then saves it into slot 3, or (one pass
//                          in four) empties slot 4 and saves into it. Before
//                          and after each save it writes a line to stdout:
//                          "B n slot" and "E n slot result"; "C slot" before
//                          it empties slot 4.
//   savekill check SCNDIR LOG [lost]
//                          starts as the program does (the system save file,
//                          the start-up check), then lists and loads slots 3
//                          and 4: a listed "KILL n" must load with word 0 = n,
//                          and n must be the slot's last finished save or the
//                          save the kill cut off (from LOG, the save run's
//                          stdout). With "lost" the system save file was
//                          removed: the start takes its copy and tells so in
//                          one box. Prints "the copy was behind" when a kill
//                          fell between the file's write and its copy's.
//                          Exit 0 when all holds, 1 with the reasons.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/inputstate.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgtext.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/message_rig.h"
#include "exec/msgcmd.h"
#include "exec/sysdata.h"
#include "game/core/backlogring.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "gfx/glyph.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/headless/font_fake.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "scn/scn.h"
#include "scn_asm.h"
#include "support/gameconfig.h"

namespace {

using namespace game;

constexpr int32_t kSlotKept = 3, kSlotEmptied = 4;

bool g_check = false;
std::optional<int32_t> g_resumed;  // word 0 where a loaded save resumed

int32_t Word0() {
  int32_t v = 0;
  if (const uint8_t* d = scn::ScnDataArea()) std::memcpy(&v, d, 4);
  return v;
}

void Line(const std::string& s) {
  const std::string l = s + "\n";
  // Unbuffered: what was written before a kill is in the log.
  if (write(STDOUT_FILENO, l.data(), l.size()) < 0) std::exit(2);
}

// The save point's hook: the title carries word 0. When checking, the first
// save point after a load shows where the load resumed, and ends the run.
void Capture(plat::Hwnd wnd) {
  if (g_check) {
    g_resumed = Word0();
    scn::ScnDispatch(wnd, scn::SCNOP_END, 0, nullptr, scn::ScnRegisters());
    return;
  }
  std::snprintf(SaveTitle, kSaveTitleSize, "KILL %d", Word0());
  SaveStateCapture(wnd);
}

int32_t Save(plat::Hwnd wnd, int32_t) {
  const int32_t n = Word0();
  int32_t slot = kSlotKept;
  if (std::rand() % 4 == 0) {
    slot = kSlotEmptied;
    // Emptied the way a player cannot, but in a safe order: the index entry
    // first, so a kill in between leaves an empty slot.
    Line("C " + std::to_string(slot));
    exec::SaveSlotClear(wnd, slot);
    plat::FileDelete(SlotFilePath(slot));
  }
  Line("B " + std::to_string(n) + " " + std::to_string(slot));
  const int32_t r = SaveDataWrite(wnd, slot);
  Line("E " + std::to_string(n) + " " + std::to_string(slot) + " " + std::to_string(r));
  return r;
}

GameCommandServices ServicesMake() {
  GameCommandServices s{};
  s.saveStateCapture = Capture;
  s.saveStateRestore = SaveStateRestore;
  s.saveDataWrite = Save;
  s.saveDataLoad = SaveDataLoad;
  s.saveDataExists = SaveDataExists;
  s.saveSlotValid = SaveSlotValid;
  return s;
}
const GameCommandServices kServices = ServicesMake();

uint32_t Notify(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
  if (code == engine::NOTIFY_WAIT1_TICK || code == engine::NOTIFY_WAIT2_TICK) engine::ClickPut(engine::MOUSE_LEFT);
  return 0;
}

bool Scenario(const std::string& folder, const std::string& name, const std::string& text) {
  std::vector<uint8_t> image;
  std::string error;
  if (!qztool::ScnAssemble(".common 64\n" + text + "\nEND\n", name + ".TXT", image, error)) {
    std::fprintf(stderr, "savekill: %s\n", error.c_str());
    return false;
  }
  std::ofstream f(folder + "/" + name + ".QX2", std::ios::binary);
  f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(f);
}

int32_t Run(const char* name) {
  int32_t result = 0;
  return exec::ExRun(7, name, nullptr, &result);
}

// The game's save code as the program sets it up, with the system save file
// read from the settings folder.
bool Setup(const std::string& scn) {
  plat::BackendInstall(plat::HeadlessBackend());
  plat::headless::BoxScript({});
  engine::KeyMutex.store(plat::MutexCreate());
  engine::WheelMutex.store(plat::MutexCreate());
  qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
  static std::vector<engine::MessageWindow> windows;
  static gfx::GlyphFont* font = nullptr;
  if (!extest::MessageRigUp(windows, font)) return false;
  engine::VoiceOff = 1;
  engine::SEOff = 1;
  engine::MessageFlowInit();
  engine::NotifyHook = Notify;
  plat::DriveSet('Q', scn);
  exec::ScenarioLooseFolder = "Q:\\";
  GameCommandStateReset();
  GameStyleStateReset();
  SavePointReset();
  if (!TextRecordsInit()) return false;
  BacklogRingClear();
  GameFlow = FLOW_TITLE;
  GameCommandServiceTable = &kServices;
  GameCommandInstall();
  return exec::ExStartup() == 1 && exec::ExInit(7, 1, 64, 8, GameCommandHook.load(), 2048, 256, 2048, 0, 30, 168) == 1;
}

int SaveForever(const std::string& scn) {
  std::srand(static_cast<unsigned>(getpid()));
  if (!Scenario(scn, "SAVER", "67 16\nloop:\nADD word[0], 1\nMessageOut \"AB\"\n96 3\nJMP @loop\n") || !Setup(scn))
    return 2;
  Run("SAVER");
  return 2;
}

// What a slot may hold after the run the log tells of (on an empty settings
// folder): its last finished save, or the one a kill cut off; an emptied
// slot (or one never saved) holds kEmpty.
constexpr int32_t kEmpty = -1;
struct Expect {
  std::set<int32_t> may;
  std::optional<int32_t> cut;  // the save the kill cut off
  // Killed while emptying the slot, between its entry and its file: the
  // next start lists the file again, as a save without its summary.
  bool clearing = false;
};
Expect Expected(const std::string& log, int32_t slot) {
  std::set<int32_t> now{kEmpty};
  std::optional<int32_t> saving;  // the save begun and not ended
  bool clearing = false;
  std::ifstream f(log);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    char kind = 0;
    int32_t n = 0, s = 0, r = 0;
    if (!(in >> kind)) continue;
    if (kind == 'C' && in >> s && s == slot) clearing = true;
    if (kind == 'B' && in >> n >> s && s == slot) {
      if (clearing) now = {kEmpty};
      clearing = false;
      saving = n;
    }
    if (kind == 'E' && in >> n >> s >> r && s == slot) {
      saving.reset();
      if (r == 1) now = {n};
    }
  }
  if (clearing) now.insert(kEmpty);
  if (saving) now.insert(*saving);
  return {now, saving, clearing};
}

// The system save file and its copy: the same bytes, unless a kill fell
// between their writes.
bool CopyBehind() {
  const std::string sav = plat::SettingsFolderHost() + "/COQZ.SAV";
  std::ifstream a(sav, std::ios::binary), b(sav + ".bak", std::ios::binary);
  const std::string x((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  const std::string y((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  return x != y;
}

// lost: the system save file was removed after the kill; the start must
// take everything from its copy and tell the player once.
int Check(const std::string& scn, const std::string& log, bool lost) {
  g_check = true;
  if (!lost && CopyBehind()) std::printf("the copy was behind the system save file\n");
  if (!Scenario(scn, "LOAD", "95\n") || !Setup(scn)) return 2;
  std::vector<std::string> faults;
  plat::headless::BoxRecordsClear();
  SaveDataValidate(0);
  size_t told = 0;
  for (const plat::headless::BoxRecord& b : plat::headless::BoxRecords()) {
    const std::string text = plat::SjisToUtf8(b.text);
    if (lost && told++ == 0 && text.find("見つからなかったため、作り直しました") != std::string::npos &&
        text.find("控えから戻しました") != std::string::npos)
      continue;
    faults.push_back("start-up box: " + text);
  }
  if (lost && told == 0) faults.push_back("the lost system save file was not told");
  for (const std::string& name : plat::FolderList(plat::SettingsFolderHost()))
    if (name.find(".SAV.") != std::string::npos && name != "COQZ.SAV.bak")
      faults.push_back("left in the settings folder: " + name);
  for (const int32_t slot : {kSlotKept, kSlotEmptied}) {
    const Expect e = Expected(log, slot);
    const std::set<int32_t>& may = e.may;
    SaveSlotListing l;
    const std::string tag = "slot " + std::to_string(slot) + ": ";
    if (!SaveSlotListingGet(0, slot, l)) {
      std::printf("%sempty\n", tag.c_str());
      if (!may.count(kEmpty)) faults.push_back(tag + "listed empty, but its last save was finished");
      continue;
    }
    int32_t n = kEmpty;
    // A file listed again without its summary is known by where it resumes.
    const bool recovered = e.clearing && plat::SjisToUtf8(l.summary.title) == kSaveRecoveredTitle;
    if (!recovered && std::sscanf(l.summary.title, "KILL %d", &n) != 1)
      faults.push_back(tag + "title " + l.summary.title);
    if (!recovered && !may.count(n))
      faults.push_back(tag + "lists save " + std::to_string(n) + ", neither the old nor the new one");
    // Load it as the load screen does, and see where it resumes.
    if (!Scenario(scn, "LOADER", "97 " + std::to_string(slot) + "\n")) return 2;
    plat::headless::BoxRecordsClear();
    g_resumed.reset();
    GameFlow = FLOW_TITLE;
    Run("LOADER");
    if (GameFlow.load() != FLOW_LOAD) {
      faults.push_back(tag + "listed as " + std::to_string(n) + " but not loaded");
      continue;
    }
    {
      const uint32_t lock = scn::ScnLockTimed();
      std::memcpy(scn::ScnDataArea(), SaveLoadedVars(), std::min<uint32_t>(scn::ScnDataAreaSize(), 64));
      scn::ScnUnlock(lock);
    }
    Run("LOAD");
    if (recovered && g_resumed) {
      n = *g_resumed;
      if (!may.count(n)) faults.push_back(tag + "a recovered save resumes at " + std::to_string(n));
    }
    if (!g_resumed || *g_resumed != n)
      faults.push_back(tag + "listed as " + std::to_string(n) + ", resumed at " +
                       (g_resumed ? std::to_string(*g_resumed) : std::string("nothing")));
    for (const plat::headless::BoxRecord& b : plat::headless::BoxRecords())
      faults.push_back(tag + "load box: " + plat::SjisToUtf8(b.text));
    std::printf("%sKILL %d loads%s\n", tag.c_str(), n, e.cut == n ? " (the save the kill cut off)" : "");
  }
  for (const std::string& f : faults) std::printf("FAULT %s\n", f.c_str());
  return faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && !std::strcmp(argv[1], "save")) return SaveForever(argv[2]);
  if (argc >= 4 && !std::strcmp(argv[1], "check"))
    return Check(argv[2], argv[3], argc >= 5 && !std::strcmp(argv[4], "lost"));
  std::fprintf(stderr, "usage: savekill save SCNDIR | savekill check SCNDIR LOG [lost]\n");
  return 2;
}
