// The option dialogs in real GTK windows: every control of the template
// built (the labels without an id too), none overlapping another, each
// dialog centred over its owner, and the dialog keys.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop_fixture.h"
#include "engine/dialogs.h"
#include "engine/settings.h"
#include "engine/sysstate.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace {

using namespace desktoptest;
namespace dk = plat::desktop;

// What one run of a dialog showed.
struct Seen {
  std::vector<dk::ProbeControl> controls;
  std::vector<std::string> modelTexts;  // UTF-8, per control
  std::vector<bool> modelVisible;
  plat::WinRect screen;
  bool shown = false;
};

std::string Plain(const std::string& sjis) {
  std::string t = plat::SjisToUtf8(sjis), out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size() && t[i + 1] != '&') continue;
    out += t[i];
  }
  return out;
}

class DesktopDialogTest : public DesktopTest {
 protected:
  void SetUp() override {
    plat::DialogReset();
    engine::OptionDialogTemplatesAdd();
    engine::SysRunFlagsReset();
  }
  void TearDown() override {
    engine::SysRunFlagsReset();
    engine::EnvSettingsReset();
    plat::DialogReset();
    DesktopTest::TearDown();
  }
  // Opens a dialog, looks at it once it is on the screen, then presses vk.
  static Seen Look(const std::function<intptr_t()>& open, int vk, intptr_t* result) {
    static Seen seen;
    seen = Seen{};
    WhileModal([vk] {
      auto dialogs = plat::DialogsOpen();
      if (dialogs.empty()) return false;
      plat::Hwnd d = dialogs.back();
      seen.controls = dk::ProbeDialog(d);
      std::string text;
      if (seen.controls.empty() || !dk::ProbeModal(seen.screen, text)) return false;
      for (const auto& c : seen.controls) {
        seen.modelTexts.push_back(Plain(plat::ControlText(c.ctl)));
        seen.modelVisible.push_back(plat::ControlVisible(c.ctl));
      }
      seen.shown = true;
      dk::ProbeKey(vk);
      return true;
    });
    *result = open();
    return seen;
  }
};

TEST_F(DesktopDialogTest, OptionDialogsShowEveryControlApartAndCentred) {
  const plat::FrameRect place{150, 120, 950, 720};
  plat::Hwnd w = Open(place);
  ASSERT_NE(w, 0);
  plat::WinRect owner;
  ASSERT_TRUE(dk::ProbeFrameClient(w, owner));
  struct Case {
    const char* name;
    uint32_t flags;
    plat::DialogTemplate (*templ)();
    intptr_t (*open)(plat::Hwnd);
  } cases[] = {{"about", 0, engine::AboutDialogTemplate, engine::AboutDialog},
               {"volume", 0, engine::VolumeDialogTemplate, engine::VolumeDialog},
               {"volume+movie", engine::SYSF_MOVIEVOL, engine::VolumeDialogTemplate, engine::VolumeDialog},
               {"autowait", 0, engine::AutoWaitDialogTemplate, engine::AutoWaitDialog}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SysFlags = c.flags;
    intptr_t result = -1;
    Seen s = Look([&] { return c.open(w); }, 0x1B, &result);
    ASSERT_TRUE(s.shown);
    const plat::DialogTemplate t = c.templ();
    // Every control of the template has its widget; the labels show their text.
    ASSERT_EQ(s.controls.size(), t.controls.size());
    int unnamed = 0;
    for (size_t i = 0; i < t.controls.size(); ++i) {
      const dk::ProbeControl& p = s.controls[i];
      SCOPED_TRACE(testing::Message() << "control " << i << " id " << p.id);
      EXPECT_EQ(p.id, t.controls[i].id);
      EXPECT_EQ(p.visible, static_cast<bool>(s.modelVisible[i]));
      if (p.kind == plat::ControlKind::Static || p.kind == plat::ControlKind::Button) {
        EXPECT_EQ(p.text, s.modelTexts[i]);
      }
      if (t.controls[i].id == -1) {
        ++unnamed;
        EXPECT_TRUE(p.visible);
        EXPECT_FALSE(p.text.empty());
      }
    }
    EXPECT_EQ(unnamed, static_cast<int>(std::count_if(t.controls.begin(), t.controls.end(),
                                                      [](const plat::ControlTemplate& ct) { return ct.id == -1; })));
    // No two shown controls overlap, and each lies inside the dialog.
    const plat::WinRect client{0, 0, s.screen.Width(), s.screen.Height()};
    for (size_t i = 0; i < s.controls.size(); ++i) {
      const dk::ProbeControl& a = s.controls[i];
      if (!a.visible) continue;
      EXPECT_GE(a.alloc.left, client.left) << a.id;
      EXPECT_GE(a.alloc.top, client.top) << a.id;
      EXPECT_LE(a.alloc.right, client.right) << a.id;
      EXPECT_LE(a.alloc.bottom, client.bottom) << a.id;
      for (size_t j = 0; j < i; ++j) {
        const dk::ProbeControl& b = s.controls[j];
        if (!b.visible) continue;
        EXPECT_FALSE(Overlap(a.alloc, b.alloc))
            << a.id << " (" << a.alloc.left << "," << a.alloc.top << "," << a.alloc.right << "," << a.alloc.bottom
            << ") overlaps " << b.id << " (" << b.alloc.left << "," << b.alloc.top << "," << b.alloc.right << ","
            << b.alloc.bottom << ")";
      }
    }
    ExpectCentredOn(s.screen, owner);
    // Escape was Cancel (About ends with 1 either way).
    EXPECT_EQ(result, c.open == engine::AboutDialog ? 1 : 0);
  }
}

// A dialog opens centred over its owner where the owner really is: also
// when the window moved a moment ago and the frame's model has not heard of
// it yet (a window manager placed or moved it).
TEST_F(DesktopDialogTest, ADialogIsCentredOverItsOwnerWhereItReallyIs) {
  plat::Hwnd w = Open({150, 120, 950, 720});
  ASSERT_NE(w, 0);
  ASSERT_TRUE(dk::ProbeFrameMoveUnheard(w, 330, 260));
  intptr_t result = -1;
  Seen s = Look([&] { return engine::AboutDialog(w); }, 0x1B, &result);
  ASSERT_TRUE(s.shown);
  plat::WinRect owner;
  ASSERT_TRUE(dk::ProbeFrameClient(w, owner));
  ExpectCentredOn(s.screen, owner);
}

TEST_F(DesktopDialogTest, EnterIsOkAndEscapeCancel) {
  plat::Hwnd w = Open({100, 100, 900, 700});
  ASSERT_NE(w, 0);
  engine::AutoWaitBase = 1200;
  engine::AutoWaitChar = 80;
  struct Case {
    int vk;
    intptr_t result;
  } cases[] = {{0x0D, 1}, {0x1B, 0}};
  for (const Case& c : cases) {
    intptr_t result = -1;
    Seen s = Look([&] { return engine::AutoWaitDialog(w); }, c.vk, &result);
    ASSERT_TRUE(s.shown);
    EXPECT_EQ(result, c.result) << c.vk;
  }
  EXPECT_EQ(engine::AutoWaitBase.load(), 1200);
}

// A mnemonic letter presses its button without Alt; in an edit the letter
// is typed instead.
intptr_t MnemonicProc(plat::Hwnd d, uint32_t msg, intptr_t wp, intptr_t) {
  if (msg == plat::WM_COMMAND && plat::HiWord(wp) == plat::BN_CLICKED) plat::DialogEnd(d, plat::LoWord(wp));
  return 0;
}

TEST_F(DesktopDialogTest, MnemonicLettersPressTheirButtons) {
  plat::Hwnd w = Open({100, 100, 900, 700});
  ASSERT_NE(w, 0);
  plat::DialogTemplate t;
  t.id = 900;
  t.title = "M";
  t.width = 300, t.height = 120;
  auto ctl = [](int32_t id, plat::ControlKind k, const char* text, int32_t x, int32_t y) {
    plat::ControlTemplate c;
    c.id = id;
    c.kind = k;
    c.text = plat::Utf8ToSjis(text);
    c.x = x, c.y = y, c.w = 80, c.h = 28;
    return c;
  };
  t.controls = {ctl(-1, plat::ControlKind::Static, "名前 (&M)", 10, 10),
                ctl(5, plat::ControlKind::Button, "保存 (&S)", 10, 80),
                ctl(6, plat::ControlKind::Button, "読込 (&L)", 100, 80),
                ctl(plat::IDOK, plat::ControlKind::Button, "OK", 190, 80)};
  struct Case {
    int vk;
    intptr_t result;
  } cases[] = {{'S', 5}, {'L', 6}, {0x0D, 5} /* the focused button: the first */, {0x1B, plat::IDCANCEL}};
  for (const Case& c : cases) {
    intptr_t result = -1;
    WhileModal([vk = c.vk] {
      auto open = plat::DialogsOpen();
      if (open.empty() || dk::ProbeDialog(open.back()).empty()) return false;
      return dk::ProbeKey(vk);
    });
    result = plat::DialogRun(t, w, MnemonicProc, 0);
    EXPECT_EQ(result, c.result) << c.vk;
  }
}

// A dialog made with a larger font is laid out larger: every control at its
// template rectangle scaled by the font (12 points: 16 pixels over 12).
TEST_F(DesktopDialogTest, LayoutScalesWithTheDialogFont) {
  plat::Hwnd w = Open({100, 100, 900, 700});
  ASSERT_NE(w, 0);
  plat::DialogTemplate t = engine::AutoWaitDialogTemplate();
  t.pointSize = 12;
  const plat::DialogScale sc = plat::DialogScaleFor(12, plat::DisplayDpi(w));
  static std::vector<dk::ProbeControl> seen;
  static plat::WinRect screen;
  seen.clear();
  WhileModal([] {
    auto open = plat::DialogsOpen();
    if (open.empty()) return false;
    seen = dk::ProbeDialog(open.back());
    std::string text;
    if (seen.empty() || !dk::ProbeModal(screen, text)) return false;
    return dk::ProbeKey(0x1B);
  });
  plat::DialogRun(t, w, MnemonicProc, 0);
  ASSERT_EQ(seen.size(), t.controls.size());
  EXPECT_EQ(screen.Width(), sc.Apply(t.width));
  EXPECT_EQ(screen.Height(), sc.Apply(t.height));
  for (size_t i = 0; i < seen.size(); ++i) {
    const plat::ControlTemplate& c = t.controls[i];
    EXPECT_EQ(seen[i].alloc, (plat::WinRect{sc.Apply(c.x), sc.Apply(c.y), sc.Apply(c.x + c.w), sc.Apply(c.y + c.h)}))
        << "control " << c.id;
  }
}

// An owner-drawn static is painted by the dialog procedure: WM_DRAWITEM
// with a context of the control's size on the screen, whose picture shows
// there, and again after the procedure asks for a repaint.
struct OwnerDrawn {
  uint32_t colour = 0x00C08040;  // 0x00RRGGBB
  int32_t paints = 0;
  int32_t width = 0, height = 0;
  bool rectIsTheContext = true;
};
OwnerDrawn g_owner;

intptr_t OwnerDrawProc(plat::Hwnd d, uint32_t msg, intptr_t wp, intptr_t lp) {
  if (msg == plat::WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const plat::DrawItem*>(lp);
    if (!item || item->ctlId != 50 || !item->dc) return 0;
    ++g_owner.paints;
    g_owner.width = item->dc->width;
    g_owner.height = item->dc->height;
    g_owner.rectIsTheContext = g_owner.rectIsTheContext &&
                               item->rcItem == (plat::WinRect{0, 0, item->dc->width, item->dc->height}) &&
                               item->ctlType == plat::ODT_STATIC && static_cast<int32_t>(wp) == 50;
    for (int32_t y = 0; y < item->dc->height; ++y)
      for (int32_t x = 0; x < item->dc->width; ++x) {
        uint8_t* p = item->dc->bits + static_cast<size_t>(y) * item->dc->stride + static_cast<size_t>(x) * 3;
        const uint32_t c = x < item->dc->width / 2 ? g_owner.colour : 0x00102030u;
        p[0] = c & 0xFF;
        p[1] = (c >> 8) & 0xFF;
        p[2] = (c >> 16) & 0xFF;
      }
    return 1;
  }
  return MnemonicProc(d, msg, wp, lp);
}

TEST_F(DesktopDialogTest, OwnerDrawnStaticShowsWhatItsProcedurePaints) {
  plat::Hwnd w = Open({100, 100, 900, 700});
  ASSERT_NE(w, 0);
  plat::DialogTemplate t;
  t.id = 901;
  t.title = "D";
  t.width = 300, t.height = 160;
  plat::ControlTemplate sample;
  sample.id = 50;
  sample.kind = plat::ControlKind::Static;
  sample.x = 10, sample.y = 10, sample.w = 200, sample.h = 90;
  sample.ownerDraw = true;
  plat::ControlTemplate ok;
  ok.id = plat::IDOK;
  ok.kind = plat::ControlKind::Button;
  ok.text = "OK";
  ok.x = 210, ok.y = 120, ok.w = 80, ok.h = 28;
  t.controls = {sample, ok};
  g_owner = OwnerDrawn{};
  // Screen pixel of the control's left and right halves, 0x00RRGGBB.
  static std::pair<uint32_t, uint32_t> s_first, s_after;
  static plat::WinRect s_alloc;
  static int32_t s_stage;
  s_stage = 0;
  WhileModal([] {
    auto open = plat::DialogsOpen();
    if (open.empty()) return false;
    const auto controls = dk::ProbeDialog(open.back());
    plat::WinRect screen;
    std::string text;
    if (controls.empty() || !dk::ProbeModal(screen, text)) return false;
    s_alloc = controls[0].alloc;
    const plat::WinRect r{screen.left + s_alloc.left, screen.top + s_alloc.top, screen.left + s_alloc.right,
                          screen.top + s_alloc.bottom};
    std::vector<uint8_t> bgr;
    if (!dk::ProbeCapture(r, bgr) || bgr.empty()) return false;
    const size_t row = static_cast<size_t>(r.Width()) * 3, y = static_cast<size_t>(r.Height() / 2) * row;
    auto px = [&](size_t x) { return bgr[y + x * 3] | bgr[y + x * 3 + 1] << 8 | bgr[y + x * 3 + 2] << 16; };
    const std::pair<uint32_t, uint32_t> seen{px(2), px(static_cast<size_t>(r.Width()) - 3)};
    if (s_stage == 0) {
      if (seen.first != g_owner.colour) return false;  // not drawn yet
      s_first = seen;
      g_owner.colour = 0x0000FF00;
      plat::ControlRedraw(plat::DialogItem(open.back(), 50));
      s_stage = 1;
      return false;
    }
    if (seen.first != g_owner.colour) return false;
    s_after = seen;
    return dk::ProbeKey(0x1B);
  });
  plat::DialogRun(t, w, OwnerDrawProc, 0);
  EXPECT_EQ(s_first.first, 0x00C08040u);
  EXPECT_EQ(s_first.second, 0x00102030u);
  EXPECT_EQ(s_after.first, 0x0000FF00u);
  EXPECT_GE(g_owner.paints, 2);
  EXPECT_EQ(g_owner.width, s_alloc.Width());
  EXPECT_EQ(g_owner.height, s_alloc.Height());
  EXPECT_TRUE(g_owner.rectIsTheContext);
}

// A dialog with a drop-down list of five faces, as the font dialog has.
constexpr int32_t kListId = 60, kLabelId = 61;
struct ListRun {
  int32_t selChanges = 0;
};
ListRun g_list;

intptr_t ListProc(plat::Hwnd d, uint32_t msg, intptr_t wp, intptr_t lp) {
  if (msg == plat::WM_INITDIALOG) {
    plat::Hwnd list = plat::DialogItem(d, kListId);
    for (const char* face : {"ＭＳ 明朝", "ＭＳ ゴシック", "IPAMincho", "IPAGothic", "DejaVu Sans"})
      plat::ListAdd(list, plat::Utf8ToSjis(face));
    plat::ListSelSet(list, 0);
    return 1;
  }
  if (msg == plat::WM_COMMAND && plat::LoWord(wp) == kListId && plat::HiWord(wp) == 1) {
    ++g_list.selChanges;
    return 1;
  }
  return MnemonicProc(d, msg, wp, lp);
}

plat::DialogTemplate ListTemplate(const char* face) {
  plat::DialogTemplate t;
  t.id = 902;
  t.title = plat::Utf8ToSjis("メッセージフォント");
  t.font = plat::Utf8ToSjis(face);
  t.width = 320, t.height = 140;
  auto ctl = [](int32_t id, plat::ControlKind k, const char* text, int32_t x, int32_t y, int32_t w) {
    plat::ControlTemplate c;
    c.id = id;
    c.kind = k;
    c.text = plat::Utf8ToSjis(text);
    c.x = x, c.y = y, c.w = w, c.h = 24;
    return c;
  };
  t.controls = {ctl(kListId, plat::ControlKind::Combo, "", 8, 8, 200),
                ctl(kLabelId, plat::ControlKind::Static, "ＭＳ 明朝", 8, 44, 200),
                ctl(5, plat::ControlKind::Check, "すべてのフォントを表示", 8, 72, 200),
                ctl(plat::IDOK, plat::ControlKind::Button, "OK", 220, 104, 90)};
  return t;
}

// The open list is GTK's own while nothing changes: its rows are made once
// however often the dialog is brought in line with the model, the row
// under the pointer lights, Down moves to the next row, Return picks it
// (the model's selection and the dialog's notice) and closes the rows, and
// Return then is the dialog's OK.
TEST_F(DesktopDialogTest, AnOpenListIsNotRebuiltAndFollowsThePointerAndTheKeys) {
  plat::Hwnd w = Open({100, 100, 900, 700});
  ASSERT_NE(w, 0);
  g_list = ListRun{};
  struct Run {
    int stage = 0;
    uint32_t passesOpen = 0, buildsOpen = 0;
    dk::ProbeList last;
    int32_t selAfterReturn = -1;
  };
  static Run run;
  run = Run{};
  WhileModal([] {
    auto open = plat::DialogsOpen();
    if (open.empty()) return false;
    const plat::Hwnd list = plat::DialogItem(open.back(), kListId);
    if (!dk::ProbeListGet(list, run.last)) return false;
    const dk::ProbeList& l = run.last;
    switch (run.stage) {
      case 0: {  // shown: a click opens the rows
        plat::WinRect screen;
        std::string text;
        const auto controls = dk::ProbeDialog(open.back());
        if (controls.empty() || !dk::ProbeModal(screen, text)) return false;
        const plat::WinRect& a = controls[0].alloc;
        if (!dk::ProbeClick(screen.left + (a.left + a.right) / 2, screen.top + (a.top + a.bottom) / 2)) return false;
        run.stage = 1;
        return false;
      }
      case 1:  // the rows are on the screen
        if (!l.open || l.rows.size() != 5 || l.rows[3].Width() <= 0) return false;
        run.passesOpen = l.passes;
        run.buildsOpen = l.builds;
        run.stage = 2;
        return false;
      case 2:  // many passes later, the pointer goes over the fourth row
        if (l.passes < run.passesOpen + 25) return false;
        dk::ProbePointerTo((l.rows[3].left + l.rows[3].right) / 2, (l.rows[3].top + l.rows[3].bottom) / 2);
        run.stage = 3;
        return false;
      case 3:
        if (l.lit != 3) return false;
        dk::ProbeKey(0x28);
        run.stage = 4;
        return false;
      case 4:
        if (l.lit != 4) return false;
        dk::ProbeKey(0x0D);
        run.stage = 5;
        return false;
      case 5:
        if (l.open || plat::ListSel(list) != 4) return false;
        run.selAfterReturn = plat::ListSel(list);
        run.stage = 6;
        return dk::ProbeKey(0x0D);
      default:
        return true;
    }
  });
  const intptr_t result = plat::DialogRun(ListTemplate("ＭＳ 明朝"), w, ListProc, 0);
  EXPECT_EQ(run.stage, 6) << "stuck with the rows " << (run.last.open ? "open" : "closed") << ", row " << run.last.lit
                          << " lit, " << run.last.builds << " builds in " << run.last.passes << " passes";
  EXPECT_EQ(run.buildsOpen, 1u);
  EXPECT_EQ(run.last.builds, run.buildsOpen) << "the rows were made again while nothing changed";
  EXPECT_EQ(run.selAfterReturn, 4);
  EXPECT_EQ(g_list.selChanges, 1);
  EXPECT_EQ(result, plat::IDOK);
}

// Whether fontconfig's face of a family has every character of a text.
bool FaceHas(const std::string& family, const std::string& utf8) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, p, &res);
  FcPatternDestroy(p);
  bool all = false;
  FcChar8* name = nullptr;
  FcCharSet* has = nullptr;
  if (m && FcPatternGetString(m, FC_FAMILY, 0, &name) == FcResultMatch &&
      family == reinterpret_cast<const char*>(name) && FcPatternGetCharSet(m, FC_CHARSET, 0, &has) == FcResultMatch) {
    all = true;
    const auto* at = reinterpret_cast<const FcChar8*>(utf8.c_str());
    for (int left = static_cast<int>(utf8.size()); left > 0;) {
      FcChar32 ch = 0;
      const int n = FcUtf8ToUcs4(at, &ch, left);
      if (n <= 0) return false;
      if (ch != ' ' && !FcCharSetHasChar(has, ch)) all = false;
      at += n, left -= n;
    }
  }
  if (m) FcPatternDestroy(m);
  return all;
}

// The dialog's texts are drawn in one face that has every character of
// them, the template's when it has them (the font dialog's mincho), else
// fontconfig's match for the texts, and with slight hinting, which keeps a
// mincho's thin strokes whole at a dialog's size.
TEST_F(DesktopDialogTest, TextsAreDrawnInOneFaceThatHasEveryCharacter) {
  plat::Hwnd w = Open({100, 100, 900, 700});
  ASSERT_NE(w, 0);
  struct Case {
    const char* face;
    const char* drawnIn;  // the face the texts are drawn in, "" any that has them
  } cases[] = {{"ＭＳ 明朝", "IPAMincho"}, {"DejaVu Serif", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    static std::vector<dk::ProbeText> seen;
    seen.clear();
    WhileModal([] {
      auto open = plat::DialogsOpen();
      if (open.empty() || dk::ProbeDialog(open.back()).empty()) return false;
      for (int32_t id : {kLabelId, 5, plat::IDOK}) {
        dk::ProbeText t;
        if (!dk::ProbeControlText(plat::DialogItem(open.back(), id), t)) return false;
        seen.push_back(t);
      }
      return dk::ProbeKey(0x1B);
    });
    plat::DialogRun(ListTemplate(c.face), w, ListProc, 0);
    ASSERT_EQ(seen.size(), 3u);
    const char* texts[] = {"ＭＳ 明朝", "すべてのフォントを表示", "OK"};
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(texts[i]);
      const dk::ProbeText& t = seen[i];
      if (*c.drawnIn) {
        EXPECT_EQ(t.family, c.drawnIn);
      }
      EXPECT_TRUE(FaceHas(t.family, texts[i])) << t.family;
      EXPECT_EQ(t.faces, std::vector<std::string>{t.family});
      EXPECT_EQ(t.hinting, "slight");
    }
  }
}

}  // namespace
