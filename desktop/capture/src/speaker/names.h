// Names as the recogniser spells them: one person may come back as "Анна", "Aнна" (Latin A) or
// "Анна" without an accent. The comparison key folds those apart-looking spellings together.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace vornic_capture {

// Unicode white space and line breaks removed at both ends: "\u00a0 Анна\n" -> "Анна".
std::string trimName(std::string_view text);
// Default (locale-free) lower case, composed (NFC): "ТелеМост" -> "телемост".
std::string lowerName(std::string_view text);
// Comparison key: NFD, combining marks dropped, Latin letters that look like Cyrillic ones mapped to
// them, NFC. Case is kept. nameKey("Aнна") == nameKey("Анна"); nameKey("Jose") == nameKey("José").
std::string nameKey(std::string_view name);

// First-seen display form per key, so every spelling of one person is written the same way.
class NameBook {
 public:
  // The form first seen for this name's key (recording `name` when the key is new).
  const std::string& canonical(const std::string& name);

 private:
  std::unordered_map<std::string, std::string> byKey_;
};

}  // namespace vornic_capture
