// The game's own commands (codes 64 to 102) in code order, one row each:
//   X(code, name, handler, fewest operands)
// The command codes (GameCommand), the game's command table and the
// assembler's names are all made from this one list. With fewer operands
// than the row asks for (or none at all) the command is not carried out and
// returns 0: the run stops and the VM reports the command error.
//
// Nothing is included: the assembler's name table expands the list without
// the handlers.
#pragma once

#define GAME_COMMAND_LIST(X)                                           \
  X(64, NameSlotSet, CmdNameSlotSet, 2)                                \
  X(65, SpeakerVoiceSet, CmdSpeakerVoiceSet, 2)                        \
  X(66, SpeakerSet, CmdSpeakerSet, 1)                                  \
  X(67, ActionMaskSet, CmdActionMaskSet, 1)                            \
  X(68, BacklogClear, CmdBacklogClear, 0)                              \
  X(69, WaitIconTimeSet, CmdWaitIconTimeSet, 0)                        \
  X(70, EffectSet, CmdEffectSet, 1)                                    \
  X(71, BacklogEnable, CmdBacklogEnable, 1)                            \
  X(72, SaveTitleSet, CmdSaveTitleSet, 1)                              \
  X(73, QuizLoad, CmdQuizLoad, 1)                                      \
  X(74, PlayTimeReset, CmdPlayTimeReset, 0)                            \
  X(80, QuizRun, CmdQuizRun, 2)                                        \
  X(81, SelectMenu, CmdSelectMenu, 1)                                  \
  X(82, ChoiceSelect, CmdChoiceSelect, 2)                              \
  X(88, RegistMessageFrameValiable, CmdRegistMessageFrameValiable, 7)  \
  X(89, MessageStyleSet, CmdMessageStyleSet, 1)                        \
  X(90, NoSaveSet, CmdNoSaveSet, 1)                                    \
  X(91, NoSaveGet, CmdNoSaveGet, 0)                                    \
  X(93, NoSaveReturn, CmdNoSaveReturn, 0)                              \
  X(95, StateRestore, CmdStateRestore, 0)                              \
  X(96, SaveWrite, CmdSaveWrite, 1)                                    \
  X(97, SaveLoad, CmdSaveLoad, 1)                                      \
  X(98, SaveExists, CmdSaveExists, 0)                                  \
  X(99, LoadScreen, CmdLoadScreen, 1)                                  \
  X(100, SaveScreen, CmdSaveScreen, 1)                                 \
  X(102, ConfigScreen, CmdConfigScreen, 1)
