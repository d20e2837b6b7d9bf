// whisper.cpp is linked and runs end to end on the tiny random model written at build time.
#include <gtest/gtest.h>
#include <whisper.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct ContextDeleter {
  void operator()(whisper_context* ctx) const { whisper_free(ctx); }
};
using Context = std::unique_ptr<whisper_context, ContextDeleter>;

struct StateDeleter {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using State = std::unique_ptr<whisper_state, StateDeleter>;

// The random weights print noise; keep the test log readable.
void silence_whisper_log(ggml_log_level, const char*, void*) {}

Context load_test_model() {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  // The _no_state variant: the other one allocates a state we would never use.
  return Context(whisper_init_from_file_with_params_no_state(VORNIC_TEST_MODEL_PATH, params));
}

class WhisperSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    whisper_log_set(silence_whisper_log, nullptr);
    ASSERT_TRUE(std::filesystem::exists(VORNIC_TEST_MODEL_PATH)) << VORNIC_TEST_MODEL_PATH;
  }
  void TearDown() override { whisper_log_set(nullptr, nullptr); }
};

TEST_F(WhisperSmoke, LoadsTheModelAndTranscribesSilence) {
  Context ctx = load_test_model();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(whisper_model_n_vocab(ctx.get()), 51865);
  // A context made without a state runs only through an explicit one (plain whisper_full would crash).
  State state(whisper_init_state(ctx.get()));
  ASSERT_NE(state, nullptr);

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.n_threads = 1;  // no spinning barrier beside other test programs
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.print_special = false;
  params.language = "en";

  const std::vector<float> silence(2 * WHISPER_SAMPLE_RATE, 0.0f);
  ASSERT_EQ(whisper_full_with_state(ctx.get(), state.get(), params, silence.data(), static_cast<int>(silence.size())),
            0);
  EXPECT_GE(whisper_full_n_segments_from_state(state.get()), 0);
}

}  // namespace
