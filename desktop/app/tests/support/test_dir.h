// A fresh folder for one test: <temp>/vornic_<prefix>_<pid>_<test name>, emptied and created.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace vornic_desktop::testing_support
