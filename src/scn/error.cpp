/*
 * Keeps the VM's last error code and turns codes into Shift-JIS text. VM calls clear the code when
 * they start and set it on failure. The texts are converted together on first use and then only
 * read; a code outside the table is formatted through a fallback.
 */
#include "base/error.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <string>

#include "base/sjis.h"
#include "platform/text.h"
#include "scn/vm.h"

namespace scn {
namespace {

// Shared by all threads, so a later call on another thread can replace it. Relaxed order is enough
// for a lone number that guards no other data.
std::atomic<int32_t> g_lastError{0};

// Texts in UTF-8, converted to Shift-JIS once; null = a library error's text.
constexpr std::array<const char*, 32> kTexts = {
    "シナリオデコーダーの内部エラーはありません。",
    nullptr,
    nullptr,
    nullptr,
    "シナリオ実行ファイルが見つかりません。",
    "シナリオ実行ファイルが異常です。",
    "シナリオ実行ファイルが更新されています。",
    "Call スタックが範囲外です。",
    "Call スタックが異常です。",
    "Call スタックがオーバーします。",
    "指定されたラベルが見つかりません。",
    "エントリーラベルが存在しません。",
    "コードの読みとり範囲がオーバーしています。",
    "パラメータの読みとり範囲がオーバーしています。",
    "データの読みとり範囲がオーバーしています。",
    "演算スタックがオーバーしています。",
    "オペランドコードが異常です。",
    "データアドレスが決定できません。",
    "処理するパラメータ数が足りません。",
    "操作できないオペランドの組み合わせが存在します。",
    "リザーブ HLT が呼ばれました。",
    "コールバック関数のエラーです。",
    "拡張命令の実行エラーです。",
    "ゼロで除算しようとしています。",
    "※未作成の命令です。",
    nullptr,
    "シナリオ実行ファイルのバージョンが違います。",
    nullptr,
    "※バッファサイズが異常です。",
    "命令セットのバージョンが違います。",
    "※コード領域が失われています。",
    "※データ領域が失われています",
};

// Used only for codes whose table entry is null; RESOURCE falls to the default.
base::LibError LibCodeOf(size_t i) {
  switch (i) {
    case SCNERR_NOINIT:
      return base::LERR_NOINIT;
    case SCNERR_NOMEMORY:
      return base::LERR_NOMEMORY;
    case SCNERR_MEMLOCK:
      return base::LERR_MEMLOCK;
    case SCNERR_PROGRAM:
      return base::LERR_PROGRAM;
    default:
      return base::LERR_RESOURCE;
  }
}

struct Texts {
  std::array<std::string, kTexts.size()> texts;
  std::string fallback;  // a printf format
  Texts() {
    for (size_t i = 0; i < kTexts.size(); ++i)
      texts[i] = kTexts[i] ? plat::Utf8ToSjis(kTexts[i]) : base::ErrorText(LibCodeOf(i));
    fallback = base::SjisLiteral("※エラーメッセージがありません。[%d]");
  }
};

// Built on the first call, which the language makes thread-safe. Pointers into it last until the
// program exits.
const Texts& T() {
  static const Texts t;
  return t;
}

}  // namespace

const char* ScnErrorText(ScnError code) {
  const Texts& t = T();
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (code >= 0 && static_cast<size_t>(code) < t.texts.size()) return t.texts[static_cast<size_t>(code)].c_str();
  // One buffer per thread, so two threads formatting at once do not mix.
  thread_local char buf[128];
  std::snprintf(buf, sizeof buf, t.fallback.c_str(), code);
  return buf;
}

ScnError ScnLastError() { return g_lastError.load(std::memory_order_relaxed); }

namespace vm {
void SetError(ScnError e) { g_lastError.store(e, std::memory_order_relaxed); }
void ClearError() { SetError(SCNERR_NONE); }
}  // namespace vm

}  // namespace scn
