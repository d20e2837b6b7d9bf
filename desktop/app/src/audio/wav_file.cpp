#include "audio/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/fs.h"

namespace vornic_desktop::audio::wav {

namespace {

constexpr size_t kBufferBytes = 16 * 1024;
// The RIFF size field (36 + data) must fit 32 bits; whole samples only.
constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) & ~1ull;

void put_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

Status write_at(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failf("запись WAV: {}", fs::errno_text(n < 0 ? errno : EIO));
    data += n, size -= static_cast<size_t>(n), offset += n;
  }
  return {};
}

}  // namespace

std::string header(uint64_t data_bytes) {
  const auto data = static_cast<uint32_t>(std::min(data_bytes, kMaxDataBytes));
  std::string h = "RIFF";
  put_u32(h, 36 + data);
  h += "WAVEfmt ";
  put_u32(h, 16);
  put_u16(h, 1);  // PCM
  put_u16(h, 1);  // mono
  put_u32(h, kRate);
  put_u32(h, kRate * 2);
  put_u16(h, 2);
  put_u16(h, 16);
  h += "data";
  put_u32(h, data);
  return h;
}

Result<Writer> Writer::create(const stdfs::path& path) {
  fs::OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return failf("не создать {}: {}", path.string(), fs::errno_text(errno));
  Writer w(std::move(fd));
  const std::string h = header(0);
  if (auto st = write_at(w.fd_.get(), h.data(), h.size(), 0); !st)
    return fail(std::move(st.error()).context(fmt::format("не создать {}", path.string())));
  w.buffer_.reserve(kBufferBytes);
  return w;
}

Writer::~Writer() {
  if (fd_.get() >= 0) (void)update_header();
}

Status Writer::flush() {
  if (buffer_.empty()) return {};
  if (fd_.get() < 0) return fail("запись WAV: файл закрыт");
  // Whole samples only: a short write that splits one would shift every later sample by a byte.
  const char* data = buffer_.data();
  size_t left = buffer_.size();
  Status st;
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_.get(), data, left, static_cast<off_t>(kHeaderBytes + data_bytes_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      st = failf("запись WAV: {}", fs::errno_text(n < 0 ? errno : EIO));
      break;
    }
    data += n, left -= static_cast<size_t>(n), data_bytes_ += static_cast<uint64_t>(n);
  }
  data_bytes_ &= ~1ull;
  buffer_.clear();
  return st;
}

Status Writer::write_sample(int16_t sample) {
  const auto u = static_cast<uint16_t>(sample);
  buffer_.push_back(static_cast<char>(u & 0xFF));
  buffer_.push_back(static_cast<char>(u >> 8));
  if (buffer_.size() >= kBufferBytes) return flush();
  return {};
}

Status Writer::update_header() {
  Status flushed = flush();
  if (fd_.get() < 0) return flushed;
  const std::string h = header(data_bytes_);
  TRY(write_at(fd_.get(), h.data() + 4, 4, 4));
  TRY(write_at(fd_.get(), h.data() + 40, 4, 40));
  return flushed;
}

Status Writer::finish() {
  Status st = update_header();
  // Closed by hand, not by the owner: close may report a write that failed late.
  const int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0 && st) st = failf("закрытие WAV: {}", fs::errno_text(errno));
  return st;
}

// --- Reading -----------------------------------------------------------------------------------------

namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Up to `size` bytes at `offset`; fewer only at the end of the file.
Result<size_t> read_at(int fd, const stdfs::path& path, unsigned char* out, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failf("{}: {}", path.string(), fs::errno_text(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Status read_exact(int fd, const stdfs::path& path, unsigned char* out, size_t size, uint64_t offset,
                  std::string_view what) {
  if (TRY(read_at(fd, path, out, size, offset)) == size) return {};
  return failf("wav: {}", what);
}

Status parse_fmt(int fd, const stdfs::path& path, uint32_t size, uint64_t offset, Header& h) {
  if (size < 16) return fail("wav: invalid fmt chunk size");
  unsigned char b[40] = {};
  const uint32_t take = std::min<uint32_t>(size, sizeof b);
  TRY(read_exact(fd, path, b, take, offset, "unexpected end of file in the fmt chunk"));
  h.format = le16(b);
  h.channels = le16(b + 2);
  h.sample_rate = le32(b + 4);
  h.bits = le16(b + 14);
  if (h.format == 0xfffe) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the real tag
    if (take < 26) return fail("wav: invalid extensible fmt chunk");
    h.format = le16(b + 24);
  }
  if (h.channels == 0) return fail("wav: invalid number of channels");
  if (h.bits == 0) return fail("wav: invalid bits per sample");
  return {};
}

Result<Header> parse_header(int fd, const stdfs::path& path) {
  unsigned char riff[12];
  TRY(read_exact(fd, path, riff, sizeof riff, 0, "no RIFF tag found"));
  if (std::memcmp(riff, "RIFF", 4) != 0) return fail("wav: no RIFF tag found");
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return fail("wav: no WAVE tag found");
  Header h;
  bool have_fmt = false;
  for (uint64_t at = sizeof riff;;) {
    unsigned char chunk[8];
    TRY(read_exact(fd, path, chunk, sizeof chunk, at, "no data chunk found"));
    const uint32_t size = le32(chunk + 4);
    at += sizeof chunk;
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return fail("wav: data chunk before fmt chunk");
      h.data_offset = at;
      h.data_bytes = size;
      return h;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      TRY(parse_fmt(fd, path, size, at, h));
      have_fmt = true;
    }
    at += uint64_t{size} + (size & 1u);
  }
}

}  // namespace

Result<Reader> Reader::open(const stdfs::path& path) {
  fs::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return failf("{}: {}", path.string(), fs::errno_text(errno));
  Reader r(std::move(fd), path);
  r.header_ = TRY(parse_header(r.fd_.get(), path));
  // Streaming writers claim 0xFFFFFFFF bytes and an interrupted file holds less than its claim: what is
  // there counts, so no reader sizes its memory by a number from the file.
  struct stat st {};
  if (::fstat(r.fd_.get(), &st) != 0) return failf("{}: {}", path.string(), fs::errno_text(errno));
  const auto size = static_cast<uint64_t>(st.st_size);
  const uint64_t held = size > r.header_.data_offset ? size - r.header_.data_offset : 0;
  r.header_.data_bytes = std::min(r.header_.data_bytes, held);
  return r;
}

Result<size_t> Reader::read(uint64_t from, std::span<int16_t> out) {
  const Header& h = header_;
  if (h.format != 1 || h.bits > 16) return 0;
  const uint64_t count = h.samples();
  if (from >= count) return 0;
  const uint32_t width = h.bytes_per_sample();
  // Through a bounded buffer: the memory follows the block, not the request.
  constexpr size_t kBlockSamples = size_t{1} << 15;
  bytes_.resize(kBlockSamples * width);
  size_t done = 0;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(out.size(), count - from));
  while (done < wanted) {
    const size_t take = std::min(wanted - done, kBlockSamples);
    const size_t got =
        TRY(read_at(fd_.get(), path_, bytes_.data(), take * width, h.data_offset + (from + done) * width)) / width;
    for (size_t i = 0; i < got; i++) {
      const unsigned char* p = bytes_.data() + i * width;
      out[done + i] = width == 1 ? static_cast<int16_t>(p[0] - 128) : static_cast<int16_t>(le16(p));
    }
    done += got;
    if (got < take) break;  // the header declares more than the file holds
  }
  return done;
}

}  // namespace vornic_desktop::audio::wav
