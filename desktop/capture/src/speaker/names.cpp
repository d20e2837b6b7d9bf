#include "speaker/names.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

#include "speaker/unicode.h"

namespace vornic_capture {
namespace {

// Latin letters the recogniser gives for Cyrillic ones of the same shape, upper and lower case apart.
constexpr std::pair<char16_t, char16_t> kLookAlikes[] = {
    {u'A', u'А'}, {u'B', u'В'}, {u'C', u'С'}, {u'E', u'Е'}, {u'H', u'Н'}, {u'K', u'К'}, {u'M', u'М'},
    {u'O', u'О'}, {u'P', u'Р'}, {u'T', u'Т'}, {u'X', u'Х'}, {u'Y', u'У'}, {u'a', u'а'}, {u'c', u'с'},
    {u'e', u'е'}, {u'o', u'о'}, {u'p', u'р'}, {u'x', u'х'}, {u'y', u'у'}, {u'k', u'к'}, {u'm', u'м'},
    {u'n', u'п'}, {u'r', u'г'}, {u'u', u'и'}, {u'i', u'і'},
};

bool isSpace(UChar32 c) { return u_isUWhiteSpace(c); }

}  // namespace

std::string trimName(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t begin = 0, end = n;
  while (begin < end) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || !isSpace(c)) break;
    begin = i;
  }
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s, begin, i, c);
    if (c < 0 || !isSpace(c)) break;
    end = i;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string lowerName(std::string_view text) {
  icu::UnicodeString lower =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  lower.toLower(icu::Locale::getRoot());
  // Composed, so a reading with "е" + combining diaeresis still equals the word "ещё".
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::string out;
  if (U_SUCCESS(status)) {
    const icu::UnicodeString composed = nfc->normalize(lower, status);
    if (U_SUCCESS(status)) return composed.toUTF8String(out);
  }
  return lower.toUTF8String(out);
}

std::string nameKey(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (U_FAILURE(status)) return std::string(name);
  icu::UnicodeString decomposed = nfd->normalize(src, status);
  icu::UnicodeString folded;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (U_GET_GC_MASK(c) & U_GC_M_MASK) continue;
    UChar32 mapped = c;
    for (const auto& [latin, cyrillic] : kLookAlikes)
      if (c == latin) mapped = cyrillic;
    folded.append(mapped);
  }
  std::string out;
  nfc->normalize(folded, status).toUTF8String(out);
  if (U_FAILURE(status)) return std::string(name);
  return out;
}

const std::string& NameBook::canonical(const std::string& name) {
  return byKey_.try_emplace(nameKey(name), name).first->second;
}

size_t graphemeCount(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  if (U_FAILURE(status) || !it) return static_cast<size_t>(s.countChar32());
  it->setText(s);
  size_t count = 0;
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

ScalarCounts countScalars(std::string_view utf8) {
  ScalarCounts counts;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) continue;
    const auto mask = U_GET_GC_MASK(c);
    if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) ++counts.lettersDigitsMarks;
    if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) ++counts.decimalDigits;
  }
  return counts;
}

std::u32string scalarsOf(std::string_view utf8) {
  std::u32string out;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0) out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string utf8Of(std::u32string_view scalars) {
  std::string out;
  for (const char32_t c : scalars) {
    uint8_t buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

}  // namespace vornic_capture
