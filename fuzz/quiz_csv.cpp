// The question-file reader over any bytes: fields never outgrow their buffer
// and always move the cursor on; a load keeps every question line within its
// limit, the table within its size, and a failed load adds nothing; the draw
// never leaves the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "game/core/quizlist.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/memory.h"

namespace {

void CheckFields(std::span<const uint8_t> data) {
  game::QuizField f;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t before = pos;
    const bool present = game::QuizFieldRead(data, pos, f);
    if (f.length >= game::kQuizFieldSize || f.text[f.length] != '\0' || present != (f.length > 0)) std::abort();
    if (pos > data.size()) std::abort();
    // Only a CR LF right at the cursor ends a field without consuming it.
    if (pos == before && !(data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n')) std::abort();
    if (pos == before) pos += 2;
  }
}

void CheckTable() {
  const auto& t = game::QuizTable;
  if (t.count < 0 || t.count > game::kQuizMax || t.count > t.capacity || t.poolUsed > t.poolSize) std::abort();
  if (t.usedCount != t.count || t.notAsked != t.count) std::abort();
  char text[1024];
  for (int32_t i = 0; i < t.count; ++i) {
    if (!game::QuizQuestionGet(i, nullptr, text, sizeof text)) std::abort();
    // Three lines of at most 64 bytes, each ended by LF (a NUL taken from
    // the file may end the text early).
    if (std::strlen(text) > 3 * (game::kQuizLineMax + 1)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    plat::BackendInstall(plat::HeadlessBackend());
    return true;
  }();
  (void)installed;
  const std::span<const uint8_t> bytes(data, size);
  CheckFields(bytes);

  game::QuizTableReset();
  const size_t live = plat::MemLiveCount();
  // Twice: the second load appends to the first, or adds nothing.
  for (int k = 0; k < 2; ++k) {
    const int32_t count = game::QuizTable.count;
    const uint32_t pool = game::QuizTable.poolUsed;
    if (!game::QuizCsvParse(0, bytes)) {
      // A load that stops part-way keeps the questions it read, never fewer.
      if (game::QuizTable.count < count || game::QuizTable.poolUsed < pool) std::abort();
      break;
    }
    CheckTable();
  }
  for (int32_t k = 0; k < 2 * game::QuizTable.count + 1 && k < 64; ++k) {
    const int32_t i = game::QuizQuestionPick(0);
    if (game::QuizTable.count == 0 ? i != -1 : (i < 0 || i >= game::QuizTable.count)) std::abort();
  }
  game::QuizTableReset();
  if (plat::MemLiveCount() > live) std::abort();
  plat::headless::BoxRecordsClear();  // the boxes of every run would pile up
  return 0;
}
