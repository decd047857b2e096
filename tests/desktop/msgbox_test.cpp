// Message boxes in real GTK windows: the mnemonic letters answer without
// Alt, Enter gives the focused (at first the default) button, Escape Cancel
// or, on a box with only OK, OK; each box opens centred over its owner.
#include "platform/msgbox.h"

#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"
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
    Settle(100);
  }
}

}  // namespace
