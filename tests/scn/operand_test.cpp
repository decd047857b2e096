// The operand stream, the operand kinds and the operand routines.
#include <thread>

#include "base/bytes.h"
#include "scn_fixture.h"
#include "support/testutil.h"

namespace scntest {
namespace {

using namespace scn;

// Adds two helpers for hand-made operand streams. Opcode 100 is not built in, so it goes to the
// callback, which records the decoded operands; Command() then fetches that one event.
class OperandTest : public VmTest {
 protected:
  // A file of one instruction (opcode 100 with `count` operands whose stream
  // is `stream`) followed by END; the stream is the code block's tail.
  std::vector<uint8_t> OneCommand(int32_t count, const std::vector<uint8_t>& stream, bool endAfter = true) {
    const uint32_t records = endAfter ? 2 : 1;
    // An instruction record is 16 bytes: the opcode at 0, the offset of its operand stream at 4
    // and the operand count in the single byte at 8, which limits it to 255.
    std::vector<uint8_t> code(records * 16, 0);
    base::Put32(code, 0, 100);
    base::Put32(code, 4, records * 16);
    code[8] = static_cast<uint8_t>(count);
    if (endAfter) {
      // END keeps a count of 0, so nothing is read at its stream offset.
      base::Put32(code, 16, 62);
      base::Put32(code, 20, records * 16);
    }
    // The stream is added without padding, so the code block ends with its last byte and a test
    // can make the decoder run out exactly there.
    code.insert(code.end(), stream.begin(), stream.end());
    return Pack(code, records);
  }
  Event Command() {
    auto cmds = world.Of(100);
    EXPECT_EQ(cmds.size(), 1u);
    // EXPECT does not stop the test, so an empty event is returned rather than indexing an empty
    // list.
    return cmds.empty() ? Event{} : cmds[0];
  }
};

TEST_F(OperandTest, ByteQueueSharesWordsAndWholeWordsFollow) {
  // desc 0x04, value 0x2A, desc 0x07 share word 1; the whole word is word 2.
  AddImage("MAIN", OneCommand(2, {0x04, 0x2A, 0x07, 0x00, 0x78, 0x56, 0x34, 0x12}));
  ASSERT_EQ(Run(), 1);
  Event e = Command();
  EXPECT_EQ(e.descs, (std::vector<uint8_t>{0x04, 0x07}));
  // The low four bits of a descriptor are the size code. Code 4 takes one byte from the queue;
  // code 7 takes the next whole word, low byte first, so 78 56 34 12 is 0x12345678.
  EXPECT_EQ(e.values, (std::vector<int32_t>{42, 0x12345678}));
}

TEST_F(OperandTest, SizeCodes) {
  // Queue words: [08 FE 09 34] [12 00 01 02] [06 01 02 03] [0A 01 02 03] [05 FF FF 00]
  AddImage("MAIN", OneCommand(8, {0x08, 0xFE, 0x09, 0x34, 0x12, 0x00, 0x01, 0x02, 0x06, 0x01,
                                  0x02, 0x03, 0x0A, 0x01, 0x02, 0x03, 0x05, 0xFF, 0xFF, 0x00}));
  ASSERT_EQ(Run(), 1);
  // Codes 0, 1 and 2 stand for 0, 1 and -1 and use no value bytes. Codes 4 to 6 take one to three
  // bytes and fill up with zeros; 8 to 10 do so with ones, which makes FE -2. The value 34 12
  // crosses from one queue word into the next. The last byte is padding.
  Event e = Command();
  EXPECT_EQ(e.values, (std::vector<int32_t>{-2, static_cast<int32_t>(0xFFFF1234u), 0, 1, -1, 0x030201,
                                            static_cast<int32_t>(0xFF030201u), 0xFFFF}));
}

TEST_F(OperandTest, StreamFailures) {
  struct Case {
    const char* what;
    int32_t count;
    std::vector<uint8_t> stream;
    int32_t error;
  } cases[] = {
      {"whole word past the code", 1, {0x07, 0, 0, 0}, SCNERR_PARAMRANGE},
      {"queue refill past the code", 3, {0x04, 0x01, 0x04, 0x01}, SCNERR_PARAMRANGE},
      {"size code 3", 1, {0x03, 0, 0, 0}, SCNERR_OPERAND},
      {"size code 11", 1, {0x0B, 0, 0, 0}, SCNERR_OPERAND},
      {"size code 15", 1, {0x6F, 0, 0, 0}, SCNERR_OPERAND},
  };
  for (const Case& c : cases) {
    // With no END record the stream follows the single record. In the refill row two operands use
    // up all four bytes, so the third needs a word that is not there.
    AddImage("MAIN", OneCommand(c.count, c.stream, false));
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(LastError(), c.error) << c.what;
    EXPECT_EQ(LastSite(), SCN_SITE_DECODE) << c.what;
    // Decoding fails before dispatch, so the callback does not see the command.
    EXPECT_TRUE(world.Of(100).empty()) << c.what;
  }
}

// A raw address is offset by the common-area size in 32 bits: a negative one
// lands in the common area. 255 operands of every kind decode and run.
TEST_F(OperandTest, RawAddressesAddTheCommonSizeIn32BitsAndEveryKindDecodes) {
  std::vector<uint8_t> stream;
  std::vector<int32_t> want;
  // Four descriptors fill one queue word and their four whole-word values follow it. 255 is 63
  // groups of four and one of three, whose missing descriptor is padded with 0.
  for (int first = 0; first < 255; first += 4) {
    const int n = std::min(4, 255 - first);
    for (int i = 0; i < 4; ++i) stream.push_back(i < n ? static_cast<uint8_t>((((first + i) % 16) << 4) | 7) : 0);
    for (int i = 0; i < n; ++i) {
      // Kind 2, the raw address, gets 0xFFFFFFF0, which is -16. Adding 64 wraps to 48, inside the
      // common area; the other kinds keep their 0.
      const bool addr = (first + i) % 16 == 2;
      const uint32_t v = addr ? 0xFFFFFFF0u : 0;
      for (int b = 0; b < 4; ++b) stream.push_back(static_cast<uint8_t>(v >> (8 * b)));
      want.push_back(addr ? static_cast<int32_t>(v + common) : 0);
    }
  }
  AddImage("MAIN", OneCommand(255, stream));
  ASSERT_EQ(Run(), 1) << LastError();
  Event e = Command();
  ASSERT_EQ(e.values.size(), 255u);
  EXPECT_EQ(e.values, want);
  EXPECT_EQ(e.values[2], static_cast<int32_t>(common) - 16);
}

// The kind is the high half of the descriptor and the size code the low half: 300 needs two bytes,
// so kind 0xE0 gives 0xE5. Negative numbers drop leading FF bytes: -256 is FFFFFF00 and keeps one
// byte, -257 is FFFFFEFF and keeps two. -16777217 has FE on top and needs the whole word. A
// label's value is its instruction index, here 1.
TEST_F(OperandTest, AssemblerPicksTheShortestSizeCode) {
  struct Case {
    const char* text;
    uint8_t desc;
    int32_t value;
  } cases[] = {
      {"0", 0x00, 0},
      {"1", 0x01, 1},
      {"-1", 0x02, -1},
      {"255", 0x04, 255},
      {"256", 0x05, 256},
      {"0x10000", 0x06, 0x10000},
      {"0x1000000", 0x07, 0x1000000},
      {"-2", 0x08, -2},
      {"-256", 0x08, -256},
      {"-257", 0x09, -257},
      {"0xFFFF1234", 0x09, static_cast<int32_t>(0xFFFF1234u)},
      {"-65537", 0x0A, -65537},
      {"-16777217", 0x07, -16777217},
      {"r7", 0x34, 7},
      {"byte[3]", 0x54, 3},
      {"cword[[2]]", 0xB4, 2},
      {"bit![0]", 0xC0, 0},
      {"kind(0xE0, 300)", 0xE5, 300},
      {"@target", 0x11, 1},
  };
  for (const Case& c : cases) {
    Add("MAIN", std::string("100 ") + c.text + "\ntarget: END\n");
    ASSERT_EQ(Run(), 1) << c.text;
    Event e = Command();
    ASSERT_EQ(e.descs.size(), 1u) << c.text;
    EXPECT_EQ(e.descs[0], c.desc) << c.text;
    EXPECT_EQ(e.values[0], c.value) << c.text;
  }
}

TEST_F(OperandTest, DataAddressCountsFromTheFilesOwnData) {
  Add("MAIN", "v: .word 1\nw: .word 2\n100 &v, &w, \"S\"\nEND\n");
  ASSERT_EQ(Run(), 1);
  // v and w are 0 and 4 in the file's own data, and the literal follows at 8. Each moves up by the
  // 64 common bytes.
  EXPECT_EQ(Command().values, (std::vector<int32_t>{64, 68, 72}));
}

TEST_F(OperandTest, VariableKindsReadAndWrite) {
  // Master common area of 64 bytes, between runs the data area.
  uint8_t* d = ScnDataArea();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ScnDataAreaSize(), 64u);
  d[1] = 0x02;                                    // bit 9
  d[4] = 0xFF;                                    // byte variable 4
  base::Put32(d + 8, static_cast<uint32_t>(-5));  // word 2
  base::Put32(d + 12, 3);                         // word 3 = 3: indirect index
  base::Put32(d + 16, 40);                        // word 4: a byte offset for pointers
  struct Case {
    uint8_t desc;
    int32_t value;
    int32_t want;
  } cases[] = {
      {0x44, 9, 1}, {0x44, 8, 0},  {0x54, 4, -1}, {0x64, 2, -5},  {0x74, 2, 0}, {0x84, 3, 0},   {0x94, 3, 0},
      {0xA4, 3, 3}, {0xE4, 2, -5}, {0xF4, 2, 0},  {0x04, 77, 77}, {0x14, 5, 5}, {0x24, 70, 70},
  };
  // Bytes read signed, so 0xFF is -1, and a cword shows -5 as 0. The indirect kinds take their
  // index from word 3, which holds 3: bit 3 and byte 3 are 0, word 3 is 3. Numbers, labels and
  // addresses give their own value, and 70 passes although it lies past the data area.
  for (const Case& c : cases) {
    ScnOperand op{c.desc, c.value, 0};
    int32_t v = 12345;
    EXPECT_EQ(ScnOperandGet(&v, &op), 1) << std::hex << int(c.desc);
    EXPECT_EQ(v, c.want) << std::hex << int(c.desc);
  }
  // Stores.
  ScnOperand clamp{0x74, 5, 0};
  EXPECT_EQ(ScnOperandSet(0, &clamp, -5), 1);
  EXPECT_EQ(base::Get32(d + 20), 0u);
  ScnOperand byte{0x54, 6, 0};
  EXPECT_EQ(ScnOperandSet(0, &byte, 0x1234), 1);
  EXPECT_EQ(d[6], 0x34);
  EXPECT_EQ(d[7], 0x00);
  ScnOperand bit{0x44, 58, 0};  // bit 2 of byte 7
  // A bit store keeps the lowest bit of the value: 3 sets the bit and 2 clears it.
  EXPECT_EQ(ScnOperandSet(0, &bit, 3), 1);
  EXPECT_EQ(d[7], 0x04);
  EXPECT_EQ(ScnOperandSet(0, &bit, 2), 1);
  EXPECT_EQ(d[7], 0x00);
  ScnOperand ind{0xA4, 3, 0};  // word 3 holds 3: word 3 itself
  // The index is read before the store, which then overwrites the very word that held it.
  EXPECT_EQ(ScnOperandSet(0, &ind, 9), 1);
  EXPECT_EQ(base::Get32(d + 12), 9u);
  ScnOperand reg{0x34, 255, 0};
  EXPECT_EQ(ScnOperandSet(0, &reg, 17), 1);
  EXPECT_EQ(ScnRegisters()[255], 17);
  for (uint8_t k : {0x00, 0x10, 0x20}) {
    ScnOperand op{k, 1, 0};
    EXPECT_EQ(ScnOperandSet(0, &op, 1), 0);
    EXPECT_EQ(ScnLastError(), SCNERR_COMBINATION);
  }
}

// Kind 0xE0 is a word whose first store is reported. That store turns the row into the plain kind
// 0x60, so an instruction that stores twice through one operand reports once; the event already
// shows the plain kind.
TEST_F(OperandTest, NotificationIsSentOnceAndTheRowBecomesPlain) {
  ScnOperand row{0xE4, 3, 0};
  world.events.clear();
  EXPECT_EQ(ScnOperandSet(0, &row, 7), 1);
  EXPECT_EQ(row.desc, 0x64);
  EXPECT_EQ(ScnOperandSet(0, &row, 8), 1);
  auto writes = world.Of(SCN_CB_WRITE);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].descs[0], 0x64);
  EXPECT_EQ(writes[0].values[0], 3);
  EXPECT_EQ(base::Get32(ScnDataArea() + 12), 8u);
}

// The index has to be checked before it is scaled: 0x40000000 times 4 wraps to 0 and would hit
// word 0. The area ends at word 16, byte 64 and bit 512. The same holds for an index read from
// word 1 by an indirect kind.
TEST_F(OperandTest, OutOfRangeIndexesNeverWrapIntoOtherVariables) {
  uint8_t* d = ScnDataArea();
  std::memset(d, 0, 64);
  base::Put32(d + 4, 0x40000000u);  // word 1: an index that wraps to 0 when multiplied by 4
  struct Case {
    uint8_t desc;
    int32_t value;
    int32_t error;
  } cases[] = {
      {0x67, 0x40000000, SCNERR_DATARANGE}, {0x67, 16, SCNERR_DATARANGE}, {0x57, 64, SCNERR_DATARANGE},
      {0x47, 512, SCNERR_DATARANGE},        {0x47, -1, SCNERR_DATARANGE}, {0xA4, 1, SCNERR_DATARANGE},
      {0xA7, 0x40000000, SCNERR_DATARANGE}, {0x34, 256, SCNERR_REGRANGE}, {0x37, -1, SCNERR_REGRANGE},
  };
  for (const Case& c : cases) {
    ScnOperand op{c.desc, c.value, 0};
    int32_t v;
    EXPECT_EQ(ScnOperandGet(&v, &op), 0) << std::hex << int(c.desc) << " " << c.value;
    EXPECT_EQ(ScnLastError(), c.error);
    EXPECT_EQ(ScnOperandSet(0, &op, 99), 0);
    EXPECT_EQ(ScnLastError(), c.error);
  }
  // A wrapped store would have left 99 in word 0.
  EXPECT_EQ(base::Get32(d + 0), 0u);
  EXPECT_EQ(base::Get32(d + 4), 0x40000000u);
}

TEST_F(OperandTest, Pointers) {
  uint8_t* d = ScnDataArea();
  base::Put32(d + 16, 40);                         // word 4 = byte offset 40
  base::Put32(d + 20, 4);                          // word 5 = 4: indirect to word 4
  base::Put32(d + 24, static_cast<uint32_t>(-8));  // word 6 negative offset
  // Word 7 points to word 6, which holds -8. Read as a cword it is clamped to offset 0; read as a
  // word it is out of range.
  base::Put32(d + 28, 6);
  base::Put32(d + 32, 64);  // word 8 = an offset at the end
  struct Case {
    uint8_t desc;
    int32_t value;
    ptrdiff_t want;  // offset, or -1 for null
    int32_t error;
  } cases[] = {
      {0x24, 10, 10, 0},
      {0x24, 64, -1, SCNERR_DATARANGE},
      {0x64, 4, 40, 0},
      {0x74, 4, 40, 0},
      {0xE4, 4, 40, 0},
      {0xF4, 4, 40, 0},
      {0xA4, 5, 40, 0},
      {0xB4, 7, 0, 0},
      {0xA4, 7, -1, SCNERR_DATARANGE},
      {0x64, 8, -1, SCNERR_DATARANGE},
      {0x04, 1, -1, SCNERR_ADDRESS},
      {0x14, 1, -1, SCNERR_ADDRESS},
      {0x34, 1, -1, SCNERR_ADDRESS},
      {0x44, 1, -1, SCNERR_ADDRESS},
      {0x54, 1, -1, SCNERR_ADDRESS},
      {0x84, 1, -1, SCNERR_ADDRESS},
      {0x94, 1, -1, SCNERR_ADDRESS},
      {0xC4, 1, -1, SCNERR_OPERAND},
      {0xD4, 1, -1, SCNERR_OPERAND},
  };
  for (const Case& c : cases) {
    ScnOperand op{c.desc, c.value, 0};
    // A word variable holds the byte offset to point at, so word 4 gives d + 40, and word 5 gets
    // there through one more step. Offset 64 is refused, since a pointer must have at least one
    // byte of data behind it.
    void* p = ScnOperandPtr(&op);
    if (c.want < 0) {
      EXPECT_EQ(p, nullptr) << std::hex << int(c.desc);
      EXPECT_EQ(ScnLastError(), c.error) << std::hex << int(c.desc);
    } else {
      EXPECT_EQ(p, d + c.want) << std::hex << int(c.desc);
    }
  }
  // The raw-address form carries a full pointer beside the value.
  char text[] = "raw";
  ScnOperand raw{static_cast<uint8_t>(SCN_OP_ADDR | SCN_SIZE_RAWPTR), 0, reinterpret_cast<intptr_t>(text)};
  EXPECT_EQ(ScnOperandPtr(&raw), text);
  char out[8];
  EXPECT_EQ(ScnOperandStr(&raw, out, sizeof out), 1);
  EXPECT_STREQ(out, "raw");
  ScnOperand rawNull{static_cast<uint8_t>(SCN_OP_ADDR | SCN_SIZE_RAWPTR), 0, 0};
  ScnDispatch(0, SCNOP_NOP, 0, nullptr, nullptr);  // clears the last error
  EXPECT_EQ(ScnOperandStr(&rawNull, out, sizeof out), 0);
  EXPECT_EQ(ScnLastError(), SCNERR_ADDRESS);

  // The byte count runs to the end of the area and is 0 for a pointer outside it.
  EXPECT_EQ(ScnDataAvail(d + 60), 4u);
  EXPECT_EQ(ScnDataAvail(d + 64), 0u);
  EXPECT_EQ(ScnDataAvail(text), 0u);
  EXPECT_EQ(ScnDataPtr(63), d + 63);
  EXPECT_EQ(ScnDataPtr(64), nullptr);
  EXPECT_EQ(ScnDataPtr(0xFFFFFFFFu), nullptr);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(ScnOperandIsVar(static_cast<uint8_t>(k << 4)), k >= 3 ? 1 : 0);
}

TEST_F(OperandTest, StringsEndInsideTheDataArea) {
  uint8_t* d = ScnDataArea();
  std::memset(d, 'A', 64);
  d[50] = 0;
  char out[16];
  ScnOperand op{0x24, 45, 0};
  EXPECT_EQ(ScnOperandStr(&op, out, sizeof out), 1);
  EXPECT_STREQ(out, "AAAAA");
  ScnOperand tail{0x24, 51, 0};  // no NUL before the end
  // The 13 bytes from 51 to 63 would fit into out, so the failure comes from the missing NUL and
  // not from the buffer size.
  EXPECT_EQ(ScnOperandStr(&tail, out, sizeof out), 0);
  EXPECT_EQ(ScnLastError(), SCNERR_DATARANGE);
  // Cut at a whole Shift-JIS character.
  const std::string sj = qztest::Sjis("あいう");
  std::memcpy(d, sj.c_str(), sj.size() + 1);
  ScnOperand s0{0x24, 0, 0};
  char small[6];
  // Each character takes two bytes. small has room for five and the NUL, but a fifth byte would be
  // half of the third character, so the copy stops at four.
  EXPECT_EQ(ScnOperandStr(&s0, small, sizeof small), 1);
  EXPECT_EQ(std::string(small), sj.substr(0, 4));
}

TEST_F(OperandTest, DispatchAndRequestCodesInFiles) {
  world.events.clear();
  EXPECT_EQ(ScnDispatch(0, SCNOP_NOP, 0, nullptr, nullptr), 1);
  // NOP is handled inside the VM, whereas opcode 100 below goes out to the callback.
  EXPECT_TRUE(world.events.empty());
  EXPECT_EQ(ScnDispatch(0, 100, 0, nullptr, ScnRegisters()), 1);
  EXPECT_EQ(world.Of(100).size(), 1u);
  // An instruction whose opcode is a request code does nothing and never
  // reaches the callback as a request.
  Add("MAIN", "0x1000003 1, 2\n0x1000000\n0x1000007\nEND 5\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(result, 5);
  EXPECT_TRUE(world.Of(SCN_CB_LOAD).size() == 1u);
  EXPECT_TRUE(world.Of(SCN_CB_ERROR).empty());
  EXPECT_EQ(world.Of(0x1000007).size(), 1u);
}

// A plain TEST, because the texts need no running VM. Unknown codes get a fallback text with the
// number in it, negative ones included.
TEST(ScnErrorTextTest, TextsAndPerThreadFallback) {
  EXPECT_EQ(std::string(ScnErrorText(SCNERR_NONE)), qztest::Sjis("シナリオデコーダーの内部エラーはありません。"));
  EXPECT_EQ(std::string(ScnErrorText(SCNERR_NOINIT)), base::ErrorText(base::LERR_NOINIT));
  EXPECT_EQ(std::string(ScnErrorText(SCNERR_RESOURCE)), base::ErrorText(base::LERR_RESOURCE));
  EXPECT_EQ(std::string(ScnErrorText(SCNERR_NODATA)), qztest::Sjis("※データ領域が失われています"));
  EXPECT_EQ(std::string(ScnErrorText(32)), qztest::Sjis("※エラーメッセージがありません。[32]"));
  EXPECT_EQ(std::string(ScnErrorText(-4)), qztest::Sjis("※エラーメッセージがありません。[-4]"));
  const char* mine = ScnErrorText(777);
  std::string other;
  std::thread t([&] {
    const char* p = ScnErrorText(888);
    // The text is copied while the thread still runs, because its own buffer may go when it ends.
    other = p;
    EXPECT_NE(p, mine);
  });
  t.join();
  // The pointer from before the thread must still show 777, which a buffer shared between threads
  // would have replaced with 888.
  EXPECT_EQ(std::string(mine), qztest::Sjis("※エラーメッセージがありません。[777]"));
  EXPECT_EQ(other, qztest::Sjis("※エラーメッセージがありません。[888]"));
}

}  // namespace
}  // namespace scntest
