// The game's own commands (codes 64 to 102) in code order, one row each:
//   X(code, name, handler, fewest operands, operands, result)
// The command codes (GameCommand), the game's command table, the assembler's
// names and the command reference (qztool scn doc) are all made from this one
// list; the last two columns are documentation only, written as in
// exec/cmdlist.h. With fewer operands than the row asks for (or none at all)
// the command is not carried out and returns 0: the run stops and the VM
// reports the command error.
//
// Nothing is included: the assembler's name table expands the list without
// the handlers.
#pragma once

#define GAME_COMMAND_LIST(X)                                                                                 \
  X(64, NameSlotSet, CmdNameSlotSet, 2, "slot, text", "0")                                                   \
  X(65, SpeakerVoiceSet, CmdSpeakerVoiceSet, 2, "speaker, voice", "0")                                       \
  X(66, SpeakerSet, CmdSpeakerSet, 1, "speaker", "the name-plate mode")                                      \
  X(67, ActionMaskSet, CmdActionMaskSet, 1, "mask", "the old action mask")                                   \
  X(68, BacklogClear, CmdBacklogClear, 0, "none", "not written")                                             \
  X(69, WaitIconTimeSet, CmdWaitIconTimeSet, 0, "up to 16 times", "1")                                       \
  X(70, EffectSet, CmdEffectSet, 1, "kind, up to 16 ints", "the old effect kind")                            \
  X(71, BacklogEnable, CmdBacklogEnable, 1, "on", "the old recording flag")                                  \
  X(72, SaveTitleSet, CmdSaveTitleSet, 1, "text", "the operand count")                                       \
  X(73, QuizLoad, CmdQuizLoad, 1, "name", "`QuizCsvLoad`'s result")                                          \
  X(74, PlayTimeReset, CmdPlayTimeReset, 0, "none", "not written")                                           \
  X(80, QuizRun, CmdQuizRun, 2, "questions, pass mark", "the number of correct answers")                     \
  X(81, SelectMenu, CmdSelectMenu, 1, "mode mask", "the chosen mode's bit, or 1")                            \
  X(82, ChoiceSelect, CmdChoiceSelect, 2, "two integers (read, not used)",                                   \
    "the chosen value or a jump to its label; -2 when none")                                                 \
  X(88, RegistMessageFrameValiable, CmdRegistMessageFrameValiable, 7,                                        \
    "picture, x, y, margin x, margin y, tile w, tile h", "1")                                                \
  X(89, MessageStyleSet, CmdMessageStyleSet, 1, "style [, transition ms]", "the old style, -1 out of range") \
  X(90, NoSaveSet, CmdNoSaveSet, 1, "flag", "the old no-save flag")                                          \
  X(91, NoSaveGet, CmdNoSaveGet, 0, "none", "the no-save flag")                                              \
  X(93, NoSaveReturn, CmdNoSaveReturn, 0, "none", "a return from the call when no-save was set")             \
  X(95, StateRestore, CmdStateRestore, 0, "none", "`SaveStateRestore`'s result")                             \
  X(96, SaveWrite, CmdSaveWrite, 1, "slot", "`SaveDataWrite`'s result")                                      \
  X(97, SaveLoad, CmdSaveLoad, 1, "slot", "`SaveDataLoad`'s result")                                         \
  X(98, SaveExists, CmdSaveExists, 0, "[slot]", "1 when the slot holds a save (no slot: any), else 0")       \
  X(99, LoadScreen, CmdLoadScreen, 1, "from game", "the load screen's result")                               \
  X(100, SaveScreen, CmdSaveScreen, 1, "from game", "the save screen's result")                              \
  X(102, ConfigScreen, CmdConfigScreen, 1, "argument", "the configuration screen's result")
