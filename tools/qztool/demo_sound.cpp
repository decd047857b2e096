/*
 * Synthesises the demo's sounds from a text recipe, one WAV file per line. Effects and music turn
 * note names into frequencies, mix decaying tones into a buffer of doubles and convert it to
 * 16-bit mono samples at the end. Voices are handed to an external speech program, with a row of
 * plain tones as the fallback. The recipe is processed line by line, so files made before a bad
 * line stay on disk.
 */
#include "demo_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/file.h"
#include "snd/wave.h"

namespace qztool {

namespace {

// Samples per second, used for every conversion from milliseconds to buffer positions.
constexpr uint32_t kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

bool WritePcm(const std::string& path, const std::vector<int16_t>& samples) {
  snd::WAVEFORMATEX fmt{};
  snd::WaveMakePcmFormat(&fmt, kRate, 16, 0);
  std::vector<uint8_t> data(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first, as WAV data requires; -2 is stored as FE FF.
    data[2 * i] = static_cast<uint8_t>(samples[i]);
    data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  return snd::WaveWriteRiff(path.c_str(), nullptr, 16, &fmt, static_cast<uint32_t>(data.size()), data.data()) != 0;
}

// A tone of `ms` with a soft attack and an exponential decay; harmonics give
// it a bell or a buzz.
void Tone(std::vector<double>& out, size_t at, double freq, double ms, double level, int kind) {
  size_t n = static_cast<size_t>(ms * kRate / 1000);
  // The buffer only grows, so a tone can start inside or beyond what is already there; a gap stays
  // silent.
  if (out.size() < at + n) out.resize(at + n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate;
    // The attack reaches full level after 5 ms, avoiding a click at the start. The bell (kind 1)
    // decays more slowly: after half a second it is near 0.22, the others near 0.03.
    double env = std::min(1.0, t * 200.0) * std::exp(-t * (kind == 1 ? 3.0 : 7.0));
    double s = std::sin(2 * kPi * freq * t);
    if (kind == 1) s = 0.6 * s + 0.3 * std::sin(4 * kPi * freq * t) + 0.1 * std::sin(6 * kPi * freq * t);
    if (kind == 2) s = s > 0 ? 0.5 : -0.5;  // square: a buzzer
    // Added rather than assigned, so chords and ringing notes mix.
    out[at + i] += s * env * level;
  }
}

std::vector<int16_t> ToPcm(const std::vector<double>& v) {
  std::vector<int16_t> out(v.size());
  // Overlapping tones can sum past 1; clamping first keeps the result within -30000 to 30000, so
  // the cast cannot overflow.
  for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<int16_t>(std::lround(std::clamp(v[i], -1.0, 1.0) * 30000));
  return out;
}

// Note names as semitones from A4: "C5", "G#4", "-" for a rest.
bool NoteFreq(const std::string& note, double* freq) {
  // A rest succeeds with frequency 0; callers play nothing for it but still advance the time.
  if (note == "-") {
    *freq = 0;
    return true;
  }
  // Octave numbers change at C, so C to G lie below the A of the same octave. C5 is -9 + 12 = 3
  // semitones up, about 523 Hz; G#4 is -2 + 1 = -1, about 415 Hz.
  static const int base[7] = {0, 2, -9, -7, -5, -4, -2};  // A B C D E F G relative to A
  if (note.size() < 2 || note[0] < 'A' || note[0] > 'G') return false;
  int semi = base[note[0] - 'A'];
  size_t i = 1;
  if (note[i] == '#')
    semi++, i++;
  else if (note[i] == 'b')
    semi--, i++;
  if (i >= note.size() || !std::isdigit(static_cast<unsigned char>(note[i]))) return false;
  semi += (note[i] - '4') * 12;
  *freq = 440.0 * std::pow(2.0, semi / 12.0);
  return true;
}

// A voice from espeak-ng's Japanese voice, or a soft tone as long as the text.
bool Voice(const std::string& path, const std::string& text, bool* spoken) {
  std::string tmp = path + ".txt";
  {
    // The text reaches the speech program through a file, so its characters never become part of
    // the shell command.
    std::ofstream t(tmp);
    t << text;
  }
  std::string cmd = "espeak-ng -v ja -s 150 -w '" + path + "' -f '" + tmp + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  std::filesystem::remove(tmp);
  if (rc == 0 && std::filesystem::exists(path)) return true;
  *spoken = false;
  std::vector<double> v;
  // Common Japanese characters take three bytes in UTF-8, so 30 bytes give 10 tones, one every
  // eighth of a second; short texts get at least four.
  size_t chars = std::max<size_t>(text.size() / 3, 4);
  for (size_t i = 0; i < chars; ++i) Tone(v, i * kRate / 8, 330 + 40 * (i % 3), 110, 0.25, 0);
  return WritePcm(path, ToPcm(v));
}

}  // namespace

// *spoken starts true and is cleared by the first voice that falls back to tones, so it describes
// the whole recipe. It must not be null, unlike why.
bool DemoSoundsBuild(const std::string& recipePath, const std::string& outDir, bool* spoken, std::string* why) {
  *spoken = true;
  std::ifstream in(recipePath);
  if (!in) {
    if (why) *why = "cannot read " + recipePath;
    return false;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string kind, name;
    if (!(words >> kind) || kind[0] == '#') continue;
    auto fail = [&](const std::string& what) {
      if (why) *why = recipePath + ":" + std::to_string(n) + ": " + what;
      return false;
    };
    if (!(words >> name)) return fail("a name is missing");
    std::string path = outDir + "/" + name + ".WAV";
    if (kind == "effect") {
      // effect NAME bell|tone|buzz MS NOTE...
      std::string timbre;
      double ms = 0;
      if (!(words >> timbre >> ms) || ms <= 0) return fail("expected: effect NAME TIMBRE MS NOTE...");
      // Any timbre other than bell or buzz plays as the plain tone.
      int k = timbre == "bell" ? 1 : timbre == "buzz" ? 2 : 0;
      std::vector<double> v;
      size_t at = 0;
      for (std::string note; words >> note;) {
        double f = 0;
        if (!NoteFreq(note, &f)) return fail("bad note " + note);
        // Each note rings for three steps while the next starts after one: at 100 ms, notes start
        // 2205 samples apart and last 6615.
        if (f > 0) Tone(v, at, f, ms * 3, 0.45, k);
        at += static_cast<size_t>(ms * kRate / 1000);
      }
      // Also reached when every note is a rest, since rests add no samples.
      if (v.empty()) return fail("no notes");
      if (!WritePcm(path, ToPcm(v))) return fail("cannot write " + path);
    } else if (kind == "music") {
      // music NAME BEAT_MS REPEAT NOTE... ("C5+E5" plays a chord)
      double beat = 0;
      int repeat = 0;
      if (!(words >> beat >> repeat) || beat <= 0 || repeat < 1)
        return fail("expected: music NAME BEAT REPEAT NOTE...");
      std::vector<std::string> notes;
      for (std::string note; words >> note;) notes.push_back(note);
      std::vector<double> v;
      size_t at = 0;
      for (int r = 0; r < repeat; ++r)
        for (const std::string& chord : notes) {
          std::istringstream parts(chord);
          for (std::string note; std::getline(parts, note, '+');) {
            double f = 0;
            if (!NoteFreq(note, &f)) return fail("bad note " + note);
            if (f > 0) Tone(v, at, f, beat * 1.8, 0.22, 1);
          }
          // Advances once per chord, after all its notes were mixed at the same start.
          at += static_cast<size_t>(beat * kRate / 1000);
        }
      // Keeps rests at the end: "C5 - -" at beat 500 sounds for 900 ms, but the file must last
      // 1500 ms.
      v.resize(std::max(v.size(), at));
      if (!WritePcm(path, ToPcm(v))) return fail("cannot write " + path);
    } else if (kind == "voice") {
      // voice NAME TEXT...
      std::string text;
      std::getline(words, text);
      // For a text of blanks only, the search returns npos and everything is erased, which the
      // next check reports.
      text.erase(0, text.find_first_not_of(" \t"));
      if (text.empty()) return fail("a voice needs its text");
      if (!Voice(path, text, spoken)) return fail("cannot write " + path);
    } else {
      return fail("unknown sound kind " + kind);
    }
  }
  return true;
}

}  // namespace qztool
