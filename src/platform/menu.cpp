/*
 * Models menus as a table of item lists keyed by handle, with a second table that gives each
 * window its bar. A submenu is an ordinary entry in the first table, linked from its parent item
 * by handle. Edits look up their target and change it under one lock, then release the lock and
 * report through Changed. Menu edits report the menu with window 0, and bar calls report the
 * window with menu 0.
 */
#include "platform/menu.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/backend.h"

namespace plat {
namespace {

constexpr uint32_t kStateBits = MF_CHECKED | MF_GRAYED | MF_DISABLED;

struct Item {
  uint32_t flags = 0;  // MF_SEPARATOR / MF_POPUP and the state bits
  // Stays -1 for separators and submenu items, which have no command id.
  int32_t id = -1;
  Menu sub = 0;
  std::string label;
};

struct MenuData {
  std::vector<Item> items;
};

std::mutex g_lock;
std::map<Menu, MenuData> g_menus;
std::map<Hwnd, Menu> g_bars;
// Incremented before use, so the first handle is 0x4D01. MenuReset leaves it running, so handles
// from before a reset stay unknown.
Menu g_next = 0x4D00;
std::atomic<uint64_t> g_redraws{0};
std::atomic<MenuKeyTakenFn> g_keyTaken{nullptr};

// Call this with g_lock released: the mutex is not recursive, so a callback that reads the menu
// would otherwise block on it.
void Changed(Menu menu, Hwnd wnd) {
  if (auto fn = BackendGet().menuChanged) fn(menu, wnd);
}

// Tells whether an item already opens this menu, by scanning all items. Add uses it to give each
// submenu a single parent. The caller holds g_lock.
bool Owned(Menu sub) {
  for (auto& [h, m] : g_menus)
    for (auto& it : m.items)
      if ((it.flags & MF_POPUP) && it.sub == sub) return true;
  return false;
}

// The item addressed, with the menu that holds it (under g_lock).
Item* Find(Menu menu, uint32_t item, uint32_t by, Menu* holder = nullptr, size_t* index = nullptr, int depth = 0) {
  auto mi = g_menus.find(menu);
  // The depth limit ends the recursion even if submenus lead back to one another.
  if (mi == g_menus.end() || depth > 32) return nullptr;
  auto& items = mi->second.items;
  if (by & MF_BYPOSITION) {
    if (item >= items.size()) return nullptr;
    if (holder) *holder = menu;
    if (index) *index = item;
    return &items[item];
  }
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    if (it.flags & MF_POPUP) {
      // A submenu item is never itself a match by command; only its contents are searched. To
      // check, enable or remove the submenu item itself, address it with MF_BYPOSITION.
      if (Item* r = Find(it.sub, item, by, holder, index, depth + 1)) return r;
    } else if (!(it.flags & MF_SEPARATOR) && static_cast<uint32_t>(it.id) == item) {
      if (holder) *holder = menu;
      if (index) *index = i;
      return &it;
    }
  }
  return nullptr;
}

void DestroyLocked(Menu menu, int depth = 0) {
  auto mi = g_menus.find(menu);
  if (mi == g_menus.end() || depth > 32) return;
  std::vector<Menu> subs;
  for (auto& it : mi->second.items)
    if (it.flags & MF_POPUP) subs.push_back(it.sub);
  // The submenu handles were copied out first because this erase destroys the items. Erasing
  // before the recursion also means a handle met again is no longer found.
  g_menus.erase(mi);
  for (Menu s : subs) DestroyLocked(s, depth + 1);
}

bool Add(Menu menu, size_t pos, uint32_t flags, intptr_t idOrSub, const std::string& label) {
  {
    std::lock_guard lk(g_lock);
    auto mi = g_menus.find(menu);
    if (mi == g_menus.end()) return false;
    Item it;
    // Drops addressing bits such as MF_BYPOSITION, so they never show up in MenuState.
    it.flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_SEPARATOR) {
      it.flags = MF_SEPARATOR;
    } else if (flags & MF_POPUP) {
      Menu sub = static_cast<Menu>(idOrSub);
      // Refuses a menu as its own submenu, an unknown handle, and a submenu that another item
      // already holds.
      if (sub == menu || !g_menus.count(sub) || Owned(sub)) return false;
      it.sub = sub;
      it.label = label;
    } else {
      // Only the low 16 bits are kept: 0x12345 is stored as 0x2345 and is found under that value.
      // An id of -1 becomes 65535, so the -1 from MenuItemId cannot be a real command.
      it.id = static_cast<int32_t>(idOrSub & 0xFFFF);
      it.label = label;
    }
    auto& items = mi->second.items;
    // MenuAppend passes SIZE_MAX and relies on this clamp to land at the end.
    if (pos > items.size()) pos = items.size();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(it));
  }
  Changed(menu, 0);
  return true;
}

}  // namespace

Menu MenuCreate() {
  std::lock_guard lk(g_lock);
  Menu h = ++g_next;
  g_menus[h] = {};
  return h;
}

void MenuDestroy(Menu menu) {
  {
    std::lock_guard lk(g_lock);
    if (!g_menus.count(menu)) return;
    // An item that opened it forgets it.
    for (auto& [h, m] : g_menus)
      for (size_t i = 0; i < m.items.size(); ++i)
        if ((m.items[i].flags & MF_POPUP) && m.items[i].sub == menu) {
          m.items.erase(m.items.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    DestroyLocked(menu);
    // The entry stays with value 0, which MenuBarGet reports just as it does a window with no
    // entry.
    for (auto& [w, b] : g_bars)
      if (b == menu) b = 0;
  }
  Changed(menu, 0);
}

bool MenuIsMenu(Menu menu) {
  std::lock_guard lk(g_lock);
  return g_menus.count(menu) != 0;
}

bool MenuAppend(Menu menu, uint32_t flags, intptr_t idOrSub, const std::string& label) {
  return Add(menu, SIZE_MAX, flags, idOrSub, label);
}

bool MenuInsert(Menu menu, uint32_t pos, uint32_t flags, intptr_t idOrSub, const std::string& label) {
  return Add(menu, pos, flags, idOrSub, label);
}

bool MenuRemove(Menu menu, uint32_t item, uint32_t by) {
  Menu holder = 0;
  {
    std::lock_guard lk(g_lock);
    size_t index = 0;
    Item* it = Find(menu, item, by, &holder, &index);
    if (!it) return false;
    // Read before the erase, after which the pointer no longer refers to the removed item.
    Menu sub = (it->flags & MF_POPUP) ? it->sub : 0;
    auto& items = g_menus[holder].items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    if (sub) DestroyLocked(sub);
  }
  // The holder may be a submenu of the menu passed in; the back end is told of the list that
  // really changed.
  Changed(holder, 0);
  return true;
}

uint32_t MenuCheckItem(Menu menu, uint32_t item, uint32_t check) {
  Menu holder = 0;
  uint32_t old;
  {
    std::lock_guard lk(g_lock);
    // One argument carries both the address mode and the new state: Find tests just MF_BYPOSITION,
    // and the update below uses just MF_CHECKED.
    Item* it = Find(menu, item, check, &holder);
    if (!it) return MENU_FAIL;
    old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  }
  Changed(holder, 0);
  return old;
}

uint32_t MenuEnableItem(Menu menu, uint32_t item, uint32_t state) {
  Menu holder = 0;
  uint32_t old;
  {
    std::lock_guard lk(g_lock);
    Item* it = Find(menu, item, state, &holder);
    if (!it) return MENU_FAIL;
    old = it->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are cleared first, so MF_ENABLED (0) enables the item. Flags 0x0009 with
    // MF_DISABLED become 0x000A, and the call returns 0x0001.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (state & (MF_GRAYED | MF_DISABLED));
  }
  Changed(holder, 0);
  return old;
}

uint32_t MenuState(Menu menu, uint32_t item, uint32_t by) {
  std::lock_guard lk(g_lock);
  Item* it = Find(menu, item, by);
  // A plain enabled item gives 0, so callers must compare with MENU_FAIL rather than test for
  // zero.
  return it ? it->flags : MENU_FAIL;
}

int32_t MenuItemCount(Menu menu) {
  std::lock_guard lk(g_lock);
  auto mi = g_menus.find(menu);
  return mi == g_menus.end() ? -1 : static_cast<int32_t>(mi->second.items.size());
}

bool MenuItemSelectable(Menu menu, uint32_t id) {
  std::lock_guard lk(g_lock);
  Item* it = Find(menu, id, MF_BYCOMMAND);
  return it && !(it->flags & (MF_GRAYED | MF_DISABLED));
}

int32_t MenuItemId(Menu menu, uint32_t pos) {
  std::lock_guard lk(g_lock);
  Item* it = Find(menu, pos, MF_BYPOSITION);
  if (!it || (it->flags & (MF_POPUP | MF_SEPARATOR))) return -1;
  return it->id;
}

Menu MenuSubMenu(Menu menu, uint32_t pos) {
  std::lock_guard lk(g_lock);
  Item* it = Find(menu, pos, MF_BYPOSITION);
  return (it && (it->flags & MF_POPUP)) ? it->sub : 0;
}

bool MenuLabel(Menu menu, uint32_t item, uint32_t by, std::string& out) {
  std::lock_guard lk(g_lock);
  Item* it = Find(menu, item, by);
  if (!it) return false;
  out = it->label;
  return true;
}

bool MenuLabelSet(Menu menu, uint32_t item, uint32_t by, const std::string& label) {
  Menu holder = 0;
  {
    std::lock_guard lk(g_lock);
    Item* it = Find(menu, item, by, &holder);
    if (!it || (it->flags & MF_SEPARATOR)) return false;
    it->label = label;
  }
  Changed(holder, 0);
  return true;
}

// Copies the label byte by byte and drops the markers: "&File" gives "File" with mnemonic 'F', and
// "A&&B" gives "A&B" with none. The first marked byte wins, and a lone & at the end just
// disappears.
std::string MenuLabelPlain(const std::string& label, char* mnemonic) {
  std::string out;
  if (mnemonic) *mnemonic = 0;
  size_t n = label.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(label[i]);
    // Shift-JIS lead bytes; the byte after one is copied unexamined, as half of the same
    // character.
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead) {
      if (i + 1 >= n) break;  // a lead byte at the end ends the text
      out += label[i];
      out += label[i + 1];
      ++i;
      continue;
    }
    if (c == '&') {
      if (i + 1 < n && label[i + 1] == '&') {
        out += '&';
        ++i;
        continue;
      }
      // The marked byte is only noted here; the next pass of the loop copies it to the output.
      if (mnemonic && !*mnemonic && i + 1 < n) *mnemonic = label[i + 1];
      continue;
    }
    out += label[i];
  }
  return out;
}

void MenuBarSet(Hwnd wnd, Menu menu) {
  {
    std::lock_guard lk(g_lock);
    if (menu)
      g_bars[wnd] = menu;
    else
      g_bars.erase(wnd);
  }
  Changed(0, wnd);
}

Menu MenuBarGet(Hwnd wnd) {
  std::lock_guard lk(g_lock);
  auto bi = g_bars.find(wnd);
  return bi == g_bars.end() ? 0 : bi->second;
}

void MenuBarRedraw(Hwnd wnd) {
  // Counts requests, whether or not a back end is listening.
  g_redraws.fetch_add(1);
  Changed(0, wnd);
}

uint64_t MenuBarRedrawCount() { return g_redraws.load(); }

void MenuKeyTakenSet(MenuKeyTakenFn fn) { g_keyTaken = fn; }

bool MenuKeyTaken(int vk) {
  // Loaded once, so the pointer tested is the one called even if another thread replaces it
  // meanwhile.
  MenuKeyTakenFn fn = g_keyTaken.load();
  return fn && fn(vk);
}

// Sends no Changed call, and leaves the key callback set.
void MenuReset() {
  std::lock_guard lk(g_lock);
  g_menus.clear();
  g_bars.clear();
  g_redraws.store(0);
}

}  // namespace plat
