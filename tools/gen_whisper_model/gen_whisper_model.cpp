// vornic-gen-model: writes a random-weight model in whisper.cpp's (legacy ggml) file format, for tests and
// benchmarks. The real loader and decoder run on it; the text it yields is noise. Needs no ggml.
//
//   vornic-gen-model OUT [--n-state 64] [--n-head 2] [--enc-layers 2] [--dec-layers 1]
//                        [--n-mels 80|128] [--n-vocab 51865] [--ftype f16|q4_0|q5_0|q8_0]
//                        [--seed 1234] [--logit-scale 1]
//
// Production shape for benchmarks (574 MB):
//   --n-state 1280 --n-head 20 --enc-layers 32 --dec-layers 4 --n-mels 128 --ftype q5_0
//
// whisper.cpp aborts (instead of failing) on some shapes, so the tool refuses them:
//   - an all-f32 model (1.9.1's im2col asserts);
//   - 2 decoder layers (whisper.cpp then takes the model for a distilled one and drops timestamps);
//   - a vocabulary without the token " " (always written here, as token 220).
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct WeightType {
  int ggml_type;
  int ftype;
  int block_values;  // values per quantisation block; 1 for plain floats
  int block_bytes;
  double spread;  // standard deviation of one block's random quants, in units of its scale
};

// clang-format off
constexpr WeightType kF32  = {0, 0, 1,  4,  0.0};
constexpr WeightType kF16  = {1, 1, 1,  2,  0.0};
constexpr WeightType kQ4_0 = {2, 2, 32, 18, 4.61};
constexpr WeightType kQ5_0 = {6, 8, 32, 22, 9.23};
constexpr WeightType kQ8_0 = {8, 7, 32, 34, 73.9};
// clang-format on

constexpr uint32_t kMagic = 0x67676d6c;  // "ggml"
constexpr int kAudioContext = 1500;
constexpr int kTextContext = 448;
constexpr int kTokenCount = 50257;  // the GPT-2 byte-pair vocabulary of Whisper's tokenizer
constexpr int kSpaceToken = 220;
constexpr int kEndOfTextToken = 50256;

struct Options {
  std::string out;
  std::string ftype = "q5_0";
  int n_state = 64;
  int n_head = 2;
  int enc_layers = 2;
  int dec_layers = 1;
  int n_mels = 80;
  int n_vocab = 51865;
  unsigned long long seed = 1234;
  double logit_scale = 1.0;
};

using Parsed = std::expected<Options, std::string>;

std::expected<WeightType, std::string> weight_type_of(std::string_view name) {
  if (name == "f16") return kF16;
  if (name == "q4_0") return kQ4_0;
  if (name == "q5_0") return kQ5_0;
  if (name == "q8_0") return kQ8_0;
  return std::unexpected("unsupported ftype " + std::string(name) +
                         " (use f16, q4_0, q5_0 or q8_0; all-f32 models abort whisper.cpp)");
}

template <class T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::expected<void, std::string> check(const Options& o) {
  const WeightType wt = *weight_type_of(o.ftype);
  if (o.n_state <= 0 || o.n_head <= 0 || o.n_state % o.n_head != 0)
    return std::unexpected("--n-state must be a positive multiple of --n-head");
  if (o.n_state < 4 || o.n_state % 2 != 0) return std::unexpected("--n-state must be even and at least 4");
  if (wt.block_values > 1 && o.n_state % wt.block_values != 0)
    return std::unexpected("--n-state must be a multiple of 32 for quantised types");
  if (o.enc_layers < 1) return std::unexpected("--enc-layers must be at least 1");
  if (o.dec_layers < 1 || o.dec_layers == 2)
    return std::unexpected("--dec-layers must be 1 or 3+ (whisper.cpp treats 2 as a distilled model)");
  if (o.n_mels != 80 && o.n_mels != 128) return std::unexpected("--n-mels must be 80 or 128");
  if (o.n_vocab <= kTokenCount) return std::unexpected("--n-vocab must exceed the base vocabulary of 50257");
  return {};
}

Parsed parse_options(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return std::unexpected(std::string("missing output path"));
  Options o;
  o.out = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::unexpected("option " + std::string(name) + " needs a value");
    const std::string_view value = argv[i + 1];
    bool ok = true;
    if (name == "--n-state") ok = parse_number(value, o.n_state);
    else if (name == "--n-head") ok = parse_number(value, o.n_head);
    else if (name == "--enc-layers") ok = parse_number(value, o.enc_layers);
    else if (name == "--dec-layers") ok = parse_number(value, o.dec_layers);
    else if (name == "--n-mels") ok = parse_number(value, o.n_mels);
    else if (name == "--n-vocab") ok = parse_number(value, o.n_vocab);
    else if (name == "--seed") ok = parse_number(value, o.seed);
    else if (name == "--logit-scale") ok = parse_number(value, o.logit_scale);
    else if (name == "--ftype") {
      if (auto wt = weight_type_of(value); !wt) return std::unexpected(wt.error());
      o.ftype = value;
    } else {
      return std::unexpected("unknown option " + std::string(name));
    }
    if (!ok) return std::unexpected("bad value for " + std::string(name) + ": " + std::string(value));
  }
  if (auto valid = check(o); !valid) return std::unexpected(valid.error());
  return o;
}

// Round-to-nearest for the normal range; enough for block scales. 1.0f -> 0x3c00
uint16_t f32_to_f16(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  const int32_t exponent = static_cast<int32_t>((x >> 23) & 0xff) - 127 + 15;
  const uint32_t mantissa = x & 0x7fffff;
  if (exponent <= 0) return static_cast<uint16_t>(sign);
  if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7c00);
  uint32_t h = sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
  if (mantissa & 0x1000) h++;
  return static_cast<uint16_t>(h);
}

// Slaney-style mel filter bank, as Whisper's preprocessing builds it (rows of n_fft/2+1 bins).
std::vector<std::vector<float>> mel_filters(int n_mels, double sample_rate = 16000, int n_fft = 400) {
  const double f_sp = 200.0 / 3, min_log_hz = 1000.0, min_log_mel = min_log_hz / f_sp;
  const double log_step = std::log(6.4) / 27.0;
  auto hz_to_mel = [&](double f) {
    return f < min_log_hz ? f / f_sp : min_log_mel + std::log(f / min_log_hz) / log_step;
  };
  auto mel_to_hz = [&](double m) {
    return m < min_log_mel ? f_sp * m : min_log_hz * std::exp(log_step * (m - min_log_mel));
  };
  const int n_bins = n_fft / 2 + 1;
  const double mel_lo = hz_to_mel(0), mel_hi = hz_to_mel(sample_rate / 2);
  std::vector<double> points(n_mels + 2);
  for (int i = 0; i < n_mels + 2; i++) points[i] = mel_to_hz(mel_lo + (mel_hi - mel_lo) * i / (n_mels + 1));
  std::vector<std::vector<float>> rows(n_mels, std::vector<float>(n_bins));
  for (int i = 0; i < n_mels; i++) {
    const double lo = points[i], centre = points[i + 1], hi = points[i + 2], norm = 2.0 / (hi - lo);
    for (int k = 0; k < n_bins; k++) {
      const double f = k * (sample_rate / 2) / (n_bins - 1);
      const double tri = std::max(0.0, std::min((f - lo) / (centre - lo), (hi - f) / (hi - centre)));
      rows[i][k] = static_cast<float>(tri * norm);
    }
  }
  return rows;
}

// Token i of the vocabulary: printable bytes first, " " at 220, then made-up words.
std::string token_text(int i) {
  if (i == kSpaceToken) return " ";
  if (i == kEndOfTextToken) return "";
  if (i < 94) return std::string(1, static_cast<char>(33 + i));
  return (i % 3 == 0 ? "x" : " w") + std::to_string(i);
}

using Bytes = std::vector<uint8_t>;

// Writes tensors with random values of a chosen spread, without ever materialising floats.
class ModelWriter {
 public:
  ModelWriter(FILE* f, unsigned long long seed, WeightType wt) : f_(f), rng_(seed), wt_(wt) {}

  int tensor_count() const { return tensors_; }
  const WeightType& weight_type() const { return wt_; }

  template <class T>
  void raw(const T* data, size_t count) {
    std::fwrite(data, sizeof(T), count, f_);
  }

  void tensor(const std::string& name, const std::vector<int32_t>& ne, int type, const Bytes& data) {
    const int32_t header[3] = {static_cast<int32_t>(ne.size()), static_cast<int32_t>(name.size()), type};
    raw(header, 3);
    raw(ne.data(), ne.size());
    raw(name.data(), name.size());
    raw(data.data(), data.size());
    tensors_++;
  }

  void matrix(const std::string& name, const std::vector<int32_t>& ne, double stddev, const WeightType& t) {
    size_t n = 1;
    for (int32_t x : ne) n *= static_cast<size_t>(x);
    const Bytes data = t.ggml_type == kF32.ggml_type   ? f32(n, stddev)
                       : t.ggml_type == kF16.ggml_type ? f16(n, stddev)
                                                       : quantised(n, stddev, t);
    tensor(name, ne, t.ggml_type, data);
  }

  void bias(const std::string& name, int n) { tensor(name, {n}, kF32.ggml_type, f32(n, 0.02)); }

  void layer_norm(const std::string& prefix, int n) {
    tensor(prefix + ".weight", {n}, kF32.ggml_type, constant_f32(n, 1.0f));
    tensor(prefix + ".bias", {n}, kF32.ggml_type, constant_f32(n, 0.0f));
  }

  // Random mantissas under a fixed exponent band give roughly the asked spread.
  Bytes f32(size_t n, double stddev) {
    const int k = std::clamp(static_cast<int>(std::lround(127 + std::log2(stddev / 2.2))), 2, 250) >> 1;
    Bytes b(4 * n);
    fill_random(b);
    for (size_t i = 3; i < b.size(); i += 4) b[i] = (b[i] & 0x80) | k;
    return b;
  }

 private:
  void fill_random(Bytes& b) {
    for (size_t i = 0; i < b.size(); i += 8) {
      const uint64_t r = rng_();
      std::memcpy(&b[i], &r, std::min<size_t>(8, b.size() - i));
    }
  }

  Bytes f16(size_t n, double stddev) {
    const int e0 = std::clamp(static_cast<int>(std::lround(15 + std::log2(stddev / 7.04))), 1, 26);
    Bytes b(2 * n);
    fill_random(b);
    for (size_t i = 1; i < b.size(); i += 2) b[i] = (b[i] & 0x80) | ((e0 + ((b[i] >> 2) & 3)) << 2) | (b[i] & 3);
    return b;
  }

  Bytes quantised(size_t n, double stddev, const WeightType& t) {
    const size_t blocks = n / t.block_values;
    Bytes b(blocks * t.block_bytes);
    fill_random(b);
    const uint16_t scale = f32_to_f16(static_cast<float>(stddev / t.spread));
    for (size_t i = 0; i < blocks; i++) std::memcpy(&b[i * t.block_bytes], &scale, 2);
    return b;
  }

  static Bytes constant_f32(size_t n, float v) {
    Bytes b(4 * n);
    for (size_t i = 0; i < n; i++) std::memcpy(&b[4 * i], &v, 4);
    return b;
  }

  FILE* f_;
  std::mt19937_64 rng_;
  WeightType wt_;
  int tensors_ = 0;
};

void write_header(ModelWriter& w, const Options& o) {
  const WeightType& wt = w.weight_type();
  // Quantised models mark their ftype with the quantisation version (2) times 1000.
  const int32_t ftype = wt.ftype + (wt.block_values > 1 ? 2000 : 0);
  const int32_t hparams[11] = {o.n_vocab, kAudioContext, o.n_state,    o.n_head, o.enc_layers, kTextContext,
                               o.n_state, o.n_head,      o.dec_layers, o.n_mels, ftype};
  w.raw(&kMagic, 1);
  w.raw(hparams, 11);

  const auto rows = mel_filters(o.n_mels);
  const int32_t filter_shape[2] = {o.n_mels, static_cast<int32_t>(rows[0].size())};
  w.raw(filter_shape, 2);
  for (const auto& row : rows) w.raw(row.data(), row.size());

  w.raw(&kTokenCount, 1);
  for (int i = 0; i < kTokenCount; i++) {
    const std::string text = token_text(i);
    const uint32_t len = static_cast<uint32_t>(text.size());
    w.raw(&len, 1);
    w.raw(text.data(), len);
  }
}

// Sinusoids, like Whisper's encoder.
Bytes positional_sinusoids(int n_state) {
  Bytes pe(4 * static_cast<size_t>(kAudioContext) * n_state);
  const int half = n_state / 2;
  const double inc = std::log(10000.0) / (half - 1);
  for (int t = 0; t < kAudioContext; t++) {
    for (int c = 0; c < half; c++) {
      const float s = static_cast<float>(std::sin(t * std::exp(-inc * c)));
      const float co = static_cast<float>(std::cos(t * std::exp(-inc * c)));
      std::memcpy(&pe[4 * (static_cast<size_t>(t) * n_state + c)], &s, 4);
      std::memcpy(&pe[4 * (static_cast<size_t>(t) * n_state + half + c)], &co, 4);
    }
  }
  return pe;
}

void write_tensors(ModelWriter& w, const Options& o) {
  const int s = o.n_state;
  const WeightType& wt = w.weight_type();
  const double r1 = 1 / std::sqrt(static_cast<double>(s)), r4 = 1 / std::sqrt(4.0 * s);
  auto attention = [&](const std::string& p) {
    w.layer_norm(p + "_ln", s);
    w.matrix(p + ".query.weight", {s, s}, r1, wt);
    w.bias(p + ".query.bias", s);
    w.matrix(p + ".key.weight", {s, s}, r1, wt);
    w.matrix(p + ".value.weight", {s, s}, r1, wt);
    w.bias(p + ".value.bias", s);
    w.matrix(p + ".out.weight", {s, s}, r1, wt);
    w.bias(p + ".out.bias", s);
  };
  auto mlp = [&](const std::string& p) {
    w.layer_norm(p + "mlp_ln", s);
    w.matrix(p + "mlp.0.weight", {s, 4 * s}, r1, wt);
    w.bias(p + "mlp.0.bias", 4 * s);
    w.matrix(p + "mlp.2.weight", {4 * s, s}, r4, wt);
    w.bias(p + "mlp.2.bias", s);
  };

  // whisper.cpp reads the convolution weights of every non-f32 model as f16.
  w.tensor("encoder.positional_embedding", {s, kAudioContext}, kF32.ggml_type, positional_sinusoids(s));
  w.matrix("encoder.conv1.weight", {3, o.n_mels, s}, 1 / std::sqrt(3.0 * o.n_mels), kF16);
  w.tensor("encoder.conv1.bias", {1, s}, kF32.ggml_type, w.f32(s, 0.02));
  w.matrix("encoder.conv2.weight", {3, s, s}, 1 / std::sqrt(3.0 * s), kF16);
  w.tensor("encoder.conv2.bias", {1, s}, kF32.ggml_type, w.f32(s, 0.02));
  for (int i = 0; i < o.enc_layers; i++) {
    const std::string p = "encoder.blocks." + std::to_string(i) + ".";
    attention(p + "attn");
    mlp(p);
  }
  w.layer_norm("encoder.ln_post", s);

  w.tensor("decoder.positional_embedding", {s, kTextContext}, kF32.ggml_type,
           w.f32(static_cast<size_t>(s) * kTextContext, 0.02));
  w.matrix("decoder.token_embedding.weight", {s, o.n_vocab}, o.logit_scale * r1, wt);
  for (int i = 0; i < o.dec_layers; i++) {
    const std::string p = "decoder.blocks." + std::to_string(i) + ".";
    attention(p + "attn");
    attention(p + "cross_attn");
    mlp(p);
  }
  w.layer_norm("decoder.ln", s);
}

// Written to a temporary file and renamed, so a build interrupted midway never leaves a short model.
int write_model(const Options& o) {
  const std::string tmp = o.out + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "vornic-gen-model: cannot create %s: %s\n", tmp.c_str(), std::strerror(errno));
    return 1;
  }
  ModelWriter w(f, o.seed, *weight_type_of(o.ftype));
  write_header(w, o);
  write_tensors(w, o);
  const bool write_failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || write_failed || std::rename(tmp.c_str(), o.out.c_str()) != 0) {
    std::fprintf(stderr, "vornic-gen-model: cannot write %s: %s\n", o.out.c_str(), std::strerror(errno));
    std::remove(tmp.c_str());
    return 1;
  }
  std::printf("wrote %s: %d tensors, ftype %s\n", o.out.c_str(), w.tensor_count(), o.ftype.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "vornic-gen-model: %s\nusage: %s OUT [--n-state N] [--n-head N] [--enc-layers N] "
                 "[--dec-layers N] [--n-mels 80|128] [--n-vocab N] [--ftype f16|q4_0|q5_0|q8_0] [--seed N] "
                 "[--logit-scale X]\n",
                 options.error().c_str(), argv[0]);
    return 2;
  }
  return write_model(*options);
}
