/*
 * Runs the game's scenario commands and rebuilds its message windows and fonts. GameCommandProc
 * receives an instruction, turns it into END when a quit is under way, otherwise applies waiting
 * font and attribute requests and hands it to GameCommandDispatch. That tries kGameTable first,
 * then a MessageOut with a pending voice, then the executor's own dispatcher. Handlers read
 * operands through exec::Args, return 0 when a read fails, and leave their result in regs[0].
 * Speaker and voice commands only fill shared words that the next MessageOut uses up; screens,
 * saves and the quiz are reached through GameCommandServiceTable, whose table or entries may be
 * null.
 */
#include "game/core/gamecmd.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/freeze.h"
#include "engine/msgflow.h"
#include "engine/msgglyph.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/sprite.h"
#include "engine/sysstate.h"
#include "exec/args.h"
#include "exec/command.h"
#include "exec/exec.h"
#include "exec/exstate.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "game/core/backlog.h"
#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecore.h"
#include "game/core/gamewnd.h"
#include "game/core/quizlist.h"
#include "game/screenframe/pictures.h"
#include "game/screenframe/screenkit.h"
#include "game/screenframe/uiaction.h"
#include "game/work/face.h"
#include "game/work/fxworker.h"
#include "gfx/glyph.h"
#include "platform/clock.h"
#include "platform/font.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scn/scn.h"

namespace game {

// Columns follow MessageStyleField, so the enum and both rows must change together. Row 1 reads as
// font 30, window 600 by 98 at (101, 470), line spacing 4, icon at (700, 545) and name window 240
// by 30 at (70, 434).
const std::array<std::array<int32_t, kMessageStyleFields>, kMessageStyleCount> MessageStyleTable{{
    {30, 100, 474, 600, 90, 0, 0, -1, -1, 30, 0, 0, -1, -1, 0x00FFFFFF, 0},
    {30, 101, 470, 600, 98, 0, 4, 700, 545, 30, 70, 434, 240, 30, 0x00FFFFFF, 0},
}};

char NameSlots[kNameSlotCount][kNameSlotSize];
char SpeakerName[kSpeakerNameSize];
char VoiceName[kVoiceNameSize];
int32_t VoicePending = 0;
int32_t NamePlateMode = NAMEPLATE_NONE;
char SaveTitle[kSaveTitleSize];
int32_t NoSave = 0;
std::atomic<uint32_t> ActionMask{0};
uint32_t PlayTimeStart = 0;
uint32_t PlayTimeBase = 0;
int32_t MessageStyle = kMessageStyleNone;
uint32_t MessageNameWindow = 0;
// Filled during initialisation with the same value GameStyleStateReset uses, so the times are
// usable before the first reset runs.
std::array<int32_t, kWaitIconFrameMax> WaitIconTimes = [] {
  std::array<int32_t, kWaitIconFrameMax> t{};
  t.fill(kWaitIconTimeStart);
  return t;
}();
int32_t WaitIconFrames = kWaitIconFrameMax;
std::array<int32_t, 6> MessageFrameParam = kMessageFrameParamStart;
engine::ResID MessageFramePicture = 0;
std::array<engine::ResID, 2> NamePlateSprites{};

namespace {

// Callers keep the returned pointer in a local, so the null test and the call work on the same
// table even if the atomic is changed in between.
const GameCommandServices* Svc() { return GameCommandServiceTable.load(); }

// Sites of the range and read boxes, one per command.
int32_t Site(int32_t code) { return 3200 + code; }

// Only reports; the caller chooses the fallback and goes on. Code 65, for example, gives site
// 3265, clear of the fixed sites 3201 to 3204.
void RangeBox(plat::Hwnd wnd, int32_t code) { exec::ExScnErrorTextBox(wnd, Site(code), exec::ExTextOutOfRange()); }

// The speaker operand of 65 and 66 into SpeakerName; mode is the plate mode
// a named speaker gets. False after a read box.
bool SpeakerRead(const exec::Args& a, int32_t code, int32_t mode) {
  // A string operand is the name itself. The mode changes only after the read succeeds, so a
  // failed read leaves the plate mode as it was.
  if (a.IsStr(0)) {
    if (!a.StrAt(0, SpeakerName, sizeof SpeakerName)) return false;
    NamePlateMode = mode;
    return true;
  }
  int32_t n = 0;
  if (!a.Int(0, n)) return false;
  // Cleared before the number is judged, so a negative number or a bad slot leaves an empty name
  // and not the previous speaker's.
  SpeakerName[0] = 0;
  // A negative number means no speaker and overrides the mode the caller asked for; callers
  // therefore look at NamePlateMode afterwards and not at the mode they passed.
  if (n < 0) {
    NamePlateMode = NAMEPLATE_NONE;
    return true;
  }
  // Slots 0 to 15 hold names. With 16 or more the box appears, yet the mode is still set and the
  // name stays empty, and the command counts as done.
  if (n < kNameSlotCount)
    base::StrCopyN(SpeakerName, NameSlots[n], sizeof SpeakerName);
  else
    RangeBox(a.wnd, code);
  NamePlateMode = mode;
  return true;
}

// The instructions before which GameCommandDispatch captures a save state. A new command that
// should act as a save point has to be added here as well as to its table.
bool SavePointBefore(int32_t code) {
  switch (code) {
    case static_cast<int32_t>(GameCommand::SelectMenu):
    case static_cast<int32_t>(exec::ExCommand::MessageOut):
    case static_cast<int32_t>(exec::ExCommand::MessageSelect):
    case static_cast<int32_t>(exec::ExCommand::MessageSelectWindow):
    case static_cast<int32_t>(exec::ExCommand::RectSelectInit):
    case static_cast<int32_t>(exec::ExCommand::TextSelectInit):
    case static_cast<int32_t>(exec::ExCommand::SelectPopup):
      return true;
    default:
      return false;
  }
}

// Binds (window != 0) or unbinds the face slots of a voice's face.
void FaceBind(int32_t face, engine::ResID window) {
  plat::Mutex* m = FaceSlotMutex.load();
  // held records whether the wait really obtained the mutex, so the release below is skipped when
  // there is no mutex or the wait ran out.
  const bool held = m && plat::MutexWait(m, kFaceSlotWait) == plat::WAIT_OBJECT_0;
  FaceAnimBind(face, window);
  if (held) plat::MutexRelease(m);
}

// MessageOut with the pending voice: 1, or 0 after a read box.
int32_t VoicedMessageOut(plat::Hwnd wnd, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // With one operand the text is operand 0 and goes to the default window; with two or more,
  // operand 0 is the window and operand 1 the text.
  int32_t window = static_cast<int32_t>(exec::ExDefaultWindow);
  const int32_t textOp = count >= 2 ? 1 : 0;
  if (count >= 2 && !exec::Args{wnd, count, ops}.Int(0, window)) return 0;
  const char* text = static_cast<const char*>(scn::ScnOperandPtr(&ops[textOp]));
  // The text must end inside the data area.
  const uint32_t avail = text ? scn::ScnDataAvail(text) : 0;
  // The search for the terminator is limited to the bytes left in the data area, so a text without
  // one is refused here and not read past the end.
  if (!text || !avail || !std::memchr(text, 0, avail)) {
    exec::ExScnErrorBox(wnd);
    return 0;
  }
  // NAMEPLATE_SHOWN means CmdSpeakerSet has already put the plate up. Otherwise a NEXT speaker is
  // shown now, and with no speaker the null name is passed.
  if (NamePlateMode != NAMEPLATE_SHOWN) SpeakerPlateShow(wnd, NamePlateMode == NAMEPLATE_NEXT ? SpeakerName : nullptr);
  const int32_t face = FaceNameLookup(VoiceName, SpeakerNameTable.data());
  // The face is bound just for the time of the write and unbound with window 0 afterwards. It is
  // tied to the default window even when operand 0 sends the text to another one.
  if (face != FACE_NONE) {
    const engine::ResID def = exec::ExDefaultWindow;
    FaceBind(face, engine::MessageSlotGet(def) ? def : 0);
  }
  regs[0] =
      static_cast<int32_t>(engine::MessageWriteVoice(wnd, static_cast<engine::ResID>(window), 2, VoiceName, text));
  // The voice serves one message. The early returns above come before this line, so after a read
  // failure it is still pending.
  VoicePending = 0;
  if (face != FACE_NONE) FaceBind(face, 0);
  // Emptied only now because the face lookup and the write both read the name from this buffer.
  VoiceName[0] = 0;
  // A NEXT speaker lasts for this one message, so plate, name and mode are all put back. A SHOWN
  // speaker is left standing for the messages that follow.
  if (NamePlateMode == NAMEPLATE_NEXT) {
    SpeakerPlateShow(wnd, nullptr);
    SpeakerName[0] = 0;
    NamePlateMode = NAMEPLATE_NONE;
  }
  engine::MessageRedraw(wnd, static_cast<engine::ResID>(window), 0, nullptr);
  return 1;
}

// The message frame's picture and tiles.
int32_t FrameSet(const exec::Args& a, int32_t code, int32_t* regs) {
  const plat::Hwnd wnd = a.wnd;
  // The old picture goes before the operands are looked at, so each failing path below ends with
  // no frame picture and the old parameters.
  if (MessageFramePicture) engine::BitmapUnref(MessageFramePicture);
  MessageFramePicture = 0;
  // Set early because the paths that show a box also return 1; only an operand that cannot be read
  // makes the command return 0.
  regs[0] = 1;
  engine::ResID pic = 0;
  if (a.IsStr(0)) {
    char name[256];
    if (!a.StrAt(0, name, sizeof name)) return 0;
    pic = engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME, name, 1);
    if (!pic) {
      exec::ExScnErrorTextBox(wnd, Site(code), base::SjisLiteral("指定されたデータが読み込めませんでした。").c_str());
      return 1;
    }
  } else {
    int32_t id = 0;
    if (!a.Int(0, id)) return 0;
    // -1 removes the frame picture: the release above has done the work, and the six numbers are
    // not read.
    if (id == -1) return 1;
    if (id == 0) {
      exec::ExNullIdLog("RegistMessageFrameValiable");
      return 1;
    }
    if (!engine::BitmapSlotGet(static_cast<engine::ResID>(id))) {
      exec::ExIdErrorBox(wnd, "RegistMessageFrameValiable", static_cast<uint32_t>(id), Site(code));
      return 1;
    }
    // From here pic carries a reference on both paths, loaded or given by id. It must end either
    // in MessageFramePicture or in BitmapUnref.
    pic = engine::BitmapAlloc(wnd, static_cast<engine::ResID>(id), engine::MANAGE_GAME);
    if (!pic) return 1;
  }
  // Read into a local in MessageFrameField order, so MessageFrameParam changes only once the whole
  // set has been read and checked.
  std::array<int32_t, 6> p{};
  for (int32_t i = 0; i < 6; ++i)
    if (!a.Int(i + 1, p[i])) {
      engine::BitmapUnref(pic);
      return 0;
    }
  const engine::BitmapSlot* slot = engine::BitmapSlotGet(pic);
  // 64-bit sums: scenario values near the limits must not wrap into a fit.
  const auto fits = [&](int32_t at, int32_t tile, int32_t size) {
    // Three tiles in a row must fit from the start position. At 10 with tile 30 the picture needs
    // 10 + 3 * 30 = 100 pixels; 99 is refused. The margins are not part of this check.
    return at >= 0 && tile > 0 && int64_t{at} + 3 * int64_t{tile} <= size;
  };
  if (slot && fits(p[MFP_X], p[MFP_TILE_W], slot->width) && fits(p[MFP_Y], p[MFP_TILE_H], slot->height)) {
    MessageFrameParam = p;
    // The reference passes to the global here; the next FrameSet gives it back.
    MessageFramePicture = pic;
    return 1;
  }
  exec::ExScnErrorTextBox(wnd, Site(code),
                          slot ? base::SjisLiteral("与えられた座標が範囲外です。").c_str()
                               : base::SjisLiteral("コマンドの実行の際にエラーが起こりました。").c_str());
  engine::BitmapUnref(pic);
  return 1;
}

// A message window as the executor makes it; 0 on failure.
engine::ResID WindowMake(plat::Hwnd wnd, uint32_t kind, const std::array<int32_t, kMessageStyleFields>& st, int32_t x,
                         int32_t y, int32_t w, int32_t h, gfx::GlyphFont* font) {
  // Without a create hook the result is 0, which callers handle like a window that could not be
  // made.
  exec::MessageCreateProc create = exec::MessageCreateHook.load();
  if (!create) return 0;
  const exec::MessageCreateArgs args{0,
                                     0,
                                     kind,
                                     static_cast<gfx::ColorRef>(st[MSF_TEXT_COLOR]),
                                     static_cast<gfx::ColorRef>(st[MSF_SHADOW_COLOR]),
                                     x,
                                     y,
                                     w,
                                     h,
                                     reinterpret_cast<intptr_t>(font),
                                     engine::MSG_NO_BACKPLATE};
  return create(wnd, args);
}

// Takes the id by reference so that the owner's variable is zeroed too, even when no delete hook
// is set. A second call on the same variable then does nothing.
void WindowDrop(plat::Hwnd wnd, uint32_t& id) {
  if (!id) return;
  if (exec::MessageDeleteProc del = exec::MessageDeleteHook.load()) del(wnd, id);
  id = 0;
}

}  // namespace

void GameCommandStateReset() {
  std::memset(NameSlots, 0, sizeof NameSlots);
  // A zero in the first byte is enough, since these buffers are used as terminated strings; the
  // slots above are wiped whole.
  SpeakerName[0] = VoiceName[0] = SaveTitle[0] = 0;
  VoicePending = 0;
  NamePlateMode = NAMEPLATE_NONE;
  NoSave = 0;
  ActionMask = 0;
  PlayTimeStart = plat::TickCount();
  PlayTimeBase = 0;
  GameAutoMode = 0;
}

void GameStyleStateReset() {
  MessageStyle = kMessageStyleNone;
  MessageNameWindow = 0;
  WaitIconTimes.fill(kWaitIconTimeStart);
  WaitIconFrames = kWaitIconFrameMax;
  MessageFrameParam = kMessageFrameParamStart;
  MessageFramePicture = 0;
  NamePlateSprites = {};
}

int32_t MessageWindowsBuild(plat::Hwnd wnd) {
  // Buttons and the auto mark go first, while the default window they accompany still exists.
  WindowButtonsFree(wnd);
  AutoMarkHideQuiet(wnd);
  WindowDrop(wnd, exec::ExDefaultWindow);
  exec::ExDefaultWindowOwned = 0;
  WindowDrop(wnd, MessageNameWindow);
  // The plates are created below under the default window, which has just been dropped, so the ids
  // are forgotten here with no release call.
  NamePlateSprites = {};
  // The clamp keeps the index inside the table while MessageStyle is still kMessageStyleNone,
  // which is 2 and one past the last row.
  const auto& st = MessageStyleTable[std::clamp(MessageStyle, 0, kMessageStyleCount - 1)];
  // The at sign only marks the vertical form of a face.
  const char* face = MessageFontFace[0] == '@' ? MessageFontFace + 1 : MessageFontFace;
  // The fonts are made as at start-up. One that cannot be made now (a text
  // being drawn elsewhere) stays as it is; one that cannot be made at all
  // keeps the old font, which other windows may still point at.
  const int32_t made = MessageFontRenew(wnd, MessageFont, gfx::FntLogFontMake(st[MSF_FONT], face), st[MSF_FONT]);
  // Both windows are already gone at this point, so returning here leaves ExDefaultWindow and
  // MessageNameWindow at 0. A renewal that was merely put off passes, provided a font exists.
  if (made == 0 || !MessageFont.load()) {
    exec::ExScnErrorTextBox(wnd, kSiteCmdFont, base::ErrorText(base::LERR_RESOURCE));
    return 0;
  }
  // A ruby failure is reported but does not stop the build: the window is made with whatever
  // RubyFont still holds, or without a ruby strip when it holds nothing.
  if (MessageFontRenew(wnd, RubyFont, gfx::FntLogFontMake(kRubyFontSize, face), kRubyFontSize) == 0)
    exec::ExScnErrorTextBox(wnd, kSiteCmdRuby, base::ErrorText(base::LERR_RESOURCE));
  gfx::GlyphFont* ruby = RubyFont.load();
  // The ruby strip is added above the text and the bottom edge stays put. In style 0, y goes from
  // 474 to 460 and the height from 90 to 104, and both versions end at 564.
  const int32_t y = ruby ? st[MSF_Y] - kRubyFontSize : st[MSF_Y];
  const int32_t h = ruby ? st[MSF_H] + kRubyFontSize : st[MSF_H];
  int32_t result = 1;
  exec::ExDefaultWindow = WindowMake(wnd, engine::MSGKIND_MAIN, st, st[MSF_X], y, st[MSF_W], h, MessageFont.load());
  if (!exec::ExDefaultWindow) {
    exec::ExScnErrorTextBox(wnd, kSiteCmdWindow, base::ErrorText(base::LERR_RESOURCE));
    if (MessageStyle == 1) result = 0;
  }
  if (MessageStyle == 1) {
    // The name window shares MessageFont and gets no ruby strip, so its position and size come
    // unchanged from the table.
    MessageNameWindow = WindowMake(wnd, MSGKIND_NAME, st, st[MSF_NAME_X], st[MSF_NAME_Y], st[MSF_NAME_W],
                                   st[MSF_NAME_H], MessageFont.load());
    if (!MessageNameWindow) {
      exec::ExScnErrorTextBox(wnd, kSiteCmdName, base::ErrorText(base::LERR_RESOURCE));
      result = 0;
    }
    WindowButtonsCreate(wnd);
    if (exec::ExDefaultWindow) {
      // Name plates 1 and 91 in the window's group; the second blends in mode 7.
      const auto& plates = NamePlateTable;
      for (int32_t i = 0; i < 2; ++i) {
        // A missing plate picture leaves the plate out, without a box.
        const engine::ResID pic =
            engine::BitmapLoad(wnd, engine::BFL_QUIET, 0, engine::MANAGE_GAME, GamePictureName(plates[i][0]), 1);
        if (!pic) continue;
        NamePlateSprites[i] =
            engine::SprtCreateInLayer(wnd, engine::MANAGE_MESSAGE, exec::ExDefaultWindow, nullptr, pic, kNamePlateLayer,
                                      kNamePlateAttr, plates[i][1], plates[i][2], -1, -1, 0, 0, 0, 0);
        // Drops the reference the load gave this function, whether or not the sprite was made.
        engine::BitmapUnref(pic);
        if (gfx::SprtRect r{}; i == 1 && NamePlateSprites[i]) engine::SprtBlendChange(NamePlateSprites[i], 7, &r);
      }
    }
  }
  if (exec::ExDefaultWindow) {
    // The style gives spacing; the window keeps pitch (cell plus spacing).
    engine::MessageSpaceSet(wnd, exec::ExDefaultWindow, st[MSF_CHAR_SPACE], st[MSF_LINE_SPACE]);
    if (ruby) {
      engine::MessageRubyFontSet(exec::ExDefaultWindow, ruby);
      // Keeps the text below the ruby strip: with style 0 the area runs from 14 to 104 inside the
      // window, which is the table's height of 90.
      const engine::Rect area{0, kRubyFontSize, st[MSF_W], kRubyFontSize + st[MSF_H]};
      engine::MessageTextAreaSet(wnd, exec::ExDefaultWindow, 16, &area);
    }
  }
  return result;
}

int32_t MessageStyleApply(plat::Hwnd wnd, int32_t style, int32_t ms) {
  if (style < 0 || style >= kMessageStyleCount) style = 0;
  // The start value is 2, outside the valid styles, so the first call gets past this test and
  // builds the windows; it then returns 2 as the old style.
  if (style == MessageStyle) return style;
  const int32_t old = MessageStyle;
  // Must be read before the hide below, as it decides whether the rebuilt window is shown again.
  const bool shown = exec::ExDefaultWindow && engine::MessageIsDisp(exec::ExDefaultWindow);
  // When the screen was already frozen, the freeze belongs to someone else: this function then
  // neither freezes nor wipes, and the change stays hidden until that owner ends it.
  const bool wasFrozen = engine::ScreenFreezeGet() != 0;
  if (!wasFrozen) engine::ScreenFreeze();
  if (exec::ExDefaultWindow) {
    engine::MessageHide(wnd, exec::ExDefaultWindow);
    engine::MessageNewPage(wnd, exec::ExDefaultWindow);
  }
  // Set before the build, which takes its table row and the style 1 extras from this variable.
  MessageStyle = style;
  MessageWindowsBuild(wnd);
  // The id is tested again because the build replaced it and may have left 0.
  if (shown && exec::ExDefaultWindow) engine::MessageShow(wnd, exec::ExDefaultWindow);
  if (!wasFrozen) engine::ScreenWipe(wnd, kScreenWipeEffect, ms, gfx::ColorRef{}, 0);
  return old;
}

namespace {

// ---- the game's commands, in the executor's handler form ----------------------------
// The table calls each with at least the operands its list row asks for.

int32_t CmdNameSlotSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const exec::Args a{wnd, count, ops};
  int32_t v = 0;
  if (!a.Int(0, v)) return 0;
  char text[kNameSlotSize];
  if (!a.StrAt(1, text, sizeof text)) return 0;
  // A slot out of range shows the box and changes nothing, but the command still returns 1.
  if (v >= 0 && v < kNameSlotCount)
    base::StrCopyN(NameSlots[v], text, kNameSlotSize);
  else
    RangeBox(wnd, code);
  regs[0] = 0;
  return 1;
}

int32_t CmdSpeakerVoiceSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const exec::Args a{wnd, count, ops};
  // Nothing is shown yet. The speaker and the voice wait in the shared words until
  // GameCommandDispatch meets the next MessageOut.
  if (!SpeakerRead(a, code, NAMEPLATE_NEXT)) return 0;
  if (a.IsStr(1)) {
    if (!a.StrAt(1, VoiceName, sizeof VoiceName)) return 0;
  } else {
    int32_t v = 0;
    if (!a.Int(1, v)) return 0;
    // A number is turned into a voice name at once, so later steps deal only with names.
    base::StrCopyN(VoiceName, exec::ExVoiceNameGet(wnd, v), sizeof VoiceName);
  }
  VoicePending = 1;
  regs[0] = 0;
  return 1;
}

int32_t CmdSpeakerSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (!SpeakerRead(exec::Args{wnd, count, ops}, code, NAMEPLATE_SHOWN)) return 0;
  // The mode is tested because SpeakerRead sets NAMEPLATE_NONE for a negative operand; null is
  // then passed in place of a name.
  SpeakerPlateShow(wnd, NamePlateMode == NAMEPLATE_SHOWN ? SpeakerName : nullptr);
  regs[0] = NamePlateMode;
  return 1;
}

int32_t CmdActionMaskSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t v = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, v)) return 0;
  // Swapped in one step, since the main thread reads the mask too; the scenario gets the old mask
  // back and can restore it later.
  regs[0] = static_cast<int32_t>(ActionMask.exchange(static_cast<uint32_t>(v)));
  return 1;
}

int32_t CmdBacklogClear(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  BacklogRingClear();
  return 1;
}

int32_t CmdWaitIconTimeSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const exec::Args a{wnd, count, ops};
  if (count > 0) {
    const int32_t n = std::min(count, kWaitIconFrameMax);
    std::array<int32_t, kWaitIconFrameMax> t;
    // -1 marks frames without an operand. Given values are raised to at least 0, so the two cannot
    // be confused: operands 200 and -5 give 200, 0, then -1 for the rest.
    t.fill(-1);
    for (int32_t i = 0; i < n; ++i) {
      if (!a.Int(i, t[i])) return 0;
      t[i] = std::max(t[i], 0);
    }
    // Stored after the last read, so a bad operand leaves the old times in place. The frames in
    // use are then limited by both the operands given and the picture's own frames.
    WaitIconTimes = t;
    WaitIconFrames = std::min(n, WaitIconPictureFrames());
  }
  regs[0] = 1;
  return 1;
}

int32_t CmdEffectSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const exec::Args a{wnd, count, ops};
  int32_t v = 0;
  if (!a.Int(0, v)) return 0;
  int32_t params[kEffectParamCount];
  // Parameters the scenario leaves out reach EffectStart as -1. With count 3 only params[0] and
  // params[1] are read.
  std::fill(std::begin(params), std::end(params), -1);
  for (int32_t i = 0; i < kEffectParamCount && i + 1 < count; ++i)
    if (!a.Int(i + 1, params[i])) return 0;
  // Taken before EffectStart runs, so that regs[0] reports the effect that was in use until now.
  const int32_t old = EffectKind.load();
  // A kind out of range shows the box and then starts kind 0 with the same parameters.
  if (v < 0 || v > kEffectKindMax) {
    RangeBox(wnd, code);
    v = 0;
  }
  EffectStart(wnd, v, params);
  regs[0] = old;
  return 1;
}

int32_t CmdBacklogEnable(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t v = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, v)) return 0;
  regs[0] = BacklogRecordingSet(v != 0);
  return 1;
}

int32_t CmdSaveTitleSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (!exec::Args{wnd, count, ops}.StrAt(0, SaveTitle, sizeof SaveTitle)) return 0;
  regs[0] = count;
  return 1;
}

int32_t CmdQuizLoad(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  char name[256];
  if (!exec::Args{wnd, count, ops}.StrAt(0, name, sizeof name)) return 0;
  regs[0] = QuizCsvLoad(wnd, name);
  return 1;
}

int32_t CmdPlayTimeReset(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t*) {
  PlayTimeStart = plat::TickCount();
  PlayTimeBase = 0;
  return 1;
}

int32_t CmdQuizRun(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const exec::Args a{wnd, count, ops};
  int32_t questions = 0, pass = 0;
  if (!a.Int(0, questions) || !a.Int(1, pass)) return 0;
  const GameCommandServices* s = Svc();
  regs[0] = s && s->quizMain ? s->quizMain(wnd, questions, pass) : 0;
  return 1;
}

int32_t CmdSelectMenu(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t mask = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, mask)) return 0;
  int32_t chosen = 0;
  const GameCommandServices* s = Svc();
  const int32_t viaMenu =
      s && s->selectMenuRun ? s->selectMenuRun(wnd, -1, 1, &chosen, static_cast<uint32_t>(mask)) : 0;
  // Leaving through the system menu gives 1; otherwise the chosen mode is returned, which stays 0
  // when there is no service.
  regs[0] = viaMenu == 1 ? 1 : chosen;
  return 1;
}

int32_t CmdChoiceSelect(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const exec::Args a{wnd, count, ops};
  int32_t unused = 0;
  // Both operands are read only so that a bad one fails the command; their values are not used.
  if (!a.Int(0, unused) || !a.Int(1, unused)) return 0;
  const GameCommandServices* s = Svc();
  regs[0] = s && s->choiceRun ? s->choiceRun(wnd) : -2;
  return 1;
}

int32_t CmdRegistMessageFrameValiable(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops,
                                      int32_t* regs) {
  return FrameSet(exec::Args{wnd, count, ops}, code, regs);
}

int32_t CmdMessageStyleSet(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const exec::Args a{wnd, count, ops};
  int32_t v = 0, ms = 0;
  if (!a.Int(0, v)) return 0;
  if (count >= 2 && !a.Int(1, ms)) return 0;
  regs[0] = -1;
  // Checked here because MessageStyleApply would turn a bad style into 0. The scenario gets the
  // box and -1 instead, and the windows stay as they are.
  if (v >= 0 && v < kMessageStyleCount)
    regs[0] = MessageStyleApply(wnd, v, ms);
  else
    RangeBox(wnd, code);
  return 1;
}

int32_t CmdNoSaveSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t v = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, v)) return 0;
  regs[0] = NoSave;
  // Reduced to 0 or 1, which CmdNoSaveReturn relies on when it compares with 1.
  NoSave = v != 0;
  return 1;
}

int32_t CmdNoSaveGet(plat::Hwnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  regs[0] = NoSave;
  return 1;
}

int32_t CmdNoSaveReturn(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  if (NoSave != 1) return 1;
  // Cleared before the return is dispatched, so one CmdNoSaveSet causes at most one such return.
  NoSave = 0;
  return scn::ScnDispatch(wnd, scn::SCNOP_RET, 0, nullptr, regs);
}

int32_t CmdStateRestore(plat::Hwnd wnd, int32_t, int32_t, scn::ScnOperand*, int32_t* regs) {
  const GameCommandServices* s = Svc();
  regs[0] = s && s->saveStateRestore ? s->saveStateRestore(wnd) : 0;
  return 1;
}

// SaveWrite and SaveLoad.
int32_t SlotFileCommand(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs,
                        int32_t (*GameCommandServices::*service)(plat::Hwnd, int32_t)) {
  int32_t slot = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, slot)) return 0;
  // Slots run from 0 to 29; the service is not called for others.
  if (slot < 0 || slot >= kSaveSlotCount) {
    RangeBox(wnd, code);
    return 1;
  }
  const GameCommandServices* s = Svc();
  // service names the table entry to use, so writing and loading share the same operand and range
  // checks.
  regs[0] = s && s->*service ? (s->*service)(wnd, slot) : 0;
  return 1;
}

int32_t CmdSaveWrite(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return SlotFileCommand(wnd, code, count, ops, regs, &GameCommandServices::saveDataWrite);
}
int32_t CmdSaveLoad(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return SlotFileCommand(wnd, code, count, ops, regs, &GameCommandServices::saveDataLoad);
}

int32_t CmdSaveExists(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const GameCommandServices* s = Svc();
  // Without an operand the question is whether there is save data at all; with one it is about
  // that slot, answered as 0 or 1.
  if (count < 1) {
    regs[0] = s && s->saveDataExists ? s->saveDataExists(wnd) : 0;
    return 1;
  }
  int32_t v = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, v)) return 0;
  regs[0] = 0;
  if (v < 0 || v >= kSaveSlotCount)
    RangeBox(wnd, code);
  else
    regs[0] = s && s->saveSlotValid && s->saveSlotValid(v) ? 1 : 0;
  return 1;
}

// LoadScreen and SaveScreen.
int32_t CmdLoadScreen(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t v = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, v)) return 0;
  const GameCommandServices* s = Svc();
  regs[0] = s && s->saveLoadScreen
                ? s->saveLoadScreen(wnd, -1, code == static_cast<int32_t>(GameCommand::SaveScreen), v, 0)
                : 0;
  return 1;
}
int32_t CmdSaveScreen(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return CmdLoadScreen(wnd, code, count, ops, regs);
}

int32_t CmdConfigScreen(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  int32_t v = 0;
  if (!exec::Args{wnd, count, ops}.Int(0, v)) return 0;
  const GameCommandServices* s = Svc();
  regs[0] = s && s->configScreen ? s->configScreen(wnd, v, 0, 0) : 0;
  return 1;
}

// Built from the same list as the GameCommand enum, so a command is added there once. The list
// must stay in ascending code order or the assertion below stops the build.
constexpr exec::ExCommandEntry kGameTable[] = {
#define GAME_COMMAND_ENTRY(code, name, handler, least, ...) {code, #name, handler, least, exec::ExFewer::Fail},
    GAME_COMMAND_LIST(GAME_COMMAND_ENTRY)
#undef GAME_COMMAND_ENTRY
};

static_assert(exec::ExCommandTableSorted(kGameTable), "the game's command table is searched by code");

}  // namespace

std::span<const exec::ExCommandEntry> GameCommandTable() { return kGameTable; }

int32_t GameCommandDispatch(intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const plat::Hwnd wnd = static_cast<plat::Hwnd>(ctx);
  // Requests go straight to the executor: no save capture, and no look into the game's table.
  if (scn::ScnIsRequest(code)) return exec::ExCommandDispatch(ctx, code, count, ops, regs);
  const GameCommandServices* s = Svc();
  // Runs before the command so that the captured state is the one from before the player's choice
  // or message, and only while the mask allows saving.
  if (SavePointBefore(code) && (ActionMask.load() & UiActionBit(UIACT_SAVE)) && s && s->saveStateCapture)
    s->saveStateCapture(wnd);
  if (const exec::ExCommandEntry* e = exec::ExCommandFindIn(kGameTable, code))
    return exec::ExCommandRun(*e, wnd, code, count, ops, regs);
  // Only a MessageOut with a voice waiting is taken over; without one the executor handles it
  // below.
  if (code == static_cast<int32_t>(exec::ExCommand::MessageOut) && VoicePending == 1) {
    if (count < 1) return 0;
    return VoicedMessageOut(wnd, count, ops, regs);
  }
  const int32_t r = exec::ExCommandDispatch(ctx, code, count, ops, regs);
  // A confirmed quit ends the run with END inside the handler.
  if (code == static_cast<int32_t>(exec::ExCommand::QuitRequest) && r == 1 && (regs[0] == 1 || scn::ScnIsEnd())) {
    // Flow and exit code are set before the message is posted, so they are in place when the main
    // thread handles WM_CLOSE.
    GameFlow = FLOW_QUIT;
    engine::SysExitCode = 0;
    plat::PostMainMessage(plat::WM_CLOSE, 0, 0);
  }
  return r;
}

namespace {

// A face without the leading mark of a vertical face.
void FaceCopy(char* out, size_t size, const char* face) {
  // 0x40 is the at sign. A null face ends up as an empty string.
  if (face && face[0] == 0x40) ++face;
  base::StrCopyN(out, face ? face : "", size);
}

// The font in slot made anew from MessageLogFont at that size; false when it
// cannot be made (the old font is kept).
bool FontRebuild(plat::Hwnd wnd, std::atomic<gfx::GlyphFont*>& slot, int32_t size) {
  // Works on a copy, so building the ruby font does not disturb the size kept in MessageLogFont.
  // For size 30 the height is -30, which asks for character height and not cell height, and the
  // width is 15.
  plat::LogFont lf = MessageLogFont;
  lf.height = -size;
  lf.width = size / 2;
  return MessageFontRenew(wnd, slot, lf, size) == 1;
}

// Every text window (main, backlog, name, quiz) erased and drawn again from
// its log. The caller holds every window (MessageQuietGuard); the stage lock
// comes after them, so no present shows a window half drawn.
void TextWindowsRedraw(plat::Hwnd wnd) {
  engine::ObjStageGuard g;
  for (int32_t i = engine::MessageMax - 1; i >= 0; --i) {
    engine::MessageWindow& w = engine::MessageTable[i];
    // Skips free slots and windows not fully created.
    if (!w.id || !(w.flags & engine::MWF_CREATED)) continue;
    if (w.kind != engine::MSGKIND_MAIN && w.kind != MSGKIND_BACKLOG && w.kind != MSGKIND_NAME && w.kind != MSGKIND_QUIZ)
      continue;
    // A window without a log has nothing to be drawn again from, so it is not erased, only
    // redrawn.
    if (w.logCount > 0) {
      engine::MessageErase(wnd, &w, nullptr);
      engine::MessageLogDraw(wnd, w.id, w.log, w.logCount);
    }
    engine::MessageRedraw(wnd, w.id, 0, nullptr);
  }
}

}  // namespace

int32_t MessageStyleFontSize(int32_t style) {
  return MessageStyleTable[static_cast<size_t>(std::clamp(style, 0, kMessageStyleCount - 1))][MSF_FONT];
}

int32_t FontChangeApply(plat::Hwnd wnd) {
  plat::MutexGuard g(FontRequestMutex.load(), kRequestWait);
  // The request text is tested only under its mutex. A timeout and an empty request both return 0,
  // and a waiting request is kept for the next call.
  if (!g.Locked() || !FontRequest[0]) return 0;
  engine::MessageQuietGuard quiet;
  if (!quiet.Held()) return 0;  // a text is being drawn: the request stays
  char face[kFontFaceSize];
  base::StrCopyN(face, FontRequest, sizeof face);
  // Cleared once both locks are held. A rebuild that fails further down is therefore reported once
  // and not tried again.
  FontRequest[0] = 0;
  // The main thread's font dialog reads the face and the record under the
  // mutex: both are written under it.
  FaceCopy(MessageFontFace, sizeof MessageFontFace, face);
  // Must come before the rebuilds, which copy MessageLogFont and take the new face from it.
  FaceCopy(MessageLogFont.faceName, sizeof MessageLogFont.faceName, face);
  const int32_t size = MessageStyleFontSize(MessageStyle);
  bool ok = FontRebuild(wnd, MessageFont, size);
  // ok stands last so that the ruby font is rebuilt even when the message font failed.
  ok = FontRebuild(wnd, RubyFont, kRubyFontSize) && ok;
  // The record describes the message font.
  MessageLogFont.height = -size;
  MessageLogFont.width = size / 2;
  // The fonts and the record are complete, so the main thread may use them again; the windows stay
  // held until their texts are redrawn.
  g.Release();
  TextWindowsRedraw(wnd);
  quiet.Release();
  // The box waits for the player: shown with nothing held.
  if (!ok) exec::ExSysErrorBox(wnd, kSiteWndFont, GameSourcePath, base::ErrorText(base::LERR_RESOURCE));
  return 1;
}

int32_t TextAttrApply(plat::Hwnd wnd) {
  // A quick test without the mutex, as this runs before ordinary instructions and mostly finds -1,
  // meaning no request.
  if (TextAttrRequest.load() == -1) return 0;
  plat::MutexGuard g(TextAttrRequestMutex.load(), kRequestWait);
  if (!g.Locked()) return 0;
  engine::MessageQuietGuard quiet;
  if (!quiet.Held()) return 0;  // a text is being drawn: the request stays
  // Reads the request and puts -1 back in one step, so it is applied once. Giving up earlier
  // leaves it for the next call.
  const int32_t attr = TextAttrOfCommand(TextAttrRequest.exchange(-1));
  g.Release();
  // Each window's attribute is set and its text redrawn under its own lock,
  // held here with the others.
  if (attr >= 0 && static_cast<uint32_t>(attr) != engine::MessageTextAttrDefGet())
    engine::MessageTextAttrDefSet(wnd, 1, static_cast<uint32_t>(attr));
  return 0;
}

void GameRequestsApply(plat::Hwnd wnd) {
  FontChangeApply(wnd);
  TextAttrApply(wnd);
}

int32_t GameCommandProc(intptr_t ctx, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const plat::Hwnd wnd = static_cast<plat::Hwnd>(ctx);
  if (!scn::ScnIsRequest(code)) {
    // A quit or abort replaces the current instruction with END. The ScnIsEnd test keeps END from
    // being issued again once the scenario has ended.
    if ((engine::SysQuitFlag == 1 || engine::SysAbortFlag == 1) && !scn::ScnIsEnd())
      return scn::ScnExecOp(ctx, scn::SCNOP_END, 0, nullptr, regs);
    // Requests are applied between instructions, before the next one can start a text with the old
    // font.
    GameRequestsApply(wnd);
  }
  return GameCommandDispatch(ctx, code, count, ops, regs);
}

void GameCommandInstall() { GameCommandHook = GameCommandProc; }

// The table is looked up on each call, so a service installed later takes effect without anything
// being kept here.
int32_t ScreenSaveLoad(plat::Hwnd wnd, int32_t code, int32_t save, int32_t fromGame, int32_t noFade) {
  const GameCommandServices* s = Svc();
  return s && s->saveLoadScreen ? s->saveLoadScreen(wnd, code, save, fromGame, noFade) : 0;
}

int32_t ScreenConfig(plat::Hwnd wnd, int32_t code, int32_t fromGame, int32_t noFade) {
  const GameCommandServices* s = Svc();
  return s && s->configScreen ? s->configScreen(wnd, code, fromGame, noFade) : 0;
}

int32_t ScreenSaveExists(plat::Hwnd wnd) {
  const GameCommandServices* s = Svc();
  return s && s->saveDataExists ? s->saveDataExists(wnd) : 0;
}

}  // namespace game
