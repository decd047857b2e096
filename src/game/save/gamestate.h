// The game's state groups reached as one: each floor's groups keep their own
// reset (see the group comments in their headers); these calls run them in
// an order that is safe. The file lies on the highest floor below the
// screens, so it reaches every group but a screen's own: the quiz's words
// (game/screen/quiz.h, QuizStateReset) are reset by the program beside it.
#pragma once

namespace game {

// What the game's start-up wipes before the window is made (the core's
// stateReset slot): the run words, the decoration with the message style,
// the save point and the backlog with recording off. Main thread, before any
// other thread runs; reads the configuration (the save point's magic).
void GameStartStateReset();

// Every state group of the game's floors back to its program-start value
// (the hooks have GameHooksReset of their own). Tests and the program's reset
// between runs, after the configuration is in place; no thread of the game
// may run. Made objects (fonts, mutexes, pictures, threads) are forgotten,
// not released: the game's shut-down releases them.
void GameStateReset();

}  // namespace game
