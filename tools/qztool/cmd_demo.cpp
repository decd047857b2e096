// qztool demo: builds the demo data set from its sources (demo/): pictures
// and face files drawn from recipes, sounds synthesised, voices spoken,
// scenarios assembled, question lists converted, all packed into the five
// archives; movies are encoded beside them, where the engine looks for them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_draw.h"
#include "demo_movie.h"
#include "demo_sound.h"
#include "engine/arcsearch.h"
#include "engine/gameconfig.h"
#include "game/core/gamecore.h"
#include "game/screen/savescreen.h"
#include "game/screen/selmenu.h"
#include "platform/text.h"
#include "qztool.h"
#include "scn_asm.h"
#include "sjistext.h"
#include "stamp.h"

namespace {

namespace fs = std::filesystem;

bool ReadText(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool WriteBytes(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// Scenarios (assembly text) and question lists (UTF-8 text; stored as
// Shift-JIS with CR LF line ends, as the game reads them) into one folder.
bool Scenarios(const fs::path& src, const fs::path& out, std::string* why) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(src, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  if (ec) {
    *why = "cannot read " + src.string();
    return false;
  }
  for (const fs::path& p : files) {
    std::string text;
    if (!ReadText(p, text)) {
      *why = "cannot read " + p.string();
      return false;
    }
    std::string stem = p.stem().string();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (p.extension() == ".txt") {
      std::vector<uint8_t> image;
      std::string error;
      if (!qztool::ScnAssemble(text, p.filename().string(), image, error)) {
        *why = error;
        return false;
      }
      if (!WriteBytes(out / (stem + ".QX2"), std::string(image.begin(), image.end()))) {
        *why = "cannot write " + stem + ".QX2";
        return false;
      }
    } else if (p.extension() == ".csv") {
      // Line by line, so that a character Shift-JIS cannot hold is named
      // by its line.
      std::string sjis;
      int line = 0;
      for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        const bool ended = nl != std::string::npos;
        if (!ended) nl = text.size();
        std::string_view l(text.data() + at, nl - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        ++line;
        std::string converted, bad;
        size_t column = 0;
        if (!qztool::SjisFromUtf8(l, converted, &bad, &column)) {
          *why = p.string() + ":" + std::to_string(line) + ": column " + std::to_string(column) + ": " +
                 qztool::SjisRefusal(bad);
          return false;
        }
        sjis += converted;
        if (ended) sjis += "\r\n";
        at = nl + 1;
      }
      if (!WriteBytes(out / (stem + ".CSV"), sjis)) {
        *why = "cannot write " + stem + ".CSV";
        return false;
      }
    }
  }
  return true;
}

// Every file below a folder gets the last-write time of its bytes, which
// the archive's directory keeps: the same sources pack into the same bytes,
// and a save made before a rebuild still matches its scenarios after it.
bool StampFolder(const fs::path& folder, std::string* why) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::vector<uint8_t> bytes;
    if (!qztool::ReadHostFile(it->path().string(), bytes) ||
        !qztool::StampSet(it->path().string(), qztool::ContentStamp(bytes))) {
      *why = "cannot set the time of " + it->path().string();
      return false;
    }
  }
  if (ec) *why = "cannot read " + folder.string();
  return !ec;
}

// The button layouts of the game's screens, so that the pictures put every
// state's image where the game takes it from.
template <typename Table>
std::vector<qztool::DemoButton> Layout(const Table& table) {
  std::vector<qztool::DemoButton> out;
  for (const game::ButtonTemplate& t : table)
    out.push_back(
        {t.place.width, t.place.height, {{t.disabled.x, t.disabled.y}, {t.normal.x, t.normal.y}, {t.hot.x, t.hot.y}}});
  return out;
}

qztool::DemoButtonTables ButtonTables() {
  return {{"select", Layout(game::SelectButtonTable)}, {"save", Layout(game::SaveScreenButtons)}};
}

int CmdDemo(int argc, char** argv) {
  if (argc != 3) return qztool::Fail("demo", "usage: qztool demo SRCDIR OUTDIR");
  fs::path src = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
  fs::path stage = out / "stage", data = out / "DATA";
  std::error_code ec;
  fs::remove_all(stage, ec);
  const char* sets[5] = {"CORALQ00", "CORALQ01", "CORALQ02", "CORALQ03", "CORALQ04"};
  for (const char* s : sets) fs::create_directories(stage / s / "ZD", ec);
  fs::create_directories(data, ec);
  if (ec) return qztool::Fail("demo", "cannot make %s", stage.c_str());

  std::string why;
  if (!Scenarios(src / "scenario", stage / sets[0] / "ZD", &why)) return qztool::Fail("demo", "%s", why.c_str());
  if (!qztool::DemoPicturesBuild((src / "pictures.txt").string(), (stage / sets[1]).string(), ButtonTables(), &why))
    return qztool::Fail("demo", "%s", why.c_str());
  bool spoken = true, all = true;
  const char* sounds[3] = {"music.txt", "voices.txt", "effects.txt"};
  for (int i = 0; i < 3; ++i) {
    if (!qztool::DemoSoundsBuild((src / sounds[i]).string(), (stage / sets[2 + i]).string(), &spoken, &why))
      return qztool::Fail("demo", "%s", why.c_str());
    all = all && spoken;
  }
  if (!all) std::fprintf(stderr, "qztool demo: espeak-ng is missing; the voices are soft tones\n");
  // Movies are loose files in DATA/, not archive entries.
  std::string skipped;
  if (!qztool::DemoMoviesBuild((src / "movies.txt").string(), data.string(), ButtonTables(), &skipped, &why))
    return qztool::Fail("demo", "%s", why.c_str());
  if (!skipped.empty()) std::fprintf(stderr, "qztool demo: %s; the demo has no movie\n", skipped.c_str());

  // Every archive names the game it belongs to.
  game::GameInstall();
  std::string owner = std::string(engine::GameConfigGet().ownerText) + "\r\n";
  for (const char* s : sets) {
    if (!WriteBytes(stage / s / "OWNER.ID", owner)) return qztool::Fail("demo", "cannot write OWNER.ID");
    if (!StampFolder(stage / s, &why)) return qztool::Fail("demo", "%s", why.c_str());
    fs::path arc = data / (std::string(s) + ".MEP");
    if (!qztool::ArcPackFolder(arc.string(), (stage / s).string(), &why))
      return qztool::Fail("demo", "%s", why.c_str());
  }
  fs::remove_all(stage, ec);
  return 0;
}

}  // namespace

QZTOOL_COMMAND("demo", "SRCDIR OUTDIR", "builds the demo data set (OUTDIR/DATA/*.MEP) from its sources", CmdDemo);
