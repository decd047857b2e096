// The quiz question lists: comma-separated Shift-JIS question files loaded
// from the scenario data and appended to one question table, and the draw of
// the next question without repeats until every question has been asked.
//
// A question file holds one question a line: an id, three lines of question
// text (at most 64 bytes each), the answer (1 = true, anything else false),
// then anything up to the end of the line. The table lives until
// QuizTableReset (the game's start-up). Everything here runs on the scene
// thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "pack/archive.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace game {

constexpr int32_t kQuizMax = 5000;        // questions the table takes at most
constexpr int32_t kQuizTableStep = 50;    // records added when the table is full
constexpr uint32_t kQuizPoolStep = 1024;  // the text pool grows in these steps
constexpr size_t kQuizLineMax = 64;       // bytes of one line of question text
constexpr size_t kQuizFieldSize = 1024;   // the field buffer, NUL included
constexpr const char* kQuizExt = ".CSV";
constexpr const char* kQuizKind = "SCENARIO";
// The source name shown by the list's error boxes.
constexpr const char* kQuizSourcePath = "coralqz\\coralqz";

// One question: the answer byte (1 = true) and where its text starts in the
// pool. The text is the three lines, each followed by LF, then a NUL.
struct QuizRecord {
  uint8_t answer;
  uint32_t offset;
};

// The question table. records holds capacity QuizRecord entries, count of
// them used; pool holds poolUsed bytes of NUL-terminated texts in a block of
// poolSize bytes. The used-question bitmap covers usedCount questions, one
// bit each, bit 7 of the first byte for question 0; notAsked of them are
// still to be drawn in the current cycle. A zero handle means none yet.
struct QuizTableData {
  plat::MemHandle records;
  int32_t count;
  int32_t capacity;
  plat::MemHandle pool;
  uint32_t poolUsed;
  uint32_t poolSize;
  plat::MemHandle used;
  int32_t usedCount;
  int32_t notAsked;
};
// One group: empty from the program's start, filled by the quiz list command
// on the scene thread, emptied at the game's start-up by QuizTableReset.
// Read-only outside this module.
extern const QuizTableData& QuizTable;

// Frees the table, the pool and the bitmap: no questions. The game's start-up
// and tests; no other thread may run.
void QuizTableReset();

// Loads "<name>.CSV" from the scenario data (the executor's scenario archive
// set and loose folder) and appends its questions; 1 loaded, 0 failed (a
// missing file gets the loader's own box, every other failure a box here). A
// failed load adds nothing to the table.
int32_t QuizCsvLoad(plat::Hwnd wnd, const char* name);
// The same from a given set and loose folder (null = none).
int32_t QuizCsvLoadFrom(plat::Hwnd wnd, const char* name, pack::ArcSet* set, const char* looseFolder);
// Parses a whole question file held in memory and appends its questions, as
// QuizCsvLoad does after reading the file.
int32_t QuizCsvParse(plat::Hwnd wnd, std::span<const uint8_t> data);

// One field of a question file: the trimmed text and its NUL, and whether
// text had to be dropped because it did not fit the buffer (the field is then
// longer than any line may be).
struct QuizField {
  char text[kQuizFieldSize];
  size_t length;
  bool cut;
};
// Reads the field at data[pos]; pos moves past what the field consumed (a CR
// LF that ends it stays). True when the field is present: a byte was taken
// and the trimmed text is not empty.
bool QuizFieldRead(std::span<const uint8_t> data, size_t& pos, QuizField& out);

// Appends text and its NUL to the pool; *offset gets where it starts (-1 on
// failure). 1 added, 0 failed (after a box).
int32_t QuizTextAdd(plat::Hwnd wnd, const char* text, int32_t* offset);

// The index of the next question: every question once, in random order, then
// a new cycle. Without a bitmap, a random index below the count. -1 when the
// table is empty.
int32_t QuizQuestionPick(plat::Hwnd wnd);

// Reads question index of the table (record and text); false when there is
// no such question. The text is copied so the caller holds no lock.
bool QuizQuestionGet(int32_t index, uint8_t* answer, char* text, size_t textSize);

}  // namespace game
