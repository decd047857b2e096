/*
 * Carries out the scenario's message commands: a handler reads its operands into locals, checks
 * the window id, calls the message engine and passes the result to Put. An operand that cannot be
 * read returns 0, while a bad id or operand count drops the command and returns 1. Handlers meet
 * through executor state: the default window stands in for an omitted id, and a voice kept by
 * ExMessageVoiceSet is used up by the next ExMessageOut or choice. Font, colours and back plate
 * are read when Create makes a window, so set them before the window they are meant for.
 */
#include "exec/msgcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/cursor.h"
#include "engine/gameconfig.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/msgwin.h"
#include "engine/restable.h"
#include "exec/args.h"
#include "exec/exstate.h"
#include "exec/operands.h"
#include "exec/report.h"
#include "exec/resname.h"
#include "exec/sprtcmd.h"
#include "gfx/color.h"
#include "gfx/glyph.h"
#include "platform/font.h"

namespace exec {

namespace {

// Box sites, one per check.
constexpr int32_t kSiteOutId = 1530, kSiteOnId = 1561, kSiteOffId = 1590, kSiteRenewId = 1619;
constexpr int32_t kSiteMoveId = 1652, kSiteSelectId = 1701, kSiteSelectCount = 1742;
constexpr int32_t kSiteWaveKind = 1788, kSiteWaveId = 1820, kSiteVoiceKind = 1851, kSiteVoiceName = 1870;
constexpr int32_t kSiteFontCount = 1902, kSiteFontSize = 1909, kSiteFontMake = 1931, kSiteFontWindow = 1948;
constexpr int32_t kSiteStyleCount = 2011, kSiteStyleRange = 2020, kSiteNew = 2066, kSiteReleaseId = 2090;
constexpr int32_t kSiteStrLong = 4390;

constexpr const char* kNameOut = "MessageOut";
constexpr const char* kNameOn = "MessageOn";
constexpr const char* kNameOff = "MessageOff";
constexpr const char* kNameRenew = "MassagePageRenew";
constexpr const char* kNameMove = "MessageMove";
constexpr const char* kNameSelect = "MessageSelect (and other)";
constexpr const char* kNameWave = "MessageWave (and other)";
constexpr const char* kNameRelease = "MessageRelease";

constexpr size_t kVoiceNameSize = 512;
// Upper bound in bytes for an over-long string that ExMessageStrVarPut still hands to the engine.
constexpr size_t kStrVarRead = 1024;

// Goes by the operand's kind alone: a variable that holds the position of a text counts as a
// number here, which is why SelectBody resolves that case itself.
bool IsStr(const scn::ScnOperand& op) { return scn::ScnOperandKind(op.desc) == scn::SCN_OP_ADDR; }

// A NUL-terminated text in the data area at p, bounded by the area's end.
bool DataText(const void* p, std::string& out) {
  // A null p counts as no bytes available. The search stops at the area's end, so a text without
  // its NUL there gives false and leaves out as it was; an empty text is a success.
  const uint32_t avail = p ? scn::ScnDataAvail(p) : 0;
  if (!avail) return false;
  const char* s = static_cast<const char*>(p);
  const void* nul = std::memchr(s, 0, avail);
  if (!nul) return false;
  out.assign(s, static_cast<const char*>(nul));
  return true;
}

// Operand n as a whole text: a string operand as stored, a number in decimal.
bool Text(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, std::string& out) {
  out.clear();
  // A missing operand is an error here, so a caller with an optional text must test count first,
  // as ExMessageFontSet does for the face.
  if (n >= count) {
    ExScnErrorBox(wnd);
    return false;
  }
  if (IsStr(ops[n])) {
    const void* p = scn::ScnOperandPtr(&ops[n]);
    if (DataText(p, out)) return true;
    // The raw-address form lies outside the data area: read it through the VM.
    std::vector<char> buf(4096);
    if (!scn::ScnOperandStr(&ops[n], buf.data(), buf.size())) {
      ExScnErrorBox(wnd);
      return false;
    }
    out = buf.data();
    return true;
  }
  // The longest 32-bit decimal, -2147483648, takes 11 characters and the NUL, so 32 bytes are
  // enough.
  char num[32];
  if (!ExOperandStr(wnd, count, ops, n, num, sizeof num)) return false;
  out = num;
  return true;
}

// The shared id rules: 0 logs and skips, an id of no window shows the box.
bool IdOk(plat::Hwnd wnd, uint32_t id, const char* name, int32_t site) {
  // False means that this command is skipped, not that the run ends: the callers answer it by
  // returning 1.
  if (id == 0) {
    ExNullIdLog(name);
    return false;
  }
  if (!engine::MessageSlotGet(id)) {
    ExIdErrorBox(wnd, name, id, site);
    return false;
  }
  return true;
}

// The [id] operand of the window commands (absent: the default window).
bool WindowOperand(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, uint32_t& id) {
  const Args args{wnd, count, ops};
  // Set before the operand is looked at, so an absent operand leaves the default. That may itself
  // be 0, for instance after its window was released, and IdOk then logs it.
  id = ExDefaultWindow;
  if (count < 1) return true;
  int32_t v = 0;
  if (!args.Int(0, v)) return false;
  id = static_cast<uint32_t>(v);
  return true;
}

// A step of one window (MessageOn, MessageOff, MassagePageRenew): the [id]
// operand checked by the shared id rules, then the step's result.
template <class Step>
int32_t WindowStep(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t* regs, const char* name,
                   int32_t site, Step step) {
  // The two failures differ: an unreadable operand returns 0, a refused id returns 1 with regs
  // untouched. The step runs after both checks have passed, so it gets an id that names a window.
  uint32_t id = 0;
  if (!WindowOperand(wnd, count, ops, id)) return 0;
  if (!IdOk(wnd, id, name, site)) return 1;
  Put(regs, static_cast<int32_t>(step(wnd, id)));
  return 1;
}

// The kind operand of MessageWave / MessageVoiceSet: 2 or 3, else the box and 2.
int32_t KindOf(plat::Hwnd wnd, int32_t v, int32_t site) {
  // The kind also picks the name format for a numeric voice operand in VoiceName: 3 takes the
  // sound-effect names, 2 the voice names.
  if (v == 2 || v == 3) return v;
  ExScnErrorTextBox(wnd, site, ExTextOutOfRange());
  return 2;
}

// The voice operand: a string as it stands (at most 511 bytes), a number
// through the voice or sound-effect name format.
bool VoiceName(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t n, int32_t kind, std::string& out) {
  const Args args{wnd, count, ops};
  if (n < count && IsStr(ops[n])) {
    char buf[kVoiceNameSize];
    if (!scn::ScnOperandStr(&ops[n], buf, sizeof buf)) {
      ExScnErrorBox(wnd);
      return false;
    }
    out = buf;
    return true;
  }
  int32_t v = 0;
  if (!args.Int(n, v)) return false;
  // The formatters share one buffer that the next call overwrites, so the name is copied into out
  // at once. A null result becomes an empty name.
  const char* name = kind == 3 ? ExSENameGet(wnd, v) : ExVoiceNameGet(wnd, v);
  out = name ? name : "";
  return true;
}

// Kind 0 is the mark for "no voice kept" that ExMessageOut tests; the name is cleared with it so
// that the two stay in step.
void VoiceForget() {
  ExVoiceKind = 0;
  ExVoiceName.clear();
}

// Takes the executor's font, colours and back plate as they are at this moment. Callers must go on
// with the returned id, since ExMessageFontSet passes 0 and learns the new window's id from the
// result; a result of 0 means failure.
engine::ResID Create(plat::Hwnd wnd, uint32_t id, uint32_t kind, int32_t x, int32_t y, int32_t w, int32_t h) {
  return engine::MessageCreate(wnd, 0, id, kind, ExMessageTextColor, ExMessageBackColor, x, y, w, h, ExMessageFont(),
                               ExMessageBackPlate);
}

// Fonts MessageFontSet made; one still named by a window is kept until no
// window uses it (windows only borrow their fonts).
std::vector<gfx::GlyphFont*>& MadeFonts() {
  // The list owns its fonts: ExMessageFontsCollect deletes a font and drops its entry in the same
  // pass.
  static std::vector<gfx::GlyphFont*> v;
  return v;
}

bool FontInUse(const gfx::GlyphFont* f) {
  for (int32_t i = 0; i < engine::MessageMax; ++i) {
    const engine::MessageWindow& w = engine::MessageTable[i];
    // Both pointers count, as a font may serve a window as its ruby font alone. Slots without
    // MWF_CREATED are passed over, so whatever pointers they hold keep no font alive.
    if ((w.flags & engine::MWF_CREATED) && (w.font == f || w.rubyFont == f)) return true;
  }
  return false;
}

// The shared body of MessageSelect and MessageSelectWindow; ops start after
// the window id.
int32_t SelectBody(plat::Hwnd wnd, uint32_t id, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // Expects ops[0] to be the question, ops[1] the cancel switch and the options from ops[2] on.
  // Both callers make sure that count is at least 3, so ops[0] exists and n below is at least 1.
  const Args args{wnd, count, ops};
  // The kept voice is copied and cleared before anything can fail, so a choice that is refused
  // does not leave it for a later text.
  const int32_t voiceKind = ExVoiceKind;
  const std::string voice = ExVoiceName;
  VoiceForget();
  if (!IdOk(wnd, id, kNameSelect, kSiteSelectId)) {
    Put(regs, -1);
    return 1;
  }
  std::string question;
  bool hasQuestion = true;
  if (IsStr(ops[0])) {
    if (!Text(wnd, count, ops, 0, question)) return 0;
  } else {
    int32_t v = 0;
    if (!args.Int(0, v)) return 0;
    // The test for -1 comes first, so it means "no question" for an immediate as well as for a
    // variable. Any other immediate is refused; a variable's value is taken as the position of a
    // text in the data area.
    if (v == -1) {
      hasQuestion = false;
    } else if (scn::ScnOperandKind(ops[0].desc) == scn::SCN_OP_IMM ||
               !DataText(scn::ScnDataPtr(static_cast<uint32_t>(v)), question)) {
      ExScnErrorBox(wnd);
      return 0;
    }
  }
  int32_t cancel = 0;
  if (!args.Int(1, cancel)) return 0;
  int32_t n = count - 2;
  // Surplus options are dropped after the box and the choice still runs: count 42 gives n = 40, of
  // which the first 32 are passed on.
  if (n >= kSelectOptionMax) {
    ExScnErrorTextBox(wnd, kSiteSelectCount, ExTextParamCount());
    n = kSelectOptionMax;
  }
  // texts owns the strings and options points into them. texts gets its full size here and must
  // not grow later, or the pointers would dangle. The extra element of options stays null and ends
  // the list.
  std::vector<std::string> texts(static_cast<size_t>(n));
  std::vector<const char*> options(static_cast<size_t>(n) + 1, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    // Text would turn a number into decimal digits, so options that are not strings are turned
    // away before it is called.
    if (!IsStr(ops[2 + i])) {
      ExScnErrorBox(wnd);
      return 0;
    }
    if (!Text(wnd, count, ops, 2 + i, texts[i])) return 0;
    options[i] = texts[i].c_str();
  }
  const int32_t r =
      engine::MessageChoice(wnd, id, id, voiceKind, voice.c_str(), hasQuestion ? question.c_str() : nullptr,
                            cancel == 1 ? 1 : 0, n, options.data());
  // The engine counts options from 0 and the scenario from 1: the first option, 0, becomes 1.
  // Negative results pass unchanged, and 0 stays free for the callers' "too few operands" result.
  Put(regs, r >= 0 ? r + 1 : r);
  return 1;
}

}  // namespace

// The font travels through MessageCreateArgs as an integer, so a.font must hold a gfx::GlyphFont
// pointer or 0.
uint32_t ExMessageCreateDefault(plat::Hwnd wnd, const MessageCreateArgs& a) {
  return engine::MessageCreate(wnd, a.flags, a.id, a.kind, a.textColor, a.backColor, a.x, a.y, a.w, a.h,
                               reinterpret_cast<gfx::GlyphFont*>(a.font), a.backPlate);
}

int32_t ExMessageDeleteDefault(plat::Hwnd wnd, uint32_t id) {
  // An id without a window ends here with 0. Otherwise the voice is stopped while the id still
  // names its window.
  if (!engine::MessageSlotGet(id)) return 0;
  engine::MessageVoiceStop(wnd, id);
  return engine::MessageDelete(wnd, id);
}

void ExMessageFontsCollect(bool all) {
  auto& fonts = MadeFonts();
  const auto* current = reinterpret_cast<const gfx::GlyphFont*>(SysMessageFont);
  // The predicate deletes as it goes. That works because std::erase_if applies it exactly once to
  // each element, so no font is freed twice and no freed pointer stays in the list.
  std::erase_if(fonts, [&](gfx::GlyphFont* f) {
    if (!all && (f == current || FontInUse(f))) return false;
    // At shut-down the current one goes too, and the system font is current
    // again: nothing keeps a made font past the executor.
    if (f == current) SysMessageFont = 0;
    gfx::FntDelete(f);
    return true;
  });
}

// ---- writing ------------------------------------------------------------------

int32_t ExMessageOut(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  uint32_t id = ExDefaultWindow;
  int32_t textAt = 0;
  // With one operand it is the text for the default window; with two or more the first is the
  // window id and the second the text.
  if (count >= 2) {
    int32_t v = 0;
    if (!args.Int(0, v)) return 0;
    id = static_cast<uint32_t>(v);
    textAt = 1;
  }
  std::string text;
  if (!Text(wnd, count, ops, textAt, text)) return 0;
  if (ExVoiceKind != 0) {
    // Copies are needed because VoiceForget empties the globals before the engine call. Clearing
    // them here makes the voice serve a single text.
    const int32_t kind = ExVoiceKind;
    const std::string voice = ExVoiceName;
    VoiceForget();
    Put(regs, static_cast<int32_t>(engine::MessageWriteVoice(wnd, id, kind, voice.c_str(), text.c_str())));
    return 1;
  }
  if (!IdOk(wnd, id, kNameOut, kSiteOutId)) return 1;
  Put(regs, static_cast<int32_t>(engine::MessageWrite(wnd, id, 1, text.c_str(), 0, 0, nullptr)));
  return 1;
}

int32_t ExMessageWave(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // Operands after the fourth are ignored. The layouts are voice and text; kind, voice and text;
  // or id, kind, voice and text, with at stepping through them: for four operands the voice is
  // read at 2 and the text at 3, for two at 0 and 1.
  const int32_t n = std::min(count, 4);
  uint32_t id = ExDefaultWindow;
  int32_t at = 0;
  if (n == 4) {
    int32_t v = 0;
    if (!args.Int(at++, v)) return 0;
    id = static_cast<uint32_t>(v);
  }
  int32_t kind = 2;
  if (n >= 3) {
    int32_t v = 0;
    if (!args.Int(at++, v)) return 0;
    kind = KindOf(wnd, v, kSiteWaveKind);
  }
  std::string voice, text;
  if (!VoiceName(wnd, count, ops, at++, kind, voice)) return 0;
  if (!Text(wnd, count, ops, at, text)) return 0;
  // Checked after all operands are read, so an unreadable text returns 0 even when the id is bad
  // too. The voice comes from this command's own operand; one kept by ExMessageVoiceSet stays for
  // a later command.
  if (!IdOk(wnd, id, kNameWave, kSiteWaveId)) return 1;
  Put(regs, static_cast<int32_t>(engine::MessageWriteVoice(wnd, id, kind, voice.c_str(), text.c_str())));
  return 1;
}

int32_t ExMessageVoiceSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t kind = 2, at = 0;
  if (count >= 2) {
    int32_t v = 0;
    if (!args.Int(at++, v)) return 0;
    kind = KindOf(wnd, v, kSiteVoiceKind);
  }
  std::string voice;
  if (!VoiceName(wnd, count, ops, at, kind, voice)) return 0;
  // The limit is exclusive: 63 bytes are kept, 64 are refused. A refused name also clears the
  // voice kept before, so the next text does not play an outdated one.
  if (voice.size() < kVoiceNameKeep) {
    ExVoiceKind = kind;
    ExVoiceName = voice;
  } else {
    char text[1024];
    std::snprintf(text, sizeof text, "%s\n\n[%s]\n\n", base::SjisLiteral("※格納するファイル名が長すぎます。").c_str(),
                  voice.c_str());
    ExScnErrorTextBox(wnd, kSiteVoiceName, text);
    VoiceForget();
  }
  Put(regs, 0);
  return 1;
}

// ---- windows ------------------------------------------------------------------

int32_t ExMessageOn(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return WindowStep(wnd, count, ops, regs, kNameOn, kSiteOnId, engine::MessageShow);
}

int32_t ExMessageOff(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return WindowStep(wnd, count, ops, regs, kNameOff, kSiteOffId, engine::MessageHide);
}

int32_t ExMassagePageRenew(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  return WindowStep(wnd, count, ops, regs, kNameRenew, kSiteRenewId, engine::MessageNewPage);
}

int32_t ExMessageMove(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // Another operand count is no error here: nothing moves, the result is 0 and the run goes on
  // without a box.
  if (count != 2 && count != 3) {
    Put(regs, 0);
    return 1;
  }
  uint32_t id = ExDefaultWindow;
  int32_t at = 0, x = 0, y = 0;
  if (count == 3) {
    int32_t v = 0;
    if (!args.Int(at++, v)) return 0;
    id = static_cast<uint32_t>(v);
  }
  // at is 1 when an id came first and 0 otherwise, so x and y are the last two operands in both
  // forms. Both are read before the id is checked.
  if (!args.Int(at, x) || !args.Int(at + 1, y)) return 0;
  if (!IdOk(wnd, id, kNameMove, kSiteMoveId)) return 1;
  Put(regs, static_cast<int32_t>(engine::MessagePosSet(wnd, id, x, y)));
  return 1;
}

int32_t ExMessageSelect(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  // A choice needs the question, the cancel switch and at least one option. Even when it is
  // dropped for too few operands, it uses up the kept voice.
  if (count < 3) {
    VoiceForget();
    Put(regs, 0);
    return 1;
  }
  return SelectBody(wnd, ExDefaultWindow, count, ops, regs);
}

int32_t ExMessageSelectWindow(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if (count < 4) {
    VoiceForget();
    Put(regs, 0);
    return 1;
  }
  int32_t v = 0;
  if (!args.Int(0, v)) return 0;
  // Stepping past the id gives SelectBody the same layout as ExMessageSelect, and the minimum of 4
  // operands here becomes the 3 it relies on.
  return SelectBody(wnd, static_cast<uint32_t>(v), count - 1, ops + 1, regs);
}

int32_t ExMessageNew(plat::Hwnd wnd, int32_t code, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if (count != 5) {
    Put(regs, 0);
    return 1;
  }
  int32_t v[5];
  for (int32_t i = 0; i < 5; ++i)
    if (!args.Int(i, v[i])) return 0;
  // The command code alone separates the two kinds: 0x110 makes a plain window, any other code
  // routed to this handler a script window.
  const uint32_t kind = code == static_cast<int32_t>(0x110) ? engine::MSGKIND_PLAIN : engine::MSGKIND_SCRIPT;
  const uint32_t id = static_cast<uint32_t>(v[0]);
  // Re-making a window in place must not leave its voice playing.
  if (id && engine::MessageSlotGet(id)) engine::MessageVoiceStop(wnd, id);
  // The operands are id, x, y, width and height. A failure shows a box but does not end the run;
  // the scenario sees it as the result 0.
  const engine::ResID r = Create(wnd, id, kind, v[1], v[2], v[3], v[4]);
  if (!r) ExScnErrorTextBox(wnd, kSiteNew, base::ErrorText(base::LERR_RESOURCE));
  Put(regs, static_cast<int32_t>(r));
  return 1;
}

int32_t ExMessageRelease(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t v = 0;
  if (!args.Int(0, v)) return 0;
  const uint32_t id = static_cast<uint32_t>(v);
  if (!IdOk(wnd, id, kNameRelease, kSiteReleaseId)) return 1;
  ExMessageDeleteDefault(wnd, id);
  // A released default window must not be used (or released) again.
  if (id == ExDefaultWindow) ExDefaultWindow = 0;
  // Tested apart from the line above because the two ids can differ: ExMessageDefaultIdSet changes
  // ExDefaultWindow and leaves ExDefaultWindowOwned alone.
  if (id == ExDefaultWindowOwned) ExDefaultWindowOwned = 0;
  Put(regs, 0);
  return 1;
}

// ---- font, colours, auto mode, default window -----------------------------------

int32_t ExMessageFontSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if (count < 1) {
    ExScnErrorTextBox(wnd, kSiteFontCount, ExTextParamCount());
    return 1;
  }
  auto* old = ExMessageFont();
  // The old height is read before the collection at the end can free the old font. A size of 1 or
  // less still goes on, as 2, after its box.
  Put(regs, old ? old->cellHeight : 0);
  int32_t size = 0;
  if (!args.Int(0, size)) return 0;
  if (size < 2) {
    ExScnErrorTextBox(wnd, kSiteFontSize, ExTextOutOfRange());
    size = 2;
  }
  // The configured face is the fallback, with an empty name in place of a null pointer. The count
  // test must come before Text, which would empty face and show a box for a missing operand.
  std::string face = engine::GameConfigGet().fontFace ? engine::GameConfigGet().fontFace : "";
  if (count >= 2 && !Text(wnd, count, ops, 1, face)) return 0;
  plat::LogFont lf = gfx::FntLogFontMake(size, face.c_str());
  gfx::GlyphFont* font = nullptr;
  if (gfx::FntCreate(wnd, &font, 0, &lf, size, size) != 1 || !font) {
    ExSysErrorBox(wnd, kSiteFontMake, ExSourcePath, base::ErrorText(base::LERR_RESOURCE));
    return 0;
  }
  // Listed before it becomes current, so that a later ExMessageFontsCollect can free it.
  MadeFonts().push_back(font);
  SysMessageFont = reinterpret_cast<intptr_t>(font);
  // A window keeps the font it was made with, so the default window is deleted and made again to
  // take the new one. Windows that are not remade keep theirs, which holds that font in the list.
  if (ExDefaultWindowOwned != 0 && ExDefaultWindow != 0) {
    ExMessageDeleteDefault(wnd, ExDefaultWindow);
    const engine::ResID r =
        Create(wnd, 0, engine::MSGKIND_MAIN, ExMessageRect[0], ExMessageRect[1], ExMessageRect[2], ExMessageRect[3]);
    // The new window may have another id, so both globals take it. If the creation failed both
    // become 0, and no later command uses the id of the deleted window.
    ExDefaultWindow = r;
    ExDefaultWindowOwned = r;
    if (!r) {
      ExSysErrorBox(wnd, kSiteFontWindow, ExSourcePath, base::ErrorText(base::LERR_RESOURCE));
      ExMessageFontsCollect(false);
      return 0;
    }
  }
  // Windows only borrow the font: the old one goes once none uses it.
  ExMessageFontsCollect(false);
  return 1;
}

int32_t ExMessageAutoSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if (count != 2) {
    Put(regs, 0);
    return 1;
  }
  int32_t mode = 0, param = 0;
  if (!args.Int(0, mode) || !args.Int(1, param)) return 0;
  // Only the sign of mode counts: 0 and 5 are both passed as 0, and -7 as -1. param goes through
  // unchanged.
  Put(regs, engine::MessageAutoModeSet(mode >= 0 ? 0 : -1, param));
  return 1;
}

int32_t ExMessageDefaultIdSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  // Without an operand the command just reports the current default. A new id is stored as it
  // stands and meets the id rules in later commands that call IdOk. The result is the previous id,
  // so a scenario can put it back.
  const uint32_t old = ExDefaultWindow;
  if (count >= 1) {
    int32_t v = 0;
    if (!args.Int(0, v)) return 0;
    ExDefaultWindow = static_cast<uint32_t>(v);
  }
  Put(regs, static_cast<int32_t>(old));
  return 1;
}

int32_t ExMessageColorStyleSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  if (count != 7 && count != 10) {
    ExScnErrorTextBox(wnd, kSiteStyleCount, ExTextParamCount());
    return 1;
  }
  // The old colours are split low byte first, in the order of the first six operands, so that
  // oldParts[i] belongs to ops[i].
  const uint32_t text = ExMessageTextColor.value, back = ExMessageBackColor.value;
  const int32_t oldParts[6] = {static_cast<int32_t>(text & 0xFF),         static_cast<int32_t>((text >> 8) & 0xFF),
                               static_cast<int32_t>((text >> 16) & 0xFF), static_cast<int32_t>(back & 0xFF),
                               static_cast<int32_t>((back >> 8) & 0xFF),  static_cast<int32_t>((back >> 16) & 0xFF)};
  int32_t v[10] = {};
  for (int32_t i = 0; i < count; ++i) {
    if (!args.Int(i, v[i])) return 0;
    // An exchange: a variable's value is read first, then the variable receives the old part. A
    // variable named twice therefore gives its second place the old part just written. If a later
    // operand fails, variables already written keep their new values, but the colours are still
    // unchanged.
    if (i < 6 && scn::ScnOperandIsVar(ops[i].desc) && !scn::ScnOperandSet(wnd, &ops[i], oldParts[i])) {
      ExScnErrorBox(wnd);
      return 0;
    }
  }
  int32_t style = v[6];
  if (style < 0 || style >= static_cast<int32_t>(ExDrawModeTable.size())) {
    // Outside the table: the plain back plate of style 0.
    ExScnErrorTextBox(wnd, kSiteStyleRange, ExTextOutOfRange());
    style = 0;
  }
  // Unlike the six colour parts, this variable gets the style now in use, not the previous one;
  // after a value outside the table it reads 0.
  if (scn::ScnOperandIsVar(ops[6].desc) && !scn::ScnOperandSet(wnd, &ops[6], style)) {
    ExScnErrorBox(wnd);
    return 0;
  }
  // Keeps the low eight bits, so 256 becomes 0 and -1 becomes 255, and no part can spill into its
  // neighbour.
  auto byte = [](int32_t c) { return static_cast<uint32_t>(c) & 0xFF; };
  ExMessageTextColor = gfx::ColorRef(byte(v[0]) | byte(v[1]) << 8 | byte(v[2]) << 16);
  ExMessageBackColor = gfx::ColorRef(byte(v[3]) | byte(v[4]) << 8 | byte(v[5]) << 16);
  uint32_t plate = ExDrawModeTable[static_cast<size_t>(style)];
  // The plate takes its parts in the opposite order to the colours above: 16, 32, 48 gives
  // 0x302010 as a text colour but 0x102030 here. They are added to the bits of the table entry;
  // with 7 operands the entry stands alone.
  if (count == 10) plate |= byte(v[7]) << 16 | byte(v[8]) << 8 | byte(v[9]);
  ExMessageBackPlate = plate;
  Put(regs, 0);
  return 1;
}

// ---- variables and the pointer ------------------------------------------------

int32_t ExMessageNumVarPut(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t start = 0;
  if (!args.Int(0, start)) return 0;
  // Drops to 0 as soon as one index falls outside the table, yet the values that fit are still
  // stored.
  int32_t result = 1;
  for (int32_t i = 1; i < count; ++i) {
    int32_t value = 0;
    if (!args.Int(i, value)) return 0;
    // The sum is made in 64 bits because start may be near the 32-bit limit. With start 10,
    // operand 1 goes to variable 10 and operand 2 to variable 11.
    const int64_t index = int64_t{start} + i - 1;
    if (index < 0 || index >= engine::kMessageVarCount)
      result = 0;
    else
      engine::MessageNumVarSet(static_cast<int32_t>(index), value);
  }
  Put(regs, result);
  return 1;
}

int32_t ExMessageStrVarPut(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t start = 0;
  if (!args.Int(0, start)) return 0;
  int32_t result = 1;
  for (int32_t i = 1; i < count; ++i) {
    std::string s;
    if (!Text(wnd, count, ops, i, s)) return 0;
    if (s.size() >= static_cast<size_t>(engine::kMessageStrVarSize)) {
      ExScnErrorTextBox(wnd, kSiteStrLong, base::SjisLiteral("文字列が長すぎます。").c_str());
      // An over-long string is shortened, not refused. std::min matters because resize to a larger
      // size would pad with NUL bytes: 3000 bytes become 1024, while 100 stay 100.
      s.resize(std::min(s.size(), kStrVarRead));
    }
    // The same indexing as in ExMessageNumVarPut: operand i goes to start + i - 1, and one outside
    // the table turns the result to 0 without stopping the others.
    const int64_t index = int64_t{start} + i - 1;
    if (index < 0 || index >= engine::kMessageVarCount)
      result = 0;
    else
      engine::MessageStrVarSet(static_cast<int32_t>(index), s.c_str());  // cut to 63 bytes there
  }
  Put(regs, result);
  return 1;
}

int32_t ExCursorPosSet(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  const Args args{wnd, count, ops};
  int32_t x = 0, y = 0;
  // Both coordinates must be readable before the pointer moves; a failure in either returns 0 and
  // leaves it where it was.
  if (!args.Int(0, x) || !args.Int(1, y)) return 0;
  Put(regs, engine::MouseWarp(wnd, x, y));
  return 1;
}

}  // namespace exec
