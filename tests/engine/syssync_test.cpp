/*
 * Checks the engine's global mutexes, the check marks and grey states of its menu, the screen
 * saver modes, and how sound is given up and taken back with the foreground. Most tests set the
 * engine's global settings, call one update function and read the result back from a menu built by
 * the fixture or from the headless audio and message box records. The menu's shape matters,
 * because some items are looked up by position. The suspend tests run as a sequence: open the
 * mixer, deactivate, change something, activate, and compare the mixer's state at each step.
 */
#include "engine/syssync.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/arcsearch.h"
#include "engine/dialogs.h"
#include "engine/errorbox.h"
#include "engine/inputstate.h"
#include "engine/settings.h"
#include "engine/sprtfade.h"
#include "engine/sysstate.h"
#include "fixture.h"
#include "platform/audio.h"
#include "platform/audio_headless.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "snd/mix.h"
#include "snd/wave.h"

using namespace engine;
namespace hl = plat::headless;

namespace {

constexpr plat::Hwnd kWnd = 0x51;

// A stand-in archive set: only null or not null is looked at.
pack::ArcSet* FakeSet() {
  static int dummy;
  return reinterpret_cast<pack::ArcSet*>(&dummy);
}

class SysSyncTest : public enginetest::EngineTest {
 protected:
  // All three archive sets start out present, so a test about missing data clears just the one it
  // is about. The menu registry is reset before the new menu is built, since a later reset would
  // drop the handle stored in MenuHandle.
  void SetUp() override {
    EngineTest::SetUp();
    plat::MenuReset();
    hl::AudioSinkSetDevices(1);
    hl::AudioSinkFailOpen(plat::AUDIO_OK);
    SoundSettingsReset();
    DataArcSets.bgmArcSet = FakeSet();
    DataArcSets.voiceArcSet = FakeSet();
    DataArcSets.seArcSet = FakeSet();
    MenuHandle = BuildMenu();
  }
  // Undoes SetUp from the inside out: the mixer closes while the mutexes still exist, and
  // MenuHandle is zeroed before the menus behind it are reset. The base class comes last.
  void TearDown() override {
    snd::MixClose();
    SysSyncClose();
    MenuHandle = 0;
    DataArcSets.bgmArcSet = nullptr;
    DataArcSets.voiceArcSet = nullptr;
    DataArcSets.seArcSet = nullptr;
    plat::MenuReset();
    EngineTest::TearDown();
  }

  // The engine's menu: a system menu and a sound menu with three submenus.
  static plat::Menu BuildMenu() {
    using namespace plat;
    Menu bar = MenuCreate();
    Menu sys = MenuCreate();
    for (uint32_t id :
         {1280u, 1281u, 1296u, 1297u, 1298u, 1299u, 1302u, 1303u, 1304u, 1306u, 1307u, 1308u, 1309u, 1310u, 1311u})
      MenuAppend(sys, MF_STRING, id, "item");
    Menu sound = MenuCreate();
    // Each call appends its submenu to the sound menu at once, so the order of the three calls
    // below fixes the positions: BGM 0, Voice 1, SE 2.
    auto sub = [&](std::initializer_list<uint32_t> ids, const char* label) {
      Menu m = MenuCreate();
      for (uint32_t id : ids) MenuAppend(m, MF_STRING, id, "item");
      MenuAppend(sound, MF_POPUP, m, label);
    };
    sub({1312, 1313, 1314}, "&BGM");
    sub({1328, 1329}, "&Voice");
    sub({1346, 1347}, "&SE");
    MenuAppend(sound, MF_SEPARATOR, 0, "");
    MenuAppend(sound, MF_STRING, 1360, "&Volume");
    // The system menu must go in first. SoundItem and the submenu test fetch the sound menu as
    // position 1 of the bar.
    MenuAppend(bar, MF_POPUP, sys, "&System");
    MenuAppend(bar, MF_POPUP, sound, "S&ound");
    return bar;
  }
  static uint32_t State(uint32_t id) { return plat::MenuState(MenuHandle.load(), id, plat::MF_BYCOMMAND); }
  static bool Checked(uint32_t id) { return State(id) & plat::MF_CHECKED; }
  // Keeps both bits apart: an item that is merely the current choice is MF_DISABLED, one without
  // data is MF_GRAYED. With neither bit set the result equals MF_ENABLED.
  static uint32_t Enable(uint32_t id) { return State(id) & (plat::MF_GRAYED | plat::MF_DISABLED); }
  // A popup entry has no command id of its own to search for, so it is read by its position in the
  // sound menu.
  static uint32_t SoundItem(uint32_t pos) {
    plat::Menu sound = plat::MenuSubMenu(MenuHandle.load(), 1);
    return plat::MenuState(sound, pos, plat::MF_BYPOSITION) & plat::MF_GRAYED;
  }

  // A failed ASSERT leaves just this helper, not the calling test, and it needs a void function.
  // Info below returns a value and therefore uses EXPECT.
  static void OpenMixer() {
    snd::WAVEFORMATEX f;
    snd::WaveMakePcmFormat(&f, 44100, 16, 1);
    ASSERT_EQ(snd::MixOpen(kWnd, snd::MIX_DEFAULT_DEVICE, &f, snd::kWaveFormatExSize), 1);
  }
  static snd::MixInfo Info() {
    snd::MixInfo info{};
    EXPECT_EQ(snd::MixGetInfo(&info, sizeof info), 1);
    return info;
  }
};

}  // namespace

TEST_F(SysSyncTest, CreatesAndClosesTheSevenMutexes) {
  ASSERT_EQ(SysSyncCreate(), 1);
  plat::Mutex* all[] = {GraphicMutex, SoundMutex, SceneMutex,      MessageTableMutex,
                        WheelMutex,   KeyMutex,   MessageDrawMutex};
  for (plat::Mutex* m : all) ASSERT_NE(m, nullptr);
  // The sprite effects' pointer is a second name for the graphic mutex, not an eighth mutex. It
  // has to be cleared with the others on close, or it would point at a destroyed one.
  EXPECT_EQ(SprtFxGraphicMutex.load(), GraphicMutex.load());
  // Recursive for the holder.
  EXPECT_EQ(plat::MutexWait(SoundMutex, 0), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::MutexWait(SoundMutex, 0), plat::WAIT_OBJECT_0);
  EXPECT_TRUE(plat::MutexRelease(SoundMutex));
  EXPECT_TRUE(plat::MutexRelease(SoundMutex));
  SysSyncClose();
  for (auto* m : {&GraphicMutex, &SoundMutex, &SceneMutex, &MessageTableMutex, &WheelMutex, &KeyMutex,
                  &MessageDrawMutex, &SprtFxGraphicMutex})
    EXPECT_EQ(m->load(), nullptr);
  SysSyncClose();  // twice is harmless
}

TEST_F(SysSyncTest, SpeedCursorAndWheelMarks) {
  struct Case {
    int32_t speed;
    uint32_t marked;
  } cases[] = {{0, 1296}, {1, 1297}, {2, 1298}};
  for (const Case& c : cases) {
    MessageSpeed = c.speed;
    // The option is on for the middle case alone, so its mark is seen going from off to on and
    // back to off.
    CtrlSkipOption = c.speed == 1 ? 1 : 0;
    SpeedMenuUpdate();
    for (uint32_t id : {1296u, 1297u, 1298u}) {
      EXPECT_EQ(Checked(id), id == c.marked) << id;
      // The chosen speed is disabled as well as checked, while the other two can be selected.
      EXPECT_EQ(Enable(id), id == c.marked ? plat::MF_DISABLED : plat::MF_ENABLED) << id;
    }
    EXPECT_EQ(Checked(IDM_CTRL_SKIP), c.speed == 1);
  }
  CursorPosControl = 1;
  CursorCtrlMenuUpdate();
  EXPECT_TRUE(Checked(IDM_CURSOR_CTRL));
  WheelModeSet(2);
  WheelMenuUpdate();
  EXPECT_FALSE(Checked(IDM_WHEEL_NORMAL));
  EXPECT_TRUE(Checked(IDM_WHEEL_SLOW2));
  // Without a menu nothing happens.
  MenuHandle = 0;
  SpeedMenuUpdate();
  BGMMenuUpdate();
}

TEST_F(SysSyncTest, SoundMarksAndGreyWithoutData) {
  // The BGM items follow the mode in order: 0 is on, 1 is off during voice, 2 is off.
  BGMMode = 1;
  BGMMenuUpdate();
  EXPECT_TRUE(Checked(IDM_BGM_VOICEOFF));
  EXPECT_EQ(Enable(IDM_BGM_VOICEOFF), plat::MF_DISABLED);
  EXPECT_EQ(Enable(IDM_BGM_ON), plat::MF_ENABLED);
  // Missing data outranks the mark: all three items turn grey, including the one that was just
  // disabled as the current choice.
  DataArcSets.bgmArcSet = nullptr;
  BGMMenuUpdate();
  for (uint32_t id : {1312u, 1313u, 1314u}) EXPECT_EQ(Enable(id), plat::MF_GRAYED);
  SEOff = 1;
  SEMenuUpdate();
  EXPECT_TRUE(Checked(IDM_SE_OFF));
  EXPECT_FALSE(Checked(IDM_SE_ON));
  EXPECT_EQ(Enable(IDM_SE_OFF), plat::MF_DISABLED);
}

TEST_F(SysSyncTest, VoiceArchivesIgnoredSwitchVoiceOffOnly) {
  DataArcSets.voiceArcSet = nullptr;
  // The argument 1 says that a wave device exists. Missing voice data then costs the voice items
  // alone, and the volume item stays usable.
  SoundMenuInit(1);
  EXPECT_EQ(VoiceOff, 1);
  EXPECT_EQ(BGMMode, 0);
  EXPECT_EQ(SEOff, 0);
  EXPECT_EQ(Enable(IDM_VOICE_ON), plat::MF_GRAYED);
  EXPECT_EQ(Enable(IDM_VOICE_OFF), plat::MF_GRAYED);
  EXPECT_TRUE(Checked(IDM_BGM_ON));
  EXPECT_EQ(Enable(IDM_VOLUME), plat::MF_ENABLED);
  EXPECT_EQ(SoundAvailable, 1);
}

TEST_F(SysSyncTest, WithoutAWaveDeviceEverySoundItemGreys) {
  // The archives are all present here, so everything switched off below comes from the argument 0.
  SoundMenuInit(0);
  EXPECT_EQ(BGMMode, 2);
  EXPECT_EQ(VoiceOff, 1);
  EXPECT_EQ(SEOff, 1);
  EXPECT_EQ(SoundAvailable, 0);
  EXPECT_EQ(Enable(IDM_VOLUME), plat::MF_GRAYED);
  // The three submenu items of the sound menu are greyed by position.
  EXPECT_EQ(SoundItem(0), plat::MF_GRAYED);
  EXPECT_EQ(SoundItem(1), plat::MF_GRAYED);
  EXPECT_EQ(SoundItem(2), plat::MF_GRAYED);
}

TEST_F(SysSyncTest, SoundSubmenuGreyAnswersForTheMenuHoldingTheItem) {
  plat::Menu sound = plat::MenuSubMenu(MenuHandle, 1);
  plat::Menu bgm = plat::MenuSubMenu(sound, 0);
  // The BGM submenu hangs directly in the sound menu and gets 1. The sound menu itself, the bar
  // and a null handle get 0.
  EXPECT_EQ(SoundSubmenuGrey(bgm), 1);
  EXPECT_EQ(SoundSubmenuGrey(sound), 0);
  EXPECT_EQ(SoundSubmenuGrey(MenuHandle), 0);
  EXPECT_EQ(SoundSubmenuGrey(0), 0);
}

TEST_F(SysSyncTest, SkipItemEnable) {
  uint64_t draws = plat::MenuBarRedrawCount();
  SkipMenuEnable(kWnd, 0);
  EXPECT_EQ(Enable(IDM_SKIP_ON), plat::MF_GRAYED);
  SkipMenuEnable(kWnd, 1);
  EXPECT_EQ(Enable(IDM_SKIP_ON), plat::MF_ENABLED);
  EXPECT_EQ(plat::MenuBarRedrawCount(), draws + 2);
}

TEST_F(SysSyncTest, ScreenSaverModes) {
  struct Case {
    // An autoMode of -1 means auto mode is not running. Mode 1 passes on the user's own saver
    // setting, mode 2 does so unless auto mode runs, and mode 3 turns the saver off.
    int32_t mode, autoMode, user, system;
  } cases[] = {
      {1, -1, 1, 1}, {1, 0, 0, 0}, {2, -1, 1, 1}, {2, 0, 1, 0},  // auto mode runs: the saver is off
      {3, -1, 1, 0},
  };
  for (const Case& c : cases) {
    SaverMode = 0;  // differs from every mode: applied
    AutoMode = c.autoMode;
    UserSaverActive = c.user;
    // Neither 0 nor 1, so a call that leaves the value untouched cannot pass for one that applied
    // it.
    ScreenSaverSystemActive = -1;
    ScreenSaverModeSet(kWnd, c.mode, 0);
    EXPECT_EQ(SaverMode, c.mode);
    EXPECT_EQ(ScreenSaverSystemActive, c.system) << c.mode << " " << c.autoMode;
    // The three mode items have consecutive ids, so mode 2 is at IDM_SAVER_SYSTEM + 1, and exactly
    // one of them is checked.
    for (int32_t m = 1; m <= 3; ++m) EXPECT_EQ(Checked(IDM_SAVER_SYSTEM + m - 1), m == c.mode);
  }
  // The same mode again only redraws; forced it is applied again.
  ScreenSaverSystemActive = -1;
  ScreenSaverModeSet(kWnd, 3, 0);
  EXPECT_EQ(ScreenSaverSystemActive, -1);
  ScreenSaverModeSet(kWnd, 3, 1);
  EXPECT_EQ(ScreenSaverSystemActive, 0);
  // A mode out of range changes nothing.
  ScreenSaverModeSet(kWnd, 7, 1);
  EXPECT_EQ(SaverMode, 3);
}

TEST_F(SysSyncTest, LosingTheForegroundSuspendsAndComingBackResumes) {
  ASSERT_EQ(SysSyncCreate(), 1);
  OpenMixer();
  EXPECT_EQ(SoundDeactivate(kWnd), 1);
  EXPECT_EQ(AppActive, 0);
  EXPECT_EQ(SoundSuspended, 1);
  EXPECT_EQ(Info().suspended, 1);
  EXPECT_FALSE(hl::AudioSinkOpen());
  SoundActivate(kWnd);
  EXPECT_EQ(AppActive, 1);
  EXPECT_EQ(SoundSuspended, 0);
  EXPECT_EQ(Info().suspended, 0);
  EXPECT_TRUE(hl::AudioSinkOpen());
  EXPECT_TRUE(hl::BoxRecords().empty());
  // Every lock was given back.
  EXPECT_FALSE(plat::MutexOwned(SoundMutex));
}

TEST_F(SysSyncTest, AMasterVolumeSetWhileSuspendedIsTheOneAfterTheResume) {
  ASSERT_EQ(SysSyncCreate(), 1);
  OpenMixer();
  // Starts from a level other than the 4 set later, so a resume that brought back the old volume
  // would show.
  MasterVolumeSet(kWnd, 15);
  SoundDeactivate(kWnd);
  ASSERT_EQ(Info().suspended, 1);
  // The Volume dialog's OK while the device is given up.
  VolumeAllSet(kWnd, 4, BGMVolume.load(), VoiceVolume.load(), SEVolume.load(), MovieVolume.load());
  EXPECT_EQ(MasterVolume, 4);
  SoundActivate(kWnd);
  ASSERT_EQ(Info().suspended, 0);
  EXPECT_EQ(MasterVolume, 4);
  // Level 4 becomes 4 * 17 = 68 = 0x44 in the mixer, and 0x4444 in each 16-bit half of the
  // device's volume word.
  EXPECT_EQ(snd::MixGetVolume(nullptr), 4 * 17);
  uint32_t word = 0;
  ASSERT_EQ(plat::AudioGetVolume(Info().device, &word), plat::AUDIO_OK);
  EXPECT_EQ(word, 0x44444444u);
  MasterVolumeSet(kWnd, 15);
}

TEST_F(SysSyncTest, AMoviePlayingKeepsTheSoundSuspendedUntilItEnds) {
  ASSERT_EQ(SysSyncCreate(), 1);
  OpenMixer();
  SoundDeactivate(kWnd);
  MovieSoundOff = 1;
  SoundActivate(kWnd);
  // The window counts as active again although the sound stays suspended. Whoever ends the movie
  // has to clear MovieSoundOff first and then call SoundResumeAll.
  EXPECT_EQ(AppActive, 1);
  EXPECT_EQ(Info().suspended, 1);
  MovieSoundOff = 0;
  EXPECT_EQ(SoundResumeAll(kWnd), 1);
  EXPECT_EQ(Info().suspended, 0);
  // Not suspended: nothing to do, 0.
  EXPECT_EQ(SoundResumeAll(kWnd), 0);
}

TEST_F(SysSyncTest, AnErrorBoxUpLeavesTheSoundAlone) {
  OpenMixer();
  ErrorBoxUp = 1;
  SoundDeactivate(kWnd);
  EXPECT_EQ(AppActive, 1);
  EXPECT_EQ(Info().suspended, 0);
  ErrorBoxUp = 0;
}

TEST_F(SysSyncTest, AFailedResumptionSwitchesAllSoundOff) {
  ASSERT_EQ(SysSyncCreate(), 1);
  OpenMixer();
  SoundDeactivate(kWnd);
  // Makes the device refuse to open during SoundActivate. The setting is taken back right after
  // the call so that it affects nothing else.
  hl::AudioSinkFailOpen(plat::AUDIO_ERR_ALLOCATED);
  SoundActivate(kWnd);
  hl::AudioSinkFailOpen(plat::AUDIO_OK);
  // The mixer is closed altogether after the failure, not left suspended for another try.
  EXPECT_EQ(Info().open, 0);
  auto boxes = hl::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, plat::Utf8ToSjis("サウンドの再開でエラーが起こりました。\nサウンドを全て OFF にします。\n"));
  EXPECT_EQ(boxes[0].caption, "QZ" + plat::Utf8ToSjis(" エラー"));
  EXPECT_EQ(boxes[0].style, plat::MB_ICONHAND);
  // SE, voice and BGM are switched off through their menu commands, in order.
  std::vector<enginetest::PostedMsg> want = {
      {WM_COMMAND, IDM_SE_OFF, 0}, {WM_COMMAND, IDM_VOICE_OFF, 0}, {WM_COMMAND, IDM_BGM_OFF, 0}};
  EXPECT_EQ(enginetest::Posted(), want);
  EXPECT_FALSE(plat::MutexOwned(SoundMutex));
}

TEST_F(SysSyncTest, SuspensionWithoutAMixerOnlyMarksIt) {
  EXPECT_EQ(SoundSuspendAll(), 1);
  EXPECT_EQ(SoundSuspended, 1);
  // The 0 says that no mixer was resumed, yet the mark is cleared all the same.
  EXPECT_EQ(SoundResumeAll(kWnd), 0);
  EXPECT_EQ(SoundSuspended, 0);
  EXPECT_TRUE(hl::BoxRecords().empty());
}
