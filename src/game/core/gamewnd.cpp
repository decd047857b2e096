#include "game/core/gamewnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/sjis.h"
#include "engine/dialogs.h"
#include "engine/errorbox.h"
#include "engine/gameconfig.h"
#include "engine/keys.h"
#include "engine/msgflow.h"
#include "engine/msgwin.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wndproc.h"
#include "exec/readlog.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/uiaction.h"
#include "game/work/face.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/font.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "scn/run.h"
#include "scn/state.h"

namespace game {

namespace {

// The overlay's thread (null = none), behind the read-only name, and its stop
// request.
std::atomic<plat::Thread*> g_debugPosThread{nullptr};
std::atomic<int32_t> DebugPosStop{0};

}  // namespace

const std::atomic<plat::Thread*>& DebugPosThreadHandle = g_debugPosThread;

namespace {

constexpr uint32_t kFontDialogId = 1000;
constexpr int32_t kDebugPosX = 10, kDebugPosY = 16;
constexpr int32_t kDebugFontSize = 16;
// Longer lines are cut there (the window is narrower anyway).
constexpr int32_t kDebugLineMaxW = 4096;

uint32_t LoWord(intptr_t v) { return static_cast<uint32_t>(v) & 0xFFFF; }
uint32_t HiWord(intptr_t v) { return (static_cast<uint32_t>(v) >> 16) & 0xFFFF; }

// Sets each action's bit when the mask allows it; fetch_or, since the scene
// thread takes the word with an exchange at the same time.
void ActionPost(UiAction a, bool masked = true) {
  const uint32_t bit = UiActionBit(a);
  if (!bit || (masked && !(MenuActionMask.load() & bit))) return;
  PendingActions.fetch_or(bit);
}

void KeyActions(int32_t vk) {
  for (size_t i = 0; i < kGameKeyMiddle; ++i) {
    const GameKeyEntry& e = GameKeyTable[i];
    if (e.key != 0 && e.key == vk && e.action != UIACT_NONE) ActionPost(e.action);
  }
}

plat::Menu GameMenu() { return engine::MenuHandle.load(); }

void OnFontCommand(plat::Hwnd wnd) {
  engine::SysMutexGuard g(FontRequestMutex.load(), kRequestMainWait);
  if (!g.Locked()) return;
  FontDlgLogFont = MessageLogFont;
  const int32_t size = MessageStyleFontSize(0);
  FontDlgLogFont.height = -size;
  FontDlgLogFont.width = size / 2;
  base::StrCopyN(FontDlgLogFont.faceName, MessageFontFace, sizeof FontDlgLogFont.faceName);
  FontRequest[0] = 0;
  g.Release();
  engine::DialogOpen(kFontDialogId, wnd, 0, FontDlgProc);
}

void SkipOptionToggle(plat::Hwnd wnd, std::atomic<int32_t>& word, uint32_t id, int32_t (*set)(plat::Hwnd, int32_t)) {
  const int32_t v = word.load() ? 0 : 1;
  word = v;
  plat::MenuCheckItem(GameMenu(), id, plat::MF_BYCOMMAND | (v ? plat::MF_CHECKED : plat::MF_UNCHECKED));
  set(wnd, v);
}

void OnTextAttrCommand(plat::Hwnd wnd, uint32_t id) {
  engine::SysMutexGuard g(TextAttrRequestMutex.load(), kRequestMainWait);
  if (!g.Locked()) return;
  TextAttrCommand = static_cast<int32_t>(id);
  const plat::Menu menu = GameMenu();
  for (uint32_t item = IDM_TEXT_FAST; item <= IDM_TEXT_SHADOW; ++item) {
    const bool chosen = item == id;
    plat::MenuCheckItem(menu, item, plat::MF_BYCOMMAND | (chosen ? plat::MF_CHECKED : plat::MF_UNCHECKED));
    plat::MenuEnableItem(menu, item, plat::MF_BYCOMMAND | (chosen ? plat::MF_GRAYED : plat::MF_ENABLED));
  }
  plat::MenuBarRedraw(wnd);
  TextAttrRequest = static_cast<int32_t>(id);
}

// Returns true when the command was handled (result 1).
bool OnCommand(plat::Hwnd wnd, uint32_t id) {
  switch (id) {
    case IDM_FONT:
      OnFontCommand(wnd);
      return true;
    case IDM_SKIP_UNREAD_STOP:
      SkipOptionToggle(wnd, SkipUnreadStopMenu, id, exec::SkipUnreadStopSet);
      return true;
    case IDM_SKIP_READ_AUTO:
      SkipOptionToggle(wnd, SkipReadAutoMenu, id, exec::SkipReadAutoSet);
      return true;
    case IDM_TEXT_FAST:
    case IDM_TEXT_SMOOTH:
    case IDM_TEXT_SHADOW:
      OnTextAttrCommand(wnd, id);
      return true;
    case IDM_AUTO:
      ActionPost(UIACT_AUTO, false);
      return true;
    default:
      return false;
  }
}

// ---- the overlay ----------------------------------------------------------------

std::mutex g_posLock;
std::string g_posText;                // the line the main thread draws next (under g_posLock)
gfx::GlyphFont* g_posFont = nullptr;  // main thread only
// The stop flag of the overlay thread now running (under g_posLock). Each
// thread has its own: one that outlived its stop keeps its flag raised, so a
// later start cannot bring it back beside the new one.
std::shared_ptr<std::atomic<bool>> g_posRunStop;

void DebugFontMake(plat::Hwnd wnd) {
  if (g_posFont) return;
  plat::LogFont lf =
      gfx::FntLogFontMake(kDebugFontSize, engine::GameConfigGet().fontFace ? engine::GameConfigGet().fontFace : "");
  if (!gfx::FntCreate(wnd, &g_posFont, 0, &lf, kDebugFontSize, kDebugFontSize)) {
    delete g_posFont;  // a record made by the call is freed already (null)
    g_posFont = nullptr;
  }
}

void DebugFontFree() {
  if (!g_posFont) return;
  gfx::FntDelete(g_posFont);  // kept while another thread still holds it
  g_posFont = nullptr;
}

// The width of the line's characters in the font: the text's extent.
int32_t DebugLineWidth(const std::string& text, const gfx::GlyphFont* font) {
  int32_t w = 0;
  for (size_t i = 0; i < text.size() && w < kDebugLineMaxW; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20) continue;
    if (base::SjisIsLead(b) && i + 1 < text.size()) {
      w += font->dbWidth;
      ++i;
    } else {
      w += font->sbWidth;
    }
  }
  return std::min(w, kDebugLineMaxW);
}

// Main thread: the line as black text on white at (10, 16) of the window,
// as a text drawn over the picture looks: the white covers the text's extent
// only. Without a font of its own it draws with the system font. The glyph
// routines' cell sizes are shared with the message windows: set and put
// back under MessageDrawMutex.
void DebugPosDraw(plat::Hwnd wnd) {
  std::string text;
  {
    std::lock_guard l(g_posLock);
    text = g_posText;
  }
  gfx::GlyphFont* font = g_posFont ? g_posFont : engine::SysFont.load();
  if (text.empty() || !font) return;
  const int32_t h = font->cellHeight > 0 ? font->cellHeight : kDebugFontSize;
  const int32_t w = DebugLineWidth(text, font);
  if (w <= 0) return;
  const int32_t stride = w * 3;
  std::vector<uint8_t> px(static_cast<size_t>(stride) * static_cast<size_t>(h), 0xFF);
  {
    engine::SysMutexGuard dm(engine::MessageDrawMutex.load(), engine::MESSAGE_DRAW_MUTEX_WAIT);
    if (!dm.Locked()) return;
    uint32_t block[6] = {static_cast<uint32_t>(stride),        gfx::FntCellParamsGet().planePitch,
                         static_cast<uint32_t>(font->sbWidth), static_cast<uint32_t>(h),
                         static_cast<uint32_t>(font->dbWidth), static_cast<uint32_t>(h)};
    gfx::FntCellParamSwap(block);
    gfx::FntPoint pos{0, 0};
    gfx::FntDrawText24(px.data(), stride, w, h, &pos, text.c_str(), gfx::ColorRef(0), 0, nullptr, font);
    gfx::FntCellParamSwap(block);
  }
  plat::CanvasPicture pic{px.data(), w, h, stride};
  plat::CanvasDraw(wnd, kDebugPosX, kDebugPosY, w, h, pic, 0, 0, w, h);
}

// The overlay thread: reads the position under the VM lock every 100 ms and
// hands the line to the main thread; it never touches the window itself.
uint32_t DebugPosThread(plat::Hwnd wnd, const std::shared_ptr<std::atomic<bool>>& stop) {
  (void)wnd;
  auto stopped = [&stop] { return engine::SysQuitFlag.load() || DebugPosStop.load() || stop->load(); };
  while (!stopped()) {
    std::string line = DebugPosText();
    bool changed;
    {
      std::lock_guard l(g_posLock);
      // Stopped while it read: the line is no longer its to show.
      if (stop->load()) break;
      changed = line != g_posText || !line.empty();
      g_posText = std::move(line);
    }
    if (changed) plat::PostMainMessage(SYSMSG_DEBUG_POS, 0, 0);
    // Short sleeps, so a stop is seen at once.
    for (uint32_t t = 0; t < kDebugPosPeriod && !stopped(); t += 10) plat::SleepMs(10);
  }
  return 0;
}

}  // namespace

// ---- the procedure ---------------------------------------------------------------

intptr_t GameWndProc(plat::Hwnd wnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case plat::WM_KEYDOWN:
      KeyActions(static_cast<int32_t>(wParam));
      if (static_cast<int32_t>(wParam) == engine::VK_F7 && (engine::SysFlags.load() & engine::SYSF_DEBUG))
        DebugPosToggle(wnd);
      break;
    case plat::WM_LBUTTONDOWN:
      // Only the thread that turns the mode off hides the mark.
      if (GameAutoMode.exchange(0) == 1) {
        engine::MessageAutoModeSet(-1, 0);
        AutoMarkHide(wnd, 1);
      }
      break;
    case plat::WM_MBUTTONDOWN:
      ActionPost(GameKeyActionGet(kGameKeyMiddle));
      return 1;
    case plat::WM_MBUTTONUP:
    case plat::WM_MBUTTONDBLCLK:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
      return 1;
    case WM_XBUTTONDOWN: {
      const uint32_t which = HiWord(wParam);
      if (which & 1) ActionPost(GameKeyActionGet(kGameKeyExtra1));
      if (which & 2) ActionPost(GameKeyActionGet(kGameKeyExtra2));
      return 1;
    }
    case plat::WM_ENTERMENULOOP:
      GameMenuLoop = 1;
      break;
    case plat::WM_EXITMENULOOP:
      GameMenuLoop = 0;
      break;
    case SYSMSG_DEBUG_POS:
      if (g_debugPosThread.load()) DebugPosDraw(wnd);
      return 0;
    case engine::SYSMSG_CLOSING: {
      // The answer is the number of workers the close left running.
      const int32_t kept = GameClosing(wnd);
      plat::WindowProcEngineCall(wnd, msg, wParam, lParam);
      return kept;
    }
    case plat::WM_COMMAND:
      if (OnCommand(wnd, LoWord(wParam))) return 1;
      break;
    default:
      break;
  }
  return plat::WindowProcEngineCall(wnd, msg, wParam, lParam);
}

// ---- the menu ----------------------------------------------------------------------

namespace {

struct MenuBuilder {
  bool Popup(plat::Menu parent, const char* label, plat::Menu* out) {
    *out = 0;
    if (!parent) return false;
    const plat::Menu sub = plat::MenuCreate();
    if (!sub) return false;
    if (!plat::MenuAppend(parent, plat::MF_POPUP, sub, plat::Utf8ToSjis(label))) {
      plat::MenuDestroy(sub);
      return false;
    }
    *out = sub;
    return true;
  }
  void Item(plat::Menu m, uint32_t id, const char* label, uint32_t flags = plat::MF_STRING) {
    if (m) plat::MenuAppend(m, flags, id, plat::Utf8ToSjis(label));
  }
  void Separator(plat::Menu m) {
    if (m) plat::MenuAppend(m, plat::MF_SEPARATOR, 0, "");
  }
};

}  // namespace

plat::Menu GameMenuCreate(uint32_t) {
  const plat::Menu bar = plat::MenuCreate();
  if (!bar) return 0;
  MenuBuilder b;
  plat::Menu app, screen, config, sub, version;
  if (b.Popup(bar, "アプリケーション (&A)", &app)) {
    if (b.Popup(app, "画面モード (&S)", &screen)) {
      b.Item(screen, engine::IDM_WINDOW_MODE, "&Window Mode");
      b.Item(screen, engine::IDM_FULLSCREEN, "&Full Screen");
    }
    b.Separator(app);
    b.Item(app, engine::IDM_QUIT, "終了して Windows へ (&X)");
  }
  b.Item(bar, engine::IDM_SKIP_ON, "スキップ(&S)", plat::MF_STRING | plat::MF_GRAYED);
  if (b.Popup(bar, "設定 (&C)", &config)) {
    if (b.Popup(config, "メッセージ速度 (&M)", &sub)) {
      b.Item(sub, engine::IDM_SPEED_SLOW, "ゆっくり (&S)");
      b.Item(sub, engine::IDM_SPEED_FAST, "早く (&F)");
      b.Item(sub, engine::IDM_SPEED_NOWAIT, "待ち無し (&N)");
      b.Separator(sub);
      b.Item(sub, engine::IDM_CTRL_SKIP, "Ctrl キーでスキップ (&C)");
    }
    b.Item(config, IDM_SKIP_UNREAD_STOP, "未読はスキップしない (&D)");
    b.Separator(config);
    if (engine::OsVersion > 400) {
      if (b.Popup(config, "文字の表示属性 (&T)", &sub)) {
        b.Item(sub, IDM_TEXT_FAST, "表示速度優先 (&N)");
        b.Item(sub, IDM_TEXT_SMOOTH, "文字の縁を滑らかに (&M)");
        b.Item(sub, IDM_TEXT_SHADOW, "縁を滑らかにして影付け (&D)");
      }
      b.Separator(config);
    }
    if (b.Popup(config, "BGM (&B)", &sub)) {
      b.Item(sub, engine::IDM_BGM_ON, "ON");
      b.Item(sub, engine::IDM_BGM_OFF, "OFF");
    }
    if (b.Popup(config, "声 (&V)", &sub)) {
      b.Item(sub, engine::IDM_VOICE_ON, "ON");
      b.Item(sub, engine::IDM_VOICE_OFF, "OFF");
    }
    if (b.Popup(config, "SE (&S)", &sub)) {
      b.Item(sub, engine::IDM_SE_ON, "ON");
      b.Item(sub, engine::IDM_SE_OFF, "OFF");
    }
    b.Separator(config);
    if (b.Popup(config, "マウスホイール動作 (&W)", &sub)) {
      b.Item(sub, engine::IDM_WHEEL_NORMAL, "通常 (&N)");
      b.Item(sub, engine::IDM_WHEEL_SLOW1, "遅く（感度を落とす） (&1)");
      b.Item(sub, engine::IDM_WHEEL_SLOW2, "遅く（さらに感度を落とす） (&2)");
    }
    if (b.Popup(config, "Windows のスクリーンセーバー (&A)", &sub)) {
      b.Item(sub, engine::IDM_SAVER_SYSTEM, "Windows の設定に従う (&W)");
      b.Item(sub, engine::IDM_SAVER_AUTOOFF, "自動進行中は使用しない (&A)");
      b.Item(sub, engine::IDM_SAVER_OFF, "プレイ中は常に使用しない (&C)");
    }
  }
  if (b.Popup(bar, "バージョン (&V)", &version))
    b.Item(version, engine::IDM_ABOUT, "アプリケーションについて (&A) ...");
  return bar;
}

// ---- the text-attribute commands ------------------------------------------------------

int32_t TextAttrOfCommand(int32_t command) {
  switch (command) {
    case static_cast<int32_t>(IDM_TEXT_FAST):
      return 0;
    case static_cast<int32_t>(IDM_TEXT_SMOOTH):
      return static_cast<int32_t>(engine::MWF_SMOOTH);
    case static_cast<int32_t>(IDM_TEXT_SHADOW):
      return static_cast<int32_t>(engine::MWF_SMOOTH | engine::MWF_SHADOW);
    default:
      return -1;
  }
}

// ---- the overlay ---------------------------------------------------------------------

std::string DebugPosText() {
  std::string line;
  const uint32_t lock = scn::ScnLockTimed();
  if (lock == 0) {
    if (scn::ScnDataArea()) {
      char buf[600];
      std::snprintf(buf, sizeof buf, "%s ( %s , %d )   ", scn::ScnFileName() ? scn::ScnFileName() : "",
                    scn::ScnSourceName() ? scn::ScnSourceName() : "", static_cast<int>(scn::ScnSourceLine()));
      line = buf;
    }
    scn::ScnUnlock(lock);
  }
  return line;
}

int32_t DebugPosStopWait(plat::Hwnd wnd, uint32_t waitMs) {
  plat::Thread* t = g_debugPosThread.exchange(nullptr);
  if (!t) return 1;
  DebugPosStop = 1;
  {
    std::lock_guard l(g_posLock);
    if (g_posRunStop) g_posRunStop->store(true);
    g_posRunStop.reset();
  }
  // Bounded, and serving sends while it waits; a thread that has not ended
  // is left to end on its own stop flag (it frees its own record).
  const bool ended = plat::MainWaitThread(t, waitMs) != plat::WAIT_TIMEOUT;
  plat::ThreadClose(t);
  {
    std::lock_guard l(g_posLock);
    g_posText.clear();
  }
  DebugFontFree();
  // The next paint takes the line away.
  if (wnd) plat::PostMainMessage(plat::WM_PAINT, 0, 0);
  return ended ? 1 : 0;
}

void DebugPosToggle(plat::Hwnd wnd) {
  if (g_debugPosThread.load()) {
    DebugPosStopWait(wnd);
    return;
  }
  DebugPosStop = 0;
  DebugFontMake(wnd);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  plat::Thread* t = plat::ThreadCreate([wnd, stop] { return DebugPosThread(wnd, stop); });
  if (!t) return;
  {
    std::lock_guard l(g_posLock);
    g_posRunStop = stop;
  }
  // The overlay only reports: it yields to every other thread.
  plat::ThreadPriorityLowest(t);
  g_debugPosThread = t;
}

void GameWndStateReset() {
  g_debugPosThread = nullptr;
  DebugPosStop = 0;
  std::lock_guard l(g_posLock);
  g_posText.clear();
}

}  // namespace game
