#include "pipeline/transcript.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "util/utf8.h"

namespace vornic_desktop::pipeline {

namespace {

constexpr double kWordEndCap = 1.5;
constexpr double kGroupingGap = 0.8;
constexpr double kGroupingSpan = 30.0;
constexpr double kMarkShift = 0.7;
constexpr double kMarkWindow = 1.5;
constexpr double kEchoWindow = 2.0;
constexpr double kEchoOverlap = 0.7;

// IEEE 754 total order as an integer key: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
int64_t total_order_key(double d) {
  const auto bits = std::bit_cast<int64_t>(d);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// Pieces of the text between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0, piece = 0;
  bool in_piece = false;
  while (pos < text.size()) {
    const size_t at = pos;
    const bool white = utf8::is_white_space(utf8::next(text, pos));
    if (white && in_piece) pieces.push_back(text.substr(piece, at - piece));
    if (!white && !in_piece) piece = at;
    in_piece = !white;
  }
  if (in_piece) pieces.push_back(text.substr(piece));
  return pieces;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// Full Unicode lower-case mapping (root locale), right for Cyrillic and final sigma alike.
std::string lower_case(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Distinct lower-case words of a text, sorted; punctuation stays part of its word.
std::vector<std::string> word_set(std::string_view text) {
  std::vector<std::string> words;
  const std::string lower = lower_case(text);
  for (std::string_view piece : split_white_space(lower)) words.emplace_back(piece);
  std::ranges::sort(words);
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

bool mostly_shared(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return false;
  size_t shared = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared, ++i, ++j;
    }
  }
  return static_cast<double>(shared) / static_cast<double>(std::min(a.size(), b.size())) > kEchoOverlap;
}

struct OtherSegment {
  double start;
  std::vector<std::string> words;
};

}  // namespace

std::vector<api::Segment> group_words(const std::vector<asr::Word>& words, const std::vector<std::string>& speakers) {
  std::vector<api::Segment> segments;
  const size_t n = std::min(words.size(), speakers.size());
  for (size_t i = 0; i < n; i++) {
    const asr::Word& w = words[i];
    const std::string& speaker = speakers[i];
    // fmin: a start + 1.5 that is not a number leaves the word's own end.
    const double capped_end = std::fmin(w.end, w.start + kWordEndCap);
    if (!segments.empty()) {
      api::Segment& last = segments.back();
      if (last.speaker == speaker && w.start - last.end <= kGroupingGap && capped_end - last.start <= kGroupingSpan) {
        last.end = capped_end;
        last.text += w.text;
        continue;
      }
    }
    segments.push_back({speaker, w.start, capped_end, w.text});
  }
  for (api::Segment& s : segments) s.text = collapse_white_space(s.text);
  return segments;
}

std::vector<std::string> label_by_marks(const std::vector<asr::Word>& words,
                                        const std::vector<api::SpeakerMark>& marks) {
  std::vector<const api::SpeakerMark*> ordered;
  ordered.reserve(marks.size());
  for (const auto& m : marks) ordered.push_back(&m);
  std::ranges::stable_sort(ordered, {}, [](const api::SpeakerMark* m) { return total_order_key(m->t); });

  std::vector<std::string> names;
  names.reserve(words.size());
  for (const asr::Word& w : words) {
    const double centre = (w.start + w.end) * 0.5 + kMarkShift;
    const api::SpeakerMark* best = nullptr;
    double best_distance = 0;
    if (!std::isnan(centre)) {
      // Only marks near the centre can lie within the window; the wider bounds absorb rounding.
      auto it = std::ranges::lower_bound(ordered, total_order_key(centre - 2 * kMarkWindow), {},
                                         [](const api::SpeakerMark* m) { return total_order_key(m->t); });
      const int64_t last = total_order_key(centre + 2 * kMarkWindow);
      for (; it != ordered.end() && total_order_key((*it)->t) <= last; ++it) {
        const double distance = std::fabs((*it)->t - centre);
        if (distance <= kMarkWindow && (!best || distance < best_distance)) {
          best = *it;
          best_distance = distance;
        }
      }
    }
    names.push_back(best ? best->name : std::string(kFallbackSpeaker));
  }
  return names;
}

std::vector<api::Segment> dedupe_echo(std::vector<api::Segment> segments, std::string_view user_name) {
  std::vector<OtherSegment> others;
  for (const api::Segment& s : segments)
    if (s.speaker != user_name && !std::isnan(s.start)) others.push_back({s.start, word_set(s.text)});
  std::ranges::sort(others, {}, &OtherSegment::start);

  auto is_echo = [&](const api::Segment& s) {
    if (s.speaker != user_name) return false;
    const std::vector<std::string> mine = word_set(s.text);
    if (mine.empty()) return false;
    // Others are sorted by start: only those within the echo window (plus slack for rounding) can match.
    auto it = std::ranges::lower_bound(others, s.start - 2 * kEchoWindow, {}, &OtherSegment::start);
    for (; it != others.end() && it->start < s.start + 2 * kEchoWindow; ++it)
      if (std::fabs(s.start - it->start) < kEchoWindow && mostly_shared(it->words, mine)) return true;
    return false;
  };
  std::erase_if(segments, is_echo);
  return segments;
}

std::vector<api::Segment> assemble(const std::vector<asr::Word>& mic_words, const std::vector<asr::Word>& system_words,
                                   const std::vector<api::SpeakerMark>& marks, std::string_view user_name) {
  std::vector<api::Segment> segments =
      group_words(mic_words, std::vector<std::string>(mic_words.size(), std::string(user_name)));
  if (!system_words.empty()) {
    auto system = group_words(system_words, label_by_marks(system_words, marks));
    segments.insert(segments.end(), std::make_move_iterator(system.begin()), std::make_move_iterator(system.end()));
  }
  segments = dedupe_echo(std::move(segments), user_name);
  std::ranges::stable_sort(segments, {}, [](const api::Segment& s) { return total_order_key(s.start); });
  return segments;
}

}  // namespace vornic_desktop::pipeline
