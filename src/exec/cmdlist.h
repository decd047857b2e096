// The executor's commands in code order, one row each:
//   X(code, name, handler, fewest operands, answer to fewer operands,
//     operands, result)
// The command codes (ExCommand), the dispatcher's table, the assembler's
// names and the command reference (qztool scn doc, in
// docs/scenario-assembly.md) are all made from this one list, so they cannot
// disagree. The last two columns are documentation only, plain UTF-8 text:
// the operands as a script writes them ([...] optional, "= v" a default,
// "; or" another form) and what the command leaves in register 0.
//
// The dispatcher checks the count before it calls the handler. With fewer
// operands (or none at all) than the row asks for, the command is not carried
// out and the answer is: Fail, the run stops (the VM reports the command
// error); Done, the run goes on; Zero, the run goes on with result 0. A
// command whose short forms do more than that (a box, a reset, a default
// window) is listed with 0 and tests its count itself.
//
// Nothing is included: the assembler's name table expands the list without
// the handlers' declarations.
#pragma once

// Expands a caller-supplied macro X once per command, so each user picks the columns it needs and
// ignores the rest; X must take all seven arguments. Codes rise but have gaps (0x108 is followed
// by 0x10A), so a row's position is not its code. Handlers repeat: ExBitmapBlt serves 0x802,
// 0x803, 0x804 and 0x808, so an expansion that emits one definition per handler would define it
// twice. The minimum counts the shortest form: BodyMove asks for 2 though its full form has 3.
// Every row except the last needs its trailing backslash, or the list ends there.
#define EX_COMMAND_LIST(X)                                                                                             \
  X(0x100, MessageOut, ExMessageOut, 1, Zero, "[id,] text", "the window id or 0")                                      \
  X(0x101, MessageOn, ExMessageOn, 0, Fail, "[id]", "1 shown, else 0")                                                 \
  X(0x102, MessageOff, ExMessageOff, 0, Fail, "[id]", "1 hidden, else 0")                                              \
  X(0x103, MassagePageRenew, ExMassagePageRenew, 0, Fail, "[id]", "the window id or 0")                                \
  X(0x104, MessageMove, ExMessageMove, 0, Fail, "[id,] x, y", "the window id or 0")                                    \
  X(0x105, MessageSelect, ExMessageSelect, 0, Fail, "question, cancel, option1 …",                                     \
    "the 1-based choice (-1 cancelled, -4 timed out)")                                                                 \
  X(0x106, MessageSelectWindow, ExMessageSelectWindow, 0, Fail, "id, question, cancel, option1 …",                     \
    "as `MessageSelect`, in window id")                                                                                \
  X(0x107, MessageWave, ExMessageWave, 2, Zero, "[[id,] kind,] voice, text", "the window id or 0")                     \
  X(0x108, MessageVoiceSet, ExMessageVoiceSet, 1, Zero, "[kind,] voice", "0")                                          \
  X(0x10A, MessageFontSet, ExMessageFontSet, 0, Fail, "size [, face]", "the old font's cell height")                   \
  X(0x10B, MessageAutoSet, ExMessageAutoSet, 0, Fail, "mode, param", "the previous auto mode")                         \
  X(0x10C, MessageDefaultIdSet, ExMessageDefaultIdSet, 0, Fail, "[id]", "the old default window")                      \
  X(0x10D, MessageColorStyleSet, ExMessageColorStyleSet, 0, Fail, "tr, tg, tb, br, bg, bb, style [, pr, pg, pb]", "0") \
  X(0x10E, MessageNew, ExMessageNew, 0, Fail, "id or 0, x, y, w, h", "the window id or 0")                             \
  X(0x10F, MessageRelease, ExMessageRelease, 0, Fail, "id", "0")                                                       \
  X(0x110, MessageNewPlain, ExMessageNew, 0, Fail, "id or 0, x, y, w, h", "the window id or 0")                        \
  X(0x200, RectSelectInit, ExRectSelectInit, 0, Fail, "none", "not written")                                           \
  X(0x201, RectSelectEntry, ExRectSelectEntry, 5, Fail, "id, left, top, right, bottom [, hover sprite [, fade ms]]",   \
    "the entry's index, -1 when not added")                                                                            \
  X(0x202, RectSelectEntrySize, ExRectSelectEntrySize, 5, Fail, "id, x, y, w, h [, hover [, fade]]",                   \
    "the entry's index, -1 when not added")                                                                            \
  X(0x203, RectSelectKeySet, ExRectSelectKeySet, 1, Fail, "id [, value]", "the id")                                    \
  X(0x204, RectSelect, ExRectSelect, 0, Fail, "[rightCancel = 0]",                                                     \
    "the chosen id (-1 cancelled, -4 timed out), or a jump to its label")                                              \
  X(0x205, RectSelectResultGet, ExRectSelectResultGet, 0, Fail, "none", "the last result")                             \
  X(0x206, RectSelectRetry, ExRectSelectRetry, 0, Fail, "none", "a jump back to `RectSelectInit`")                     \
  X(0x207, RectSelectHitTest, ExRectSelectHitTest, 0, Fail, "idVar, buttonVar",                                        \
    "the kind-1 select id under the mouse, else -1")                                                                   \
  X(0x208, TextSelectInit, ExTextSelectInit, 0, Fail, "none", "not written")                                           \
  X(0x209, TextSelectEntry, ExTextSelectEntry, 2, Fail, "text, value or label", "the choice's index")                  \
  X(0x20A, TextSelectMessage, ExTextSelectMessage, 1, Fail, "[window,] cancel",                                        \
    "the chosen value or a jump to its label; -1 cancelled")                                                           \
  X(0x20B, TextSelectPos, ExTextSelectPos, 2, Fail, "posCode, cancel [, x, y]", "as `TextSelectMessage`")              \
  X(0x20C, TextSelectRetry, ExTextSelectRetry, 0, Fail, "none", "a jump back to `TextSelectInit`")                     \
  X(0x20D, RClickLabelSet, ExRClickLabelSet, 0, Fail, "[label]", "the old right-click label")                          \
  X(0x20E, LClickLabelSet, ExLClickLabelSet, 0, Fail, "[label]", "the old left-click label")                           \
  X(0x20F, InterruptReturn, ExInterruptReturn, 0, Fail, "doReturn", "the interrupted instruction, or a jump to it")    \
  X(0x220, RectSelectTimeLimitSet, ExRectSelectTimeLimitSet, 1, Fail, "ms", "the old time limit")                      \
  X(0x221, RectSelectModeSet, ExRectSelectModeSet, 1, Fail, "mode", "the old key mode")                                \
  X(0x222, TextSelectBox, ExTextSelectBox, 4, Fail, "posCode, cancel, boxPosCode, text", "as `TextSelectMessage`")     \
  X(0x223, RectSelectPosGet, ExRectSelectPosGet, 0, Fail, "[xVar [, yVar]]", "y × 10000 + x of the last position")     \
  X(0x230, RectSelectEntrySprt, ExRectSelectEntrySprt, 2, Fail, "id, sprite [, hover [, fade]]",                       \
    "the entry's index, -1 when not added")                                                                            \
  X(0x231, RectSelectExtSet, ExRectSelectExtSet, 3, Fail, "entry, x, y", "not written")                                \
  X(0x300, Wait, ExWait, 1, Fail, "ms [, clearInput = 1] [, mode = 1]", "1 ended by input, 0 timed out")               \
  X(0x301, Random, ExRandom, 2, Fail, "min, max", "a number from min to max")                                          \
  X(0x302, SelectPopup, ExSelectPopup, 3, Fail, "posCode, cancel, text1 .. textn",                                     \
    "the 1-based choice (0 cancelled, -2 aborted, -3 timed out)")                                                      \
  X(0x303, SysFlag, ExSysFlag, 1, Fail, "n [, value]; or first, last, value",                                          \
    "the flag's old value; or the number of flags set")                                                                \
  X(0x304, SysVar, ExSysVar, 1, Fail, "n [, value]; or first, last, value",                                            \
    "the variable's old value; or the number of variables set")                                                        \
  X(0x305, SysFlagBits, ExSysFlagBits, 1, Fail, "n; or first, last, value", "flags n..n+31 packed in bits; or 1")      \
  X(0x306, InputStateGet, ExInputStateGet, 1, Fail, "kind", "the input state of that kind")                            \
  X(0x307, Timer, ExTimer, 0, Fail, "none; or t; or t, ms [, skippable = 0]",                                          \
    "the tick count; or ms since t; or `TimeWaitUntil`'s result")                                                      \
  X(0x308, ClickSkipEnableSet, ExClickSkipEnableSet, 1, Fail, "on", "the old value")                                   \
  X(0x30A, CursorLoad, ExCursorLoad, 2, Fail, "slot, name or 0", "the slot")                                           \
  X(0x30E, SeenFlag, ExSeenFlag, 1, Fail, "n [, value]", "the flag's old value")                                       \
  X(0x30F, SkipSet, ExSkipSet, 1, Fail, "on", "the old value")                                                         \
  X(0x310, SelectMaskSet, ExSelectMaskSet, 1, Fail, "mask", "the old mask")                                            \
  X(0x311, SelectTimeLimitSet, ExSelectTimeLimitSet, 1, Fail, "ms", "the old time limit")                              \
  X(0x312, MessageNumVarPut, ExMessageNumVarPut, 2, Done, "start, value …", "1, or 0 for an index outside 0..15")      \
  X(0x313, MessageStrVarPut, ExMessageStrVarPut, 2, Done, "start, text …", "1, or 0 for an index outside 0..15")       \
  X(0x314, CursorPosSet, ExCursorPosSet, 2, Done, "x, y", "1 moved, else 0")                                           \
  X(0x320, ListSet, ExListSet, 1, Fail, "n, values", "the number of values")                                           \
  X(0x321, ListInit, ExListInit, 1, Fail, "n [, size]", "the size")                                                    \
  X(0x322, ListSizeSet, ExListSizeSet, 2, Fail, "n, size", "the size")                                                 \
  X(0x323, ListElement, ExListElement, 2, Fail, "n, i [, value]", "element i (before the change)")                     \
  X(0x324, ListShuffle, ExListShuffle, 1, Fail, "n", "the count")                                                      \
  X(0x325, ListCompare, ExListCompare, 2, Fail, "a, b", "0 equal, else nonzero")                                       \
  X(0x326, ListRotateLeft, ExListRotateLeft, 1, Fail, "n", "the first element")                                        \
  X(0x327, ListPushBack, ExListPushBack, 2, Fail, "n, value", "the first element")                                     \
  X(0x328, ListRotateRight, ExListRotateRight, 1, Fail, "n", "the last element")                                       \
  X(0x329, ListPushFront, ExListPushFront, 2, Fail, "n, value", "the last element")                                    \
  X(0x32A, StrCompare, ExStrCompare, 2, Fail, "string a, string b", "`strcmp`'s result")                               \
  X(0x32B, StrCompareNoCase, ExStrCompareNoCase, 2, Fail, "string a, string b",                                        \
    "`strcmp`'s result, ASCII case ignored")                                                                           \
  X(0x32C, SkipCtrlWait, ExSkipCtrlWait, 0, Fail, "none", "not written")                                               \
  X(0x340, InputClear, ExInputClear, 0, Fail, "none", "not written")                                                   \
  X(0x341, KeyGet, ExKeyGet, 0, Fail, "[vkey]", "the key's presses (any key without vkey)")                            \
  X(0x342, KeyShiftGet, ExKeyShiftGet, 0, Fail, "[vkey]", "the key's presses with Shift down")                         \
  X(0x343, KeyNoShiftGet, ExKeyNoShiftGet, 0, Fail, "[vkey]", "the key's presses with Shift up")                       \
  X(0x350, ClickClear, ExClickClear, 0, Fail, "none", "not written")                                                   \
  X(0x351, ClickTest, ExClickTest, 0, Fail, "[mask]", "1 when a masked button was clicked, else 0")                    \
  X(0x352, ClickGet, ExClickGet, 0, Fail, "none", "left + 2 × right + 4 × middle click")                               \
  X(0x400, ScreenHold, ExScreenHold, 0, Fail, "[r, g, b]", "the colour; or the old freeze state")                      \
  X(0x401, Transition, ExTransition, 0, Fail, "none, or effect, time ms [, r, g, b]", "not written")                   \
  X(0x402, ColorFilter, ExColorFilter, 0, Fail, "none, or mode, r, g, b", "0 when off, else the colour and draw mode") \
  X(0x403, Flash, ExFlash, 3, Fail, "r, g, b", "r | g << 8 | b << 16")                                                 \
  X(0x404, Quake, ExQuake, 3, Fail, "dx, dy, count [, interval ms = 100 [, skippable = 1]]", "0")                      \
  X(0x405, WipeMaskDefine, ExWipeMaskDefine, 2, Fail, "x, y; or slot, w, h, w × h levels", "the operand count")        \
  X(0x406, WipeMaskLoad, ExWipeMaskLoad, 1, Fail, "value; or slot, picture name",                                      \
    "the old wipe parameter; or the slot")                                                                             \
  X(0x407, WipeMaskParamSet, ExWipeMaskParamSet, 2, Fail, "slot, value", "the slot's old invert flag")                 \
  X(0x408, ColorTableOn, ExColorTableOn, 0, Fail, "[table operands]", "1 when the table was shown before, else 0")     \
  X(0x409, ColorTableOff, ExColorTableOff, 0, Fail, "none", "1 when the table was shown before, else 0")               \
  X(0x40A, ColorTableChange, ExColorTableChange, 0, Fail, "table operands",                                            \
    "1 when the table was shown before, else 0")                                                                       \
  X(0x40B, FadeInOut, ExFadeInOut, 6, Fail, "r, g, b, in ms, hold ms, out ms [, layer]", "not written")                \
  X(0x40C, TransformSet, ExTransformSet, 2, Fail, "file name, layer", "not written")                                   \
  X(0x40D, TransformRelease, ExTransformRelease, 0, Fail, "none", "not written")                                       \
  X(0x410, WipeMaskRect, ExWipeMaskRect, 3, Fail, "slot, x, y [, w, h]", "the slot")                                   \
  X(0x418, ScreenHoldGet, ExScreenHoldGet, 0, Fail, "none", "1 while the screen is frozen, else 0")                    \
  X(0x500, BGLoad, ExBGLoad, 0, Fail, "posCode, background; or fewer than two operands",                               \
    "the background sprite; or 1 when a picture was removed")                                                          \
  X(0x501, BGTransition, ExBGTransition, 4, Fail,                                                                      \
    "posCode, background, effect, time [, BGM [, loop = 1 [, -, -, r, g, b]]]", "`BGChange`'s result")                 \
  X(0x502, BGHandleGet, ExBGHandleGet, 0, Fail, "none", "the background sprite")                                       \
  X(0x503, BGBitmapSet, ExBGBitmapSet, 0, Fail, "posCode, bitmap ID; or fewer than two operands",                      \
    "the background sprite; or the bitmap it shows")                                                                   \
  X(0x504, Redraw, ExRedraw, 0, Fail, "[left, top, right, bottom]", "1 with a rectangle")                              \
  X(0x505, BGDefaultSet, ExBGDefaultSet, 2, Fail, "posCode, background", "not written")                                \
  X(0x506, BGMove, ExBGMove, 0, Fail, "posCode, time; or x, y, time", "not written")                                   \
  X(0x510, BGFlagTableSize, ExBGFlagTableSize, 1, Fail, "records", "the old record count")                             \
  X(0x511, BGFlagPoolSize, ExBGFlagPoolSize, 1, Fail, "bytes", "the old pool capacity")                                \
  X(0x512, BGFlagEntry, ExBGFlagEntry, 2, Fail, "name, flag", "the new record count")                                  \
  X(0x513, BGFlagCountGet, ExBGFlagCountGet, 0, Fail, "none", "the record count")                                      \
  X(0x514, BGFlagPoolGet, ExBGFlagPoolGet, 0, Fail, "none", "the pool capacity")                                       \
  X(0x515, BGFlagEnable, ExBGFlagEnable, 0, Fail, "[0 or 1]", "the old enable flag")                                   \
  X(0x600, BodySet, ExBodySet, 3, Fail, "body, posCode, time", "-1")                                                   \
  X(0x601, BodyRelease, ExBodyRelease, 1, Fail, "[id,] time", "1 released, else 0")                                    \
  X(0x602, BodyDisp, ExBodyDisp, 2, Fail, "[id,] show, time", "the old visibility, else 0")                            \
  X(0x603, BodyMove, ExBodyMove, 2, Fail, "[id,] posCode, time", "1 moved, else 0")                                    \
  X(0x604, BodyReleaseAll, ExBodyReleaseAll, 1, Fail, "time", "0")                                                     \
  X(0x605, BodyOLChange, ExBodyOLChange, 4, Fail, "old id (a variable), body, posCode, time",                          \
    "the new body's id or 0")                                                                                          \
  X(0x606, BodyMultiDMEntry, ExBodyMultiDMEntry, 2, Fail, "as `SprtMultiDMEntry`", "1 added, 0 not")                   \
  X(0x607, BodyCreate, ExBodyCreate, 3, Fail, "body, posCode, time", "the new body's id or 0")                         \
  X(0x608, BodyLayout2, ExBodyLayout2, 1, Fail, "time [, posCode, body [, posCode, body]]", "not written")             \
  X(0x609, BodyLayoutParamSet, ExBodyLayoutParamSet, 1, Fail, "value", "the old layout parameter")                     \
  X(0x60A, BodyLayout3, ExBodyLayout3, 7, Fail, "time, priority, body, priority, body, priority, body", "not written") \
  X(0x700, BGMStart, BGMStart, 1, Fail, "sound [, loop = 1 [, volume = 15]]", "the BGM channel")                       \
  X(0x701, BGMEnd, BGMEnd, 0, Fail, "none", "1")                                                                       \
  X(0x702, BGMEndWait, BGMEndWait, 2, Fail, "time, timeout [, skippable = 0]", "`BGMWait`'s result")                   \
  X(0x703, BGMCrossFade, BGMCrossFade, 2, Fail, "sound, time [, loop = 1 [, volume = 15]]", "the BGM channel")         \
  X(0x710, VoiceStart, VoiceStart, 1, Fail, "sound [, loop = 0 [, volume = 15]]", "the channel or 0")                  \
  X(0x711, VoiceEnd, VoiceEnd, 1, Fail, "channel", "1 stopped, else 0")                                                \
  X(0x712, VoiceEndAll, VoiceEndAll, 0, Fail, "none", "1")                                                             \
  X(0x713, VoiceEndWait, VoiceEndWait, 3, Fail, "channel, time, timeout [, skippable = 0]", "`VoiceWait`'s result")    \
  X(0x720, SEStart, SEStart, 1, Fail, "sound [, loop = 0 [, volume = 15]]", "the channel or 0")                        \
  X(0x721, SEEnd, SEEnd, 1, Fail, "channel", "1 stopped, else 0")                                                      \
  X(0x722, SEEndAll, SEEndAll, 0, Fail, "none", "1")                                                                   \
  X(0x723, SEEndWait, SEEndWait, 3, Fail, "channel, time, timeout [, skippable = 0]", "`SEWait`'s result")             \
  X(0x724, SEReplace, SEReplace, 0, Fail, "[sound [, wait = 1 [, volume = 15]]]", "the wait flag, 0 without sound")    \
  X(0x725, SELoopSet, SELoopSet, 0, Fail, "[sound [, volume = 15]]", "1 while a sound is set, else 0")                 \
  X(0x730, MovieStart, MovieStart, 3, Fail, "file name, skippable, loop [, volume = 15 [, posCode, background name]]", \
    "`MoviePlay`'s result")                                                                                            \
  X(0x740, SoundPosMsGet, SoundPosMsGet, 0, Fail, "[channel = the BGM]", "the position in ms or -1")                   \
  X(0x741, SoundLenMsGet, SoundLenMsGet, 0, Fail, "[channel = the BGM]", "the length in ms or -1")                     \
  X(0x742, SoundRangeWait, SoundRangeWait, 4, Fail, "[channel,] from, to, minTime, skippable", "the last position")    \
  X(0x750, SEPreload, SEPreload, 1, Fail, "slot 0..7 [, sound [, volume = 15 [, loop = 0]]]", "the slot's channel")    \
  X(0x751, SEPreloadPlay, SEPreloadPlay, 1, Fail, "slot [, wait = 0 [, skippable = 1 [, volume = -1 [, loop = 0]]]]",  \
    "the slot's channel")                                                                                              \
  X(0x752, SEPreloadWait, SEPreloadWait, 1, Fail, "slot [, skippable = 1]", "the slot's channel")                      \
  X(0x753, SEPreloadStop, SEPreloadStop, 0, Fail, "[slot]", "0")                                                       \
  X(0x754, SEPreloadFree, SEPreloadFree, 0, Fail, "[slot]", "0")                                                       \
  X(0x760, SysSESlotLoad, SysSESlotLoad, 1, Fail, "slot 0..3 [, sound, type = 3 [, volume = 15 [, loop = 0]]]",        \
    "the slot or -1")                                                                                                  \
  X(0x761, SysSESlotFree, SysSESlotFree, 1, Fail, "slot 0..3", "the slot")                                             \
  X(0x762, SysSESlotPlay, SysSESlotPlay, 1, Fail, "slot [, wait = 0 [, skippable = 1 [, volume = -1 [, loop = 0]]]]",  \
    "the channel or 0")                                                                                                \
  X(0x7F0, WaveCheck, WaveCheck, 1, Fail, "file name [, message]", "1 playable, 0 not")                                \
  X(0x800, BitmapNew, ExBitmapNew, 2, Fail, "picture, maskFlag", "the bitmap id or 0")                                 \
  X(0x801, BitmapRelease, ExBitmapRelease, 0, Fail, "[id]", "1 while references remain, 0 when freed")                 \
  X(0x802, BitmapBlt, ExBitmapBlt, 2, Fail, "dst, src [, dx, dy [, sx, sy [, w, h]]]", "dst")                          \
  X(0x803, BitmapMaskBlt, ExBitmapBlt, 2, Fail, "as `BitmapBlt`", "dst")                                               \
  X(0x804, BitmapColorKeyBlt, ExBitmapBlt, 2, Fail, "dst, src [, r, g, b] [, dx, dy [, sx, sy [, w, h]]]", "dst")      \
  X(0x805, BitmapShadeOff, ExBitmapShadeOff, 3, Fail, "id, mode, passes [, maskToo = 1]", "the bitmap id")             \
  X(0x806, BitmapReverse, ExBitmapReverse, 1, Fail, "id [, mode = 1]", "id")                                           \
  X(0x807, BitmapToScreen, ExBitmapToScreen, 0, Fail, "id; or x, y, id", "id")                                         \
  X(0x808, BitmapMergeBlt, ExBitmapBlt, 2, Fail, "as `BitmapBlt`", "dst")                                              \
  X(0x809, MessageBitmapBlt, ExMessageBitmapBlt, 2, Fail, "dst, window ID [, dx, dy [, sx, sy [, w, h]]]", "0")        \
  X(0x900, SprtCreate, ExSprtCreate, 5, Fail,                                                                          \
    "picture, posCode, maskFlag, layer 3..14, draw-mode index 0..12 [, r, g, b]", "the sprite id or 0")                \
  X(0x901, SprtCreateXY, ExSprtCreateXY, 6, Fail, "picture, x, y, maskFlag, layer, draw-mode index [, r, g, b]",       \
    "the sprite id or 0")                                                                                              \
  X(0x902, SprtSetupUniBitmap, ExSprtSetupUniBitmap, 10, Fail,                                                         \
    "x, y, bitmap ID, u, v, w, h, maskFlag, layer, draw-mode index [, r, g, b]", "the sprite id or 0")                 \
  X(0x903, SprtRelease, ExSprtRelease, 1, Fail, "id [, time = 0]", "1 released, else 0")                               \
  X(0x904, SprtInfoGet, ExSprtInfoGet, 0, Fail, "id; or id, x, y, w, h", "the sprite's bitmap id; or 1/0")             \
  X(0x905, SprtDisp, ExSprtDisp, 3, Fail, "id, show, time", "the old visibility")                                      \
  X(0x906, SprtMove, ExSprtMove, 3, Fail, "id, posCode, time; or id, x, y, time", "1")                                 \
  X(0x907, SprtAttChange, ExSprtAttChange, 3, Fail, "id, redraw, draw-mode index", "1")                                \
  X(0x908, SprtOLDisp, ExSprtOLDisp, 3, Fail, "outgoing id, incoming id, time", "the outgoing id (0 when rejected)")   \
  X(0x909, SprtMultiDMEntry, ExSprtMultiDMEntry, 2, Fail, "id, show [, posCode] or [, x, y]", "1 added, 0 not")        \
  X(0x90A, SprtMultiDMExec, ExSprtMultiDMExec, 1, Fail, "time", "the number of entries run")                           \
  X(0x90B, SprtReleaseAll, ExSprtReleaseAll, 1, Fail, "kind [, time = 0]", "0")                                        \
  X(0x90C, SprtPosXSet, ExSprtPosXSet, 2, Fail, "which 7 or 8, x", "the old x")                                        \
  X(0x90D, SprtPosYSet, ExSprtPosYSet, 2, Fail, "which 7 or 8, y", "the old y")                                        \
  X(0x90E, SprtPosLeftSet, ExSprtPosLeftSet, 1, Fail, "x", "the old left stand point")                                 \
  X(0x90F, SprtPosRightSet, ExSprtPosRightSet, 1, Fail, "x", "the old right stand point")                              \
  X(0x910, SprtMoveUV, ExSprtMoveUV, 4, Fail, "id, u, v, time", "0")                                                   \
  X(0x911, SprtMoveXYUV, ExSprtMoveXYUV, 6, Fail, "id, x, y, u, v, time", "0")                                         \
  X(0x912, SprtIsDisp, ExSprtIsDisp, 1, Fail, "id", "1 shown, else 0")                                                 \
  X(0x913, SprtDraw, ExSprtDraw, 1, Fail, "id", "1 shown, else 0")                                                     \
  X(0x914, SprtAlphaSet, ExSprtAlphaSet, 2, Fail, "id, alpha 0..255", "the old alpha")                                 \
  X(0x915, SprtBlendModeSet, ExSprtBlendModeSet, 2, Fail, "id, mode 0..17", "the old mode")                            \
  X(0x924, SysSprtInfoGet, ExSprtInfoGet, 0, Fail, "as `SprtInfoGet`", "as `SprtInfoGet`")                             \
  X(0x925, SysSprtDisp, ExSprtDisp, 3, Fail, "as `SprtDisp`", "as `SprtDisp`")                                         \
  X(0x926, SysSprtMove, ExSprtMove, 3, Fail, "as `SprtMove`", "as `SprtMove`")                                         \
  X(0x927, SysSprtAttChange, ExSprtAttChange, 3, Fail, "as `SprtAttChange`", "as `SprtAttChange`")                     \
  X(0x928, SysSprtOLDisp, ExSprtOLDisp, 3, Fail, "as `SprtOLDisp`", "as `SprtOLDisp`")                                 \
  X(0x929, SysSprtMultiDMEntry, ExSprtMultiDMEntry, 2, Fail, "as `SprtMultiDMEntry`", "as `SprtMultiDMEntry`")         \
  X(0x930, SysSprtMoveUV, ExSprtMoveUV, 4, Fail, "as `SprtMoveUV`", "as `SprtMoveUV`")                                 \
  X(0x931, SysSprtMoveXYUV, ExSprtMoveXYUV, 6, Fail, "as `SprtMoveXYUV`", "as `SprtMoveXYUV`")                         \
  X(0x932, SysSprtIsDisp, ExSprtIsDisp, 1, Fail, "as `SprtIsDisp`", "as `SprtIsDisp`")                                 \
  X(0x933, SysSprtDraw, ExSprtDraw, 1, Fail, "as `SprtDraw`", "as `SprtDraw`")                                         \
  X(0xA00, ResourceLoad, ExResourceLoad, 2, Fail, "kind, name", "the block handle or 0")                               \
  X(0xA01, ResourceFree, ExResourceFree, 1, Fail, "handle", "0")                                                       \
  X(0xA02, ResourceBitmapNew, ExResourceBitmapNew, 2, Fail, "handle, maskFlag", "the bitmap id or 0")                  \
  X(0xFFFA, NumInput, ExNumInput, 0, Fail, "[value [, min, max]]", "the entered number, or value when cancelled")      \
  X(0xFFFB, AboutTextSet, ExAboutTextSet, 1, Fail, "text", "1")                                                        \
  X(0xFFFC, VarClearAll, ExVarClearAll, 0, Fail, "none", "not written")                                                \
  X(0xFFFD, QuitRequest, ExQuitRequest, 0, Fail, "none", "the exit box's answer (1 ends the run)")                     \
  X(0xFFFE, DebugLog, ExDebugLog, 0, Fail, "[format or value, values ...]", "the operand count")                       \
  X(0xFFFF, DebugDisp, ExDebugDisp, 0, Fail, "[values or strings ...]", "the operand count")
