/*
 * Tests how the game finds its data files on a made-up machine of four drives and three folders,
 * and what it asks the player when a file is missing. The fixture gives each test empty temporary
 * places. A test puts small files into chosen ones, sets the search flags and the stored default
 * CD drive, then compares the path or result that comes back. Message boxes are answered from a
 * script and recorded, so a test can check both the answers' effect and how often the player was
 * asked. Drives, folders, flags, settings and the box script are global state, so they are reset
 * around each test.
 */
#include "game/core/locator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/arcsearch.h"
#include "engine/sysstate.h"
#include "platform/backend.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/kvstore.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

using namespace game;
using qztest::Sjis;

namespace {

// Drives C (fixed), D (CD), E (CD), F (fixed), each with a DATA folder, and
// the three data folders, all temporary.
class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MainReset();
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript({});
    // Clears all letters first, because the default CD drive is counted among the CD drives
    // present and a leftover drive would shift the count.
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
    plat::KvDelete(CDDefaultDriveKey, CDDefaultDriveName);
    // The title is the caption expected on the boxes, and the data folder is the DATA part of the
    // drive paths below.
    qztest::ConfigChange([&](engine::GameConfig& config) {
      config.title = "QZ";
      config.dataFolder = "DATA";
    });
    engine::SysRunFlagsReset();
    engine::SysFolders.cmdDataFolder = cmd_.path() + "/";
    engine::SysFolders.installDataFolder = inst_.path() + "/";
    engine::SysFolders.programDataFolder = prog_.path() + "/";
    const struct {
      char letter;
      qztest::TempDir* dir;
      plat::DriveKind kind;
    } drives[] = {{'C', &c_, plat::DriveKind::Fixed},
                  {'D', &d_, plat::DriveKind::Cdrom},
                  {'E', &e_, plat::DriveKind::Cdrom},
                  {'F', &f_, plat::DriveKind::Fixed}};
    // DATA must exist on each drive before Place can write into it.
    for (const auto& d : drives) {
      plat::DriveSet(d.letter, d.dir->path(), d.kind);
      ASSERT_TRUE(plat::FolderCreate(d.dir->path() + "/DATA"));
    }
  }
  void TearDown() override {
    // Also takes ActingBox out of use, so an action that captured this fixture is not run by a
    // later test's box.
    plat::BackendInstall(saved_);
    for (char l = 'A'; l <= 'Z'; ++l) plat::DriveSet(l, "");
    plat::KvDelete(CDDefaultDriveKey, CDDefaultDriveName);
    engine::SysRunFlagsReset();
    engine::SysFoldersReset();
    plat::headless::BoxScript({});
    plat::MainReset();
  }
  // Puts name in the given places: 'c' command line, 'i' install, 'p'
  // program, or a drive letter.
  void Place(const std::string& where, const std::string& name) {
    // Case matters: 'c' is the command line folder while 'C' is the drive, so "cC" puts the file
    // in both.
    for (char w : where) {
      std::string host;
      switch (w) {
        case 'c':
          host = cmd_.File(name);
          break;
        case 'i':
          host = inst_.File(name);
          break;
        case 'p':
          host = prog_.File(name);
          break;
        default:
          // Goes through the drive table, so the letter must be set at this moment; a removed
          // drive has no host path to write to.
          ASSERT_TRUE(plat::PathToHost(std::string(1, w) + ":\\DATA\\" + name, host));
          break;
      }
      ASSERT_TRUE(qztest::WriteFile(host, "x"));
    }
  }
  // The ordinal counts CD drives from 0 in letter order: with the fixture's drives 0 means D and 1
  // means E.
  static void DefaultDrive(uint32_t ordinal) {
    ASSERT_TRUE(plat::KvSetInt(CDDefaultDriveKey, CDDefaultDriveName, ordinal));
  }
  // A box back end that runs `onBox` after each box (a disc put in, say).
  void InstallBoxAction(std::function<void()> onBox) {
    onBox_() = std::move(onBox);
    plat::Backend acting = saved_;
    acting.window.messageBoxShow = ActingBox;
    plat::BackendInstall(acting);
  }
  // The action lives in a function static because ActingBox is installed as a plain function
  // pointer and can't capture anything.
  static std::function<void()>& onBox_() {
    static std::function<void()> f;
    return f;
  }
  // Reads the back end once and keeps it. The first fixture's saved_ makes that first call, before
  // any test installs ActingBox; a later first read could return ActingBox itself and make it call
  // itself without end.
  static const plat::Backend& Saved() {
    static const plat::Backend b = plat::BackendGet();
    return b;
  }
  // The scripted answer is taken first and the action runs before it is returned, so a file placed
  // by the action is there when the caller acts on a Retry.
  static int ActingBox(plat::Hwnd owner, const std::string& text, const std::string& caption, uint32_t style) {
    const int answer = Saved().window.messageBoxShow(owner, text, caption, style);
    if (onBox_()) onBox_()();
    return answer;
  }

  const plat::Backend saved_ = Saved();
  qztest::TempDir cmd_, inst_, prog_, c_, d_, e_, f_;
};

TEST_F(LocatorTest, DefaultCdDriveFromTheSetting) {
  struct Case {
    int64_t ordinal;  // -1: no setting
    int32_t drive;
  };
  // Drives are numbered from A = 0, so 3 is D and 4 is E. Ordinal 2 is past the two CD drives and
  // gives -1 instead of falling back to the first. The 64-bit field keeps "no setting" apart from
  // the stored value 0xFFFFFFFF.
  const Case cases[] = {{-1, 3}, {0, 3}, {1, 4}, {2, -1}, {0xFFFFFFFF, -1}};
  for (const Case& c : cases) {
    if (c.ordinal < 0)
      plat::KvDelete(CDDefaultDriveKey, CDDefaultDriveName);
    else
      DefaultDrive(static_cast<uint32_t>(c.ordinal));
    EXPECT_EQ(CDDriveDefaultGet(), c.drive) << c.ordinal;
  }
  // A CD drive before the others in letter order counts first.
  plat::DriveSet('B', c_.path(), plat::DriveKind::Cdrom);
  // The CD drives are now B, D and E, so ordinal 1 moves from E to D.
  DefaultDrive(1);
  EXPECT_EQ(CDDriveDefaultGet(), 3);
  for (char l : {'B', 'C', 'D', 'E', 'F'}) plat::DriveSet(l, "");
  EXPECT_EQ(CDDriveDefaultGet(), -1);  // no drives at all
  plat::DriveSet('C', c_.path(), plat::DriveKind::Fixed);
  EXPECT_EQ(CDDriveDefaultGet(), -1);  // no CD drive
}

TEST_F(LocatorTest, SearchOrder) {
  struct Case {
    const char* where;  // places that hold the file
    uint32_t flags;
    int64_t ordinal;    // "Default Drive", -1 none
    const char* found;  // "c" "i" "p" or a drive letter; "" = not found
  };
  const Case cases[] = {
      {"cipCDEF", engine::SYSF_DATADIR | engine::SYSF_INSTALLDIR, -1, "c"},
      {"cipCDEF", engine::SYSF_INSTALLDIR, -1, "i"},  // the command line folder needs its flag
      {"cipCDEF", 0, -1, "p"},
      {"ciCDEF", 0, -1, "D"},  // no setting: the first CD drive is the default
      {"CDEF", 0, 1, "E"},     // "Default Drive" 1: the second CD drive first
      {"CDF", 0, 1, "D"},      // then the other CD drives
      {"CF", 0, 1, "C"},       // then the rest in letter order
      {"F", 0, 1, "F"},
      {"CE", 0, 7, "E"},  // no such CD drive: CD drives, then the rest
      {"", engine::SYSF_DATADIR | engine::SYSF_INSTALLDIR, 0, ""},
  };
  // Each case gets its own file name, since files of earlier cases stay in the folders and would
  // otherwise be found by later ones.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string name = "F" + std::to_string(n++) + ".MEP";
    Place(c.where, name);
    engine::SysFlags = c.flags;
    if (c.ordinal < 0)
      plat::KvDelete(CDDefaultDriveKey, CDDefaultDriveName);
    else
      DefaultDrive(static_cast<uint32_t>(c.ordinal));
    // Starts as junk so that a search which reports success without writing the path fails the
    // comparison.
    std::string found = "junk";
    const std::string f = c.found;
    std::string want;
    // A hit in one of the three folders is reported as a host path, a hit on a drive as a drive
    // letter path with backslashes.
    if (f == "c")
      want = cmd_.File(name);
    else if (f == "i")
      want = inst_.File(name);
    else if (f == "p")
      want = prog_.File(name);
    else if (!f.empty())
      want = f + ":\\DATA\\" + name;
    EXPECT_EQ(DataFileFind(name, &found), want.empty() ? 0 : 1);
    if (!want.empty()) {
      EXPECT_EQ(found, want);
    }
    // The path argument may be left out when only the answer matters.
    EXPECT_EQ(DataFileFind(name), want.empty() ? 0 : 1);
  }
  // A plain search stays silent even for the case where nothing was found.
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(LocatorTest, DriveSearchAlone) {
  Place("pF", "A.MEP");
  std::string found;
  EXPECT_EQ(DataFileFindDrive("A.MEP", &found), 1);
  EXPECT_EQ(found, "F:\\DATA\\A.MEP");  // the folders are not part of it
  EXPECT_EQ(DataFileFindDrive("NONE.MEP", &found), 0);
  // A.MEP still exists in F's temporary folder; only the drive letters are gone, and that alone
  // must end the search with 0.
  for (char l : {'C', 'D', 'E', 'F'}) plat::DriveSet(l, "");
  EXPECT_EQ(DataFileFindDrive("A.MEP", &found), 0);
}

TEST_F(LocatorTest, EmptyNameIsNeverFound) {
  // The folders themselves exist; an empty name must not count as a file.
  engine::SysFlags = engine::SYSF_DATADIR | engine::SYSF_INSTALLDIR;
  EXPECT_EQ(DataFileFind(""), 0);
  EXPECT_EQ(DataFileFindDrive(""), 0);
  // An empty or null name is refused before any prompt, so no answer needs scripting here.
  EXPECT_EQ(DataFileRequire("", DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 0);
  EXPECT_EQ(DataFileRequire(nullptr, DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 0);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(LocatorTest, BoxesTextsAndStyles) {
  const std::string disc = Sjis("\nコーラル・クイズ・カップ の DISC をドライブにセットしてください。\n\nX.MEP\n");
  const std::string missing =
      Sjis("\nファイルが見つかりません。\nインストールが正常に行われていない\n可能性があります。\n\nX.MEP\n");
  struct Case {
    int32_t kind, mode;
    const std::string* text;
    uint32_t style;
  };
  // The kind picks the text and the icon, the mode picks the buttons. Kind 5 shows that an unknown
  // kind is treated as a missing file.
  const Case cases[] = {
      {DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL, &disc, plat::MB_RETRYCANCEL | plat::MB_ICONASTERISK},
      {DATA_PROMPT_DISC, DATA_MODE_IGNORE, &disc, plat::MB_ABORTRETRYIGNORE | plat::MB_ICONASTERISK},
      {DATA_PROMPT_MISSING, DATA_MODE_RETRYCANCEL, &missing, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION},
      {DATA_PROMPT_MISSING, DATA_MODE_IGNORE, &missing, plat::MB_ABORTRETRYIGNORE | plat::MB_ICONEXCLAMATION},
      {5, DATA_MODE_RETRYCANCEL, &missing, plat::MB_RETRYCANCEL | plat::MB_ICONEXCLAMATION},  // other kinds
  };
  for (const Case& c : cases) {
    plat::headless::BoxRecordsClear();
    // The scripted answer has to be a button that the mode offers and that ends the prompt: Abort
    // with Ignore allowed, else Cancel.
    plat::headless::BoxScript({c.mode == DATA_MODE_IGNORE ? plat::IDABORT : plat::IDCANCEL});
    EXPECT_EQ(DataFileRequire("X.MEP", c.kind, c.mode), 0);
    const auto boxes = plat::headless::BoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 0);
    EXPECT_EQ(boxes[0].caption, "QZ");
    EXPECT_EQ(boxes[0].text, *c.text);
    EXPECT_EQ(boxes[0].style, c.style);
  }
  // Called directly, the two box functions return the pressed button itself and leave retrying to
  // the caller.
  plat::headless::BoxScript({plat::IDRETRY});
  EXPECT_EQ(DataDiscBox("X.MEP", 0), plat::IDRETRY);
  plat::headless::BoxScript({plat::IDIGNORE});
  EXPECT_EQ(DataMissingBox("X.MEP", 1), plat::IDIGNORE);
}

TEST_F(LocatorTest, AnswersOfTheRequirePrompt) {
  struct Case {
    int32_t mode;
    std::vector<int> answers;
    int32_t result;
    size_t boxes;
  };
  // Each Retry searches again and, as the file never appears, asks again: Retry, Retry, Cancel
  // makes three boxes and result 0.
  const Case cases[] = {
      {DATA_MODE_RETRYCANCEL, {plat::IDCANCEL}, 0, 1},
      {DATA_MODE_RETRYCANCEL, {plat::IDRETRY, plat::IDRETRY, plat::IDCANCEL}, 0, 3},
      {DATA_MODE_IGNORE, {plat::IDIGNORE}, 1, 1},  // accepted although missing
      {DATA_MODE_IGNORE, {plat::IDRETRY, plat::IDABORT}, 0, 2},
      {DATA_MODE_RETRYCANCEL, {plat::IDIGNORE}, 0, 1},  // Ignore counts only in mode 1
  };
  for (const Case& c : cases) {
    plat::headless::BoxRecordsClear();
    plat::headless::BoxScript(c.answers);
    EXPECT_EQ(DataFileRequire("NONE.MEP", DATA_PROMPT_DISC, c.mode), c.result);
    EXPECT_EQ(plat::headless::BoxRecords().size(), c.boxes);
  }
}

TEST_F(LocatorTest, RetryAfterTheDiscIsPutIn) {
  InstallBoxAction([this] { Place("E", "DISC.MEP"); });
  // The file appears on E while the first box is being answered, so the Retry finds it. The Cancel
  // is left unused; a second box would take it and turn the result into 0.
  plat::headless::BoxScript({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(DataFileRequire("DISC.MEP", DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 1);
  EXPECT_EQ(plat::headless::BoxRecords().size(), 1u);
  // Found at once: no box.
  plat::headless::BoxRecordsClear();
  EXPECT_EQ(DataFileRequire("DISC.MEP", DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 1);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

TEST_F(LocatorTest, FilesRequireStopsAtTheFirstGivenUp) {
  Place("p", "A.MEP");
  Place("D", "C.MEP");
  const char* names[] = {"A.MEP", "B.MEP", "C.MEP", "D.MEP"};
  // A is found without a box, so this single answer goes to B.
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(DataFilesRequire(4, names, DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 0);
  auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);  // B asked for, C and D never looked at
  EXPECT_NE(boxes[0].text.find("B.MEP"), std::string::npos);

  plat::headless::BoxRecordsClear();
  // One Ignore each for B and D; C lies between them on drive D and is found without asking.
  // Ignored files count as accepted, so the whole list succeeds.
  plat::headless::BoxScript({plat::IDIGNORE, plat::IDIGNORE});
  EXPECT_EQ(DataFilesRequire(4, names, DATA_PROMPT_MISSING, DATA_MODE_IGNORE), 1);
  boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].text.find("D.MEP"), std::string::npos);

  // An empty list succeeds even with a null array, while a negative count or a null array with a
  // positive count fails.
  EXPECT_EQ(DataFilesRequire(0, nullptr, DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 1);
  EXPECT_EQ(DataFilesRequire(-1, names, DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 0);
  EXPECT_EQ(DataFilesRequire(2, nullptr, DATA_PROMPT_DISC, DATA_MODE_RETRYCANCEL), 0);
}

TEST_F(LocatorTest, StartupArchivesWithTheDiscBox) {
  // A copy, not a reference, since the list is overwritten next. It is put back at the end because
  // the fixture resets only the title and the data folder.
  const auto saved = engine::GameConfigGet().arcList;
  qztest::ConfigChange([&](engine::GameConfig& config) {
    config.arcList = {{{"S0.MEP"}, {"G0.MEP", "G1.MEP"}, {"B0.MEP"}, {"V0.MEP"}, {"E0.MEP"}, {"UP.MEP"}}};
  });
  Place("p", "S0.MEP");
  Place("c", "G0.MEP");  // not searched without its flag
  Place("E", "G0.MEP");
  Place("C", "G1.MEP");
  Place("D", "B0.MEP");
  Place("F", "V0.MEP");
  Place("i", "E0.MEP");
  // E0 lies only in the install folder, so this flag is what lets it be found. G0 is found on E,
  // not in the command line folder.
  engine::SysFlags = engine::SYSF_INSTALLDIR;
  EXPECT_EQ(DataArchivesRequire(), 1);  // the update pack is not required
  EXPECT_TRUE(plat::headless::BoxRecords().empty());

  // The files stay where they are; dropping the flag alone hides E0, and the earlier archives are
  // still found without a box.
  engine::SysFlags = 0;  // now E0 is missing
  plat::headless::BoxScript({plat::IDCANCEL});
  EXPECT_EQ(DataArchivesRequire(), 0);
  const auto boxes = plat::headless::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, plat::MB_RETRYCANCEL | plat::MB_ICONASTERISK);
  EXPECT_NE(boxes[0].text.find("E0.MEP"), std::string::npos);
  qztest::ConfigChange([&](engine::GameConfig& config) { config.arcList = saved; });
}

}  // namespace
