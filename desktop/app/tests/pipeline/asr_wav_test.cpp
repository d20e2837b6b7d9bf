#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "asr_test_support.h"
#include "pipeline/asr.h"

// A machine short of memory: while a test sets a limit, any larger single allocation fails.
namespace {
std::atomic<size_t> g_allocation_limit{SIZE_MAX};
}  // namespace

void* operator new(std::size_t n) {
  if (n > g_allocation_limit.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Out of line: inlined, g++ takes the free for a mismatch with the operator new it sees.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vornic_desktop::pipeline::asr {
namespace {

using testing::claim_data_bytes;
using testing::TempDir;
using testing::WavSpec;
using testing::write_wav;

struct AllocationLimit {
  explicit AllocationLimit(size_t bytes) { g_allocation_limit = bytes; }
  ~AllocationLimit() { g_allocation_limit = SIZE_MAX; }
};

class TrackFile : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::vector<int16_t> pcm_ = {0, 16384, -32768, 32767, -1, 8};
};

TEST_F(TrackFile, SamplesAreValueOver32768) {
  write_wav(dir_ / "t.wav", pcm_, {.list_chunk = true});
  const auto all = read_wav_f32(dir_ / "t.wav");
  ASSERT_TRUE(all) << all.error().full();
  EXPECT_EQ(*all, (std::vector<float>{0.0f, 0.5f, -1.0f, 32767.0f / 32768, -1.0f / 32768, 8.0f / 32768}));
}

TEST_F(TrackFile, RangeStartsAtTheSampleAndEndsAtTheDeclaredCount) {
  write_wav(dir_ / "t.wav", pcm_);
  EXPECT_EQ(read_wav_range(dir_ / "t.wav", 4).value(), (std::vector<float>{-1.0f / 32768, 8.0f / 32768}));
  EXPECT_EQ(read_wav_range(dir_ / "t.wav", 6).value(), std::vector<float>{});
  EXPECT_EQ(read_wav_range(dir_ / "t.wav", 1000).value(), std::vector<float>{});
}

TEST_F(TrackFile, AFileBeingWrittenYieldsWhatItsHeaderCovers) {
  write_wav(dir_ / "lagging.wav", pcm_, {.declared = 3});
  EXPECT_EQ(read_wav_f32(dir_ / "lagging.wav").value().size(), 3u);
  EXPECT_EQ(read_wav_range(dir_ / "lagging.wav", 3).value(), std::vector<float>{});
  // A header ahead of the data (a crash mid-write): the samples that are there.
  write_wav(dir_ / "short.wav", pcm_, {.declared = 100});
  EXPECT_EQ(read_wav_f32(dir_ / "short.wav").value().size(), pcm_.size());
}

TEST_F(TrackFile, AClaimBeyondTheFileIsCutToWhatTheFileHolds) {
  // 0xFFFFFFFF data bytes: 8 GB of floats for 16-bit samples, 16 GB for 8-bit ones.
  const std::vector<int16_t> pcm(100, 256);
  write_wav(dir_ / "16.wav", pcm);
  write_wav(dir_ / "8.wav", pcm, {.bits = 8});
  for (const char* name : {"16.wav", "8.wav"}) claim_data_bytes(dir_ / name, 0xFFFFFFFF);
  const AllocationLimit limit(1 << 20);
  const auto all = read_wav_f32(dir_ / "16.wav");
  ASSERT_TRUE(all) << all.error().full();
  EXPECT_EQ(*all, std::vector<float>(100, 256.0f / 32768));
  EXPECT_EQ(read_wav_range(dir_ / "16.wav", 60).value().size(), 40u);
  EXPECT_EQ(read_wav_range(dir_ / "16.wav", 100).value(), std::vector<float>{});
  // Each 16-bit sample written is two 8-bit ones: 0 (-128) and 1 (-127).
  const auto bytes = read_wav_f32(dir_ / "8.wav");
  ASSERT_TRUE(bytes) << bytes.error().full();
  ASSERT_EQ(bytes->size(), 200u);
  EXPECT_EQ((*bytes)[0], -128.0f / 32768);
}

TEST_F(TrackFile, RunningOutOfMemoryIsAnError) {
  write_wav(dir_ / "t.wav", std::vector<int16_t>(300'000, 1));
  const AllocationLimit limit(1 << 20);  // the samples take 1.2 MB
  const auto r = read_wav_f32(dir_ / "t.wav");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("not enough memory for 300000 samples"), std::string::npos) << r.error().full();
}

TEST_F(TrackFile, OnlySixteenKilohertzMonoIsAccepted) {
  write_wav(dir_ / "stereo.wav", pcm_, {.channels = 2});
  write_wav(dir_ / "48k.wav", pcm_, {.sample_rate = 48000});
  for (const char* name : {"stereo.wav", "48k.wav"}) {
    for (auto r : {read_wav_range(dir_ / name, 0), read_wav_f32(dir_ / name)}) {
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error().full(), "ожидается WAV 16 кГц моно") << name;
    }
    const auto t = transcribe("/nonexistent/model.bin", dir_ / name);
    ASSERT_FALSE(t) << name;
    EXPECT_EQ(t.error().full(), "ожидается WAV 16 кГц моно") << name;
  }
}

TEST_F(TrackFile, UnreadableFilesFailWithTheReason) {
  std::ofstream(dir_ / "text.wav") << "not a wave file at all";
  std::ofstream(dir_ / "riff-only.wav") << std::string("RIFF\x04\0\0\0WAVE", 12);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.wav", "No such file or directory"},
      {"text.wav", "wav: no RIFF tag found"},
      {"riff-only.wav", "wav: no data chunk found"},
  };
  for (const auto& [name, reason] : cases) {
    const auto r = read_wav_range(dir_ / name, 0);
    ASSERT_FALSE(r) << name;
    EXPECT_NE(r.error().full().find(reason), std::string::npos) << r.error().full();
  }
}

}  // namespace
}  // namespace vornic_desktop::pipeline::asr
