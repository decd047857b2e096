/*
 * Supplies numbered picture names, buttons made of up to three sprites, and the link from UI
 * actions to menu items and keys. A button starts with its sprites hidden; StateButtonStateSet
 * hides one before showing the next, and StateButtonRelease ends the button and also undoes a
 * half-made one. Menu greying turns an action mask into a list of item states and hands it to a
 * replaceable hook, waiting while the menu loop runs. Keys reach their actions through an editable
 * table, and a second table gives the actions their labels.
 */
#include "game/gamepart.h"

#include <cstdio>

#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/inputstate.h"
#include "engine/sysstate.h"
#include "platform/clock.h"
#include "platform/menu.h"

namespace game {

// ---- Game pictures ----------------------------------------------------------

const char* GamePictureName(int32_t n) {
  // Room for any 32-bit value, so no number runs past the buffer; per thread,
  // since the screens and the face worker name pictures at the same time.
  thread_local char name[32];
  // Four digits is a minimum width: 7 gives "\ZD\ZD0007" and 12345 keeps its five digits. The
  // longest result, for the lowest 32-bit value, is 17 characters and the NUL.
  std::snprintf(name, sizeof name, "\\ZD\\ZD%04d", static_cast<int>(n));
  return name;
}

// ---- Three-state buttons ----------------------------------------------------

namespace {

struct SourcePos {
  int32_t x, y;
};

SourcePos StateSource(const ButtonTemplate& t, int32_t state) {
  switch (state) {
    case BUTTON_STATE_DISABLED: return {t.disabledX, t.disabledY};
    case BUTTON_STATE_NORMAL: return {t.normalX, t.normalY};
    default: return {t.hotX, t.hotY};
  }
}

// Guards each use of a state as an index into sprite[]: BUTTON_STATE_NONE is -1 and would read
// before the array.
bool StateValid(int32_t state) { return state >= 0 && state < kButtonStateCount; }

// Grows *changed rather than replacing it, so the caller must initialise the rectangle and can
// gather several changes in one.
void RectJoin(gfx::SprtRect* changed, engine::ResID sprite) {
  if (!changed) return;
  gfx::SprtRect r;
  if (engine::SprtRectGet(sprite, &r)) *changed = gfx::SprtRectUnion(*changed, r);
}

}  // namespace

// The button is overwritten without being released, so one that still holds sprites must go
// through StateButtonRelease first or their ids are lost.
int32_t StateButtonCreate(plat::Hwnd hwnd, StateButton* button, int32_t manageID, uint32_t owner, int32_t layer,
                          const ButtonTemplate* tmpl, engine::ResID picture) {
  if (!button || !tmpl) return 0;
  *button = StateButton{};
  engine::ResID pic = picture;
  if (pic == 0) {
    pic = engine::BitmapLoad(hwnd, 0, 0, manageID, GamePictureName(tmpl->picture), 1);
    if (!pic) return 0;
    // Recorded only for a picture loaded here. A picture passed in leaves this field 0, so release
    // never drops the caller's reference.
    button->picture = pic;
  }
  for (int32_t s = 0; s < kButtonStateCount; ++s) {
    const SourcePos src = StateSource(*tmpl, s);
    // The slot stays 0 for a state without an image, and the other button functions skip a 0 slot.
    if (src.x < 0 || src.y < 0) continue;
    const engine::ResID id =
        engine::SprtCreateInLayer(hwnd, manageID, owner, nullptr, pic, layer, gfx::SPRT_ATTR_HIDDEN, tmpl->x, tmpl->y,
                                  tmpl->width, tmpl->height, src.x, src.y, src.x, src.y);
    if (!id) {
      // A state that should have an image but has none would leave a button
      // that cannot be seen: the screen does not open instead.
      StateButtonRelease(hwnd, button, -2, nullptr);
      return 0;
    }
    button->sprite[s] = id;
  }
  return 1;
}

void StateButtonRelease(plat::Hwnd hwnd, StateButton* button, int32_t time, gfx::SprtRect* out) {
  if (!button) return;
  if (out) {
    *out = {};
    // Read before the loop below deletes the sprites and clears their ids; the caller can use the
    // rectangle to redraw the place the button leaves.
    if (StateValid(button->state) && button->sprite[button->state])
      engine::SprtRectGet(button->sprite[button->state], out);
  }
  for (auto& id : button->sprite) {
    if (id) engine::SprtDelete(hwnd, id, 0, time);
    // Clearing the ids, like the picture below, makes a second release harmless: it finds nothing
    // left to delete.
    id = 0;
  }
  button->state = BUTTON_STATE_NONE;
  if (button->picture) engine::BitmapUnref(button->picture);
  button->picture = 0;
}

void StateButtonStateSet(StateButton* button, int32_t state, gfx::SprtRect* changed) {
  if (!button) return;
  // An unknown state such as 7 becomes -1, so the old sprite is hidden and no new one appears.
  if (!StateValid(state)) state = BUTTON_STATE_NONE;
  const int32_t old = button->state;
  if (StateValid(old)) {
    const engine::ResID id = button->sprite[old];
    if (id && engine::SprtIsShown(id)) {
      engine::SprtVisibleSet(id, 0, -2);
      RectJoin(changed, id);
    }
  }
  if (StateValid(state)) {
    const engine::ResID id = button->sprite[state];
    if (id && !engine::SprtIsShown(id)) {
      engine::SprtVisibleSet(id, 1, -2);
      RectJoin(changed, id);
    }
  }
  // Stored even when the state has no image: the button then shows nothing but still remembers its
  // state.
  button->state = state;
}

// ---- Menu greying by the allowed actions ------------------------------------

std::atomic<int32_t> GameMenuLoop{0};
std::atomic<uint32_t> PendingActions{0};
std::atomic<uint32_t> MenuActionMask{0};
// The engine's menu (MenuHandle) through the platform's menu model.
void MenuActionMenuSet(plat::Hwnd wnd, const MenuItemEnable* items, int32_t count) {
  const plat::Menu menu = engine::MenuHandle.load();
  for (int32_t i = 0; i < count; ++i)
    plat::MenuEnableItem(menu, items[i].id, plat::MF_BYCOMMAND | (items[i].enable ? plat::MF_ENABLED : plat::MF_GRAYED));
  plat::MenuBarRedraw(wnd);
}

// Save and load each own two menu items, which therefore turn on and grey together.
const std::array<MenuActionItem, kMenuActionItemCount> MenuActionItemTable = {{
    {1802, UIACT_AUTO},
    {1803, UIACT_HIDE},
    {1804, UIACT_BACKLOG},
    {1805, UIACT_SAVE},
    {1806, UIACT_SAVE},
    {1807, UIACT_LOAD},
    {1808, UIACT_LOAD},
    {1809, UIACT_CONFIG},
    {1281, UIACT_TITLE},  // the engine's scene abort
}};

namespace {

// The menu belongs to the main thread: never change it while its loop runs.
// A quitting program leaves the loop without our help, so do not wait for it.
void MenuLoopWait() {
  while (GameMenuLoop.load() == 1 && !engine::SysQuitFlag.load()) plat::SleepMs(1);
}

}  // namespace

// Must not run on the thread that runs the menu loop: the wait would then hold up the loop it
// waits for until the program quits.
void MenuActionEnable(plat::Hwnd hwnd, uint32_t mask) {
  MenuLoopWait();
  // Drops requests made under the previous mask, so they are not carried out under the new one.
  PendingActions = 0;
  MenuActionMask = mask;
  if (engine::SysQuitFlag.load()) return;
  std::array<MenuItemEnable, kMenuActionItemCount> items{};
  // With mask 0x30, bits 4 (save) and 5 (load) are set: items 1805 to 1808 are enabled and the
  // other five greyed.
  for (size_t i = 0; i < items.size(); ++i)
    items[i] = {MenuActionItemTable[i].id, (mask & UiActionBit(MenuActionItemTable[i].action)) ? 1 : 0};
  if (MenuActionMenuProc f = MenuActionMenuHook.load())
    f(hwnd, items.data(), static_cast<int32_t>(items.size()));
  MenuLoopWait();
}

// ---- Key table and action names ---------------------------------------------

const std::array<GameKeyEntry, kGameKeyCount> GameKeyTableDefault = {{
    {VK_F1, UIACT_NONE},
    {VK_F1 + 1, UIACT_NONE},
    {VK_F1 + 2, UIACT_NONE},
    {VK_F1 + 3, UIACT_NONE},
    {VK_F1 + 4, UIACT_NONE},
    {VK_F1 + 5, UIACT_NONE},
    {VK_F1 + 6, UIACT_NONE},
    {VK_F1 + 7, UIACT_NONE},
    {VK_F1 + 8, UIACT_NONE},
    {VK_F1 + 9, UIACT_NONE},
    {VK_F1 + 10, UIACT_NONE},
    {VK_F12, UIACT_NONE},
    {VK_PRIOR, UIACT_BACKLOG},
    {VK_NEXT, UIACT_NONE},
    {VK_BACK, UIACT_BACKLOG},
    {VK_INSERT, UIACT_NONE},
    {VK_DELETE, UIACT_NONE},
    {VK_HOME, UIACT_NONE},
    {VK_END, UIACT_NONE},
    {engine::VK_ESCAPE, UIACT_HIDE},
    {VK_MULTIPLY, UIACT_NONE},
    {VK_ADD, UIACT_NONE},
    {VK_SUBTRACT, UIACT_NONE},
    {VK_DECIMAL, UIACT_NONE},
    {VK_DIVIDE, UIACT_NONE},
    {VK_BROWSER_BACK, UIACT_BACKLOG},
    {VK_BROWSER_FORWARD, UIACT_ADVANCE},
    {0, UIACT_NONE},          // middle button
    {0, UIACT_NONE},          // read by no handler
    {0, UIACT_BACKLOG},       // wheel up
    {0, UIACT_ADVANCE},       // wheel down
    {0, UIACT_NONE},          // first extra button
    {0, UIACT_NONE},          // second extra button
}};

// A separate copy, so edits to the actions leave the defaults untouched.
std::array<GameKeyEntry, kGameKeyCount> GameKeyTable = GameKeyTableDefault;

UiAction GameKeyActionGet(int32_t entry) {
  // The sign is tested before the cast, since a negative entry would turn into a huge unsigned
  // index.
  if (entry < 0 || static_cast<size_t>(entry) >= GameKeyTable.size()) return UIACT_NONE;
  return GameKeyTable[static_cast<size_t>(entry)].action;
}

// Shift-JIS bytes are spelled as escapes, so the names do not depend on the source file's
// encoding. The second byte of 表 is 0x5c, the same as a backslash, which matters to code that
// scans names byte by byte.
const std::array<ActionName, 12> ActionNameTable = {{
    {"\x81\x69\x82\xc8\x82\xb5\x81\x6a", UIACT_NONE},                        // （なし）
    {"\x95\xb6\x8f\xcd\x91\x97\x82\xe8", UIACT_ADVANCE},                     // 文章送り
    {"\x95\xb6\x8f\xcd\x94\xf1\x95\x5c\x8e\xa6", UIACT_HIDE},                // 文章非表示
    {"\x97\x9a\x97\xf0\x95\x5c\x8e\xa6", UIACT_BACKLOG},                     // 履歴表示
    {"\x83\x58\x83\x4c\x83\x62\x83\x76\x83\x82\x81\x5b\x83\x68", UIACT_SKIP},  // スキップモード
    {"\x8e\xa9\x93\xae\x83\x82\x81\x5b\x83\x68", UIACT_AUTO},                // 自動モード
    {"\x83\x5a\x81\x5b\x83\x75", UIACT_SAVE},                                // セーブ
    {"\x83\x8d\x81\x5b\x83\x68", UIACT_LOAD},                                // ロード
    {"\x90\xdd\x92\xe8", UIACT_CONFIG},                                      // 設定
    {"\x83\x5e\x83\x43\x83\x67\x83\x8b\x89\xe6\x96\xca\x82\xd6", UIACT_TITLE},  // タイトル画面へ
    {"\x8f\x49\x97\xb9(Windows\x82\xd6\x96\xdf\x82\xe9)", UIACT_QUIT},       // 終了(Windowsへ戻る)
    {nullptr, UIACT_NONE},
}};

const char* ActionNameGet(UiAction action) {
  for (const ActionName& a : ActionNameTable) {
    // Stops before comparing, because the end row also carries UIACT_NONE; that action gets its
    // name from the first row.
    if (!a.name) break;
    if (a.action == action) return a.name;
  }
  return nullptr;
}

}  // namespace game
