// The model download against a real HTTP server on loopback, with a small generated "model" whose size and
// digest are injected in place of the published ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diag/log.h"
#include "models/models.h"
#include "platform/crypto.h"
#include "support/fake_service.h"
#include "util/fs.h"

namespace vornic_desktop::models {
namespace {

using namespace std::chrono_literals;
using fake::Reply;

constexpr std::string_view kBroken = "модель скачалась повреждённой (контрольная сумма не совпала)";
constexpr uint64_t kMiB = 1'048'576;

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

std::string sha256(std::string_view data) {
  crypto::Sha256 d;
  d.update(data);
  return d.hex();
}

class ModelDownload : public ::testing::Test {
 protected:
  // Just under 9 MiB: one progress call past 4 MiB (at 5 MiB), then only the final one.
  const std::string body = random_bytes(9 * kMiB - 123, 7);
  fake::FakeService svc;
  stdfs::path dir;
  std::mutex mutex;
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  std::vector<std::string> warnings;

  void SetUp() override {
    std::string tmpl = (stdfs::temp_directory_path() / "vornic-models-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    diag::log::set_hook([this](diag::log::Level level, std::string_view target, std::string_view message) {
      if (level != diag::log::Level::Warn || target != "vornic_desktop::models") return;
      std::lock_guard lock(mutex);
      warnings.emplace_back(message);
    });
  }
  void TearDown() override {
    diag::log::set_hook(nullptr);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
  }

  stdfs::path model() const { return dir / "models" / "ggml-large-v3-turbo-q5_0.bin"; }
  stdfs::path part() const { return dir / "models" / "ggml-large-v3-turbo-q5_0.part"; }
  std::string url(const std::string& path) const { return svc.base() + path; }

  Source source(std::vector<std::string> urls) const {
    Source s;
    s.path = model();
    s.size = body.size();
    s.digest = sha256(body);
    s.urls = std::move(urls);
    return s;
  }
  Progress progress() {
    return [this](uint64_t done, uint64_t total) {
      std::lock_guard lock(mutex);
      calls.emplace_back(done, total);
    };
  }
  void serve(const std::string& path, std::string content, bool chunked = false) {
    Reply r = Reply::text(200, std::move(content), "application/octet-stream");
    r.chunked = chunked;
    svc.fallback("GET", path, std::move(r));
  }
  bool exists(const stdfs::path& p) const {
    std::error_code ec;
    return stdfs::exists(p, ec);
  }
};

TEST_F(ModelDownload, FirstAddressFailsSecondServesTheFile) {
  svc.fallback("GET", "/a", Reply::text(404, "no"));
  serve("/b", body);
  auto got = ensure(source({url("/a"), url("/b"), url("/c")}), progress());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, model());
  EXPECT_EQ(fs::read_file(model()).value(), body);
  EXPECT_FALSE(exists(part()));
  EXPECT_TRUE(svc.requests("GET", "/c").empty());

  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Модель с " + url("/a") + ": скачивание модели: ")) << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with(" — пробую следующий адрес")) << warnings[0];

  // The first call comes with the first 1 MiB block past 4 MiB; the last is (size, size).
  const uint64_t size = body.size();
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{5 * kMiB, size}, {size, size}};
  EXPECT_EQ(calls, expected);
}

TEST_F(ModelDownload, WrongDigestEverywhereListsEachFailure) {
  std::string bad = body;
  bad[bad.size() / 2] ^= 1;
  serve("/bad", bad);
  auto got = ensure(source({url("/bad"), url("/bad"), url("/bad")}), progress());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().full(),
            fmt::format("не удалось скачать модель распознавания ни с одного адреса: {0} | {0} | {0}", kBroken));
  EXPECT_FALSE(exists(part()));
  EXPECT_FALSE(exists(model()));
  EXPECT_EQ(warnings.size(), 3u);
}

TEST_F(ModelDownload, WithoutContentLengthTheTotalIsTheExpectedSize) {
  // A short body without a length fails the digest; a refused connection is an address's failure too.
  serve("/short", body.substr(0, 6 * kMiB), true);
  serve("/whole", body, true);
  const std::string refused = fake::refused_base() + "/m";
  auto got = ensure(source({url("/short"), refused, url("/whole")}), progress());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(fs::read_file(model()).value(), body);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].ends_with(std::string(kBroken) + " — пробую следующий адрес")) << warnings[0];
  EXPECT_TRUE(warnings[1].starts_with("Модель с " + refused + ": error sending request")) << warnings[1];
  const uint64_t size = body.size();
  // Done starts again at 0 for each address.
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{5 * kMiB, size}, {5 * kMiB, size}, {size, size}};
  EXPECT_EQ(calls, expected);
}

TEST_F(ModelDownload, BodyLongerThanTheModelStopsThatAddress) {
  // One byte over counts as surely as megabytes over, also while the excess still waits in the buffer.
  for (const std::string& longer : {body + "x", body + random_bytes(kMiB, 3), body + body + body}) {
    SCOPED_TRACE(longer.size() - body.size());
    std::error_code ec;
    stdfs::remove(model(), ec);
    svc.clear();
    warnings.clear();
    calls.clear();
    serve("/huge", longer);
    serve("/ok", body);
    auto got = ensure(source({url("/huge"), url("/ok")}), progress());
    ASSERT_TRUE(got) << got.error().full();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(fmt::format("модель длиннее ожидаемых {} байт", body.size())), std::string::npos)
        << warnings[0];
    // Nothing past the expected size was ever counted.
    for (const auto& [done, total] : calls) EXPECT_LE(done, body.size());
    EXPECT_EQ(fs::read_file(model()).value(), body);
  }
}

TEST_F(ModelDownload, AFileOfTheRightSizeIsReadyWhateverItsContent) {
  ASSERT_TRUE(fs::create_dirs(model().parent_path()));
  ASSERT_TRUE(fs::write_file(model(), std::string(body.size(), 'x')));
  EXPECT_TRUE(ready(model(), body.size()));
  auto got = ensure(source({url("/never")}), progress());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(ModelDownload, AFileOfAnyOtherSizeIsReplaced) {
  for (const size_t n : {body.size() - 1, body.size() + 1}) {
    ASSERT_TRUE(fs::create_dirs(model().parent_path()));
    ASSERT_TRUE(fs::write_file(model(), std::string(n, 'x')));
    EXPECT_FALSE(ready(model(), body.size()));
    serve("/ok", body);
    auto got = ensure(source({url("/ok")}), progress());
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(fs::read_file(model()).value(), body);
  }
  EXPECT_FALSE(ready(dir / "missing.bin", 0));
}

TEST_F(ModelDownload, ASecondCallWaitsForTheRunningDownload) {
  Reply slow = Reply::text(200, body, "application/octet-stream");
  slow.chunk_size = kMiB;
  slow.chunk_delay = 20ms;
  svc.fallback("GET", "/slow", std::move(slow));
  const Source s = source({url("/slow")});
  Result<stdfs::path> first = fail("not run"), second = fail("not run");
  std::thread a([&] { first = ensure(s, progress()); });
  // No ASSERT while a thread runs: leaving the test with it unjoined would abort the whole program.
  const bool started = svc.wait_for_requests(1, 60s);
  std::thread b([&] { second = ensure(s, {}); });
  a.join();
  b.join();
  EXPECT_TRUE(started);
  ASSERT_TRUE(first) << first.error().full();
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_EQ(svc.requests("GET", "/slow").size(), 1u);
}

TEST_F(ModelDownload, AFolderThatCannotBeCreatedFailsTheCall) {
  ASSERT_TRUE(fs::write_file(dir / "file", "x"));
  Source s = source({url("/ok")});
  s.path = dir / "file" / "models" / "m.bin";
  EXPECT_FALSE(ensure(s, progress()));
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(ModelDownload, AModelsFolderThatIsALinkIsUsedAsItIs) {
  ASSERT_TRUE(fs::create_dirs(dir / "elsewhere"));
  stdfs::create_directory_symlink(dir / "elsewhere", dir / "models");
  serve("/ok", body);
  auto got = ensure(source({url("/ok")}), progress());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(fs::read_file(dir / "elsewhere" / "ggml-large-v3-turbo-q5_0.bin").value(), body);
}

// The repository sends the download on to its file host over https; a redirect down to plain http fails
// that address like an error status, and the file host never hears of it.
TEST_F(ModelDownload, FollowsTheRepositoryToItsFileHostOverHttpsOnly) {
  auto tls = fake::self_signed_certificate(dir.string());
  ASSERT_TRUE(tls);
  fake::FakeService repo(*tls), files(*tls);
  files.fallback("GET", "/blob", Reply::text(200, body, "application/octet-stream"));
  Reply to_files = Reply::empty(302);
  to_files.headers = {{"Location", files.base() + "/blob"}};
  repo.fallback("GET", "/resolve", to_files);
  Reply to_plain = Reply::empty(302);
  to_plain.headers = {{"Location", url("/blob")}};
  repo.fallback("GET", "/insecure", to_plain);
  serve("/blob", body);

  Source s = source({repo.base() + "/insecure", repo.base() + "/resolve"});
  s.make_client = [ca = tls->cert_file](http::Options o) {
    o.ca_file = ca;
    return http::make_client(o);
  };
  auto got = ensure(s, progress());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(fs::read_file(model()).value(), body);
  EXPECT_TRUE(svc.requests().empty());
  ASSERT_EQ(files.requests().size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("HTTP status redirection error (302 Found)"), std::string::npos) << warnings[0];
}

TEST(ModelPaths, PublishedSourceUsesTheDataFolderAndThreeAddresses) {
  const Source s = published("https://svc.example/");
  EXPECT_EQ(s.path, path());
  EXPECT_EQ(s.path.filename(), "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(s.path.parent_path().filename(), "models");
  // The published file's size and SHA-256.
  EXPECT_EQ(s.size, 574'041'195u);
  EXPECT_EQ(s.digest, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2");
  // Tried in this order: the repository, its mirror, then the service.
  EXPECT_EQ(s.urls, (std::vector<std::string>{
                        "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin",
                        "https://hf-mirror.com/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin",
                        "https://svc.example/models/ggml-large-v3-turbo-q5_0.bin"}));
}

TEST(ModelPaths, TestAddressesReplaceThePublishedOnes) {
  ::setenv("VORNIC_MODEL_URLS", " http://127.0.0.1:9/a\n http://127.0.0.1:9/b ", 1);
  const Source s = published("https://svc.example/");
  ::unsetenv("VORNIC_MODEL_URLS");
  EXPECT_EQ(s.urls, (std::vector<std::string>{"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"}));
  EXPECT_EQ(s.digest, kExpectedDigest);
  EXPECT_EQ(s.size, kExpectedSize);
}

}  // namespace
}  // namespace vornic_desktop::models
