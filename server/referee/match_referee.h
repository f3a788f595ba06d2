// The referee of a room's match: it runs the same match session and model as every device, and
// decides each match event before the room relays it. It draws every roll (session/Fairness.h),
// plays the bots, keeps the turn clock of every person's seat, takes the bids into escrow and
// pays the prizes through the backend, and keeps the match's record. See README.md beside it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/backend/match_coins.h"
#include "server/rooms/room_referee.h"

namespace srv {

struct RefereeSettings {
  double turnSeconds = 20;   // a person's turn clock on the devices
  // How long past a seat's clock the referee waits for the seat's own device before it ends the
  // turn itself (the devices show the turn later than the referee starts it: walks, bots).
  double slackSeconds = 15;
  // `bytes` random bytes: the server seeds and the first seats. Empty: the system's CSPRNG.
  // Simulations give a seeded source so that their runs repeat.
  std::function<std::string(size_t bytes)> randomBytes;
  std::function<int64_t()> clock;  // seconds since the epoch, for the records; empty: the wall clock
  // The node's name, the first part of its match IDs ("<node>/<room>:<commitment>"), so that a
  // node started again finds the matches it held; empty: "<room>:<commitment>".
  std::string node;

  // The coins and the records (all may be empty: then nothing is taken, paid or kept).
  std::function<StakesTaken(const MatchStakes&)> takeBids;
  std::function<void(const MatchResult&)> settle;
  std::function<void(const std::string& match)> refund;
  std::function<void(const std::string& room, const std::string& match, const std::vector<std::string>& accounts,
                     const json& record)>
      saveRecord;
  // Matches in play, kept as they go (once a turn) so that the node, started again, can take
  // them up (`MatchRefereeFactory::restore`); `endInPlay` when one ends. With `saveInPlay` set, a
  // service that stops keeps its matches in play (and their bids) for its next start instead of
  // refunding them.
  std::function<void(const std::string& room, const std::string& match, const json& state)> saveInPlay;
  std::function<void(const std::string& match)> endInPlay;
};

// What every referee of a service counts, for /metrics (from any thread).
struct RefereeCounters {
  std::atomic<uint64_t> refused{0};       // members' events refused
  std::atomic<uint64_t> rolls{0};         // rolls drawn
  std::atomic<uint64_t> timeouts{0};      // turns the referee's clock ended
  std::atomic<uint64_t> matchesBegun{0};
  std::atomic<uint64_t> matchesEnded{0};
};

// The room property the referee sets on every room it referees ("rf": 1).
inline constexpr const char* kRefereedMark = "rf";

// The referee's events of a seat whose connection dropped (sender 0): "seat;seconds" when it
// went away, the match so far (a JSON object) to the member who came back, "seat" to the others.
inline constexpr int kSeatAway = 184, kMatchSnapshot = 185, kSeatBack = 186;

class MatchRefereeFactory : public RefereeFactory {
 public:
  explicit MatchRefereeFactory(RefereeSettings settings);
  std::unique_ptr<RoomReferee> make(const std::string& room, json& props, int maxPlayers) override;
  // Every person's seat comes back away; when none of them comes back into the match, its bids
  // are refunded and it does not count.
  std::unique_ptr<RoomReferee> restore(const json& saved, RestoredRoom& room, double now) override;
  const RefereeCounters& counters() const { return *counters_; }

 private:
  std::shared_ptr<const RefereeSettings> settings_;  // the referees keep it too
  std::shared_ptr<RefereeCounters> counters_;
};

}  // namespace srv
