// qztool wipe: runs a screen transition from one picture to another on the
// manual clock and writes frames of it as 24-bit BMP files, to look at.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/wipe.h"
#include "platform/clock.h"
#include "qztool.h"

namespace {

constexpr const char* kName = "wipe";
// Used both for the registered command and for the message on a wrong argument count.
constexpr const char* kUsage =
    "FROM.BMP TO.BMP KIND [--time MS] [--frames N] [--mask MASK.BMP] [--invert] [--soft N] [--colour RRGGBB] OUTDIR";

// Owns one bitmap and releases it when it goes out of scope, which covers the many early returns
// of CmdWipe.
struct Picture {
  gfx::Bitmap bmp;
  ~Picture() { gfx::BmpRelease(&bmp); }
};

// Loads a BMP of any depth the loader takes as a 24-bit picture.
bool Load24(const std::string& path, Picture& out) {
  gfx::Bitmap src;
  if (!gfx::BmpLoad(&src, path.c_str(), 0)) return false;
  const int bpp = src.header.biBitCount;
  bool ok = false;
  if (bpp == 24) {
    // The struct copy hands the pixels over to out, so this path must return before src is
    // released at the end.
    out.bmp = src;
    return true;
  }
  if (bpp <= 8) {
    // Converts in place, so on success src itself is the 24-bit picture and is handed over as
    // above.
    ok = gfx::BmpConvertDepth(24, &src) == 1;
    if (ok) {
      out.bmp = src;
      return true;
    }
  } else if (bpp == 32 && gfx::BmpCreate(0, 24, src.width, src.height, nullptr, 0, &out.bmp)) {
    // Here the pixels are copied into a bitmap of their own, so src is still released below.
    // Depths that match no branch, such as 16, also end there, with ok still false.
    gfx::BmpBlt(&out.bmp, 0, 0, src.width, src.height, &src, 0, 0);
    ok = true;
  }
  gfx::BmpRelease(&src);
  return ok;
}

// Takes exactly six digits without a prefix. "FF8000" reads as 0xFF8000; the shifts and the cut to
// 8 bits leave red 255, green 128 and blue 0.
bool ParseColour(const std::string& s, gfx::ColorRef& c) {
  if (s.size() != 6) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end) return false;
  c = gfx::MakeColorRef(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
  return true;
}

struct Options {
  std::string from, to, kind, outDir, maskPath;
  // Length of one phase: the kinds that run two phases take about twice as long.
  uint32_t timeMs = 1000;
  int frames = 10;
  int invert = 0;
  int softness = 255;
  gfx::ColorRef colour;
  // Matters only to the soft kinds, which run without a colour unless one was given. The colour
  // kinds use the colour field either way.
  bool hasColour = false;
};

// Starts the kind; gives its step and whether it runs two phases. 0 for an
// unknown kind (kindKnown false) or a refused start.
int StartKind(const Options& o, gfx::ScrnSurface* s, const gfx::WipeMask* mask, gfx::WipeStepFn* step, bool* twoPhase,
              bool* kindKnown) {
  using namespace gfx;
  const std::string& k = o.kind;
  const uint32_t t = o.timeMs;
  *twoPhase = false;
  *kindKnown = true;
  // The flag bit marks a colour as present, so that a chosen black still differs from the plain 0
  // that means no colour.
  const ColorRef through = o.hasColour ? ColorRef(o.colour.value | WIPE_THROUGH_COLOR) : ColorRef(0);
  // The comma operator stores the step function first, then returns what the start call gave. The
  // step is therefore set even when the start is refused, and callers must go by the return value.
  if (k == "tile") return *step = WipeTileStep, WipeTileStart(0, s, t, 0, nullptr, 0, mask, o.invert);
  if (k == "pattern") return *step = WipePatternStep, WipePatternStart(0, s, t, 0, nullptr, 0, mask, o.invert);
  if (k == "soft")
    return *step = WipeSoftMaskStep, WipeSoftMaskStart(0, s, t, 0, nullptr, 0, mask, o.invert, o.softness, through);
  if (k == "softpattern")
    return *step = WipeSoftPatternStep,
           WipeSoftPatternStart(0, s, t, 0, nullptr, 0, mask, o.invert, o.softness, through);
  if (k == "crossfade") return *step = WipeCrossFadeStep, WipeCrossFadeStart(0, s, t, 0, nullptr, 0);
  // One start function serves both colours; the comparison passed last tells it whether black was
  // asked for.
  if (k == "fadeblack" || k == "fadewhite")
    return *twoPhase = true, *step = WipeFadeThroughStep,
           WipeFadeThroughStart(0, s, t, 0, nullptr, 0, k == "fadeblack");
  if (k == "fadeoutblack" || k == "fadeoutwhite")
    return *step = WipeFadeOutStep, WipeFadeOutStart(0, s, t, 0, nullptr, 0, k == "fadeoutblack");
  if (k == "fadeinblack" || k == "fadeinwhite")
    return *step = WipeFadeInStep, WipeFadeInStart(0, s, t, 0, nullptr, 0, k == "fadeinblack");
  if (k == "colorthrough")
    return *twoPhase = true, *step = WipeColorThroughStep, WipeColorThroughStart(0, s, t, 0, nullptr, 0, o.colour);
  if (k == "colorout") return *step = WipeColorOutStep, WipeColorOutStart(0, s, t, 0, nullptr, 0, o.colour);
  if (k == "colorin") return *step = WipeColorInStep, WipeColorInStart(0, s, t, 0, nullptr, 0, o.colour);
  // Accepts "slide" plus one or two characters, which must then read fully as a number in range:
  // "slide7" gives mode 7, while "slide" alone and "slide1x" are unknown kinds.
  if (k.rfind("slide", 0) == 0 && k.size() > 5 && k.size() <= 7) {
    char* end = nullptr;
    const long mode = std::strtol(k.c_str() + 5, &end, 10);
    if (!*end && mode >= 0 && mode < kWipeSlideModes)
      return *step = WipeSlideStep, WipeSlideStart(0, s, t, 0, nullptr, 0, static_cast<int32_t>(mode));
  }
  *kindKnown = false;
  return 0;
}

// Copies the surface into a bitmap of its own, so the running transition is not touched by saving.
bool SaveFrame(const gfx::ScrnSurface& s, const std::string& path) {
  gfx::Bitmap out;
  if (!gfx::BmpCreate(0, 24, s.width, s.height, nullptr, 0, &out)) return false;
  bool ok = false;
  {
    // The inner block ends the pixel access before the bitmap is saved or released.
    gfx::BmpPixels d(&out);
    if (d) {
      // Rows are copied one at a time, and only their pixels, because the two strides need not
      // agree.
      for (int32_t y = 0; y < s.height; ++y)
        std::memcpy(d.data() + static_cast<size_t>(y) * out.stride, s.bits + static_cast<size_t>(y) * s.stride,
                    static_cast<size_t>(s.width) * 3);
      ok = true;
    }
  }
  ok = ok && gfx::BmpSave(&out, path.c_str());
  gfx::BmpRelease(&out);
  return ok;
}

// Options and positional arguments may be mixed in any order. The positional ones are collected
// and counted after the loop.
int CmdWipe(int argc, char** argv) {
  Options o;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--time" || a == "--frames" || a == "--soft" || a == "--mask" || a == "--colour" || a == "--color") {
      // Advances past the value, so that it is not taken for an option or a positional argument on
      // the next pass.
      const char* v = i + 1 < argc ? argv[++i] : nullptr;
      if (!v) return qztool::Fail(kName, "%s needs a value", a.c_str());
      char* end = nullptr;
      if (a == "--mask") {
        o.maskPath = v;
      } else if (a == "--colour" || a == "--color") {
        if (!ParseColour(v, o.colour)) return qztool::Fail(kName, "bad colour '%s' (RRGGBB)", v);
        o.hasColour = true;
      } else {
        const long n = std::strtol(v, &end, 10);
        // One range for all the numeric options; --frames is narrowed further after the loop.
        if (*end || n < 0 || n > 600000) return qztool::Fail(kName, "bad number '%s'", v);
        if (a == "--time") o.timeMs = static_cast<uint32_t>(n);
        if (a == "--frames") o.frames = static_cast<int>(n);
        if (a == "--soft") o.softness = static_cast<int>(n);
      }
    } else if (a == "--invert") {
      o.invert = 1;
    } else if (!a.empty() && a[0] == '-') {
      return qztool::Fail(kName, "unknown option '%s'", a.c_str());
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() != 4) return qztool::Fail(kName, "usage: qztool wipe %s", kUsage);
  o.from = qztool::HostPath(pos[0]);
  o.to = qztool::HostPath(pos[1]);
  o.kind = pos[2];
  o.outDir = qztool::HostPath(pos[3]);
  // The schedule below divides by N - 1 intervals, so one frame would leave none. At most 1000
  // frames keeps the names at three digits, frame000 to frame999.
  if (o.frames < 2 || o.frames > 1000) return qztool::Fail(kName, "--frames must be 2 to 1000");

  Picture from, to;
  if (!Load24(o.from, from))
    return qztool::Fail(kName, "%s: %s", o.from.c_str(), base::ErrorText(gfx::BmpGetLastError()));
  if (!Load24(o.to, to)) return qztool::Fail(kName, "%s: %s", o.to.c_str(), base::ErrorText(gfx::BmpGetLastError()));
  // Both pictures are later copied using the size of one surface, so differing sizes would read
  // past the smaller one.
  if (from.bmp.width != to.bmp.width || from.bmp.height != to.bmp.height)
    return qztool::Fail(kName, "the pictures differ in size (%dx%d, %dx%d)", from.bmp.width, from.bmp.height,
                        to.bmp.width, to.bmp.height);

  // The mask: an 8-bit picture, else the engine's random ones (80 x 60 cells
  // for the tile kinds, fewer on a smaller picture; 8 x 8 for the patterns).
  gfx::WipeMask mask;
  const bool patternKind = o.kind == "pattern" || o.kind == "softpattern";
  if (!o.maskPath.empty()) {
    gfx::Bitmap m;
    if (!gfx::BmpLoad(&m, qztool::HostPath(o.maskPath).c_str(), 0))
      return qztool::Fail(kName, "%s: %s", o.maskPath.c_str(), base::ErrorText(gfx::BmpGetLastError()));
    const int made = gfx::WipeMaskFromBitmap(&mask, &m);
    gfx::BmpRelease(&m);
    if (!made) return qztool::Fail(kName, "%s: not an 8-bit picture", o.maskPath.c_str());
  } else {
    // A fixed seed, set right before the mask is made, gives the same mask on every run.
    plat::RandSeed(1);
    // A cell is never narrower than a pixel: a picture 40 wide and 100 high gets 40 x 60 cells.
    const uint32_t cols = patternKind ? 8 : static_cast<uint32_t>(std::min(80, from.bmp.width));
    const uint32_t rows = patternKind ? 8 : static_cast<uint32_t>(std::min(60, from.bmp.height));
    if (!gfx::WipeMaskCreateRandom(&mask, cols, rows)) return qztool::Fail(kName, "out of memory");
  }

  std::error_code ec;
  std::filesystem::create_directories(o.outDir, ec);
  // Whether the folder exists decides, not the error code, so a folder that was there before is
  // accepted.
  if (!std::filesystem::is_directory(o.outDir)) {
    gfx::WipeMaskRelease(&mask);
    return qztool::Fail(kName, "%s: cannot make the folder", o.outDir.c_str());
  }

  // Time now moves only through ClockSet, so the frames do not depend on how long drawing and
  // saving take.
  plat::ClockManual(true, 0);
  gfx::ScrnSurface s;
  // From here on a failure sets rc instead of returning, so that the clock and the mask are always
  // put back below.
  int rc = 0;
  if (!gfx::ScrnCreate(0, 0, 0, from.bmp.width, from.bmp.height, 24, &s)) {
    rc = qztool::Fail(kName, "out of memory");
  } else {
    std::vector<uint8_t> newBits(s.imageSize, 0);
    {
      gfx::BmpPixels f(&from.bmp), t(&to.bmp);
      if (f && t) {
        // The surface starts out showing FROM; TO is kept in newBits and passed to every step.
        gfx::ScrnSetImage(&s, f.data(), 0, nullptr, 0);
        std::memcpy(newBits.data(), t.data(), s.imageSize);
      }
    }
    gfx::WipeStepFn step = nullptr;
    bool twoPhase = false, known = false;
    if (!StartKind(o, &s, &mask, &step, &twoPhase, &known)) {
      rc = known ? qztool::Fail(kName, "%s: the transition does not start on these pictures", o.kind.c_str())
                 : qztool::Fail(kName,
                                "unknown kind '%s' (tile, pattern, soft, softpattern, slide0..slide19, "
                                "crossfade, fadeblack, fadewhite, fadeoutblack, fadeoutwhite, fadeinblack, "
                                "fadeinwhite, colorthrough, colorout, colorin)",
                                o.kind.c_str());
    } else {
      // Steps every 5 ms as the engine does; frame i is the state once the
      // clock has reached i / (N - 1) of the whole time, and the last frame
      // the end (a second phase starts on the step that ends the first, so
      // it may end a little after twice the time).
      const uint64_t total = uint64_t{o.timeMs} * (twoPhase ? 2 : 1);
      const int last = o.frames - 1;
      int frame = 0;
      bool running = true;
      // The loop has no time limit of its own: it ends when the step stops returning 1 and the
      // remaining frames are written, or when saving fails.
      for (uint32_t now = 0; frame < o.frames; now += 5) {
        plat::ClockSet(now);
        if (running) running = step(0, &s, newBits.data(), 0, nullptr, 0, 0) == 1;
        // The comparison is multiplied out to avoid rounding. With 1000 ms and 10 frames, frame 1
        // is due when now * 9 reaches 1000, so at 115 ms. One step may owe several frames, hence a
        // loop. The last frame waits until the transition has ended.
        while (frame < o.frames &&
               (!running || (frame < last && uint64_t{now} * static_cast<uint64_t>(last) >= total * frame))) {
          char name[32];
          std::snprintf(name, sizeof name, "/frame%03d.bmp", frame);
          if (!SaveFrame(s, o.outDir + name)) {
            rc = qztool::Fail(kName, "%s%s: cannot be written", o.outDir.c_str(), name);
            // Ends the outer loop as well, since the break leaves only the inner one.
            frame = o.frames;
            break;
          }
          ++frame;
        }
        if (!running) break;
      }
    }
    gfx::ScrnDestroy(&s);
  }
  // Reached after success and failure alike, so the clock does not stay manual once the command
  // ends.
  plat::ClockManual(false);
  gfx::WipeMaskRelease(&mask);
  return rc;
}

}  // namespace

QZTOOL_COMMAND("wipe", kUsage, "writes frames of a screen transition from FROM to TO as BMP files", CmdWipe);
