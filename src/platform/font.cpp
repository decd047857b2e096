// Fonts on fontconfig + FreeType, and the shared part every rasteriser uses:
// code conversion, the vertical turn and the two bitmap forms.
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/backend.h"
#include "platform/text.h"

#if defined(__SANITIZE_ADDRESS__)
#define QZ_FONT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The inner test has a line of its own because a preprocessor without __has_feature could not
// parse it within the #elif.
#define QZ_FONT_ASAN 1
#endif
#endif
#ifdef QZ_FONT_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {

// A font keeps the rasteriser that opened its face, so drawing and closing go to that one even if
// the backend names another later.
struct Font {
  const FontRasteriser* rast;
  void* face;
  LogFont lf;
  FontFaceInfo info;
  bool vertical;
  // The last glyph drawn: callers ask for the size first and then for the
  // bitmap, so the second request is served from here.
  uint32_t lastCode = 0;
  // Both formats that FontGlyphOutline accepts are non-zero, so 0 here marks the cache as empty.
  uint32_t lastFormat = 0;
  // Kept after the vertical turn, with levels from 0 to 64, so a cached glyph must not be turned
  // again.
  FontRasterGlyph last;
};

namespace {

// One lock for every rasteriser call: FreeType faces are not thread-safe and
// faces are shared between fonts.
std::mutex g_rastLock;

// ---- code page 932 -------------------------------------------------------

std::once_flag g_cpOnce;
// Written only inside the call_once of FontCodeToUnicode, so later reads need no lock.
std::vector<uint32_t> g_cpTable;  // code -> Unicode, 0 = none

// Decodes exactly one character that must fill all n bytes; any other length or lead byte gives 0.
// For example E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042. Continuation bytes are not checked, as
// the input is iconv's own output.
uint32_t Utf8Decode(const char* s, size_t n) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i])); };
  if (n == 1 && b(0) < 0x80) return b(0);
  if (n == 2 && (b(0) & 0xE0) == 0xC0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3 && (b(0) & 0xF0) == 0xE0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (n == 4 && (b(0) & 0xF8) == 0xF0)
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return 0;
}

void BuildCpTable() {
  g_cpTable.assign(0x10000, 0);
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without a CP932 converter printable ASCII still maps to itself; every other code stays 0 and
    // draws as the face's glyph 0.
    for (uint32_t c = 0x20; c < 0x7F; ++c) g_cpTable[c] = c;
    return;
  }
  auto one = [&](uint32_t code) {
    char in[2];
    size_t inLen = 0;
    // A double-byte code goes in lead byte first, so 0x82A0 becomes 82 A0.
    if (code > 0xFF) in[inLen++] = static_cast<char>(code >> 8);
    in[inLen++] = static_cast<char>(code & 0xFF);
    char out[8];
    char* src = in;
    char* dst = out;
    size_t srcLeft = inLen, dstLeft = sizeof out;
    // Puts the converter back in its initial state, so a code that failed cannot affect the next
    // one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A code that is invalid or only partly consumed keeps its 0 entry.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return;
    g_cpTable[code] = Utf8Decode(out, static_cast<size_t>(dst - out));
  };
  for (uint32_t c = 0x20; c <= 0xFF; ++c) {
    // Bytes 0x81-0x9F and those from 0xE0 up are left out here because the loop below uses them as
    // lead bytes.
    if (c == 0x7F || (c >= 0x81 && c <= 0x9F) || c >= 0xE0) continue;
    one(c);
  }
  for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
    // 0xA0-0xDF are single-byte codes, already handled above, and never lead bytes.
    if (lead > 0x9F && lead < 0xE0) continue;
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      one(lead << 8 | trail);
    }
  }
  iconv_close(cd);
}

// ---- fontconfig + FreeType -------------------------------------------------

FT_Library g_ft = nullptr;

// One open face per font file and index, shared by every FtFont on it. refs counts those fonts,
// and the face is closed when the last one goes.
struct FtFile {
  FT_Face face = nullptr;
  int refs = 0;
};
// Guarded by g_rastLock, which the public functions take before they call a rasteriser.
std::map<std::pair<std::string, int>, FtFile> g_files;

// The face is shared, but each font has its own FT_Size, so two sizes of one face can coexist. The
// key finds the shared entry again on closing.
struct FtFont {
  FT_Face face;
  FT_Size size;
  std::pair<std::string, int> key;
  bool emboldenSynth;
  bool obliqueSynth;
};

// Changes ASCII letters only. UTF-8 bytes from 0x80 up pass through, so a full-width Ｐ stays as it
// is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

struct Resolved {
  std::string file;
  int index = 0;
  std::string family;  // UTF-8
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  int spacing = FC_PROPORTIONAL;
};

// fontconfig's best match for a pattern; when `family` is given the match only
// counts if that is one of the face's family names.
bool FcBest(const std::string& family, const char* generic, const LogFont& lf, Resolved* out) {
  FcPattern* p = FcPatternCreate();
  if (!family.empty()) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (generic) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  if (lf.charSet == SHIFTJIS_CHARSET) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  // LOGFONT weights run on the OpenType scale and fontconfig has its own: 400 becomes 80 and 700
  // becomes 200.
  if (lf.weight != FW_DONTCARE) FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(lf.weight));
  FcPatternAddInteger(p, FC_SLANT, lf.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if ((lf.pitchAndFamily & 3) == FIXED_PITCH) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
  FcPatternAddBool(p, FC_OUTLINE, FcTrue);
  // Both substitutions must come before FcFontMatch, which expects a pattern completed by the
  // configuration and the defaults.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, p, &res);
  FcPatternDestroy(p);
  if (!m) return false;
  bool ok = true;
  // fontconfig answers with its nearest font even when the family is not installed, so a match for
  // a named family is checked. All its names are compared, since a face may carry both a Japanese
  // and an English one.
  if (!family.empty() && !generic) {
    ok = false;
    FcChar8* name = nullptr;
    std::string want = Lower(family);
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      if (Lower(reinterpret_cast<const char*>(name)) == want) ok = true;
  }
  FcChar8* file = nullptr;
  if (ok && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
    // The strings belong to the match pattern, so they are copied before it is destroyed.
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(m, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
    FcChar8* fam = nullptr;
    out->family = FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch ? reinterpret_cast<const char*>(fam) : "";
    if (FcPatternGetInteger(m, FC_WEIGHT, 0, &out->weight) != FcResultMatch) out->weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetInteger(m, FC_SLANT, 0, &out->slant) != FcResultMatch) out->slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(m, FC_SPACING, 0, &out->spacing) != FcResultMatch) out->spacing = FC_PROPORTIONAL;
  } else {
    ok = false;
  }
  FcPatternDestroy(m);
  return ok;
}

// The installed face that stands in for a Windows face name.
const char* FallbackFamily(const std::string& nameUtf8) {
  // Works on parts of the name: "MS PMincho" is lowered to "ms pmincho", which holds both "mincho"
  // and "pmincho", and gives IPAPMincho. A name with neither style gives null, and Resolve goes on
  // to the generic family.
  std::string l = Lower(nameUtf8);
  bool mincho = Contains(l, "明朝") || Contains(l, "mincho");
  bool gothic = Contains(l, "ゴシック") || Contains(l, "gothic");
  bool prop = Contains(l, "Ｐ") || Contains(l, "pmincho") || Contains(l, "pgothic") || Contains(l, "p mincho") ||
              Contains(l, "p gothic") || Contains(l, "p明朝") || Contains(l, "pゴシック");
  if (mincho) return prop ? "IPAPMincho" : "IPAMincho";
  if (gothic) return prop ? "IPAPGothic" : "IPAGothic";
  return nullptr;
}

const char* GenericFamily(const LogFont& lf) {
  // A request for fixed pitch outranks the family bits, so FF_ROMAN with FIXED_PITCH still gives
  // monospace.
  if ((lf.pitchAndFamily & 3) == FIXED_PITCH) return "monospace";
  switch (lf.pitchAndFamily & 0xF0) {
    case FF_ROMAN:
      return "serif";
    case FF_MODERN:
      return "monospace";
    default:
      return "sans-serif";
  }
}

// fontconfig's configuration, read once for the life of the process. Its
// parser loses a few bytes; the leak checker is told to pass over what this
// one call allocates (it costs nothing at other allocations), so that a
// pattern or a match of ours never freed is still reported.
void FontconfigInit() {
#ifdef QZ_FONT_ASAN
  __lsan_disable();
#endif
  FcInit();
#ifdef QZ_FONT_ASAN
  __lsan_enable();
#endif
}

bool Resolve(const LogFont& lf, Resolved* out) {
  static std::once_flag fcOnce;
  std::call_once(fcOnce, FontconfigInit);
  // The name may fill the whole array without a terminator, as FontCreate terminates only its own
  // copy, and only after the open.
  std::string name(lf.faceName, strnlen(lf.faceName, sizeof lf.faceName));
  // The '@' only asks for the vertical form and is not part of the family name.
  if (!name.empty() && name[0] == '@') name.erase(0, 1);
  std::string utf8 = SjisToUtf8(name);
  // An empty name must skip this step: FcBest without a family or a generic would accept any font.
  if (!utf8.empty() && FcBest(utf8, nullptr, lf, out)) return true;
  if (const char* fb = FallbackFamily(utf8); fb && FcBest(fb, nullptr, lf, out)) return true;
  return FcBest("", GenericFamily(lf), lf, out);
}

// Scales font units to pixels, rounding halves up for positive values: 880 units at 20 px with
// 1000 units per em give (17600 + 500) / 1000 = 18. The product is 64-bit so it cannot overflow,
// and upem must not be 0.
int32_t Scale(int32_t units, int32_t px, int32_t upem) {
  return static_cast<int32_t>((static_cast<int64_t>(units) * px + upem / 2) / upem);
}

// Runs under g_rastLock. It resolves the request to a file, shares or opens its face, gives the
// font its own size and fills `info` with metrics in pixels.
void* FtOpen(const LogFont& lf, FontFaceInfo* info) {
  Resolved r;
  if (!Resolve(lf, &r)) return nullptr;
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) {
    g_ft = nullptr;
    return nullptr;
  }
  auto key = std::make_pair(r.file, r.index);
  // This inserts an empty entry for a new file, so the failure paths below must erase it again.
  FtFile& file = g_files[key];
  if (!file.face) {
    // Bitmap-only faces are refused because FtGlyph draws from outlines alone.
    if (FT_New_Face(g_ft, r.file.c_str(), r.index, &file.face) != 0 || !FT_IS_SCALABLE(file.face)) {
      if (file.face) FT_Done_Face(file.face);
      g_files.erase(key);
      return nullptr;
    }
    FT_Select_Charmap(file.face, FT_ENCODING_UNICODE);
  }
  FT_Face face = file.face;
  FT_Size size = nullptr;
  if (FT_New_Size(face, &size) != 0) {
    // With no references the face was opened by this very call and must be closed; otherwise
    // another font still uses it.
    if (file.refs == 0) {
      FT_Done_Face(face);
      g_files.erase(key);
    }
    return nullptr;
  }
  ++file.refs;
  // FT_Set_Pixel_Sizes below changes the face's active size, so without this it would resize
  // another font sharing the face.
  FT_Activate_Size(size);

  int32_t upem = face->units_per_EM ? face->units_per_EM : 1000;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  int32_t winA = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
  // FreeType's descender is negative below the baseline, hence the sign. A usWinDescent of 0 is
  // believed as long as usWinAscent is set.
  int32_t winD = os2 && (os2->usWinAscent || os2->usWinDescent) ? os2->usWinDescent : -face->descender;
  int32_t avgUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;

  // A negative height is the em size itself, a positive one the cell height, and 0 gives 16. With
  // 1000 units per em and winA + winD = 1200, height 24 gives (24000 + 600) / 1200 = 20 pixels of
  // em.
  int32_t em = 16;
  if (lf.height < 0) em = -lf.height;
  if (lf.height > 0) em = std::max<int32_t>(1, Scale(lf.height, upem, std::max(1, winA + winD)));
  int32_t avgAtEm = std::max(1, Scale(avgUnits, em, upem));
  // A requested width stretches the horizontal em until the average character has that width: em
  // 20, average 10 and width 8 give 20 * 8 / 10 = 16. avgAtEm is at least 1, so the division
  // cannot fail.
  int32_t xEm = lf.width > 0 ? std::max<int32_t>(1, static_cast<int32_t>(int64_t{em} * lf.width / avgAtEm)) : em;
  FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(xEm), static_cast<FT_UInt>(em));

  auto* ft = new FtFont{face, size, key, false, false};
  // The face's own style decides, not fontconfig's answer (which reports the
  // weight asked for when it plans to embolden).
  bool faceBold = (face->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->usWeightClass >= 600);
  ft->emboldenSynth = lf.weight >= 600 && !faceBold;
  ft->obliqueSynth = lf.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);

  info->faceSjis = Utf8ToSjis(r.family);
  info->emHeight = em;
  info->ascent = Scale(winA, em, upem);
  info->descent = Scale(winD, em, upem);
  info->aveCharWidth = lf.width > 0 ? lf.width : avgAtEm;
  // Synthetic bold makes glyphs a pixel wider, as FtGlyph does to the advance.
  info->maxCharWidth = Scale(static_cast<int32_t>(face->max_advance_width), xEm, upem) + (ft->emboldenSynth ? 1 : 0);
  // FC_DUAL faces, with half-width and full-width cells, count as fixed pitch too.
  info->fixedPitch = r.spacing >= FC_DUAL || FT_IS_FIXED_WIDTH(face);
  return ft;
}

void FtClose(void* p) {
  auto* ft = static_cast<FtFont*>(p);
  if (!ft) return;
  // The size goes before the face, because FT_Done_Face frees the sizes still attached to it and
  // this pointer would then dangle.
  FT_Done_Size(ft->size);
  auto it = g_files.find(ft->key);
  if (it != g_files.end() && --it->second.refs <= 0) {
    FT_Done_Face(it->second.face);
    g_files.erase(it);
  }
  delete ft;
}

// Draws one CP932 code into levels from 0 to 64. A code without a Unicode value, or one the face
// lacks, draws glyph 0, the face's missing-glyph shape.
bool FtGlyph(void* p, uint32_t code, bool mono, FontRasterGlyph* out) {
  auto* ft = static_cast<FtFont*>(p);
  FT_Face face = ft->face;
  // Another font on the same face may have made its own size active since the last call.
  FT_Activate_Size(ft->size);
  uint32_t uc = FontCodeToUnicode(code);
  FT_UInt idx = uc ? FT_Get_Char_Index(face, uc) : 0;
  // Embedded bitmaps are passed over because the synthetic slant and bold below need an outline.
  FT_Int32 load = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Glyph(face, idx, load) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (ft->obliqueSynth) FT_GlyphSlot_Oblique(slot);
  // Outline units are 1/64 pixel, so 64 thickens by one pixel, horizontally only. The advance
  // below grows by the same pixel.
  if (ft->emboldenSynth) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  // Rounds 26.6 fixed point to whole pixels: 680 is 10.6 pixels and gives 712 >> 6 = 11.
  out->advance = static_cast<int32_t>((slot->advance.x + 32) >> 6) + (ft->emboldenSynth ? 1 : 0);
  // A blank such as a space has no outline, but it succeeds and keeps its advance so that text
  // still moves on.
  if (slot->outline.n_points == 0) {
    *out = FontRasterGlyph{0, 0, 0, 0, out->advance, {}};
    return true;
  }
  if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  out->boxW = static_cast<int32_t>(bm.width);
  out->boxH = static_cast<int32_t>(bm.rows);
  out->originX = slot->bitmap_left;
  out->originY = slot->bitmap_top;
  out->levels.assign(static_cast<size_t>(out->boxW) * out->boxH, 0);
  for (int32_t y = 0; y < out->boxH; ++y) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (int32_t x = 0; x < out->boxW; ++x) {
      uint8_t v;
      // Mono rows hold eight pixels to a byte, the leftmost in the top bit. Grey values are scaled
      // from 0-255 to 0-64: 128 gives (8192 + 127) / 255 = 32, and 255 gives 64.
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
        v = (row[x >> 3] & (0x80 >> (x & 7))) ? 64 : 0;
      else
        v = static_cast<uint8_t>((row[x] * 64 + 127) / 255);
      out->levels[static_cast<size_t>(y) * out->boxW + x] = v;
    }
  }
  if (out->boxW == 0 || out->boxH == 0) *out = FontRasterGlyph{0, 0, 0, 0, out->advance, {}};
  return true;
}

void AddFamily(std::vector<FontFamily>& list, std::set<std::string>& seen, FontFamily f) {
  if (seen.insert(f.face).second) list.push_back(std::move(f));
}

std::vector<FontFamily> FtEnumerate() {
  static std::once_flag fcOnce;
  std::call_once(fcOnce, FontconfigInit);
  std::vector<FontFamily> list;
  std::set<std::string> seen;
  FcPattern* p = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, FC_SPACING, FC_LANG, nullptr);
  FcFontSet* fs = FcFontList(nullptr, p, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  std::set<std::string> installedUtf8;
  for (int i = 0; fs && i < fs->nfont; ++i) {
    FcPattern* f = fs->fonts[i];
    FcBool outline = FcFalse;
    FcPatternGetBool(f, FC_OUTLINE, 0, &outline);
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(f, FC_SPACING, 0, &spacing);
    FcLangSet* ls = nullptr;
    // Only FcLangDifferentLang means no Japanese; a match that differs just in territory still
    // counts.
    bool ja = FcPatternGetLangSet(f, FC_LANG, 0, &ls) == FcResultMatch &&
              FcLangSetHasLang(ls, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(f, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      std::string utf8 = reinterpret_cast<const char*>(name);
      installedUtf8.insert(Lower(utf8));
      std::string sjis = Utf8ToSjis(utf8);
      // Names that do not survive the trip through Shift-JIS are dropped, as they could not be
      // asked for again. At most 30 bytes leave room for '@' and the terminator in LOGFONT's 32.
      if (SjisToUtf8(sjis) != utf8 || sjis.size() >= 31) continue;
      FontFamily fam{sjis, outline == FcTrue, ja, spacing >= FC_DUAL, false, false};
      AddFamily(list, seen, fam);
      if (ja) {
        fam.face = "@" + sjis;
        fam.vertical = true;
        AddFamily(list, seen, fam);
      }
    }
  }
  if (fs) FcFontSetDestroy(fs);
  static const char* const kWindowsFaces[] = {"ＭＳ 明朝", "ＭＳ Ｐ明朝", "ＭＳ ゴシック", "ＭＳ Ｐゴシック"};
  for (const char* w : kWindowsFaces) {
    const char* fb = FallbackFamily(w);
    if (!fb || !installedUtf8.count(Lower(fb))) continue;
    bool prop = std::string_view(w).find("Ｐ") != std::string_view::npos;
    std::string sjis = Utf8ToSjis(w);
    AddFamily(list, seen, {sjis, true, true, !prop, false, true});
    AddFamily(list, seen, {"@" + sjis, true, true, !prop, true, true});
  }
  std::sort(list.begin(), list.end(), [](const FontFamily& a, const FontFamily& b) { return a.face < b.face; });
  return list;
}

const FontRasteriser kFreeType{FtOpen, FtClose, FtGlyph, FtEnumerate};

// The backend's rasteriser comes first, FreeType when it has none. It is asked anew on each call,
// which is why a Font remembers its own.
const FontRasteriser* Current() {
  const FontRasteriser* r = BackendGet().font;
  return r ? r : &kFreeType;
}

// The '@' form: a full-width glyph turned a quarter turn anticlockwise about
// the centre of its em square (cell coordinates: the cell top at the ascent).
void TurnAnticlockwise(FontRasterGlyph& g, int32_t em, int32_t ascent) {
  // The right edge of the glyph becomes the top. With em 20 and ascent 17, a 10x4 box at origin
  // (2, 15) has px = 2 and py = 2; it turns into a 4x10 box with npy = 20 - 2 - 10 = 8 and origin
  // (2, 9).
  if (g.boxW > 0 && g.boxH > 0) {
    int32_t px = g.originX, py = ascent - g.originY;
    std::vector<uint8_t> turned(g.levels.size());
    for (int32_t gy = 0; gy < g.boxH; ++gy)
      for (int32_t gx = 0; gx < g.boxW; ++gx)
        turned[static_cast<size_t>(g.boxW - 1 - gx) * g.boxH + gy] = g.levels[static_cast<size_t>(gy) * g.boxW + gx];
    g.levels.swap(turned);
    std::swap(g.boxW, g.boxH);  // new width = old height
    int32_t npy = em - px - g.boxH;
    g.originX = py;
    g.originY = ascent - npy;
  }
  // Set for an empty glyph too, so a full-width blank also advances by one em.
  g.advance = em;
}

// Full-width characters that lie along the line in vertical writing
// (brackets, dashes, the long vowel mark): the '@' form leaves them as they
// are, so turning the cell for the vertical line turns them with it.
bool LiesAlongLine(uint32_t uc) {
  // The array ends with a 0 terminator; the test of c below keeps an unmapped code, whose value is
  // 0, from matching it.
  static constexpr char32_t kAlong[] = U"ー―‐～…‥（）〔〕［］｛｝〈〉《》「」『』【】＝＜＞：；＿￣〜";
  for (char32_t c : kAlong)
    if (c && c == uc) return true;
  return false;
}

}  // namespace

// Gives 0 for codes without a character and for those above 0xFFFF. FtGlyph calls this while
// holding g_rastLock, so building the table must never take that lock.
uint32_t FontCodeToUnicode(uint32_t code) {
  std::call_once(g_cpOnce, BuildCpTable);
  return code < g_cpTable.size() ? g_cpTable[code] : 0;
}

// Returns null when no face can be opened; otherwise the caller owns the font and ends it with
// FontDelete.
Font* FontCreate(const LogFont& lf) {
  std::lock_guard lk(g_rastLock);
  const FontRasteriser* r = Current();
  FontFaceInfo info{};
  void* face = r->open(lf, &info);
  if (!face) return nullptr;
  auto* f = new Font{r, face, lf, std::move(info), lf.faceName[0] == '@', 0, 0, {}};
  // FontLogical hands this copy out, so its name must be terminated.
  f->lf.faceName[sizeof f->lf.faceName - 1] = 0;
  return f;
}

void FontDelete(Font* f) {
  if (!f) return;
  {
    std::lock_guard lk(g_rastLock);
    f->rast->close(f->face);
  }
  delete f;
}

// The pointer leads into the font and is valid only until FontDelete.
const LogFont* FontLogical(const Font* f) { return f ? &f->lf : nullptr; }

std::string FontFaceName(const Font* f) { return f ? f->info.faceSjis : std::string(); }

bool FontTextMetrics(const Font* f, TextMetrics* out) {
  if (!f || !out) return false;
  const FontFaceInfo& i = f->info;
  TextMetrics tm{};
  tm.ascent = i.ascent;
  tm.descent = i.descent;
  tm.height = i.ascent + i.descent;
  // The part of the cell beyond the em: ascent 18 and descent 6 with em 20 give 4. A cell smaller
  // than the em gives 0.
  tm.internalLeading = std::max(0, tm.height - i.emHeight);
  tm.externalLeading = 0;
  tm.aveCharWidth = i.aveCharWidth;
  tm.maxCharWidth = i.maxCharWidth;
  tm.weight = f->lf.weight == FW_DONTCARE ? FW_NORMAL : f->lf.weight;
  tm.italic = f->lf.italic ? 1 : 0;
  // Windows' bit 0 means variable pitch; 0x02 vector, 0x04 TrueType.
  tm.pitchAndFamily = static_cast<uint8_t>((f->lf.pitchAndFamily & 0xF0) | 0x06 | (i.fixedPitch ? 0 : 1));
  tm.charSet = f->lf.charSet;
  tm.digitizedAspectX = kFontDpi;
  tm.digitizedAspectY = kFontDpi;
  *out = tm;
  return true;
}

// Fills `gm` and returns the bytes needed when there is no buffer, else writes the bitmap too. An
// empty glyph returns 0, which is a success; GDI_ERROR marks a failure.
uint32_t FontGlyphOutline(Font* f, uint32_t code, uint32_t format, GlyphMetrics* gm, uint32_t bufSize, void* buf) {
  if (!f || !gm || (format != GGO_BITMAP && format != GGO_GRAY8_BITMAP)) return GDI_ERROR;
  bool mono = format == GGO_BITMAP;
  FontRasterGlyph g;
  {
    std::lock_guard lk(g_rastLock);
    if (f->lastFormat == format && f->lastCode == code) {
      g = f->last;
    } else {
      if (!f->rast->glyph(f->face, code, mono, &g)) return GDI_ERROR;
      // A box that does not agree with its levels is treated as blank, as the copy loops below
      // would read past the end of the data.
      if (g.boxW <= 0 || g.boxH <= 0 || g.levels.size() != static_cast<size_t>(g.boxW) * g.boxH)
        g = {0, 0, 0, 0, g.advance, {}};
      // Single-byte characters are not turned, so they lie on their side in a vertical line. The
      // turn comes before the glyph is cached.
      if (f->vertical && code > 0xFF && !LiesAlongLine(FontCodeToUnicode(code)))
        TurnAnticlockwise(g, f->info.emHeight, f->info.ascent);
      f->last = g;
      f->lastCode = code;
      f->lastFormat = format;
    }
  }
  uint32_t w = static_cast<uint32_t>(g.boxW), h = static_cast<uint32_t>(g.boxH);
  // Rows are padded to four bytes: a width of 33 takes 8 bytes in mono and 36 in grey.
  uint32_t pitch = mono ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
  uint32_t size = pitch * h;
  *gm = GlyphMetrics{w, h, g.originX, g.originY, static_cast<int16_t>(g.advance), 0};
  if (!buf || bufSize == 0) return size;
  // The metrics are already filled in when a buffer that is too small is refused.
  if (bufSize < size) return GDI_ERROR;
  auto* out = static_cast<uint8_t*>(buf);
  // Clears the row padding, and the mono loop only ever sets bits.
  std::memset(out, 0, size);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = g.levels.data() + static_cast<size_t>(y) * w;
    uint8_t* row = out + static_cast<size_t>(y) * pitch;
    for (uint32_t x = 0; x < w; ++x) {
      if (mono) {
        // Half coverage or more sets the pixel, which matters for a rasteriser that returns levels
        // in between for mono.
        if (src[x] >= 32) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        row[x] = std::min<uint8_t>(src[x], 64);
      }
    }
  }
  return size;
}

std::vector<FontFamily> FontEnumFamilies() {
  std::lock_guard lk(g_rastLock);
  return Current()->enumerate();
}

}  // namespace plat
