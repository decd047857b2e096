// qztool img: a picture to a 24-bit BMP, and its mask to an 8-bit gray BMP.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/mask.h"
#include "gfx/palette.h"
#include "pack/container.h"
#include "platform/file.h"
#include "platform/text.h"
#include "qztool.h"

namespace {

// Turns one picture into a 24-bit BMP and, on request, writes its mask as an 8-bit gray BMP.
// CmdImg reads the first bytes to choose between the bitmap loader and the compressed-picture
// loader, and either one fills a single Picture. To24 then brings the colours to 24 bits whatever
// the source depth, and SaveGray writes the mask plane. The colour picture is saved first, so a
// failure while writing the mask leaves the finished OUT.BMP in place.
constexpr const char* kName = "img";

// The library's error text for the terminal.
std::string ErrText(base::LibError e) { return plat::SjisToUtf8(base::ErrorText(e)); }

// A decoded picture and, when it has one, its mask plane.
struct Picture {
  gfx::Bitmap bmp;
  gfx::MaskPlane mask;
  bool hasMask = false;
  // CmdImg can return before anything was loaded, so both releases also run on a bitmap and a mask
  // that are still in their initial state.
  ~Picture() {
    gfx::BmpRelease(&bmp);
    gfx::MaskRelease(&mask);
  }
};

// Two bytes are enough for success because "BM" needs no more. The cleared buffer leaves a missing
// third byte at 0, so a file that ends after "MP" is not taken for a compressed picture.
bool ReadMagic(const std::string& path, uint32_t offset, char magic[4]) {
  std::memset(magic, 0, 4);
  FILE* f = plat::FileOpen(path, "rb");
  if (!f) return false;
  bool ok = plat::FileSeek(f, offset, SEEK_SET) && std::fread(magic, 1, 3, f) >= 2;
  std::fclose(f);
  return ok;
}

// The mask picture beside a loose BMP: the name with "M" before ".BMP".
std::string MaskPathOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, not to an extension: "art.d/face"
  // becomes "art.d/faceM", while "art/face.BMP" becomes "art/faceM.BMP".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "M";
  return path.substr(0, dot) + "M" + path.substr(dot);
}

int LoadBmpPicture(const std::string& path, uint32_t offset, bool wantMask, Picture& pic) {
  if (!gfx::BmpLoad(&pic.bmp, path.c_str(), offset))
    return qztool::Fail(kName, "%s: %s", path.c_str(), ErrText(gfx::BmpGetLastError()).c_str());
  // The companion file is looked for only beside a loose bitmap. A picture at an offset inside a
  // larger file has no name of its own to derive one from.
  if (!wantMask || offset != 0) return 0;
  const std::string maskPath = MaskPathOf(path);
  // A missing companion is no error here: hasMask stays false and CmdImg decides what to tell the
  // user.
  if (!plat::FileExists(maskPath)) return 0;
  gfx::Bitmap m;
  if (!gfx::BmpLoad(&m, maskPath.c_str(), 0))
    return qztool::Fail(kName, "%s: %s", maskPath.c_str(), ErrText(gfx::BmpGetLastError()).c_str());
  // The gray reading is tried first, and the general conversion runs only when that one refuses
  // the bitmap.
  pic.hasMask = gfx::MaskFromGrayBitmap(&pic.mask, &m) || gfx::MaskFromBitmap(&pic.mask, &m);
  gfx::BmpRelease(&m);  // frees nothing when the plane took the block over
  if (!pic.hasMask) return qztool::Fail(kName, "%s: not a usable mask picture", maskPath.c_str());
  return 0;
}

// Any depth to a new 24-bit picture.
bool To24(gfx::Bitmap& src, gfx::Bitmap& out) {
  const int bpp = src.header.biBitCount;
  if (bpp == 1 || bpp == 4 || bpp == 8) {
    // The depth conversion works in place, so it is given a duplicate and the loaded picture keeps
    // its palette form.
    if (!gfx::BmpDuplicate(&out, &src)) return false;
    if (gfx::BmpConvertDepth(24, &out)) return true;
    gfx::BmpRelease(&out);
    return false;
  }
  if (!gfx::BmpCreate(0, 24, src.width, src.height, nullptr, 0, &out)) return false;
  if (bpp != 16) {  // 24 and 32 bits keep blue, green, red
    // A stored part of a larger picture keeps its origin: read it there.
    gfx::BmpBlt(&out, 0, 0, src.width, src.height, &src, src.originX, src.originY);
    return true;
  }
  gfx::BmpPixels s(&src), d(&out);
  if (!s || !d) return false;
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* sr = s.data() + static_cast<size_t>(y) * src.stride;
    uint8_t* dr = d.data() + static_cast<size_t>(y) * out.stride;
    for (int32_t x = 0; x < src.width; ++x) {
      // The low byte comes first. Bytes 1F 7C give 0x7C1F, which splits into blue 31, green 0 and
      // red 31.
      const unsigned v = sr[2 * x] | (sr[2 * x + 1] << 8);  // x1r5g5b5
      const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
      // Repeating the top bits in the low ones stretches 0..31 over the full 0..255: 31 gives 248
      // | 7 = 255 and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
      dr[3 * x] = static_cast<uint8_t>((b << 3) | (b >> 2));
      dr[3 * x + 1] = static_cast<uint8_t>((g << 3) | (g >> 2));
      dr[3 * x + 2] = static_cast<uint8_t>((r << 3) | (r >> 2));
    }
  }
  return true;
}

bool SaveGray(gfx::MaskPlane& mask, const std::string& path) {
  gfx::RGBQUAD gray[256];
  // With entry i set to gray level i, the mask bytes can be copied unchanged as palette indices.
  for (int i = 0; i < 256; ++i) gray[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  gfx::Bitmap g;
  if (!gfx::BmpCreate(0, 8, mask.width, mask.height, gray, 256, &g)) return false;
  bool ok = false;
  {
    gfx::BmpPixels d(&g);
    uint8_t* m = gfx::MaskLock(&mask);
    if (d && m) {
      // Rows are copied one by one because each side steps by its own stride, and only width bytes
      // of a row are picture data.
      for (int32_t y = 0; y < mask.height; ++y)
        std::memcpy(d.data() + static_cast<size_t>(y) * g.stride, m + static_cast<size_t>(y) * mask.stride,
                    static_cast<size_t>(mask.width));
      ok = true;
    }
    if (m) gfx::MaskUnlock(&mask);
  }
  ok = ok && gfx::BmpSave(&g, path.c_str());
  gfx::BmpRelease(&g);
  return ok;
}

int CmdImg(int argc, char** argv) {
  std::string in, out, maskOut;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mask") {
      if (++i >= argc) return qztool::Fail(kName, "--mask needs a file name");
      maskOut = argv[i];
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return qztool::Fail(kName, "unexpected argument '%s'", a.c_str());
    }
  }
  if (in.empty() || out.empty()) return qztool::Fail(kName, "usage: qztool img IN[@OFFSET] OUT.BMP [--mask MASK.BMP]");
  std::string path;
  uint32_t offset = 0;
  if (!qztool::SplitOffset(in, path, offset)) return qztool::Fail(kName, "%s: bad offset", in.c_str());
  path = qztool::HostPath(path);

  char magic[4];
  if (!ReadMagic(path, offset, magic)) return qztool::Fail(kName, "%s: cannot be read", path.c_str());
  Picture pic;
  if (magic[0] == 'B' && magic[1] == 'M') {
    if (int rc = LoadBmpPicture(path, offset, !maskOut.empty(), pic)) return rc;
  } else if (magic[0] == 'M' && magic[1] == 'P' && magic[2] == 'X') {
    if (!pack::ExtLoadBitmapFile(&pic.bmp, &pic.mask, 0, path.c_str(), offset, nullptr)) {
      const pack::ExtLoadError e = pack::ExtGetLoadError();
      return qztool::Fail(kName, "%s: cannot load the compressed picture (kind %d, code %d)", path.c_str(), e.kind,
                          e.code);
    }
    // The compressed loader fills the alpha plane in the same call, so a nonzero bytes field is
    // what shows that there was one.
    pic.hasMask = pic.mask.bytes != 0;
  } else {
    return qztool::Fail(kName, "%s: not a picture this tool reads", path.c_str());
  }

  gfx::Bitmap rgb;
  if (!To24(pic.bmp, rgb)) return qztool::Fail(kName, "%s: out of memory", path.c_str());
  const bool saved = gfx::BmpSave(&rgb, qztool::HostPath(out).c_str());
  gfx::BmpRelease(&rgb);
  if (!saved) return qztool::Fail(kName, "%s: %s", out.c_str(), ErrText(gfx::BmpGetLastError()).c_str());
  if (!maskOut.empty()) {
    // Asking for a mask that does not exist is only a note on stderr. The colour picture has been
    // written by then and the exit status stays 0.
    if (!pic.hasMask) {
      std::fprintf(stderr, "qztool img: %s has no mask\n", in.c_str());
    } else if (!SaveGray(pic.mask, qztool::HostPath(maskOut))) {
      return qztool::Fail(kName, "%s: %s", maskOut.c_str(), ErrText(gfx::BmpGetLastError()).c_str());
    }
  }
  return 0;
}

}  // namespace

QZTOOL_COMMAND("img", "IN[@OFFSET] OUT.BMP [--mask MASK.BMP]",
               "a Windows bitmap (any depth) or a compressed picture to a 24-bit BMP; its mask picture (NAMEM.BMP) or "
               "alpha plane to an 8-bit gray BMP",
               CmdImg);
