#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "main/assets.h"
#include "util/fs.h"

namespace vornic_desktop::assets {
namespace {

namespace stdfs = std::filesystem;

// Every file of the page folder, as the table keys it.
std::set<std::string> page_files() {
  std::set<std::string> out;
  const stdfs::path root = VORNIC_UI_DIR;
  if (!stdfs::exists(root)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert("/" + e.path().lexically_relative(root).generic_string());
  return out;
}

TEST(AssetsTest, TableHoldsEveryPageFileByteForByte) {
  const auto files = page_files();
  const auto table_keys = keys();
  EXPECT_EQ(std::set<std::string>(table_keys.begin(), table_keys.end()), files);
  EXPECT_TRUE(std::is_sorted(table_keys.begin(), table_keys.end()));
  for (const std::string& key : files) {
    const Entry* e = find(key);
    ASSERT_NE(e, nullptr) << key;
    auto original = fs::read_file(stdfs::path(VORNIC_UI_DIR) / key.substr(1));
    ASSERT_TRUE(original);
    auto data = read(key);
    ASSERT_TRUE(data) << key;
    EXPECT_EQ(*data, *original) << key;
    // Stored compressed, never raw.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(e->brotli.data()), e->brotli.size()), *original) << key;
  }
}

TEST(AssetsTest, ThePageAndItsFonts) {
  if (!find("/index.html")) GTEST_SKIP() << "the page is not in desktop/ui yet";
  EXPECT_NE(read("/index.html")->find("<script"), std::string::npos);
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
