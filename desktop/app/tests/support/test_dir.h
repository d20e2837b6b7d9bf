// A fresh folder for one test: <temp>/vornic_<prefix>_<pid>_<test name>, emptied and created.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>

namespace vornic_desktop::testing_support {

inline std::filesystem::path fresh_test_dir(const std::string& prefix) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vornic_" + prefix + "_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Points the program's XDG folders (data, state, config, cache) into `root`, so a program started by the
// test keeps its settings, logs and autostart entry there.
inline void private_xdg_home(const std::filesystem::path& root) {
  for (const auto& [var, sub] : {std::pair{"XDG_DATA_HOME", "data"},
                                 {"XDG_STATE_HOME", "state"},
                                 {"XDG_CONFIG_HOME", "config"},
                                 {"XDG_CACHE_HOME", "cache"}}) {
    std::filesystem::create_directories(root / sub);
    ::setenv(var, (root / sub).c_str(), 1);
  }
}

}  // namespace vornic_desktop::testing_support
