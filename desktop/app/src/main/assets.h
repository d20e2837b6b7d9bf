// The page's files, compressed with Brotli into the executable at build time and served under the
// application's own scheme (vornic://app/<path>).
//
//   auto page = assets::read("/index.html");       // the file's bytes, decompressed
//   auto type = assets::mime_type("/index.html");  // "text/html"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vornic_desktop::assets {

struct Entry {
  std::string_view key;                   // "/index.html", "/fonts/fonts.css", …
  std::span<const unsigned char> brotli;  // the file compressed
  size_t size;                            // the file's own length
};

// The generated table, keys in ascending order.
std::span<const Entry> table();

std::vector<std::string> keys();
const Entry* find(std::string_view key);
// The decompressed bytes of a key; none for a key outside the table.
std::optional<std::string> read(std::string_view key);
// Decompresses one entry; a corrupt entry is an error.
Result<std::string> decompress(const Entry& e);

// A content type by file extension: "text/html", "font/woff2", …; "application/octet-stream" when unknown.
std::string_view mime_type(std::string_view key);

}  // namespace vornic_desktop::assets
