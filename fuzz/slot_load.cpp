// The slot-file reader over any bytes: either the input as a whole file, or
// the input as the blocks behind a sound body whose two offsets come from its
// first bytes. Whatever is taken keeps the bounds (45 entries, one region,
// whole records) and writes back out as the same blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/globalmem.h"
#include "game/core/backlogring.h"
#include "game/save/saveslot.h"
#include "platform/memory.h"

namespace {

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Copies the bytes into a new movable block that the caller must free. An empty vector gives
// handle 0, which GlobalFreeAll leaves alone, so the clean-up needs no test.
plat::MemHandle Block(const std::vector<uint8_t>& b) {
  if (b.empty()) return 0;
  plat::MemHandle h = plat::MemAlloc(plat::MEM_MOVEABLE, b.size());
  if (!h) std::abort();
  std::memcpy(plat::MemLock(h), b.data(), b.size());
  plat::MemUnlock(h);
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace game;
  // The built-up branch reads data[0] to data[4] as selectors and takes the blocks from data + 5,
  // so nine bytes leave at least four for them.
  if (size < 9) return 0;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file.assign(data + 1, data + size);
  } else {
    file.assign(kSaveBodySize, 0);
    SaveBody body{};
    std::vector<uint8_t> ignored;
    BacklogRing empty;
    SlotFileImage(body, data[0] % 30, {}, empty, ignored);
    std::memcpy(file.data(), body.data(), kSaveBodySize);
    // An even selector byte leaves the offset 0. An odd one points at or just behind the body:
    // data[1] = 3 and data[2] = 18 give kSaveBodySize + 2.
    const uint32_t textAt = data[1] & 1 ? kSaveBodySize + (data[2] % 16) : 0;
    const uint32_t backAt = data[3] & 1 ? kSaveBodySize + (data[4] % 64) : 0;
    Put32(file.data() + kBodyFlags, SBF_TEXT);
    Put32(file.data() + kBodyTextOffset, textAt);
    Put32(file.data() + kBodyBacklogOffset, backAt);
    // Computed after the flag and offset writes, so the sum matches the patched body that
    // SlotBodyCheck gets.
    Put32(file.data() + kBodySum, SaveWordSum(file.data(), kBodySum));
    file.insert(file.end(), data + 5, data + size);
  }
  // A refusal here or by the first SlotBlocksRead is a normal end. From then on a mismatch aborts,
  // because accepted blocks must survive the round trip.
  if (SlotBodyCheck(file) != 0) return 0;
  SlotBlocks blocks;
  if (SlotBlocksRead(file, true, blocks) != 0) return 0;
  if (blocks.entries.size() > static_cast<size_t>(kBacklogEntries) || blocks.textRecs.size() % 12) std::abort();
  BacklogRing ring;
  for (size_t i = 0; i < blocks.entries.size(); ++i) {
    const SlotBacklogRec& r = blocks.entries[i];
    if (r.regionCount < 0 || r.regionCount > kVoiceRegionMax || r.chars.size() % 12 || r.names.size() % 12)
      std::abort();
    // The entry count was checked against kBacklogEntries above, which keeps this index inside the
    // ring.
    BacklogEntry& e = ring.entries[i];
    e.flags = BLE_SAVED;
    e.charCount = static_cast<int32_t>(r.chars.size() / 12);
    e.chars = Block(r.chars);
    e.nameCount = static_cast<int32_t>(r.names.size() / 12);
    e.nameChars = Block(r.names);
    e.regionCount = r.regionCount;
    if (r.regionCount) {
      for (int k = 0; k < 4; ++k) {
        int32_t v;
        std::memcpy(&v, r.region.data() + 4 * k, 4);
        (&e.region.rect.left)[k] = v;
      }
      std::memcpy(e.region.name.data(), r.region.data() + 16, e.region.name.size());
    }
  }
  // Entries without page records are not written again; the rest must read
  // back the same.
  SaveBody body{};
  std::memcpy(body.data(), file.data(), kSaveBodySize);
  std::vector<uint8_t> again;
  if (SlotFileImage(body, 0, blocks.text ? std::span<const uint8_t>(blocks.textRecs) : std::span<const uint8_t>(), ring,
                    again) != 0)
    std::abort();
  SlotBlocks back;
  if (SlotBlocksRead(again, blocks.text, back) != 0) std::abort();
  size_t k = 0;
  // k advances only for entries that have characters: with entries A, an empty one and B, back
  // must hold just A and B, and k ends at 2. The check after the loop catches surplus entries in
  // back.
  for (const SlotBacklogRec& r : blocks.entries) {
    if (r.chars.empty()) continue;
    if (k >= back.entries.size() || back.entries[k].chars != r.chars || back.entries[k].names != r.names ||
        back.entries[k].regionCount != r.regionCount)
      std::abort();
    ++k;
  }
  if (k != back.entries.size() || (blocks.text && !blocks.textRecs.empty() && back.textRecs != blocks.textRecs))
    std::abort();
  for (BacklogEntry& e : ring.entries) {
    base::GlobalFreeAll(e.chars);
    base::GlobalFreeAll(e.nameChars);
  }
  return 0;
}
