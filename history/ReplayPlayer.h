// A finished refereed match watched again from its record: the record read into the steps done
// to the match model, and a player that does them one by one on a fresh model at the pace of
// the match (normal, double or quadruple speed), pauses, and steps by hand. The board shows the
// player's model; the player decides nothing the record does not say.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "match/FairDice.h"
#include "model/MatchModel.h"
#include "session/MatchReplay.h"

namespace history {

struct ReplaySeat {
  std::string id;  // the account's ID, or the bot's name
  bool bot = false;
};

// What a replay needs of a record (docs/FAIRNESS.md has its fields).
struct ReplayRecord {
  std::string room, match;
  model::Variant variant = model::Variant::Classic;
  std::string variantName, kind;
  int64_t bid = 0, ended = 0;
  int firstSeat = 0;
  std::vector<ReplaySeat> seats;  // 2 to 4, in turn order
  std::vector<session::MatchStep> steps;
  std::vector<int> rolls;          // every roll drawn, in order
  std::vector<std::string> places;  // seat IDs, first place first
  std::string commitment, serverSeed, clientSeeds;
};

inline constexpr size_t kMostReplaySteps = 40000;

// The record read and checked for shape (seats, first seat, step kinds, values in range); an
// error says what is wrong with it. The steps are not judged here: the model refuses what the
// rules do not allow, and the player stops there.
struct ReadRecord {
  std::optional<ReplayRecord> record;
  std::string error;
};
ReadRecord ReadReplayRecord(const std::string& json);

// The record's dice checked as the finish window checks a match: the seed against the
// commitment and every roll against the seed.
FairDice CheckDice(const ReplayRecord& record);

class ReplayPlayer {
 public:
  explicit ReplayPlayer(ReplayRecord record);

  const ReplayRecord& record() const { return record_; }
  const model::MatchModel& model() const { return *model_; }
  // Steps done so far, of steps().size().
  size_t done() const { return next_; }
  size_t total() const { return record_.steps.size(); }
  // Rolls shown so far.
  size_t rollsShown() const { return rolls_; }
  bool atEnd() const { return next_ >= record_.steps.size() || refused_; }
  // The model refused a step of the record: the replay stops before it (`refusal` says which).
  bool refused() const { return refused_; }
  const std::string& refusal() const { return refusal_; }
  // The last step done (a roll's seat and value, a move's pawn), if any.
  const session::MatchStep* last() const { return next_ ? &record_.steps[next_ - 1] : nullptr; }

  // 1, 2 or 4 (anything else is left as it was).
  void SetSpeed(int speed);
  int speed() const { return speed_; }
  void SetPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }

  // Does the next step at once (also while paused); false at the end.
  bool Step();
  // Lets `seconds` of the match pass at the set speed: the steps whose time came are done.
  void Advance(double seconds);
  // Seconds a step takes at normal speed: a roll and a move as long as the match shows them.
  static double StepSeconds(session::MatchStep::Kind kind);

 private:
  ReplayRecord record_;
  std::unique_ptr<model::MatchModel> model_;
  size_t next_ = 0, rolls_ = 0;
  int speed_ = 1;
  bool paused_ = false, refused_ = false;
  double waited_ = 0;
  std::string refusal_;
};

}  // namespace history
