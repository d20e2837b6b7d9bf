// The speech-model file: where it lives, when it counts as present, and its download with a digest check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "util/error.h"

namespace vornic_desktop::models {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLogTarget = "vornic_desktop::models";

inline constexpr std::string_view kFileName = "ggml-large-v3-turbo-q5_0.bin";
inline constexpr uint64_t kExpectedSize = 574'041'195;
// SHA-256 of the published model file.
inline constexpr std::string_view kExpectedDigest = "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2";
inline constexpr size_t kBlockSize = 1'048'576;
inline constexpr uint64_t kProgressStep = 4'194'304;

// Held for the whole of a download, and of the check before one.
extern std::mutex LOCK;

using Progress = std::function<void(uint64_t done, uint64_t total)>;
using ClientFactory = std::function<Result<std::unique_ptr<http::Client>>(http::Options)>;

// What to download and how; `published` gives the real one, tests inject a small file and a loopback server.
struct Source {
  stdfs::path path;
  uint64_t size = kExpectedSize;
  std::string digest{kExpectedDigest};
  std::vector<std::string> urls;
  ClientFactory make_client = http::make_client;
};

// The model repository, its mirror, then the service's own server at `server_base`. For tests of the whole
// program only, VORNIC_MODEL_URLS (addresses separated by white space) replaces the three, so no test reaches
// the internet; the size and digest checks stay as they are.
Source published(std::string_view server_base);

// <data folder>/models/ggml-large-v3-turbo-q5_0.bin
stdfs::path path();
// The file exists (links followed) with exactly the expected size. Takes no lock.
bool ready();
bool ready(const stdfs::path& file, uint64_t size);

// Makes sure the model file is present, downloading it when it is not; returns its path.
Result<stdfs::path> ensure(const Progress& progress, std::string_view server_base);
Result<stdfs::path> ensure(const Source& source, const Progress& progress);

}  // namespace vornic_desktop::models
