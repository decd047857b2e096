/*
 * Turns library codes, system error numbers and file kinds into Shift-JIS messages, and builds the
 * error box from them. Library texts are converted together on first use and then shared, so their
 * callers get pointers into one lasting table. The texts for file failures are made anew on each
 * call and returned as strings the caller owns. A box body joins a first line chosen by kind with
 * the site number, and the result goes to the platform's message box.
 */
#include "base/error.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/sjis.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace base {
namespace {

// Texts are kept here in UTF-8 and converted to Shift-JIS once.
constexpr const char* kFallback = "エラーメッセージがありません。";
// Indexed by code minus LERR_NONE, so the order must follow the constants: LERR_READ, 0x1005,
// takes entry 5. A new code needs its text at the same place and the upper bound in ErrorText
// moved.
constexpr std::array<const char*, 19> kTexts = {
    "エラーはありません。",
    nullptr,  // LERR_UNKNOWN has no text of its own
    "動作に必要なメモリが確保できません。",
    "メモリ管理でエラーが起りました。",
    "ファイルを開くことができませんでした。",
    "ファイルの読み込みでエラーが起りました。",
    "ファイル操作でエラーが起りました。",
    "ファイルが異常です。",
    "必要なファイルが見つかりません。",
    "※プログラムエラーです。",
    "扱うファイル名が長すぎます。",
    "サポート外の形式です。",
    "初期化に失敗しました。",
    "無効なパラメータが渡されました。",
    "必要な初期化が行われていません。",
    "ファイルが作成できませんでした。",
    "ファイルへの書き出しでエラーが起こりました。",
    "ファイルが見つかりません。",
    "必要なリソースが確保できませんでした。",
};

// Owns the strings behind the pointers that ErrorText and FirstLine hand out, so they must not
// change once built. A null entry in kTexts is filled with the fallback text here, which spares
// ErrorText a null test.
struct SjisTexts {
  std::array<std::string, kTexts.size()> texts;
  std::string fallback;
  std::string kind1, kind2, kind6, kind7, kindOther;
  SjisTexts() {
    for (size_t i = 0; i < kTexts.size(); ++i) texts[i] = plat::Utf8ToSjis(kTexts[i] ? kTexts[i] : kFallback);
    fallback = plat::Utf8ToSjis(kFallback);
    kind1 = base::SjisLiteral("このバージョンでは使用できません。");
    kind2 = base::SjisLiteral("デバッグ情報です。");
    kind6 = base::SjisLiteral("このアプリケーションは一度に一つしか実行できません。");
    kind7 = base::SjisLiteral("エラーが起こりました。");
    kindOther = "No Error Message!!";
  }
};

// The local static is built on the first call, once even if threads race, and lives until program
// exit.
const SjisTexts& Texts() {
  static const SjisTexts t;
  return t;
}

// The result points into the shared table, except for EBOX_TEXT, where it is the caller's own text
// and lasts only as long as that does.
const char* FirstLine(int32_t kind, const char* text) {
  const SjisTexts& t = Texts();
  switch (kind) {
    case EBOX_VERSION:
      return t.kind1.c_str();
    case EBOX_DEBUG:
      return t.kind2.c_str();
    case EBOX_TEXT:
      return text ? text : "";
    case EBOX_INIT:
      return ErrorText(LERR_INIT);
    case EBOX_NOMEMORY:
      return ErrorText(LERR_NOMEMORY);
    case EBOX_ONCE:
      return t.kind6.c_str();
    case EBOX_ERROR:
      return t.kind7.c_str();
    case EBOX_READ:
      return ErrorText(LERR_READ);
    default:
      return t.kindOther.c_str();
  }
}

}  // namespace

const char* ErrorText(LibError code) {
  if (code < LERR_NONE || code > LERR_RESOURCE) return Texts().fallback.c_str();
  return Texts().texts[static_cast<size_t>(code - LERR_NONE)].c_str();
}

void ErrorBoxBody(int32_t kind, int32_t site, const char* text, char out[kErrorBoxBodySize]) {
  // The longest tail is 23 characters: a line feed, 11 for -2147483648, 8 hex digits and 3 for the
  // brackets and the h.
  char tail[32];
  std::snprintf(tail, sizeof tail, "\n%d(%04Xh)", site, static_cast<uint32_t>(site));
  // Site 26 gives a line feed and 26(001Ah), 10 bytes in all, so the first line gets 256 - 10 =
  // 246 bytes with its NUL.
  size_t tailLen = std::strlen(tail);
  // The site line always shows; a long first line is cut to make room for it.
  StrCopyN(out, FirstLine(kind, text), kErrorBoxBodySize - tailLen);
  std::strcat(out, tail);
}

void ErrorBox(plat::Hwnd owner, const char* caption, int32_t kind, int32_t site, const char* text) {
  char body[kErrorBoxBodySize];
  ErrorBoxBody(kind, site, text, body);
  plat::MessageBox(owner, body, caption ? caption : "", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

void ComInit() {}
void ComTerm() {}

}  // namespace base

namespace base {

std::string FileErrorText(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return SjisLiteral("ディスクの空きが足りません。");
    case EACCES:
    case EPERM:
      return SjisLiteral("ファイルを扱う権限がありません。");
    case EROFS:
      return SjisLiteral("ディスクが書き込みのできない状態です。");
    case ENOENT:
      return SjisLiteral("ファイルが見つかりません。");
    case EISDIR:
      return SjisLiteral("同じ名前のフォルダがあります。");
    case EIO:
      return SjisLiteral("ディスクからの読み書きに失敗しました（ディスクの傷みか、外されたのかもしれません）。");
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      return SjisLiteral("ファイルがほかのプログラムに使われていて、今は扱えません。");
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOTCONN:
    case ESTALE:
      return SjisLiteral("ファイルのある場所が応答しません。");
    default: {
      char b[96];
      // The format is itself Shift-JIS, whose trail bytes start at 0x40, so no half of a character
      // can pass for a percent sign. The line takes at most 60 bytes, well within b.
      std::snprintf(b, sizeof b, SjisLiteral("ファイルの読み書きに失敗しました（エラー番号 %d）。").c_str(), err);
      return b;
    }
  }
}

// Regular shares the closing line with Other, but FileUnreadText never passes it here.
std::string FileKindWords(plat::FileKind kind) {
  switch (kind) {
    case plat::FileKind::Folder:
      return SjisLiteral("同じ名前のフォルダがあります。");
    case plat::FileKind::Pipe:
      return SjisLiteral("同じ名前のパイプがあり、ファイルとして読めません。");
    case plat::FileKind::Device:
      return SjisLiteral("同じ名前のデバイスがあり、ファイルとして読めません。");
    case plat::FileKind::Socket:
      return SjisLiteral("同じ名前のソケットがあり、ファイルとして読めません。");
    case plat::FileKind::Missing:
      return SjisLiteral("ファイルが見つかりません。");
    case plat::FileKind::Unreadable:
      return SjisLiteral("ファイルを調べることができません。");
    case plat::FileKind::Regular:
    case plat::FileKind::Other:
      break;
  }
  return SjisLiteral("同じ名前でファイルでないものがあります。");
}

// The kind outranks the number: a folder is named as such even when err is EACCES. Unreadable goes
// by the number, which tells more. An err of 0 counts as EIO, since it would otherwise be reported
// as error number 0.
std::string FileUnreadText(int err, plat::FileKind kind) {
  if (kind != plat::FileKind::Regular && kind != plat::FileKind::Unreadable) return FileKindWords(kind);
  return FileErrorText(err ? err : EIO);
}

}  // namespace base
