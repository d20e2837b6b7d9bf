// Transcript assembly: recognised words of the two tracks into named, echo-free utterances.
//
//   auto segments = pipeline::assemble(mic_words, system_words, pipeline::read_marks(dir), config.user_name);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "pipeline/asr.h"

namespace vornic_desktop::pipeline {

inline constexpr std::string_view kFallbackSpeaker = "Спикер 2";

// Consecutive words of one speaker (speakers[i] names words[i]) as utterances, in word order. A word's end
// is capped at start + 1.5 s; a pause over 0.8 s, a span over 30 s or another speaker starts a new one.
// Texts are joined and their white space collapsed: {" Да", ",", " нет"} -> "Да, нет".
std::vector<api::Segment> group_words(const std::vector<asr::Word>& words, const std::vector<std::string>& speakers);

// One name per system word: the speaker mark nearest to the word's centre + 0.7 s, within 1.5 s (the
// earlier mark in time order on a tie), else "Спикер 2". The marks may come in any order.
std::vector<std::string> label_by_marks(const std::vector<asr::Word>& words,
                                        const std::vector<api::SpeakerMark>& marks);

// Drops the user's segments that echo another speaker's: starts less than 2 s apart and more than 70 % of
// the smaller set of distinct lower-case words shared. Only segments named `user_name` are ever dropped.
std::vector<api::Segment> dedupe_echo(std::vector<api::Segment> segments, std::string_view user_name);

// The whole assembly both paths run: microphone words under the user's name, system words named from the
// marks, echoes of the user dropped, the rest sorted stably by start (the user's first on equal starts).
std::vector<api::Segment> assemble(const std::vector<asr::Word>& mic_words, const std::vector<asr::Word>& system_words,
                                   const std::vector<api::SpeakerMark>& marks, std::string_view user_name);

}  // namespace vornic_desktop::pipeline
