// The rule decisions of a move, on plain values: whether a pawn may move and where to, how a
// bot scores a move, and what an arrival on a square does to the pawns already there. The pawn
// and board components describe their state to these functions and carry out the answers, so
// the decisions can also be run (and timed) without any scene.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ludo {

// What the rules need to know of one square.
struct SquareView {
  int count = 0;              // pawns listed on it
  bool firstInJoint = false;  // the first listed pawn is in a joint
  int firstOwner = -1;        // seat of the first listed pawn
  bool isProtected = false;
  uint32_t owners = 0;        // bit s set: a pawn of seat s is listed

  bool hasOwner(int seat) const { return seat >= 0 && seat < 32 && (owners >> seat) & 1u; }
  bool hasOtherThan(int seat) const { return (owners & ~(seat >= 0 && seat < 32 ? 1u << seat : 0u)) != 0; }
  // An exact joint: two pawns, the first in a joint.
  bool exactJoint() const { return count == 2 && firstInJoint; }
  // More than one pawn, the first in a joint: nobody passes or lands.
  bool blockade() const { return count > 1 && firstInJoint; }
};

struct PawnView {
  int owner = 0;
  bool onBoard = false;
  bool inJoint = false;
  int position = -1;  // index into the route; -1 in base
  int pathLength = 57;
};

// The route index the pawn reaches with `roll`, or -1 when it may not move. A base pawn leaves
// (to index 0) on a six only; a joint moves half the roll and not at all on an odd one.
// `homeLocked`: the owner may not yet enter the last six squares of the route.
// `squareAt(i)` gives the square at route index i (only asked for indices inside the route).
template <class SquareAt>
int Destination(const PawnView& p, int roll, bool homeLocked, SquareAt&& squareAt) {
  if (!p.onBoard) return roll == 6 ? 0 : -1;
  int s = roll;
  if (p.inJoint) {
    if (roll % 2 != 0) return -1;
    s = roll / 2;
  }
  if (s <= 0) return -1;
  int dest = p.position + s;
  if (dest < p.pathLength) {
    SquareView d = squareAt(dest);
    if (d.exactJoint()) {
      if (!p.inJoint || d.firstOwner == p.owner) return -1;
      return dest;  // a joint takes on a joint of another colour
    }
  }
  for (int i = p.position + 1; i <= dest && i < p.pathLength; ++i)
    if (squareAt(i).blockade()) return -1;
  if (p.position == p.pathLength - 1) return -1;
  if (dest > p.pathLength - 1) return -1;
  if (dest > p.pathLength - 7 && homeLocked) return -1;
  return dest;
}

// A bot's liking for moving this pawn with `roll` (the pawn is known to be movable).
// `quickUnlocked`: the match is `Quick` and the current player may enter home.
template <class SquareAt>
int MoveScore(const PawnView& p, int roll, bool quickUnlocked, SquareAt&& squareAt) {
  if (!p.onBoard) return roll == 6 ? 300 : 0;
  if (quickUnlocked) return 500;
  int s = p.inJoint ? roll / 2 : roll;
  int dest = p.position + s;
  if (dest == p.pathLength - 1) return 1000;
  SquareView here = squareAt(p.position);
  SquareView there = squareAt(dest);
  if (!here.isProtected && there.isProtected) return 400;
  if (there.hasOwner(p.owner)) return 700;
  if (there.hasOtherThan(p.owner)) return 500;
  if (here.isProtected) return -100;
  return 0;
}

// Index of the first strictly best score; -1 for none.
int BestScore(std::span<const int> scores);

// One pawn listed on a square, for the arrival rules.
struct Occupant {
  int owner = 0;
  int partner = -1;  // list index of its joint partner, -1 when single
};

struct Arrival {
  int jointWith = -1;         // list index of the pawn the arriving one joins, or -1
  std::vector<int> captured;  // list indices sent home, in the order examined (partners go along)
  bool split = false;         // the arriving joint splits (protected square)
};

// The arrival of pawn `self` (its list index) on an unprotected or protected square. Pawns
// listed before it are examined from the nearest back to the first: one of its own colour that
// is single forms a joint with a single arriving pawn when joints are allowed; a pawn of
// another colour is captured when it is the only one of its colour there, or whenever joints
// are allowed. On a protected square nobody is captured, nothing joins, and a joint splits.
Arrival ResolveArrival(std::span<const Occupant> list, int self, bool isProtected, bool canMakeJoint);

}  // namespace ludo
