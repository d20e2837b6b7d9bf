#include <gtest/gtest.h>

#include "asr_test_support.h"
#include "pipeline/asr.h"

namespace vornic_desktop::pipeline::asr {
namespace {

using testing::Frames;

struct DetectorCase {
  const char* name;
  std::vector<float> samples;
  std::vector<Chunk> chunks;  // in frames of 480
};

std::vector<Chunk> frames_to_samples(std::vector<Chunk> chunks) {
  for (Chunk& c : chunks) c = {c.start * 480, c.end * 480};
  return chunks;
}

TEST(SpeechChunks, FollowTheEnergyRules) {
  const std::vector<DetectorCase> cases = {
      {"empty", {}, {}},
      {"digital silence", Frames().quiet(1000).get(), {}},
      {"479 samples are one frame that cannot exceed three times itself", Frames().samples(479, 0.5f).get(), {}},
      {"steady sound", Frames().loud(500).get(), {}},
      {"steady noise with a louder stretch below three times the floor",
       Frames().level(100, 0.005f).level(20, 0.014f).level(100, 0.005f).get(),
       {}},
      {"a stretch above three times the floor",
       Frames().level(100, 0.005f).level(20, 0.02f).level(100, 0.005f).get(),
       {{93, 127}}},
      {"a 7-frame run that closes is dropped", Frames().quiet(20).loud(7).quiet(100).get(), {}},
      {"an 8-frame run stays", Frames().quiet(20).loud(8).quiet(100).get(), {{13, 35}}},
      {"ten quiet frames do not close a run",
       Frames().quiet(20).loud(8).quiet(10).loud(7).quiet(100).get(),
       {{13, 52}}},
      {"the eleventh quiet frame closes it at the first quiet frame (the 7-frame rest is dropped)",
       Frames().quiet(20).loud(8).quiet(11).loud(7).quiet(100).get(),
       {{13, 35}}},
      {"a run open at the end counts even as one frame", Frames().quiet(100).loud(1).get(), {{93, 101}}},
      {"a run in its quiet tail at the end counts", Frames().quiet(100).loud(3).quiet(5).get(), {{93, 108}}},
      {"a run at frame 3 starts the chunk at 0", Frames().quiet(3).loud(20).quiet(100).get(), {{0, 30}}},
      {"80 frames after the previous run's end joins",
       Frames().quiet(20).loud(20).quiet(80).loud(20).quiet(200).get(),
       {{13, 147}}},
      {"81 frames after starts a new chunk",
       Frames().quiet(20).loud(20).quiet(81).loud(20).quiet(200).get(),
       {{13, 47}, {114, 148}}},
      {"the merged span stays under 934 frames",
       Frames().quiet(10).loud(900).quiet(11).loud(8).quiet(600).get(),
       {{3, 936}}},
      {"the span limit keeps runs 11 frames apart as chunks overlapping by 3 frames",
       Frames().quiet(10).loud(901).quiet(11).loud(8).quiet(600).get(),
       {{3, 918}, {915, 937}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speech_chunks(c.samples), frames_to_samples(c.chunks)) << c.name;
  }
}

TEST(SpeechChunks, LastChunkEndsAtTheLastSample) {
  // An open run in a short last frame: end' × 480 would pass the samples.
  const auto samples = Frames().quiet(100).loud(20).samples(100, 0.5f).get();
  EXPECT_EQ(speech_chunks(samples), (std::vector<Chunk>{{93 * 480, samples.size()}}));
  // The same for a run open in its quiet tail.
  const auto tail = Frames().quiet(100).loud(3).quiet(5).samples(10, 0.0f).get();
  EXPECT_EQ(speech_chunks(tail), (std::vector<Chunk>{{93 * 480, 108 * 480 + 10}}));
}

TEST(SpeechChunks, ContinuousSpeechIsOneChunkHoweverLong) {
  // Ten quiet frames between every burst never close the run: 4 minutes become one chunk.
  Frames f;
  f.quiet(2000);
  for (int i = 0; i < 400; i++) f.loud(10).quiet(10);
  const auto chunks = speech_chunks(f.get());
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], (Chunk{1993 * 480, f.get().size()}));
}

}  // namespace
}  // namespace vornic_desktop::pipeline::asr
