#include "models/models.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "api/http_failure.h"
#include "diag/log.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "util/fs.h"

namespace vornic_desktop::models {

std::mutex LOCK;

namespace {

// One download attempt from one address into the ".part" file.
class Download {
 public:
  Download(const Source& source, const stdfs::path& part, const Progress& progress)
      : source_(source), part_(part), progress_(progress) {
    buffer_.reserve(kBlockSize);
  }
  ~Download() {
    if (fd_ >= 0) ::close(fd_);
  }

  Status from(http::Client& client, const std::string& url) {
    http::Request request;
    request.method = http::Method::Get;
    request.url = url;
    // The repository answers with a redirect to its file host; no token travels with a download.
    request.redirects = http::Redirects::AnyHttpsHost;
    Status failure;
    const auto on_head = [&](const http::Head& head) {
      // A redirect not followed (to plain http, say) is a failure like any other status but success.
      if (head.status < 200 || head.status >= 300) {
        failure = fail(api::HttpFailure::status_error(head.status, url).to_error().context("скачивание модели"));
        return false;
      }
      total_ = head.content_length.value_or(source_.size);
      fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd_ < 0) {
        failure = failf("создание {}: {}", part_.string(), fs::errno_text(errno));
        return false;
      }
      return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
      auto st = take(chunk);
      if (!st) failure = std::move(st);
      return static_cast<bool>(st);
    };
    auto head = client.stream(request, on_head, on_chunk);
    if (!failure) return failure;
    if (!head) return fail(api::HttpFailure::send_error(head.error(), url).to_error());
    TRY(write_block());
    if (::close(fd_) != 0) {
      fd_ = -1;
      return failf("запись {}: {}", part_.string(), fs::errno_text(errno));
    }
    fd_ = -1;
    if (digest_.hex() != source_.digest) return fail("модель скачалась повреждённой (контрольная сумма не совпала)");
    return {};
  }

 private:
  // Collects the transfer's pieces into blocks of up to 1 MiB in one reused buffer.
  Status take(std::string_view chunk) {
    // A body longer than the published file cannot be it: stop at once instead of filling the disk.
    if (done_ + buffer_.size() + chunk.size() > source_.size)
      return failf("модель длиннее ожидаемых {} байт", source_.size);
    while (!chunk.empty()) {
      const size_t n = std::min(chunk.size(), kBlockSize - buffer_.size());
      buffer_.append(chunk.substr(0, n));
      chunk.remove_prefix(n);
      if (buffer_.size() == kBlockSize) TRY(write_block());
    }
    return {};
  }

  Status write_block() {
    if (buffer_.empty()) return {};
    TRY(fs::write_all(fd_, buffer_, part_));
    digest_.update(buffer_);
    done_ += buffer_.size();
    buffer_.clear();
    if (done_ - reported_ > kProgressStep) {
      if (progress_) progress_(done_, total_);
      reported_ = done_;
    }
    return {};
  }

  const Source& source_;
  const stdfs::path& part_;
  const Progress& progress_;
  std::string buffer_;
  crypto::Sha256 digest_;
  int fd_ = -1;
  uint64_t total_ = kExpectedSize;
  uint64_t done_ = 0;
  uint64_t reported_ = 0;
};

std::string trim_slash(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

}  // namespace

Source published(std::string_view server_base) {
  Source s;
  s.path = path();
  if (const char* test_urls = std::getenv("VORNIC_MODEL_URLS")) {
    std::istringstream words(test_urls);
    for (std::string url; words >> url;) s.urls.push_back(url);
    return s;
  }
  s.urls = {
      "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin",
      "https://hf-mirror.com/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin",
      trim_slash(server_base) + "/models/ggml-large-v3-turbo-q5_0.bin",
  };
  return s;
}

stdfs::path path() { return folders::data_dir() / "models" / std::string(kFileName); }

bool ready() { return ready(path(), kExpectedSize); }

bool ready(const stdfs::path& file, uint64_t size) {
  std::error_code ec;
  const auto n = stdfs::file_size(file, ec);
  return !ec && n == size;
}

Result<stdfs::path> ensure(const Progress& progress, std::string_view server_base) {
  return ensure(published(server_base), progress);
}

Result<stdfs::path> ensure(const Source& source, const Progress& progress) {
  std::lock_guard hold(LOCK);
  if (ready(source.path, source.size)) return source.path;
  // Plain creation: a models folder that is a link to another disk is fine for a public file.
  TRY(fs::create_dirs(source.path.parent_path()));
  http::Options options;
  options.connect_timeout = std::chrono::seconds(15);
  options.request_timeout = std::nullopt;
  options.idle_timeout = std::chrono::seconds(60);
  auto client = TRY(source.make_client(options));
  stdfs::path part = source.path;
  part.replace_extension(".part");
  std::vector<std::string> failures;
  bool done = false;
  for (const std::string& url : source.urls) {
    Download download(source, part, progress);
    auto st = download.from(*client, url);
    if (st) {
      done = true;
      break;
    }
    diag::log::warn(kLogTarget, "Модель с {}: {} — пробую следующий адрес", url, st.error().full());
    failures.push_back(st.error().full());
    std::error_code ec;
    stdfs::remove(part, ec);
  }
  if (!done) return failf("не удалось скачать модель распознавания ни с одного адреса: {}", fmt::join(failures, " | "));
  std::error_code ec;
  stdfs::rename(part, source.path, ec);
  if (ec) return failf("замена {}: {}", source.path.string(), ec.message());
  if (progress) progress(source.size, source.size);
  return source.path;
}

}  // namespace vornic_desktop::models
