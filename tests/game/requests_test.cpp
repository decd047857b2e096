// The font and text-attribute requests as the program applies them
// (GameRequestsApply): never beside a text being drawn into a window, on
// another thread (the quiz's typing worker) or further up this thread's own
// stack; the font rebuilt under the request mutex, which is released before
// the windows are redrawn, each window's lock taken before the stage lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/hooks.h"
#include "engine/msg_fixture.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/notify.h"
#include "engine/restable.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "gfx/glyph.h"
#include "platform/headless.h"
#include "platform/sync.h"
#include "support/testutil.h"

namespace game {
namespace {

constexpr int32_t kFontSize = 8;
constexpr auto kBound = std::chrono::seconds(10);

// Waits for a condition with a bound; false when it never held.
template <typename Fn>
bool WaitFor(Fn done) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// The worker's character notifications: after the second character the
// worker stops inside its print (holding the window) until it may go on.
std::atomic<int32_t> g_chars{0};
std::atomic<bool> g_midway{false}, g_goOn{false};
std::atomic<int32_t> g_requestsInsideText{0};

uint32_t WorkerNotify(plat::Hwnd, uint32_t, uint32_t code, intptr_t) {
  if (code != engine::NOTIFY_CHAR) return 0;
  if (++g_chars == 2) {
    g_midway = true;
    WaitFor([] { return g_goOn.load(); });
  }
  return 0;
}

// A request applied from inside a text drawn on this thread.
uint32_t ApplyingNotify(plat::Hwnd wnd, uint32_t, uint32_t code, intptr_t) {
  if (code == engine::NOTIFY_CHAR) {
    ++g_requestsInsideText;
    GameRequestsApply(wnd);
  }
  return 0;
}

class RequestsTest : public enginetest::GlyphTest {
 protected:
  void SetUp() override {
    GlyphTest::SetUp();
    FontRequestMutex = plat::MutexCreate(false);
    TextAttrRequestMutex = plat::MutexCreate(false);
    FontRequest[0] = 0;
    TextAttrRequest = -1;
    MessageStyle = 0;
    std::strcpy(MessageFontFace, "FakeFace");
    MessageLogFont = gfx::FntLogFontMake(kFontSize, "FakeFace");
    MessageFont = MakeFont(kFontSize);
    RubyFont = MakeFont(4);
    g_chars = 0;
    g_midway = false;
    g_goOn = false;
    g_requestsInsideText = 0;
  }
  void TearDown() override {
    g_goOn = true;
    if (worker_.joinable()) worker_.join();
    engine::EngineHooksReset();
    engine::MessageDeleteAll(0);
    for (std::atomic<gfx::GlyphFont*>* slot : {&MessageFont, &RubyFont})
      if (gfx::GlyphFont* f = slot->exchange(nullptr)) gfx::FntDelete(f);
    engine::MessageTextAttrDefSet(0, 0, 0);
    plat::MutexDestroy(FontRequestMutex.exchange(nullptr));
    plat::MutexDestroy(TextAttrRequestMutex.exchange(nullptr));
    FontDlgStateReset();
    GameSessionReset();
    GameOptionsReset();
    plat::headless::BoxRecordsClear();
    GlyphTest::TearDown();
  }

  // A shown window of the message font, as the quiz's question window is.
  engine::ResID QuizWindow() {
    const engine::ResID id =
        engine::MessageCreate(0, 0x10, 0, MSGKIND_QUIZ, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0xFF0000), 0, 0, 60, 40,
                              MessageFont.load(), engine::MSG_NO_BACKPLATE);
    EXPECT_NE(id, 0u);
    engine::MessageShow(0, id);
    return id;
  }
  static void Ask(const char* face, int32_t attrCommand) {
    plat::MutexGuard g(FontRequestMutex.load(), 1000);
    std::strcpy(FontRequest, face);
    TextAttrRequest = attrCommand;
  }
  static std::string Asked() {
    plat::MutexGuard g(FontRequestMutex.load(), 1000);
    return FontRequest;
  }
  static std::string FaceInUse() {
    gfx::GlyphFont* f = MessageFont.load();
    return f && f->gdi ? f->gdi->faceName : "";
  }

  std::thread worker_;
};

// The quiz's typing worker prints on its own thread, holding its window for
// the whole animated print and taking the stage lock for each character. A
// font or attribute chosen meanwhile waits for the print to end: the font is
// not rebuilt under the worker, and nobody waits for the other.
TEST_F(RequestsTest, AChoiceMadeWhileAWorkerTypesWaitsForTheText) {
  const engine::ResID q = QuizWindow();
  engine::NotifyHook = WorkerNotify;
  const std::string text = "[*1]ABCDEFGH";
  worker_ = std::thread([&] { engine::MessagePrint(0, q, text.c_str(), 1, nullptr); });
  ASSERT_TRUE(WaitFor([] { return g_midway.load(); }));

  Ask("@Other Face", 1797);
  GameRequestsApply(0);
  EXPECT_EQ(Asked(), "@Other Face");
  EXPECT_EQ(TextAttrRequest.load(), 1797);
  EXPECT_EQ(FaceInUse(), "FakeFace");
  EXPECT_EQ(MessageFont.load()->cellHeight, kFontSize);
  EXPECT_EQ(engine::MessageTextAttrDefGet(), 0u);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());

  // The worker goes on; the requests are applied once its print is over.
  g_goOn = true;
  EXPECT_TRUE(WaitFor([] {
    GameRequestsApply(0);
    return TextAttrRequest.load() == -1 && Asked().empty();
  }));
  worker_.join();
  EXPECT_EQ(g_chars.load(), 8);
  EXPECT_STREQ(MessageFontFace, "Other Face");
  EXPECT_EQ(FaceInUse(), "Other Face");
  EXPECT_EQ(MessageFont.load()->cellHeight, MessageStyleFontSize(0));
  EXPECT_EQ(engine::MessageTextAttrDefGet(), engine::MWF_SMOOTH | engine::MWF_SHADOW);
  EXPECT_EQ(engine::MessageTextAttrGet(0, q), engine::MWF_SMOOTH | engine::MWF_SHADOW);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

// The font is rebuilt under the request mutex, which is given back before
// the windows are redrawn; the redraw holds each window before the stage.
TEST_F(RequestsTest, TheRedrawHoldsTheWindowsBeforeTheStageAndNotTheRequest) {
  const engine::ResID q = QuizWindow();
  engine::MessagePrint(0, q, "AB", 0, nullptr);
  const uint32_t logged = Win(q)->logCount;
  ASSERT_GT(logged, 0u);
  Ask("Other Face", -1);
  std::atomic<bool> done{false};
  std::thread scene;
  {
    engine::ObjStageGuard stage;  // as a present on another thread holds it
    scene = std::thread([&] {
      GameRequestsApply(0);
      done = true;
    });
    // The request is taken and its mutex free again while the redraw waits
    // for the stage, with the window already held.
    EXPECT_TRUE(WaitFor([] {
      plat::MutexGuard g(FontRequestMutex.load(), 0);
      return g.Locked() && !FontRequest[0];
    }));
    EXPECT_TRUE(WaitFor([&] { return qztest::LockFromAnotherThread(Win(q)->mutex) == 0; }));
    EXPECT_FALSE(done.load());
  }
  scene.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(FaceInUse(), "Other Face");
  EXPECT_EQ(Win(q)->logCount, logged);  // drawn again from its log
  EXPECT_EQ(qztest::LockFromAnotherThread(Win(q)->mutex), 1);
  EXPECT_TRUE(plat::headless::BoxRecords().empty());
}

// A request met from inside a text this thread is drawing (a hook called in
// the middle of it) waits for the text to end.
TEST_F(RequestsTest, ARequestMetInsideATextWaitsForItsEnd) {
  const engine::ResID q = QuizWindow();
  engine::NotifyHook = ApplyingNotify;
  Ask("Other Face", 1796);
  engine::MessagePrint(0, q, "[*1]ABC", 0, nullptr);
  EXPECT_EQ(g_requestsInsideText.load(), 3);
  EXPECT_EQ(Asked(), "Other Face");
  EXPECT_EQ(FaceInUse(), "FakeFace");
  EXPECT_EQ(TextAttrRequest.load(), 1796);
  engine::NotifyHook = nullptr;
  GameRequestsApply(0);
  EXPECT_TRUE(Asked().empty());
  EXPECT_EQ(FaceInUse(), "Other Face");
  EXPECT_EQ(TextAttrRequest.load(), -1);
  EXPECT_EQ(engine::MessageTextAttrGet(0, q), engine::MWF_SMOOTH);
}

}  // namespace
}  // namespace game
