// Message boxes in real GTK windows: the mnemonic letters answer without
// Alt, Enter gives the focused (at first the default) button, Escape Cancel
// or, on a box with only OK, OK; each box opens centred over its owner.
#include "platform/msgbox.h"

#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/dialog.h"
#include "platform/text.h"

namespace {

using namespace desktoptest;
namespace dk = plat::desktop;

class DesktopBoxTest : public DesktopTest {};

TEST_F(DesktopBoxTest, KeysAnswerAsTheOriginalBoxesDo) {
  plat::Hwnd w = Open({200, 150, 1000, 750});
  ASSERT_NE(w, 0);
  plat::WinRect owner;
  ASSERT_TRUE(dk::ProbeFrameClient(w, owner));
  struct Case {
    const char* name;
    uint32_t style;
    std::vector<int> keys;
    int answer;
  } cases[] = {
      {"Y", plat::MB_YESNO | plat::MB_ICONQUESTION, {'Y'}, plat::IDYES},
      {"N", plat::MB_YESNO | plat::MB_ICONQUESTION, {'N'}, plat::IDNO},
      {"Enter on the default", plat::MB_YESNO, {0x0D}, plat::IDYES},
      {"Enter on the second default", plat::MB_YESNO | plat::MB_DEFBUTTON2, {0x0D}, plat::IDNO},
      {"Escape is Cancel", plat::MB_YESNOCANCEL, {0x1B}, plat::IDCANCEL},
      {"Escape on OK alone", plat::MB_OK, {0x1B}, plat::IDOK},
      {"Escape without Cancel does nothing", plat::MB_YESNO, {0x1B, 'N'}, plat::IDNO},
      {"R on retry", plat::MB_RETRYCANCEL, {'R'}, plat::IDRETRY},
      {"a letter of no button", plat::MB_YESNO, {'Q', 'Y'}, plat::IDYES},
  };
  const std::string text = plat::Utf8ToSjis("終了しますか？");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rect = std::make_shared<plat::WinRect>();
    auto shown = std::make_shared<std::string>();
    WhileModal([keys = c.keys, rect, shown] {
      if (!dk::ProbeModal(*rect, *shown)) return false;
      for (int k : keys) dk::ProbeKey(k);
      return true;
    });
    int answer = plat::MessageBox(w, text, plat::Utf8ToSjis("終了の確認"), c.style);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(*shown, "終了しますか？");
    ExpectCentredOn(*rect, owner);
    Drain();
  }
}

// The box's text and buttons keep the dialogs' margin from its edges (the
// quit box's text touched the title bar), and a long title shows whole: the
// box grows to it.
TEST_F(DesktopBoxTest, TextKeepsTheMarginAndTheTitleFits) {
  plat::Hwnd w = Open({200, 150, 1000, 750});
  ASSERT_NE(w, 0);
  const int32_t margin =
      plat::DialogScaleFor(plat::kBoxPointSize, plat::DisplayDpi(w)).Apply(plat::kDialogMarginPixels);
  struct Case {
    const char* caption;
    const char* text;
    uint32_t style;
  } cases[] = {
      {"終了の確認", "終了しますか？", plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2},
      {"コーラル・クイズ・カップ スタートアップ エラー", "読み込めません。", plat::MB_OK | plat::MB_ICONHAND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    auto rect = std::make_shared<plat::WinRect>();
    auto px = std::make_shared<std::vector<uint8_t>>();
    // Once the box is drawn (some pixel is not the background's) and two
    // looks in a row see the same pixels (a busy machine can catch it half
    // painted), it is looked at and closed.
    auto last = std::make_shared<std::vector<uint8_t>>();
    WhileModal([rect, px, last] {
      std::string shown;
      if (!dk::ProbeModal(*rect, shown) || !dk::ProbeCapture(*rect, *px) || px->size() < 3) return false;
      bool drawn = false;
      for (size_t i = 3; i < px->size() && !drawn; ++i) drawn = (*px)[i] != (*px)[i % 3];
      const bool settled = drawn && *px == *last;
      *last = *px;
      return settled && dk::ProbeKey(0x0D);
    });
    plat::MessageBox(w, plat::Utf8ToSjis(c.text), plat::Utf8ToSjis(c.caption), c.style);
    const int32_t bw = rect->Width(), bh = rect->Height();
    ASSERT_EQ(px->size(), static_cast<size_t>(bw) * bh * 3);
    EXPECT_GE(bw, dk::ProbeTitleWidth(c.caption));
    // The band along the edges is the background's colour only (half the
    // margin: a button's shadow reaches a few pixels past the button).
    const int32_t band = margin / 2;
    int touched = 0;
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x) {
        if (x >= band && x < bw - band && y >= band && y < bh - band) continue;
        const uint8_t* p = &(*px)[(static_cast<size_t>(y) * bw + x) * 3];
        if ((p[0] != (*px)[0] || p[1] != (*px)[1] || p[2] != (*px)[2]) && ++touched < 4)
          ADD_FAILURE() << "drawn at " << x << "," << y << " of " << bw << "x" << bh << ", inside the " << band
                        << "-pixel margin";
      }
    EXPECT_EQ(touched, 0);
    Drain();
  }
}

}  // namespace

namespace {

// A box opens centred over its owner where the owner really is on the
// screen: also before the frame's model has heard that the window moved (a
// box at start-up, right after a window manager placed the window), and
// over the game's window when the owner handle names no window.
TEST_F(DesktopBoxTest, ABoxIsCentredOverItsOwnerWhereItReallyIs) {
  plat::Hwnd w = Open({60, 50, 860, 650});
  ASSERT_NE(w, 0);
  struct Case {
    const char* name;
    int32_t moveX, moveY;  // where the window goes behind the model's back, or -1
    plat::Hwnd owner;
  } cases[] = {
      {"the window where the model has it", -1, -1, w},
      {"moved a moment ago", 400, 300, w},
      {"an owner that names no window", -1, -1, w + 0x7777},
      {"no owner", -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.moveX >= 0) {
      ASSERT_TRUE(dk::ProbeFrameMoveUnheard(w, c.moveX, c.moveY));
    }
    auto rect = std::make_shared<plat::WinRect>();
    WhileModal([rect] {
      std::string shown;
      if (!dk::ProbeModal(*rect, shown)) return false;
      return dk::ProbeKey(0x0D);
    });
    plat::MessageBox(c.owner, plat::Utf8ToSjis("よろしいですか？"), "QZ", plat::MB_OK);
    plat::WinRect client;
    ASSERT_TRUE(dk::ProbeFrameClient(w, client));
    ExpectCentredOn(*rect, client);
    Drain();
  }
}

}  // namespace

namespace {

// Every box is echoed on stderr: a question once the player has answered it,
// with the answer given; twice the same answer is two lines.
TEST_F(DesktopBoxTest, AQuestionIsEchoedWithTheAnswerTaken) {
  plat::Hwnd w = Open({200, 150, 1000, 750});
  ASSERT_NE(w, 0);
  struct Case {
    uint32_t style;
    int key;
    const char* line;
  } cases[] = {
      {plat::MB_YESNO | plat::MB_ICONQUESTION, 'N', "coralqz: 終了しますか？ -> いいえ\n"},
      {plat::MB_YESNO | plat::MB_ICONQUESTION, 'N', "coralqz: 終了しますか？ -> いいえ\n"},
      {plat::MB_YESNO | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2, 'Y', "coralqz: 終了しますか？ -> はい\n"},
      {plat::MB_OKCANCEL | plat::MB_ICONQUESTION, 0x1B, "coralqz: 終了しますか？ -> キャンセル\n"},
  };
  plat::MessageBoxEchoSet(true);
  std::string want;
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    WhileModal([key = c.key] {
      plat::WinRect r;
      std::string shown;
      return dk::ProbeModal(r, shown) && dk::ProbeKey(key);
    });
    plat::MessageBox(w, plat::Utf8ToSjis("終了しますか？"), "QZ", c.style);
    want += c.line;
    Drain();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  plat::MessageBoxEchoSet(false);
  EXPECT_EQ(err, want);
}

}  // namespace
