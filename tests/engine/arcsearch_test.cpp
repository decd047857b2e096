// The data-archive search: folder and drive order, the identity entry, the
// disc prompts and their answers, the update pack.
#include "engine/arcsearch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/sysstate.h"
#include "fixture.h"
#include "pack/archive.h"
#include "pack/arcwrite.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

using plat::headless::BoxRecords;
using plat::headless::BoxScript;

const std::string kOwner = "\x83\x52\x81\x5b\x83\x89\x83\x8b TEST";  // Shift-JIS, with a 0x5B trail byte

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

const char* const kNames[6] = {"CORALQ00.MEP", "CORALQ01.MEP", "CORALQ02.MEP",
                               "CORALQ03.MEP", "CORALQ04.MEP", "CORALQUP.MEP"};

class ArcSearchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    DrivesClear();
    owner_ = kOwner;
    qztest::ConfigChange([&](engine::GameConfig& config) { config.ownerText = owner_.c_str(); });
    engine::SysFolders.programDataFolder = dir_.File("PROG/DATA") + "/";
    engine::SysFolders.installDataFolder = dir_.File("INST/DATA") + "/";
    engine::SysFolders.cmdDataFolder = dir_.File("CMD/DATA") + "/";
    live_ = plat::MemLiveCount();
  }
  void TearDown() override {
    using namespace engine;
    // The sets stay allocated after DataArcSetAllClose; the tests free them.
    DataArcSetsReset();
    EXPECT_EQ(plat::MemLiveCount(), live_);
    qztest::ConfigChange([&](engine::GameConfig& config) {
      config.ownerFile = "OWNER.ID";
      config.ownerText = kDefaultOwner;
    });
    SysFoldersReset();
    DrivesClear();
    EngineTest::TearDown();
  }
  static void DrivesClear() {
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
  }
  // An archive at a host path (folders made): the identity entry (none when
  // owner is null) and WHO.TXT holding tag.
  void Arc(const std::string& rel, const char* owner, const std::string& tag = "") {
    const std::string path = dir_.File(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<pack::ArcWriteFile> files = {{"\\", "WHO.TXT", Bytes(tag.empty() ? rel : tag), 0}};
    if (owner) files.push_back({"\\", "OWNER.ID", Bytes(owner), 0});
    ASSERT_TRUE(pack::ArcWrite(path, files));
  }
  // All five set archives in a folder below the temporary folder.
  void AllIn(const std::string& folder, const char* owner) {
    for (int i = 0; i < 5; ++i) Arc(folder + "/" + kNames[i], owner);
  }
  // The tag of the archive a set found first for WHO.TXT.
  static std::string Who(pack::ArcSet* set) {
    if (!set) return "(none)";
    char path[pack::kArcPathMax];
    uint32_t off = 0, size = 0, lo = 0, hi = 0;
    if (!pack::ArcSetFind(path, "WHO.TXT", set, &off, &size, &lo, &hi)) return "(not found)";
    std::vector<uint8_t> all = qztest::ReadFile(path);
    if (all.size() < off + size) return "(short)";
    return std::string(all.begin() + off, all.begin() + off + size);
  }
  std::string owner_;
  qztest::TempDir dir_;
  size_t live_ = 0;
  static inline const char* const kDefaultOwner = engine::GameConfigGet().ownerText;
};

TEST_F(ArcSearchTest, ProgramDataFolderNeedsNoDiscAndNoDrive) {
  AllIn("PROG/DATA", kOwner.c_str());
  // A valid copy on a CD drive is never reached.
  plat::DriveSet('E', dir_.File("CD"), plat::DriveKind::Cdrom);
  AllIn("CD/DATA", kOwner.c_str());
  EXPECT_EQ(engine::DataArcSetAllOpen(0), 1);
  EXPECT_TRUE(BoxRecords().empty());
  for (pack::ArcSet* s :
       {engine::DataArcSets.scenarioArcSet, engine::DataArcSets.graphicArcSet, engine::DataArcSets.bgmArcSet,
        engine::DataArcSets.voiceArcSet, engine::DataArcSets.seArcSet}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
    EXPECT_STREQ(s->basePath, "\\");
  }
  EXPECT_EQ(Who(engine::DataArcSets.scenarioArcSet), "PROG/DATA/CORALQ00.MEP");
  EXPECT_EQ(Who(engine::DataArcSets.seArcSet), "PROG/DATA/CORALQ04.MEP");
  EXPECT_EQ(engine::DataArcSets.updateArcSet, nullptr);  // missing: no prompt at all
}

TEST_F(ArcSearchTest, FolderOrderFollowsTheFlags) {
  AllIn("PROG/DATA", kOwner.c_str());
  AllIn("INST/DATA", kOwner.c_str());
  AllIn("CMD/DATA", kOwner.c_str());
  struct Case {
    uint32_t flags;
    const char* folder;
  };
  const Case cases[] = {
      {0, "PROG"},
      {engine::SYSF_INSTALLDIR, "INST"},
      {engine::SYSF_DATADIR, "CMD"},
      {engine::SYSF_DATADIR | engine::SYSF_INSTALLDIR, "CMD"},
  };
  for (const Case& c : cases) {
    engine::SysFlags = c.flags;
    const char* names[] = {kNames[1]};
    pack::ArcSet* set = nullptr;
    ASSERT_EQ(engine::DataArcSetOpen(0, 0, 1, names, &set, 1, nullptr), 1);
    EXPECT_EQ(Who(set), std::string(c.folder) + "/DATA/CORALQ01.MEP") << c.flags;
    pack::ArcSetClose(set);
    pack::ArcSetFree(set);
  }
}

TEST_F(ArcSearchTest, IdentityEntryDecides) {
  // The first folders hold archives of the same name that fail the test; the
  // search goes on to the next.
  engine::SysFlags = engine::SYSF_DATADIR | engine::SYSF_INSTALLDIR;
  const std::string prefix = kOwner.substr(0, kOwner.size() - 1);
  struct Case {
    const char* what;
    const char* cmdOwner;  // null: no entry
    const char* fileSetting;
    const char* textSetting;
    const char* found;
  };
  const std::string longer = kOwner + " and more";
  const std::string other = "\x83\x52\x81\x5b\x83\x89\x83\x8b TESU";
  const Case cases[] = {
      {"entry shorter than the text", prefix.c_str(), "OWNER.ID", kOwner.c_str(), "PROG"},
      {"entry that differs", other.c_str(), "OWNER.ID", kOwner.c_str(), "PROG"},
      {"entry that begins with the text", longer.c_str(), "OWNER.ID", kOwner.c_str(), "CMD"},
      {"no entry", nullptr, "OWNER.ID", kOwner.c_str(), "PROG"},
      {"no entry, no identity file configured", nullptr, "", kOwner.c_str(), "CMD"},
      {"no entry, null identity file", nullptr, nullptr, kOwner.c_str(), "CMD"},
      {"any entry when no text is configured", other.c_str(), "OWNER.ID", "", "CMD"},
      {"no entry even without a text", nullptr, "OWNER.ID", nullptr, "INST"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.File("CMD"));
    std::filesystem::remove_all(dir_.File("INST"));
    Arc("CMD/DATA/X.MEP", c.cmdOwner);
    Arc("INST/DATA/X.MEP", "someone else");
    Arc("PROG/DATA/X.MEP", kOwner.c_str());
    qztest::ConfigChange([&](engine::GameConfig& config) {
      config.ownerFile = c.fileSetting;
      config.ownerText = c.textSetting;
    });
    const char* names[] = {"X.MEP"};
    pack::ArcSet* set = nullptr;
    ASSERT_EQ(engine::DataArcSetOpen(0, 0, 1, names, &set, 0, nullptr), 1) << c.what;
    const std::string who = Who(set);
    // An archive passed by the test of "someone else" is the install one.
    EXPECT_EQ(who.substr(0, who.find('/')), c.found) << c.what;
    pack::ArcSetClose(set);
    pack::ArcSetFree(set);
  }
  EXPECT_TRUE(BoxRecords().empty());
}

TEST_F(ArcSearchTest, DriveOrder) {
  struct Drive {
    char letter;
    plat::DriveKind kind;
    const char* owner;  // null: no archive on it
  };
  struct Case {
    const char* what;
    std::vector<Drive> drives;
    const char* found;  // letter, or "" for none
  };
  const char* good = kOwner.c_str();
  const Case cases[] = {
      {"CD drives before fixed ones", {{'C', plat::DriveKind::Fixed, good}, {'Q', plat::DriveKind::Cdrom, good}}, "Q"},
      {"letter order among CD drives", {{'R', plat::DriveKind::Cdrom, good}, {'E', plat::DriveKind::Cdrom, good}}, "E"},
      {"a foreign disc is passed over",
       {{'C', plat::DriveKind::Fixed, good}, {'D', plat::DriveKind::Cdrom, "foreign"}},
       "C"},
      {"no archive anywhere", {{'C', plat::DriveKind::Fixed, nullptr}, {'D', plat::DriveKind::Cdrom, "x"}}, ""},
      {"no drives", {}, ""},
  };
  for (const Case& c : cases) {
    DrivesClear();
    std::filesystem::remove_all(dir_.File("DRV"));
    for (const Drive& d : c.drives) {
      const std::string rel = std::string("DRV/") + d.letter;
      std::filesystem::create_directories(dir_.File(rel));
      plat::DriveSet(d.letter, dir_.File(rel), d.kind);
      if (d.owner) Arc(rel + "/Data/CORALQ02.MEP", d.owner, std::string(1, d.letter));
    }
    pack::Archive rec;
    const int32_t r = engine::DataArcDriveSearch(0, "coralq02.mep", &rec);
    EXPECT_EQ(r, *c.found ? 1 : 0) << c.what;
    if (r) {
      // The path is the drive's own: letter, DATA folder, name.
      EXPECT_EQ(std::string(rec.path), std::string(c.found) + ":\\DATA\\coralq02.mep") << c.what;
      pack::ArcClose(&rec);
    }
  }
}

TEST_F(ArcSearchTest, AFailedDriveIsNotTriedTwice) {
  // A CD whose identity entry cannot be read: one box per try.
  std::filesystem::create_directories(dir_.File("CD/DATA"));
  plat::DriveSet('D', dir_.File("CD"), plat::DriveKind::Cdrom);
  std::vector<uint8_t> img;
  ASSERT_TRUE(pack::ArcBuild({{"\\", "OWNER.ID", Bytes(kOwner), 0}}, {}, img));
  img.resize(img.size() - 1);
  ASSERT_TRUE(qztest::WriteFile(dir_.File("CD/DATA/CORALQ00.MEP"), img));
  BoxScript({plat::IDCANCEL, plat::IDCANCEL});
  pack::Archive rec;
  EXPECT_EQ(engine::DataArcDriveSearch(0, "CORALQ00.MEP", &rec), 0);
  EXPECT_EQ(BoxRecords().size(), 1u);
}

TEST_F(ArcSearchTest, RequiredSetPromptsRetryThenCancel) {
  qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
  BoxScript({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(engine::DataArcSetAllOpen(0), 0);
  EXPECT_EQ(engine::DataArcSets.scenarioArcSet, nullptr);
  auto b = BoxRecords();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].caption, "QZ");
  EXPECT_EQ(b[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONHAND);
  EXPECT_EQ(b[0].text, qztest::Sjis("シナリオファイルが開けません。\nＣＤをセットしてください。\n"
                                    "キャンセルを選ぶとアプリケーションを終了します。\n\nFILE : CORALQ00.MEP\n"));
  EXPECT_EQ(b[1].text, b[0].text);
  // The graphics set is not asked for once the scenario set failed.
}

// An archive that is there but cannot be read is told as such, once, with
// the system's reason, and the box gives the reason in the player's words
// rather than asking for the disc alone; it is not "not found".
TEST_F(ArcSearchTest, AnArchiveThatCannotBeReadIsToldWithItsReason) {
  qztest::ConfigChange([&](engine::GameConfig& config) { config.title = "QZ"; });
  const std::string path = dir_.File("PROG/DATA/CORALQ00.MEP");
  const struct {
    const char* what;
    std::function<void()> make;
    std::string reason;  // on stderr
    std::string words;   // in the box (UTF-8)
  } cases[] = {
      {"open refused",
       [&] {
         Arc("PROG/DATA/CORALQ00.MEP", kOwner.c_str());
         plat::FileTestFail("CORALQ00.MEP", plat::FileCall::Open, EACCES);
       },
       "opening " + path + ": " + std::strerror(EACCES), "ファイルを扱う権限がありません。"},
      // Reading its own memory from address 0 fails with EIO, as a bad sector.
      {"a read error", [&] { std::filesystem::create_symlink("/proc/self/mem", path); },
       "reading " + path + ": " + std::strerror(EIO), "ディスクからの読み書きに失敗しました"},
      // The header reads well and the directory behind it does not: the
      // disk's failure, not an archive cut short.
      {"a read error in its directory",
       [&] {
         Arc("PROG/DATA/CORALQ00.MEP", kOwner.c_str());
         plat::FileTestFail("CORALQ00.MEP", plat::FileCall::Read, EIO, pack::kArcHeaderSize);
       },
       "reading " + path + ": " + std::strerror(EIO), "ディスクからの読み書きに失敗しました"},
      {"a folder", [&] { std::filesystem::create_directory(path); }, "it is a folder",
       "同じ名前のフォルダがあります。"},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, "it is a pipe",
       "同じ名前のパイプがあり、ファイルとして読めません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(dir_.File("PROG/DATA"));
    // Drive C: is the program's folder: its DATA folder is the same file again.
    plat::DriveSet('C', dir_.File("PROG"), plat::DriveKind::Fixed);
    c.make();
    plat::headless::BoxRecordsClear();
    BoxScript({plat::IDCANCEL});
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine::DataArcSetAllOpen(0), 0);
    plat::ConsoleEchoReset();
    const std::string err = testing::internal::GetCapturedStderr();
    plat::FileTestFailClear();
    const std::string line = "coralqz: hint: " + path + " is there but cannot be read (" + c.reason + ")\n";
    EXPECT_EQ(err.find(line), 0u) << err;
    EXPECT_EQ(err.find("cannot be read", line.size()), std::string::npos) << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    EXPECT_EQ(err.find("not found"), std::string::npos) << err;
    auto b = BoxRecords();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(b[0].text.find(qztest::Sjis("ファイルはありますが、読み取れません。" + c.words)), std::string::npos)
        << plat::SjisToUtf8(b[0].text);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    engine::DataArcSetsReset();
  }
}

TEST_F(ArcSearchTest, SoundSetIgnoreAndAbort) {
  for (int i : {0, 1, 2, 4}) Arc(std::string("PROG/DATA/") + kNames[i], kOwner.c_str());
  BoxScript({plat::IDIGNORE});
  EXPECT_EQ(engine::DataArcSetAllOpen(0), 1);
  EXPECT_EQ(engine::DataArcSets.voiceArcSet, nullptr);
  EXPECT_NE(engine::DataArcSets.seArcSet, nullptr);
  EXPECT_NE(engine::DataArcSets.bgmArcSet, nullptr);
  auto b = BoxRecords();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].style, plat::MB_ABORTRETRYIGNORE | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2);
  EXPECT_EQ(b[0].text, qztest::Sjis("音声ファイルが開けません。\nＣＤをセットしてください。\n"
                                    "中止を選ぶとアプリケーションを終了します。\n無視を選ぶと音声無しで実行します。"
                                    "\n\nFILE : CORALQ03.MEP\n"));
  // Abort ends the opening; the sets opened before stay for the caller.
  engine::DataArcSetAllClose();
  engine::DataArcSetsReset();
  plat::headless::BoxRecordsClear();
  BoxScript({plat::IDABORT});
  EXPECT_EQ(engine::DataArcSetAllOpen(0), 0);
  EXPECT_EQ(engine::DataArcSets.voiceArcSet, nullptr);
  EXPECT_EQ(engine::DataArcSets.seArcSet, nullptr);
  EXPECT_EQ(BoxRecords().size(), 1u);
}

TEST_F(ArcSearchTest, PartOfASetMissing) {
  // A set of two: the first found, the second ignored: nothing is kept open.
  Arc("PROG/DATA/A.MEP", kOwner.c_str());
  const char* names[] = {"A.MEP", "B.MEP"};
  pack::ArcSet* set = reinterpret_cast<pack::ArcSet*>(1);
  BoxScript({plat::IDIGNORE});
  const std::string fmt = "missing %s (100%%)";
  EXPECT_EQ(engine::DataArcSetOpen(0, 1, 2, names, &set, 0, fmt.c_str()), 1);
  EXPECT_EQ(set, nullptr);
  ASSERT_EQ(BoxRecords().size(), 1u);
  EXPECT_EQ(BoxRecords()[0].text, "missing B.MEP (100%)");
  // Both found: a set of two in order.
  Arc("PROG/DATA/B.MEP", kOwner.c_str());
  ASSERT_EQ(engine::DataArcSetOpen(0, 1, 2, names, &set, 0, fmt.c_str()), 1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 2);
  EXPECT_EQ(Who(set), "PROG/DATA/A.MEP");
  pack::ArcSetClose(set);
  pack::ArcSetFree(set);
}

TEST_F(ArcSearchTest, SetOpenArguments) {
  const char* names[] = {"A.MEP"};
  const char* nullName[] = {nullptr};
  pack::ArcSet* set = reinterpret_cast<pack::ArcSet*>(1);
  EXPECT_EQ(engine::DataArcSetOpen(0, 0, 1, names, nullptr, 0, "%s"), 0);
  EXPECT_EQ(engine::DataArcSetOpen(0, 0, 0, names, &set, 0, "%s"), 0);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(engine::DataArcSetOpen(0, 0, -1, names, &set, 0, "%s"), 0);
  EXPECT_EQ(engine::DataArcSetOpen(0, 0, 1, nullName, &set, 0, "%s"), 0);
  EXPECT_EQ(engine::DataArcSetOpen(0, 0, 1, names, &set, 1, nullptr), 0);  // no prompt: no box
  EXPECT_TRUE(BoxRecords().empty());
}

TEST_F(ArcSearchTest, UpdatePackIsSearchedFirst) {
  AllIn("PROG/DATA", kOwner.c_str());
  Arc("PROG/DATA/CORALQUP.MEP", kOwner.c_str(), "update");
  EXPECT_EQ(engine::DataArcSetAllOpen(0), 1);
  ASSERT_NE(engine::DataArcSets.updateArcSet, nullptr);
  EXPECT_TRUE(BoxRecords().empty());
  char path[pack::kArcPathMax];
  uint32_t off = 0, size = 0, lo = 0, hi = 0;
  ASSERT_EQ(pack::ArcFileFind(path, &off, &size, &lo, &hi, "WHO.TXT", engine::DataArcSets.graphicArcSet, nullptr), 1);
  EXPECT_EQ(std::string(path), dir_.File("PROG/DATA/") + "CORALQUP.MEP");
  // Closing the five leaves the update set installed; lookups in a closed set fail cleanly.
  engine::DataArcSetAllClose();
  EXPECT_EQ(pack::ArcSetFind(path, "WHO.TXT", engine::DataArcSets.scenarioArcSet, &off, &size, &lo, &hi), 0);
  EXPECT_EQ(pack::ArcFileFind(path, &off, &size, &lo, &hi, "WHO.TXT", engine::DataArcSets.scenarioArcSet, nullptr), 1);
}

TEST_F(ArcSearchTest, UnreadableIdentityEntryAsksRetryOrQuit) {
  // The entry's bytes lie past the end of the cut file.
  const std::string path = dir_.File("PROG/DATA/CUT.MEP");
  std::filesystem::create_directories(dir_.File("PROG/DATA"));
  std::vector<uint8_t> img;
  ASSERT_TRUE(pack::ArcBuild({{"\\", "OWNER.ID", Bytes(kOwner), 0}}, {}, img));
  img.resize(img.size() - 2);
  ASSERT_TRUE(qztest::WriteFile(path, img));
  pack::Archive rec;
  BoxScript({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(engine::DataArcCheck(0, path, &rec), 0);
  EXPECT_EQ(rec.dirBlock, 0u);
  auto b = BoxRecords();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONHAND);
  const std::string read = base::ErrorText(base::LERR_READ);
  EXPECT_EQ(b[0].text.rfind(read + "\nFILE: OWNER.ID\n(" + path + ")\n", 0), 0u) << b[0].text;
  EXPECT_NE(b[0].text.find("19578-"), std::string::npos);
  EXPECT_EQ(engine::SysQuitFlag, 1);  // Cancel ends the program
  // A whole file passes.
  ASSERT_TRUE(pack::ArcBuild({{"\\", "OWNER.ID", Bytes(kOwner), 0}}, {}, img));
  ASSERT_TRUE(qztest::WriteFile(path, img));
  EXPECT_EQ(engine::DataArcCheck(0, path, &rec), 1);
  pack::ArcClose(&rec);
  // Not an archive, or not there.
  ASSERT_TRUE(qztest::WriteFile(path, std::string("not an archive")));
  EXPECT_EQ(engine::DataArcCheck(0, path, &rec), 0);
  EXPECT_EQ(engine::DataArcCheck(0, path + "X", &rec), 0);
}

}  // namespace
}  // namespace enginetest
