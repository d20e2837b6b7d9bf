#include "speaker/frame_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "log.h"

namespace vornic_capture {
namespace {

constexpr double kRosterInterval = 15.0;
constexpr double kSameTile = 0.01;  // normalised units; heights are not compared

// A JSON string literal as the platform writer made it: quotation mark, reverse solidus, solidus and
// control characters escaped, everything else (Cyrillic included) left as UTF-8.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out += '"';
  return out;
}

std::string formatNumber(double value, std::chars_format format, int precision = -1) {
  char buf[64];
  const auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, value, format)
                               : std::to_chars(buf, buf + sizeof buf, value, format, precision);
  return std::string(buf, r.ptr);
}

int openForAppend(const std::optional<std::string>& path) {
  if (!path) return -1;
  return ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// One write per line, so lines of several writers never interleave. A failure (full disk, removed
// folder) loses the line and nothing else: the capture run must go on.
void appendLine(int fd, std::string line) {
  if (fd < 0) return;
  line.push_back('\n');
  (void)writeAll(fd, line);
}

bool sameTile(const NormRect& a, const NormRect& b) {
  return std::fabs(a.x - b.x) < kSameTile && std::fabs(a.y - b.y) < kSameTile &&
         std::fabs(a.width - b.width) < kSameTile;
}

}  // namespace

std::string markLine(double t, const std::string& name) {
  return "{\"t\": " + formatNumber(t, std::chars_format::fixed, 2) + ", \"name\": " + jsonString(name) + "}";
}

std::string rosterLine(double t, const std::vector<std::string>& names) {
  std::string line = "{\"t\":" + formatNumber(t, std::chars_format::general) + ",\"names\":[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    line += jsonString(names[i]);
  }
  return line + "]}";
}

FrameOutput::FrameOutput(Options options) : options_(std::move(options)) {
  if (!options_.clock) options_.clock = std::make_shared<SystemClock>();
  if (!options_.log) options_.log = logLine;
  marksFd_ = openForAppend(options_.marksPath);
  rosterFd_ = openForAppend(options_.rosterPath);
  if (options_.startWorker) worker_ = std::thread([this] { workerLoop(); });
}

FrameOutput::~FrameOutput() { close(); }

bool FrameOutput::onFrame(const Bitmap& frame) {
  std::lock_guard guard(lock_);
  if (busy_ || closing_ || !worker_.joinable()) return false;
  busy_ = true;
  pending_ = frame;
  wake_.notify_one();
  return true;
}

bool FrameOutput::onFrame(Bitmap&& frame) {
  std::lock_guard guard(lock_);
  if (busy_ || closing_ || !worker_.joinable()) return false;
  busy_ = true;
  pending_ = std::move(frame);
  wake_.notify_one();
  return true;
}

bool FrameOutput::isBusy() const {
  std::lock_guard guard(lock_);
  return busy_;
}

void FrameOutput::workerLoop() {
  for (;;) {
    std::optional<Bitmap> frame;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return pending_.has_value() || closing_; });
      if (closing_) return;
      frame = std::move(pending_);
      pending_.reset();
    }
    try {
      analyse(*frame);
    } catch (const std::exception& e) {
      options_.log(std::string("ошибка анализа кадра: ") + e.what());
    } catch (...) {
      options_.log("ошибка анализа кадра");
    }
    std::lock_guard guard(lock_);
    busy_ = false;
  }
}

void FrameOutput::analyse(const Bitmap& frame) {
  const double t = secondsBetween(options_.t0, options_.clock->now());
  if (!frame.valid()) return;
  TextRecognizer& recognizer = options_.recognizer ? *options_.recognizer : *sharedRecognizer();

  // Before reading, so a snapshot that finds nobody still holds off the next one.
  if (rosterFd_ >= 0 && t - lastRoster_ >= kRosterInterval) {
    lastRoster_ = t;
    std::vector<std::string> found;
    for (const std::string& name : SpeakerDetector::readAllNames(recognizer, frame)) {
      const std::string& shown = names_.canonical(name);
      if (std::find(found.begin(), found.end(), shown) == found.end()) found.push_back(shown);
    }
    if (!found.empty()) appendLine(rosterFd_, rosterLine(t, found));
  }

  if (marksFd_ < 0) return;
  const std::optional<NormRect> rect = SpeakerDetector::findFrame(frame);
  if (!rect) return;
  // A tile whose read found no name is read again on the next frame: one unlucky frame (a label
  // fading in, a blurred picture) must not silence a speaker until the tile moves.
  std::optional<std::string> name;
  if (lastRect_ && lastName_ && sameTile(*lastRect_, *rect)) name = lastName_;
  else name = SpeakerDetector::readName(recognizer, frame, *rect);
  if (name) name = names_.canonical(*name);
  lastRect_ = rect;
  lastName_ = name;
  if (name) appendLine(marksFd_, markLine(t, *name));
}

void FrameOutput::streamStopped(const std::string& description) {
  options_.log("видеопоток остановлен: " + description);
  failed_ = true;
}

void FrameOutput::close() {
  {
    std::lock_guard guard(lock_);
    closing_ = true;
    pending_.reset();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (marksFd_ >= 0) ::close(marksFd_);
  if (rosterFd_ >= 0) ::close(rosterFd_);
  marksFd_ = rosterFd_ = -1;
}

}  // namespace vornic_capture
