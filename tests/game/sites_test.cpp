// The site number in a program box tells which box it is: every site
// constant of the game's sources (kSiteName = number) names one box only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef QZ_SOURCE_DIR
#error "QZ_SOURCE_DIR names the source tree"
#endif

namespace {

namespace fs = std::filesystem;

// Reads the .h and .cpp files under src/game as plain text, groups the matched constants by
// number, then reports each number that has more than one entry.
TEST(GameSites, EveryBoxOfTheGameHasASiteOfItsOwn) {
  const fs::path root = fs::path(QZ_SOURCE_DIR) / "src" / "game";
  // Stops here on a missing folder, since the directory iterator below would throw.
  ASSERT_TRUE(fs::is_directory(root)) << root;
  const std::regex site(R"(\b(kSite\w+)\s*=\s*(\d+))");
  std::map<long, std::vector<std::string>> bySite;
  size_t found = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator m(s.begin(), s.end(), site), end; m != end; ++m) {
      // Every match is kept, so one name defined in two files with the same number also counts as
      // two.
      bySite[std::stol((*m)[2].str())].push_back((*m)[1].str() + " in " + fs::relative(e.path(), root).string());
      ++found;
    }
  }
  // Without this floor, a pattern that matched nothing would leave the map empty and the loop
  // below would pass.
  EXPECT_GT(found, 50u) << "the game's site constants were not found";
  for (const auto& [number, names] : bySite) {
    std::string all;
    for (const std::string& n : names) all += "\n  " + n;
    EXPECT_EQ(names.size(), 1u) << "site " << number << " is used by" << all;
  }
}

}  // namespace
