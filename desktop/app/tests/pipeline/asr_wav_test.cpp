#include <gtest/gtest.h>

#include "asr_test_support.h"
#include "pipeline/asr.h"

namespace vornic_desktop::pipeline::asr {
namespace {

using testing::TempDir;
using testing::WavSpec;
using testing::write_wav;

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
