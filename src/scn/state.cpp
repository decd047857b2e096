// The VM lock and the saved call stack.
#include <cstring>
#include <set>
#include <vector>

#include "base/bytes.h"
#include "platform/window.h"
#include "scn/vm.h"

namespace scn {

using namespace vm;

// On the main thread (the debug dialog and key) the wait serves sends and
// boxes: the scene thread may be in one while it holds the lock.
uint32_t ScnLockTimed() { return plat::MutexWaitServing(S().mutex, 2000); }
uint32_t ScnLock() { return plat::MutexWait(S().mutex, plat::WAIT_INFINITE); }
void ScnUnlock(uint32_t waitResult) {
  if (waitResult != plat::WAIT_TIMEOUT) plat::MutexRelease(S().mutex);
}

namespace {

struct Saved {
  int32_t top;
  int32_t maxDepth;
};

// The structure of a saved stack, checked before any of it is used: the
// stored size matches the buffer and maxDepth, top lies in -1..maxDepth,
// every name ends inside its field and frame 0 is a file frame.
bool SavedCheck(const uint8_t* b, uint32_t size, Saved& out) {
  if (!b || size < SCN_STACK_HEADER + SCN_FRAME_SIZE) return Fail(SCNERR_BUFSIZE);
  const uint32_t stored = base::Get32(b);
  const int32_t top = static_cast<int32_t>(base::Get32(b + 4));
  const int32_t maxDepth = static_cast<int32_t>(base::Get32(b + 8));
  if (maxDepth < 0 || stored != size || ScnStackSize(static_cast<uint32_t>(maxDepth)) != size)
    return Fail(SCNERR_BUFSIZE);
  if (top < -1 || top > maxDepth) return Fail(SCNERR_STACKRANGE);
  for (int32_t i = 0; i <= maxDepth; ++i) {
    const uint8_t* name = b + SCN_STACK_HEADER + static_cast<size_t>(i) * SCN_FRAME_SIZE + 52;
    if (!std::memchr(name, 0, SCN_NAME_SIZE)) return Fail(SCNERR_STACKBAD);
  }
  if (top >= 0 && b[SCN_STACK_HEADER + 52] == 0) return Fail(SCNERR_STACKBAD);
  out.top = top;
  out.maxDepth = maxDepth;
  return true;
}

uint8_t* FrameAt(uint8_t* b, int32_t i) { return b + SCN_STACK_HEADER + static_cast<size_t>(i) * SCN_FRAME_SIZE; }

}  // namespace

int32_t ScnStateSave(void* buffer, uint32_t size, uint32_t flags) {
  LockHold lock;
  ClearError();
  State& s = S();
  if (!s.initialised) return Fail(SCNERR_NOINIT);
  StackHeader* h = StackLock();
  if (!h) return Fail(SCNERR_MEMLOCK);
  struct Unlock {
    ~Unlock() { StackUnlock(); }
  } unlock;
  if (!buffer || size < h->size) return Fail(SCNERR_BUFSIZE);
  if (h->top < 0) return Fail(SCNERR_STACKRANGE);
  if (h->top >= h->maxDepth) return Fail(SCNERR_STACKOVER);
  uint8_t* b = static_cast<uint8_t*>(buffer);
  std::memset(b, 0, h->size);
  base::Put32(b, h->size);
  base::Put32(b + 4, static_cast<uint32_t>(h->top));
  base::Put32(b + 8, static_cast<uint32_t>(h->maxDepth));
  ScnFrame* f = Frames(h);
  for (int32_t i = 0; i <= h->maxDepth; ++i) {
    ScnFrame copy = f[i];
    if (i == h->top) copy.pc = static_cast<uint32_t>((flags & SCN_SAVE_NEXTPC) ? s.pc : s.lastPc);
    if (flags & SCN_SAVE_NOBLOCKS) copy.code = copy.data = copy.debug = 0;
    FrameWrite(FrameAt(b, i), copy);
  }
  return 1;
}

void ScnStackFree(void* buffer, uint32_t size) {
  uint8_t* b = static_cast<uint8_t*>(buffer);
  if (!b || size < SCN_STACK_HEADER) return;
  int32_t top = static_cast<int32_t>(base::Get32(b + 4));
  const uint64_t frames = (size - SCN_STACK_HEADER) / SCN_FRAME_SIZE;
  if (top < 0) return;
  if (static_cast<uint64_t>(top) >= frames) top = static_cast<int32_t>(frames) - 1;
  for (int32_t i = 0; i <= top; ++i) {
    ScnFrame f;
    FrameRead(FrameAt(b, i), f);
    ScnFrameFree(&f, 1);
    FrameWrite(FrameAt(b, i), f);
  }
}

int32_t ScnStateVerify(intptr_t ctx, void* buffer, uint32_t size, char* nameOut) {
  ClearError();
  if (nameOut) nameOut[0] = 0;
  uint8_t* b = static_cast<uint8_t*>(buffer);
  Saved sv;
  if (!SavedCheck(b, size, sv)) return 0;
  // The block fields of a saved copy name nothing this process owns: clear
  // them, so a reload can never free a live block.
  for (int32_t i = 0; i <= sv.maxDepth; ++i) {
    uint8_t* p = FrameAt(b, i);
    base::Put32(p + 8, 0);
    base::Put32(p + 16, 0);
    base::Put32(p + 24, 0);
  }
  for (int32_t i = 0; i <= sv.top; ++i) {
    ScnFrame f;
    FrameRead(FrameAt(b, i), f);
    if (f.name[0] == 0) continue;
    const int32_t ok = ScnFileLoad(ctx, nullptr, &f, 1, nullptr);
    FrameWrite(FrameAt(b, i), f);
    if (!ok) {
      const ScnError e = ScnLastError();
      if (nameOut) ScnStrCopyN(nameOut, f.name, SCN_NAME_SIZE);
      ScnStackFree(b, size);
      SetError(e);
      return 0;
    }
  }
  return 1;
}

int32_t ScnStateLoad(intptr_t ctx, const void* buffer, uint32_t size) {
  LockHold lock;
  ClearError();
  State& s = S();
  if (!s.initialised) return Fail(SCNERR_NOINIT);
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  Saved sv;
  if (!SavedCheck(b, size, sv)) return 0;

  plat::MemHandle nb = plat::MemAlloc(plat::MEM_MOVEABLE, size);
  if (!nb) return Fail(SCNERR_NOMEMORY);
  StackHeader* nh = static_cast<StackHeader*>(plat::MemLock(nb));
  if (!nh) {
    ScnGlobalFreeAll(nb);
    return Fail(SCNERR_MEMLOCK);
  }
  nh->size = size;
  nh->top = sv.top;
  nh->maxDepth = sv.maxDepth;
  ScnFrame* nf = Frames(nh);
  for (int32_t i = 0; i <= sv.maxDepth; ++i)
    FrameRead(b + SCN_STACK_HEADER + static_cast<size_t>(i) * SCN_FRAME_SIZE, nf[i]);

  // On failure the new block goes; the frames' blocks belong to the caller's
  // buffer, which still names them.
  auto fail = [&](ScnError e) {
    ScnGlobalFreeAll(nb);
    return Fail(e);
  };
  StackHeader* oh = StackLock();
  if (!oh) return fail(SCNERR_MEMLOCK);
  const bool wasIdle = oh->top < 0;
  if (!wasIdle && !CommonWriteBack()) {
    StackUnlock();
    return fail(ScnLastError());
  }
  int32_t named = sv.top;
  while (named >= 0 && nf[named].name[0] == 0) --named;
  if (named < 0) {
    StackUnlock();
    return fail(SCNERR_STACKBAD);
  }
  const State before = s;
  if (!ScnFrameSelect(ctx, &nf[named], SCN_SELECT_RESTORE)) {
    const ScnError e = ScnLastError();
    // Blocks a reload gave the copy are not the caller's: drop them. The old
    // file stays current.
    ScnFrame given;
    FrameRead(b + SCN_STACK_HEADER + static_cast<size_t>(named) * SCN_FRAME_SIZE, given);
    if (nf[named].code != given.code) ScnGlobalFreeAll(nf[named].code);
    if (nf[named].data != given.data) ScnGlobalFreeAll(nf[named].data);
    if (nf[named].debug != given.debug) ScnGlobalFreeAll(nf[named].debug);
    s = before;
    StackUnlock();
    return fail(e);
  }
  s.pc = static_cast<int32_t>(nf[sv.top].pc);

  // Free the old stack's blocks, except any the new stack also names (a
  // buffer saved with its handles and loaded in place of the running one).
  std::set<plat::MemHandle> keep;
  for (int32_t i = 0; i <= sv.maxDepth; ++i) keep.insert({nf[i].code, nf[i].data, nf[i].debug});
  ScnFrame* of = Frames(oh);
  for (int32_t i = 0; i <= oh->top && i <= oh->maxDepth; ++i) {
    for (plat::MemHandle* hp : {&of[i].code, &of[i].data, &of[i].debug})
      if (!keep.count(*hp)) ScnGlobalFreeAll(*hp);
  }
  if (wasIdle) plat::MemUnlock(s.master);  // the master stops being the data area
  StackUnlock();
  ScnGlobalFreeAll(s.stack);
  plat::MemUnlock(nb);
  s.stack = nb;
  return 1;
}

}  // namespace scn
