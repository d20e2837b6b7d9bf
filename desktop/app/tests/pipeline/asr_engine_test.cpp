// The real whisper.cpp path on the tiny random-weight model built with the tests: its words are noise, but
// loading, decoding, timing and failures are the real ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>

#include "asr_test_support.h"
#include "pipeline/asr.h"
#include "platform/process.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop::pipeline::asr {
namespace {

using testing::buzz;
using testing::TempDir;
using testing::to_pcm;
using testing::write_wav;

const stdfs::path kModel = VORNIC_TEST_MODEL_PATH;
constexpr std::string_view kLoadFailure = "загрузка модели whisper: \"";

// 1 s silence, 3 s voice, 3 s silence (past the 1.98 s merge gap), 2 s voice, 1 s silence.
std::vector<float> two_utterances() {
  std::vector<float> s(16000, 0.0f);
  const auto a = buzz(3 * 16000), b = buzz(2 * 16000, 0.2f);
  s.insert(s.end(), a.begin(), a.end());
  s.insert(s.end(), 3 * 16000, 0.0f);
  s.insert(s.end(), b.begin(), b.end());
  s.insert(s.end(), 16000, 0.0f);
  return s;
}

void expect_inside_chunks(const std::vector<Word>& words, const std::vector<Chunk>& chunks, double offset) {
  for (const Word& w : words) {
    const bool inside = std::ranges::any_of(chunks, [&](const Chunk& c) {
      return w.start >= c.start / 16000.0 + offset && w.end <= c.end / 16000.0 + offset + 1e-9 && w.start <= w.end;
    });
    EXPECT_TRUE(inside) << debug_quote(w.text) << " at " << w.start << ".." << w.end;
  }
}

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::limit_processors(1);
    auto e = Engine::load(kModel);
    ASSERT_TRUE(e) << e.error().full();
    engine_ = new Engine(std::move(*e));
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  static Engine* engine_;
  TempDir dir_;
};
Engine* EngineTest::engine_ = nullptr;

TEST_F(EngineTest, WordsLieInsideTheDetectedChunks) {
  const auto samples = two_utterances();
  const auto chunks = speech_chunks(samples);
  ASSERT_EQ(chunks.size(), 2u);
  const auto words = engine_->words(samples, chunks, 0.0);
  ASSERT_TRUE(words) << words.error().full();
  EXPECT_FALSE(words->empty()) << "the tiny model yields a few words of noise on this signal";
  expect_inside_chunks(*words, chunks, 0.0);
  for (const Word& w : *words) EXPECT_FALSE(utf8::trim(w.text).empty());
  RecordProperty("words", static_cast<int>(words->size()));
}

TEST_F(EngineTest, TimesCountFromTheTrackFile) {
  const auto samples = two_utterances();
  const std::vector<Chunk> chunk = {{16000, 4 * 16000}};
  const auto words = engine_->words(samples, chunk, 30.0);
  ASSERT_TRUE(words) << words.error().full();
  EXPECT_FALSE(words->empty());
  expect_inside_chunks(*words, chunk, 30.0);  // from 31.0 s
}

TEST_F(EngineTest, NoChunksNoWordsAndChunksMustLieInsideTheSamples) {
  const std::vector<float> samples(16000, 0.0f);
  EXPECT_EQ(engine_->words(samples, {}, 0.0).value(), std::vector<Word>{});
  const std::vector<Chunk> outside = {{8000, 16001}};
  EXPECT_FALSE(engine_->words(samples, outside, 0.0));
}

TEST_F(EngineTest, ACopyMovesToAnotherThreadAndTheModelOutlivesIt) {
  const auto samples = two_utterances();
  const auto chunks = speech_chunks(samples);
  Result<std::vector<Word>> there;
  {
    Engine copy = *engine_;
    std::thread([&, moved = std::move(copy)] { there = moved.words(samples, chunks, 0.0); }).join();
  }
  ASSERT_TRUE(there) << there.error().full();
  // The copy is gone; the shared context is not.
  const auto here = engine_->words(samples, chunks, 0.0);
  ASSERT_TRUE(here) << here.error().full();
  EXPECT_EQ(here->size(), there->size());
}

TEST_F(EngineTest, TranscribeReadsDetectsAndRecognisesAWholeFile) {
  const auto samples = two_utterances();
  write_wav(dir_ / "track.wav", to_pcm(samples));
  const auto words = transcribe(kModel, dir_ / "track.wav");
  ASSERT_TRUE(words) << words.error().full();
  expect_inside_chunks(*words, speech_chunks(read_wav_f32(dir_ / "track.wav").value()), 0.0);
}

// Over three minutes read in pieces: chunks across the reader's blocks, one running to the last sample,
// a length that is not whole frames, a faint noise floor so that the threshold is not the minimum.
TEST_F(EngineTest, TranscribeReadingInPiecesGivesTheChunksAndWordsOfTheWholeFile) {
  std::vector<float> samples(200 * 16000 + 123);
  uint32_t noise = 1;
  for (float& x : samples) {
    noise = noise * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int>(noise >> 20) - 2048) / 1e6f;  // within ±0.002
  }
  for (const auto& [from, seconds, gain] :
       {std::tuple{7.5, 4.0, 0.3f}, {61.0, 3.0, 0.2f}, {120.0, 5.0, 0.4f}, {195.0, 6.0, 0.3f}}) {
    const auto voice = buzz(static_cast<size_t>(seconds * 16000), gain);
    const auto at = static_cast<size_t>(from * 16000);
    for (size_t i = 0; i < voice.size() && at + i < samples.size(); i++) samples[at + i] += voice[i];
  }
  write_wav(dir_ / "long.wav", to_pcm(samples));

  const auto whole = read_wav_f32(dir_ / "long.wav").value();
  const auto chunks = speech_chunks(whole);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks.back().end, whole.size());
  EXPECT_EQ(detail::track_speech_chunks(dir_ / "long.wav").value(), chunks);
  const auto expected = engine_->words(whole, chunks, 0.0);
  ASSERT_TRUE(expected) << expected.error().full();
  const auto words = transcribe(kModel, dir_ / "long.wav");
  ASSERT_TRUE(words) << words.error().full();
  EXPECT_EQ(*words, *expected);
  EXPECT_FALSE(words->empty());
}

TEST_F(EngineTest, TranscribeDoesNotLoadTheModelForASilentTrack) {
  write_wav(dir_ / "silent.wav", std::vector<int16_t>(5 * 16000, 0));
  // Neither a missing model nor a path that is not UTF-8 is looked at.
  for (const stdfs::path& model : {stdfs::path("/nonexistent/model.bin"), stdfs::path("/tmp/\xff.bin")}) {
    const auto words = transcribe(model, dir_ / "silent.wav");
    ASSERT_TRUE(words) << words.error().full();
    EXPECT_TRUE(words->empty());
  }
}

// Copies of the test model cut or patched, each a file whisper.cpp would abort on or half-load.
class BadModel : public ::testing::Test {
 protected:
  void SetUp() override { model_ = fs::read_file(kModel).value(); }

  stdfs::path write(const std::string& name, std::string_view bytes) {
    EXPECT_TRUE(fs::write_file(dir_ / name, bytes));
    return dir_ / name;
  }
  std::string patched_ftype(int32_t ftype) const {
    std::string m = model_;
    std::memcpy(m.data() + 4 + 10 * 4, &ftype, 4);
    return m;
  }

  TempDir dir_;
  std::string model_;
};

TEST_F(BadModel, FailsAsALoadFailureWithoutTouchingTheProcess) {
  // The tensors start right after the vocabulary: a file cut there "loads" as an empty model in whisper.cpp.
  const size_t first_tensor = model_.find("encoder.positional_embedding") - 20;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text.bin", "this is not a model"},
      {"empty.bin", ""},
      {"cut-in-header.bin", model_.substr(0, 20)},
      {"cut-in-vocabulary.bin", model_.substr(0, first_tensor - 1000)},
      {"cut-after-vocabulary.bin", model_.substr(0, first_tensor)},
      {"cut-in-tensors.bin", model_.substr(0, model_.size() / 2)},
      {"last-byte-missing.bin", model_.substr(0, model_.size() - 1)},
      {"trailing-bytes.bin", model_ + "xyz"},
      {"all-f32.bin", patched_ftype(0)},
      {"unknown-ftype.bin", patched_ftype(5)},
  };
  for (const auto& [name, bytes] : cases) {
    const auto e = Engine::load(write(name, bytes));
    ASSERT_FALSE(e) << name;
    EXPECT_TRUE(e.error().full().starts_with(kLoadFailure)) << name << ": " << e.error().full();
  }
  EXPECT_TRUE(Engine::load(write("intact.bin", model_)));
}

TEST_F(BadModel, MissingFileAndNonUtf8PathHaveTheirOwnTexts) {
  const auto missing = Engine::load(dir_ / "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().full().starts_with(kLoadFailure)) << missing.error().full();
  EXPECT_NE(missing.error().full().find("No such file or directory"), std::string::npos);

  const auto not_utf8 = Engine::load(dir_ / "\xff\xfe.bin");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().full(), "путь к модели");
}

TEST(SegmentWord, KeepsTheRecognisersTextAndClampsToTheChunk) {
  EXPECT_EQ(detail::segment_word(" ", 0, 10, 0.0, 100), std::nullopt);
  EXPECT_EQ(detail::segment_word("", 0, 10, 0.0, 100), std::nullopt);
  EXPECT_EQ(detail::segment_word(" \u00a0\n", 0, 10, 0.0, 100), std::nullopt);
  // Offset 30 and a chunk starting at sample 16000: 31.0 s plus the segment's own time.
  EXPECT_EQ(detail::segment_word(" Да", 12, 40, 31.0, 300), (Word{" Да", 31.12, 31.4}));
  // whisper pads its window to 30 s: an end past the chunk is cut to the chunk's end.
  EXPECT_EQ(detail::segment_word(" нет", 250, 3000, 1.0, 300), (Word{" нет", 3.5, 4.0}));
  // A word cut inside a multi-byte character keeps its chunk: the broken bytes become U+FFFD.
  EXPECT_EQ(detail::segment_word(" \xd0\xbf\xd1", 0, 10, 0.0, 100), (Word{" п\uFFFD", 0.0, 0.1}));
}

// A real model (VORNIC_TEST_MODEL) on speech made by espeak-ng.
TEST(RealModel, FindsTheWordsOfASpokenPhrase) {
  const char* model = std::getenv("VORNIC_TEST_MODEL");
  if (!model || !*model) GTEST_SKIP() << "VORNIC_TEST_MODEL is not set";
  const auto espeak = process::find_in_path("espeak-ng");
  const auto sox = process::find_in_path("sox");
  if (espeak.empty() || sox.empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
  testing::limit_processors(4);
  TempDir dir;
  const std::string raw = (dir / "raw.wav").string(), track = (dir / "track.wav").string();
  const auto spoken =
      process::run({espeak, "-v", "en", "-w", raw, "hello world, this is a recording test"}, std::chrono::seconds(30));
  ASSERT_TRUE(spoken && spoken->status.success());
  const auto converted =
      process::run({sox, raw, "-r", "16000", "-c", "1", "-b", "16", track, "pad", "1", "1"}, std::chrono::seconds(30));
  ASSERT_TRUE(converted && converted->status.success());
  const auto words = transcribe(model, track);
  ASSERT_TRUE(words) << words.error().full();
  std::string text;
  for (const Word& w : *words) text += w.text;
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(text.find("hello"), std::string::npos) << text;
  EXPECT_NE(text.find("world"), std::string::npos) << text;
}

}  // namespace
}  // namespace vornic_desktop::pipeline::asr
