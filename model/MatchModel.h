// The whole logical state of one match and the rules that change it: seats in turn order, their
// pawns on their routes, joints, home locks, the current seat, the count of sixes, whether a
// roll or a move is awaited, places and who left. Every operation is deterministic and returns
// what happened as a list of events; the same operations give the same events on every device.
//
// The model decides nothing by itself that needs chance or a person: dice values come in with
// `Roll`, the chosen pawn with `Move`. It offers what the screen needs to ask for them (the
// movable pawns, the lone pawn that moves without asking, a bot's choice).
#pragma once

#include <array>
#include <vector>

#include "model/LudoRules.h"
#include "model/MatchEvents.h"
#include "model/Track.h"

namespace model {

enum class Variant { Classic, Master, Quick };

enum class Phase {
  NotStarted,
  AwaitRoll,  // the current seat is owed a roll
  AwaitMove,  // the current seat has rolled and has more than nothing to move
  Over,
};

struct Pawn {
  int position = -1;     // route index; -1 in its base
  int partner = -1;      // the other pawn of the joint (same seat), -1 when single
  bool main = false;     // the member that arrived last when the joint formed
};

struct Seat {
  std::array<Pawn, kPawns> pawns{};
  int colour = 0;
  bool canEnterHome = true;  // false while its home column is locked
  int finishedPawns = 0;
  int place = 0;  // 1.. once finished
  bool left = false;

  bool playing() const { return place == 0 && !left; }
};

// A pawn as it is listed on a square: pawns on a square keep the order they arrived in.
struct PawnRef {
  int seat = -1, pawn = -1;
  bool operator==(const PawnRef&) const = default;
};

class MatchModel {
 public:
  // `seats` in turn order (2 to 4); `firstSeat` moves first.
  MatchModel(Variant variant, int seats, int firstSeat);

  // --- operations; a refused one returns no events and changes nothing
  Events Start();
  Events Roll(int value);     // the current seat's roll, 1 to 6
  Events Move(int pawn);      // the current seat moves one of its movable pawns
  Events TimeOut();           // the current seat's clock ran out
  Events EndTurn(int seat);   // the current seat's turn ends (another device said so)
  Events Leave(int seat);     // the seat's player left
  // The seat's pawn goes back to its base, a joint partner with it; the turn does not change.
  // Refused for a pawn in its base or on its final square, for a seat out of play, and unless
  // the current seat is owed a roll (never between a roll and its move).
  Events Remove(int seat, int pawn);
  // When nobody in play can move with any roll (pawns waiting at locked home columns with
  // nobody left to capture), every home column opens; every turn start asks this.
  Events LiftHomeLocksIfStuck();

  // --- setting up a position (tests, replays); before or between operations
  void Place(int s, int p, int position);       // a pawn to a route index (-1: its base)
  void Join(int s, int mainPawn, int otherPawn);  // two pawns on one square into a joint
  void SetCanEnterHome(int s, bool can) { seats_[size_t(s)].canEnterHome = can; }
  void SetFinishedPawns(int s, int count) { seats_[size_t(s)].finishedPawns = count; }
  void SetCurrent(int s);  // the seat's turn begins, owed a roll

  // --- state
  Variant variant() const { return variant_; }
  int seatCount() const { return int(seats_.size()); }
  const Seat& seat(int s) const { return seats_[size_t(s)]; }
  const Pawn& pawn(int s, int p) const { return seats_[size_t(s)].pawns[size_t(p)]; }
  Phase phase() const { return phase_; }
  bool over() const { return phase_ == Phase::Over; }
  int current() const { return current_; }
  int sixes() const { return sixes_; }
  int lastRoll() const { return roll_; }
  // The last roll was the third six in a row and forfeited the turn.
  bool lastRollWasThirdSix() const { return thirdSix_; }
  int playingCount() const;
  // Seats in the order they finished.
  const std::vector<int>& ranking() const { return ranking_; }
  // The pawns listed on a board square, in arrival order.
  const std::vector<PawnRef>& square(int boardSquare) const { return squares_[size_t(boardSquare)]; }
  // The board square of a pawn, or -1 in its base.
  int squareOf(int s, int p) const;

  // --- questions the screen asks
  // The route index the pawn reaches with `roll`, or -1 when it may not move.
  int Destination(int s, int p, int roll) const;
  // The current seat's pawns that may move with the last roll, in pawn order.
  std::vector<int> movable() const;
  // The pawn that moves without asking (the only candidate, or a joint that is the only one),
  // or -1 when there is a choice.
  int loneChoice() const { return loneChoice(movable()); }
  // The pawn a bot moves with the last roll: the first of the best score.
  int botChoice() const { return botChoice(movable()); }
  // The same from what movable() answers now, for a caller that asks all three.
  int loneChoice(const std::vector<int>& movable) const;
  int botChoice(const std::vector<int>& movable) const;
  // A bot's liking for moving this pawn of the current seat with `roll`.
  int moveScore(int p, int roll) const;

 private:
  bool homeLocked(int s) const;
  ludo::PawnView view(int s, int p) const;
  ludo::SquareView squareView(int boardSquare) const;
  int pathSquare(int s, int index) const { return PathSquare(seats_[size_t(s)].colour, index); }
  void removeFromSquare(int s, int p);
  void sendHome(int s, int p, Events& out);
  void arrive(int s, int p, int mate, Events& out);
  void passTurn(Events& out);
  void startTurn(int s, Events& out);
  void finish(int s, Events& out);
  void endIfOneLeft(Events& out);
  bool anyMovePossible() const;

  Variant variant_;
  std::vector<Seat> seats_;
  std::vector<std::vector<PawnRef>> squares_;
  std::vector<int> ranking_;
  Phase phase_ = Phase::NotStarted;
  int first_ = 0;
  int current_ = 0;
  int sixes_ = 0;
  int roll_ = 0;
  bool extra_ = false;  // the move under way earns another roll (a six, a capture, a pawn home)
  bool thirdSix_ = false;  // the last roll was the third six in a row
};

}  // namespace model
