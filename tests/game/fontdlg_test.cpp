// The font dialog and the key dialog, scripted on the headless dialog back
// end, over a rasteriser whose families and glyphs the tests choose.
#include "game/core/fontdlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/dialogs.h"
#include "engine/restable_fixture.h"
#include "engine/sysstate.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/uiaction.h"
#include "gfx/blend.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

namespace hl = plat::headless;
using namespace game;

// ---- A rasteriser with chosen families; every glyph a 2 x 2 block at the
// top-left of its cell.
std::vector<plat::FontFamily> g_families;

// The em height is the magnitude of a negative height, a positive height as it stands, or 16 for
// zero. Ascent and descent share one rounded eighth, so they add up to the em: the fixture's
// height of -30 gives em 30, ascent 27, descent 3, average width 15.
void* TestOpen(const plat::LogFont& lf, plat::FontFaceInfo* info) {
  const int32_t em = lf.height < 0 ? -lf.height : (lf.height ? lf.height : 16);
  info->faceSjis = lf.faceName;
  info->emHeight = em;
  info->ascent = em - em / 8;
  info->descent = em / 8;
  info->aveCharWidth = em / 2;
  info->maxCharWidth = em;
  info->fixedPitch = true;
  // The address of a static stands in for a face handle: it is non-null and stays valid, and since
  // nothing is allocated TestClose has nothing to free.
  static int s_face;
  return &s_face;
}
void TestClose(void*) {}
// The answer depends on nothing but whether the code is above 0xFF, which doubles the advance from
// 15 to 30. The drawing tests derive their glyph positions from these two widths.
bool TestGlyph(void*, uint32_t code, bool, plat::FontRasterGlyph* out) {
  out->boxW = 2;
  out->boxH = 2;
  out->originX = 0;
  out->originY = 27;  // the ascent of the 30-pixel fonts used here: the cell's top
  out->advance = code > 0xFF ? 30 : 15;
  // One level for each pixel of the 2 x 2 box. 64 is full coverage, which is why the drawing tests
  // find the exact text colour inside a glyph.
  out->levels.assign(4, 64);
  return true;
}
// Hands out a copy of g_families as it is at the time of the call, so a test can add or erase
// families before it opens the dialog.
std::vector<plat::FontFamily> TestEnum() { return g_families; }
const plat::FontRasteriser kRaster = {TestOpen, TestClose, TestGlyph, TestEnum};

// The fifth field is worked out from the name: a leading '@' marks the vertical variant of a face.
// The empty check keeps face[0] from being read on a nameless family.
plat::FontFamily Fam(const std::string& face, bool outline, bool jp, bool fixed) {
  return {face, outline, jp, fixed, !face.empty() && face[0] == '@', false};
}

// Literals here are UTF-8 while face names and sample lines are held in Shift-JIS, so Japanese
// text has to pass through this before it is compared or listed.
std::string S(const char* utf8) { return plat::Utf8ToSjis(utf8); }

// One scripted dialog step that runs a closure.
std::function<void(plat::Hwnd)> g_step;
// The scripted step looks up g_step when it runs, so the closure must stay there until the dialog
// has closed, and a second call replaces the first. If the closure presses no button, the script
// runs out and the dialog ends as cancelled with 0.
void Script(std::function<void(plat::Hwnd)> fn) {
  g_step = std::move(fn);
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) { g_step(d); }, 0}});
}

std::vector<std::string> Faces(plat::Hwnd d) { return plat::ListItems(plat::DialogItem(d, IDC_FONT_FACE)); }
// A negative selection index means nothing is selected and comes back as an empty string, which
// the tests compare against directly.
std::string SelFace(plat::Hwnd d) {
  plat::Hwnd l = plat::DialogItem(d, IDC_FONT_FACE);
  int32_t s = plat::ListSel(l);
  auto items = plat::ListItems(l);
  return s >= 0 ? items[static_cast<size_t>(s)] : std::string();
}
// Picks by text, not by row, because rows move when the list is refilled. A face that is not
// listed leaves the selection as it was, but the notification below is still sent.
void Choose(plat::Hwnd d, const std::string& face) {
  plat::Hwnd l = plat::DialogItem(d, IDC_FONT_FACE);
  auto items = plat::ListItems(l);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == face) plat::ListSelSet(l, static_cast<int32_t>(i));
  // Sends the notification a user's choice would raise, with the control id in the low word and
  // CBN_SELCHANGE in the high word, so that the dialog procedure reacts to the new selection.
  plat::DialogSend(d, plat::WM_COMMAND, plat::MakeLong(IDC_FONT_FACE, CBN_SELCHANGE), static_cast<intptr_t>(l));
}

// Gives each test a known font state: the chosen rasteriser, a fixed family list, "Alpha" as the
// face in use, an empty script and a mutex of its own. Much of this lives in globals, so whatever
// SetUp installs TearDown has to put back.
class FontDlgTest : public enginetest::ObjTest {
 protected:
  static constexpr plat::Hwnd kWnd = 0x55;
  void SetUp() override {
    ObjTest::SetUp();
    // Starts from the installed back end and swaps the font entry alone, so dialogs, windows and
    // files stay headless. kRaster is static, so the stored pointer outlives the test.
    plat::Backend raster = plat::BackendGet();
    raster.font = &kRaster;
    plat::BackendInstall(raster);
    plat::DialogReset();
    hl::DialogRecordsClear();
    hl::DialogScriptClear();
    FontDialogTemplatesAdd();
    mincho_ = S("ＭＳ 明朝");
    // Alpha and Zeta pass the list's filter; the others mostly differ from them in one property:
    // @Alpha is vertical, Beta proportional, Gamma not Japanese, Raster not an outline font. The
    // face in mincho_ is the dialog's default. Tests that expect counts or orders rely on this
    // list.
    g_families = {Fam("Alpha", true, true, true),  Fam("@Alpha", true, true, true),  Fam("Beta", true, true, false),
                  Fam("Gamma", true, false, true), Fam("Raster", false, true, true), Fam(mincho_, true, true, true),
                  Fam("Zeta", true, true, true)};
    FontDlgStateReset();
    FontDlgLogFont.height = -30;
    FontDlgLogFont.width = 15;
    // The dialog's starting face and the face in use agree, so pressing OK without a choice has
    // nothing to ask for.
    std::strcpy(FontDlgLogFont.faceName, "Alpha");
    std::strcpy(MessageFontFace, "Alpha");
    FontListAll = 0;
    mutex_ = plat::MutexCreate();
    // The dialog reaches the mutex through the global, while the fixture keeps its own pointer. A
    // test can therefore null the global and TearDown can still destroy the mutex.
    FontRequestMutex = mutex_;
    GameKeyTableReset();
  }
  void TearDown() override {
    // The global is cleared before the mutex is destroyed, so it does not point at a dead object
    // in between.
    FontRequestMutex = nullptr;
    plat::MutexDestroy(mutex_);
    // A face left requested (or listed, or in use) would be applied by the
    // next test that runs the game.
    FontDlgStateReset();
    GameOptionsReset();
    plat::DialogReset();
    plat::BackendInstall(plat::HeadlessBackend());
    GameKeyTableReset();
    ObjTest::TearDown();
  }
  // Returns once the scripted dialog has closed: 1 when it ended by OK, 0 when it was cancelled. A
  // test must therefore call Script first and check its results afterwards.
  intptr_t OpenFont() { return engine::DialogOpen(IDD_FONT, kWnd, 0, FontDlgProc); }

  std::string mincho_;
  plat::Mutex* mutex_ = nullptr;
};

// ---- The face list ------------------------------------------------------------

TEST_F(FontDlgTest, ListOffersFixedPitchJapaneseOutlineFacesUnlessAllAreAsked) {
  struct Case {
    int32_t listAll;
    std::vector<std::string> faces;
  };
  // The expected order is that of g_families. Raster is missing from both rows: asking for all
  // faces lifts the pitch, Japanese and vertical filters, but not the outline one.
  const Case cases[] = {
      {0, {"Alpha", mincho_, "Zeta"}},
      {1, {"Alpha", "@Alpha", "Beta", "Gamma", mincho_, "Zeta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listAll);
    FontListAll = c.listAll;
    static std::vector<std::string> s_seen;
    static int32_t s_check;
    Script([](plat::Hwnd d) {
      s_seen = Faces(d);
      s_check = plat::ButtonChecked(d, IDC_FONT_ALL);
      EXPECT_EQ(SelFace(d), "Alpha");
      // The keyboard focus starts on the OK button, not on the face list.
      EXPECT_EQ(plat::FocusGet(d), plat::DialogItem(d, plat::IDOK));
    });
    EXPECT_EQ(OpenFont(), 0);  // the script's end cancels
    EXPECT_EQ(s_seen, c.faces);
    EXPECT_EQ(s_check, c.listAll);
  }
}

// The rasteriser reports "Alpha" twice here, and the list must still show one row for it.
TEST_F(FontDlgTest, EnumTakesAFaceOnce) {
  g_families.push_back(Fam("Alpha", true, true, true));
  static std::vector<std::string> s_seen;
  Script([](plat::Hwnd d) { s_seen = Faces(d); });
  OpenFont();
  EXPECT_EQ(std::count(s_seen.begin(), s_seen.end(), std::string("Alpha")), 1);
}

// Ticking the box grows the list from three faces to six and moves Zeta from row 2 to row 5, so
// the selection has to be found again by name. FontDlgListFlag changes at once; FontListAll is
// checked after OK.
TEST_F(FontDlgTest, CheckBoxRefillsAndKeepsTheSelection) {
  static int32_t s_repaints;
  Script([](plat::Hwnd d) {
    Choose(d, "Zeta");
    // Taken after Choose, because choosing a face asks for a repaint itself and would otherwise be
    // counted against the check box.
    const int32_t before = FontSampleRepaints();
    hl::DialogPress(d, IDC_FONT_ALL);
    EXPECT_EQ(FontDlgListFlag(), 1);
    EXPECT_EQ(Faces(d).size(), 6u);
    EXPECT_EQ(SelFace(d), "Zeta");
    s_repaints = FontSampleRepaints() - before;  // the selection stayed: no repaint
    hl::DialogPress(d, plat::IDOK);
  });
  EXPECT_EQ(OpenFont(), 1);
  EXPECT_EQ(s_repaints, 0);
  EXPECT_EQ(FontListAll, 1);
  EXPECT_STREQ(FontRequest, "Zeta");
}

// When the starting face is not in the list, the dialog selects the default face and also writes
// it to FontDlgLogFont. If the default is missing too, nothing is selected and the name is left
// alone.
TEST_F(FontDlgTest, UnlistedFaceFallsBackToTheDefaultFace) {
  struct Case {
    const char* start;
    bool minchoInstalled;
    std::string selected;
    std::string faceAfter;
  };
  const Case cases[] = {
      {"Nowhere", true, mincho_, mincho_},
      {"Beta", true, mincho_, mincho_},  // proportional: not offered
      {"", true, mincho_, mincho_},
      {"Nowhere", false, "", "Nowhere"},  // nothing to select: the face is kept (last: drops the face)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    if (!c.minchoInstalled) std::erase_if(g_families, [&](const plat::FontFamily& f) { return f.face == mincho_; });
    // Set again for each case, since the run before wrote its fallback face here. These runs all
    // end by cancel, so the write does not depend on OK.
    std::strcpy(FontDlgLogFont.faceName, c.start);
    static std::string s_sel;
    Script([](plat::Hwnd d) { s_sel = SelFace(d); });
    OpenFont();
    EXPECT_EQ(s_sel, c.selected);
    EXPECT_EQ(std::string(FontDlgLogFont.faceName), c.faceAfter);
  }
}

TEST_F(FontDlgTest, FaceFillingTheWholeBufferIsReadWithinIt) {
  // All 32 bytes are 'A' with no terminator, so a plain string read would run past the array. The
  // dialog has to stop at 31 characters, the most that fits with a NUL, and that is the name of
  // the family added below.
  std::memset(FontDlgLogFont.faceName, 'A', sizeof FontDlgLogFont.faceName);  // no NUL
  g_families.push_back(Fam(std::string(31, 'A'), true, true, true));
  static std::string s_sel;
  Script([](plat::Hwnd d) {
    s_sel = SelFace(d);
    hl::DialogPress(d, plat::IDOK);
  });
  EXPECT_EQ(OpenFont(), 1);
  EXPECT_EQ(s_sel, std::string(31, 'A'));
  EXPECT_STREQ(FontRequest, std::string(31, 'A').c_str());
}

// Starts on Alpha, so the button has to move the selection, ask for at least one repaint, and
// leave a choice that OK then requests like one made by hand.
TEST_F(FontDlgTest, DefaultButtonSelectsTheDefaultFace) {
  Script([](plat::Hwnd d) {
    hl::DialogPress(d, IDC_FONT_DEFAULT);
    EXPECT_EQ(SelFace(d), S("ＭＳ 明朝"));
    EXPECT_GE(FontSampleRepaints(), 1);
    hl::DialogPress(d, plat::IDOK);
  });
  EXPECT_EQ(OpenFont(), 1);
  EXPECT_EQ(std::string(FontRequest), mincho_);
}

// The return value compares the selected text before and after the refill: Alpha to Zeta gives 1,
// Zeta to Zeta gives 0. An unknown control id or a null face also gives 0.
TEST_F(FontDlgTest, ComboFillReportsAChangedSelection) {
  Script([](plat::Hwnd d) {
    char face[kFontFaceSize] = "Zeta";
    EXPECT_EQ(FontComboFill(d, IDC_FONT_FACE, face), 1);  // was Alpha
    EXPECT_EQ(FontComboFill(d, IDC_FONT_FACE, face), 0);  // still Zeta
    plat::ListSelSet(plat::DialogItem(d, IDC_FONT_FACE), -1);
    EXPECT_EQ(FontComboFill(d, IDC_FONT_FACE, face), 1);  // no text before
    EXPECT_EQ(FontComboFill(d, 4242, face), 0);           // no such list
    EXPECT_EQ(FontComboFill(d, IDC_FONT_FACE, nullptr), 0);
  });
  OpenFont();
}

TEST_F(FontDlgTest, LongFaceNamesAreCutToTheBuffer) {
  // 40 bytes: a full-width name that would run past the 32-byte face buffers.
  const std::string longFace = S("ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴ");
  // Twenty full-width characters take two bytes each. A 32-byte buffer holds 31 bytes and the NUL,
  // and byte 31 would be half of the sixteenth character, so the cut falls at 30 bytes, or 15
  // characters.
  ASSERT_EQ(longFace.size(), 40u);
  g_families.push_back(Fam(longFace, true, true, true));
  static std::string s_face;
  s_face = longFace;
  Script([](plat::Hwnd d) {
    Choose(d, s_face);
    hl::DialogPress(d, plat::IDOK);
  });
  EXPECT_EQ(OpenFont(), 1);
  EXPECT_EQ(std::string(FontDlgLogFont.faceName), longFace.substr(0, 30));  // whole characters only
  EXPECT_EQ(std::string(FontRequest), longFace.substr(0, 30));
}

// ---- OK and Cancel --------------------------------------------------------------

TEST_F(FontDlgTest, OkAndCancelOnTheRequest) {
  struct Case {
    const char* choose;  // null: no choice
    int32_t button;
    intptr_t result;
    const char* request;
    // Each case starts with the flag at 1. The cancel case also turns the box off but expects 1
    // afterwards, which shows that the box reaches FontListAll through OK and not when it is
    // pressed.
    int32_t listAllAfter;  // the check box is turned off before the button
  };
  const Case cases[] = {
      {"Zeta", plat::IDOK, 1, "Zeta", 0}, {"Zeta", plat::IDCANCEL, 0, "", 1},
      {nullptr, plat::IDOK, 1, "", 0},   // the face in use: nothing asked
      {"@Alpha", plat::IDOK, 1, "", 1},  // the vertical mark is dropped: the face in use
      {"Beta", plat::IDOK, 1, "Beta", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choose ? c.choose : "(none)");
    FontListAll = 1;
    // The request and the starting face are put back because an accepted case changes them, and
    // the next would then begin from "Zeta" or "Beta".
    FontRequest[0] = 0;
    std::strcpy(FontDlgLogFont.faceName, "Alpha");
    static const Case* s_case;
    s_case = &c;
    Script([](plat::Hwnd d) {
      if (s_case->choose) Choose(d, s_case->choose);
      // Off (when it stays on, the vertical and proportional faces stay listed).
      if (s_case->listAllAfter == 0 || s_case->button == plat::IDCANCEL) hl::DialogPress(d, IDC_FONT_ALL);
      hl::DialogPress(d, s_case->button);
    });
    EXPECT_EQ(OpenFont(), c.result);
    EXPECT_STREQ(FontRequest, c.request);
    // The dialog just files a request; the face in use stays "Alpha" even after OK.
    EXPECT_STREQ(MessageFontFace, "Alpha");
    EXPECT_EQ(FontListAll, c.listAllAfter);   // Cancel keeps the flag
    EXPECT_EQ(FontSampleBitmap(0), nullptr);  // samples freed on every way out
  }
}

// OK waits for the request mutex serving the holder's request (the holder
// takes the mutex and asks while the dialog is up), so the holder lets go and
// the choice is asked for well within the bound.
TEST_F(FontDlgTest, OkServesTheHolderOfTheRequestMutex) {
  // Names this thread as the main one, so that the closure the holder passes to MainRun is run by
  // whatever pumps here, which during the dialog is the wait inside OK.
  plat::MainThreadSet();
  FontRequest[0] = 0;
  static std::atomic<bool> held, served, done;
  // Created inside the dialog step but joined and deleted by the test body, so it has to outlive
  // the closure.
  static std::thread* holder;
  static plat::Mutex* m;
  held = served = done = false;
  m = mutex_;
  Script([](plat::Hwnd d) {
    Choose(d, "Zeta");
    holder = new std::thread([] {
      plat::MutexWait(m, plat::WAIT_INFINITE);
      held = true;
      plat::MainRun([] { served = true; }, false);
      plat::MutexRelease(m);
      done = true;
    });
    while (!held) std::this_thread::yield();
    // The loop above has seen the holder take the mutex, so OK usually finds it held and has to
    // wait while serving the main-thread queue.
    hl::DialogPress(d, plat::IDOK);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenFont(), 1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_STREQ(FontRequest, "Zeta");
  EXPECT_TRUE(served.load());
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  while (!done) plat::MainPump();
  // The holder sets done as its last act, and the loop above pumps the main queue until then, so
  // this join cannot block on a call that this thread alone could run.
  holder->join();
  delete holder;
}

TEST_F(FontDlgTest, BusyRequestMutexDropsTheChoiceAndEndsAsOk) {
  // The dialog still closes as accepted with 1, but the request stays empty: without the mutex the
  // choice is dropped rather than written unguarded.
  FontRequestMutex = nullptr;  // every take times out
  Script([](plat::Hwnd d) {
    Choose(d, "Zeta");
    hl::DialogPress(d, plat::IDOK);
  });
  EXPECT_EQ(OpenFont(), 1);
  EXPECT_STREQ(FontRequest, "");
  EXPECT_EQ(plat::MutexWait(mutex_, 0), plat::WAIT_OBJECT_0);  // not left held either
  plat::MutexRelease(mutex_);
}

// ---- The sample -------------------------------------------------------------------

TEST_F(FontDlgTest, SampleIsCutToTheControlAndDimmedByLevel) {
  // 700 x 100 > the 624 x 180 control: cut to 624 x 100.
  Put("FONTSAMP.BMP", enginetest::Bmp24(700, 100, [](int32_t x, int32_t y) {
        // Multiplying by 0x010101 repeats one grey value in the three channels, so the check below
        // can read a single byte per pixel. At x = 5, y = 37 the value is 35 + 37 = 72.
        return static_cast<uint32_t>((x * 7 + y) & 0xFF) * 0x010101u;
      }));
  Script([](plat::Hwnd d) {
    const gfx::Bitmap* s0 = FontSampleBitmap(0);
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(s0->width, 624);
    EXPECT_EQ(s0->height, 100);
    EXPECT_EQ(FontSampleLevel(), 100);
    // What is asked for and what FontSampleLevel then reports: levels are held to 0..200, so 250
    // becomes 200 and -5 becomes 0.
    struct Case {
      int32_t level, applied;
    };
    for (Case c : {Case{100, 100}, Case{150, 150}, Case{50, 50}, Case{250, 200}, Case{-5, 0}}) {
      SCOPED_TRACE(c.level);
      ASSERT_EQ(FontSampleLoad(d, c.level), 1);
      EXPECT_EQ(FontSampleLevel(), c.applied);
      // Slot 0 keeps the picture as it was read and slot 1 the copy with the level applied. Slot 0
      // must therefore show the source greys at any level.
      const gfx::Bitmap* a = FontSampleBitmap(0);
      const gfx::Bitmap* b = FontSampleBitmap(1);
      const uint8_t* pa = gfx::BmpLock(const_cast<gfx::Bitmap*>(a));
      const uint8_t* pb = gfx::BmpLock(const_cast<gfx::Bitmap*>(b));
      for (int32_t y : {0, 37, 99})
        for (int32_t x : {0, 5, 623}) {
          const size_t at = static_cast<size_t>(y) * a->stride + static_cast<size_t>(x) * 3;
          const uint8_t src = pa[at];
          EXPECT_EQ(src, static_cast<uint8_t>((x * 7 + y) & 0xFF));
          // From 100 up the copy is brightened through the screen table, below that it is darkened
          // through the multiply table. Level 150 uses screen row 50 * 255 / 100 = 127, level 200
          // row 255, and level 50 multiply row 127.
          const uint8_t want = c.applied >= 100 ? gfx::BlendScreenTable[(c.applied - 100) * 255 / 100][src]
                                                : gfx::BlendMulTable[c.applied * 255 / 100][src];
          EXPECT_EQ(pb[at], want);
        }
      gfx::BmpUnlock(const_cast<gfx::Bitmap*>(a));
      gfx::BmpUnlock(const_cast<gfx::Bitmap*>(b));
    }
  });
  OpenFont();
  EXPECT_EQ(FontSampleBitmap(0), nullptr);
}

// No picture is put in place, so loading and dimming both answer 0 and slot 0 stays empty, yet the
// dialog opens without a message box.
TEST_F(FontDlgTest, MissingSamplePictureIsAPlainFillWithoutABox) {
  Script([](plat::Hwnd d) {
    EXPECT_EQ(FontSampleBitmap(0), nullptr);
    EXPECT_EQ(FontSampleLoad(d, 100), 0);
    EXPECT_EQ(FontSampleDim(100), 0);
  });
  OpenFont();
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

// Pixel of a 24-bit picture as 0x00RRGGBB.
uint32_t Px(gfx::Bitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = gfx::BmpLock(&b) + static_cast<size_t>(y) * b.stride + static_cast<size_t>(x) * 3;
  // Blue is the first byte in memory, so bytes 60, 40, 20 (hex) read as 0x204060. The value is
  // built before the unlock, while the pointer is still good.
  const uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
  gfx::BmpUnlock(&b);
  return v;
}

// A 24-bit device context over a buffer, its pixels read as 0x00RRGGBB.
struct TestDc {
  static constexpr int32_t kStride = 400 * 3 + 4;  // wider than a row: rows are found by the stride
  // Filled with 0xEE so that bytes the drawing did not touch can be told apart. It is declared
  // before dc, whose initialiser takes a pointer into it.
  std::vector<uint8_t> bits = std::vector<uint8_t>(static_cast<size_t>(kStride) * 70, 0xEE);
  plat::DrawContext dc{bits.data(), 400, 70, kStride};
  uint32_t Px(int32_t x, int32_t y) const {
    const uint8_t* p = bits.data() + static_cast<size_t>(y) * kStride + static_cast<size_t>(x) * 3;
    return p[0] | p[1] << 8 | p[2] << 16;
  }
};

TEST_F(FontDlgTest, DrawItemPaintsTheSampleAndShadowedLines) {
  static TestDc s_dc;
  s_dc = TestDc{};
  // dc holds a bare pointer into the vector, so it is set again after the assignment to point at
  // this object's own buffer.
  s_dc.dc.bits = s_dc.bits.data();
  Script([](plat::Hwnd d) {
    // The style is set inside the dialog because opening it loads the style from the message table
    // and would overwrite anything set earlier.
    FontDlgStyle.text = gfx::Rgb(0x00FF8040);
    FontDlgStyle.shadow = gfx::Rgb(0x00000010);
    // A full-width glyph advances by 30 + 2, a single-byte one by 15 plus half the spacing, 15 +
    // 1.
    FontDlgStyle.charSpace = 2;  // advance 32, single-byte 16
    FontDlgStyle.lineSpace = 4;  // pitch 34
    plat::DrawItem item{plat::ODT_STATIC, IDC_FONT_SAMPLE, plat::ODA_DRAWENTIRE, plat::DialogItem(d, IDC_FONT_SAMPLE),
                        &s_dc.dc,         {0, 0, 400, 70}};
    EXPECT_EQ(plat::DialogSend(d, plat::WM_DRAWITEM, IDC_FONT_SAMPLE, reinterpret_cast<intptr_t>(&item)), 1);
    plat::DrawItem other = item;
    // The dialog procedure answers 1 for a draw it handled. Another control's id, or the sample's
    // id without a device context, gets 0.
    other.ctlId = IDC_FONT_FACE;
    EXPECT_EQ(plat::DialogSend(d, plat::WM_DRAWITEM, IDC_FONT_FACE, reinterpret_cast<intptr_t>(&other)), 0);
    plat::DrawItem noDc = item;
    noDc.dc = nullptr;
    EXPECT_EQ(plat::DialogSend(d, plat::WM_DRAWITEM, IDC_FONT_SAMPLE, reinterpret_cast<intptr_t>(&noDc)), 0);
  });
  OpenFont();
  // 400 * 3 is the first of the four spare bytes that end row 0.
  EXPECT_EQ(s_dc.bits[400 * 3], 0xEE);  // the bytes past a row stay
  // mid is the average of the text and shadow colours per channel, rounded down: FF and 00 give
  // 7F, 80 and 00 give 40, 40 and 10 give 28. With no sample picture the ground is the shadow
  // colour too, so bare points such as (3, 0) also read 0x000010.
  const uint32_t text = 0xFF8040, mid = 0x7F4028, shadow = 0x000010;
  // Line 0: あいうえお at 0, 32, .. 128, then ｱ.. at 160, 176, ...
  struct Case {
    int32_t x, y;
    uint32_t colour;
  };
  const Case cases[] = {
      {0, 0, text},      {1, 1, text},  {2, 0, mid},    {2, 2, mid},    {0, 2, shadow},
      {3, 0, shadow},    {32, 0, text}, {128, 0, text}, {160, 0, text}, {176, 0, text},
      {168, 0, shadow},  {0, 34, text}, {2, 36, mid},  // line 1 at the pitch
      {0, 68, shadow},                                 // line 2 (34 + 34 + 30 > 70) is not drawn
      {399, 69, shadow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(s_dc.Px(c.x, c.y), c.colour);
  }
}

TEST_F(FontDlgTest, SampleStyleIsMessageStyleZeroOfTheTable) {
  // Loaded with odd values first, so the checks can pass only if opening the dialog replaces them
  // from the table.
  FontDlgStyle = FontSampleStyle{12, 7, 9, gfx::Rgb(0x123456), gfx::Rgb(0x654321)};
  static FontSampleStyle s_seen;
  Script([](plat::Hwnd) { s_seen = FontDlgStyle; });
  OpenFont();
  const auto& st = MessageStyleTable[0];
  EXPECT_EQ(s_seen.fontSize, st[MSF_FONT]);
  EXPECT_EQ(s_seen.charSpace, st[MSF_CHAR_SPACE]);
  EXPECT_EQ(s_seen.lineSpace, st[MSF_LINE_SPACE]);
  // The table keeps colours as plain integers in COLORREF order, so they are converted before
  // being compared with the style's colours.
  EXPECT_EQ(s_seen.text, gfx::ToRgb(gfx::ColorRef(static_cast<uint32_t>(st[MSF_TEXT_COLOR]))));
  EXPECT_EQ(s_seen.shadow, gfx::ToRgb(gfx::ColorRef(static_cast<uint32_t>(st[MSF_SHADOW_COLOR]))));
  const FontSampleStyle read = FontSampleStyleRead();
  EXPECT_EQ(read.fontSize, s_seen.fontSize);
  EXPECT_EQ(read.text, s_seen.text);
}

// The back end paints the owner-drawn sample when the dialog shows and again
// after a new face is chosen, as WM_DRAWITEM into the control's picture.
TEST_F(FontDlgTest, SampleControlIsPaintedWhenShownAndAfterAChoice) {
  Put("FONTSAMP.BMP", enginetest::Bmp24(50, 40, [](int32_t, int32_t) { return 0x204060u; }));
  static hl::ControlPicture s_first, s_after;
  static bool s_haveFirst, s_haveAfter;
  static int32_t s_repaintsAfterChoice;
  s_haveFirst = s_haveAfter = false;
  // Two steps are needed: the first records the opening picture and chooses a face, and the second
  // sees the control once the repaint this asked for has been carried out.
  hl::DialogScript({{[](plat::Hwnd d, intptr_t) {
                       s_haveFirst = hl::ControlPictureGet(plat::DialogItem(d, IDC_FONT_SAMPLE), s_first);
                       Choose(d, "Zeta");
                       s_repaintsAfterChoice = FontSampleRepaints();
                     },
                     0},
                    {[](plat::Hwnd d, intptr_t) {
                       s_haveAfter = hl::ControlPictureGet(plat::DialogItem(d, IDC_FONT_SAMPLE), s_after);
                     },
                     0}});
  OpenFont();
  ASSERT_TRUE(s_haveFirst);
  ASSERT_TRUE(s_haveAfter);
  EXPECT_EQ(s_first.id, IDC_FONT_SAMPLE);
  EXPECT_EQ(s_first.width, 624);
  EXPECT_EQ(s_first.height, 180);
  EXPECT_EQ(s_first.paints, 1);
  // FontSampleRepaints counts the repaints the dialog asks for, so the first painting is not in
  // it; the control's own count goes from 1 to 2.
  EXPECT_EQ(s_repaintsAfterChoice, 1);
  EXPECT_EQ(s_after.paints, 2);
  struct Case {
    int32_t x, y;
    uint32_t colour;
  };
  const Case cases[] = {
      {0, 0, 0xFFFFFF},                 // a glyph of the first line, in style 0's text colour
      {2, 2, 0x7F7F7F},                 // its shadow: halfway to style 0's shadow colour (black)
      {40, 35, 0x204060},               // the sample picture
      {49, 39, 0x204060},               // its last pixel
      {60, 35, hl::kDialogFaceColour},  // past it: the control as it was
  };
  for (const hl::ControlPicture* p : {&s_first, &s_after})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << p->paints << ": " << c.x << "," << c.y);
      EXPECT_EQ(p->Pixel(c.x, c.y), c.colour);
    }
  // The record keeps the last painting.
  const auto records = hl::DialogRecords();
  ASSERT_FALSE(records.empty());
  ASSERT_EQ(records.back().pictures.size(), 1u);
  EXPECT_EQ(records.back().pictures[0].paints, 2);
}

TEST_F(FontDlgTest, DrawItemStartsFromTheDrawnSample) {
  Put("FONTSAMP.BMP", enginetest::Bmp24(50, 40, [](int32_t, int32_t) { return 0x204060u; }));
  static gfx::Bitmap s_item;
  // The item is 100 wide and the sample 50, so x = 60 lies past the sample and shows the item's
  // own black, while x = 49 is the sample's last column.
  ASSERT_EQ(gfx::BmpCreate(0, 24, 100, 40, nullptr, 0, &s_item), 1);
  Script([](plat::Hwnd) {
    // Level 0 turns the 0x204060 picture black. Had the drawing used the picture as read, pixel
    // (49, 39) would be 0x204060.
    ASSERT_EQ(FontSampleDim(0), 1);  // black
    EXPECT_EQ(FontSampleDraw(&s_item), 1);
    EXPECT_EQ(FontSampleDraw(nullptr), 0);
  });
  OpenFont();
  EXPECT_EQ(Px(s_item, 49, 39), 0u);       // the dimmed sample
  EXPECT_EQ(Px(s_item, 60, 39), 0u);       // past it: the item as it was
  EXPECT_EQ(Px(s_item, 0, 0), 0xFFFFFFu);  // the text
  gfx::BmpRelease(&s_item);
}

TEST_F(FontDlgTest, SampleTextsAreTheFourLines) {
  const auto& t = FontSampleText();
  EXPECT_EQ(std::string(t[3]), "1234567890abcdefghijklmnABCDEFGHIJKLMN");
  EXPECT_EQ(std::string(t[0]), S("あいうえおｱｲｳｴｵｶｷｸｹｺ亜以右餌於（）【】"));
  EXPECT_EQ(std::string(t[0]).size(), 10u + 10u + 18u);  // half-width kana are single bytes
}

// ---- The key dialog -------------------------------------------------------------

class KeyDlgTest : public FontDlgTest {
 protected:
  intptr_t OpenKey() { return engine::DialogOpen(IDD_KEY, kWnd, 0, KeyDlgProc); }
  // The lists show the actions in the order of ActionNameTable, so a table index is also a list
  // row. The table ends at a null name, and an action without an entry gives -1, the same value
  // that means nothing selected.
  static int32_t Row(UiAction a) {
    for (int32_t r = 0; ActionNameTable[static_cast<size_t>(r)].name; ++r)
      if (ActionNameTable[static_cast<size_t>(r)].action == a) return r;
    return -1;
  }
  // Sets the row without sending a notification. That is enough because the dialog reads the lists
  // when OK is pressed.
  static void Pick(plat::Hwnd d, size_t entry, UiAction a) {
    plat::ListSelSet(plat::DialogItem(d, IDC_KEY_FIRST + static_cast<int32_t>(entry)), Row(a));
  }
};

TEST_F(KeyDlgTest, ListsShowTheActionsAndTheCurrentOnes) {
  GameKeyTable[3].action = UIACT_SAVE;
  // The parent is 800 x 600 at (100, 50), so a 560 x 500 dialog centred over it lands at (220,
  // 100).
  hl::WindowRectSet(kWnd, {100, 50, 900, 650});
  static int32_t s_rows, s_sel3, s_sel0;
  static plat::WinRect s_rect;
  Script([](plat::Hwnd d) {
    s_rows = static_cast<int32_t>(plat::ListItems(plat::DialogItem(d, IDC_KEY_FIRST + 32)).size());
    s_sel3 = plat::ListSel(plat::DialogItem(d, IDC_KEY_FIRST + 3));
    s_sel0 = plat::ListSel(plat::DialogItem(d, IDC_KEY_FIRST));
    plat::WindowRectGet(d, s_rect);
  });
  EXPECT_EQ(OpenKey(), 0);
  EXPECT_EQ(s_rows, 11);
  EXPECT_EQ(s_sel3, Row(UIACT_SAVE));
  EXPECT_EQ(s_sel0, 0);
  EXPECT_EQ(s_rect.left, 100 + (800 - 560) / 2);  // centred over the parent
  EXPECT_EQ(s_rect.top, 50 + (600 - 500) / 2);
}

TEST_F(KeyDlgTest, AssignResetAndCancel) {
  struct Case {
    const char* name;
    std::function<void(plat::Hwnd)> act;
    int32_t button;
    intptr_t result;
    // Edits a copy of the table taken before the dialog opens, so a case states its changes and
    // the loop below checks that the other entries stayed as they were.
    std::function<void(std::array<GameKeyEntry, kGameKeyCount>&)> expect;  // from the table before
  };
  const Case cases[] = {
      {"assign", [](plat::Hwnd d) { Pick(d, 0, UIACT_SAVE); }, plat::IDOK, 1,
       [](auto& t) { t[0].action = UIACT_SAVE; }},
      {"an action already used by another key",
       [](plat::Hwnd d) {
         Pick(d, 0, UIACT_LOAD);
         Pick(d, 1, UIACT_LOAD);
       },
       plat::IDOK, 1,
       [](auto& t) {
         t[0].action = UIACT_LOAD;
         t[1].action = UIACT_LOAD;
       }},
      {"cancel", [](plat::Hwnd d) { Pick(d, 0, UIACT_SAVE); }, plat::IDCANCEL, 0, [](auto&) {}},
      {"defaults",
       [](plat::Hwnd d) {
         // The pick is made first so that the button has an unsaved choice to override; entry 2
         // must not come out as UIACT_QUIT.
         Pick(d, 2, UIACT_QUIT);
         hl::DialogPress(d, IDC_KEY_DEFAULT);
       },
       plat::IDOK, 1, [](auto& t) { t = GameKeyTableDefault; }},
      {"nothing selected keeps the action",
       [](plat::Hwnd d) { plat::ListSelSet(plat::DialogItem(d, IDC_KEY_FIRST + 5), -1); }, plat::IDOK, 1, [](auto&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameKeyTable = GameKeyTableDefault;
    // Entries 2 and 5 are moved off the starting table, so the defaults case has something to
    // restore. In the other cases entry 5 must survive OK although its list has no row for its
    // action.
    GameKeyTable[2].action = UIACT_CONFIG;
    GameKeyTable[5].action = UIACT_SYSMENU;  // no name: listed as nothing selected
    auto want = GameKeyTable;
    c.expect(want);
    static const Case* s_case;
    s_case = &c;
    Script([](plat::Hwnd d) {
      s_case->act(d);
      hl::DialogPress(d, s_case->button);
    });
    EXPECT_EQ(OpenKey(), c.result);
    for (size_t e = 0; e < kGameKeyCount; ++e) {
      EXPECT_EQ(GameKeyTable[e].key, want[e].key) << e;
      EXPECT_EQ(GameKeyTable[e].action, want[e].action) << e;
    }
  }
}

// The message window's wait tick reads the table on the scene thread while
// the key dialog writes it on the main thread: a read made while a writer
// holds the table answers what the writer left, and the dialog's writes are
// ordered with a reader running all along (ThreadSanitizer checks both).
TEST_F(KeyDlgTest, SceneThreadReadsAreOrderedWithTheDialogsWrites) {
  std::atomic<int32_t> entered{0};
  // A plain variable is enough: the reader writes it and this thread reads it after the join.
  UiAction seen = UIACT_NONE;
  {
    // Taken before the reader starts, so its read cannot get through until the new action is in
    // place.
    std::unique_lock lk(GameKeyTableLock);
    std::thread reader([&] {
      // Tells only that the thread is running, not that it has reached the lock. The result is the
      // same either way, since a later read also finds UIACT_SAVE.
      entered = 1;
      seen = GameKeyActionRead(static_cast<int32_t>(kGameKeyWheelUp));
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!entered.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    GameKeyTable[kGameKeyWheelUp].action = UIACT_SAVE;
    // Must come before the join, or this thread would wait for a reader that is itself waiting for
    // the lock.
    lk.unlock();
    reader.join();
  }
  EXPECT_EQ(seen, UIACT_SAVE);

  // Needs no lock: the first reader has been joined and the next has not started.
  GameKeyTable = GameKeyTableDefault;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> reads{0};
  std::thread tick([&] {
    while (!stop.load()) {
      const UiAction a = GameKeyActionRead(static_cast<int32_t>(kGameKeyWheelUp));
      // Counts a read if it gives the old action or the one the dialog stores. Any other value is
      // left out.
      if (a == GameKeyTableDefault[kGameKeyWheelUp].action || a == UIACT_LOAD) reads.fetch_add(1);
    }
  });
  // The test's own bound on the waits (the fixture's clock is the manual one).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reads.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  Script([](plat::Hwnd d) {
    Pick(d, kGameKeyWheelUp, UIACT_LOAD);
    hl::DialogPress(d, plat::IDOK);
  });
  EXPECT_EQ(OpenKey(), 1);
  // Taken after the dialog has closed, so the final count can exceed it only if the reader goes on
  // reading past the write.
  const int32_t before = reads.load();
  while (reads.load() == before && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  stop = true;
  tick.join();
  EXPECT_GT(reads.load(), before);
  EXPECT_EQ(GameKeyActionRead(static_cast<int32_t>(kGameKeyWheelUp)), UIACT_LOAD);
}

TEST_F(KeyDlgTest, TemplateWithoutSomeListsLeavesTheirEntries) {
  plat::DialogTemplate t = KeyDialogTemplate();
  // Takes away the list of entry 4. DialogRun is then given this edited template itself, where
  // OpenKey would open the registered one by its id.
  std::erase_if(t.controls, [](const plat::ControlTemplate& c) { return c.id == IDC_KEY_FIRST + 4; });
  // An action of its own, so that an OK which treated the missing list as a choice, or wrote a
  // default, would show up below.
  GameKeyTable[4].action = UIACT_AUTO;
  Script([](plat::Hwnd d) {
    Pick(d, 3, UIACT_SKIP);
    hl::DialogPress(d, plat::IDOK);
  });
  EXPECT_EQ(plat::DialogRun(t, kWnd, KeyDlgProc, 0), 1);
  EXPECT_EQ(GameKeyTable[3].action, UIACT_SKIP);
  EXPECT_EQ(GameKeyTable[4].action, UIACT_AUTO);
}

TEST(FontDlgTemplates, IdsAsTheProgramAddressesThem) {
  const plat::DialogTemplate f = FontDialogTemplate();
  EXPECT_EQ(f.id, 1000);
  // Plain numbers on purpose rather than the named constants: a renumbered constant would
  // otherwise change both sides of the check and go unnoticed.
  for (int32_t id : {1, 2, 1010, 1011, 1012, 1013})
    EXPECT_TRUE(std::any_of(f.controls.begin(), f.controls.end(), [id](auto& c) { return c.id == id; })) << id;
  const plat::DialogTemplate k = KeyDialogTemplate();
  for (int32_t id = IDC_KEY_FIRST; id <= IDC_KEY_LAST; ++id)
    EXPECT_TRUE(std::any_of(k.controls.begin(), k.controls.end(), [id](auto& c) {
      return c.id == id && c.kind == plat::ControlKind::Combo;
    })) << id;
  // The dialog finds the list of a key as IDC_KEY_FIRST plus its table index, so the ids must run
  // without gaps and match the table's length.
  EXPECT_EQ(IDC_KEY_LAST - IDC_KEY_FIRST + 1, static_cast<int32_t>(kGameKeyCount));
  // The sample is painted by the dialog procedure.
  EXPECT_TRUE(std::any_of(f.controls.begin(), f.controls.end(),
                          [](auto& c) { return c.id == IDC_FONT_SAMPLE && c.ownerDraw; }));
}

// The back ends lay each control out at its rectangle: none covers another
// and each lies inside its dialog.
TEST(FontDlgTemplates, ControlsLieApartInsideTheDialog) {
  for (const plat::DialogTemplate& t : {FontDialogTemplate(), KeyDialogTemplate()}) {
    SCOPED_TRACE(t.id);
    for (size_t i = 0; i < t.controls.size(); ++i) {
      const plat::ControlTemplate& a = t.controls[i];
      EXPECT_GE(a.x, 0);
      EXPECT_GE(a.y, 0);
      EXPECT_LE(a.x + a.w, t.width) << a.id;
      EXPECT_LE(a.y + a.h, t.height) << a.id;
      // Looking back at the earlier controls tests each pair once and does not compare a control
      // with itself.
      for (size_t j = 0; j < i; ++j) {
        const plat::ControlTemplate& b = t.controls[j];
        // Two rectangles overlap when they do so on both axes. The comparisons are strict, so
        // touching edges pass: with a at x = 0, width 10, and b at x = 10, b.x < a.x + a.w is
        // false.
        EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
            << "control " << i << " (" << a.id << ") covers control " << j << " (" << b.id << ")";
      }
    }
  }
}

}  // namespace
