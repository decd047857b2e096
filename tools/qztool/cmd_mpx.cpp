// qztool mpx: lists, extracts and packs compressed containers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/globalmem.h"
#include "pack/container.h"
#include "platform/file.h"
#include "qztool.h"

namespace {

// Lists the items of a compressed container, extracts one of them to a file, or packs files into a
// new container. List and Extract both go through OpenArg, which resolves FILE[@OFFSET] and hands
// back an open reader that the caller has to close. Pack works the other way round: it reads all
// its inputs, gives the picture items their row geometry, encodes everything in memory and only
// then writes the output.
constexpr const char* kName = "mpx";

// Returns 0 with r open, or the exit status of a failure it has already reported, which callers
// pass on unchanged.
int OpenArg(const char* arg, pack::ExtFileReader& r, std::string& path) {
  uint32_t offset = 0;
  if (!qztool::SplitOffset(arg, path, offset)) return qztool::Fail(kName, "%s: bad offset", arg);
  path = qztool::HostPath(path);
  if (!plat::FileExists(path)) return qztool::Fail(kName, "%s: not found", arg);
  if (plat::FolderExists(path)) return qztool::Fail(kName, "%s: is a folder", arg);
  base::LibError e = pack::ExtOpenFile(path.c_str(), nullptr, offset, &r);
  if (e != base::LERR_NONE) return qztool::Fail(kName, "%s: not a container (error 0x%X)", arg, e);
  return 0;
}

int List(int argc, char** argv) {
  if (argc != 2) return qztool::Fail(kName, "usage: qztool mpx list FILE[@OFFSET]");
  pack::ExtFileReader r;
  std::string path;
  if (int rc = OpenArg(argv[1], r, path)) return rc;
  for (const pack::ExtEntry& e : pack::ExtEntries(r.head, r.directory.data()))
    std::printf("%u\t%u\t%u\t%u\t%u\n", e.id, e.method, e.decodedSize, e.storedSize, e.offset);
  pack::ExtCloseFile(&r);
  return 0;
}

// Base 0 lets the prefix choose the notation: "16", "0x10" and "020" all give 16. The end test
// refuses trailing characters as in "16k". An empty string is refused first, since strtoul would
// turn it into a plausible 0.
bool ParseNumber(const std::string& s, unsigned long max, unsigned long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoul(s.c_str(), &end, 0);
  return *end == 0 && v <= max;
}

int Extract(int argc, char** argv) {
  if (argc != 4) return qztool::Fail(kName, "usage: qztool mpx extract FILE[@OFFSET] ID OUT");
  unsigned long id = 0;
  if (!ParseNumber(argv[2], 255, id)) return qztool::Fail(kName, "bad item id '%s'", argv[2]);
  pack::ExtFileReader r;
  std::string path;
  if (int rc = OpenArg(argv[1], r, path)) return rc;
  plat::MemHandle h = 0;
  uint32_t size = 0;
  base::LibError e = pack::ExtGetItemFile(&h, &size, &r, static_cast<uint8_t>(id));
  // Closed before the result is checked, so the failing path needs no close of its own. The item
  // stays reachable through h.
  pack::ExtCloseFile(&r);
  if (e != base::LERR_NONE)
    return qztool::Fail(kName, "item %lu: cannot be extracted (error 0x%X, decoder %d)", id, e,
                        pack::ExtGetDecodeError());
  auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
  // The bytes are copied out so that the handle can be freed before the write, whose failure then
  // has nothing left to clean up.
  std::vector<uint8_t> bytes(p, p + size);
  base::GlobalFreeAll(h);
  if (!qztool::WriteHostFile(argv[3], bytes)) return qztool::Fail(kName, "%s: cannot be written", argv[3]);
  return 0;
}

int Pack(int argc, char** argv) {
  if (argc < 3) return qztool::Fail(kName, "usage: qztool mpx pack OUT ID:METHOD:INFILE...");
  std::vector<pack::ExtWriteItem> items;
  // Set only after the reading loop has ended: it points into an element of items, and a further
  // push_back could move the elements.
  const std::vector<uint8_t>* header = nullptr;
  for (int i = 2; i < argc; ++i) {
    std::string item = argv[i];
    // Only the first two colons separate, so the file name may hold more of them: "16:0:C:/a.hdr"
    // splits at 2 and 4 and leaves "C:/a.hdr". Without a first colon b is npos as well, and one
    // test covers both cases.
    size_t a = item.find(':'), b = a == std::string::npos ? a : item.find(':', a + 1);
    unsigned long id = 0, method = 0;
    if (b == std::string::npos || !ParseNumber(item.substr(0, a), 255, id) ||
        !ParseNumber(item.substr(a + 1, b - a - 1), 255, method))
      return qztool::Fail(kName, "bad item '%s' (ID:METHOD:INFILE)", argv[i]);
    pack::ExtWriteItem it;
    it.id = static_cast<uint8_t>(id);
    it.method = static_cast<uint8_t>(method);
    if (!qztool::ReadHostFile(item.substr(b + 1), it.data))
      return qztool::Fail(kName, "%s: cannot be read", item.substr(b + 1).c_str());
    items.push_back(std::move(it));
  }
  // Readers take the first item 16, so its geometry is the one to encode with.
  for (const auto& it : items)
    if (it.id == pack::EXT_ITEM_IMAGEHEADER && !header) header = &it.data;
  // A second pass over the items lets item 16 stand anywhere on the command line, even after the
  // pixels that depend on it.
  for (auto& it : items) {
    if (it.id == pack::EXT_ITEM_PALETTE) {
      // A palette is laid out as rows of 48 / 3 = 16 colours.
      it.rowBytes = 48;
      it.bytesPerPixel = 3;
    } else if (it.id == pack::EXT_ITEM_PIXELS || it.id == pack::EXT_ITEM_ALPHA) {
      // The geometry call gets a bare pointer without a length, so the size has to be checked
      // here.
      if (!header || header->size() < pack::kExtImageHeaderSize)
        return qztool::Fail(kName, "item %u needs item 16 (16 bytes) in the same call", it.id);
      if (!pack::ExtWriteImageGeometry(it, header->data()))
        return qztool::Fail(kName, "item 16 gives a depth that has no picture");
    }
  }
  std::vector<uint8_t> out;
  // Encoding finishes before the output is opened, so items that cannot be encoded leave an
  // existing OUT as it was.
  if (!pack::ExtWriteContainer(items, out)) return qztool::Fail(kName, "the items cannot be encoded");
  if (!qztool::WriteHostFile(argv[1], out)) return qztool::Fail(kName, "%s: cannot be written", argv[1]);
  return 0;
}

int CmdMpx(int argc, char** argv) {
  // Shifting by one makes the subcommand its own argv[0]. "list FILE" therefore arrives with argc
  // 2 and FILE in argv[1].
  if (argc >= 2 && !std::strcmp(argv[1], "list")) return List(argc - 1, argv + 1);
  if (argc >= 2 && !std::strcmp(argv[1], "extract")) return Extract(argc - 1, argv + 1);
  if (argc >= 2 && !std::strcmp(argv[1], "pack")) return Pack(argc - 1, argv + 1);
  return qztool::Fail(kName, "usage: qztool mpx list|extract|pack ...");
}

}  // namespace

QZTOOL_COMMAND("mpx", "list FILE[@OFFSET] | extract FILE[@OFFSET] ID OUT | pack OUT ID:METHOD:INFILE...",
               "lists, extracts and packs compressed containers", CmdMpx);
