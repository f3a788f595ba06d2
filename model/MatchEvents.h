// What an operation of the match model did, as plain records for the screen to animate, the
// logs to write and the tests to compare.
#pragma once

#include <string>
#include <vector>

namespace model {

enum class EventKind {
  Rolled,           // seat rolled `value`
  Moved,            // seat's pawn went from route index `from` (-1: its base) to `to`
  Captured,         // seat's pawn was sent back to its base
  Removed,          // seat's pawn was taken back to its base by a room event, not by a rule
  Joined,           // seat's pawn `other` arrived on `pawn` and the two form a joint
  Split,            // seat's joint of `pawn` and `other` came apart on a protected square
  ReachedHome,      // seat's pawn stands on its final square
  ExtraRoll,        // seat rolls again
  TurnPasses,       // from seat `seat` (-1 at the start) to seat `other`
  Finished,         // seat took place `value`
  HomeLocksLifted,  // seat may enter its home column now; -1: every seat (nobody could move)
  Left,             // seat's player left the match
  MatchOver,
};

struct Event {
  EventKind kind = EventKind::MatchOver;
  int seat = -1;
  int pawn = -1;
  int other = -1;
  int from = -1;
  int to = -1;
  int value = 0;

  bool operator==(const Event&) const = default;
};

using Events = std::vector<Event>;

// One line for logs and test messages, e.g. "moved 1:2 10->16".
std::string Describe(const Event& e);

}  // namespace model
