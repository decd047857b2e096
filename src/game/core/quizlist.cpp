/*
 * Reads the quiz's question file into a shared table and picks questions at random without repeats
 * within a cycle. QuizCsvParse takes fields from QuizFieldRead, puts the joined text in a pool and
 * an answer with its pool offset in a record, then rebuilds the bitmap of asked questions.
 * QuizQuestionPick returns an index from that bitmap, and QuizQuestionGet turns it into answer and
 * text. The blocks are movable, so each is locked only while in use and records hold offsets, not
 * pointers. Loads append to the table until QuizTableReset empties it.
 */
#include "game/core/quizlist.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/globalmem.h"
#include "base/sjis.h"
#include "engine/arcsearch.h"
#include "engine/dataload.h"
#include "engine/random.h"
#include "exec/exstate.h"
#include "exec/report.h"

namespace game {

namespace {
QuizTableData g_quizTable{};  // behind the read-only name
}  // namespace

const QuizTableData& QuizTable = g_quizTable;

namespace {

// Site numbers of the list's error boxes.
constexpr int32_t kSiteLineLong = 7110;
constexpr int32_t kSiteNoAnswer = 7125;
constexpr int32_t kSiteTooMany = 7140;
constexpr int32_t kSiteTableAlloc = 7160;
constexpr int32_t kSiteTableLock = 7165;
constexpr int32_t kSitePoolAlloc = 7180;
constexpr int32_t kSitePoolLock = 7185;
constexpr int32_t kSiteUsedAlloc = 7200;
constexpr int32_t kSiteFileLock = 7210;
constexpr int32_t kSitePickLock = 7230;
constexpr int32_t kSitePickLost = 7240;

void Box(plat::Hwnd wnd, int32_t site, const std::string& text) {
  exec::ExSysErrorBox(wnd, site, kQuizSourcePath, text.c_str());
}
void CodeBox(plat::Hwnd wnd, int32_t site, base::LibError code) { Box(wnd, site, base::ErrorText(code)); }

constexpr bool IsWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// k is the character's length in bytes; the two-byte case is the full-width space of Shift-JIS.
constexpr bool IsBlankChar(const uint8_t* p, size_t k) {
  return (k == 1 && IsWhite(p[0])) || (k == 2 && p[0] == 0x81 && p[1] == 0x40);
}

// The field's decimal value: blanks, a sign, digits; out of range values end
// at the nearest limit instead of overflowing.
int32_t DecimalValue(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && IsWhite(static_cast<uint8_t>(s[i]))) ++i;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Stops one above INT32_MAX so that the lowest negative value stays reachable: 9999999999
    // gives 2147483647, -9999999999 gives -2147483648. Text after the digits is ignored, so 12abc
    // is 12, and a field without digits is 0.
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// The record's answer byte is the low byte of the value; a value other than 1
// whose low byte is 1 (257, -255) must not turn into a true answer.
uint8_t AnswerByte(int32_t value) {
  const auto low = static_cast<uint8_t>(value);
  return value != 1 && low == 1 ? 0 : low;
}

// Past the rest of the line: the next CR LF, lone CR or LF included.
void LineSkip(std::span<const uint8_t> data, size_t& pos) {
  const size_t n = data.size();
  while (pos < n) {
    const uint8_t c = data[pos];
    if (c == '\r') {
      pos += pos + 1 < n && data[pos + 1] == '\n' ? 2 : 1;
      return;
    }
    if (c == '\n') {
      ++pos;
      return;
    }
    // A lead byte as the file's last byte is no character: the end.
    pos += base::SjisIsLead(c) ? 2 : 1;
  }
  // A lead byte at the very end steps one past the data.
  if (pos > n) pos = n;
}

// The record block grown by one step: a new block, the old records copied.
bool TableGrow(plat::Hwnd wnd) {
  // The old block is freed only after its records are copied, so a failure leaves the table as it
  // was.
  auto& t = g_quizTable;
  const int32_t cap = t.capacity + kQuizTableStep;
  const plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, sizeof(QuizRecord) * cap);
  if (!h) {
    CodeBox(wnd, kSiteTableAlloc, base::LERR_NOMEMORY);
    return false;
  }
  if (t.records && t.count > 0) {
    void* dst = plat::MemLock(h);
    const void* src = plat::MemLock(t.records);
    if (!dst || !src) {
      if (dst) plat::MemUnlock(h);
      if (src) plat::MemUnlock(t.records);
      base::GlobalFreeAll(h);
      CodeBox(wnd, kSiteTableLock, base::LERR_MEMLOCK);
      return false;
    }
    std::memcpy(dst, src, sizeof(QuizRecord) * t.count);
    plat::MemUnlock(t.records);
    plat::MemUnlock(h);
  }
  base::GlobalFreeAll(t.records);
  t.records = h;
  t.capacity = cap;
  return true;
}

bool RecordStore(plat::Hwnd wnd, uint8_t answer, uint32_t offset) {
  auto& t = g_quizTable;
  if (t.count >= t.capacity && !TableGrow(wnd)) return false;
  auto* recs = static_cast<QuizRecord*>(plat::MemLock(t.records));
  if (!recs) {
    CodeBox(wnd, kSiteTableLock, base::LERR_MEMLOCK);
    return false;
  }
  recs[t.count] = QuizRecord{answer, offset};
  plat::MemUnlock(t.records);
  // Counted last, so a failed growth or lock never leaves a counted but unwritten record.
  ++t.count;
  return true;
}

// Appends len bytes and a NUL to the pool.
int32_t TextAdd(plat::Hwnd wnd, const char* text, size_t len, int32_t* offset) {
  auto& t = g_quizTable;
  if (offset) *offset = -1;
  const uint64_t need = uint64_t{t.poolUsed} + len + 1;
  // Rounding up below can add a whole step to need; keeping that much room holds both the block
  // size and the returned offset within a signed 32-bit value.
  if (need > INT32_MAX - kQuizPoolStep) {
    CodeBox(wnd, kSitePoolAlloc, base::LERR_NOMEMORY);
    return 0;
  }
  if (!t.pool || need > t.poolSize) {
    // Always rounds to the next step above need: with a step of 1000, both 2000 and 2500 would
    // give 3000.
    const uint32_t size = static_cast<uint32_t>((need / kQuizPoolStep + 1) * kQuizPoolStep);
    const plat::MemHandle h = t.pool ? plat::MemReAlloc(t.pool, size, plat::MEM_MOVEABLE | plat::MEM_ZEROINIT)
                                     : plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, size);
    if (!h) {
      CodeBox(wnd, kSitePoolAlloc, base::LERR_NOMEMORY);
      return 0;
    }
    // Replaced only on success, since a failed reallocation leaves the old block valid. Offsets
    // given out earlier still hold after a move.
    t.pool = h;
    t.poolSize = size;
  }
  auto* p = static_cast<char*>(plat::MemLock(t.pool));
  if (!p) {
    CodeBox(wnd, kSitePoolLock, base::LERR_MEMLOCK);
    return 0;
  }
  if (len) std::memcpy(p + t.poolUsed, text, len);
  p[t.poolUsed + len] = '\0';
  plat::MemUnlock(t.pool);
  if (offset) *offset = static_cast<int32_t>(t.poolUsed);
  // need includes the NUL: after abc at offset 0 the next text starts at 4.
  t.poolUsed = static_cast<uint32_t>(need);
  return 1;
}

// A new cleared bitmap over every question; the old one goes only once the
// new one exists, so a failure keeps the running cycle.
bool UsedRebuild(plat::Hwnd wnd) {
  auto& t = g_quizTable;
  // One bit per question, rounded up to whole bytes: 9 questions take 2.
  const plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE | plat::MEM_ZEROINIT, (size_t(t.count) + 7) / 8);
  if (!h) {
    CodeBox(wnd, kSiteUsedAlloc, base::LERR_NOMEMORY);
    return false;
  }
  base::GlobalFreeAll(t.used);
  t.used = h;
  t.usedCount = t.count;
  t.notAsked = t.count;
  return true;
}

std::string Fmt(const char* fmt, int32_t a, int32_t b) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

}  // namespace

void QuizTableReset() {
  auto& t = g_quizTable;
  base::GlobalFreeAll(t.records);
  base::GlobalFreeAll(t.pool);
  base::GlobalFreeAll(t.used);
  // The handles must go back to zero along with the counts, or the next load would go on using
  // freed blocks.
  t = QuizTableData{};
}

// Reads one field and leaves pos after its comma or in front of its CR LF; the next call skips
// that line end as leading white space. The result is false for an empty field, yet pos has moved
// on. Outside quotes only the CR LF pair ends a line, so a lone CR or LF inside the field is kept
// as text.
bool QuizFieldRead(std::span<const uint8_t> data, size_t& pos, QuizField& f) {
  f.length = 0;
  f.cut = false;
  f.text[0] = '\0';
  const size_t n = data.size();
  if (pos > n) pos = n;
  while (pos < n && IsWhite(data[pos])) ++pos;

  size_t taken = 0;
  bool full = false;  // once a character is dropped, so is all that follows
  auto take = [&](const uint8_t* p, size_t k) {
    taken += k;
    // The strict comparison keeps a byte for the NUL.
    if (!full && f.length + k < kQuizFieldSize) {
      std::memcpy(f.text + f.length, p, k);
      f.length += k;
      return;
    }
    // Without this, a single byte could still fit after a dropped two-byte character and the text
    // would have a hole in it.
    full = true;
    // Lost blanks do not count as a cut, as trailing ones are removed anyway.
    if (!IsBlankChar(p, k)) f.cut = true;
  };
  static constexpr uint8_t kQuote = '"';
  bool quoted = false;
  while (pos < n) {
    const uint8_t c = data[pos];
    if (c == '"') {
      // Inside quotes a doubled quote stands for one: "a ""b""" reads as a "b".
      if (quoted && pos + 1 < n && data[pos + 1] == '"') {
        take(&kQuote, 1);
        pos += 2;
      } else {
        quoted = !quoted;
        ++pos;
      }
      continue;
    }
    // Within quotes, commas and line ends are plain text.
    if (!quoted) {
      if (c == ',') {
        ++pos;
        break;
      }
      if (c == '\r' && pos + 1 < n && data[pos + 1] == '\n') break;
    }
    if (base::SjisIsLead(c)) {
      if (pos + 1 >= n) {  // a lead byte as the last byte is no character
        pos = n;
        break;
      }
      take(&data[pos], 2);
      pos += 2;
    } else {
      take(&data[pos], 1);
      ++pos;
    }
  }

  // Trailing blanks go by whole characters, so a trail byte is never taken
  // for the start of a full-width blank; the first character always stays.
  const auto* b = reinterpret_cast<const uint8_t*>(f.text);
  size_t keep = 0;
  for (size_t i = 0; i < f.length;) {
    const size_t k = base::SjisIsLead(b[i]) && i + 1 < f.length ? 2 : 1;
    // keep marks the end of the last character that is not blank: ab, a space and a full-width
    // blank are 5 bytes and shrink to 2.
    if (i == 0 || !IsBlankChar(b + i, k)) keep = i + k;
    i += k;
  }
  f.length = keep;
  f.text[f.length] = '\0';
  return taken > 0 && f.length > 0;
}

int32_t QuizTextAdd(plat::Hwnd wnd, const char* text, int32_t* offset) {
  if (!text) text = "";
  return TextAdd(wnd, text, std::strlen(text), offset);
}

int32_t QuizCsvParse(plat::Hwnd wnd, std::span<const uint8_t> data) {
  auto& t = g_quizTable;
  // A load that stops part-way keeps the questions read so far; the used
  // bitmap is not rebuilt, so the picker reaches them after the next
  // successful load.
  auto fail = [] { return 0; };

  QuizField f;
  int32_t line = 0;
  size_t pos = 0;
  while (pos < data.size() && t.count < kQuizMax) {
    // Counts passes of this loop, not line ends, so a blank id field raises the number too.
    ++line;
    // The id only has to be there; its text is overwritten by the next read.
    if (!QuizFieldRead(data, pos, f)) continue;  // no id: the next field is one
    std::string text;
    for (int32_t k = 1; k <= 3; ++k) {
      const bool present = QuizFieldRead(data, pos, f);
      // cut is needed as well, because length covers only the part that fitted.
      if (present && (f.cut || f.length > kQuizLineMax)) {
        Box(wnd, kSiteLineLong, Fmt(base::SjisLiteral("問題の文字数が多すぎます。\n%d,%d\n").c_str(), line, k));
        return fail();
      }
      if (present) text.append(f.text, f.length);
      // Added for empty fields too, so the text always has three lines: A, nothing and C give A,
      // an empty line and C.
      text += '\n';
    }
    if (!QuizFieldRead(data, pos, f)) {
      std::string msg = Fmt(base::SjisLiteral("問題の答えが存在しません。\n%d\n").c_str(), line, 0);
      // The question is joined on outside Fmt, whose buffer would cut it at 255 bytes.
      Box(wnd, kSiteNoAnswer, msg + "[" + text + "]\n");
      return fail();
    }
    const uint8_t answer = AnswerByte(DecimalValue(f.text, f.length));
    // Drops further columns and the line end, so the next pass starts at a new record.
    LineSkip(data, pos);
    int32_t offset = -1;
    // Grown before the text is added, so a failure here leaves no text in the pool without a
    // record.
    if (t.count >= t.capacity && !TableGrow(wnd)) return fail();
    if (!TextAdd(wnd, text.data(), text.size(), &offset)) return fail();
    if (!RecordStore(wnd, answer, static_cast<uint32_t>(offset))) return fail();
  }
  // A full table is reported but does not fail the load: the questions read so far still get their
  // bitmap.
  if (t.count >= kQuizMax) Box(wnd, kSiteTooMany, base::SjisLiteral("問題数が多すぎます。"));
  if (!UsedRebuild(wnd)) return fail();
  return 1;
}

int32_t QuizCsvLoadFrom(plat::Hwnd wnd, const char* name, pack::ArcSet* set, const char* looseFolder) {
  if (!name) return 0;
  plat::MemHandle h = 0;
  if (!engine::DataFileLoad(wnd, 0, &h, nullptr, nullptr, nullptr, name, kQuizExt, set, looseFolder, kQuizKind))
    return 0;
  const size_t size = plat::MemSize(h);
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
  if (!p) {
    CodeBox(wnd, kSiteFileLock, base::LERR_MEMLOCK);
    base::GlobalFreeAll(h);
    return 0;
  }
  // The span points into the locked block, so parsing must finish before the unlock; the table
  // keeps copies and the file can then be freed.
  const int32_t r = QuizCsvParse(wnd, {p, size});
  plat::MemUnlock(h);
  base::GlobalFreeAll(h);
  return r;
}

int32_t QuizCsvLoad(plat::Hwnd wnd, const char* name) {
  const std::string& loose = exec::ScenarioLooseFolder;
  return QuizCsvLoadFrom(wnd, name, engine::DataArcSets.scenarioArcSet, loose.empty() ? nullptr : loose.c_str());
}

int32_t QuizQuestionPick(plat::Hwnd wnd) {
  auto& t = g_quizTable;
  if (t.count < 1) return -1;
  // Without a bitmap the pick is plain random and may repeat.
  if (!t.used || t.usedCount < 1) return engine::RandomGet(t.count);
  auto* bits = static_cast<uint8_t*>(plat::MemLock(t.used));
  if (!bits) {
    CodeBox(wnd, kSitePickLock, base::LERR_MEMLOCK);
    return engine::RandomGet(t.count);
  }
  // The bitmap's own count, because a load that stopped part-way can have added questions it does
  // not cover.
  const int32_t n = t.usedCount;
  // All asked: a new cycle starts, so its first question may be the one just asked.
  if (t.notAsked < 1 || t.notAsked > n) {
    t.notAsked = n;
    std::memset(bits, 0, (size_t(n) + 7) / 8);
  }
  // Draws the r-th question still open. With 0 and 2 of four asked, r = 1 passes 1 and returns 3.
  int32_t r = engine::RandomGet(t.notAsked);
  --t.notAsked;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (i % 8));
    if (bits[i / 8] & mask) continue;
    if (r == 0) {
      bits[i / 8] |= mask;
      plat::MemUnlock(t.used);
      return i;
    }
    --r;
  }
  // Reached only when fewer bits are clear than notAsked claimed. The count has already gone down,
  // so repeated picks still lead to a fresh cycle.
  plat::MemUnlock(t.used);
  CodeBox(wnd, kSitePickLost, base::LERR_PROGRAM);
  return engine::RandomGet(t.count);
}

bool QuizQuestionGet(int32_t index, uint8_t* answer, char* text, size_t textSize) {
  const auto& t = g_quizTable;
  if (index < 0 || index >= t.count || !t.records) return false;
  const auto* recs = static_cast<const QuizRecord*>(plat::MemLock(t.records));
  if (!recs) return false;
  // Copied out so that the record lock ends before the pool is locked.
  const QuizRecord rec = recs[index];
  plat::MemUnlock(t.records);
  // Set before the text is fetched, so it may be filled even when the call returns false.
  if (answer) *answer = rec.answer;
  if (text && textSize) {
    text[0] = '\0';
    if (rec.offset >= t.poolUsed || !t.pool) return false;
    const auto* p = static_cast<const char*>(plat::MemLock(t.pool));
    if (!p) return false;
    // Bounded by the used part of the pool, so the scan cannot leave it even without a NUL.
    const size_t len = strnlen(p + rec.offset, t.poolUsed - rec.offset);
    const std::string s(p + rec.offset, len);
    plat::MemUnlock(t.pool);
    base::StrCopyN(text, s.c_str(), textSize);
  }
  return true;
}

}  // namespace game
