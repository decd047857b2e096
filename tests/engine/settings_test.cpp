// The settings file: files laid out by hand byte for byte, the load rules
// (defaults, foreign files, clamping), the save and the getters.
#include "engine/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "fixture.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "support/gameconfig.h"
#include "support/testutil.h"

namespace enginetest {
namespace {

// The 17 settings in file order after the version word.
struct Stored {
  int32_t v[17];
};
constexpr Stored kSample = {{-120, 33, 1, 1, 1200, 80, 7, 6, 5, 4, 3, 1, 1, 0, 1, 2, 3}};

// A settings file as the layout gives it: "CORAL_QUIZ Setting." 0x1A, zeros
// to 32 bytes, the version, the 17 fields, the game's bytes.
std::vector<uint8_t> HandFile(int32_t version, const Stored& s, const std::vector<uint8_t>& user) {
  const char text[] = "CORAL_QUIZ Setting.";
  std::vector<uint8_t> out(text, text + 19);
  out.push_back(0x1A);
  out.resize(32, 0);
  base::Append32(out, static_cast<uint32_t>(version));
  for (int32_t x : s.v) base::Append32(out, static_cast<uint32_t>(x));
  out.insert(out.end(), user.begin(), user.end());
  return out;
}

// The file's identity on the disk: the same after a rename, another after a copy.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<uint8_t> UserBytes(uint8_t seed) {
  std::vector<uint8_t> v(52);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class SettingsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::SysFolders.settingsFolder = dir_.path() + "/";
    block_.assign(52, 0xEE);
    engine::EnvUserBlock = {block_.data(), static_cast<uint32_t>(block_.size())};
    Scramble();
  }
  void TearDown() override {
    qztest::ConfigChange([&](engine::GameConfig& config) {
      config.envFile = "COQZ.ENV";
      config.envHeaderText = "CORAL_QUIZ Setting.";
      config.defaultVolume = {15, 15, 15, 15, 15};
    });
    plat::FileTestFailRename(false);
    plat::FileTestFailMove(false);
    plat::FileTestFailClear();
    EngineTest::TearDown();
  }
  // Values no rule gives, so a test sees what a load wrote.
  static void Scramble() {
    using namespace engine;
    WindowRect = {-7, -7, -7, -7};
    for (auto* w : {&MessageSpeed, &AutoWaitBase, &AutoWaitChar, &MasterVolume, &BGMVolume, &VoiceVolume, &SEVolume,
                    &MovieVolume, &BGMMode, &VoiceOff, &SEOff, &SaverMode, &CtrlSkipOption, &CursorPosControl})
      *w = 99;
    WheelMode = 2;
  }
  void Write(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(qztest::WriteFile(dir_.File("COQZ.ENV"), bytes)); }
  static std::vector<int32_t> Current() {
    using namespace engine;
    return {WindowRect.left, WindowRect.top, MessageSpeed,     CtrlSkipOption, AutoWaitBase, AutoWaitChar,
            MasterVolume,    BGMVolume,      VoiceVolume,      SEVolume,       MovieVolume,  BGMMode,
            VoiceOff,        SEOff,          CursorPosControl, WheelMode,      SaverMode};
  }
  void ExpectDefaults() {
    EXPECT_EQ(Current(), (std::vector<int32_t>{-7, -7, 0, 0, 500, 50, 15, 15, 15, 15, 15, 0, 0, 0, 0, 2, 1}));
    EXPECT_EQ(engine::SysFlags & engine::SYSF_ENVLOADED, 0u);
  }
  qztest::TempDir dir_;
  std::vector<uint8_t> block_;
};

TEST_F(SettingsTest, HeaderLayout) {
  uint8_t h[32];
  engine::EnvHeaderMake(sizeof h, h);
  const std::vector<uint8_t> hand = HandFile(1, kSample, {});
  EXPECT_EQ(std::vector<uint8_t>(h, h + 32), std::vector<uint8_t>(hand.begin(), hand.begin() + 32));
  // A text that leaves no room for 0x1A: 30 bytes of it, 0x1A, 0.
  for (const char* text : {"0123456789012345678901234567890", "0123456789012345678901234567890123456789"}) {
    qztest::ConfigChange([&](engine::GameConfig& config) { config.envHeaderText = text; });
    engine::EnvHeaderMake(sizeof h, h);
    EXPECT_EQ(std::memcmp(h, text, 30), 0);
    EXPECT_EQ(h[30], 0x1A);
    EXPECT_EQ(h[31], 0);
  }
  // 30 bytes still fit with their 0x1A.
  qztest::ConfigChange([&](engine::GameConfig& config) { config.envHeaderText = "012345678901234567890123456789"; });
  engine::EnvHeaderMake(sizeof h, h);
  EXPECT_EQ(h[30], 0x1A);
  EXPECT_EQ(h[31], 0);
  EXPECT_EQ(h[29], '9');
}

TEST_F(SettingsTest, NoFileGivesTheDefaults) {
  engine::SysFlags = engine::SYSF_ENVLOADED;  // a stale bit must not survive
  EXPECT_EQ(engine::EnvLoad(), 0);
  ExpectDefaults();
  EXPECT_EQ(block_, std::vector<uint8_t>(52, 0xEE));
  // No settings file configured at all: the same, and saving does nothing.
  Scramble();
  qztest::ConfigChange([&](engine::GameConfig& config) { config.envFile = nullptr; });
  EXPECT_EQ(engine::EnvLoad(), 0);
  ExpectDefaults();
  EXPECT_EQ(engine::EnvSave(), 1);
  EXPECT_FALSE(plat::FileExists(dir_.File("COQZ.ENV")));
}

TEST_F(SettingsTest, HandLaidFileIsTakenFieldByField) {
  Write(HandFile(1, kSample, UserBytes(3)));
  EXPECT_EQ(engine::EnvLoad(), 1);
  EXPECT_NE(engine::SysFlags & engine::SYSF_ENVLOADED, 0u);
  EXPECT_EQ(Current(), (std::vector<int32_t>{-120, 33, 1, 1, 1200, 80, 7, 6, 5, 4, 3, 1, 1, 0, 1, 2, 3}));
  EXPECT_EQ(block_, UserBytes(3));
  EXPECT_EQ(engine::WindowRect.right, -7);  // only left and top are stored
}

TEST_F(SettingsTest, StoredValuesAreBroughtIntoRange) {
  struct Case {
    int field;  // index in the 17 fields
    int32_t stored, loaded;
  };
  const Case cases[] = {
      {0, -5000, -5000}, {2, 7, 2},     {2, -3, 0},  {3, 5, 1},   {3, -1, 1},         {4, 9000, 5000},
      {4, -1, 0},        {5, 600, 500}, {6, -1, 15}, {7, 16, 15}, {8, INT32_MIN, 15}, {10, 15, 15},
      {11, 3, 2},        {11, -1, 0},   {12, -1, 0}, {13, 2, 1},  {14, -2, 1},        {15, 77, 77},
      {16, 0, 1},        {16, -4, 1},   {16, 9, 3},  {16, 2, 2},
  };
  for (const Case& c : cases) {
    Stored s = kSample;
    s.v[c.field] = c.stored;
    Write(HandFile(1, s, UserBytes(1)));
    Scramble();
    ASSERT_EQ(engine::EnvLoad(), 1);
    EXPECT_EQ(Current()[c.field], c.loaded) << "field " << c.field << " stored " << c.stored;
  }
}

TEST_F(SettingsTest, ForeignOrShortFiles) {
  const std::vector<uint8_t> good = HandFile(1, kSample, UserBytes(9));
  std::vector<uint8_t> otherHeader = good;
  otherHeader[5] ^= 0x20;
  std::vector<uint8_t> noEof = good;
  noEof[19] = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool blockTaken;  // the game's bytes still reach the block
    bool blockZeroed;
  };
  const Case cases[] = {
      {"empty", {}, false, false},
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 31), false, false},
      {"other header", otherHeader, false, false},
      {"header without 0x1A", noEof, false, false},
      {"version 2", HandFile(2, kSample, UserBytes(9)), true, false},
      {"version 0 and no block", HandFile(0, kSample, {}), false, true},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    Scramble();
    block_.assign(52, 0xEE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine::EnvLoad(), 0) << c.what;
    // Another program's file, or one of another version: replaced by the
    // save, without a word.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(qztest::ReadFile(dir_.File("COQZ.ENV")), c.bytes) << c.what;
    ExpectDefaults();
    if (c.blockTaken)
      EXPECT_EQ(block_, UserBytes(9)) << c.what;
    else if (c.blockZeroed)
      EXPECT_EQ(block_, std::vector<uint8_t>(52, 0)) << c.what;
    else
      EXPECT_EQ(block_, std::vector<uint8_t>(52, 0xEE)) << c.what;
  }
}

// A settings file far too large to be one, or ours cut short, is renamed
// aside (never copied: a huge file) before the defaults are saved over it,
// and said with its reason; each refused one is kept.
TEST_F(SettingsTest, ARefusedFileIsRenamedAsideAndTheDefaultsApply) {
  const std::string env = dir_.File("COQZ.ENV");
  const std::vector<uint8_t> good = HandFile(1, kSample, UserBytes(9));
  auto reading = [&](int err) { return "it cannot be read (reading " + env + ": " + std::strerror(err) + ")"; };
  const struct {
    const char* what;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      // A sound head, but sparse to 300 MB (no disk is used): no settings file.
      {"far too large",
       [&] {
         Write(good);
         std::filesystem::resize_file(env, uint64_t{300} << 20);
       },
       reading(EFBIG)},
      {"cut after the header", [&] { Write(std::vector<uint8_t>(good.begin(), good.begin() + 32)); },
       "it is cut short at 32 bytes"},
      {"cut inside the body", [&] { Write(std::vector<uint8_t>(good.begin(), good.begin() + 103)); },
       "it is cut short at 103 bytes"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const ino_t inode = Inode(env);
    Scramble();
    block_.assign(52, 0xEE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine::EnvLoad(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ExpectDefaults();
    EXPECT_EQ(block_, std::vector<uint8_t>(52, 0xEE));
    const std::string aside = env + ".bad" + (++n == 1 ? "" : std::to_string(n));
    EXPECT_EQ(err, "coralqz: the settings file " + env + " was refused (" + c.why + "): it was kept as " + aside +
                       " and the default settings apply\n");
    EXPECT_FALSE(std::filesystem::is_symlink(env) || std::filesystem::exists(env));
    EXPECT_EQ(Inode(aside), inode);
    plat::FileFailure f;
    EXPECT_FALSE(plat::FileLastFailureTake(f)) << "the reason was said: " << plat::FileFailureText(f);
    EXPECT_EQ(engine::EnvSave(), 1);
    EXPECT_EQ(qztest::ReadFile(env).size(), engine::kEnvUserOffset + 52);
    EXPECT_EQ(Inode(aside), inode);
    std::filesystem::remove(env);
  }
}

// A settings file that cannot be read now is no damaged one: it stays where
// it is, as it is, the defaults apply, the start's box says why in the
// player's words, and the save does not write over it in this run; once it
// can be read, it is taken as before. What stands under the name is looked
// at before any open: a pipe without a writer holds nothing.
TEST_F(SettingsTest, AFileThatCannotBeReadNowIsLeftAsItIsAndNotWrittenOver) {
  const std::string env = dir_.File("COQZ.ENV");
  const std::vector<uint8_t> good = HandFile(1, kSample, UserBytes(9));
  const struct {
    const char* what;
    std::function<void()> make;
    std::string reason;  // on stderr
    std::string words;   // in the box (UTF-8)
  } cases[] = {
      {"open refused",
       [&] {
         Write(good);
         plat::FileTestFail("COQZ.ENV", plat::FileCall::Open, EACCES);
       },
       "opening " + env + ": " + std::strerror(EACCES), "ファイルを扱う権限がありません。"},
      {"read error",
       [&] {
         Write(good);
         plat::FileTestFail("COQZ.ENV", plat::FileCall::Read, EIO);
       },
       "reading " + env + ": " + std::strerror(EIO), "ディスクからの読み書きに失敗しました"},
      // Reading its own memory from address 0 fails with EIO, as a bad sector.
      {"a real read error", [&] { std::filesystem::create_symlink("/proc/self/mem", env); },
       "reading " + env + ": " + std::strerror(EIO), "ディスクからの読み書きに失敗しました"},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(env.c_str(), 0644), 0); }, "it is a pipe, not a file",
       "同じ名前のパイプがあり、ファイルとして読めません。"},
      {"a folder", [&] { std::filesystem::create_directory(env); }, "it is a folder, not a file",
       "同じ名前のフォルダがあります。"},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", env); }, "it is a device, not a file",
       "同じ名前のデバイスがあり、ファイルとして読めません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::EnvSettingsReset();
    plat::headless::BoxRecordsClear();
    c.make();
    const ino_t inode = Inode(env);
    Scramble();
    block_.assign(52, 0xEE);
    plat::ConsoleEchoReset();  // the same line as the case before is printed again
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine::EnvLoad(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "coralqz: the settings file " + env + " cannot be read now (" + c.reason +
                  "): it is left as it is and not written over in this run, and the default settings apply\n");
    ExpectDefaults();
    EXPECT_EQ(block_, std::vector<uint8_t>(52, 0xEE));
    EXPECT_TRUE(engine::UnreadableFileHeld(env));
    // The start's box, once.
    testing::internal::CaptureStderr();
    engine::UnreadableFilesBox(0);
    engine::UnreadableFilesBox(0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(plat::headless::BoxRecords().size(), 1u);
    const std::string box = plat::SjisToUtf8(plat::headless::BoxRecords()[0].text);
    EXPECT_NE(box.find("設定ファイル：" + env + "\n" + c.words), std::string::npos) << box;
    EXPECT_NE(box.find("既定の設定で始めます。"), std::string::npos) << box;
    // Nothing is written over it, not even with the fault gone.
    plat::FileTestFailClear();
    EXPECT_EQ(engine::EnvSave(), 0);
    EXPECT_EQ(Inode(env), inode);
    EXPECT_FALSE(std::filesystem::exists(env + ".bad"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file or copy beside it";
    if (std::filesystem::is_regular_file(env) && !std::filesystem::is_symlink(env)) {
      EXPECT_EQ(qztest::ReadFile(env), good);
      // The next start reads it as before.
      engine::EnvSettingsReset();
      Scramble();
      EXPECT_EQ(engine::EnvLoad(), 1);
      EXPECT_EQ(engine::MasterVolume.load(), 7);
    }
    std::error_code ec;
    std::filesystem::remove(env, ec);
  }
}

// When the refused file cannot be moved aside, the save does not write over
// it (and leaves the rename's failure for the shut-down to tell) until it can
// be moved.
TEST_F(SettingsTest, ARefusedFileThatCannotBeMovedIsNotWrittenOver) {
  const std::string env = dir_.File("COQZ.ENV");
  Write(HandFile(1, kSample, UserBytes(9)));
  std::filesystem::resize_file(env, uint64_t{300} << 20);
  const ino_t inode = Inode(env);
  plat::FileTestFailMove(true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine::EnvLoad(), 0);
  const std::string rename = "renaming a file to " + env + ".bad: " + std::strerror(EXDEV);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "coralqz: the settings file " + env + " was refused (it cannot be read (reading " + env + ": " +
                std::strerror(EFBIG) + ")) and could not be kept aside (" + rename +
                "): it is left as it is and will not be written over, and the default settings apply\n");
  ExpectDefaults();
  EXPECT_EQ(engine::EnvSave(), 0);
  plat::FileFailure f;
  ASSERT_TRUE(plat::FileLastFailureTake(f));
  EXPECT_EQ(plat::FileFailureText(f), rename);
  EXPECT_EQ(Inode(env), inode);
  EXPECT_EQ(std::filesystem::file_size(env), uint64_t{300} << 20);
  plat::FileTestFailMove(false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine::EnvSave(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "coralqz: the settings file " + env + " refused at the start was kept as " + env + ".bad\n");
  EXPECT_EQ(Inode(env + ".bad"), inode);
  EXPECT_EQ(qztest::ReadFile(env).size(), engine::kEnvUserOffset + 52);
}

TEST_F(SettingsTest, ShortGameBlockIsZeroedButTheFieldsAreTaken) {
  std::vector<uint8_t> bytes = HandFile(1, kSample, UserBytes(4));
  bytes.resize(bytes.size() - 1);
  Write(bytes);
  EXPECT_EQ(engine::EnvLoad(), 1);
  EXPECT_EQ(block_, std::vector<uint8_t>(52, 0));
  EXPECT_EQ(engine::MessageSpeed, 1);
  // Without a registered block the game's bytes are not looked at.
  engine::EnvUserBlock = {};
  Write(HandFile(1, kSample, {}));
  EXPECT_EQ(engine::EnvLoad(), 1);
}

TEST_F(SettingsTest, DefaultVolumesAreCapped) {
  qztest::ConfigChange([&](engine::GameConfig& config) { config.defaultVolume = {20, -1, 3, 15, 0}; });
  EXPECT_EQ(engine::EnvLoad(), 0);
  EXPECT_EQ(engine::MasterVolume, 15);
  EXPECT_EQ(engine::BGMVolume, 15);
  EXPECT_EQ(engine::VoiceVolume, 3);
  EXPECT_EQ(engine::SEVolume, 15);
  EXPECT_EQ(engine::MovieVolume, 0);
}

TEST_F(SettingsTest, SaveWritesTheLayoutAndReadsBack) {
  Write(HandFile(1, kSample, UserBytes(5)));
  ASSERT_EQ(engine::EnvLoad(), 1);
  ASSERT_TRUE(plat::FileDelete(dir_.File("COQZ.ENV")));
  EXPECT_EQ(engine::EnvSave(), 1);
  EXPECT_EQ(qztest::ReadFile(dir_.File("COQZ.ENV")), HandFile(1, kSample, UserBytes(5)));
  // Values as they stand now, and a game block that changed since.
  engine::SEOff = 0;
  engine::WindowRect.left = 300;
  block_[0] = 0x42;
  EXPECT_EQ(engine::EnvSave(), 1);
  Stored s = kSample;
  s.v[0] = 300;
  s.v[13] = 0;
  std::vector<uint8_t> user = UserBytes(5);
  user[0] = 0x42;
  EXPECT_EQ(qztest::ReadFile(dir_.File("COQZ.ENV")), HandFile(1, s, user));
  // Without a game block the file ends after the engine's fields.
  engine::EnvUserBlock = {};
  EXPECT_EQ(engine::EnvSave(), 1);
  EXPECT_EQ(qztest::ReadFile(dir_.File("COQZ.ENV")), HandFile(1, s, {}));
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile) {
  const std::vector<uint8_t> old = HandFile(1, kSample, UserBytes(6));
  Write(old);
  engine::MessageSpeed = 0;
  plat::FileTestFailRename(true);
  EXPECT_EQ(engine::EnvSave(), 0);
  plat::FileTestFailRename(false);
  EXPECT_EQ(qztest::ReadFile(dir_.File("COQZ.ENV")), old);
  // A settings folder that does not exist.
  engine::SysFolders.settingsFolder = dir_.File("NONE") + "/";
  EXPECT_EQ(engine::EnvSave(), 0);
}

TEST_F(SettingsTest, LongFileReadsOnlyWhatItNeeds) {
  std::vector<uint8_t> bytes = HandFile(1, kSample, UserBytes(2));
  bytes.resize(1 << 20, 0x55);
  Write(bytes);
  EXPECT_EQ(engine::EnvLoad(), 1);
  EXPECT_EQ(block_, UserBytes(2));
}

TEST_F(SettingsTest, Getters) {
  using namespace engine;
  Write(HandFile(1, kSample, UserBytes(1)));
  ASSERT_EQ(EnvLoad(), 1);
  EXPECT_EQ(ScreenIsFull(), 0);
  FullScreenMonitor = 0;
  EXPECT_EQ(ScreenIsFull(), 1);
  EXPECT_EQ(MessageSpeedGet(), 1);
  EXPECT_EQ(CtrlSkipGet(), 1);
  EXPECT_EQ(CursorCtrlGet(), 1);
  EXPECT_EQ(WheelModeGet(), 2);
  EXPECT_EQ(MasterVolumeGet(), 7);
  EXPECT_EQ(BGMVolumeGet(), 6);
  EXPECT_EQ(VoiceVolumeGet(), 5);
  EXPECT_EQ(SEVolumeGet(), 4);
  EXPECT_EQ(MovieVolumeGet(), 3);
  EXPECT_EQ(BGMModeGet(), 1);
  EXPECT_EQ(VoiceOffGet(), 1);
  EXPECT_EQ(SEOffGet(), 0);
  SoundAvailable = 0;  // the mixer failed to open
  EXPECT_EQ(BGMModeGet(), -1);
  EXPECT_EQ(VoiceOffGet(), -1);
  EXPECT_EQ(SEOffGet(), -1);
  EXPECT_EQ(BGMVolumeGet(), 6);
}

#ifdef QZTOOL_PATH
// The dump's lines for kSample, after the version line.
const char kSampleText[] =
    "WindowRect.left -120\n"
    "WindowRect.top 33\n"
    "MessageSpeed 1\n"
    "CtrlSkipOption 1\n"
    "AutoWaitBase 1200\n"
    "AutoWaitChar 80\n"
    "MasterVolume 7\n"
    "BGMVolume 6\n"
    "VoiceVolume 5\n"
    "SEVolume 4\n"
    "MovieVolume 3\n"
    "BGMMode 1\n"
    "VoiceOff 1\n"
    "SEOff 0\n"
    "CursorPosControl 1\n"
    "WheelMode 2\n"
    "SaverMode 3\n";

// A game block: words 1, 0, 4294967295, 1796, 1, then a face of 32 bytes
// without a NUL.
std::vector<uint8_t> GameBlock() {
  std::vector<uint8_t> b;
  for (int32_t w : {1, 0, -1, 1796, 1}) base::Append32(b, static_cast<uint32_t>(w));
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<uint8_t>(0x41 + i));
  return b;
}
const char kGameBlockText[] =
    "GameSettings.version 1\n"
    "GameSettings.SkipUnreadStopMenu 0\n"
    "GameSettings.SkipReadAutoMenu 4294967295\n"
    "GameSettings.TextAttrCommand 1796\n"
    "GameSettings.FontListAll 1\n"
    "GameSettings.MessageFontFace 4142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f60\n";

TEST(QztoolEnv, DumpAndWriteGiveBackTheSameBytes) {
  qztest::TempDir dir;
  const struct {
    std::vector<uint8_t> file;
    std::string text;
  } cases[] = {
      {HandFile(1, kSample, GameBlock()), std::string("version 1\n") + kSampleText + kGameBlockText},
      {HandFile(1, kSample, {}), std::string("version 1\n") + kSampleText},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(qztest::WriteFile(dir.File("COQZ.ENV"), c.file));
    qztest::ToolOut o = qztest::Tool(dir, "env dump COQZ.ENV");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.text, c.text);
    ASSERT_TRUE(qztest::WriteFile(dir.File("D.TXT"), o.text));
    ASSERT_EQ(qztest::Tool(dir, "env write D.TXT OUT.ENV").status, 0);
    EXPECT_EQ(qztest::ReadFile(dir.File("OUT.ENV")), c.file);
  }
  // Later bytes are ignored; values are shown as stored, whatever the version.
  std::vector<uint8_t> longer = HandFile(7, kSample, GameBlock());
  longer.push_back(9);
  ASSERT_TRUE(qztest::WriteFile(dir.File("L.ENV"), longer));
  EXPECT_EQ(qztest::Tool(dir, "env dump L.ENV").text, std::string("version 7\n") + kSampleText + kGameBlockText);
  // A part of the block is not shown; version may be left out of a text.
  ASSERT_TRUE(qztest::WriteFile(dir.File("S.ENV"), HandFile(1, kSample, {1, 2, 3})));
  EXPECT_EQ(qztest::Tool(dir, "env dump S.ENV").text, std::string("version 1\n") + kSampleText);
  ASSERT_TRUE(qztest::WriteFile(dir.File("NV.TXT"), std::string(kGameBlockText) + kSampleText));
  ASSERT_EQ(qztest::Tool(dir, "env write NV.TXT NV.ENV").status, 0);
  EXPECT_EQ(qztest::ReadFile(dir.File("NV.ENV")), HandFile(1, kSample, GameBlock()));
}

TEST(QztoolEnv, Refusals) {
  qztest::TempDir dir;
  std::vector<uint8_t> foreign = HandFile(1, kSample, {});
  foreign[31] = 1;
  std::vector<uint8_t> cut = HandFile(1, kSample, {});
  cut.pop_back();
  for (const auto& f : {foreign, cut}) {
    ASSERT_TRUE(qztest::WriteFile(dir.File("BAD.ENV"), f));
    EXPECT_EQ(qztest::Tool(dir, "env dump BAD.ENV").status, 1);
  }
  EXPECT_EQ(qztest::Tool(dir, "env dump NONE.ENV").status, 1);
  EXPECT_EQ(qztest::Tool(dir, "env dump .").status, 1);
  EXPECT_EQ(qztest::Tool(dir, "env").status, 1);

  const std::string good = std::string(kSampleText) + kGameBlockText;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    const char* what;
    std::string text;
  } bad[] = {
      {"missing", replaced("SEOff 0\n", "")},
      {"one block line missing", replaced("GameSettings.FontListAll 1\n", "")},
      {"repeated", good + "SEOff 0\n"},
      {"unknown", good + "Extra 1\n"},
      {"above int32", replaced("SEOff 0", "SEOff 2147483648")},
      {"below int32", replaced("SEOff 0", "SEOff -2147483649")},
      {"negative u32", replaced("FontListAll 1", "FontListAll -1")},
      {"above u32", replaced("FontListAll 1", "FontListAll 4294967296")},
      {"not a number", replaced("SEOff 0", "SEOff x")},
      {"face too short", replaced("5f60\n", "5f\n")},
      {"face too long", replaced("5f60\n", "5f6061\n")},
  };
  for (const auto& b : bad) {
    ASSERT_TRUE(qztest::WriteFile(dir.File("B.TXT"), b.text));
    EXPECT_EQ(qztest::Tool(dir, "env write B.TXT B.ENV").status, 1) << b.what;
    EXPECT_FALSE(plat::FileExists(dir.File("B.ENV"))) << b.what;
  }
}

TEST(QztoolEnv, LoadedShowsWhatTheLoadLeavesInForce) {
  qztest::TempDir dir;
  const std::string defaults =
      "MessageSpeed 0\nCtrlSkipOption 0\nAutoWaitBase 500\nAutoWaitChar 50\nMasterVolume 15\nBGMVolume 15\n"
      "VoiceVolume 15\nSEVolume 15\nMovieVolume 15\nBGMMode 0\nVoiceOff 0\nSEOff 0\nCursorPosControl 0\n"
      "WheelMode 0\nSaverMode 1\n";
  const std::string zeroBlock =
      "GameSettings.version 0\nGameSettings.SkipUnreadStopMenu 0\nGameSettings.SkipReadAutoMenu 0\n"
      "GameSettings.TextAttrCommand 0\nGameSettings.FontListAll 0\nGameSettings.MessageFontFace " +
      std::string(64, '0') + "\n";
  // Out of range everywhere: brought into range; WheelMode and the position as stored.
  constexpr Stored kWild = {{-5, -6, 9, 7, 9000, -1, -1, 16, 99, 3, 2, -4, 8, -2, 5, 77, 0}};
  const struct {
    const char* what;
    std::vector<uint8_t> file;  // empty: no file
    std::string text;
  } cases[] = {
      {"no file", {}, "loaded 0\nWindowRect.left none\nWindowRect.top none\n" + defaults},
      {"foreign", std::vector<uint8_t>(200, 0), "loaded 0\nWindowRect.left none\nWindowRect.top none\n" + defaults},
      {"other version", HandFile(2, kSample, GameBlock()),
       "loaded 0\nWindowRect.left none\nWindowRect.top none\n" + defaults + kGameBlockText},
      {"short block", HandFile(1, kSample, {1, 2, 3}), "loaded 1\n" + std::string(kSampleText) + zeroBlock},
      {"clamped", HandFile(1, kWild, GameBlock()),
       "loaded 1\nWindowRect.left -5\nWindowRect.top -6\nMessageSpeed 2\nCtrlSkipOption 1\nAutoWaitBase 5000\n"
       "AutoWaitChar 0\nMasterVolume 15\nBGMVolume 15\nVoiceVolume 15\nSEVolume 3\nMovieVolume 2\nBGMMode 0\n"
       "VoiceOff 1\nSEOff 0\nCursorPosControl 1\nWheelMode 77\nSaverMode 1\n" +
           std::string(kGameBlockText)},
  };
  for (const auto& c : cases) {
    plat::FileDelete(dir.File("COQZ.ENV"));
    if (!c.file.empty()) {
      ASSERT_TRUE(qztest::WriteFile(dir.File("COQZ.ENV"), c.file));
    }
    qztest::ToolOut o = qztest::Tool(dir, "env dump --loaded COQZ.ENV");
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
  }
  // A file the load refuses (ours, cut short) is shown as refused, and the
  // tool leaves it where it is: only the program keeps a refused file aside.
  std::vector<uint8_t> cut = HandFile(1, kSample, GameBlock());
  cut.resize(40);
  ASSERT_TRUE(qztest::WriteFile(dir.File("COQZ.ENV"), cut));
  qztest::ToolOut o = qztest::Tool(dir, "env dump --loaded COQZ.ENV");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text.substr(0, 9), "loaded 0\n");
  std::vector<uint8_t> after;
  EXPECT_TRUE(plat::FileReadAll(dir.File("COQZ.ENV"), after));
  EXPECT_EQ(after, cut);
  EXPECT_FALSE(plat::FileExists(dir.File("COQZ.ENV.bad")));
}
#endif

}  // namespace
}  // namespace enginetest
