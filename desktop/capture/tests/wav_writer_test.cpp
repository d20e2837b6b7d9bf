#include "wav_writer.h"

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace vornic_capture;
using namespace vornic_capture::testing;
using namespace std::chrono_literals;

namespace {

std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i % 30000);
  return v;
}

uint32_t headerData(const std::string& path) { return le32(readFile(path), 40); }

}  // namespace

TEST(WavHeader, MatchesTheCanonicalLayout) {
  const auto h = WavWriter::header(0);
  const std::string b(h.begin(), h.end());
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(b, 4), 36u);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le32(b, 20), 1u | (1u << 16));  // PCM, one channel
  EXPECT_EQ(le32(b, 24), 16000u);
  EXPECT_EQ(le32(b, 28), 32000u);
  EXPECT_EQ(le32(b, 32), 2u | (16u << 16));  // block align 2, 16 bits
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(le32(b, 40), 0u);

  const auto big = WavWriter::header(WavWriter::kMaxDataBytes);
  const std::string bb(big.begin(), big.end());
  EXPECT_EQ(le32(bb, 4), 0xffffffffu - 1);  // the largest RIFF size that still fits 32 bits (even data)
  EXPECT_EQ(le32(bb, 40), WavWriter::kMaxDataBytes);
}

TEST(Downsampler, AveragesGroupsOfThreeAndKeepsTheRest) {
  Downsampler ds;
  const std::vector<float> buf(1024, 0.25f);
  const size_t expectOut[] = {341, 341, 342};
  const size_t expectRest[] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ds.push(buf).size(), expectOut[i]);
    EXPECT_EQ(ds.pending(), expectRest[i]);
  }
  const std::vector<float> two{1.0f, 1.0f};
  EXPECT_TRUE(ds.push(two).empty());
  EXPECT_EQ(ds.pending(), 2u);
  const std::vector<float> one{-2.0f};
  const auto out = ds.push(one);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], static_cast<int16_t>((0.0f / 3.0f) * 32767.0f));  // (1 + 1 - 2) / 3 = 0
}

TEST(Downsampler, ClampsAndTruncates) {
  struct Case {
    float mean;
    int16_t pcm;
  } cases[] = {{1.0f, 32767},   {1.5f, 32767}, {-1.0f, -32767},        {-7.0f, -32767}, {0.5f, 16383},
               {-0.5f, -16383}, {0.0f, 0},     {std::nanf(""), 32767}, {1e-5f, 0},      {-0.99999f, -32766}};
  for (const auto& c : cases) EXPECT_EQ(toPcm16(c.mean), c.pcm) << c.mean;
  // The mean itself is taken in float: (a + b) + c, then / 3.
  Downsampler ds;
  const std::vector<float> in{0.5f, 0.5f, 0.5f, -3.0f, 0.0f, 0.0f};
  EXPECT_EQ(ds.push(in), (std::vector<int16_t>{16383, -32767}));
}

class WavWriterTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("system.wav");
  ManualClock clock;
};

TEST_F(WavWriterTest, NewFileIsAnEmptyWavAndReplacesAnOldOne) {
  { std::ofstream(path) << std::string(1000, 'x'); }
  auto w = WavWriter::create(path, clock);
  ASSERT_TRUE(w);
  const std::string b = readFile(path);
  ASSERT_EQ(b.size(), 44u);
  const auto h = WavWriter::header(0);
  EXPECT_EQ(b, std::string(h.begin(), h.end()));
}

TEST_F(WavWriterTest, UnopenablePathIsReported) {
  auto w = WavWriter::create(dir.file("no/such/folder/system.wav"), clock);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "не открыть " + dir.file("no/such/folder/system.wav"));
}

TEST_F(WavWriterTest, AppendWritesAtOnceAndRewritesTheHeaderEvery80000Samples) {
  auto w = std::move(*WavWriter::create(path, clock));
  const TimePoint created = w->lastAppend();
  w->append({});
  EXPECT_EQ(std::filesystem::file_size(path), 44u);
  EXPECT_EQ(w->lastAppend(), created);

  clock.advance(1s);
  w->append(ramp(79999));
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 2 * 79999);  // unbuffered
  EXPECT_EQ(headerData(path), 0u);
  EXPECT_EQ(w->lastAppend(), clock.now());
  w->append(ramp(3));  // reaches 80,000: rewrite, the excess is not carried over
  EXPECT_EQ(headerData(path), 2u * 80002);
  w->append(ramp(79999));
  EXPECT_EQ(headerData(path), 2u * 80002);
  w->append(ramp(1));
  EXPECT_EQ(headerData(path), 2u * 160002);

  const std::string b = readFile(path);
  EXPECT_EQ(le16s(b, 44 + 2 * 5), 5);
}

TEST_F(WavWriterTest, PadToNowFillsOnlyGapsOverHalfASecond) {
  StderrCapture err;
  auto w = std::move(*WavWriter::create(path, clock));
  clock.advance(500ms);  // 8,000 samples missing: left alone
  w->padToNow();
  EXPECT_EQ(std::filesystem::file_size(path), 44u);

  w->append(ramp(16000));
  clock.advance(2000ms);  // at 2.5 s 40,000 are due and 16,000 written: 24,000 = 1.5 s missing
  const TimePoint lastAppend = w->lastAppend();
  w->padToNow();
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 2 * 40000);
  EXPECT_EQ(headerData(path), 2u * 40000);
  EXPECT_EQ(w->lastAppend(), lastAppend);
  const std::string b = readFile(path);
  EXPECT_EQ(le16s(b, 44 + 2 * 16000), 0);
  EXPECT_EQ(le16s(b, 44 + 2 * 39999), 0);

  w->padToNow();  // nothing left to fill
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 2 * 40000);
  EXPECT_EQ(err.lines(), std::vector<std::string>{"[capture] пропуск системного звука 1.5 с заполнен тишиной"});
}

TEST_F(WavWriterTest, CloseLeavesHeaderMatchingTheFile) {
  auto w = std::move(*WavWriter::create(path, clock));
  w->append(ramp(12345));
  w->close();
  w->append(ramp(10));  // after close nothing more is written
  const std::string b = readFile(path);
  EXPECT_EQ(b.size(), 44u + 2 * 12345);
  EXPECT_EQ(le32(b, 40), b.size() - 44);
  EXPECT_EQ(le32(b, 4), b.size() - 8);
}

// A full disk: the header must never claim samples that did not reach the file.
TEST_F(WavWriterTest, FailedWritesNeverShowInTheHeader) {
  // An odd limit: the write stops in the middle of a sample.
  ASSERT_EQ(runWithFileLimit(44 + 1001,
                             [&] {
                               auto w = WavWriter::create(path, clock);
                               if (!w) return 10;
                               (*w)->append(ramp(400));  // 800 bytes fit
                               (*w)->append(ramp(400));  // 201 of 800 bytes fit: 100 samples count, the odd byte is cut
                               clock.advance(10s);
                               (*w)->padToNow();  // fails entirely: the header still follows the bytes on disk
                               (*w)->close();
                               return 0;
                             }),
            0);
  const std::string b = readFile(path);
  EXPECT_EQ(b.size(), 44u + 1000);
  EXPECT_EQ(le32(b, 40), 1000u);
  EXPECT_EQ(le32(b, 4), 1036u);
}
