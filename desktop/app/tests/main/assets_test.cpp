#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "main/assets.h"
#include "util/fs.h"

namespace vornic_desktop::assets {
namespace {

namespace stdfs = std::filesystem;

// What the table must hold, keyed as it keys them, with the file each must equal: the assembled page and
// every committed font.
std::map<std::string, stdfs::path> page_files() {
  std::map<std::string, stdfs::path> out;
  out["/index.html"] = stdfs::path(VORNIC_PAGE_DIR) / "index.html";
  const stdfs::path root = VORNIC_UI_DIR;
  if (!stdfs::exists(root / "fonts")) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(root / "fonts"))
    if (e.is_regular_file()) out["/" + e.path().lexically_relative(root).generic_string()] = e.path();
  return out;
}

TEST(AssetsTest, TableHoldsThePageAndEveryFontByteForByte) {
  const auto files = page_files();
  const auto table_keys = keys();
  std::set<std::string> wanted;
  for (const auto& [key, path] : files) wanted.insert(key);
  EXPECT_EQ(std::set<std::string>(table_keys.begin(), table_keys.end()), wanted);
  EXPECT_TRUE(std::is_sorted(table_keys.begin(), table_keys.end()));
  for (const auto& [key, path] : files) {
    const Entry* e = find(key);
    ASSERT_NE(e, nullptr) << key;
    auto original = fs::read_file(path);
    ASSERT_TRUE(original) << path;
    auto data = read(key);
    ASSERT_TRUE(data) << key;
    EXPECT_EQ(*data, *original) << key;
    // Stored compressed, never raw.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(e->brotli.data()), e->brotli.size()), *original) << key;
  }
}

TEST(AssetsTest, ThePageAndItsFonts) {
  ASSERT_TRUE(find("/index.html"));
  const std::string page = *read("/index.html");
  // Assembled: style sheet and script inline, every include line replaced.
  EXPECT_NE(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("function wireRecording()"), std::string::npos);
  EXPECT_EQ(page.find("<!-- include:"), std::string::npos);
  ASSERT_TRUE(find("/fonts/fonts.css"));
  size_t fonts = 0;
  for (const auto& k : keys()) fonts += k.ends_with(".woff2");
  EXPECT_EQ(fonts, 20u);
  EXPECT_EQ(keys().size(), 22u);
}

TEST(AssetsTest, PathsOutsideTheTable) {
  for (const char* p : {"", "/", "index.html", "/missing.html", "/../CMakeLists.txt", "/fonts/", "/INDEX.HTML"})
    EXPECT_FALSE(read(p)) << p;
}

TEST(AssetsTest, ContentTypes) {
  EXPECT_EQ(mime_type("/index.html"), "text/html");
  EXPECT_EQ(mime_type("/fonts/fonts.css"), "text/css");
  EXPECT_EQ(mime_type("/fonts/Onest-normal-lat-x.woff2"), "font/woff2");
  EXPECT_EQ(mime_type("/x.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace vornic_desktop::assets
