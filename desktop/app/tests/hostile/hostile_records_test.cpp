// The record readers fed mutated records: every read ends in a value or an error (never a throw, a hang
// or a sanitizer report), and what loads saves and loads back the same. The loop is seeded and counted,
// so a failure repeats; a few thousand cases per reader keep it to seconds, sanitizers included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "api/api.h"
#include "main/settings.h"
#include "pipeline/live.h"
#include "pipeline/recording.h"
#include "pipeline/roster.h"
#include "util/fs.h"
#include "util/json.h"

namespace vornic_desktop {
namespace {

namespace stdfs = std::filesystem;

constexpr int kCases = 10000;

// Byte-level mutations with a dictionary of JSON's and UTF-8's sore points.
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}

  std::string mutate(std::string s) {
    const int rounds = 1 + pick(4);
    for (int i = 0; i < rounds; ++i) step(s);
    return s;
  }

 private:
  size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void step(std::string& s) {
    static const std::vector<std::string> kTokens = {
        "null",
        "true",
        "false",
        "0",
        "-0",
        "-1",
        "1e999",
        "-1e999",
        "1e-999",
        "18446744073709551616",
        "4294967296",
        "9223372036854775808",
        "-9223372036854775809",
        "0.1",
        "\"\"",
        "\"\\u0000\"",
        "\"\\ud800\"",
        "\"\\udc00\\ud800\"",
        "\xc3\x28",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xff",
        "\\",
        "\"",
        "{",
        "}",
        "[",
        "]",
        ",",
        ":",
        "\n",
        "\r\n",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
        "{\"a\":{\"a\":{\"a\":",
        "\"stage\":\"recorded\"",
        "\"meeting_id\":null",
        "\"offsets\":[0,0]",
        "\"names\":[\"Анна\"]",
        "\"t\":1e308",
        "\"t\":-1",
        "2026-02-30T25:61:61Z",
        "9999-12-31T23:59:59.999999999Z",
        "0000-01-01T00:00:00Z",
        "2026-12-19T03:48:30+99:99",
        std::string(300, 'x'),
    };
    if (s.empty()) {
      s = kTokens[pick(kTokens.size())];
      return;
    }
    const size_t at = pick(s.size());
    switch (pick(7)) {
      case 0: s[at] = static_cast<char>(s[at] ^ (1 << pick(8))); break;
      case 1: s[at] = "\0\xff\"{}[],:\\\n0-.eE"[pick(16)]; break;
      case 2: s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at))); break;
      case 3: s.insert(at, s.substr(pick(s.size()), 1 + pick(32))); break;
      case 4: s.insert(at, kTokens[pick(kTokens.size())]); break;
      case 5: s.resize(at); break;
      default: {
        // Another record's line in the middle: lines files are spliced by crashes.
        const size_t nl = s.find('\n', at);
        if (nl != std::string::npos) s.insert(nl + 1, s.substr(0, at));
        break;
      }
    }
  }

  std::mt19937 rng_;
};

class HostileRecords : public ::testing::Test {
 protected:
  // In memory where there is such a folder: thousands of small rewrites are slow on a loaded disk.
  void SetUp() override {
    std::error_code ec;
    const stdfs::path base =
        stdfs::is_directory("/dev/shm", ec) ? stdfs::path("/dev/shm") : stdfs::temp_directory_path();
    std::string tmpl = (base / "vornic-hostile-XXXXXX").string();
    if (const char* made = ::mkdtemp(tmpl.data())) dir_ = made;
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) stdfs::remove_all(dir_, ec);
  }

  // Runs `check` on kCases mutations of `seed`, written to `name` in the folder.
  template <class Check>
  void fuzz(const std::string& name, const std::string& seed, uint32_t rng_seed, Check check) {
    ASSERT_FALSE(dir_.empty());
    Mutator m(rng_seed);
    for (int i = 0; i < kCases; ++i) {
      const std::string text = m.mutate(seed);
      ASSERT_TRUE(fs::write_file(dir_ / name, text));
      SCOPED_TRACE(::testing::PrintToString(text));
      check(text);
      if (::testing::Test::HasFailure()) return;
    }
  }

  stdfs::path dir_;
};

TEST_F(HostileRecords, Meta) {
  const std::string seed =
      R"({"client_id":"c1","title":"Планёрка","started_at":"2026-12-19T03:48:30.120Z",)"
      R"("stopped_at":"2026-12-19T04:48:30Z","has_system":true,"stage":"recorded","meeting_id":"m-1"})";
  fuzz("meta.json", seed, 1, [&](const std::string&) {
    auto meta = pipeline::Meta::load(dir_);
    if (!meta) return;
    const std::string text = meta->to_text();
    auto again = json::read_text<pipeline::Meta>(text);
    ASSERT_TRUE(again) << again.error().full() << "\n" << text;
    EXPECT_EQ(again->to_text(), text);
  });
}

TEST_F(HostileRecords, LiveState) {
  const std::string seed =
      R"({"meeting_id":"m-1","offsets":[480000,960000],"next_seq":3,"marks_sent":12,"finished":false})";
  fuzz("live.json", seed, 2, [&](const std::string&) {
    auto state = pipeline::live::State::load(dir_);
    if (!state) return;
    auto again = json::read_text<pipeline::live::State>(state->to_text());
    ASSERT_TRUE(again) << again.error().full();
    EXPECT_EQ(*again, *state);
  });
}

TEST_F(HostileRecords, Settings) {
  const std::string seed =
      R"({"server_url":"https://api.vornic.example","user_name":"Я","model_path":"","keep_audio":false,"ui_lang":"en"})";
  fuzz("settings.json", seed, 3, [&](const std::string&) {
    const Settings s = load_settings(dir_ / "settings.json");
    auto again = json::read_text<Settings>(s.to_text());
    ASSERT_TRUE(again) << again.error().full();
    EXPECT_EQ(*again, s);
  });
}

TEST_F(HostileRecords, SpeakerMarksAndRoster) {
  const std::string marks =
      "{\"t\":1.50,\"name\":\"Анна\"}\n{\"t\":2,\"name\":\"Bob\"}\r\n{\"t\":75.5,\"name\":\"Олег\"}\n";
  const std::string roster =
      "{\"t\":1.0,\"names\":[\"Анна\",\"Борис\"]}\n{\"t\":16,\"names\":[\"Анна\"]}\n{\"names\":[\"Анна\",\"Глеб\"]}\n";
  ASSERT_TRUE(fs::write_file(dir_ / "roster.jsonl", roster));
  fuzz("speakers.jsonl", marks, 4, [&](const std::string&) {
    const auto read = pipeline::read_marks(dir_);
    for (const auto& mark : read) {
      // Marks go to the server as JSON: each must make a value that reads back as the same mark.
      auto again = json::read_value<api::SpeakerMark>(mark.to_value());
      ASSERT_TRUE(again) << again.error().full();
      EXPECT_EQ(*again, mark);
    }
    EXPECT_LE(pipeline::live::roster(dir_).size(), 200u);
  });
  fuzz("roster.jsonl", roster, 5, [&](const std::string&) { EXPECT_LE(pipeline::live::roster(dir_).size(), 200u); });
}

TEST_F(HostileRecords, TranscriptSegments) {
  const std::string seed =
      R"([{"speaker":"Я","start":0.5,"end":1.25,"text":"Добрый день"},{"speaker":"Анна","start":2,"end":3.5,"text":"Да"}])";
  fuzz("transcript.json", seed, 6, [&](const std::string&) {
    auto segments = pipeline::read_transcript(dir_);
    if (!segments) {
      // Only the parse may refuse a mutation: the file itself always reads.
      ASSERT_FALSE(segments.error().full().starts_with("чтение ")) << segments.error().full();
      return;
    }
    for (const auto& s : *segments) {
      auto again = json::read_value<api::Segment>(s.to_value());
      ASSERT_TRUE(again) << again.error().full();
      EXPECT_EQ(*again, s);
    }
  });
}

TEST_F(HostileRecords, SignInReplies) {
  const std::string seed = R"({"access_token":"acc-1","refresh_token":"ref-1","token_type":"bearer"})";
  fuzz("reply.json", seed, 7, [&](const std::string& text) {
    auto tokens = api::read_tokens(text, "http://svc/auth/password");
    if (tokens) return;
    // The error never quotes the reply: a half-broken reply must not carry a token into a log.
    const std::string message = tokens.error().full();
    EXPECT_EQ(message.find("acc-1"), std::string::npos) << message;
    EXPECT_EQ(message.find("ref-1"), std::string::npos) << message;
  });
}

}  // namespace
}  // namespace vornic_desktop
