// The microphone track's conversion and file, with time under the test's control.
#include "audio/wav.h"

#include <unistd.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "support/file_limit.h"
#include "support/test_dir.h"
#include "util/fs.h"
#include "wav_test_util.h"

namespace vornic_desktop::audio::wav {
namespace {

using namespace std::chrono_literals;
using audio::testing::read_wav;

struct ManualClock : Clock {
  MonoTime mono{};
  SystemTime now() const override { return {}; }
  MonoTime monotonic() const override { return mono; }
};

class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = stdfs::temp_directory_path() / ("vornic_wav_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav");
    auto w = Writer::create(path_);
    ASSERT_TRUE(w) << w.error().full();
    sink_.emplace(std::move(*w), clock_);
  }
  void TearDown() override { stdfs::remove(path_); }

  std::vector<int16_t> finish_and_read() {
    EXPECT_TRUE(sink_->finish());
    auto w = read_wav(path_);
    EXPECT_TRUE(w);
    return w ? w->samples : std::vector<int16_t>{};
  }

  stdfs::path path_;
  ManualClock clock_;
  std::optional<Sink> sink_;
};

TEST(Pcm16, ClampsAndTruncates) {
  struct Case {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767},
               {-1.0f, -32767},
               {1.5f, 32767},
               {-7.0f, -32767},
               {0.99999f, 32766},
               {0.0f, 0},
               {-32768.0f / 32768.0f, -32767},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
}

TEST_F(SinkTest, FortyEightKilohertzStereoIsMixedAndAveragedOverThreeFrames) {
  sink_->reset_stream(2, 48000);
  // Frames (L, R): means 0.1, 0.2, 0.3 -> 0.2; then 0.5, 0.5, -0.4 -> 0.2; one frame left pending.
  const std::vector<float> in = {0.0f, 0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.5f, 0.5f, 1.0f, 0.0f, -0.4f, -0.4f, 0.9f, 0.9f};
  sink_->push(in);
  const auto out = finish_and_read();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], to_pcm16(0.2f));
  EXPECT_NEAR(out[1], 0.2 * 32767, 2);
}

TEST_F(SinkTest, SixteenKilohertzMonoIsWrittenSampleForSampleAndZeroChannelsCountAsOne) {
  sink_->reset_stream(0, 16000);
  sink_->push(std::vector<float>{0.5f, -0.5f, 1.0f});
  EXPECT_EQ(finish_and_read(), (std::vector<int16_t>{16383, -16383, 32767}));
}

TEST_F(SinkTest, SilenceFillFollowsWallClockBeyondHalfASecond) {
  sink_->reset_stream(1, 16000);
  clock_.mono += 500ms;
  sink_->pad_to_now();
  EXPECT_EQ(sink_->written(), 0u);
  clock_.mono += 100ms;
  sink_->pad_to_now();
  EXPECT_EQ(sink_->written(), 9600u);
  clock_.mono += 2000ms;
  sink_->pad_to_now();
  EXPECT_EQ(sink_->written(), 9600u + 32000u);
}

TEST_F(SinkTest, HeaderIsRewrittenEveryEightyThousandSamplesAndAtFinish) {
  sink_->reset_stream(1, 16000);
  std::vector<float> chunk(1000, 0.25f);
  for (int i = 0; i < 79; ++i) sink_->push(chunk);
  EXPECT_EQ(read_wav(path_)->data_size, 0u) << "nothing claimed before the first rewrite";
  sink_->push(chunk);
  auto mid = read_wav(path_);
  EXPECT_EQ(mid->data_size, 160'000u);
  EXPECT_EQ(mid->file_size, 44u + 160'000u) << "the header never claims more than the file holds";
  for (int i = 0; i < 5; ++i) sink_->push(chunk);
  ASSERT_TRUE(sink_->finish());
  auto w = read_wav(path_);
  EXPECT_EQ(w->format, 1);
  EXPECT_EQ(w->channels, 1);
  EXPECT_EQ(w->rate, 16000u);
  EXPECT_EQ(w->bits, 16);
  EXPECT_EQ(w->data_size, 170'000u);
  EXPECT_EQ(w->riff_size, 36u + 170'000u);
  EXPECT_EQ(w->file_size, 44u + 170'000u);
  sink_->write(1);  // finished: ignored
  EXPECT_EQ(stdfs::file_size(path_), 44u + 170'000u);
  EXPECT_TRUE(sink_->finish()) << "a second finish has nothing to do";
}

TEST(WavHeader, CanonicalBytes) {
  const std::string h = header(32000);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  EXPECT_EQ(testing::u32(h, 4), 36u + 32000u);
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(testing::u32(h, 16), 16u);
  EXPECT_EQ(testing::u16(h, 20), 1);
  EXPECT_EQ(testing::u16(h, 22), 1);
  EXPECT_EQ(testing::u32(h, 24), 16000u);
  EXPECT_EQ(testing::u32(h, 28), 32000u);
  EXPECT_EQ(testing::u16(h, 32), 2);
  EXPECT_EQ(testing::u16(h, 34), 16);
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(testing::u32(h, 40), 32000u);
  EXPECT_EQ(testing::u32(header(uint64_t(1) << 40), 4), 0xFFFFFFFFu - 1) << "clamped to the 32-bit fields";
}

// A disk that fills up in the middle of a sample: the header counts whole samples only.
TEST(WavWriter, AShortWriteLeavesAnEvenDataSize) {
  const stdfs::path dir = vornic_desktop::testing_support::fresh_test_dir("wav");
  const struct Cleanup {
    stdfs::path dir;
    ~Cleanup() { stdfs::remove_all(dir); }
  } cleanup{dir};
  const stdfs::path path = dir / "mic.wav";
  const int code = vornic_desktop::testing_support::run_with_file_limit(44 + 1001, [&] {
    auto w = Writer::create(path);
    if (!w) return 10;
    for (int i = 0; i < 600; ++i) (void)w->write_sample(static_cast<int16_t>(i));  // 1,200 bytes, 1,001 fit
    return w->finish() ? 11 : 0;
  });
  ASSERT_EQ(code, 0) << "the full disk must be reported";
  const std::string bytes = fs::read_file(path).value();
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(testing::u32(bytes, 40), 1000u);
  EXPECT_EQ(testing::u32(bytes, 4), 1036u);
}

TEST(WavWriter, UncreatableFileIsAnError) {
  auto w = Writer::create("/nonexistent-dir/mic.wav");
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().full().find("/nonexistent-dir/mic.wav"), std::string::npos);
}

}  // namespace
}  // namespace vornic_desktop::audio::wav
