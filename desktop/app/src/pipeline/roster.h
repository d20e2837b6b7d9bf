// The participants of a recording, from the capture program's roster snapshots and speaker marks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace vornic_desktop::pipeline::live {

// One line of roster.jsonl; only "names" is read (required).
struct RosterSnap {
  std::vector<std::string> names;

  static Result<RosterSnap> from_json(const json::Node& n);
};

// Names scoring at least 3 (+1 per roster line listing them, +3 per speaker mark), in order of first
// appearance, at most 200. Missing or unreadable files count as empty; lines that do not parse are skipped.
std::vector<std::string> roster(const std::filesystem::path& dir);

}  // namespace vornic_desktop::pipeline::live
