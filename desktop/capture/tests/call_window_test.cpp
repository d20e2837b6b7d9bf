#include "call_window.h"

#include <gtest/gtest.h>

using namespace vornic_capture;

namespace {

WindowInfo win(uint32_t id, std::vector<std::string> keys, std::string title, double w = 1280, double h = 800,
               bool onScreen = true) {
  WindowInfo info;
  info.id = id;
  if (!keys.empty()) info.app = OwningApp{keys.front(), keys.front(), keys, 1000 + int(id)};
  info.title = std::move(title);
  info.width = w;
  info.height = h;
  info.onScreen = onScreen;
  return info;
}

std::optional<uint32_t> pick(std::vector<WindowInfo> windows) {
  auto w = findCallWindow(Snapshot{std::move(windows)});
  return w ? std::optional(w->id) : std::nullopt;
}

}  // namespace

TEST(FindCallWindow, SingleWindowRules) {
  struct Case {
    const char* what;
    WindowInfo w;
    bool call;
  } cases[] = {
      {"zoom client by WM_CLASS", win(1, {"zoom", "zoom"}, "Zoom Meeting"), true},
      {"upper-case class is lower-cased", win(1, {"ZOOM"}, ""), true},
      {"Flatpak id", win(1, {"us.zoom.Zoom"}, "x"), true},
      {"teams-for-linux by process", win(1, {"electron", "teams-for-linux"}, "Chat"), true},
      {"any app with mts in its name", win(1, {"mtsdesk"}, "whatever"), true},
      {"exactly 400 x 300", win(1, {"zoom"}, "", 400, 300), true},
      {"399.9 wide", win(1, {"zoom"}, "", 399.9, 300), false},
      {"299.9 high", win(1, {"zoom"}, "", 400, 299.9), false},
      {"off screen", win(1, {"zoom"}, "", 1280, 800, false), false},
      {"no owning app", win(1, {}, "Zoom Meeting"), false},
      {"chrome with a meet page", win(1, {"google-chrome", "Google-chrome"}, "Meet – abc-defg-hij"), true},
      {"title starting with Meeting", win(1, {"firefox"}, "Meeting notes — Mozilla Firefox"), true},
      {"capitalised Телемост", win(1, {"Navigator", "firefox-esr"}, "Телемост — Яндекс"), true},
      {"browser, ordinary page", win(1, {"chromium", "Chromium"}, "Новости — Chromium"), false},
      {"browser name in another case", win(1, {"GOOGLE-CHROME"}, "Google Meet"), false},
      {"title test is only for browsers", win(1, {"gedit"}, "Zoom call notes"), false},
      {"our own window", win(1, {"vornic-desktop", "Vornic"}, "Vornic — zoom"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pick({c.w}).has_value(), c.call) << c.what;
}

TEST(FindCallWindow, LargestWinsAndTheEarliestAmongEquals) {
  EXPECT_EQ(pick({win(1, {"zoom"}, "", 800, 600), win(2, {"teams"}, "", 1200, 700), win(3, {"zoom"}, "", 900, 600)}),
            2u);
  EXPECT_EQ(pick({win(1, {"gedit"}, "x"), win(2, {"zoom"}, "", 800, 600), win(3, {"skype"}, "", 600, 800)}), 2u);
  EXPECT_EQ(pick({}), std::nullopt);
}

TEST(DescribeWindows, NamesTheFirst12SizeableVisibleWindows) {
  std::vector<WindowInfo> ws{win(1, {}, "Без приложения"), win(2, {"gedit"}, "notes", 300, 300),
                             win(3, {"firefox"}, "", 1280, 800, false)};
  for (uint32_t i = 0; i < 13; ++i) ws.push_back(win(10 + i, {"app" + std::to_string(i)}, "t" + std::to_string(i)));
  const std::string text = describeWindows(Snapshot{ws});
  EXPECT_TRUE(text.starts_with("? «Без приложения»; app0 «t0»; ")) << text;
  EXPECT_TRUE(text.ends_with("; app10 «t10»")) << text;
  EXPECT_EQ(text.find("app11"), std::string::npos);
  EXPECT_EQ(describeWindows(Snapshot{}), "");
}
