// Move rules on a built board: which pawns may move, what an arrival does, joints, the home
// lock, extra rolls and the end of a turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/LudoRules.h"
#include "session/RoomEvents.h"
#include "tests/board/match_fixture.h"

namespace {

using boardtest::MatchBoard;

// Route index of track square `square` on `seat`'s route.
int at(int seat, int square) {
  // The % operator keeps the sign of a negative left side, so 52 is added before the second %. For
  // seat 1, square 0 gives -13 and then 39, while square 14 gives 1.
  int i = ((square - 13 * seat) % 52 + 52) % 52;
  // Index 51 would be the square just behind the seat's start, which its pawns never reach because
  // their route turns into the home column there. EXPECT is used because ASSERT cannot leave a
  // function that returns a value.
  EXPECT_LT(i, 51) << "square " << square << " is not on seat " << seat << "'s track";
  return i;
}

// The position is a route index of the pawn's own seat, not a track square, so a square to be
// shared with another seat has to go through at().
struct Placement {
  int seat, pawn, pos;
  int partner = -1;  // another pawn of the seat joined with this one (this one the main member)
};

class Rules : public MatchBoard {
 protected:
  // The framework makes a new fixture for each test, so each one starts on a classic board. Tests
  // of another mode, and loops over cases, call reset themselves.
  void SetUp() override { build(MyGameMode::Classic); }
  void apply(const std::vector<Placement>& placements) {
    // The main member is the second argument of joint, so the partner goes first. Pawn 0 is a
    // valid partner, hence the comparison with 0 rather than a truth test.
    for (auto& p : placements) {
      if (p.partner >= 0)
        joint(pawn(p.seat, p.partner), pawn(p.seat, p.pawn), p.pos);
      else
        place(pawn(p.seat, p.pawn), p.pos);
    }
  }
};

TEST_F(Rules, WhichPawnMayMoveWhere) {
  struct Case {
    const char* name;
    MyGameMode mode;
    std::vector<Placement> placements;
    bool canEnterHome;
    // In the cases with an own joint this is the partner and pawn 1 is the main member, so the
    // answers also have to be right when the member that does not lead is asked.
    int subject;  // pawn of seat 0
    // A destination of -1 means that the pawn cannot move with that roll.
    std::vector<std::pair<int, int>> rollToDestination;
  };
  // A joint walks half the roll: a six from 10 ends on 13, a four from 18 on 20. With the blockade
  // on 16, a six from 15 would end on 18, so it is the passing that is refused. From 48 a two
  // reaches 50, the last track index, and a three reaches 51, the first index of the home column.
  const std::vector<Case> cases = {
      {"a base pawn leaves on a six only, whoever stands on its start square", MyGameMode::Classic,
       {{1, 0, at(1, 0)}, {1, 1, at(1, 0)}}, false, 0, {{6, 0}, {5, -1}, {1, -1}}},
      {"three squares before the final square: exact count only", MyGameMode::Classic, {{0, 0, 53}}, false, 0,
       {{1, 54}, {2, 55}, {3, 56}, {4, -1}, {5, -1}, {6, -1}}},
      {"a finished pawn never moves", MyGameMode::Classic, {{0, 0, 56}}, false, 0, {{1, -1}, {6, -1}}},
      {"a joint moves half an even roll and not on an odd one", MyGameMode::Master, {{0, 1, 10, 0}}, false, 0,
       {{5, -1}, {6, 13}, {2, 11}, {1, -1}}},
      {"a single pawn can neither land on nor pass another colour's joint", MyGameMode::Master,
       {{0, 0, 18}, {1, 1, at(1, 20), 0}}, false, 0, {{1, 19}, {2, -1}, {3, -1}}},
      {"its own colour's joint stops a single pawn as well", MyGameMode::Master, {{0, 0, 18}, {0, 2, 20, 1}}, false,
       0, {{1, 19}, {2, -1}, {4, -1}}},
      {"a joint may land on another colour's exact joint", MyGameMode::Master, {{0, 1, 18, 0}, {1, 1, at(1, 20), 0}},
       false, 0, {{4, 20}}},
      {"a joint may not land on its own colour's joint", MyGameMode::Master, {{0, 1, 18, 0}, {0, 3, 20, 2}}, false, 0,
       {{4, -1}}},
      {"a joint is stopped by a blockade on the way", MyGameMode::Master, {{0, 1, 15, 0}, {2, 1, at(2, 16), 0}},
       false, 0, {{6, -1}}},
      {"the home column is locked before the first capture", MyGameMode::Master, {{0, 0, 48}}, false, 0,
       {{2, 50}, {3, -1}, {6, -1}}},
      {"the first capture unlocks the home column", MyGameMode::Master, {{0, 0, 48}}, true, 0, {{3, 51}, {6, 54}}},
      {"no lock in the classic mode", MyGameMode::Classic, {{0, 0, 48}}, false, 0, {{3, 51}, {6, 54}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.mode);
    apply(c.placements);
    setCanEnterHome(0, c.canEnterHome);
    for (auto [roll, dest] : c.rollToDestination) {
      auto* p = pawn(0, c.subject);
      // CheckIfCanMove marks the pawn as well as answering, so the mark left by the previous roll
      // is cleared first. Otherwise a refused roll after an allowed one would still look
      // highlighted.
      p->Highlight(false);
      EXPECT_EQ(p->Destination(roll), dest) << "roll " << roll;
      EXPECT_EQ(p->CheckIfCanMove(roll), dest >= 0) << "roll " << roll;
      EXPECT_EQ(highlighted(p), dest >= 0) << "roll " << roll;
    }
  }
}

// The local player moves its only movable pawn; what the arrival does to the board and to the
// turn.
TEST_F(Rules, WhatAnArrivalDoes) {
  enum Then { ExtraRoll, TurnEnds, GameEnds };
  struct Case {
    const char* name;
    MyGameMode mode;
    std::vector<Placement> placements;
    bool canEnterHome;
    int from, roll;
    std::vector<std::pair<int, int>> captured;  // (seat, pawn)
    Then then;
  };
  const std::vector<Case> cases = {
      {"a lone pawn of another colour is captured", MyGameMode::Classic, {{1, 0, at(1, 14)}}, false, 10, 4, {{1, 0}},
       ExtraRoll},
      {"two pawns of one other colour are safe in the classic mode", MyGameMode::Classic,
       {{1, 0, at(1, 14)}, {1, 1, at(1, 14)}}, false, 10, 4, {}, TurnEnds},
      {"nobody is captured on a star", MyGameMode::Classic, {{1, 0, at(1, 21)}}, false, 17, 4, {}, TurnEnds},
      {"one move captures two colours", MyGameMode::Classic, {{1, 0, at(1, 30)}, {2, 0, at(2, 30)}}, false, 27, 3,
       {{1, 0}, {2, 0}}, ExtraRoll},
      {"every pawn of another colour is captured in the master mode", MyGameMode::Master,
       {{1, 0, at(1, 14)}, {1, 1, at(1, 14)}}, false, 10, 4, {{1, 1}, {1, 0}}, ExtraRoll},
      {"reaching home rolls again", MyGameMode::Classic, {}, false, 52, 4, {}, ExtraRoll},
      {"in the quick mode the first pawn home ends the game", MyGameMode::Quick, {}, true, 52, 4, {}, GameEnds},
      {"in the classic mode the fourth pawn home ends the game", MyGameMode::Classic,
       {{0, 1, 56}, {0, 2, 56}, {0, 3, 56}}, false, 52, 4, {}, GameEnds},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.mode);
    apply(c.placements);
    int home = 0;
    for (auto& p : c.placements) home += p.seat == 0 && p.pos == 56;
    setFinishedPawns(0, home);
    setCanEnterHome(0, c.canEnterHome);
    auto* mover = pawn(0, 0);
    place(mover, c.from);
    int vib = device.vibrationCount(), ends = screen->finishTurns, finished = screen->finished;
    auto sounds = mover->GetComponent<eng::AudioSource>()->playCount();
    realtime->raised.clear();
    localRoll(c.roll);
    // The only candidate moves by itself and is announced.
    ASSERT_EQ(realtime->raised.size(), 1u);
    EXPECT_EQ(realtime->raised[0].code, session::Wire(session::Code::PawnMove));
    EXPECT_EQ(realtime->raised[0].content, "0;0;" + std::to_string(c.roll));
    run(2.5f);

    int dest = c.from + c.roll;
    EXPECT_EQ(mover->currentPosition, dest);
    auto& listed = mover->path[size_t(dest)]->pawns;
    EXPECT_NE(std::find(listed.begin(), listed.end(), mover), listed.end());
    for (auto [s, i] : c.captured) {
      EXPECT_EQ(pawn(s, i)->currentPosition, -1) << s << "/" << i;
      EXPECT_EQ(std::find(listed.begin(), listed.end(), pawn(s, i)), listed.end());
    }
    for (auto& p : c.placements) {
      bool wasCaptured = false;
      for (auto [s, i] : c.captured) wasCaptured |= s == p.seat && i == p.pawn;
      if (!wasCaptured) {
        EXPECT_NE(pawn(p.seat, p.pawn)->currentPosition, -1) << p.seat << "/" << p.pawn;
      }
    }
    EXPECT_EQ(seat(0).canEnterHome, c.canEnterHome || !c.captured.empty());
    int extra = device.vibrationCount() - vib, endTurn = screen->finishTurns - ends;
    EXPECT_EQ(extra, c.then == ExtraRoll ? 1 : 0);
    EXPECT_EQ(endTurn, c.then == TurnEnds ? 1 : 0);
    EXPECT_EQ(screen->finished - finished, c.then == GameEnds ? 1 : 0);
    if (dest == 56) {  // the home sound comes after the steps
      EXPECT_EQ(seat(0).finishedPawns, home + 1);
      EXPECT_GT(mover->GetComponent<eng::AudioSource>()->playCount(), sounds + c.roll) << "the home sound";
    }
  }
}

TEST_F(Rules, SharingAProtectedSquareSpreadsThePawns) {
  place(pawn(1, 0), at(1, 21));
  place(pawn(0, 0), 17);
  localRoll(4);
  run(2.f);
  // Both seats share the square object: it is index 21 on the route of seat 0 and index 8 on that
  // of seat 1.
  auto* sq = pawn(0, 0)->path[21];
  ASSERT_EQ(sq->pawns.size(), 2u);
  // Two pawns on one square are moved 5 units to either side of its centre, the one that was there
  // first to the left.
  EXPECT_NEAR(pawn(1, 0)->rect->anchoredPosition.x, sq->position().x - 5, 1e-4);
  EXPECT_NEAR(pawn(0, 0)->rect->anchoredPosition.x, sq->position().x + 5, 1e-4);
}

TEST_F(Rules, AJointLandingOnAnotherColoursJointSendsBothHome) {
  reset(MyGameMode::Master);
  // The joint walks two squares on a four, from 12 to 14, and meets the other joint exactly.
  joint(pawn(0, 0), pawn(0, 1), 12);
  joint(pawn(1, 0), pawn(1, 1), at(1, 14));
  localRoll(4);  // the joint is the only candidate and moves by itself
  run(2.f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pawn(0, i)->currentPosition, 14);
    EXPECT_EQ(pawn(1, i)->currentPosition, -1);
    // Being captured also dissolves the joint, so each pawn starts again from the base as a single
    // one.
    EXPECT_EQ(pawn(1, i)->pawnInJoint, nullptr);
  }
  EXPECT_EQ(pawn(0, 0)->pawnInJoint, pawn(0, 1)) << "the joint stays";
  EXPECT_EQ(pawn(0, 0)->path[14]->pawns.size(), 2u);
  EXPECT_EQ(device.vibrationCount(), 1) << "a capture rolls again";
  EXPECT_EQ(screen->finishTurns, 0);
}

TEST_F(Rules, ASingleArrivingOnItsOwnPawnMakesAJointInTheMasterMode) {
  reset(MyGameMode::Master);
  auto* waiting = pawn(0, 1);
  auto* mover = pawn(0, 0);
  place(waiting, 14);
  place(mover, 10);
  localRoll(4);
  // The waiting pawn could move too, from 14 to 18, so nothing moves by itself and the choice has
  // to be pressed.
  ASSERT_TRUE(mover->button()->Press());
  run(2.f);
  EXPECT_EQ(mover->pawnInJoint, waiting);
  EXPECT_EQ(waiting->pawnInJoint, mover);
  // The pawn that arrives becomes the main member, and the one that was waiting becomes its
  // partner.
  EXPECT_TRUE(mover->mainInJoint);
  EXPECT_FALSE(waiting->mainInJoint);
  for (auto* p : {mover, waiting}) {
    EXPECT_FALSE(p->pawnTop->activeSelf());
    EXPECT_TRUE(p->pawnTopMultiple->activeSelf());
    // Members of a joint sit on the centre of the square, without the sideways spread of two
    // separate pawns.
    EXPECT_EQ(p->rect->anchoredPosition, p->path[14]->position()) << "one over the other";
  }
  EXPECT_EQ(screen->finishTurns, 1);
}

// A joint that splits on a protected square ends its move in exactly one turn decision,
// whichever member completes first; on its final square both members count as home.
TEST_F(Rules, AJointSplittingOnAProtectedSquareDecidesTheTurnOnce) {
  enum Then { ExtraRoll, TurnEnds, GameEnds };
  struct Case {
    int from, roll;
    bool pressMain;
    Then then;
  };
  const std::vector<Case> cases = {
      {18, 6, true, ExtraRoll}, {18, 6, false, ExtraRoll}, {19, 4, true, TurnEnds},
      {19, 4, false, TurnEnds}, {53, 6, true, GameEnds},   {53, 6, false, GameEnds},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " roll " + std::to_string(c.roll) + (c.pressMain ? " main" : " partner"));
    reset(MyGameMode::Master);
    auto* other = pawn(0, 0);
    auto* main = pawn(0, 1);
    joint(other, main, c.from);
    if (c.then == GameEnds) {
      place(pawn(0, 2), 56);
      place(pawn(0, 3), 56);
      setFinishedPawns(0, 2);
      setCanEnterHome(0, true);
    }
    int vib = device.vibrationCount(), ends = screen->finishTurns, finished = screen->finished;
    rules().Roll(c.roll);
    controller().steps = c.roll;
    (c.pressMain ? main : other)->MakeMove();
    run(3.f);
    int dest = c.from + c.roll / 2;
    auto& listed = main->path[size_t(dest)]->pawns;
    ASSERT_EQ(listed.size(), c.then == GameEnds ? 4u : 2u);
    // Pressing the main member walks its partner first, so the partner arrives first.
    auto* firstIn = c.pressMain ? other : main;
    EXPECT_EQ(listed[c.then == GameEnds ? 2 : 0], firstIn);
    for (auto* p : {other, main}) {
      EXPECT_EQ(p->currentPosition, dest);
      EXPECT_EQ(p->pawnInJoint, nullptr);
      EXPECT_TRUE(p->pawnTop->activeSelf());
      EXPECT_FALSE(p->pawnTopMultiple->activeSelf());
    }
    EXPECT_EQ(device.vibrationCount() - vib, c.then == ExtraRoll ? 1 : 0) << "another roll";
    EXPECT_EQ(screen->finishTurns - ends, c.then == TurnEnds ? 1 : 0) << "end of the turn";
    EXPECT_EQ(screen->finished - finished, c.then == GameEnds ? 1 : 0);
    if (c.then == GameEnds) {
      EXPECT_EQ(seat(0).finishedPawns, 4);
    }
  }
}

TEST_F(Rules, AJointMoveFromAnotherDeviceTakesNoTurnDecisionHere) {
  reset(MyGameMode::Master);
  joint(pawn(1, 0), pawn(1, 1), at(1, 18));
  setCurrent(1);
  receive(session::Wire(session::Code::DiceRoll), "6;1", 2);
  run(1.f);
  int restarts = screen->restarts;
  receive(session::Wire(session::Code::PawnMove), "0;1;6", 2);
  run(3.f);
  EXPECT_EQ(pawn(1, 0)->currentPosition, at(1, 21));
  EXPECT_EQ(pawn(1, 1)->currentPosition, at(1, 21));
  EXPECT_EQ(pawn(1, 0)->pawnInJoint, nullptr) << "split on the star";
  EXPECT_EQ(decisions(), 0);
  EXPECT_EQ(screen->restarts, restarts + 1);
}

TEST_F(Rules, TheThirdSixInARowEndsTheTurnAndTheNextTurnCountsAfresh) {
  auto* p = pawn(0, 0);
  // Two sixes take the pawn from 2 to 14, where it must still stand after the third.
  place(p, 2);
  for (int six = 1; six <= 2; ++six) {
    localRoll(6);
    ASSERT_TRUE(highlighted(p));
    // On a six the base pawns can leave as well, so there are several candidates and the move
    // needs a press.
    ASSERT_TRUE(p->button()->Press());
    run(2.f);
    EXPECT_EQ(device.vibrationCount(), six) << "a six rolls again";
  }
  localRoll(6);
  for (auto* q : board.pawns[0]) EXPECT_FALSE(highlighted(q));
  EXPECT_EQ(p->currentPosition, 14);
  // The turn ends about a second after the roll: not yet at 0.9 seconds, but by 1.1.
  run(0.9f);
  EXPECT_EQ(screen->finishTurns, 0);
  run(0.2f);
  EXPECT_EQ(screen->finishTurns, 1);
  EXPECT_EQ(device.vibrationCount(), 2) << "no roll after the third six";

  setCurrent(0);  // the next turn
  // Starting a turn clears the count of sixes. Without that, the next six would be the fourth in a
  // row instead of the first.
  controller().setMyTurn();
  localRoll(6);
  EXPECT_EQ(rules().sixes(), 1);
  EXPECT_TRUE(highlighted(p)) << "a first six moves again";
}

TEST_F(Rules, ARollThatMovesNothingEndsTheTurnASecondLaterEvenASix) {
  // From 55 only a one fits, and finished pawns never move, so no pawn can use the six. The six
  // then earns no further roll.
  place(pawn(0, 0), 55);
  for (int i = 1; i < 4; ++i) place(pawn(0, i), 56);
  int pauses = screen->pauses;
  localRoll(6);
  for (auto* q : board.pawns[0]) EXPECT_FALSE(highlighted(q));
  EXPECT_EQ(screen->pauses, pauses + 1);
  run(0.9f);
  EXPECT_EQ(screen->finishTurns, 0);
  run(0.2f);
  EXPECT_EQ(screen->finishTurns, 1);
  EXPECT_EQ(device.vibrationCount(), 0);
}

TEST_F(Rules, AHumanChoosesAmongSeveralAndNothingMovesUntilThen) {
  place(pawn(0, 0), 5);
  localRoll(6);
  // The pawn on 5 can walk and the three in the base can leave, so all four are candidates.
  for (auto* p : board.pawns[0]) EXPECT_TRUE(highlighted(p));
  for (auto* p : board.pawns[1]) EXPECT_FALSE(highlighted(p));
  run(1.5f);
  EXPECT_EQ(pawn(0, 0)->currentPosition, 5);
  // Nothing is announced to the other devices before the choice is made.
  EXPECT_TRUE(realtime->raised.empty());
  ASSERT_TRUE(pawn(0, 2)->button()->Press());
  for (auto* p : board.pawns[0]) EXPECT_FALSE(highlighted(p)) << "every move unhighlights";
  run(1.f);
  EXPECT_EQ(pawn(0, 2)->currentPosition, 0);
  EXPECT_TRUE(pawn(0, 2)->isOnBoard);
  ASSERT_EQ(realtime->raised.size(), 1u);
  EXPECT_EQ(realtime->raised[0].content, "2;0;6");
}

// The arrival rules by themselves, where the list order matters.
TEST(ArrivalRules, APawnAlreadyInAJointIsNeverTakenIntoASecondOne) {
  // Own single B, own joint J1 + J2, then own single D arrives.
  std::vector<ludo::Occupant> list = {{0, -1}, {0, 2}, {0, 1}, {0, -1}};
  // The second value of an occupant is the list index of its joint partner, or -1, so entries 1
  // and 2 point at each other. The arriving pawn at index 3 has to skip them and join index 0.
  auto r = ludo::ResolveArrival(list, 3, false, true);
  EXPECT_EQ(r.jointWith, 0);
  EXPECT_TRUE(r.captured.empty());
}

TEST(ArrivalRules, CapturesCountTheColourOnTheSquare) {
  struct Case {
    const char* name;
    std::vector<ludo::Occupant> list;  // the arriving pawn last
    bool isProtected, canMakeJoint;
    std::vector<int> captured;
    int jointWith;
    bool split;
  };
  // The results are list indices, given from the highest down. For a captured joint only one
  // member is listed, since the other goes with it. Two pawns of one colour protect each other
  // only where joints are not allowed.
  const std::vector<Case> cases = {
      {"lone other pawn", {{1, -1}, {0, -1}}, false, false, {0}, -1, false},
      {"two of one colour stay", {{1, -1}, {1, -1}, {0, -1}}, false, false, {}, -1, false},
      {"two colours, one each", {{1, -1}, {2, -1}, {0, -1}}, false, false, {1, 0}, -1, false},
      {"joints allowed: all others go", {{1, -1}, {1, -1}, {0, -1}}, false, true, {1, 0}, -1, false},
      {"a captured joint takes its partner", {{1, 1}, {1, 0}, {0, -1}}, false, true, {1}, -1, false},
      {"own pawn joins, other captured", {{1, -1}, {0, -1}, {0, -1}}, false, true, {0}, 1, false},
      {"protected: nothing", {{1, -1}, {0, -1}}, true, true, {}, -1, false},
      {"protected: an arriving joint splits", {{1, -1}, {0, 2}, {0, 1}}, true, true, {}, -1, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ludo::ResolveArrival(c.list, int(c.list.size()) - 1, c.isProtected, c.canMakeJoint);
    EXPECT_EQ(r.captured, c.captured);
    EXPECT_EQ(r.jointWith, c.jointWith);
    EXPECT_EQ(r.split, c.split);
  }
}

}  // namespace
