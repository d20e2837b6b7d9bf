// UTF-8 text helpers: counts and cuts are in characters (code points), never bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vornic_desktop::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid(std::string_view bytes);
// Replaces every ill-formed sequence with U+FFFD, as a lossy decoder does: "a\xffb" -> "a\uFFFDb".
std::string lossy(std::string_view bytes);
// Removes leading and trailing Unicode white space (White_Space property), e.g. "\u00a0 x \u3000" -> "x".
std::string_view trim(std::string_view text);
// Number of code points in valid UTF-8.
size_t length(std::string_view text);
// The first n code points: cut("Привет", 3) -> "При".
std::string_view cut(std::string_view text, size_t n);
// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t cp);
// Decodes the code point at pos and advances pos; ill-formed input yields U+FFFD and skips one byte.
char32_t next(std::string_view text, size_t& pos);
bool is_white_space(char32_t cp);

}  // namespace vornic_desktop::utf8
