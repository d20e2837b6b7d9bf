// The offline road of one recording folder: from whatever stage it reached to "uploaded", then the clean-up.
// Live folders (with live.json) are only completed through the live path; the others are transcribed
// whole, created on the service and uploaded. The stage in meta.json is saved after each step, so a
// failure leaves the folder at the last finished stage and the next call goes on from there.
//
//   for (const auto& dir : pipeline::pending())
//     if (auto st = pipeline::process(dir, config, api); !st) log(st.error().full());
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "api/api.h"
#include "pipeline/recording.h"
#include "util/error.h"

namespace vornic_desktop::pipeline {

inline constexpr std::string_view kLogTarget = "vornic_desktop::pipeline";

// Recordings shorter than this after a crash hold nothing worth keeping.
inline constexpr uint64_t kShortestRecovered = 5;

// Brings the folder to "uploaded" and cleans it up; the error is left to the caller to log.
Status process(const std::filesystem::path& dir, const Config& config, std::shared_ptr<api::Api> api);

}  // namespace vornic_desktop::pipeline
