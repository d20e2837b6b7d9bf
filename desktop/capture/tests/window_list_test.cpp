#include "window_list.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "image_codec.h"
#include "x11_windows.h"

using namespace vornic_capture;

namespace {

WindowInfo win(uint32_t id, std::string cls, std::string title, bool onScreen = true, double w = 800, double h = 600,
               int32_t pid = 0) {
  WindowInfo info;
  info.id = id;
  if (!cls.empty()) info.app = OwningApp{cls, cls, {cls}, pid ? pid : int32_t(100 + id)};
  info.title = std::move(title);
  info.onScreen = onScreen;
  info.width = w;
  info.height = h;
  return info;
}

std::vector<uint32_t> ids(const std::vector<WindowInfo>& ws) {
  std::vector<uint32_t> out;
  for (const auto& w : ws) out.push_back(w.id);
  return out;
}

}  // namespace

TEST(WindowList, FiltersAndOrders) {
  WindowInfo dock = win(6, "panel", "", true, 1280, 400);
  dock.normalLayer = false;
  Snapshot snap{{win(1, "gedit", "a", false), win(2, "gedit", "b"), win(3, "zoom", "Zoom", true, 1280, 800),
                 win(4, "", "no app"), win(5, "small", "", true, 299, 200), dock, win(7, "ok", "", true, 300, 200),
                 win(8, "Vornic", "chooser"), win(9, "x", "", false)}};
  EXPECT_EQ(ids(listedWindows(snap, 3)), (std::vector<uint32_t>{3, 2, 7, 1, 9}));
  EXPECT_EQ(ids(listedWindows(snap, std::nullopt)), (std::vector<uint32_t>{2, 3, 7, 1, 9}));
  EXPECT_EQ(ids(listedWindows(snap, 8)), (std::vector<uint32_t>{2, 3, 7, 1, 9}));  // ours is never listed

  Snapshot many;
  for (uint32_t i = 0; i < 40; ++i) many.windows.push_back(win(i, "app", "", i % 2 == 0));
  const auto cut = listedWindows(many, std::nullopt);
  ASSERT_EQ(cut.size(), 30u);
  EXPECT_TRUE(std::all_of(cut.begin(), cut.begin() + 20, [](const auto& w) { return w.onScreen; }));
}

TEST(WindowList, SizesOfThumbnailsAndFrames) {
  EXPECT_EQ(thumbnailSize(1280, 800), std::make_pair(560, 350));
  EXPECT_EQ(thumbnailSize(1000, 700), std::make_pair(560, 392));
  EXPECT_EQ(thumbnailSize(0, 10), std::make_pair(0, 5600));
  EXPECT_EQ(frameSize(800, 600), std::make_pair(1600, 1200));
  EXPECT_EQ(frameSize(1920, 1080), std::make_pair(1600, 900));
  EXPECT_EQ(frameSize(3000, 2000), std::make_pair(1600, 1066));
  EXPECT_EQ(frameSize(500, 400), std::make_pair(1000, 800));
}

TEST(WindowList, JsonEntries) {
  Snapshot snap{{win(1, "gedit", "notes/todo", true, 800, 600, 55), win(2, "gedit", "", false, 800, 600, 55),
                 win(3, "zoom", "Zoom \xff Meeting", true, 1280, 800), win(4, "noicon", "x")}};
  std::map<uint32_t, int> iconCalls;
  EntryPictures pictures;
  pictures.icon = [&](const WindowInfo& w) -> std::optional<std::string> {
    ++iconCalls[w.id];
    if (w.app->name == "noicon") return std::nullopt;
    return "data:image/png;base64,AAAA";
  };
  pictures.thumb = [&](const WindowInfo& w) -> std::optional<std::string> {
    if (w.id == 2) return std::nullopt;
    return "data:image/jpeg;base64,BBBB";
  };
  const std::string line = windowListJson(snap, pictures);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("data:image\\/png;base64,AAAA"), std::string::npos) << line;
  EXPECT_NE(line.find("notes\\/todo"), std::string::npos);

  const auto j = nlohmann::json::parse(line);
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0]["id"], 3);
  EXPECT_EQ(j[0]["suggested"], true);
  EXPECT_EQ(j[0]["title"], "Zoom \uFFFD Meeting");  // one bad title does not empty the list
  EXPECT_EQ(j[1]["id"], 1);
  EXPECT_EQ(j[1]["title"], "notes/todo");
  EXPECT_EQ(j[1]["app"], "gedit");
  EXPECT_EQ(j[1]["suggested"], false);
  EXPECT_EQ(j[1]["on_screen"], true);
  EXPECT_EQ(j[1]["icon"], "data:image/png;base64,AAAA");
  EXPECT_EQ(j[1]["thumb"], "data:image/jpeg;base64,BBBB");
  EXPECT_EQ(j[2]["id"], 4);
  EXPECT_FALSE(j[2].contains("icon"));  // absent, not empty
  EXPECT_EQ(j[3]["id"], 2);
  EXPECT_EQ(j[3]["on_screen"], false);
  EXPECT_EQ(j[3]["title"], "");
  EXPECT_EQ(j[3]["icon"], j[1]["icon"]);  // same process, one icon
  EXPECT_FALSE(j[3].contains("thumb"));
  EXPECT_EQ(iconCalls[1] + iconCalls[2], 1);
  EXPECT_EQ(iconCalls[4], 1);

  EXPECT_EQ(windowListJson(Snapshot{}, pictures), "[]");
}

TEST(ImageCodec, Base64AndEncoders) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) EXPECT_EQ(base64(std::vector<uint8_t>(c.in.begin(), c.in.end())), c.out);

  Image img;
  img.width = 10, img.height = 4, img.stride = 40;
  img.pixels.assign(160, 200);
  const Image big = scaleImage(img, 64, 64);
  EXPECT_EQ(big.width, 64);
  EXPECT_EQ(big.pixels.size(), 64u * 64 * 4);
  EXPECT_EQ(big.pixels[100], 200);
  auto png = encodePng(big);
  ASSERT_TRUE(png);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  auto jpeg = encodeJpeg(big, 70);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ((*jpeg)[0], 0xff);
  EXPECT_EQ((*jpeg)[1], 0xd8);
}
