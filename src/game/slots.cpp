/*
 * Defines the game's hook slots, checks at compile time that each service list is as long as its
 * table, and can reset the hook slots or report which slots and table entries are filled. The same
 * member lists drive the checks and the report, so an entry added to a table must also be added to
 * its list, or the build stops here.
 */
#include "game/slots.h"

namespace game {

GAME_HOOK_SLOTS(BASE_SLOT_DEFINE)

namespace {

// Each table is a row of procedure pointers and nothing else, so its list
// names every member.
#define GAME_SERVICE_COUNT(member) +1
// The list expands to 0 +1 +1 and so on, one for each member, and that count times a pointer's
// size must equal the table's size. GameScreenServices lists 9 members, so with 8-byte pointers it
// must take 72 bytes.
static_assert(sizeof(GameCoreServices) == (0 GAME_CORE_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(GameCommandServices) == (0 GAME_COMMAND_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(SelectMenuServices) == (0 SELECT_MENU_SERVICES(GAME_SERVICE_COUNT)) * sizeof(void (*)()));
#define GAME_SCREEN_COUNT(member, fill) +1
static_assert(sizeof(QuizServices) == (0 QUIZ_SERVICES(GAME_SCREEN_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(ChoiceServices) == (0 CHOICE_SERVICES(GAME_SCREEN_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(DecorServices) == (0 DECOR_SERVICES(GAME_SCREEN_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(BacklogViewServices) == (0 BACKLOG_VIEW_SERVICES(GAME_SCREEN_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(SaveScreenServices) == (0 SAVE_SCREEN_SERVICES(GAME_SCREEN_COUNT)) * sizeof(void (*)()));
static_assert(sizeof(GameScreenServices) == (0 GAME_SCREEN_SERVICES(GAME_SCREEN_COUNT)) * sizeof(void (*)()));
#undef GAME_SCREEN_COUNT
#undef GAME_SERVICE_COUNT

}  // namespace

void GameSlotsReset(){GAME_HOOK_SLOTS(BASE_SLOT_RESET)}

base::SlotStates GameSlotsWalk() {
  base::SlotStates out;
  BASE_SLOTS_WALK(GAME_HOOK_SLOTS, "game::", out);
// Expects a local t holding the table; a null table reports its members as unfilled. These lists
// carry no fill kind, so it is fixed here.
#define GAME_SERVICE_STATE(table, member) \
  out.push_back({"game::" #table "." #member, t && t->member != nullptr, base::SlotFill::Assembly});
  {
    const GameCoreServices* t = GameCoreServiceTable.load();
#define GAME_CORE_STATE(member) GAME_SERVICE_STATE(GameCoreServices, member)
    GAME_CORE_SERVICES(GAME_CORE_STATE)
#undef GAME_CORE_STATE
  }
  {
    const GameCommandServices* t = GameCommandServiceTable.load();
#define GAME_COMMAND_STATE(member) GAME_SERVICE_STATE(GameCommandServices, member)
    GAME_COMMAND_SERVICES(GAME_COMMAND_STATE)
#undef GAME_COMMAND_STATE
  }
  {
    const SelectMenuServices* t = SelectMenuServiceTable.load();
#define SELECT_MENU_STATE(member) GAME_SERVICE_STATE(SelectMenuServices, member)
    SELECT_MENU_SERVICES(SELECT_MENU_STATE)
#undef SELECT_MENU_STATE
  }
#undef GAME_SERVICE_STATE
// Each expansion has its own scope for t and loads the table once, so its entries are all reported
// from the same table.
#define GAME_SCREEN_TABLE(Table, slot, LIST) \
  {                                          \
    const Table* t = slot.load();            \
    LIST(GAME_SCREEN_STATE)                  \
  }
// The list passes only the member and its fill kind, so the table's name comes from tableName,
// which must be set before each expansion. An entry then reads like
// game::GameScreenServices.freeze.
#define GAME_SCREEN_STATE(member, fill) \
  out.push_back({std::string("game::") + tableName + "." #member, t && t->member != nullptr, base::SlotFill::fill});
  {
    const char* tableName = "QuizServices";
    GAME_SCREEN_TABLE(QuizServices, QuizServiceTable, QUIZ_SERVICES)
    tableName = "ChoiceServices";
    GAME_SCREEN_TABLE(ChoiceServices, ChoiceServiceTable, CHOICE_SERVICES)
    tableName = "DecorServices";
    GAME_SCREEN_TABLE(DecorServices, DecorServiceTable, DECOR_SERVICES)
    tableName = "BacklogViewServices";
    GAME_SCREEN_TABLE(BacklogViewServices, BacklogViewServiceTable, BACKLOG_VIEW_SERVICES)
    tableName = "SaveScreenServices";
    GAME_SCREEN_TABLE(SaveScreenServices, SaveScreenServiceTable, SAVE_SCREEN_SERVICES)
    tableName = "GameScreenServices";
    GAME_SCREEN_TABLE(GameScreenServices, GameScreenServiceTable, GAME_SCREEN_SERVICES)
  }
#undef GAME_SCREEN_STATE
#undef GAME_SCREEN_TABLE
  return out;
}

}  // namespace game
