// SpeakerDetector: the highlighted tile of a call window and the names shown in it. No state besides
// the UI-word set; every function may run on any thread at the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "speaker/bitmap.h"
#include "speaker/text_recognizer.h"

namespace vornic_capture::SpeakerDetector {

// The bright green or blue outline drawn around the speaking participant's tile: its box normalised
// to the image, origin top left. None when no region looks like an outline.
std::optional<NormRect> findFrame(const Bitmap& image);

// The name in the lower 38 % of `tile` (top-left origin, as findFrame gives it): the lowest name-like
// line, trimmed. None when nothing name-like was read.
std::optional<std::string> readName(TextRecognizer& recognizer, const Bitmap& image, const NormRect& tile);
std::optional<std::string> readName(const Bitmap& image, const NormRect& tile);  // shared reader

// Every name-like text of the whole image, trimmed, without repeats, in recognition order.
std::vector<std::string> readAllNames(TextRecognizer& recognizer, const Bitmap& image);
std::vector<std::string> readAllNames(const Bitmap& image);  // shared reader

// Whether a recognised text may be a person's name in a tile: "Анна Петрова" yes, "Mute", "12:30" no.
bool looksLikeName(std::string_view text);

// Lower-case words and phrases of call-application controls that are never names.
const std::unordered_set<std::string>& uiWords();

}  // namespace vornic_capture::SpeakerDetector
