/*
 * Checks the error texts and the message box made from them. Expected strings are written in UTF-8
 * and converted with Sjis before comparing, since the library returns Shift-JIS. The body is
 * tested first by itself in a local buffer, then through ErrorBox, where the headless platform
 * records the box instead of showing it.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/sjis.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "support/testutil.h"

using namespace base;
using qztest::Sjis;

// Covers the codes 0x1000 to 0x1012 one by one, then values on both sides of that range, which
// must all fall back to the text of 0x1001.
TEST(ErrorText, EveryCode) {
  struct Case {
    LibError code;
    const char* text;
  } cases[] = {
      {0x1000, "エラーはありません。"},
      {0x1001, "エラーメッセージがありません。"},
      {0x1002, "動作に必要なメモリが確保できません。"},
      {0x1003, "メモリ管理でエラーが起りました。"},
      {0x1004, "ファイルを開くことができませんでした。"},
      {0x1005, "ファイルの読み込みでエラーが起りました。"},
      {0x1006, "ファイル操作でエラーが起りました。"},
      {0x1007, "ファイルが異常です。"},
      {0x1008, "必要なファイルが見つかりません。"},
      {0x1009, "※プログラムエラーです。"},
      {0x100A, "扱うファイル名が長すぎます。"},
      {0x100B, "サポート外の形式です。"},
      {0x100C, "初期化に失敗しました。"},
      {0x100D, "無効なパラメータが渡されました。"},
      {0x100E, "必要な初期化が行われていません。"},
      {0x100F, "ファイルが作成できませんでした。"},
      {0x1010, "ファイルへの書き出しでエラーが起こりました。"},
      {0x1011, "ファイルが見つかりません。"},
      {0x1012, "必要なリソースが確保できませんでした。"},
      {0x1013, "エラーメッセージがありません。"},
      {0, "エラーメッセージがありません。"},
      {-1, "エラーメッセージがありません。"},
      {0x0FFF, "エラーメッセージがありません。"},
  };
  for (const Case& c : cases) {
    const char* t = ErrorText(c.code);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t), Sjis(c.text)) << std::hex << c.code;
  }
}

// Only kind 3 puts the caller's text in the body; the others have a fixed one, and unknown kinds
// such as 0 and 9 share a fallback. The site follows in decimal and in hex of at least four
// digits: 16 gives 0010h, 70000 gives 11170h and -1 gives FFFFFFFFh.
TEST(ErrorBox, BodyByKind) {
  struct Case {
    int32_t kind;
    int32_t site;
    const char* text;  // UTF-8, for kind 3
    const char* body;  // UTF-8
  } cases[] = {
      {3, 3231, "ファイルが見つかりません。", "ファイルが見つかりません。\n3231(0C9Fh)"},
      {3, 3125, "x", "x\n3125(0C35h)"},
      {7, -1, "ignored", "エラーが起こりました。\n-1(FFFFFFFFh)"},
      {1, 0, nullptr, "このバージョンでは使用できません。\n0(0000h)"},
      {2, 16, nullptr, "デバッグ情報です。\n16(0010h)"},
      {4, 1, nullptr, "初期化に失敗しました。\n1(0001h)"},
      {5, 1, nullptr, "動作に必要なメモリが確保できません。\n1(0001h)"},
      {6, 1, nullptr, "このアプリケーションは一度に一つしか実行できません。\n1(0001h)"},
      {8, 1, nullptr, "ファイルの読み込みでエラーが起りました。\n1(0001h)"},
      {9, 2, "text", "No Error Message!!\n2(0002h)"},
      {0, 2, "text", "No Error Message!!\n2(0002h)"},
      {3, 70000, nullptr, "\n70000(11170h)"},
  };
  for (const Case& c : cases) {
    char body[kErrorBoxBodySize];
    std::string text = c.text ? Sjis(c.text) : std::string();
    // Null has to reach the function as null, because an empty string would not test that case.
    ErrorBoxBody(c.kind, c.site, c.text ? text.c_str() : nullptr, body);
    EXPECT_EQ(std::string(body), Sjis(c.body)) << c.kind << " " << c.site;
  }
}

TEST(ErrorBox, LongTextIsCutAtAWholeCharacter) {
  // 300 bytes of double-byte characters: the site line must still show and
  // the cut must not split a character.
  std::string text;
  for (int i = 0; i < 150; ++i) text += Sjis("表");
  char body[kErrorBoxBodySize];
  ErrorBoxBody(3, 3231, text.c_str(), body);
  std::string b(body);
  ASSERT_LT(b.size(), static_cast<size_t>(kErrorBoxBodySize));
  const std::string tail = "\n3231(0C9Fh)";
  ASSERT_GE(b.size(), tail.size());
  EXPECT_EQ(b.substr(b.size() - tail.size()), tail);
  std::string first = b.substr(0, b.size() - tail.size());
  // Every character here takes two bytes, so an odd length would mean that the cut left half of
  // one.
  EXPECT_EQ(first.size() % 2, 0u);
  EXPECT_EQ(SjisStrLen(first.c_str()), first.size());
  // At least 120 of the 150 characters must survive, so cutting far too much fails as well.
  EXPECT_GE(first.size(), 240u);
}

TEST(ErrorBox, ShownWithOkAndExclamation) {
  // Clears what earlier tests left behind, as the count of exactly one record below depends on it.
  plat::MainReset();
  plat::headless::BoxRecordsClear();
  std::string caption = Sjis("エラー");
  ErrorBox(0, caption.c_str(), 3, 3231, ErrorText(LERR_NOFILE));
  auto rec = plat::headless::BoxRecords();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].caption, caption);
  EXPECT_EQ(rec[0].text, Sjis("ファイルが見つかりません。\n3231(0C9Fh)"));
  // In the Windows message box flags 0x30 is the exclamation icon, and the OK button adds 0.
  EXPECT_EQ(rec[0].style, 0x30u);
}
