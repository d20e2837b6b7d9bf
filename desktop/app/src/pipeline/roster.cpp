#include "pipeline/roster.h"

#include <unordered_map>

#include "pipeline/recording.h"

namespace vornic_desktop::pipeline::live {

namespace {

constexpr uint64_t kSnapshotScore = 1;
constexpr uint64_t kMarkScore = 3;
constexpr uint64_t kParticipantThreshold = 3;
constexpr size_t kParticipantLimit = 200;

class Scores {
 public:
  void add(const std::string& name, uint64_t points) {
    auto [it, inserted] = scores_.try_emplace(name, 0);
    if (inserted) first_seen_.push_back(name);
    it->second += points;
  }

  std::vector<std::string> participants() const {
    std::vector<std::string> out;
    for (const std::string& name : first_seen_) {
      if (out.size() == kParticipantLimit) break;
      if (scores_.at(name) >= kParticipantThreshold) out.push_back(name);
    }
    return out;
  }

 private:
  std::unordered_map<std::string, uint64_t> scores_;
  std::vector<std::string> first_seen_;
};

std::vector<RosterSnap> read_snaps(const std::filesystem::path& dir) {
  return read_jsonl<RosterSnap>(dir / "roster.jsonl");
}

}  // namespace

Result<RosterSnap> RosterSnap::from_json(const json::Node& n) {
  RosterSnap s;
  json::Record r("Snap");
  r.required("names", s.names);
  TRY(r.read(n));
  return s;
}

std::vector<std::string> roster(const std::filesystem::path& dir) {
  Scores scores;
  for (const RosterSnap& snap : read_snaps(dir))
    for (const std::string& name : snap.names) scores.add(name, kSnapshotScore);
  for (const api::SpeakerMark& mark : read_marks(dir)) scores.add(mark.name, kMarkScore);
  return scores.participants();
}

}  // namespace vornic_desktop::pipeline::live
