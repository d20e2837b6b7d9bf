// Command line of vornic-capture: options are whole arguments found anywhere, the first occurrence
// counts, and an option's value is simply the next argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornic_capture {

inline constexpr std::string_view kUsage =
    "использование: vornic-capture --audio system.wav [--marks speakers.jsonl] | --test-image frame.png";

enum class Mode { TestImage, ListWindows, Capture, Usage };

struct CommandLine {
  Mode mode = Mode::Usage;
  std::string testImage;  // TestImage
  std::string audio;      // Capture
  std::optional<std::string> marks, roster, windowFile;
};

// The argument after the first occurrence of name; none when name is absent or is the last argument.
std::optional<std::string> optionValue(const std::vector<std::string>& args, std::string_view name);
bool hasOption(const std::vector<std::string>& args, std::string_view name);

// Mode precedence: --test-image with a value, then --list-windows, then --audio with a value.
CommandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace vornic_capture
