// A refereed match as far as it went, as the referee sends it to a member that comes back after
// its connection dropped, and the rebuild of a fresh session from it.
//
// The model is rebuilt from the referee's steps (what was done to the model, in order). The
// steps hold what no room event carries, the bots' moves and turn ends, which every device plays
// by itself; the accepted events are checked against them. A snapshot whose steps the rules
// refuse, whose rolls differ from the steps' rolls, or whose places or leavers differ from what
// the steps give is refused as a whole: nothing of it is kept.
#pragma once

#include <string>
#include <vector>

#include "model/MatchModel.h"
#include "session/MatchReplay.h"

namespace session {

class MatchSession;

struct SnapshotSeat {
  std::string id;
  bool bot = false;
  bool away = false;  // its device had dropped and may still come back
};

struct SnapshotRoll {
  int seat = -1;
  int value = 0;
  bool operator==(const SnapshotRoll&) const = default;
};

// One accepted room event, as the record keeps it: the seat it was of, its code, its content
// (a string or an integer on the wire; kept as text).
struct SnapshotEvent {
  int seat = -1;
  int code = 0;
  std::string content;
};

struct MatchSnapshot {
  // What a snapshot may hold at most: a match's steps are bounded by its rolls, and the referee
  // keeps at most this many events.
  static constexpr size_t kMostSteps = 60000;
  static constexpr size_t kMostEvents = 20000;

  std::string room, match, commitment, clientSeeds, kind;
  model::Variant variant = model::Variant::Classic;
  int bid = 0;
  int firstSeat = 0;
  std::vector<SnapshotSeat> seats;  // in turn order
  std::vector<SnapshotRoll> rolls;  // every roll drawn, in order
  std::vector<MatchStep> steps;
  std::vector<SnapshotEvent> events;
  std::vector<std::string> places;  // the seats' IDs in finishing order
  std::vector<std::string> left;    // the IDs of the seats that left
  double turnSecondsLeft = 0;       // the current turn's clock on the referee
  int turn = -1;                    // the seat whose turn the referee's model is at; -1: not said
};

struct Restored {
  bool ok = false;
  std::string error;  // why the snapshot was refused
};

// Does the snapshot's steps on `session`'s model, which must be fresh (nothing done to it yet)
// and have the snapshot's seats, and checks the result. The finishes the room had taken count as
// shown. On a refusal the session is left as it is and must not be used for the match.
Restored Restore(MatchSession& session, const MatchSnapshot& snapshot);

// The person whose roll or move passed the turn at the end of the snapshot and whose turn end has
// not come yet (every device shows the next turn only after it), or -1.
int AwaitedTurnEnd(const MatchSnapshot& snapshot, const model::MatchModel& model);

// Whether the turn of the model's current seat is under way at the end of the snapshot (the seat
// rolled this turn: it owes a move, or rolls again), rather than about to begin.
bool TurnUnderWay(const MatchSnapshot& snapshot, const model::MatchModel& model);

}  // namespace session
