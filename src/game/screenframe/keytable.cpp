/*
 * Ties keys and mouse inputs to UI actions, and actions to display names. GameKeyTable is a
 * working copy of the default; GameKeyActionGet reads it by row number, GameKeyTaken searches it
 * by key code. The mouse rows carry key 0 and are told apart only by position, so the row order
 * has to match the index constants: wheel up, for instance, is row 29.
 */
#include "game/screenframe/keytable.h"

#include "engine/keys.h"

namespace game {

const std::array<GameKeyEntry, kGameKeyCount> GameKeyTableDefault = {{
    {engine::VK_F1, UIACT_NONE},
    {engine::VK_F1 + 1, UIACT_NONE},
    {engine::VK_F1 + 2, UIACT_NONE},
    {engine::VK_F1 + 3, UIACT_NONE},
    {engine::VK_F1 + 4, UIACT_NONE},
    {engine::VK_F1 + 5, UIACT_NONE},
    {engine::VK_F1 + 6, UIACT_NONE},
    {engine::VK_F1 + 7, UIACT_NONE},
    {engine::VK_F1 + 8, UIACT_NONE},
    {engine::VK_F1 + 9, UIACT_NONE},
    {engine::VK_F1 + 10, UIACT_NONE},
    {engine::VK_F12, UIACT_NONE},
    {engine::VK_PRIOR, UIACT_BACKLOG},
    {engine::VK_NEXT, UIACT_NONE},
    {engine::VK_BACK, UIACT_BACKLOG},
    {engine::VK_INSERT, UIACT_NONE},
    {engine::VK_DELETE, UIACT_NONE},
    {engine::VK_HOME, UIACT_NONE},
    {engine::VK_END, UIACT_NONE},
    {engine::VK_ESCAPE, UIACT_HIDE},
    {engine::VK_MULTIPLY, UIACT_NONE},
    {engine::VK_ADD, UIACT_NONE},
    {engine::VK_SUBTRACT, UIACT_NONE},
    {engine::VK_DECIMAL, UIACT_NONE},
    {engine::VK_DIVIDE, UIACT_NONE},
    {engine::VK_BROWSER_BACK, UIACT_BACKLOG},
    {engine::VK_BROWSER_FORWARD, UIACT_ADVANCE},
    {0, UIACT_NONE},     // middle button
    {0, UIACT_NONE},     // read by no handler
    {0, UIACT_BACKLOG},  // wheel up
    {0, UIACT_ADVANCE},  // wheel down
    {0, UIACT_NONE},     // first extra button
    {0, UIACT_NONE},     // second extra button
}};

// A full copy, so edits to its actions leave the default intact for GameKeyTableReset.
std::array<GameKeyEntry, kGameKeyCount> GameKeyTable = GameKeyTableDefault;

void GameKeyTableReset() { GameKeyTable = GameKeyTableDefault; }

UiAction GameKeyActionGet(int32_t entry) {
  // Rows -1 and 33 both give UIACT_NONE without a read of the table.
  if (entry < 0 || static_cast<size_t>(entry) >= GameKeyTable.size()) return UIACT_NONE;
  return GameKeyTable[static_cast<size_t>(entry)].action;
}

bool GameKeyTaken(int vk) {
  // Stops before row 27, the first mouse row. By default Escape counts as taken because row 19
  // binds UIACT_HIDE, while F10 in row 9 does not, its action being UIACT_NONE.
  for (size_t i = 0; i < kGameKeyMiddle; ++i)
    if (GameKeyTable[i].key != 0 && GameKeyTable[i].key == vk && GameKeyTable[i].action != UIACT_NONE) return true;
  return false;
}

// A hex escape runs on over any hex digits that follow it, so plain text after one has to start
// with another character, as the brackets do in the last name.
const std::array<ActionName, 12> ActionNameTable = {{
    {"\x81\x69\x82\xc8\x82\xb5\x81\x6a", UIACT_NONE},                           // （なし）
    {"\x95\xb6\x8f\xcd\x91\x97\x82\xe8", UIACT_ADVANCE},                        // 文章送り
    {"\x95\xb6\x8f\xcd\x94\xf1\x95\x5c\x8e\xa6", UIACT_HIDE},                   // 文章非表示
    {"\x97\x9a\x97\xf0\x95\x5c\x8e\xa6", UIACT_BACKLOG},                        // 履歴表示
    {"\x83\x58\x83\x4c\x83\x62\x83\x76\x83\x82\x81\x5b\x83\x68", UIACT_SKIP},   // スキップモード
    {"\x8e\xa9\x93\xae\x83\x82\x81\x5b\x83\x68", UIACT_AUTO},                   // 自動モード
    {"\x83\x5a\x81\x5b\x83\x75", UIACT_SAVE},                                   // セーブ
    {"\x83\x8d\x81\x5b\x83\x68", UIACT_LOAD},                                   // ロード
    {"\x90\xdd\x92\xe8", UIACT_CONFIG},                                         // 設定
    {"\x83\x5e\x83\x43\x83\x67\x83\x8b\x89\xe6\x96\xca\x82\xd6", UIACT_TITLE},  // タイトル画面へ
    {"\x8f\x49\x97\xb9(Windows\x82\xd6\x96\xdf\x82\xe9)", UIACT_QUIT},          // 終了(Windowsへ戻る)
    {nullptr, UIACT_NONE},
}};

const char* ActionNameGet(UiAction action) {
  // UIACT_NONE finds the first row before the loop reaches the null row that shares its action.
  for (const ActionName& a : ActionNameTable) {
    if (!a.name) break;
    if (a.action == action) return a.name;
  }
  return nullptr;
}

}  // namespace game
