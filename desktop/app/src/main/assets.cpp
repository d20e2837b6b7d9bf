#include "main/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vornic_desktop::assets {

std::vector<std::string> keys() {
  std::vector<std::string> out;
  for (const Entry& e : table()) out.emplace_back(e.key);
  return out;
}

const Entry* find(std::string_view key) {
  for (const Entry& e : table())
    if (e.key == key) return &e;
  return nullptr;
}

Result<std::string> decompress(const Entry& e) {
  std::string out(e.size, '\0');
  size_t size = e.size;
  const auto rc =
      BrotliDecoderDecompress(e.brotli.size(), e.brotli.data(), &size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != e.size) return failf("повреждён ресурс {}", e.key);
  return out;
}

std::optional<std::string> read(std::string_view key) {
  const Entry* e = find(key);
  if (e == nullptr) return std::nullopt;
  auto data = decompress(*e);
  if (!data) return std::nullopt;
  return std::move(*data);
}

std::string_view mime_type(std::string_view key) {
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"}, {".css", "text/css"},      {".js", "text/javascript"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"}, {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
  };
  for (const Type& t : kTypes)
    if (key.size() >= t.ext.size() && key.substr(key.size() - t.ext.size()) == t.ext) return t.mime;
  return "application/octet-stream";
}

}  // namespace vornic_desktop::assets
