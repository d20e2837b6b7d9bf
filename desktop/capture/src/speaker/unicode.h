// Unicode facts the name test needs (ICU underneath).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vornic_capture {

// User-perceived characters (extended grapheme clusters): graphemeCount("Йо") == 2 even when the
// breve is a separate combining scalar.
size_t graphemeCount(std::string_view utf8);

struct ScalarCounts {
  size_t lettersDigitsMarks = 0;  // general categories L*, M*, N*
  size_t decimalDigits = 0;       // Nd
};
ScalarCounts countScalars(std::string_view utf8);

// The scalars of a UTF-8 text (ill-formed bytes dropped), and back.
std::u32string scalarsOf(std::string_view utf8);
std::string utf8Of(std::u32string_view scalars);

}  // namespace vornic_capture
