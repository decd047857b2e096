/*
 * Drives message windows through creation, show and hide, parenting, moving, erasing, printing,
 * copying and release, then checks slot fields, composed screen pixels and notifications. Windows
 * come from the fixture's Make, and Ink plants pixels in their bitmaps. Pixel then reads what was
 * composed through the shared heads_ list. Most expected numbers follow from two facts: a cell is
 * 16 by 16, and the text bitmap reaches 8 pixels past the client on each side. Print tests swap
 * the text engine for a recorder that logs its arguments in a global list, which they clear before
 * the calls they check.
 */
#include "engine/msgwin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/msgtable.h"
#include "engine/sprite.h"
#include "msg_fixture.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/headless/font_fake.h"

namespace enginetest {
namespace {

using namespace engine;

class MsgWinTest : public MsgTest {
 protected:
  // A MANAGE_MESSAGE canvas of one colour attached to a window's group.
  ResID Attach(ResID window, int32_t x, int32_t y, uint32_t rgb) {
    // The canvas starts hidden and is shown through its window's group, so a test sees it appear
    // when that window is shown. It is 4 by 4 at 24 bits, which the pixel loop below relies on.
    ResID s = SprtSetupCanvas(0, MANAGE_MESSAGE, window, SPRT_LAYER_GROUP | 10, gfx::SPRT_ATTR_HIDDEN, x, y, 4, 4, 24,
                              nullptr, 0, 0);
    SprtSlot* slot = SprtSlotGet(s);
    BitmapSlot* b = slot ? BitmapSlotGet(slot->bitmapID) : nullptr;
    if (b && b->image) {
      gfx::BmpPixels px(b->image);
      for (int i = 0; px && i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          // Rows are stride bytes apart and a pixel takes three bytes, so the step is j * 3 within
          // a row.
          uint8_t* q = px.data() + i * b->image->stride + j * 3;
          // Blue is stored first: 0xFFFF00 goes in as 00, FF, FF. The readers in this file rebuild
          // the value in the same order.
          q[0] = static_cast<uint8_t>(rgb);
          q[1] = static_cast<uint8_t>(rgb >> 8);
          q[2] = static_cast<uint8_t>(rgb >> 16);
        }
    }
    return s;
  }
  void Compose() { gfx::StageUpdate(0, &stage_, nullptr, heads_); }
};

TEST_F(MsgWinTest, CreateBuildsAHiddenGroup) {
  // The hook must be in place before Make, because the creation notice is sent during that call.
  NotifyHook = Recorder;
  ResID id = Make(8, 8, 32, 16);
  ASSERT_NE(id, 0u);
  MessageWindow* w = Win(id);
  EXPECT_EQ(w->flags, MWF_ALLOC | MWF_CREATED | MWF_HORIZONTAL | MWF_SPRITE | MWF_BACKPLATE);
  EXPECT_EQ(w->visible, 0);
  EXPECT_EQ(w->group.type, gfx::SPRT_TYPE_GROUP);
  // The group's successor is the head of the next layer, so the window is the last entry in its
  // own layer.
  EXPECT_EQ(w->group.next, &heads_[kMessageStageLayer]);
  EXPECT_TRUE(w->group.attr & gfx::SPRT_ATTR_HIDDEN);
  // The client 8, 8, 32 by 16 grows by 8 on each side: left 8 - 8 = 0, right 40 + 8 = 48, bottom
  // 24 + 8 = 32.
  EXPECT_EQ(w->sprite.rect, (gfx::SprtRect{0, 0, 48, 32}));
  EXPECT_EQ(w->sprite.parent, &w->group);
  EXPECT_EQ(w->sprite.next, &w->groupHeads[kMessageLayerSprite]);
  EXPECT_EQ(w->backPlate.next, &w->groupHeads[kMessageLayerBackPlate]);
  EXPECT_EQ(w->backPlate.type, gfx::SPRT_TYPE_BOX);
  // The key is held red first, so blue is 0x0000FF here, while the same back colour as a ColorRef
  // is 0xFF0000.
  EXPECT_EQ(w->sprite.attr, 0x810000FFu);  // hidden, keyed on the back colour
  EXPECT_EQ(w->bitmap.width, 48);
  EXPECT_EQ(w->cursor.bottom, 16);
  EXPECT_EQ(w->ramp[0].value, 0xFFFFFFu);
  // The ramp runs from the text colour toward the back colour. At step 3 white has kept about a
  // quarter of its red and green, 0x40 of 0xFF, and blue is full in both colours.
  EXPECT_EQ(w->ramp[3].value, 0xFF4040u);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].code, NOTIFY_MESSAGE_CREATE);
  EXPECT_EQ(Calls()[0].id, id);
  Compose();
  EXPECT_EQ(Pixel(10, 10), 0u);  // nothing shows yet
}

TEST_F(MsgWinTest, CreateFlagsAndLogSize) {
  // Each row gives the creation flags, the client size, the flag bits expected and the log
  // capacity. A 32 by 16 client holds 2 cells on 1 line, so its capacity is ((2 * 2) + 2) * 1 * 2
  // = 12.
  struct Case {
    uint32_t flags;
    int32_t w, h;
    uint32_t want, capacity;
  } cases[] = {
      {0, 640, 80, 0, 820},             // ((40 * 2) + 2) * 5 * 2
      {MWF_HORIZONTAL, 32, 16, 0, 12},  // a bit it does not read changes nothing
      {0x20, 32, 16, MWF_NOLOG, 0},
      {0x4000, 32, 16, MWF_NODROPSHADOW, 12},
      {0x8, 32, 16, MWF_VERTICAL, 12},
  };
  for (const auto& c : cases) {
    ResID id = Make(0, 0, c.w, c.h, c.flags);
    ASSERT_NE(id, 0u);
    MessageWindow* w = Win(id);
    // A window is horizontal unless it was made vertical, so the expected value adds
    // MWF_HORIZONTAL in the other cases.
    EXPECT_EQ(w->flags & (MWF_NOLOG | MWF_NODROPSHADOW | MWF_VERTICAL | MWF_HORIZONTAL),
              c.want | (c.want == MWF_VERTICAL ? 0 : MWF_HORIZONTAL));
    EXPECT_EQ(w->logCapacity, c.capacity);
    // The log buffer exists exactly when there is a capacity, so a MWF_NOLOG window allocates
    // none.
    EXPECT_EQ(w->log != 0, c.capacity != 0);
    MessageDelete(0, id);
  }
}

TEST_F(MsgWinTest, CreateFailuresLeaveNothing) {
  // Taken before the first attempt, so that the count below catches a buffer left behind by a
  // creation that gave up halfway.
  const size_t live = plat::MemLiveCount();
  gfx::GlyphFont wide = font_;
  // A 40 pixel character cannot fit the 32 pixel client, so the window could not hold even one
  // cell.
  wide.dbWidth = 40;
  EXPECT_EQ(MessageCreate(0, 0x10, 0, MSGKIND_MAIN, gfx::ColorRef(0), gfx::ColorRef(1), 0, 0, 32, 16, &wide, 0), 0u);
  gfx::GlyphFont empty{};
  EXPECT_EQ(MessageCreate(0, 0x10, 0, MSGKIND_MAIN, gfx::ColorRef(0), gfx::ColorRef(1), 0, 0, 32, 16, &empty, 0), 0u);
  EXPECT_EQ(MessageCreate(0, 0x10, 0, MSGKIND_MAIN, gfx::ColorRef(0), gfx::ColorRef(1), 0, 0, 32, 16, nullptr, 0), 0u);
  EXPECT_EQ(MessageFreeCount(), 12);
  EXPECT_EQ(MessageDefaultGet(), 0u);
  // The layer's head points straight at the next layer's head, which means that no group was left
  // linked.
  EXPECT_EQ(heads_[kMessageStageLayer - 1].next, &heads_[kMessageStageLayer]);
  EXPECT_EQ(plat::MemLiveCount(), live);
  // A full table.
  for (int i = 0; i < 12; ++i) ASSERT_NE(Make(0, 0, 16, 16), 0u);
  // The table has 12 slots, so the thirteenth window gets id 0.
  EXPECT_EQ(Make(0, 0, 16, 16), 0u);
}

TEST_F(MsgWinTest, RecreatingInPlaceKeepsTheId) {
  ResID id = Make(8, 8, 32, 16, 0x4000);
  // Set by hand to show that re-creation carries this bit over. The drop shadow bit from 0x4000
  // must survive too, although the second call does not pass it.
  Win(id)->flags |= MWF_LOGGROWN;
  ResID again = MessageCreate(0, 0x10, id, MSGKIND_PLAIN, gfx::ColorRef(0), gfx::ColorRef(0xFFFFFF), 0, 0, 16, 16,
                              &font_, MSG_NO_BACKPLATE);
  EXPECT_EQ(again, id);
  MessageWindow* w = Win(id);
  EXPECT_EQ(w->kind, MSGKIND_PLAIN);
  EXPECT_TRUE(w->flags & MWF_NODROPSHADOW);
  EXPECT_TRUE(w->flags & MWF_LOGGROWN);
  EXPECT_FALSE(w->flags & MWF_BACKPLATE);
  // The new geometry replaces the old: 0 - 8 = -8 and 16 + 8 = 24, so the bitmap may reach off the
  // screen.
  EXPECT_EQ(w->sprite.rect, (gfx::SprtRect{-8, -8, 24, 24}));
  // A failed re-creation takes the old window with it.
  gfx::GlyphFont wide = font_;
  wide.dbWidth = 40;
  EXPECT_EQ(MessageCreate(0, 0x10, id, MSGKIND_PLAIN, gfx::ColorRef(0), gfx::ColorRef(1), 0, 0, 16, 16, &wide, 0), 0u);
  // The id that was valid before the call is dead after the failure, and so is the default window.
  // A caller must not go on using it.
  EXPECT_EQ(MessageSlotGet(id), nullptr);
  EXPECT_EQ(MessageDefaultGet(), 0u);
}

TEST_F(MsgWinTest, ShowComposesTheWindowAndHideTakesItAway) {
  ResID id = Make(8, 8, 32, 16);
  // Ink takes client coordinates: (2, 3) in a window at (8, 8) is screen pixel (10, 11).
  Ink(id, 2, 3, 0xFFFFFF);
  EXPECT_EQ(MessageShow(0, id), 1);
  EXPECT_EQ(MessageIsDisp(id), 1);
  EXPECT_EQ(MessageIsDisp(0), 1);       // the default window
  EXPECT_EQ(Pixel(10, 11), 0xFFFFFFu);  // the text pixel
  EXPECT_EQ(Pixel(20, 20), 0x00FF00u);  // back colour keyed out over the plate
  // The sprite ends at x = 48, so this pixel lies outside the window.
  EXPECT_EQ(Pixel(50, 20), 0u);
  EXPECT_EQ(MessageHide(0, id), 1);
  EXPECT_EQ(Pixel(10, 11), 0u);
  EXPECT_EQ(Pixel(20, 20), 0u);
  Rect r{};
  // MessageIsDisp reads id 0 as the default window, but MessageShowRect does not.
  EXPECT_EQ(MessageShowRect(0, 0, &r), 0);  // id 0 names nothing here
  EXPECT_EQ(MessageShowRect(0, id, &r), 1);
  // The rectangle covers the text sprite, from 0 to 48, and not just the client from 8 to 40. The
  // caller has to present it.
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 48);
  EXPECT_EQ(Pixel(10, 11), 0u);  // handed back, not presented
}

TEST_F(MsgWinTest, ChildrenAndAttachedSpritesFollowTheParent) {
  ResID parent = Make(8, 8, 32, 16);
  ResID child = Make(8, 28, 32, 16, 0, 0x00FF0000u);
  // The sprite covers x 44 to 48 and y 2 to 6, outside the client and its plate, so the pixel at
  // (45, 3) can come from nothing else.
  ResID s = Attach(parent, 44, 2, 0xFFFF00);
  ASSERT_NE(s, 0u);
  // The sprite hangs on the group inside the window slot, which is how it is hidden, moved and
  // released with the window.
  EXPECT_EQ(SprtSlotGet(s)->node.parent, &Win(parent)->group);
  // The parent comes before the child in the arguments, and success returns the parent's id.
  EXPECT_EQ(MessageParentSet(0, parent, child), parent);
  EXPECT_EQ(MessageIsDisp(child), 0);  // the parent is hidden
  MessageShow(0, parent);
  EXPECT_EQ(MessageIsDisp(child), 1);
  EXPECT_EQ(SprtIsShown(s), 1);
  EXPECT_EQ(Pixel(20, 20), 0x00FF00u);
  EXPECT_EQ(Pixel(20, 36), 0xFF0000u);  // the child's red plate
  EXPECT_EQ(Pixel(45, 3), 0xFFFF00u);   // the attached sprite
  Rect u{};
  EXPECT_EQ(MessageRectGet(parent, &u), 1);
  EXPECT_EQ(u.bottom, 52);  // the child's sprite reaches 28 + 16 + 8
  MessageHide(0, parent);
  EXPECT_EQ(MessageIsDisp(child), 0);
  EXPECT_EQ(SprtIsShown(s), 0);
  EXPECT_EQ(Pixel(20, 36), 0u);
  EXPECT_EQ(Pixel(45, 3), 0u);
  // The child shows with its parent when linked to a shown one.
  MessageParentSet(0, 0, child);
  MessageShow(0, parent);
  EXPECT_EQ(MessageIsDisp(child), 0);
  EXPECT_EQ(MessageParentSet(0, parent, child), parent);
  // Linking to a parent that is already on screen shows the child at once, with no MessageShow
  // call.
  EXPECT_EQ(MessageIsDisp(child), 1);
}

TEST_F(MsgWinTest, ParentLoopsAreRefused) {
  ResID a = Make(0, 0, 16, 16);
  ResID b = Make(0, 0, 16, 16);
  ResID c = Make(0, 0, 16, 16);
  EXPECT_EQ(MessageParentSet(0, a, b), a);
  EXPECT_EQ(MessageParentSet(0, b, c), b);
  // The check has to walk the whole chain of parents: c is two links below a, so comparing direct
  // parents alone would miss it.
  EXPECT_EQ(MessageParentSet(0, c, a), 0u);  // would loop a -> b -> c -> a
  EXPECT_EQ(MessageParentSet(0, a, a), 0u);
  // A refused link leaves the child's parent as it was.
  EXPECT_EQ(Win(a)->parent, 0u);
  EXPECT_EQ(MessageShow(0, a), 1);  // and showing ends
  // Showing a reaches c through b, so the walk goes down more than one level.
  EXPECT_EQ(MessageIsDisp(c), 1);
  // The result 0 here means that no child was named. Unlinking also passes through id 0, but as
  // the parent.
  EXPECT_EQ(MessageParentSet(0, a, 0), 0u);
}

TEST_F(MsgWinTest, MovingMovesTheGroupOnly) {
  ResID parent = Make(8, 8, 32, 16);
  ResID child = Make(8, 28, 16, 16);
  ResID s = Attach(parent, 44, 2, 0xFFFF00);
  MessageParentSet(0, parent, child);
  MessageShow(0, parent);
  // The draw count is the witness for a present: if it does not change, nothing went to the
  // screen.
  const uint64_t draws = gfx::SprtDrawCount();
  EXPECT_EQ(MessagePosSet(0, parent, 8, 8), parent);
  EXPECT_EQ(gfx::SprtDrawCount(), draws);  // by (0, 0): nothing presented
  EXPECT_EQ(MessagePosSet(0, parent, 12, 10), parent);
  // The move from (8, 8) to (12, 10) adds (4, 2) to both corners: {0, 0, 48, 32} becomes {4, 2,
  // 52, 34}. Plate and attached sprite shift by the same amount.
  EXPECT_EQ(Win(parent)->sprite.rect, (gfx::SprtRect{4, 2, 52, 34}));
  EXPECT_EQ(Win(parent)->backPlate.rect, (gfx::SprtRect{12, 10, 44, 26}));
  EXPECT_EQ(SprtSlotGet(s)->node.rect.left, 48);
  // A linked child keeps its own place. Only what hangs on the moved window's group shifts.
  EXPECT_EQ(Win(child)->x, 8);
  // The plate now starts at (12, 10), so its old corner has to be blank again, which shows that
  // the old area was redrawn too.
  EXPECT_EQ(Pixel(9, 9), 0u);
  EXPECT_EQ(Pixel(42, 24), 0x00FF00u);
  EXPECT_EQ(Pixel(49, 5), 0xFFFF00u);
}

TEST_F(MsgWinTest, DestroyReleasesEverything) {
  NotifyHook = Recorder;
  ResID id = Make(8, 8, 32, 16);
  // Smooth and shadowed text bring extra planes with them, so the release has more than the plain
  // bitmap to give back.
  MessageTextAttrSet(0, 0, id, MWF_SMOOTH | MWF_SHADOW);
  ResID s = Attach(id, 44, 2, 0xFFFF00);
  MessageShow(0, id);
  // Drops the notices from creation and showing, so that the list below holds just those of the
  // destroy.
  Calls().clear();
  MessageDestroy(0, id);
  MessageWindow* w = Win(id);
  ASSERT_NE(w, nullptr);
  // MessageDestroy empties the window but keeps its slot allocated, so the id still resolves.
  // MessageDelete below gives the slot back.
  EXPECT_EQ(w->flags, MWF_ALLOC);
  EXPECT_EQ(w->mutex, nullptr);
  EXPECT_EQ(SprtSlotGet(s), nullptr);
  EXPECT_EQ(heads_[kMessageStageLayer - 1].next, &heads_[kMessageStageLayer]);
  EXPECT_EQ(Codes(), std::vector<uint32_t>{NOTIFY_MESSAGE_CLEAR});
  EXPECT_EQ(Pixel(20, 20), 0u);
  EXPECT_EQ(MessageShow(0, id), 0);  // allocated, not created
  EXPECT_EQ(MessageDelete(0, id), 1);
  EXPECT_EQ(MessageFreeCount(), 12);
}

// Answering 0 to event 1 makes the release of a window's sprites pass over them. Other events get
// 1.
uint32_t KeepSprites(plat::Hwnd, int32_t event, SprtHookInfo*) { return event == 1 ? 0 : 1; }

TEST_F(MsgWinTest, ASpriteKeptByTheHookLeavesTheDeadWindow) {
  ResID id = Make(8, 8, 32, 16);
  ResID s = Attach(id, 44, 2, 0xFFFF00);
  MessageShow(0, id);
  SprtHook = KeepSprites;
  MessageDelete(0, id);
  // Taken out before the final SprtDelete, which would otherwise be answered by the same hook.
  SprtHook = nullptr;
  SprtSlot* slot = SprtSlotGet(s);
  ASSERT_NE(slot, nullptr);  // kept
  // The parent pointer led into the window slot, which the next window reuses. Left in place, it
  // would tie the sprite to a stranger's group.
  EXPECT_EQ(slot->node.parent, nullptr);
  EXPECT_FALSE(gfx::SprtIsLinked(&slot->node));
  Compose();  // the display list holds nothing of the window
  EXPECT_EQ(Pixel(45, 3), 0u);
  // A new window in the same slot starts with an empty group.
  ResID again = Make(8, 8, 32, 16);
  MessageShow(0, again);
  EXPECT_EQ(Pixel(45, 3), 0u);
  // The kept sprite no longer belongs to a window, so the test has to delete it itself.
  SprtDelete(0, s, 0, -1);
}

TEST_F(MsgWinTest, EraseClearAndNewPage) {
  NotifyHook = Recorder;
  ResID id = Make(8, 8, 32, 16);
  MessageWindow* w = Win(id);
  // Smooth text gives the window a coverage plane beside its bitmap, and an erase has to clear
  // both.
  MessageTextAttrSet(0, 0, id, MWF_SMOOTH);
  Ink(id, 2, 3, 0xFFFFFF);
  *static_cast<uint8_t*>(plat::MemLock(w->alpha.bytes)) = 200;
  plat::MemUnlock(w->alpha.bytes);
  // Starts with non-zero values, so the zero below proves that the call wrote the rectangle.
  Rect r{1, 1, 1, 1};
  EXPECT_EQ(MessageErase(0, w, &r), 1);
  EXPECT_EQ(r.right, 0);  // hidden: no screen rectangle
  {
    gfx::BmpPixels px(&w->bitmap);
    // Client (2, 3) lies at column 10 and row 11 of the bitmap because of the 8 pixel border.
    const uint8_t* p = px.data() + 11 * w->bitmap.stride + 10 * 3;
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, 0x0000FF);
  }
  EXPECT_EQ(*static_cast<uint8_t*>(plat::MemLock(w->alpha.bytes)), 0);
  plat::MemUnlock(w->alpha.bytes);
  MessageShow(0, id);
  EXPECT_EQ(MessageErase(0, w, &r), 1);
  // For a shown window the result is the client on screen: left 8, bottom 8 + 16 = 24.
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.bottom, 24);
  // A new page puts the cursor at the text area's start.
  Rect area{16, 0, 32, 16};
  EXPECT_EQ(MessageTextAreaSet(0, id, MSGFLOW_HORIZONTAL, &area), 1);
  // Moved away from the area's start, so that the values below must come from MessageNewPage.
  w->cursor = {0, 0, 0, 0};
  Calls().clear();
  EXPECT_EQ(MessageNewPage(0, id), id);
  EXPECT_EQ(w->cursor.left, 16);
  // The cursor is one cell high: top 0 plus 16.
  EXPECT_EQ(w->cursor.bottom, 16);
  EXPECT_TRUE(Calls().empty());  // nothing logged: no clear notification
}

TEST_F(MsgWinTest, EraseRectClipsToTheClient) {
  ResID id = Make(8, 8, 32, 16);
  MessageWindow* w = Win(id);
  Ink(id, 0, 0, 0xFFFFFF);
  Ink(id, 31, 15, 0xFFFFFF);
  Ink(id, 5, 5, 0xFFFFFF);
  // The growth gives {-12, -12, 5, 5} and the clip {0, 0, 5, 5}. Right and bottom are exclusive,
  // so (4, 4) is erased and (5, 5) stays.
  Rect flow{-10, -10, 3, 3};  // grows by 2 for plain text, then clipped
  EXPECT_EQ(MessageEraseRect(0, w, &flow, nullptr), 1);
  gfx::BmpPixels px(&w->bitmap);
  // Takes client coordinates and adds the 8 pixel border to reach the bitmap.
  auto at = [&](int32_t x, int32_t y) {
    const uint8_t* p = px.data() + static_cast<size_t>(y + 8) * w->bitmap.stride + static_cast<size_t>(x + 8) * 3;
    return p[0] | p[1] << 8 | p[2] << 16;
  };
  EXPECT_EQ(at(0, 0), 0x0000FF);
  EXPECT_EQ(at(4, 4), 0x0000FF);
  EXPECT_EQ(at(5, 5), 0xFFFFFF);
  EXPECT_EQ(at(31, 15), 0xFFFFFF);
  // Even grown by 2 it starts at x = 38, past the 32 pixel client, so nothing is left to erase and
  // the result is 0.
  Rect outside{40, 0, 50, 10};
  EXPECT_EQ(MessageEraseRect(0, w, &outside, nullptr), 0);
}

TEST_F(MsgWinTest, TextAreaIsWidenedToOneCell) {
  ResID id = Make(0, 0, 64, 32);
  // A cell is 16 by 16. The first area is 4 wide and would become 60 to 76, so it slides back to
  // 48 to 64. The second has room and grows right and down to 10 + 16 and 4 + 16.
  struct Case {
    Rect area;
    int32_t result;
    Rect want;
  } cases[] = {
      {{60, 0, 64, 32}, 1, {48, 0, 64, 32}},  // against the right edge
      {{10, 4, 14, 8}, 1, {10, 4, 26, 20}},
      {{-5, -5, 100, 100}, 1, {0, 0, 64, 32}},
      {{70, 0, 80, 10}, 0, {0, 0, 64, 32}},  // empty: unchanged
  };
  for (const auto& c : cases) {
    // A null area resets to the whole client, so no case inherits the previous area. It is also
    // what the refused last case must still show.
    MessageTextAreaSet(0, id, MSGFLOW_HORIZONTAL, nullptr);
    EXPECT_EQ(MessageTextAreaSet(0, id, MSGFLOW_HORIZONTAL, &c.area), c.result);
    Rect got{};
    MessageTextAreaGet(0, id, MSGFLOW_HORIZONTAL, &got);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.bottom, c.want.bottom);
  }
  // Vertical flow: the area is stored in window coordinates.
  Rect flow{0, 0, 32, 16};
  MessageTextAreaSet(0, id, MSGFLOW_VERTICAL, &flow);
  // The turn maps (l, t, r, b) to (W - b, l, W - t, r): with W = 64 the left edge is 64 - 16 = 48
  // and the bottom is 32.
  EXPECT_EQ(Win(id)->textArea.left, 48);
  EXPECT_EQ(Win(id)->textArea.bottom, 32);
  Rect client{};
  EXPECT_EQ(MessageClientRectGet(0, id, MSGFLOW_VERTICAL, &client), 1);
  // In vertical flow the sides swap: the 64 by 32 client reads as 32 along a column and 64 across
  // the columns.
  EXPECT_EQ(client.right, 32);
  EXPECT_EQ(client.bottom, 64);
  int32_t cw = 0, ch = 0;
  EXPECT_EQ(MessageCellGet(0, id, &cw, &ch), 1);
  EXPECT_EQ(cw, 16);
}

TEST_F(MsgWinTest, AvoidRectsMoveToWindowCoordinates) {
  ResID id = Make(8, 8, 32, 16);
  Rect screen[2] = {{10, 10, 20, 20}, {8, 8, 9, 9}};
  EXPECT_EQ(MessageAvoidRectSet(0, id, 2, screen), 1);
  MessageWindow* w = Win(id);
  ASSERT_EQ(w->avoidCount, 2);
  auto* r = static_cast<Rect*>(plat::MemLock(w->avoidRects));
  // Screen x 10 less the window's 8 gives 2, and bottom 20 gives 12. The list is stored relative
  // to the client.
  EXPECT_EQ(r[0].left, 2);
  EXPECT_EQ(r[0].bottom, 12);
  EXPECT_EQ(r[1].left, 0);
  plat::MemUnlock(w->avoidRects);
  // A count of 0 releases the stored list and clears its handle.
  EXPECT_EQ(MessageAvoidRectSet(0, id, 0, nullptr), 1);
  EXPECT_EQ(w->avoidCount, 0);
  EXPECT_EQ(w->avoidRects, 0u);
}

// One recorded call to the text engine. The area and text are copied, because the window's area
// may be restored once the call returns.
struct DrawCall {
  ResID id;
  uint32_t flags;
  int32_t x, y, pitchW, pitchH, animate, present, wrap;
  Rect area;
  std::string text;
};
std::vector<DrawCall> g_draws;
// Replaces the text engine: it draws nothing, reports 3 units and consumes at most 2 bytes. The
// two numbers differ so that a test can tell which one a caller passes on. The id has to name a
// live window, as its text area is read.
const char* DrawRecorder(plat::Hwnd, ResID id, uint32_t flags, int32_t x, int32_t y, int32_t pitchW, int32_t pitchH,
                         const char* text, int32_t* units, int32_t animate, int32_t present, int32_t wrap) {
  MessageWindow* w = MessageSlotGet(id);
  g_draws.push_back({id, flags, x, y, pitchW, pitchH, animate, present, wrap, w->textArea, text});
  if (units) *units = 3;
  return text + std::min<size_t>(std::strlen(text), 2);
}

TEST_F(MsgWinTest, PrintStartsAtTheCursorAndRenewsAFullPage) {
  ResID id = Make(8, 8, 32, 32);
  MessageWindow* w = Win(id);
  // Adds to the cell size: the pitch becomes 16 + 2 = 18 by 16 + 4 = 20, as the recorded call
  // shows.
  MessageSpaceSet(0, id, 2, 4);
  // Without the text engine nothing is drawn and all is consumed.
  int32_t units = -1;
  const char* text = "abcd";
  EXPECT_EQ(MessagePrint(0, id, text, 1, &units), text + 4);
  EXPECT_EQ(units, 0);
  MessageTextDrawHook = DrawRecorder;
  g_draws.clear();
  w->cursor = {8, 16, 8, 32};
  // Id 0 prints to the default window, which is the one made above.
  EXPECT_EQ(MessagePrint(0, 0, text, 1, &units), text + 2);
  EXPECT_EQ(units, 3);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].x, 8);
  EXPECT_EQ(g_draws[0].y, 16);
  EXPECT_EQ(g_draws[0].pitchW, 18);
  EXPECT_EQ(g_draws[0].pitchH, 20);
  EXPECT_EQ(g_draws[0].animate, 1);
  EXPECT_EQ(g_draws[0].present, 1);
  EXPECT_EQ(g_draws[0].wrap, 1);
  // A cursor below the text area clears the window first.
  Ink(id, 1, 1, 0xFFFFFF);
  // The cursor's top is at 32, the height of the client, so no line is left. The print has to
  // start a new page at y = 0.
  w->cursor = {0, 32, 0, 48};
  MessagePrint(0, id, text, 0, nullptr);
  EXPECT_EQ(g_draws.back().y, 0);
  gfx::BmpPixels px(&w->bitmap);
  const uint8_t* p = px.data() + 9 * w->bitmap.stride + 9 * 3;
  EXPECT_EQ(p[0], 0xFF);
  EXPECT_EQ(p[2], 0x00);  // the back colour again
  // A window that is not created: the whole text, nothing drawn.
  g_draws.clear();
  EXPECT_EQ(MessagePrint(0, 0x40630005u, text, 1, nullptr), text + 4);
  EXPECT_TRUE(g_draws.empty());
}

TEST_F(MsgWinTest, PrintAtRestoresTheWindowsPlaces) {
  ResID id = Make(8, 8, 32, 32);
  MessageWindow* w = Win(id);
  MessageTextDrawHook = DrawRecorder;
  g_draws.clear();
  w->cursor = {4, 4, 4, 20};
  // Left over from an earlier text, as it were. MessagePrintAt has to bring it to 0, while cursor
  // and area return to their earlier values.
  Win(id)->tagDepth = 3;
  const Rect area{0, 16, 32, 32};
  // The result 2 is the bytes consumed, not the 3 units that the recorder reports.
  EXPECT_EQ(MessagePrintAt(0, id, 0x10000 | MWF_VERTICAL | 0x100, 2, 16, 16, 16, &area, 0, "option"), 2);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].flags, MSGFLOW_VERTICAL | 0x10000u | 0x2000u);
  EXPECT_EQ(g_draws[0].wrap, 0);
  EXPECT_EQ(g_draws[0].animate, 0);
  EXPECT_EQ(g_draws[0].area.left, 0);  // the flow area turned: (W - b, l, W - t, r)
  // With W = 32 the flow area {0, 16, 32, 32} turns into left 32 - 32 = 0 and right 32 - 16 = 16.
  EXPECT_EQ(g_draws[0].area.right, 16);
  EXPECT_EQ(w->tagDepth, 0);
  EXPECT_EQ(w->cursor.left, 4);
  EXPECT_EQ(w->textArea.right, 32);
  EXPECT_EQ(MessagePrintAt(0, 0x40630005u, 0, 0, 0, 16, 16, nullptr, 0, "x"), 0);
  MessageTextDrawHook = nullptr;
  // Without a text engine the full length counts as consumed, so a caller looping over the text
  // still comes to its end.
  EXPECT_EQ(MessagePrintAt(0, id, 0, 0, 0, 16, 16, nullptr, 0, "abc"), 3);
}

TEST_F(MsgWinTest, CopiesTextIntoABitmap) {
  ResID win = Make(8, 8, 32, 16);
  Ink(win, 1, 1, 0xFFFFFF);
  ResID bmp = BitmapCreate(0, 0, MANAGE_GAME, 1, 24, nullptr, 0, 40, 24);
  ASSERT_NE(bmp, 0u);
  // Client (0, 0) goes to (2, 2) in the bitmap, so the ink at (1, 1) arrives at (3, 3).
  MessageBitmapDraw(0, bmp, 2, 2, 32, 16, win, 0, 0);
  BitmapSlot* s = BitmapSlotGet(bmp);
  EXPECT_TRUE(s->flags & BMS_COPIED);
  auto at = [&](int32_t x, int32_t y) {
    gfx::BmpPixels px(s->image);
    const uint8_t* p = px.data() + static_cast<size_t>(y) * s->image->stride + static_cast<size_t>(x) * 3;
    return p[0] | p[1] << 8 | p[2] << 16;
  };
  EXPECT_EQ(at(3, 3), 0xFFFFFF);
  EXPECT_EQ(at(4, 4), 0);  // back colour skipped
  // The mask form fills the back colour and reports it.
  gfx::ColorRef back;
  MessageBitmapMaskDraw(0, bmp, 2, 2, 32, 16, win, 0, 0, &back);
  // The same blue twice: as a ColorRef it is 0xFF0000, read from the pixel bytes it is 0x0000FF.
  EXPECT_EQ(back.value, 0xFF0000u);
  EXPECT_EQ(at(4, 4), 0x0000FF);
  EXPECT_EQ(at(3, 3), 0xFFFFFF);
  // Smooth text lands in the slot's mask.
  MessageTextAttrSet(0, 0, win, MWF_SMOOTH);
  MessageWindow* w = Win(win);
  {
    auto* a = static_cast<uint8_t*>(plat::MemLock(w->alpha.bytes));
    // The coverage plane has the same 8 pixel border as the bitmap, so client (1, 1) is at 9, 9.
    a[9 * w->alpha.stride + 9] = 255;
    plat::MemUnlock(w->alpha.bytes);
  }
  Ink(win, 1, 1, 0x00FF00);
  MessageBitmapMaskDraw(0, bmp, 2, 2, 32, 16, win, 0, 0, &back);
  EXPECT_EQ(at(3, 3), 0x00FF00);
  auto* m = static_cast<uint8_t*>(plat::MemLock(s->mask->bytes));
  EXPECT_EQ(m[3 * s->mask->stride + 3], 255);
  // Bitmap (4, 4) comes from client (2, 2), which holds no text, so its coverage is 0.
  EXPECT_EQ(m[4 * s->mask->stride + 4], 0);
  plat::MemUnlock(s->mask->bytes);
  MessageBitmapDraw(0, 0x10630005u, 2, 2, 32, 16, win, 0, 0);  // an invalid bitmap: nothing
  BitmapUnref(bmp);
}

TEST_F(MsgWinTest, RubyFontAndGroupLookup) {
  ResID id = Make(8, 8, 32, 16);
  gfx::GlyphFont ruby{};
  EXPECT_EQ(MessageRubyFontSet(id, &ruby), id);
  // The window keeps the pointer itself, so the font has to outlive its use there.
  EXPECT_EQ(Win(id)->rubyFont, &ruby);
  EXPECT_EQ(MessageRubyFontSet(0x40630005u, &ruby), 0u);
  EXPECT_EQ(MessageGroupGet(id), &Win(id)->group);
  // Adding 0x10000 leaves the low half of the id alone. The upper half must match too, or the
  // lookup fails.
  EXPECT_EQ(MessageGroupGet(id + 0x10000), nullptr);
  EXPECT_EQ(MessageRedraw(0, id, MSGFLOW_HORIZONTAL, nullptr), id);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(MsgWinTest, ShadowTextDrawsASoftEdge) {
  // The fake must be installed before FntCreate asks for a font, and it is removed after that font
  // has been deleted.
  plat::headless::FontFakeInstall();
  plat::LogFont lf;
  lf.height = -16;
  lf.width = 8;
  std::strncpy(lf.faceName, "Fake", sizeof lf.faceName - 1);
  gfx::GlyphFont* font = nullptr;
  ASSERT_EQ(gfx::FntCreate(0, &font, 0, &lf, 16, 16), 1);
  ResID id = MessageCreate(0, 0x10, 0, MSGKIND_MAIN, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0x000000), 0, 0, 32, 16,
                           font, MSG_NO_BACKPLATE);
  ASSERT_NE(id, 0u);
  MessageWindow* w = Win(id);
  // The two bytes form one double-byte character, and the call returns 2.
  EXPECT_EQ(MessageShadowTextDraw(w, 8, 8, "\x82\x60", nullptr), 2);
  std::vector<uint32_t> seen;
  {
    gfx::BmpPixels px(&w->bitmap);
    for (int32_t y = 0; y < w->bitmap.height; ++y)
      for (int32_t x = 0; x < w->bitmap.width; ++x) {
        const uint8_t* p = px.data() + static_cast<size_t>(y) * w->bitmap.stride + static_cast<size_t>(x) * 3;
        uint32_t c = p[0] | p[1] << 8 | p[2] << 16;
        // Black is the back colour here, so skipping 0 leaves the text and shadow colours, with
        // each listed once.
        if (c != 0 && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
      }
  }
  // The glyph in the text colour over its shadow steps.
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0xFFFFFFu), seen.end());
  // White text on black gives 0x40 in every channel at the ramp's step 3, about a quarter of 0xFF.
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0x404040u), seen.end());
  EXPECT_EQ(MessageShadowTextDraw(nullptr, 0, 0, "a", nullptr), 0);
  // The window goes before the font, since it was created with a pointer to it.
  MessageDelete(0, id);
  gfx::FntDelete(font);
  plat::headless::FontFakeRemove();
}

TEST_F(MsgWinTest, ColourChangeRefillsAndRekeys) {
  ResID id = Make(8, 8, 32, 16);
  MessageWindow* w = Win(id);
  MessageShow(0, id);
  Ink(id, 2, 2, 0xFFFFFF);
  const uint64_t before = gfx::SprtDrawCount();
  // These are the colours the window already has, so the call must not refill or present. A refill
  // would also wipe the ink.
  MessageColorSet(0, w, 1, gfx::ColorRef(0xFFFFFF), gfx::ColorRef(0xFF0000));  // nothing changes
  EXPECT_EQ(gfx::SprtDrawCount(), before);
  MessageColorSet(0, w, 1, gfx::ColorRef(0x0000FF), gfx::ColorRef(0x00FF00));
  EXPECT_EQ(w->backColor.value, 0x00FF00u);
  EXPECT_EQ(w->textColor.value, 0xFFFFFFu);  // kept: only creation sets it
  EXPECT_EQ(w->ramp[0].value, 0x0000FFu);
  // The key has to follow the back colour. With the old key the refilled bitmap would cover the
  // plate.
  EXPECT_EQ(w->sprite.attr & gfx::SPRT_ATTR_COLOR_MASK, 0x00FF00u);
  EXPECT_EQ(Pixel(10, 10), 0x00FF00u);  // the ink is gone, the plate shows through
  EXPECT_GT(gfx::SprtDrawCount(), before);
}

TEST_F(MsgWinTest, VerticalWindowsStartAtTheRightEdge) {
  ResID id = Make(0, 0, 64, 32, 0x8);
  MessageWindow* w = Win(id);
  // Text-flow (0, 0, 0, 16) turned: (W - 16, 0, W, 0).
  EXPECT_EQ(w->cursor.left, 48);
  EXPECT_EQ(w->cursor.right, 64);
  EXPECT_EQ(w->cursor.top, 0);
  EXPECT_EQ(w->cursor.bottom, 0);
  Ink(id, 60, 2, 0xFFFFFF);
  // Turned with W = 64 this is x 56 to 64 and y 0 to 8, so it covers the ink at (60, 2).
  Rect flow{0, 0, 8, 8};  // the first cell of the first column
  EXPECT_EQ(MessageEraseRect(0, w, &flow, nullptr), 1);
  gfx::BmpPixels px(&w->bitmap);
  const uint8_t* p = px.data() + static_cast<size_t>(2 + 8) * w->bitmap.stride + static_cast<size_t>(60 + 8) * 3;
  EXPECT_EQ(p[0], 0xFF);
  // White ink would read 0xFF here too. Zero in green tells the blue back colour from it.
  EXPECT_EQ(p[1], 0x00);
}

TEST_F(MsgWinTest, DefaultAttributeAppliesAtCreation) {
  // The default is kept outside the window and read at creation, so it has to be set before Make
  // and is put back to 0 at the end.
  MessageTextAttrDefSet(0, 0, MWF_SMOOTH | MWF_SHADOW);
  ResID id = Make(8, 8, 32, 16);
  MessageWindow* w = Win(id);
  EXPECT_EQ(w->flags & (MWF_SMOOTH | MWF_SHADOW | MWF_ALPHAPLANE | MWF_SHADOWPLANE),
            MWF_SMOOTH | MWF_SHADOW | MWF_ALPHAPLANE | MWF_SHADOWPLANE);
  // The shadow has a sprite of its own, which must follow the window's hidden state.
  EXPECT_TRUE(w->shadowSprite.attr & gfx::SPRT_ATTR_HIDDEN);
  MessageShow(0, id);
  EXPECT_FALSE(w->shadowSprite.attr & gfx::SPRT_ATTR_HIDDEN);
  MessageTextAttrDefSet(0, 0, 0);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(MsgWinTest, ALockOnAReleasedWindowFailsCleanly) {
  ResID a = Make(0, 0, 16, 16);
  plat::Mutex* first = Win(a)->mutex;
  MessageDelete(0, a);
  // The mutex outlives the window (a waiter may still hold a pointer to it)
  // and serves the next window; the old id stays dead.
  ResID b = Make(0, 0, 16, 16);
  EXPECT_EQ(Win(b)->mutex, first);
  // The dead id is refused although its mutex lives on and now serves b.
  EXPECT_EQ(MessageLock(0, a), nullptr);
  MessageWindow* w = MessageLock(0, b);
  EXPECT_EQ(w, Win(b));
  MessageUnlock(w);
  // Checked after a failed and a successful lock: had the failed one kept the mutex, it would
  // still be owned here.
  EXPECT_FALSE(plat::MutexOwned(first));
}

}  // namespace
}  // namespace enginetest
