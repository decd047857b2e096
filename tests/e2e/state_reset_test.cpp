// The state check that runs the resets: every word of every state group and
// every hook, moved away from its start value, is back at it after the one
// program reset. A word's start value is its definition's, the value it holds
// when the process starts (before any test has run). A record is compared
// whole, its bytes with the padding left out, so a member added to a record
// that its reset forgets fails here without being named. Records that cannot
// be compared as bytes (strings, a union, a mixer channel) name their members
// below beside a record of the same members' types, so a new member stops
// the build until it is named.
//
// The StateGroups rule (cmake/QzStateGroups.cmake) refuses a mutable word that
// this file's code neither names as a word (WORD, WORD_AWAY, MUTEX_WORD, Of,
// or compared after the reset) nor holds in a list it expands (LIST_WORD,
// HOOK_WORD); a name in a comment or a string does not count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/arcsearch.h"
#include "engine/background.h"
#include "engine/cursor.h"
#include "engine/debuglog.h"
#include "engine/errorbox.h"
#include "engine/freeze.h"
#include "engine/gameconfig.h"
#include "engine/hooks.h"
#include "engine/inputstate.h"
#include "engine/layout.h"
#include "engine/movie.h"
#include "engine/msgflow.h"
#include "engine/msgtable.h"
#include "engine/restable.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/sprtfade.h"
#include "engine/startup.h"
#include "engine/sysstate.h"
#include "engine/syssync.h"
#include "engine/wait.h"
#include "engine/wndproc.h"
#include "exec/bgcmd.h"
#include "exec/exstate.h"
#include "exec/exstate_snap.h"
#include "exec/hooks.h"
#include "exec/readlog.h"
#include "exec/selcmd.h"
#include "exec/sysdata.h"
#include "game/core/backlogring.h"
#include "game/core/decor.h"
#include "game/core/fontdlg.h"
#include "game/core/gamecmd.h"
#include "game/core/gamecore.h"
#include "game/core/hooks.h"
#include "game/save/savepoint.h"
#include "game/save/saveslot.h"
#include "game/screen/quiz.h"
#include "game/screenframe/keytable.h"
#include "game/screenframe/menuaction.h"
#include "game/screenframe/screenparts.h"
#include "game/screenframe/screensvc.h"
#include "game/work/face.h"
#include "game/work/fxworker.h"
#include "pack/archive.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/video.h"
#include "program.h"
#include "snd/mixinternal.h"

namespace {

template <class T>
struct IsAtomic : std::false_type {};
template <class T>
struct IsAtomic<std::atomic<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

constexpr unsigned char kPattern = 0xA5;

// The members of the records that cannot be compared as bytes, each beside
// a record of the same members' types: a member added to the record changes
// its size and stops the build until it is named here.
#define SAME_MEMBERS(T, ...) \
  struct Same {              \
    __VA_ARGS__              \
  };                         \
  static_assert(sizeof(T) == sizeof(Same), #T " has a member not named here")
void Members(engine::SysFoldersRec& r, auto&& f) {
  SAME_MEMBERS(engine::SysFoldersRec, std::string a[9];);
  f(r.cmdDataFolder), f(r.installDataFolder), f(r.programDataFolder), f(r.programFolder), f(r.settingsFolder),
      f(r.tempFolder), f(r.bgmLooseFolder), f(r.voiceLooseFolder), f(r.seLooseFolder);
}
void Members(engine::MovieStateRec& r, auto&& f) {
  SAME_MEMBERS(engine::MovieStateRec, char a[engine::kMoviePathSize]; std::string b;);
  f(r.moviePath), f(r.movieFolder);
}
// The mixer channel is opened and closed by the table's own calls: the
// reset closes an open one, so it stays closed here.
void Members(engine::SoundChannel& r, auto&& f) {
  SAME_MEMBERS(engine::SoundChannel, std::atomic<engine::ResID> a; std::atomic<int32_t> b; int32_t c;
               std::atomic<uint32_t> d; int32_t e; char g[engine::kSoundNameSize]; char h[engine::kSoundNameSize];
               snd::MixChannel i;);
  f(r.id), f(r.type), f(r.manageID), f(r.flags), f(r.volume), f(r.name), f(r.fileName);
}
// A node's union counts by the member its constructor starts (own): the
// bytes beyond it are no value of a node of no type.
void Members(gfx::SprtNode& r, auto&& f) {
  using namespace gfx;
  SAME_MEMBERS(
      SprtNode, SprtNode * a; SprtNode * b; uint32_t c, d, e; SprtNode * g; SprtRect h; union {
        SprtBoxFields i;
        SprtOwnFields j;
        SprtDibFields k;
        SprtRefFields l;
        SprtMaskedFields m;
        SprtColorMapFields n;
        SprtMaskColorFields o;
        SprtTransformFields p;
        SprtGroupFields q;
      };);
  f(r.next), f(r.prev), f(r.type), f(r.user), f(r.attr), f(r.parent), f(r.rect), f(r.own);
}
void Members(engine::SprtSlot& r, auto&& f) {
  SAME_MEMBERS(engine::SprtSlot, engine::ResID a; int32_t b; uint32_t c; engine::ResID d;
               int32_t e, g, h, i, j, k, l, m; gfx::SprtNode n;);
  f(r.id), f(r.manageID), f(r.owner), f(r.bitmapID), f(r.posCode), f(r.maskUsed), f(r.sizeFromBitmap), f(r.bitmapW),
      f(r.bitmapH), f(r.originX), f(r.originY), f(r.layerKey), f(r.node);
}
void Members(exec::BodyState& r, auto&& f) {
  SAME_MEMBERS(exec::BodyState, uint32_t a; int32_t b; std::string c; int32_t d, e, g; std::array<uint32_t, 3> h;
               std::array<std::string, 3> i; std::array<int32_t, 3> j, k;);
  f(r.BodyCurrent), f(r.BodyCurrentPos), f(r.BodyCurrentName), f(r.BodyLayoutParam), f(r.BodyLayoutDistance),
      f(r.BodyLayoutMode), f(r.BodyLayoutID), f(r.BodyLayoutName), f(r.BodyLayoutPriority), f(r.BodyLayoutRank);
}
void Members(exec::SysDataRescueInfo& r, auto&& f) {
  SAME_MEMBERS(exec::SysDataRescueInfo, bool a, b; std::string c, d, e; std::vector<int32_t> g, h; bool i, j; int k, l;
               plat::FileKind m, n; bool o, p; std::string q;);
  f(r.refused), f(r.missing), f(r.why), f(r.kept), f(r.copy), f(r.fromCopy), f(r.taken), f(r.held), f(r.copyHeld),
      f(r.heldErr), f(r.copyHeldErr), f(r.heldKind), f(r.copyHeldKind), f(r.copyBehind), f(r.behindTold),
      f(r.behindWhy);
}

// The word's value, comparable: bytes for what can be copied as bytes (a
// record's padding cleared), a C string for a char array, member by member
// for the rest.
template <class T>
concept Named = requires(T& r) {
  Members(r, [](auto&) {});
};

template <class T>
std::string Value(const T& w) {
  if constexpr (Named<T>) {
    std::string s = "(";
    Members(const_cast<T&>(w), [&](const auto& m) { s += Value(m) + ","; });
    return s + ")";
  } else if constexpr (IsAtomic<T>::value) {
    return Value(w.load());
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "\"" + w + "\"";
  } else if constexpr (IsVector<T>::value) {
    std::string s = "[";
    for (const auto& e : w) s += Value(e) + ",";
    return s + "]";
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
    return "\"" + std::string(w, strnlen(w, sizeof w)) + "\"";
  } else if constexpr (std::is_array_v<T> || IsStdArray<T>::value) {
    std::string s = "{";
    for (const auto& e : w) s += Value(e) + ",";
    return s + "}";
  } else if constexpr (std::is_trivially_copyable_v<T>) {
    alignas(T) unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &w, sizeof(T));
    __builtin_clear_padding(reinterpret_cast<T*>(bytes));
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) s += {hex[b >> 4], hex[b & 15]};
    return s;
  } else {
    static_assert(Named<T>, "name the record's members");
  }
}

// Moves a word away from any start value: a pointer to an address nothing
// reads (the resets only forget it), a number by 7, a string to other text,
// the bytes of a record to a pattern.
template <class T>
void Away(T& w) {
  if constexpr (Named<T>) {
    Members(w, [](auto& m) { Away(m); });
  } else if constexpr (IsAtomic<T>::value) {
    using V = decltype(w.load());
    if constexpr (std::is_pointer_v<V>)
      w = reinterpret_cast<V>(uintptr_t{0x40});
    else if constexpr (std::is_enum_v<V>)
      w = static_cast<V>(static_cast<std::underlying_type_t<V>>(w.load()) + 7);
    else
      w = static_cast<V>(w.load() + 7);
  } else if constexpr (std::is_same_v<T, bool>) {
    w = !w;
  } else if constexpr (std::is_same_v<T, std::string>) {
    w = "elsewhere";
  } else if constexpr (IsVector<T>::value) {
    w.emplace_back();
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
    std::memset(w, 'x', sizeof w - 1);
    w[sizeof w - 1] = 0;
  } else if constexpr (std::is_array_v<T> || IsStdArray<T>::value) {
    for (auto& e : w) Away(e);
  } else if constexpr (std::is_trivially_copyable_v<T>) {
    std::memset(static_cast<void*>(&w), kPattern, sizeof(T));
  } else {
    static_assert(Named<T>, "name the record's members");
  }
}

// The bytes of a record moved away, but for the members its reset releases
// (pointers and handles it would free), which keep their start values.
template <class T, class... M>
void AwayKeeping(T& w, M T::*... keep) {
  static_assert(std::is_trivially_copyable_v<T>);
  const T start{};
  std::memset(static_cast<void*>(&w), kPattern, sizeof(T));
  ((w.*keep = start.*keep), ...);
}

struct Word {
  std::string name;
  std::function<void()> away;
  std::function<std::string()> value;
  std::string start;
};

template <class T>
Word Of(const char* name, T& w) {
  return {name, [&w] { Away(w); }, [&w] { return Value(w); }, Value(w)};
}
template <class T>
Word Of(const char* name, T& w, std::function<void()> away) {
  return {name, std::move(away), [&w] { return Value(w); }, Value(w)};
}

#define WORD(w) words.push_back(Of(#w, w))
#define WORD_AWAY(w, away) words.push_back(Of(#w, w, away))
#define LIST_WORD(name, start) WORD(name);
#define HOOK_WORD(name, start, fill) WORD(name);

// A mutex the reset closes: a real one, so that closing it is sound.
#define MUTEX_WORD(w) WORD_AWAY(w, [] { w = plat::MutexCreate(false); })

std::vector<Word> EngineWords() {
  using namespace engine;
  std::vector<Word> words;
  ENGINE_HOOKS(HOOK_WORD)
  // engine/sysstate.h
  SYS_RUN_FLAGS(LIST_WORD)
  WORD(SysFolders);
  SYS_WINDOW_STATE(LIST_WORD)
  SYS_LAYOUT_STATE(LIST_WORD)
  SYS_SCREEN_STATE(LIST_WORD)
  // engine/startup.h
  WORD_AWAY(SingleInstanceMutex, [] {
    ASSERT_EQ(plat::InstanceLockTake("__QZ_STATE_RESET_TEST__", &SingleInstanceMutex), plat::InstanceLockResult::Taken);
  });
  WORD(WaitHandle);
  WORD(OsVersion);
  WORD(OsMultiMonitor);
  WORD(MultiMonitorApi);
  WORD(MenuBarHeight);
  WORD(SysFont);
  WORD(SysExitNow);
  // engine/settings.h
  ENV_SETTINGS(LIST_WORD)
  // engine/wndproc.h
  WORD(PaletteRealizePending);
  // engine/syssync.h
  MUTEX_WORD(GraphicMutex);
  MUTEX_WORD(SoundMutex);
  MUTEX_WORD(SceneMutex);
  MUTEX_WORD(MessageTableMutex);
  MUTEX_WORD(MessageDrawMutex);
  MUTEX_WORD(KeyMutex);
  MUTEX_WORD(WheelMutex);
  WORD(ScreenSaverSystemActive);
  WORD(SoundSuspended);
  WORD(MovieSoundOff);
  // engine/inputstate.h (LastInputTick: the reset's time, below)
  WORD(MouseStageX);
  WORD(MouseStageY);
  WORD(MouseClientX);
  WORD(MouseClientY);
  WORD(MenuLoopActive);
  WORD(KeyTrigTable);
  WORD(KeyCountTable);
  WORD(KeyShiftCountTable);
  WORD(KeyAnyFlag);
  // engine/debuglog.h
  words.push_back(Of("DebugLogRing", DebugLogRing, [] { DebugLogRingCreate(); }));
  // engine/errorbox.h, dialogs.h, cursor.h, wait.h
  WORD(ErrorBoxUp);
  WORD(SysCursorTable);
  WORD(CurrentCursor);
  WORD(InputSkipEnable);
  WORD(WheelMode);
  // engine/scene.h
  WORD(SceneThread);
  WORD(SysThreadsKept);
  WORD(SceneThreadWaitLimit);
  // the wait limits of the mixer's and the video's threads, test seams as
  // the scene thread's is
  WORD(snd::mixint::ThreadWaitLimit);
  words.push_back({"plat::VideoStallWait", [] { plat::VideoStallWaitSet(plat::VideoStallWait() + 7); },
                   [] { return std::to_string(plat::VideoStallWait()); }, std::to_string(plat::VideoStallWait())});
  // engine/movie.h
  WORD(MovieState);
  WORD(MovieGeneration);
  WORD(MovieFlags);
  // engine/sound.h: the channels' mixer parts stay closed
  WORD(SoundTable);
  WORD(CurrentBGM);
  WORD(CurrentBGMName);
  WORD(CurrentBGMVolume);
  WORD(SysSETable);
  // engine/freeze.h: a mask's or map's block is freed only when it is live;
  // the nodes stay unlinked and of no type, so nothing of theirs is freed
  WORD(WipeParam);
  WORD(WipePatternInvert);
  WORD(WipeRandomMask);
  WORD(WipeWorkMask);
  WORD(WipePatternSlots);
  WORD(TransformSprtMap);
  using gfx::SprtNode;
  const auto nodeAway = [](SprtNode& n) {
    AwayKeeping(n, &SprtNode::next, &SprtNode::prev, &SprtNode::parent, &SprtNode::type);
  };
  WORD_AWAY(FilterBox, [=] { nodeAway(FilterBox); });
  WORD_AWAY(ColorTableSprt, [=] { nodeAway(ColorTableSprt); });
  WORD_AWAY(TransformSprt, [=] { nodeAway(TransformSprt); });
  // engine/restable.h: the slots' pictures and nodes stay unmade
  WORD_AWAY(BitmapTable, [] {
    for (BitmapSlot& b : BitmapTable)
      AwayKeeping(b, &BitmapSlot::image, &BitmapSlot::mask, &BitmapSlot::bitmap, &BitmapSlot::plane);
  });
  WORD_AWAY(SprtTable, [] {
    for (SprtSlot& s : SprtTable) {
      const gfx::SprtNode node = s.node;
      Members(s, [](auto& m) {
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(m)>, gfx::SprtNode>) Away(m);
      });
      s.node = node;
    }
  });
  // engine/sprite.h, sprtfade.h, background.h, msgflow.h, msgtable.h
  WORD(StandPosLeft);
  WORD(StandPosRight);
  WORD(PosPresetX);
  WORD(PosPresetY);
  WORD(RedrawPending);
  WORD(SprtFxGraphicMutex);
  WORD(BGName);
  WORD(BGFromBitmap);
  WORD(BGColor);
  WORD(ChoiceMaskOn);
  WORD(ChoiceTimeLimit);
  WORD(MessageKeepCursor);
  WORD(MessageTextAttrDefault);
  WORD(MessageDefault);
  WORD(MessageNumVar);
  WORD(MessageStrVar);
  // engine/layout.h
  WORD(LayoutState);
  // engine/arcsearch.h: sets with no archive in them, which the reset frees
  WORD_AWAY(DataArcSets, [] {
    for (pack::ArcSet** s : {&DataArcSets.scenarioArcSet, &DataArcSets.graphicArcSet, &DataArcSets.bgmArcSet,
                             &DataArcSets.voiceArcSet, &DataArcSets.seArcSet, &DataArcSets.updateArcSet})
      *s = pack::ArcSetAlloc(1);
  });
  return words;
}

std::vector<Word> ExecWords() {
  using namespace exec;
  std::vector<Word> words;
  EXEC_HOOKS(HOOK_WORD)
  WORD(ScenarioLooseFolder);
  WORD(ExDialogFolder);
  WORD(ExMessageTextColor);
  WORD(ExMessageBackColor);
  WORD(ExMessageBackPlate);
  WORD(SysMessageFont);
  WORD(ExDefaultWindow);
  WORD(ExDefaultWindowOwned);
  WORD(DefaultBGPosCode);
  WORD(DefaultBGName);
  WORD(BGFlagEnabled);
  WORD(ExIntList);
  WORD(ExIntListSet);
  WORD(ExVoiceKind);
  WORD(ExVoiceName);
  WORD(LClickLabel);
  WORD(RClickLabel);
  WORD(InterruptPc);
  WORD(RectSel);
  WORD(TextSel);
  WORD(RectSelectTimeLimit);
  WORD(RectSelectKeyMode);
  WORD(Body);
  WORD(SEReplaceChannel);
  WORD(SELoopChannel);
  WORD(SEPreloadSlots);
  WORD(BGFlagTable);
  WORD(SysData);
  WORD(SysDataSizes);
  WORD(SysDataRescue);
  WORD(SysCursorFileFlag);
  WORD(ExCurrentRead);
  WORD(ExStateBlankBudget);
  return words;
}

std::vector<Word> GameWords() {
  using namespace game;
  std::vector<Word> words;
  // a pass of a screen's poll, before the table it reads moves away
  words.push_back(Of("ScreenPasses", ScreenPasses, [] { ScreenPollScript(0); }));
  GAME_HOOKS(HOOK_WORD)
  // game/core/gamecore.h
  WORD(GameFlow);
  WORD(GameSettings);
  WORD(SkipUnreadStopMenu);
  WORD(SkipReadAutoMenu);
  WORD(TextAttrCommand);
  WORD(FontListAll);
  WORD(MessageFontFace);
  WORD(TextAttrRequest);
  WORD(LastSavePage);
  WORD(FontRequestMutex);
  WORD(TextAttrRequestMutex);
  WORD(ExtGlyphPicture);
  WORD(ExtGlyphPicture2);
  WORD(ExtGlyphCells);
  WORD(ExtGlyphCells2);
  WORD(MessageFont);
  WORD(RubyFont);
  WORD(MessageLogFont);
  // game/core/gamecmd.h (PlayTimeStart: the reset's time, below)
  WORD(NameSlots);
  WORD(SpeakerName);
  WORD(VoiceName);
  WORD(VoicePending);
  WORD(NamePlateMode);
  WORD(SaveTitle);
  WORD(NoSave);
  WORD(ActionMask);
  WORD(PlayTimeBase);
  WORD(MessageStyle);
  WORD(MessageNameWindow);
  WORD(WaitIconTimes);
  WORD(WaitIconFrames);
  WORD(MessageFrameParam);
  WORD(MessageFramePicture);
  WORD(NamePlateSprites);
  // game/core/decor.h, backlogring.h
  WORD(Decor);
  WORD(GameAutoMode);
  WORD(Backlog);
  WORD(VoiceRegion);
  // game/save/savepoint.h (SavePointSummary: starts with the slot magic, below)
  WORD(SavePointBody);
  WORD(TextRecords);
  // game/core/fontdlg.h
  WORD(FontDlgLogFont);
  WORD(FontRequest);
  WORD(FontDlgStyle);
  // game/work, and the close's wait for each worker
  WORD(WorkerStopWaitLimit);
  WORD(EffectKind);
  WORD(EffectParams);
  WORD(FaceAnimSlots);
  WORD(FaceTurnHook);
  WORD(AutoMarkSprite);
  WORD(AutoMarkTick);
  // game/screenframe
  WORD(GameMenuLoop);
  WORD(PendingActions);
  WORD(MenuActionMask);
  WORD(GameKeyTable);
  WORD(ScreenPartsFailAt);
  // game/save/saveslot.h
  WORD(SaveDisk);
  // game/screen/quiz.h
  WORD(QuizWorkerWait);
  WORD(QuizText);
  return words;
}

// Every word with its value at the process's start, taken before any test.
std::vector<Word>& Words() {
  static std::vector<Word> all = [] {
    std::vector<Word> w;
    for (auto part : {EngineWords(), ExecWords(), GameWords()}) w.insert(w.end(), part.begin(), part.end());
    return w;
  }();
  return all;
}

class StartValues : public ::testing::Environment {
 public:
  void SetUp() override { Words(); }
};
[[maybe_unused]] const auto* const kStartValues = ::testing::AddGlobalTestEnvironment(new StartValues);

// Where two values first differ, with a little of each around it.
std::string Difference(const std::string& got, const std::string& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = at < 16 ? 0 : at - 16;
  return "at character " + std::to_string(at) + " of " + std::to_string(want.size()) + ": \"" + got.substr(from, 48) +
         "\" where the start has \"" + want.substr(from, 48) + "\"";
}

TEST(ProgramReset, PutsEveryWordOfEveryGroupBackToItsStartValue) {
  for (Word& w : Words()) w.away();
  for (const Word& w : Words()) EXPECT_NE(w.value(), w.start) << w.name << " did not move away";
  program::ProgramReset();
  for (const Word& w : Words()) {
    const std::string got = w.value();
    EXPECT_TRUE(got == w.start) << w.name << " is not back at its start value, " << Difference(got, w.start);
  }
}

// The words whose start is the reset's own: the time of the reset, the slot
// magic of the configuration.
TEST(ProgramReset, StartsTheClockWordsAndTheSavePointAnew) {
  plat::ClockManual(true);
  plat::ClockSet(1000);
  engine::LastInputTick = 7;
  game::PlayTimeStart = 7;
  game::SavePointSummary.fill(kPattern);
  program::ProgramReset();
  EXPECT_EQ(engine::LastInputTick.load(), 1000u);
  EXPECT_EQ(game::PlayTimeStart, 1000u);
  game::SaveSummary start{};
  const uint32_t magic = static_cast<uint32_t>(engine::GameConfigGet().slotMagic);
  std::memcpy(start.data(), &magic, sizeof magic);
  EXPECT_EQ(Value(game::SavePointSummary), Value(start));
  plat::ClockManual(false);
}

}  // namespace
