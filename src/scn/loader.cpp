// The VM's creation, the loading of scenario files into frames and the
// selection of the current file.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "scn/vm.h"

namespace scn {
namespace vm {

// The one VM state, shared by every function here and created on first use.
State& S() {
  static State s;
  return s;
}

// Unpacks a stored frame: thirteen 32-bit fields, 52 bytes, then the name. The order of the list
// is the stored layout, so it must stay the same as in FrameWrite; pc, for example, is at offset 4
// and instrCount at 48.
void FrameRead(const uint8_t* p, ScnFrame& f) {
  uint32_t* fields[] = {&f.flags,        &f.pc,           &f.code,      &f.codeSize,    &f.data,
                        &f.dataSize,     &f.debug,        &f.debugSize, &f.fileTimeLow, &f.fileTimeHigh,
                        &f.versionMajor, &f.versionMinor, &f.instrCount};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = base::Get32(p + 4 * i);
  std::memcpy(f.name, p + 52, SCN_NAME_SIZE);
}

void FrameWrite(uint8_t* p, const ScnFrame& f) {
  const uint32_t fields[] = {f.flags,        f.pc,           f.code,      f.codeSize,    f.data,
                             f.dataSize,     f.debug,        f.debugSize, f.fileTimeLow, f.fileTimeHigh,
                             f.versionMajor, f.versionMinor, f.instrCount};
  for (size_t i = 0; i < std::size(fields); ++i) base::Put32(p + 4 * i, fields[i]);
  std::memcpy(p + 52, f.name, SCN_NAME_SIZE);
}

StackHeader* StackLock() { return static_cast<StackHeader*>(plat::MemLock(S().stack)); }
void StackUnlock() { plat::MemUnlock(S().stack); }

// Without a callback the answer is 0, which callers that need success take as a failure.
int32_t Callback(intptr_t ctx, int32_t code, int32_t count, void* record, int32_t* regs) {
  ScnCallbackProc cb = S().callback;
  if (!cb) return 0;
  return cb(ctx, code, count, ScnRequestArg(record), regs);
}

// Saves the common data, the first commonSize bytes of the current data area, into the master
// block, from which the next selected file gets it. With no data area there is nothing to save,
// and that counts as success.
int32_t CommonWriteBack() {
  State& s = S();
  if (!s.dataArea) return 1;
  void* master = plat::MemLock(s.master);
  if (!master) return Fail(SCNERR_MEMLOCK);
  // When no file is loaded the two are the same block, and copying it onto itself is skipped.
  if (master != s.dataArea && s.dataSize >= s.commonSize) std::memcpy(master, s.dataArea, s.commonSize);
  plat::MemUnlock(s.master);
  return 1;
}

// Leaves the master block locked on success, as ScnInit does; ScnFileCall unlocks it when the next
// file is entered.
int32_t MasterAsDataArea() {
  State& s = S();
  void* master = plat::MemLock(s.master);
  if (!master) {
    s.dataArea = nullptr;
    s.dataSize = 0;
    return Fail(SCNERR_MEMLOCK);
  }
  s.dataArea = static_cast<uint8_t*>(master);
  s.dataSize = s.commonSize;
  return 1;
}

// Forgets the current file's code, names and debug data. The data area and the position are left
// to the caller.
void ViewClear() {
  State& s = S();
  s.code = nullptr;
  s.codeSize = 0;
  s.instrCount = 0;
  s.fileName[0] = 0;
  s.sourceName[0] = 0;
  s.sourceLine = -1;
  s.fileTimeLow = s.fileTimeHigh = 0;
  s.debug = nullptr;
  s.debugSize = 0;
  s.lastDebugIndex = -1;
}

}  // namespace vm

using namespace vm;

// Also run by ScnInit when it fails halfway, so any of the handles may still be empty.
void ScnTerm() {
  State& s = S();
  plat::MutexDestroy(s.mutex);
  s.mutex = nullptr;
  ScnGlobalFreeAll(s.stack);
  ScnGlobalFreeAll(s.master);
  s.stack = s.master = 0;
  s.dataArea = nullptr;
  s.dataSize = 0;
  s.code = nullptr;
  s.callback = nullptr;
  s.initialised = false;
}

// Starts the VM with zeroed common data and an empty stack. An earlier instance is ended first.
int32_t ScnInit(int32_t isaVersion, uint32_t commonSize, uint32_t maxDepth, ScnCallbackProc callback) {
  ClearError();
  State& s = S();
  if (s.initialised) ScnTerm();
  s.mutex = nullptr;
  s.master = s.stack = 0;

  // The mutex is created owned by this thread, so it is released before ScnTerm destroys it.
  auto fail = [&](ScnError e) {
    SetError(e);
    if (s.mutex) plat::MutexRelease(s.mutex);
    ScnTerm();
    return 0;
  };

  // The stack size must be storable in its own 32-bit size field.
  uint64_t stackSize = ScnStackSize(maxDepth);
  if (maxDepth > 0x7FFFFFF || stackSize > 0xFFFFFFFFu) return fail(SCNERR_NOMEMORY);

  s.mutex = plat::MutexCreate(true);
  if (!s.mutex) return fail(SCNERR_RESOURCE);
  s.master = plat::MemAlloc(plat::MEM_MOVEABLE, commonSize);
  s.stack = plat::MemAlloc(plat::MEM_MOVEABLE, static_cast<size_t>(stackSize));
  if (!s.master || !s.stack) return fail(SCNERR_NOMEMORY);

  // Stays locked after success, because the master block serves as the data area until a file is
  // entered.
  void* master = plat::MemLock(s.master);
  if (!master) return fail(SCNERR_MEMLOCK);
  std::memset(master, 0, commonSize);
  StackHeader* h = StackLock();
  if (!h) return fail(SCNERR_MEMLOCK);
  std::memset(h, 0, static_cast<size_t>(stackSize));
  h->size = static_cast<uint32_t>(stackSize);
  // -1 means no file; the first one takes frame 0.
  h->top = -1;
  h->maxDepth = static_cast<int32_t>(maxDepth);
  StackUnlock();

  s.callback = callback;
  s.commonSize = commonSize;
  s.dataArea = static_cast<uint8_t*>(master);
  s.dataSize = commonSize;
  ViewClear();
  plat::MutexRelease(s.mutex);
  s.isaVersion = isaVersion;
  s.pc = s.lastPc = -1;
  s.endFlag = false;
  s.endValue = -1;
  // Set last, so the calls that test it refuse to run on a half-built state.
  s.initialised = true;
  return 1;
}

uint32_t ScnGetCommonSize() { return S().commonSize; }
int32_t ScnIsReady() { return S().initialised ? 1 : 0; }

// With zero 0 the name, position and file time survive for a reload; with 1 the frame becomes
// empty. The handles are cleared either way, so a second call does not free the same blocks again.
void ScnFrameFree(ScnFrame* frame, int32_t zero) {
  if (!frame) return;
  ScnGlobalFreeAll(frame->code);
  ScnGlobalFreeAll(frame->data);
  ScnGlobalFreeAll(frame->debug);
  frame->code = frame->data = frame->debug = 0;
  if (zero) std::memset(frame, 0, sizeof *frame);
}

namespace {

// The header fields of a compiled file.
struct Header {
  uint32_t flags, entry, codeOffset, codeSize, dataOffset, dataSize, labelOffset, labelCount, debugOffset, debugSize,
      instrCount, isaVersion;
};

// True when [offset, offset + size) lies inside an image of imageSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t imageSize) {
  // Written as a subtraction so that no sum can overflow. Offset 90 with size 20 in an image of
  // 100 fails, as only 10 bytes are left.
  return offset <= imageSize && size <= imageSize - offset;
}

// The checks the file format leaves to us: every block inside the image,
// the instruction records inside the code block, label names terminated.
bool HeaderSound(const Header& h, const uint8_t* img, uint64_t imageSize, bool wantDebug) {
  if (!Inside(h.codeOffset, h.codeSize, imageSize)) return false;
  if (!Inside(h.dataOffset, h.dataSize, imageSize)) return false;
  // Multiplied in 64 bits, so a huge count cannot wrap to a small size and pass.
  if (static_cast<uint64_t>(h.instrCount) * SCN_INSTR_SIZE > h.codeSize) return false;
  // The table must be known to lie inside the image before its rows are read below.
  if (!Inside(h.labelOffset, static_cast<uint64_t>(h.labelCount) * SCN_LABEL_SIZE, imageSize)) return false;
  for (uint32_t i = 0; i < h.labelCount; ++i) {
    const uint8_t* row = img + h.labelOffset + static_cast<uint64_t>(i) * SCN_LABEL_SIZE;
    // ScnFileLoad compares these names with strcmp, which would run past a row without a
    // terminator.
    if (!std::memchr(row, 0, SCN_LABEL_NAME)) return false;
  }
  if (wantDebug && !Inside(h.debugOffset, h.debugSize, imageSize)) return false;
  return true;
}

}  // namespace

// Gets a file's image from the callback, checks it and copies its parts into blocks owned by the
// frame. Mode 1 reloads the file a frame already names and keeps its position; otherwise the
// position comes from the label or the header's entry. The frame's old blocks are freed first,
// even if the load then fails.
int32_t ScnFileLoad(intptr_t ctx, const char* name, ScnFrame* frame, int32_t mode, const char* label) {
  ClearError();
  State& s = S();
  if (!s.initialised) return Fail(SCNERR_NOINIT);
  if (!frame) return Fail(SCNERR_PROGRAM);

  ScnLoadRequest req{};
  if (mode == 1) {
    ScnFrameFree(frame, 0);
    ScnStrCopyN(req.name, frame->name, sizeof req.name);
  } else {
    ScnFrameFree(frame, 1);
    ScnStrCopyN(req.name, name ? name : "", sizeof req.name);
  }

  if (Callback(ctx, SCN_CB_LOAD, 0, &req, nullptr) != 1) return Fail(SCNERR_NOFILE);
  // The callback may have rewritten the name, so its end is enforced again.
  req.name[sizeof req.name - 1] = 0;

  plat::MemHandle code = 0, data = 0, debug = 0;
  // Captures the handles by reference, so it frees whatever has been allocated by the time it is
  // called.
  auto fail = [&](ScnError e) {
    ScnGlobalFreeAll(code);
    ScnGlobalFreeAll(data);
    ScnGlobalFreeAll(debug);
    ScnGlobalFreeAll(req.image);
    return Fail(e);
  };

  // The saved position belongs to the old contents, so a file with another write time cannot be
  // resumed.
  if (mode == 1 && (req.fileTimeLow != frame->fileTimeLow || req.fileTimeHigh != frame->fileTimeHigh))
    return fail(SCNERR_UPDATED);

  const uint8_t* img = static_cast<const uint8_t*>(plat::MemLock(req.image));
  if (!img) return fail(SCNERR_MEMLOCK);
  const uint64_t imageSize = plat::MemSize(req.image);
  // The size is tested first, so that the comparison does not read past a very short image.
  if (imageSize < 8 || std::memcmp(img, "MELK_SCN", 8) != 0) return fail(SCNERR_BADFILE);
  if (imageSize < SCN_HEADER_SIZE) return fail(SCNERR_BADFILE);
  if (img[10] - '0' != 2 || img[12] - '0' != 0) return fail(SCNERR_VERSION);

  Header h;
  uint32_t* fields[] = {&h.flags,       &h.entry,      &h.codeOffset,  &h.codeSize,  &h.dataOffset, &h.dataSize,
                        &h.labelOffset, &h.labelCount, &h.debugOffset, &h.debugSize, &h.instrCount, &h.isaVersion};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = base::Get32(img + 16 + 4 * i);

  const int32_t fileIsa = static_cast<int32_t>(h.isaVersion);
  // -1 on either side accepts any instruction set.
  if (fileIsa != s.isaVersion && fileIsa != -1 && s.isaVersion != -1) return fail(SCNERR_ISAVERSION);
  if (mode == 1 && (frame->versionMajor != 2 || frame->versionMinor != 0)) return fail(SCNERR_UPDATED);

  const bool wantDebug = (h.flags & SCN_FLAG_DEBUG) && h.debugSize != 0 && h.debugOffset != 0xFFFFFFFFu;
  if (!HeaderSound(h, img, imageSize, wantDebug)) return fail(SCNERR_BADFILE);
  // The block holds the common data first and the file's own data after it: with 0x1000 common
  // bytes and 0x200 in the file it is 0x1200 long. The sum is made in 64 bits and must fit the
  // frame's 32-bit size.
  const uint64_t dataTotal = static_cast<uint64_t>(s.commonSize) + h.dataSize;
  if (dataTotal > 0xFFFFFFFFu) return fail(SCNERR_BADFILE);

  code = plat::MemAlloc(plat::MEM_MOVEABLE, h.codeSize);
  data = plat::MemAlloc(plat::MEM_MOVEABLE, static_cast<size_t>(dataTotal));
  if (!code || !data) return fail(SCNERR_NOMEMORY);
  uint8_t* codeP = static_cast<uint8_t*>(plat::MemLock(code));
  uint8_t* dataP = static_cast<uint8_t*>(plat::MemLock(data));
  if (!codeP || !dataP) return fail(SCNERR_MEMLOCK);
  std::memset(dataP, 0, static_cast<size_t>(dataTotal));

  uint32_t pc = frame->pc;
  if (mode != 1) {
    if (!label) {
      // All ones means the file has no default entry and can only be entered by a label.
      if (h.entry == 0xFFFFFFFFu) return fail(SCNERR_NOENTRY);
      pc = h.entry;
    } else {
      bool found = false;
      // Stops at the first match, so of two equal labels the earlier one counts.
      for (uint32_t i = 0; i < h.labelCount && !found; ++i) {
        const uint8_t* row = img + h.labelOffset + static_cast<uint64_t>(i) * SCN_LABEL_SIZE;
        if (std::strcmp(reinterpret_cast<const char*>(row), label) == 0) {
          pc = base::Get32(row + SCN_LABEL_NAME);
          found = true;
        }
      }
      if (!found) return fail(SCNERR_NOLABEL);
    }
  }

  std::memcpy(codeP, img + h.codeOffset, h.codeSize);
  std::memcpy(dataP + s.commonSize, img + h.dataOffset, h.dataSize);
  plat::MemUnlock(code);
  plat::MemUnlock(data);

  if (wantDebug) {
    // Fixed, because ScnFrameSelect goes on using the address after unlocking the block.
    debug = plat::MemAlloc(plat::MEM_FIXED, h.debugSize);
    void* p = plat::MemLock(debug);
    if (!p) return fail(debug ? SCNERR_MEMLOCK : SCNERR_NOMEMORY);
    std::memcpy(p, img + h.debugOffset, h.debugSize);
    plat::MemUnlock(debug);
  }

  // The frame is filled only now that nothing can fail any more.
  frame->flags = h.flags;
  frame->pc = pc;
  frame->code = code;
  frame->codeSize = h.codeSize;
  frame->data = data;
  frame->dataSize = static_cast<uint32_t>(dataTotal);
  frame->debug = debug;
  frame->debugSize = debug ? h.debugSize : 0;
  frame->instrCount = h.instrCount;
  if (mode != 1) {
    frame->fileTimeLow = req.fileTimeLow;
    frame->fileTimeHigh = req.fileTimeHigh;
    frame->versionMajor = 2;
    frame->versionMinor = 0;
    // Keeps the name as the callback left it, so a reload asks for that same file.
    ScnStrCopyN(frame->name, req.name, sizeof frame->name);
  }
  ScnGlobalFreeAll(req.image);
  return 1;
}

// Makes a loaded frame the current file: points the state at its blocks, brings in the common data
// and sends the notice. The code and data blocks stay locked while the file is current.
int32_t ScnFrameSelect(intptr_t ctx, ScnFrame* frame, uint32_t reason) {
  LockHold lock;
  ClearError();
  State& s = S();
  if (!s.initialised) return Fail(SCNERR_NOINIT);
  // Frames of local calls have no name and own no blocks, so they cannot be selected.
  if (!frame || frame->name[0] == 0) return Fail(SCNERR_STACKBAD);
  // Blocks that are no longer valid are loaded again from the file, which must be unchanged.
  if (!plat::MemValid(frame->code) || !plat::MemValid(frame->data)) {
    ScnFrameFree(frame, 0);
    if (!ScnFileLoad(ctx, nullptr, frame, 1, nullptr)) return 0;
  }

  ViewClear();
  s.versionMajor = frame->versionMajor;
  s.versionMinor = frame->versionMinor;
  s.instrCount = frame->instrCount;
  s.debug = frame->debug ? static_cast<const uint8_t*>(plat::MemLock(frame->debug)) : nullptr;
  if (s.debug) plat::MemUnlock(frame->debug);  // a fixed block: the address stays valid
  // Never more than the block holds, whoever filled the frame.
  s.debugSize = s.debug ? static_cast<uint32_t>(std::min<size_t>(frame->debugSize, plat::MemSize(frame->debug))) : 0;
  ScnStrCopyN(s.sourceName, frame->name, sizeof s.sourceName);
  ScnStrCopyN(s.fileName, frame->name, sizeof s.fileName);
  s.fileTimeLow = frame->fileTimeLow;
  s.fileTimeHigh = frame->fileTimeHigh;
  s.flags = frame->flags;

  uint8_t* codeP = static_cast<uint8_t*>(plat::MemLock(frame->code));
  uint8_t* dataP = static_cast<uint8_t*>(plat::MemLock(frame->data));
  // The recorded sizes must match the blocks, whoever filled the frame.
  if (!codeP || !dataP || plat::MemSize(frame->code) < frame->codeSize ||
      plat::MemSize(frame->data) < frame->dataSize || frame->dataSize < s.commonSize ||
      static_cast<uint64_t>(frame->instrCount) * SCN_INSTR_SIZE > frame->codeSize) {
    // Returns only the locks that were obtained.
    if (codeP) plat::MemUnlock(frame->code);
    if (dataP) plat::MemUnlock(frame->data);
    s.code = nullptr;
    s.dataArea = nullptr;
    s.dataSize = 0;
    s.instrCount = 0;
    return Fail(codeP && dataP ? SCNERR_STACKBAD : SCNERR_MEMLOCK);
  }
  s.code = codeP;
  s.codeSize = frame->codeSize;
  s.dataArea = dataP;
  s.dataSize = frame->dataSize;

  void* master = plat::MemLock(s.master);
  if (!master) return Fail(SCNERR_MEMLOCK);
  // The counterpart of CommonWriteBack: a caller sees here what the file it called changed in the
  // common data.
  std::memcpy(dataP, master, s.commonSize);
  plat::MemUnlock(s.master);

  ScnSelectNotice n{};
  ScnStrCopyN(n.fileName, frame->name, sizeof n.fileName);
  n.fileTimeLow = frame->fileTimeLow;
  n.fileTimeHigh = frame->fileTimeHigh;
  n.instrCount = frame->instrCount;
  n.reason = reason;
  // Sent last, when the state already describes the new file; the answer is ignored. The record is
  // a local variable, valid only during the call.
  Callback(ctx, SCN_CB_SELECT, 0, &n, nullptr);
  return 1;
}

}  // namespace scn
