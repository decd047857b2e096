// The demo's movies: frames drawn from a picture recipe, one per frame, with
// a tune from the sound synthesiser, encoded by GStreamer's gst-launch-1.0
// as Motion-JPEG frames in an AVI file.
#pragma once
#include <string>

#include "demo_draw.h"

namespace qztool {

// Runs one movie recipe file (see demo/movies.txt) and writes every movie
// into outDir. When gst-launch-1.0 or an element it needs is missing, or the
// encoding fails, no movie is written, any older one is removed and
// *skipped says why (empty when every movie was made). False with *why for
// a bad recipe or a failed write.
bool DemoMoviesBuild(const std::string& recipePath, const std::string& outDir, const DemoButtonTables& tables,
                     std::string* skipped, std::string* why);

}  // namespace qztool
