// vornic-callwindow-gen: writes a synthetic call window PNG with a highlighted speaker, for end-to-end
// runs under Xvfb and for trying --test-image by hand.
//   vornic-callwindow-gen --out frame.png [--theme dark|light] [--names "Анна Петрова,Oleg Smirnov"]
//                         [--speaker 0] [--width 1280] [--height 800] [--label-px 16]
//                         [--colour green|blue|RRGGBB] [--seed 1] [--no-toolbar]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "call_window.h"

using vornic_capture::testing::CallWindowSpec;

namespace {

std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) names.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

unsigned colourOf(const std::string& v) {
  if (v == "green") return 0x2ecc71;
  if (v == "blue") return 0x2d8cff;
  return static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 16));
}

}  // namespace

int main(int argc, char** argv) {
  CallWindowSpec scene;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--no-toolbar") scene.toolbar = false;
    else if (!hasValue) break;
    else if (arg == "--out") out = argv[++i];
    else if (arg == "--theme") scene.dark = std::string(argv[++i]) != "light";
    else if (arg == "--names") scene.names = splitNames(argv[++i]);
    else if (arg == "--speaker") scene.speaker = std::atoi(argv[++i]);
    else if (arg == "--width") scene.width = std::atoi(argv[++i]);
    else if (arg == "--height") scene.height = std::atoi(argv[++i]);
    else if (arg == "--label-px") scene.labelPx = std::atoi(argv[++i]);
    else if (arg == "--colour") scene.highlight = colourOf(argv[++i]);
    else if (arg == "--seed") scene.seed = static_cast<unsigned>(std::atoi(argv[++i]));
  }
  if (out.empty() || scene.width < 100 || scene.height < 100) {
    std::fputs(
        "usage: vornic-callwindow-gen --out frame.png [--theme dark|light] [--names A,B] [--speaker N]\n"
        "       [--width W] [--height H] [--label-px P] [--colour green|blue|RRGGBB] [--seed S] [--no-toolbar]\n",
        stderr);
    return 2;
  }
  if (!vornic_capture::testing::savePng(vornic_capture::testing::drawCallWindow(scene), out)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
