// The option dialogs, the dialog loader and the volume setters, run through
// the headless dialog back end over a real mixer on the headless sink.
#include "engine/dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/debugdlg.h"
#include "engine/inputstate.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sysstate.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "snd/mix.h"
#include "sound_fixture.h"
#include "support/gameconfig.h"

namespace {

namespace hl = plat::headless;
using namespace engine;

// Starts each test from the same known values: five volumes that all differ, a wait of 1200 plus
// 80 per character, 96 dpi and no About texts. Distinct volumes make it plain when a slider is
// tied to the wrong one.
class DialogsTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    plat::DialogReset();
    hl::DialogRecordsClear();
    hl::DialogScriptClear();
    hl::DpiSet(96);
    hl::WindowRectSet(kWnd, {0, 0, 800, 600});
    DialogsInstall();
    VolumeAllSet(kWnd, 10, 11, 12, 13, 14);
    AutoWaitBase = 1200;
    AutoWaitChar = 80;
    ScenarioAboutTextSet(nullptr);
    qztest::ConfigChange([&](engine::GameConfig& config) { config.aboutText = nullptr; });
  }
  void TearDown() override {
    plat::DialogReset();
    hl::DpiSet(96);
    SoundTest::TearDown();
  }
  // Gives an empty state instead of a null pointer when the dialog has no such control, so a check
  // fails rather than crashes. Otherwise the reference points into r, so the record must live as
  // long as it is used.
  static const plat::ControlState& Ctl(const hl::DialogRecord& r, int32_t id) {
    static plat::ControlState none;
    const plat::ControlState* c = hl::DialogRecordControl(r, id);
    return c ? *c : none;
  }
  // Returns a copy of the newest record, or an empty one when no dialog has been shown.
  static hl::DialogRecord Last() {
    auto recs = hl::DialogRecords();
    return recs.empty() ? hl::DialogRecord{} : recs.back();
  }
};

// --- The loader ---

TEST_F(DialogsTest, FontSizeFollowsTheDisplayResolution) {
  // The wanted size is size * 96 / dpi, rounded down: 9 * 96 / 120 = 7.2 gives 7, and 12 * 96 / 72
  // gives 16. It never drops below 1, as 1 at 200 dpi shows, and a dpi of 0 leaves the size alone.
  struct Case {
    int32_t size, dpi, want;
  } cases[] = {{9, 96, 9}, {9, 120, 7}, {9, 144, 6}, {9, 0, 9}, {1, 200, 1}, {12, 72, 16}};
  for (const Case& c : cases) EXPECT_EQ(DialogFontScale(c.size, c.dpi), c.want) << c.size << "@" << c.dpi;
  hl::DpiSet(120);
  hl::DialogScript({});
  AboutDialog(kWnd);
  EXPECT_EQ(Last().templ.pointSize, 7);
  plat::DialogTemplate t;
  ASSERT_TRUE(plat::DialogTemplateFind(IDD_ABOUT, t));
  EXPECT_EQ(t.pointSize, 9);  // the stored template keeps its size
}

TEST_F(DialogsTest, LoaderSetsTheModalFlagAndClearsClicksOnEveryExit) {
  // Static, so that the lambda can set it without a capture. The -1 put in it next would remain if
  // the script never ran.
  static int32_t s_modal;
  s_modal = -1;
  ClickPut(MOUSE_LEFT);
  ButtonHeldSet(MOUSE_RIGHT, 1);
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       s_modal = SysModalFlag.load();
                       // Input is left pending both before the dialog opens and while it is open.
                       // None of it may be left afterwards, or the game would act on clicks that
                       // belonged to the dialog.
                       ClickPut(MOUSE_LEFT);
                       ClickPut(MOUSE_MIDDLE);
                       ButtonHeldSet(MOUSE_LEFT, 1);
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  EXPECT_EQ(AboutDialog(kWnd), 1);
  EXPECT_EQ(s_modal, 1);
  EXPECT_EQ(SysModalFlag.load(), 0);
  // The sum stands for six separate checks: it is 0 when no click is pending and no button counts
  // as held.
  EXPECT_EQ(LClickFlag + MClickFlag + RClickFlag + LButtonHeld + RButtonHeld + MButtonHeld, 0);
  // A missing template: 0, nothing shown, the flag cleared.
  plat::DialogTemplateRemove(IDD_ABOUT);
  // The count is taken before the call, to show that the failed open adds no record.
  size_t shown = hl::DialogRecords().size();
  EXPECT_EQ(DialogOpen(IDD_ABOUT, kWnd, 0, AboutDialogProc), 0);
  EXPECT_EQ(SysModalFlag.load(), 0);
  EXPECT_EQ(hl::DialogRecords().size(), shown);
}

// --- About ---

TEST_F(DialogsTest, AboutIsCentredOverItsParentAndShowsTheTexts) {
  hl::WindowRectSet(kWnd, {100, 50, 901, 651});
  ScenarioAboutTextSet("scenario text");
  hl::DialogScript({});  // closed by Cancel: result 1 as well
  EXPECT_EQ(AboutDialog(kWnd), 1);
  hl::DialogRecord r = Last();
  EXPECT_EQ(Ctl(r, IDC_ABOUT_VERSION).text, "System 1.00");
  EXPECT_EQ(Ctl(r, IDC_ABOUT_SCENARIO).text, "scenario text");
  EXPECT_EQ(hl::DialogRecordControl(r, IDC_ABOUT_CONFIG), nullptr);  // not in the resource
  // Centred: 100 + (801 - 320) / 2 = 340, 50 + (601 - 200) / 2 = 250.
  const plat::ControlState& ok = Ctl(r, plat::IDOK);
  // 120 and 156 are the OK button's place inside the dialog, added to the centred corner.
  EXPECT_EQ(ok.rect.left, 340 + 120);
  EXPECT_EQ(ok.rect.top, 250 + 156);
  // Without a scenario text the control keeps its own (empty) text.
  ScenarioAboutTextSet("");
  hl::DialogScript({});
  AboutDialog(kWnd);
  EXPECT_EQ(Ctl(Last(), IDC_ABOUT_SCENARIO).text, "");
}

TEST_F(DialogsTest, ScenarioAboutTextIsCutOnACharacterBoundary) {
  // This text plus the two-byte character is exactly as long as the buffer, which leaves no room
  // for the terminator. A plain cut by bytes would keep the lead byte 0x82 alone, so the whole
  // character has to go.
  std::string s(kScenarioAboutTextSize - 2, 'a');
  s += "\x82\xa0";  // its trail byte would be the last one kept
  ScenarioAboutTextSet(s.c_str());
  EXPECT_EQ(std::string(ScenarioAboutText), std::string(kScenarioAboutTextSize - 2, 'a'));
}

// --- Volume ---

TEST_F(DialogsTest, SlidersActAtOnceAndCancelPutsTheVolumesBack) {
  // Static for the same reason as in the loader test: the script's lambda captures nothing.
  static ResID s_bgm, s_se;
  s_bgm = SoundAlloc(SOUND_BGM, MANAGE_SCENARIO, 15);
  s_se = SoundAlloc(SOUND_SE, MANAGE_SCENARIO, 15);
  ASSERT_NE(s_bgm, 0u);
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       EXPECT_EQ(plat::ControlPos(plat::DialogItem(d, IDC_VOLUME_BGM)), 11);
                       hl::DialogDrag(d, IDC_VOLUME_BGM, 3);
                       EXPECT_EQ(BGMVolume.load(), 3);
                       // A channel's level is the type's volume times the sound's own, both out of
                       // 15, scaled to 255: 3 * 15 * 255 / 225 = 51, and 15 * 15 gives the full
                       // 255.
                       EXPECT_EQ(SoundSlotGet(s_bgm)->mix.volume, 3 * 15 * 255 / 225);
                       EXPECT_EQ(SoundSlotGet(s_se)->mix.volume, 0);  // another type: left alone
                       hl::DialogDrag(d, IDC_VOLUME_MASTER, 15);
                       EXPECT_EQ(MasterVolume.load(), 15);
                       // The master goes to the mixer as v * 16 + v, so 15 gives 255 and the 10
                       // that Cancel restores gives 170.
                       EXPECT_EQ(snd::MixGetVolume(nullptr), 255);
                       hl::DialogDrag(d, IDC_VOLUME_SE, 0);
                       EXPECT_EQ(SEVolume.load(), 0);
                       hl::DialogPress(d, plat::IDCANCEL);
                     },
                     0}});
  // Since the sliders act while they move, Cancel has to set the old values again, in the mixer
  // and the playing channels as well as in the stored numbers.
  EXPECT_EQ(VolumeDialog(kWnd), 0);
  EXPECT_EQ(MasterVolume.load(), 10);
  EXPECT_EQ(BGMVolume.load(), 11);
  EXPECT_EQ(SEVolume.load(), 13);
  EXPECT_EQ(snd::MixGetVolume(nullptr), 10 * 16 + 10);
  EXPECT_EQ(SoundSlotGet(s_bgm)->mix.volume, 11 * 15 * 255 / 225);
  EXPECT_EQ(Last().result, 0);
}

TEST_F(DialogsTest, OkKeepsThePositionsAndArrowUpRaises) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       // The voice volume starts at 12: one step up gives 13, and two steps down
                       // give 11.
                       hl::DialogKey(d, IDC_VOLUME_VOICE, plat::VKEY_UP);
                       EXPECT_EQ(VoiceVolume.load(), 13);
                       hl::DialogKey(d, IDC_VOLUME_VOICE, plat::VKEY_DOWN);
                       hl::DialogKey(d, IDC_VOLUME_VOICE, plat::VKEY_DOWN);
                       EXPECT_EQ(VoiceVolume.load(), 11);
                       hl::DialogKey(d, IDC_VOLUME_VOICE, plat::VKEY_PRIOR);  // raises by a page
                       EXPECT_GT(VoiceVolume.load(), 11);
                       // End goes to the top of the range, which is 15, the loudest setting.
                       hl::DialogKey(d, IDC_VOLUME_VOICE, plat::VKEY_END);
                       EXPECT_EQ(VoiceVolume.load(), 15);
                       hl::DialogDrag(d, IDC_VOLUME_MOVIE, 2);  // hidden without the movie option
                       hl::DialogDrag(d, IDC_VOLUME_BGM, 4);
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  EXPECT_EQ(VolumeDialog(kWnd), 1);
  EXPECT_EQ(BGMVolume.load(), 4);
  EXPECT_EQ(VoiceVolume.load(), 15);
  EXPECT_EQ(MovieVolume.load(), 14);  // its slider is not read without SYSF_MOVIEVOL
}

TEST_F(DialogsTest, WithoutTheMovieOptionTheDialogIsCutAtTheLine) {
  // The order matters: the first pass must leave the movie volume at 14, because the pass with the
  // option then stores 6 for good.
  for (uint32_t flags : {0u, SYSF_MOVIEVOL}) {
    SysFlags = flags;
    hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                         hl::DialogDrag(d, IDC_VOLUME_MOVIE, 6);
                         hl::DialogPress(d, plat::IDOK);
                       },
                       0}});
    VolumeDialog(kWnd);
    hl::DialogRecord r = Last();
    plat::DialogTemplate t = VolumeDialogTemplate();
    const plat::ControlState& ok = Ctl(r, plat::IDOK);
    const plat::ControlState& cut = Ctl(r, IDC_VOLUME_CUT);
    // The dialog's top, from the device line at y 12 of its client area.
    const int32_t top = Ctl(r, IDC_VOLUME_DEVICE).rect.top - 12;
    if (flags) {
      EXPECT_TRUE(Ctl(r, IDC_VOLUME_MOVIE).visible);
      EXPECT_EQ(ok.rect.top, top + 248);
      EXPECT_EQ(MovieVolume.load(), 6);
    } else {
      for (int32_t id : {IDC_VOLUME_MOVIE, IDC_VOLUME_MOVIE_LABEL, IDC_VOLUME_CUT}) EXPECT_FALSE(Ctl(r, id).visible);
      // The height from the cut line to the bottom of the uncut dialog. The buttons move up by
      // that much, from 248 to 198 below the top.
      int32_t d = top + t.height - cut.rect.top;
      EXPECT_EQ(d, 50);  // the movie row and the line go
      EXPECT_EQ(ok.rect.top, top + 248 - d);
      EXPECT_EQ(Ctl(r, plat::IDCANCEL).rect.top, top + 248 - d);
      EXPECT_EQ(MovieVolume.load(), 14);  // OK puts back the value found at the start
    }
  }
  SysFlags = 0;
}

// Every option dialog, as its procedure leaves it (the Volume dialog with
// and without the movie slider), opens centred over its owner with its
// visible controls inside it and no two of them overlapping.
plat::WinRect g_dialogRect;
// Reads the rectangle while the window still exists and keeps it in a global for the checks after
// closing. It presses no button itself.
void KeepDialogRect(plat::Hwnd d, intptr_t) { plat::WindowRectGet(d, g_dialogRect); }

TEST_F(DialogsTest, OptionDialogsOpenCentredWithNoControlsOverlapping) {
  hl::WindowRectSet(kWnd, {100, 50, 900, 650});
  struct Case {
    const char* name;
    uint32_t flags;
    intptr_t (*open)(plat::Hwnd);
    plat::DialogTemplate (*templ)();
  } cases[] = {{"about", 0, AboutDialog, AboutDialogTemplate},
               {"volume", 0, VolumeDialog, VolumeDialogTemplate},
               {"volume+movie", SYSF_MOVIEVOL, VolumeDialog, VolumeDialogTemplate},
               {"autowait", 0, AutoWaitDialog, AutoWaitDialogTemplate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SysFlags = c.flags;
    hl::DialogScript({{KeepDialogRect, 0}});
    c.open(kWnd);
    // The same template supplies the expected width and number of controls. The height is not
    // compared, since the Volume dialog may have been made shorter.
    const plat::DialogTemplate t = c.templ();
    // Centred with the size its procedure gave it (the Volume dialog may be cut).
    EXPECT_EQ(g_dialogRect.Width(), t.width);
    // Left plus right is twice the centre, so this compares centres without halving; the tolerance
    // of 1 allows for an odd size that cannot be centred exactly.
    EXPECT_NEAR(g_dialogRect.left + g_dialogRect.right, 100 + 900, 1);
    EXPECT_NEAR(g_dialogRect.top + g_dialogRect.bottom, 50 + 650, 1);
    hl::DialogRecord r = Last();
    ASSERT_EQ(r.controls.size(), t.controls.size());
    std::vector<plat::WinRect> shown;
    for (const plat::ControlState& s : r.controls) {
      // Hidden controls are passed over: without the movie slider, its row and the cut line may
      // lie outside the shortened dialog or under another control.
      if (!s.visible) continue;
      EXPECT_GE(s.rect.left, g_dialogRect.left);
      EXPECT_GE(s.rect.top, g_dialogRect.top);
      EXPECT_LE(s.rect.right, g_dialogRect.right);
      EXPECT_LE(s.rect.bottom, g_dialogRect.bottom) << "control " << s.id;
      // Compares with the controls already accepted, so each pair is tested once. The comparisons
      // are strict, so controls that only touch at an edge do not count as overlapping.
      for (const plat::WinRect& o : shown)
        EXPECT_FALSE(s.rect.left < o.right && o.left < s.rect.right && s.rect.top < o.bottom && o.top < s.rect.bottom)
            << "control " << s.id << " overlaps another";
      shown.push_back(s.rect);
    }
  }
  SysFlags = 0;
}

TEST_F(DialogsTest, DeviceNameOrDashes) {
  hl::DialogScript({});
  VolumeDialog(kWnd);
  snd::MixInfo info{};
  ASSERT_EQ(snd::MixGetInfo(&info, sizeof info), 1);
  EXPECT_EQ(Ctl(Last(), IDC_VOLUME_DEVICE).text, plat::Utf8ToSjis(info.deviceName));
  // Makes sure that the real name is not the dashes themselves, or the check after closing the
  // mixer would prove nothing.
  EXPECT_NE(Ctl(Last(), IDC_VOLUME_DEVICE).text, "--------");
  // With the mixer closed there is no device to name, but the sliders must go on storing their
  // values.
  snd::MixClose();
  plat::MainPump();
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       hl::DialogDrag(d, IDC_VOLUME_SE, 2);  // still sets the value
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  VolumeDialog(kWnd);
  EXPECT_EQ(Ctl(Last(), IDC_VOLUME_DEVICE).text, "--------");
  EXPECT_EQ(SEVolume.load(), 2);
}

TEST_F(DialogsTest, ScrollCodesGivePositionsAndOutOfRangeValuesAreCapped) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       plat::Hwnd s = plat::DialogItem(d, IDC_VOLUME_BGM);
                       // A thumb message past the range is capped at 15.
                       plat::DialogSend(d, plat::WM_HSCROLL, plat::MakeLong(plat::SB_THUMBTRACK, 40), s);
                       EXPECT_EQ(BGMVolume.load(), 15);
                       // A line code reads the slider's own position.
                       plat::ControlPosSet(s, 5);
                       // The message carries position 0, so ending at 5 shows that the value came
                       // from the slider itself.
                       plat::DialogSend(d, plat::WM_HSCROLL, plat::MakeLong(plat::SB_CODE_LINEDOWN, 0), s);
                       EXPECT_EQ(BGMVolume.load(), 5);
                       // The end-of-scroll message carries a 9, which must not be taken as a
                       // position.
                       plat::DialogSend(d, plat::WM_HSCROLL, plat::MakeLong(plat::SB_ENDSCROLL, 9), s);
                       EXPECT_EQ(BGMVolume.load(), 5);
                       // A scroll from something that is not a volume slider changes nothing.
                       plat::DialogSend(d, plat::WM_HSCROLL, plat::MakeLong(plat::SB_THUMBTRACK, 1), 0);
                       EXPECT_EQ(BGMVolume.load(), 5);
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  VolumeDialog(kWnd);
}

// --- Setters ---

TEST_F(DialogsTest, SettersClampAndReachTheirChannels) {
  ResID bgm = SoundAlloc(SOUND_BGM, MANAGE_SCENARIO, 15);
  ResID voice = SoundAlloc(SOUND_VOICE, MANAGE_SCENARIO, 9);
  // The order is master, BGM, voice, SE, movie. Each value is brought into 0 to 15: -3 becomes 0,
  // and 99 and 40 become 15.
  VolumeAllSet(kWnd, -3, 99, 15, 15, 40);
  EXPECT_EQ(MasterVolume.load(), 0);
  EXPECT_EQ(BGMVolume.load(), 15);
  EXPECT_EQ(MovieVolume.load(), 15);
  EXPECT_EQ(snd::MixGetVolume(nullptr), 0);
  // The channel is at full level though the master is 0: the master acts in the mixer and has no
  // part in a channel's own level.
  EXPECT_EQ(SoundSlotGet(bgm)->mix.volume, 255);
  MasterVolumeSet(kWnd, 15);
  EXPECT_EQ(snd::MixGetVolume(nullptr), 255);
  VoiceVolumeSet(kWnd, 5);
  // 5 * 9 * 255 / 225 = 51, from the type's volume 5 and the 9 this sound was allocated with.
  EXPECT_EQ(SoundSlotGet(voice)->mix.volume, 5 * 9 * 255 / 225);
  EXPECT_EQ(SoundSlotGet(bgm)->mix.volume, 255);  // another type is left alone
  BGMVolumeSet(kWnd, -1);
  EXPECT_EQ(SoundSlotGet(bgm)->mix.volume, 0);
  SEVolumeSet(kWnd, 16);
  EXPECT_EQ(SEVolume.load(), 15);
  MovieVolumeSet(kWnd, 7);
  EXPECT_EQ(MovieVolume.load(), 7);
  // The movie volume is only stored; the mixer's master level stays where MasterVolumeSet put it.
  EXPECT_EQ(snd::MixGetVolume(nullptr), 255);
}

// --- Auto-advance wait ---

TEST_F(DialogsTest, AutoWaitShowsValuesAndExamples) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_BASE_TEXT), "1.20");
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_CHAR_TEXT), "0.08");
                       // The example is the base plus the wait per character: 1200 + 10 * 80 =
                       // 2000 ms, and 1200 + 40 * 80 = 4400 ms for the longer one.
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_WAIT10), "2.00");
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_WAIT40), "4.40");
                       // A step of this slider is 10 ms, so 25 means 0.25 s, and 40 characters
                       // then take 1200 + 40 * 250 = 11200 ms.
                       hl::DialogDrag(d, IDC_AUTOWAIT_CHAR, 25);
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_CHAR_TEXT), "0.25");
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_WAIT40), "11.20");
                       EXPECT_EQ(AutoWaitChar.load(), 80);  // nothing stored while moving
                       hl::DialogPress(d, plat::IDCANCEL);
                     },
                     0}});
  EXPECT_EQ(AutoWaitDialog(kWnd), 0);
  EXPECT_EQ(AutoWaitBase.load(), 1200);
  EXPECT_EQ(AutoWaitChar.load(), 80);
  hl::DialogRecord r = Last();
  EXPECT_EQ(Ctl(r, IDC_AUTOWAIT_EXAMPLE10).text, plat::Utf8ToSjis("例） 10文字表示で"));
  EXPECT_EQ(Ctl(r, IDC_AUTOWAIT_EXAMPLE40).text, plat::Utf8ToSjis("例） 40文字表示で"));
  EXPECT_EQ(Ctl(r, IDC_AUTOWAIT_NOTE).text.substr(0, 2), plat::Utf8ToSjis("※"));
  // 50 steps of 100 ms make the longest base wait 5000 ms.
  EXPECT_EQ(Ctl(r, IDC_AUTOWAIT_BASE).rangeMax, 50);
}

TEST_F(DialogsTest, AutoWaitDefaultsThenOkStoresThem) {
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       hl::DialogPress(d, IDC_AUTOWAIT_DEFAULT);
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_BASE_TEXT), "0.50");
                       EXPECT_EQ(plat::DialogItemText(d, IDC_AUTOWAIT_CHAR_TEXT), "0.05");
                       // The Default button only moves the sliders and texts; the dialog stays
                       // open, and it is OK that stores 500 and 50.
                       EXPECT_FALSE(plat::DialogEnded(d));
                       hl::DialogPress(d, plat::IDOK);
                     },
                     0}});
  EXPECT_EQ(AutoWaitDialog(kWnd), 1);
  EXPECT_EQ(AutoWaitBase.load(), 500);
  EXPECT_EQ(AutoWaitChar.load(), 50);
  // Stored waits outside the range start the sliders at their ends.
  AutoWaitBase = 99999;
  AutoWaitChar = -5;
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) { hl::DialogPress(d, plat::IDOK); }, 0}});
  AutoWaitDialog(kWnd);
  // 99999 is cut to the slider's top and -5 to its bottom, and OK then stores those ends, although
  // the user moved nothing.
  EXPECT_EQ(AutoWaitBase.load(), 5000);
  EXPECT_EQ(AutoWaitChar.load(), 0);
}

// Two decimals with the third digit dropped: 1234 ms gives "1.23". The hundredths are padded, so
// 50 ms is "0.05" and not "0.5".
TEST_F(DialogsTest, SecondsText) {
  struct Case {
    int32_t ms;
    const char* want;
  } cases[] = {{0, "0.00"}, {500, "0.50"}, {50, "0.05"}, {1234, "1.23"}, {5000, "5.00"}, {25000, "25.00"}};
  for (const Case& c : cases) EXPECT_EQ(AutoWaitSecondsText(c.ms), c.want);
}

}  // namespace
