/*
 * Parses the whole movie recipe first, then renders and encodes its movies one at a time, so a
 * malformed head line is reported before any output is touched. Each movie's frames go into a raw
 * file in a work folder, its tune, if it has one, becomes a WAV through DemoSoundsBuild, and a
 * shell command joins them into the finished file. Bad recipes and failed writes return false,
 * while a missing tool or a failed encoding returns true with the reason in *skipped.
 */
#include "demo_movie.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo_sound.h"

namespace qztool {

namespace {

namespace fs = std::filesystem;

// The drawn frames are kept in one file before the encoding.
constexpr int64_t kMaxFrameBytes = int64_t{256} << 20;
// No quote, space or slash: the name is put between single quotes in the shell command and
// appended to outDir.
constexpr const char* kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.";

// Removes the encoder's work folder however the build ends.
struct WorkFolder {
  std::filesystem::path path;
  ~WorkFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// True only when the shell reports exit status 0; the command's own output is dropped, so callers
// word their own message.
bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// What of GStreamer the encoding needs and is not installed ("" = all there).
std::string GstMissing() {
  if (!Run("command -v gst-launch-1.0") || !Run("command -v gst-inspect-1.0"))
    return "gst-launch-1.0 (gstreamer1.0-tools)";
  std::string out;
  // Each absent element is added with a leading space, which also separates the list from the text
  // put before it. The audio elements are required even if no movie has a tune.
  for (const char* e : {"filesrc", "rawvideoparse", "videoconvert", "jpegenc", "avimux", "filesink", "wavparse",
                        "audioconvert", "audioresample"})
    if (!Run(std::string("gst-inspect-1.0 --exists ") + e)) out += std::string(" ") + e;
  return out.empty() ? out : "the GStreamer elements" + out;
}

struct Movie {
  int line;
  std::string name;
  int32_t w, h, fps, frames;
  std::string beat, notes;  // the tune: beat in ms and its notes, or empty
  // Indexes into the recipe's line vector, half-open: first is drawn, last is not.
  size_t first, last;       // its drawing lines
};

}  // namespace

bool DemoMoviesBuild(const std::string& recipePath, const std::string& outDir, const DemoButtonTables& tables,
                     std::string* skipped, std::string* why) {
  skipped->clear();
  std::vector<DemoRecipeLine> lines;
  if (!DemoRecipeRead(recipePath, &lines, why)) return false;
  // The recipe line that fail() names; it has to follow the parsing and drawing for messages to
  // point at the right place.
  int current = 0;
  auto fail = [&](const std::string& what) {
    if (why) *why = recipePath + ":" + std::to_string(current) + ": " + what;
    return false;
  };
  // "movie NAME W H FPS FRAMES", then "music BEAT_MS NOTE..." and drawing lines.
  std::vector<Movie> movies;
  std::string error;
  for (size_t i = 0; i < lines.size();) {
    current = lines[i].number;
    const auto& head = lines[i].words;
    if (head[0] != "movie" || head.size() < 6) return fail("expected: movie NAME W H FPS FRAMES");
    Movie m{current, head[1], 0, 0, 0, 0, {}, {}, i + 1, 0};
    m.w = DemoRecipeNum(head[2], &error);
    m.h = DemoRecipeNum(head[3], &error);
    m.fps = DemoRecipeNum(head[4], &error);
    m.frames = DemoRecipeNum(head[5], &error);
    if (!error.empty()) return fail(error);
    // Rows of packed RGB without padding, and even sizes for the encoder.
    if (m.w < 16 || m.h < 16 || m.w % 4 || m.h % 2 || m.w > 1600 || m.h > 1200 || m.fps < 1 || m.fps > 60 ||
        m.frames < 1 || m.frames > 60 * m.fps || int64_t{m.w} * m.h * 3 * m.frames > kMaxFrameBytes)
      return fail(
          "a movie is 16 to 1600 by 16 to 1200 (width a multiple of 4, height even), 1 to 60 frames a "
          "second, at most a minute and 256 MiB of frames");
    // The names go into a command line.
    if (m.name.empty() || m.name.find_first_not_of(kNameChars) != std::string::npos)
      return fail("a movie's name is letters, digits, '_', '-' and '.'");
    // A tune is recognised only directly after the head line; anything later belongs to the
    // drawing lines.
    size_t j = i + 1;
    if (j < lines.size() && lines[j].words[0] == "music") {
      current = lines[j].number;
      if (lines[j].words.size() < 3) return fail("expected: music BEAT_MS NOTE...");
      m.beat = lines[j].words[1];
      // Every note keeps a leading space, so the string can be appended straight after the repeat
      // count when the tune's recipe line is written.
      for (size_t k = 2; k < lines[j].words.size(); ++k) m.notes += " " + lines[j].words[k];
      ++j;
    }
    m.first = j;
    m.last = DemoRecipeBlockEnd(lines, j);
    movies.push_back(m);
    // The next round starts at the line that ended this block, so a "picture" or "face" line there
    // fails the head check above.
    i = m.last;
  }
  if (movies.empty()) return true;
  std::error_code ec;
  // Older results go before the tools are checked, so a skipped build leaves no stale movie
  // behind.
  for (const Movie& m : movies) fs::remove(fs::path(outDir) / m.name, ec);
  if (const std::string missing = GstMissing(); !missing.empty()) {
    *skipped = missing + " missing";
    return true;
  }

  if (outDir.find('\'') != std::string::npos) return fail("the output folder's path has a quote");
  const WorkFolder folder{fs::path(outDir) / "movie.work"};
  const fs::path& work = folder.path;
  // Clears what an interrupted run may have left. Its error is overwritten by the next call, so
  // only a failure to create the folder counts.
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  if (ec) return fail("cannot make " + work.string());
  for (const Movie& m : movies) {
    current = m.line;
    const fs::path raw = work / "frames.rgb", tune = work / "TUNE.WAV", out = fs::path(outDir) / m.name;
    {
      // Bare pixels without a header, which is why the command must repeat size, format and rate:
      // ten frames of 320 by 240 make 2,304,000 bytes. The enclosing block closes the stream
      // before the encoder reads the file.
      std::ofstream f(raw, std::ios::binary);
      for (int32_t k = 0; k < m.frames; ++k) {
        DemoPicture pic(m.w, m.h);
        // The frame index k becomes {f}, the only thing that differs between frames; on failure
        // `current` receives the drawing line at fault.
        if (!DemoRecipeDraw(pic, lines, m.first, m.last, k, tables, &current, &error)) return fail(error);
        f.write(reinterpret_cast<const char*>(pic.Rgb().data()), static_cast<std::streamsize>(pic.Rgb().size()));
      }
      if (!f) return fail("cannot write " + raw.string());
    }
    std::string audio;
    if (!m.beat.empty()) {
      // The tune goes through the sound recipes' own synthesiser.
      const fs::path recipe = work / "tune.txt";
      {
        std::ofstream r(recipe);
        // With beat 250 and notes C5 E5 this writes "music TUNE 250 1 C5 E5", played once; the
        // name TUNE yields the TUNE.WAV expected above.
        r << "music TUNE " << m.beat << " 1" << m.notes << "\n";
      }
      // Needed because DemoSoundsBuild writes through the pointer; a music line never changes the
      // result, so it is not read.
      bool spoken = true;
      std::string soundWhy;
      if (!DemoSoundsBuild(recipe.string(), work.string(), &spoken, &soundWhy)) return fail(soundWhy);
      audio = " filesrc location='" + tune.string() +
              "' ! wavparse ! audioconvert ! audioresample ! audio/x-raw,rate=22050,channels=1,format=S16LE ! mux.";
    }
    // The muxer is named so that both the video branch and the optional audio branch can link to
    // it as "mux.".
    const std::string cmd = "gst-launch-1.0 -q avimux name=mux ! filesink location='" + out.string() +
                            "' filesrc location='" + raw.string() + "' ! rawvideoparse width=" + std::to_string(m.w) +
                            " height=" + std::to_string(m.h) + " format=rgb framerate=" + std::to_string(m.fps) +
                            "/1 ! videoconvert ! video/x-raw,format=I420 ! jpegenc quality=90 ! mux." + audio;
    if (!Run(cmd) || !fs::exists(out)) {
      // The elements are there but the encoding failed: the demo goes on
      // without its movies rather than not at all.
      for (const Movie& gone : movies) fs::remove(fs::path(outDir) / gone.name, ec);
      *skipped = "gst-launch-1.0 could not make " + m.name;
      // Movies already encoded in this run were removed too, so the demo has either all of them or
      // none.
      return true;
    }
  }
  return true;
}

}  // namespace qztool
