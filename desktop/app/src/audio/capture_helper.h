// Control of the capture program `vornic-capture`: found, started per recording with its output paths and
// its standard error in the application log, given 1.5 s to prove it runs, stopped with SIGINT.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "audio/system_capture.h"
#include "diag/log_file.h"
#include "platform/process.h"
#include "util/time.h"

namespace vornic_desktop::audio::capture {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLogTarget = "vornic_desktop::audio::capture";

// Where the capture program is, looked up at every call: $VORNIC_CAPTURE_BIN as given (not checked), else
// "vornic-capture" beside the running executable, else (debug builds) the development build output.
std::optional<stdfs::path> helper_path();

struct HelperOptions {
  std::chrono::nanoseconds proof_of_life = std::chrono::milliseconds(1500);
  // How long stop waits after SIGINT before it kills the program.
  std::chrono::milliseconds stop_grace = std::chrono::seconds(10);
  Sleeper* sleeper = nullptr;  // real_sleeper() when null
  std::function<std::optional<stdfs::path>()> find = helper_path;
  std::function<std::optional<fs::OwnedFd>()> log_file = [] { return diag::log_file(); };
};

class Helper : public SystemCapture {
 public:
  explicit Helper(HelperOptions options = {});
  // Leaves a running child alone: it sees its parent gone and stops by itself, completing its files.
  ~Helper() override;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Blocks for the proof-of-life wait (1.5 s).
  Status start(const stdfs::path& wav) override;
  // SIGINT, then a wait bounded by stop_grace; a program that does not exit is killed and reaped.
  Status stop() override;

  bool has_child() const { return child_.has_value(); }
  pid_t child_pid() const { return child_ ? child_->pid() : -1; }

 private:
  void abandon_child();
  HelperOptions options_;
  std::optional<process::Child> child_;
};

}  // namespace vornic_desktop::audio::capture
