// The definitions and the reset of a state group made from its list alone.
// A group's list calls X(name, start value) once per word:
//   LIST(ENGINE_WORD_DEFINE)
//   void GroupReset() { LIST(ENGINE_WORD_RESET) }
// so a word's start value is written once, in the list.
#pragma once

#define ENGINE_WORD_DEFINE(name, start) decltype(name) name{start};
#define ENGINE_WORD_RESET(name, start) name = start;
