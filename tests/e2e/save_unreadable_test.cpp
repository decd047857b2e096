// The assembled program with saves in three slots, whose list, its copy or
// one slot file cannot be read at a start: a refused open (EACCES), a failed
// read (EIO), a pipe with a writer that never writes, or a folder under the
// name. The start finishes; nothing is renamed or cleared; a load of the
// unreadable slot is refused with its reason; and the next start that can
// read it lists every save whole, with its title, date and play time, and
// loads it where it was taken, the flags and variables as before. Then the
// cases of a list rescue: a copy that fell behind a newer slot file, a
// recovered save saved again, a slot file cut short, and what stderr says
// came from where.
//
// The saves are made once for the suite; each case starts from them and
// needs only the start-up check and a load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "demo_player.h"
#include "exec/sysdata.h"
#include "game/core/gamecore.h"
#include "game/save/saveslot.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "program_reset.h"
#include "scn/run.h"
#include "support/testutil.h"

#ifndef QZ_BUILD_DIR
#error "QZ_BUILD_DIR names the build folder that holds the demo data set"
#endif

namespace {

using qztest::DemoFolder;
using qztest::InSettings;
using qztest::SlotName;

namespace hl = plat::headless;
namespace fs = std::filesystem;

// The saves: slot, as the screen shows it (page, row).
struct SlotAt {
  int32_t page, row;
  int32_t Slot() const { return page * 5 + row; }
};
constexpr SlotAt kSlots[] = {{0, 1}, {2, 3}, {4, 0}};

// A listed save in one line: date, title, play time, style and actions.
std::string Said(const game::SaveSlotListing& l) {
  char b[96];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", l.year, l.month, l.day, l.hour, l.minute, l.second,
                l.ms);
  return b + plat::SjisToUtf8(l.summary.title) + ", " + std::to_string(l.summary.playMs) + " ms, style " +
         std::to_string(l.summary.messageStyle) + ", mask " + std::to_string(l.summary.actionMask);
}
// The game's state after a load, in the same words where they overlap.
std::string Resumed() {
  return plat::SjisToUtf8(game::SaveTitle) + ", " + std::to_string(game::PlayTimeBase) + " ms, style " +
         std::to_string(game::MessageStyle) + ", mask " + std::to_string(game::ActionMask.load());
}

// What a start saw at its select menu (the listing, the flags and
// variables, what a load of `tryLoad` said) and after a load at the save
// screen it resumes at (the game's state). The load screen opens at `page`.
struct StartRun : qztest::DemoRun {
  int32_t page = 0, tryLoad = -1;
  bool looked = false, loaded = false, resumed = false, quitAtChoice = true;
  int32_t loadResult = -1;
  std::vector<std::string> listed;  // per slot of kSlots, "-" for one not listed
  std::vector<uint8_t> flags;
  std::string after;

  void CommandBegins(int32_t code) override {
    const char* file = scn::ScnFileName();
    if (file && std::string(file).find("LOAD") != std::string::npos) loaded = true;
    if (code == qztest::kCodeSaveScreen || code == qztest::kCodeLoadScreen) game::LastSavePage = page;
    if (code == qztest::kCodeChoiceSelect && quitAtChoice) {
      quitAtChoice = false;
      plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
    }
    if (code == qztest::kCodeSaveScreen && loaded && !resumed) {
      resumed = true;
      after = Resumed();
      hl::BoxScript({plat::IDYES});
    }
    if (code != qztest::kCodeSelectMenu || looked) return;
    looked = true;
    // The start's boxes took the answer scripted for the quit: again, and
    // for a box that a refused load or save shows before it.
    hl::BoxScript({plat::IDYES, plat::IDYES, plat::IDYES});
    for (const SlotAt& at : kSlots) {
      game::SaveSlotListing l;
      listed.push_back(game::SaveSlotListingGet(0, at.Slot(), l) ? Said(l) : "-");
    }
    const exec::SysDataLayout& l = exec::SysDataSizes;
    if (const auto* p = static_cast<const uint8_t*>(plat::MemLock(exec::SysData))) {
      flags.assign(p, p + l.offS);
      plat::MemUnlock(exec::SysData);
    }
    // The load as the load screen makes it; refused, it changes nothing.
    if (tryLoad >= 0) loadResult = game::SaveDataLoad(0, tryLoad);
  }
};

int32_t Play(StartRun& run, const qztest::Plan& plan) {
  qztest::DemoPlayer player(run, plan, 150);
  return qztest::DemoPlay(DemoFolder(), run, player);
}

// Every box's text, UTF-8.
std::vector<std::string> Boxes() {
  std::vector<std::string> out;
  for (const auto& b : hl::BoxRecords()) out.push_back(plat::SjisToUtf8(b.text));
  return out;
}
bool Told(const std::string& part) {
  for (const std::string& b : Boxes())
    if (b.find(part) != std::string::npos) return true;
  return false;
}
std::vector<std::string> KeptAside() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(plat::SettingsFolderHost()))
    if (e.path().filename().string().find(".bad") != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

enum class Target { List, Copy, SlotFile };
enum class Fault { OpenDenied, ReadFails, Pipe, Folder };

struct Case {
  Target target;
  Fault fault;
};

// The settings folder as the three saves left it, for every case: each
// file's bytes and its last-write time (a save dates its file as its entry).
std::map<std::string, std::vector<uint8_t>> g_saved;
std::map<std::string, fs::file_time_type> g_times;
std::vector<std::string> g_listed;
std::vector<uint8_t> g_flags;

void SavedTake() {
  g_saved.clear();
  g_times.clear();
  for (const auto& f : qztest::SettingsFiles()) {
    g_saved[f.filename().string()] = qztest::ReadFile(f.string());
    g_times[f.filename().string()] = fs::last_write_time(f);
  }
}

void SavedPut() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(plat::SettingsFolderHost(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("COQZ", 0) == 0) fs::remove_all(e.path(), ec);
  }
  for (const auto& [name, bytes] : g_saved) {
    ASSERT_TRUE(qztest::WriteFile(InSettings(name), bytes));
    fs::last_write_time(InSettings(name), g_times[name]);
  }
}

// ctest runs each case in a process of its own: the saves are made by the
// first one and kept under the build folder for the others, for this test
// program and this demo data (a new build of either makes them again). A
// lock lets one process make them while the others wait.
std::string SavesCacheKey() {
  std::error_code ec;
  const auto stamp = [&](const std::string& path) {
    return std::to_string(fs::last_write_time(path, ec).time_since_epoch().count()) + "-" +
           std::to_string(fs::file_size(path, ec));
  };
  return stamp("/proc/self/exe") + "-" + stamp(DemoFolder() + "/DATA/CORALQ00.MEP");
}
std::string SavesCache() { return std::string(QZ_BUILD_DIR) + "/e2e-saves/" + SavesCacheKey(); }

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  base::Put32(out.data() + out.size() - 4, v);
}
void PutBytes(std::vector<uint8_t>& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}
bool TakeBytes(const std::vector<uint8_t>& in, size_t& at, std::string& text) {
  if (in.size() - at < 4) return false;
  const uint32_t n = base::Get32(in.data() + at);
  at += 4;
  if (in.size() - at < n) return false;
  text.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
  at += n;
  return true;
}

// The saves' files with their times, the listing and the flags, as one file.
bool SavesCacheWrite(const std::string& path) {
  std::vector<uint8_t> out;
  PutU32(out, static_cast<uint32_t>(g_saved.size()));
  for (const auto& [name, bytes] : g_saved) {
    PutBytes(out, name);
    PutBytes(out, std::string(bytes.begin(), bytes.end()));
    PutBytes(out, std::to_string(g_times[name].time_since_epoch().count()));
  }
  PutU32(out, static_cast<uint32_t>(g_listed.size()));
  for (const std::string& l : g_listed) PutBytes(out, l);
  PutBytes(out, std::string(g_flags.begin(), g_flags.end()));
  const std::string tmp = path + ".tmp";
  return qztest::WriteFile(tmp, out) && std::rename(tmp.c_str(), path.c_str()) == 0;
}
bool SavesCacheRead(const std::string& path) {
  const std::vector<uint8_t> in = qztest::ReadFile(path);
  size_t at = 4;
  if (in.size() < 4) return false;
  g_saved.clear();
  g_times.clear();
  for (uint32_t i = 0, n = base::Get32(in.data()); i < n; ++i) {
    std::string name, bytes, time;
    if (!TakeBytes(in, at, name) || !TakeBytes(in, at, bytes) || !TakeBytes(in, at, time)) return false;
    g_saved[name].assign(bytes.begin(), bytes.end());
    g_times[name] = fs::file_time_type(fs::file_time_type::duration(std::stoll(time)));
  }
  if (in.size() - at < 4) return false;
  g_listed.clear();
  const uint32_t n = base::Get32(in.data() + at);
  at += 4;
  for (uint32_t i = 0; i < n; ++i) {
    std::string l;
    if (!TakeBytes(in, at, l)) return false;
    g_listed.push_back(l);
  }
  std::string flags;
  if (!TakeBytes(in, at, flags)) return false;
  g_flags.assign(flags.begin(), flags.end());
  return at == in.size();
}

class SaveUnreadable : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) return;
    const std::string cache = SavesCache();
    std::error_code ec;
    fs::create_directories(fs::path(cache).parent_path(), ec);
    const int lock = open((fs::path(cache).parent_path() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    if (!SavesCacheRead(cache)) {
      SavesMake();
      SavesCacheWrite(cache);
    }
    if (lock >= 0) close(lock);
  }
  static void SavesMake() {
    qztest::SettingsFilesRemove();
    for (const SlotAt& at : kSlots) {
      StartRun run;
      run.page = at.page;
      EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeStory, qztest::kModeQuit}, 0, true, at.row}), 0);
      qztest::DemoPlayReset();
    }
    SavedTake();
    // A start that only looks: the listing and the flags as saved.
    StartRun run;
    EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeQuit}}), 0);
    qztest::DemoPlayReset();
    g_listed = run.listed;
    g_flags = run.flags;
    // The look may have written the settings: the saves' own files again.
    SavedTake();
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() + "/DATA/CORALQ00.MEP")) << "the demo target makes " << DemoFolder();
    ASSERT_EQ(g_listed.size(), std::size(kSlots));
    for (const std::string& s : g_listed) ASSERT_NE(s, "-");
    ASSERT_TRUE(g_saved.count("COQZ.SAV") && g_saved.count("COQZ.SAV.bak"));
    SavedPut();
  }
  void TearDown() override {
    plat::FileTestFailClear();
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
    qztest::DemoPlayReset();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(plat::SettingsFolderHost(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("COQZ", 0) == 0) fs::remove_all(e.path(), ec);
    }
  }
  // Puts the fault on the file `name`.
  void Break(const std::string& name, Fault fault) {
    const std::string path = InSettings(name);
    switch (fault) {
      case Fault::OpenDenied:
        plat::FileTestFail(name, plat::FileCall::Open, EACCES);
        break;
      case Fault::ReadFails:
        plat::FileTestFail(name, plat::FileCall::Read, EIO);
        break;
      case Fault::Pipe:
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        // A writer that never writes: a reader's open would not fail, its
        // read would wait for ever.
        writer_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer_, 0) << std::strerror(errno);
        break;
      case Fault::Folder:
        fs::remove(path);
        fs::create_directory(path);
        break;
    }
  }
  // Takes the fault away: the file as it was.
  void Mend(const std::string& name) {
    plat::FileTestFailClear();
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
    const std::string path = InSettings(name);
    if (!fs::is_regular_file(path)) {
      fs::remove_all(path);
      ASSERT_TRUE(qztest::WriteFile(path, g_saved[name]));
      fs::last_write_time(path, g_times[name]);
    }
  }
  int writer_ = -1;
};

std::string TargetName(Target t, int32_t slot) {
  switch (t) {
    case Target::List:
      return "COQZ.SAV";
    case Target::Copy:
      return "COQZ.SAV.bak";
    case Target::SlotFile:
      return SlotName(slot);
  }
  return {};
}

// The player's words for each fault, as the boxes say them.
std::string FaultWords(Fault f) {
  switch (f) {
    case Fault::OpenDenied:
      return "ファイルを扱う権限がありません。";
    case Fault::ReadFails:
      return "ディスクからの読み書きに失敗しました";
    case Fault::Pipe:
      return "同じ名前のパイプがあり";
    case Fault::Folder:
      return "同じ名前のフォルダがあります。";
  }
  return {};
}

TEST_P(SaveUnreadable, NothingIsLostAndTheNextStartListsEverySaveWhole) {
  const Case c = GetParam();
  const SlotAt at = kSlots[1];
  const std::string name = TargetName(c.target, at.Slot());
  Break(name, c.fault);
  const auto untouched = [&](const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(KeptAside(), std::vector<std::string>{}) << "nothing is renamed aside";
    // The slot files and the list as the saves left them (the faulty one
    // still what stood under its name).
    for (const auto& [file, bytes] : g_saved) {
      if (file.rfind("COQZ", 0) != 0 || file.find(".SAV") == std::string::npos) continue;
      if (file == name && (c.fault == Fault::Pipe || c.fault == Fault::Folder)) {
        EXPECT_EQ(fs::is_fifo(InSettings(file)), c.fault == Fault::Pipe) << file;
        EXPECT_EQ(fs::is_directory(InSettings(file)), c.fault == Fault::Folder) << file;
        continue;
      }
      EXPECT_EQ(qztest::ReadFile(InSettings(file)), bytes) << file << " changed";
    }
  };
  {
    // The start with the fault: it finishes (the player's guard would end
    // it), says why, and a load of the slot whose file is unreadable is
    // refused with that reason.
    StartRun run;
    if (c.target == Target::SlotFile) run.tryLoad = at.Slot();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeQuit}}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run.looked) << "the start did not reach the select menu";
    EXPECT_TRUE(Told(FaultWords(c.fault))) << qztest::BoxesShown();
    EXPECT_NE(err.find(InSettings(name)), std::string::npos) << err;
    if (c.target == Target::SlotFile) {
      // Told at the start-up check, and again by the refused load.
      EXPECT_EQ(run.loadResult, 0);
      const std::string told =
          "ID " + std::to_string(at.Slot() + 1) + " のセーブデータの操作に失敗しました。\n" + FaultWords(c.fault);
      size_t n = 0;
      for (const std::string& b : Boxes()) n += b.find(told) != std::string::npos ? 1 : 0;
      EXPECT_EQ(n, 2u) << qztest::BoxesShown();
      // Still listed, whole: its entry is kept.
      EXPECT_EQ(run.listed, g_listed);
    }
    // Listed whole: from the file, or from the copy when the file is held.
    if (c.target != Target::SlotFile) {
      EXPECT_EQ(run.listed, g_listed);
    }
    EXPECT_FALSE(Told("作り直しました")) << qztest::BoxesShown();
    EXPECT_FALSE(Told("壊れていた")) << qztest::BoxesShown();
    qztest::DemoPlayReset();
    untouched("after the start with the fault");
  }
  Mend(name);
  // The next start reads everything: every save listed whole, the flags as
  // before, and the save loads where it was taken.
  StartRun run;
  run.page = at.page;
  EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeContinue, qztest::kModeQuit}, 0, false, at.row}), 0);
  ASSERT_TRUE(run.looked);
  EXPECT_EQ(run.listed, g_listed);
  EXPECT_EQ(run.flags, g_flags) << "the seen flags, system flags and variables";
  EXPECT_FALSE(Told("セーブデータ")) << "nothing to tell of the saves: " << qztest::BoxesShown();
  EXPECT_TRUE(run.loaded) << "the load scenario did not run";
  EXPECT_TRUE(run.resumed) << "the load did not come back to the save point";
  const std::string& listed = g_listed[1];
  EXPECT_EQ(run.after, listed.substr(listed.find(' ', 11) + 1)) << "the game as it was saved";
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  const char* targets[] = {"List", "Copy", "SlotFile"};
  const char* faults[] = {"OpenDenied", "ReadFails", "Pipe", "Folder"};
  return std::string(targets[static_cast<int>(info.param.target)]) + faults[static_cast<int>(info.param.fault)];
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveUnreadable,
                         ::testing::Values(Case{Target::List, Fault::OpenDenied}, Case{Target::List, Fault::ReadFails},
                                           Case{Target::List, Fault::Pipe}, Case{Target::List, Fault::Folder},
                                           Case{Target::Copy, Fault::OpenDenied}, Case{Target::Copy, Fault::ReadFails},
                                           Case{Target::Copy, Fault::Pipe}, Case{Target::Copy, Fault::Folder},
                                           Case{Target::SlotFile, Fault::OpenDenied},
                                           Case{Target::SlotFile, Fault::ReadFails},
                                           Case{Target::SlotFile, Fault::Pipe}, Case{Target::SlotFile, Fault::Folder}),
                         CaseName);

using SaveRescueMore = SaveUnreadable;

// With the list unreadable, a save is refused with the reason and writes
// nothing; the list is not written over.
TEST_F(SaveRescueMore, ASaveWhileTheListCannotBeReadIsRefused) {
  const SlotAt at = kSlots[0];
  plat::FileTestFail("COQZ.SAV", plat::FileCall::Open, EACCES);
  StartRun run;
  run.page = at.page;
  EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeStory, qztest::kModeQuit}, 0, true, at.row}), 0);
  plat::FileTestFailClear();
  EXPECT_TRUE(Told("ID " + std::to_string(at.Slot() + 1) + " のセーブデータの操作に失敗しました。"))
      << qztest::BoxesShown();
  EXPECT_TRUE(Told("この起動中はセーブできません")) << qztest::BoxesShown();
  for (const std::string& f : {std::string("COQZ.SAV"), std::string("COQZ.SAV.bak"), SlotName(at.Slot())})
    EXPECT_EQ(qztest::ReadFile(InSettings(f)), g_saved[f]) << f;
}

// A copy that fell behind a newer save in a slot: with the list lost, the
// newer slot file is listed with its own date (not the old save's), and
// the other saves with their titles from the copy.
TEST_F(SaveRescueMore, AStaleCopyDoesNotNameANewerSlotFile) {
  const SlotAt at = kSlots[2];
  const std::vector<uint8_t> staleCopy = g_saved["COQZ.SAV.bak"];
  {
    StartRun run;
    run.page = at.page;
    ASSERT_EQ(Play(run, qztest::Plan{{qztest::kModeStory, qztest::kModeQuit}, 0, true, at.row}), 0);
    qztest::DemoPlayReset();
  }
  // The newer save stands for one made an hour later.
  const std::string slotPath = InSettings(SlotName(at.Slot()));
  fs::last_write_time(slotPath, fs::last_write_time(slotPath) + std::chrono::hours(1));
  plat::LocalTime when{};
  ASSERT_TRUE(plat::FileWriteLocalTimeGet(slotPath, when));
  fs::remove(InSettings("COQZ.SAV"));
  ASSERT_TRUE(qztest::WriteFile(InSettings("COQZ.SAV.bak"), staleCopy));
  StartRun run;
  run.page = at.page;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeQuit}}), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.looked);
  EXPECT_EQ(run.listed[0], g_listed[0]);
  EXPECT_EQ(run.listed[1], g_listed[1]);
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", when.year, when.month, when.day, when.hour,
                when.minute, when.second, when.ms);
  EXPECT_EQ(run.listed[2].substr(0, std::strlen(date)), date) << run.listed[2];
  EXPECT_NE(run.listed[2].find(game::kSaveRecoveredTitle), std::string::npos) << run.listed[2];
  EXPECT_TRUE(Told("ID " + std::to_string(at.Slot() + 1) + " は控えの記録より新しいセーブファイル"))
      << qztest::BoxesShown();
  EXPECT_NE(err.find("2 from the copy, 0 taken over from the refused file, 1 recovered from their slot files"),
            std::string::npos)
      << err;
}

// Both list files gone: a recovered save loaded and saved again keeps a
// title.
TEST_F(SaveRescueMore, ARecoveredSaveSavedAgainHasATitle) {
  const SlotAt at = kSlots[0];
  fs::remove(InSettings("COQZ.SAV"));
  fs::remove(InSettings("COQZ.SAV.bak"));
  StartRun run;
  run.page = at.page;
  EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeContinue, qztest::kModeQuit}, 0, true, at.row}), 0);
  ASSERT_TRUE(run.resumed);
  qztest::DemoPlayReset();
  StartRun look;
  EXPECT_EQ(Play(look, qztest::Plan{{qztest::kModeQuit}}), 0);
  ASSERT_NE(look.listed[0], "-");
  const std::string& row = look.listed[0];
  const std::string title = row.substr(24, row.find(',') - 24);
  EXPECT_EQ(title, game::kSaveRecoveredTitle) << row;
}

// A slot file cut short is found, refused as cut short and kept aside.
TEST_F(SaveRescueMore, ASlotFileCutShortIsToldAsCutShort) {
  const SlotAt at = kSlots[1];
  const std::string path = InSettings(SlotName(at.Slot()));
  fs::resize_file(path, 20000);
  StartRun run;
  EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeQuit}}), 0);
  EXPECT_TRUE(Told("セーブデータのファイルが途中で切れています。")) << qztest::BoxesShown();
  EXPECT_TRUE(Told("壊れていたファイルは次の名前で残してあります。\n" + path + ".bad")) << qztest::BoxesShown();
  EXPECT_FALSE(Told("見つかりません")) << qztest::BoxesShown();
  EXPECT_EQ(fs::file_size(path + ".bad"), 20000u);
}

// The list gone, its copy whole: stderr says the saves came from the copy.
TEST_F(SaveRescueMore, StderrSaysWhatCameFromWhere) {
  fs::remove(InSettings("COQZ.SAV"));
  StartRun run;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Play(run, qztest::Plan{{qztest::kModeQuit}}), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.listed, g_listed);
  EXPECT_NE(err.find("3 from the copy, 0 taken over from the refused file, 0 recovered from their slot files"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("3 save list entries come from its copy"), std::string::npos) << err;
}

}  // namespace
