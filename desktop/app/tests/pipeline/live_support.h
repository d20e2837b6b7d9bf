// Recording folders for the live and offline paths: meta.json, tracks, the capture program's files, an Api
// signed in against the fake service, and speech made with espeak-ng.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "asr_test_support.h"
#include "diag/log.h"
#include "pipeline/asr.h"
#include "pipeline/recording.h"
#include "platform/process.h"
#include "support/fake_service.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/time.h"

namespace vornic_desktop::pipeline::testing {

using namespace std::chrono_literals;
using asr::testing::TempDir;
using asr::testing::to_pcm;
using asr::testing::write_wav;

inline const stdfs::path kModel = VORNIC_TEST_MODEL_PATH;
inline constexpr std::string_view kUser = "Я";
inline constexpr std::string_view kClientId = "0123456789abcdef0123456789abcdef";

inline SystemTime at(std::string_view text) { return rfc3339::parse(text).value(); }

// Samples of 16 kHz mono speech from espeak-ng and sox; none when either is missing or fails.
inline std::optional<std::vector<float>> espeak(const stdfs::path& dir, const std::string& text) {
  const auto espeak_bin = process::find_in_path("espeak-ng");
  const auto sox_bin = process::find_in_path("sox");
  if (espeak_bin.empty() || sox_bin.empty()) return std::nullopt;
  const stdfs::path raw = dir / "espeak-raw.wav", out = dir / "espeak-16k.wav";
  auto a = process::run({espeak_bin, "-w", raw.string(), text}, 30s);
  if (!a || !a->status.success()) return std::nullopt;
  auto b = process::run({sox_bin, raw.string(), "-r", "16000", "-c", "1", "-b", "16", out.string()}, 30s);
  if (!b || !b->status.success()) return std::nullopt;
  auto samples = asr::read_wav_f32(out);
  if (!samples) return std::nullopt;
  return std::move(*samples);
}

inline std::vector<float> silence(double seconds) {
  return std::vector<float>(static_cast<size_t>(seconds * 16000), 0.0f);
}
inline std::vector<float>& operator+=(std::vector<float>& a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline std::vector<float> head(const std::vector<float>& s, double seconds) {
  const size_t n = std::min(s.size(), static_cast<size_t>(seconds * 16000));
  return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)};
}

inline void write_track(const stdfs::path& path, const std::vector<float>& samples) {
  write_wav(path, to_pcm(samples));
}

inline Meta meta_at(Stage stage, std::string_view started = "2026-03-01T09:00:00Z",
                    std::string_view stopped = "2026-03-01T09:00:00Z") {
  Meta m;
  m.client_id = std::string(kClientId);
  m.started_at = at(started);
  m.stopped_at = at(stopped);
  m.has_system = true;
  m.stage = stage;
  return m;
}

// A temporary recording folder, the fake service and an Api signed in against it; warnings and errors of
// the engine are collected.
class RecordingFixture : public ::testing::Test {
 protected:
  TempDir root;
  stdfs::path dir = root.path() / "rec";
  fake::FakeService svc;
  std::shared_ptr<api::Api> api;
  Config config{kModel, std::string(kUser), false};

  void SetUp() override {
    asr::testing::limit_processors(1);
    ASSERT_TRUE(fs::create_dirs(dir));
    http::Options options;
    options.connect_timeout = 2000ms;
    options.request_timeout = 5000ms;
    api = std::make_shared<api::Api>(svc.base(), std::move(http::make_client(options).value()),
                                     std::make_shared<secrets::MemoryStore>());
    ASSERT_TRUE(api->store(api::Tokens{"access", "refresh"}));
    diag::log::set_hook([this](diag::log::Level level, std::string_view target, std::string_view message) {
      if (level > diag::log::Level::Info || !target.starts_with("vornic_desktop::pipeline")) return;
      std::lock_guard lock(log_mutex_);
      lines_.push_back(std::string(diag::log::level_name(level)) + " " + std::string(message));
    });
  }
  void TearDown() override { diag::log::set_hook(nullptr); }

  void save_meta(const Meta& m) { ASSERT_TRUE(m.save(dir)); }
  bool exists(const std::string& name) const {
    std::error_code ec;
    return stdfs::exists(dir / name, ec);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(log_mutex_);
    return lines_;
  }
  bool logged(std::string_view prefix) {
    for (const std::string& l : lines())
      if (l.starts_with(prefix)) return true;
    return false;
  }
  // Chunk bodies the service received, in arrival order.
  std::vector<json::Value> chunks_sent(const std::string& meeting = "m1") const {
    std::vector<json::Value> out;
    for (const auto& r : svc.requests("POST", "/meetings/" + meeting + "/chunks")) out.push_back(r.json());
    return out;
  }

  // POST /meetings answers {"id": id}; chunks and finish are accepted.
  void serve_meeting(const std::string& id = "m1") {
    svc.fallback("POST", "/meetings", fake::Reply::json(200, {{"id", id}}));
    svc.fallback("POST", "/meetings/" + id + "/chunks", fake::Reply::json(200, json::Value::object()));
    svc.fallback("POST", "/meetings/" + id + "/finish", fake::Reply::json(200, json::Value::object()));
  }

 private:
  std::mutex log_mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vornic_desktop::pipeline::testing
