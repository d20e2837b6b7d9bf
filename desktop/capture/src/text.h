// UTF-8 helpers of the capture program.
#pragma once

#include <string>
#include <string_view>

namespace vornic_capture {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool utf8Valid(std::string_view bytes);
// Every ill-formed sequence becomes U+FFFD: "a\xffb" -> "a\uFFFDb".
std::string utf8Lossy(std::string_view bytes);
// Latin-1 bytes to UTF-8 (the encoding of the X11 STRING type): "\xe9" -> "é".
std::string latin1ToUtf8(std::string_view bytes);
// Removes Unicode white space and line breaks at both ends: "\u00a0 12\n" -> "12".
std::string_view trimSpace(std::string_view text);
// Unicode default lower-case mapping, the same in every locale: "ТелеМост" -> "телемост".
std::string toLower(std::string_view text);

}  // namespace vornic_capture
