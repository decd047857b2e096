// Drawing of the demo's pictures: a 24-bit picture with an alpha plane, the
// few shapes the recipes use, and text through the project's font service.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qztool {

struct DemoColor {
  uint8_t r = 0, g = 0, b = 0;
};

class DemoPicture {
 public:
  DemoPicture(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Every shape paints colour and sets alpha (a) where it paints, blended by
  // its coverage.
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, DemoColor c, uint8_t a = 255);
  void Gradient(int32_t x, int32_t y, int32_t w, int32_t h, DemoColor top, DemoColor bottom, uint8_t a = 255);
  // A rounded panel with a border of `border` pixels.
  void Panel(int32_t x, int32_t y, int32_t w, int32_t h, DemoColor fill, DemoColor edge, int32_t border, int32_t radius,
             uint8_t a = 255);
  void Ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, DemoColor c, uint8_t a = 255);
  void Ring(int32_t cx, int32_t cy, int32_t r, int32_t thick, DemoColor c);
  void Cross(int32_t cx, int32_t cy, int32_t r, int32_t thick, DemoColor c);
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick, DemoColor c);
  // UTF-8 text, top-left at (x, y), `size` pixels high; align 0 left, 1 centre
  // (x is then the centre). False when no font could be made.
  bool Text(int32_t x, int32_t y, int32_t size, DemoColor c, const std::string& utf8, int align = 0);
  // Alpha only.
  void AlphaFill(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t a);

  // The picture as a 24-bit BMP and its alpha as an 8-bit gray BMP (the
  // engine's mask form); false when a file cannot be written.
  bool Save(const std::string& bmpPath, const std::string& maskPath) const;
  // The colours: r, g, b per pixel, rows top-down.
  const std::vector<uint8_t>& Rgb() const { return rgb_; }

 private:
  void Blend(int32_t x, int32_t y, DemoColor c, uint32_t cover, uint8_t a);  // cover 0..255
  int32_t width_, height_;
  std::vector<uint8_t> rgb_;    // r, g, b per pixel, top-down
  std::vector<uint8_t> alpha_;  // per pixel
};

// A screen's button layout as the game keeps it: where each button's
// disabled, normal and hot images lie in its picture (-1: no image).
struct DemoButton {
  int32_t w, h;
  int32_t src[3][2];  // disabled, normal, hot: x, y
};
using DemoButtonTables = std::map<std::string, std::vector<DemoButton>>;

// Runs one recipe file (see demo/pictures.txt) and writes every picture into
// outDir as NAME.BMP (and NAMEM.BMP when it has a mask), and every face line's
// animation file as NAME.QAB. The "buttons" drawing paints a table's buttons
// at their source places. False with a message in *why for a malformed recipe
// or a failed write.
bool DemoPicturesBuild(const std::string& recipePath, const std::string& outDir, const DemoButtonTables& tables,
                       std::string* why);

// A recipe file's lines in words (comments and blank lines left out).
struct DemoRecipeLine {
  int number;
  std::vector<std::string> words;
};
bool DemoRecipeRead(const std::string& path, std::vector<DemoRecipeLine>* lines, std::string* why);
// The end of the drawing lines that start at first: the next "picture",
// "face" or "movie" line, or the end.
size_t DemoRecipeBlockEnd(const std::vector<DemoRecipeLine>& lines, size_t first);
// Draws lines [first, last) into pic, with {f} = frame; false with the
// message in *error and its line in *lineNo.
bool DemoRecipeDraw(DemoPicture& pic, const std::vector<DemoRecipeLine>& lines, size_t first, size_t last,
                    int32_t frame, const DemoButtonTables& tables, int* lineNo, std::string* error);
// A number word of a recipe ("12", "0x1F", "3*4+2").
int32_t DemoRecipeNum(const std::string& word, std::string* error);

}  // namespace qztool
