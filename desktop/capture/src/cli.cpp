#include "cli.h"

#include <algorithm>

namespace vornic_capture {

std::optional<std::string> optionValue(const std::vector<std::string>& args, std::string_view name) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

bool hasOption(const std::vector<std::string>& args, std::string_view name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (auto image = optionValue(args, "--test-image")) {
    cl.mode = Mode::TestImage;
    cl.testImage = *image;
  } else if (hasOption(args, "--list-windows")) {
    cl.mode = Mode::ListWindows;
  } else if (auto audio = optionValue(args, "--audio")) {
    cl.mode = Mode::Capture;
    cl.audio = *audio;
    cl.marks = optionValue(args, "--marks");
    cl.roster = optionValue(args, "--roster");
    cl.windowFile = optionValue(args, "--window-file");
  }
  return cl;
}

}  // namespace vornic_capture
