// Positions and operations with the events they must give: captures, joints, splits on
// protected squares, blockades, the home lock and its lifting, the third six, finishing in
// every variant, leaving, the clock and refused operations.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/MatchModel.h"

namespace {

using model::MatchModel;
using model::Variant;

// Route index, on `seat`'s route of a match of `seats`, of board track square `square`.
int at(int seat, int seats, int square) {
  // Lets the table place pawns of different seats on one board square, though each seat counts its
  // route from its own start. In C++ the remainder of a negative number is negative, so the track
  // length is added and the remainder taken again for squares that lie before the start.
  int start = model::StartSquare(model::ColourOfSeat(seat, seats));
  int i = ((square - start) % model::kTrackSquares + model::kTrackSquares) % model::kTrackSquares;
  // The square just behind the start would get the last index, but the route never reaches it,
  // because a pawn turns into its home column first. This has to be an EXPECT, as gtest's ASSERT
  // macros work only in functions returning void.
  EXPECT_LT(i, model::kTrackSquares - 1) << "square " << square << " is not on seat " << seat << "'s track";
  return i;
}

// One pawn of the starting position. `pos` is an index on the seat's own route, with -1 for the
// base, so pawns of other seats need `at` to meet on a given square.
struct Put {
  int seat, pawn, pos;
  int joinWith = -1;  // a pawn of the seat already placed on `pos`, joined with this one as main
};

// A position, the operations applied to it and the events they must give. Seat 0 is the seat under
// test, so the unlocked column and the finished pawns can be set for it alone.
struct Case {
  const char* name;
  Variant variant;
  int seats;
  std::vector<Put> position;
  // "roll N", "move P", "lone", "bot", "timeout", "end S", "leave S", "remove S P"; "~" first: its events are
  // not part of `expected`
  std::vector<std::string> ops;
  std::vector<std::string> expected;  // the events of the operations, described
  bool unlocked = false;              // seat 0 may already enter its home column
  int finishedPawns = 0;              // of seat 0
};

// Runs one operation and returns its events as text, empty when the model refuses it. Numbers left
// out, as in "lone" or "bot", stay 0. An unknown verb also gives empty text and so looks like a
// refusal, which means verbs must be spelt exactly as below.
std::string Apply(MatchModel& m, const std::string& op) {
  std::istringstream in(op[0] == '~' ? op.substr(1) : op);
  std::string verb;
  int n = 0, k = 0;
  in >> verb >> n >> k;
  model::Events e;
  if (verb == "roll") e = m.Roll(n);
  else if (verb == "move") e = m.Move(n);
  else if (verb == "lone") e = m.Move(m.loneChoice());
  else if (verb == "bot") e = m.Move(m.botChoice());
  else if (verb == "timeout") e = m.TimeOut();
  else if (verb == "end") e = m.EndTurn(n);
  else if (verb == "leave") e = m.Leave(n);
  else if (verb == "remove") e = m.Remove(n, k);
  // Uses the same separator as `Join`. The events of one operation therefore compare equal to
  // separate entries in `expected`.
  std::string out;
  for (auto& ev : e) out += (out.empty() ? "" : ", ") + model::Describe(ev);
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Seat 0 moves first; pawns not placed wait in their bases, except that seat 0's unplaced pawns
// stand finished on their final squares so that they offer no move.
MatchModel Build(const Case& c) {
  // Seat 0 is given as the first to move, and every operation in the table relies on that.
  MatchModel m(c.variant, c.seats, 0);
  for (int p = 0; p < model::kPawns; ++p) {
    // A pawn listed with position -1 counts as placed and stays in its base, where it can still
    // leave on a six. Only pawns of seat 0 that are not listed at all go to the final square.
    bool placed = false;
    for (auto& put : c.position) placed = placed || (put.seat == 0 && put.pawn == p);
    if (!placed) m.Place(0, p, model::kPathLength - 1);
  }
  for (auto& put : c.position) {
    m.Place(put.seat, put.pawn, put.pos);
    // The partner must already stand on the square, so it has to come earlier in the case's list.
    if (put.joinWith >= 0) m.Join(put.seat, put.pawn, put.joinWith);
  }
  if (c.unlocked) m.SetCanEnterHome(0, true);
  // The count is set by hand and does not follow from the pawns put on their final squares. A case
  // about the fourth pawn home therefore says 3 itself.
  m.SetFinishedPawns(0, c.finishedPawns);
  // Comes last because starting the match already looks at the position and may lift the home
  // locks when nobody can move. Its events are dropped and are not part of `expected`.
  m.Start();
  return m;
}

TEST(RulesTable, OperationsGiveTheseEvents) {
  // Always used through `at` for the other seats, so their pawns share this board square with seat
  // 0's pawn at route index 14.
  const int S1 = 14;  // a plain track square 14 squares after seat 0's start
  // A joint moves each member by half the roll: 4 takes both from 10 to 12, and 3 moves nothing.
  // Index 50 is the last before the home column, so a locked pawn on 48 may use a 2 but not a 4,
  // and 56 is the final square. Captures are reported with the pawn placed last coming first, as
  // in "captured 2:1, captured 2:0". The order of events is part of what is tested, and a case
  // with no expected events passes only if every operation without "~" is refused.
  const std::vector<Case> cases = {
      {"a single pawn captures a lone pawn and rolls again", Variant::Classic, 4,
       {{0, 0, 10}, {1, 0, at(1, 4, S1)}}, {"roll 4", "move 0"},
       {"rolled 0 4", "moved 0:0 10->14", "captured 1:0", "extra 0"}},
      {"two pawns of one colour are safe in Classic", Variant::Classic, 4,
       {{0, 0, 10}, {1, 0, at(1, 4, S1)}, {1, 1, at(1, 4, S1)}}, {"roll 4", "move 0"},
       {"rolled 0 4", "moved 0:0 10->14", "turn 0->1"}},
      {"nobody is captured on a star", Variant::Classic, 4, {{0, 0, 5}, {1, 0, at(1, 4, 8)}}, {"roll 3", "move 0"},
       {"rolled 0 3", "moved 0:0 5->8", "turn 0->1"}},
      {"nobody is captured on a start square", Variant::Classic, 4, {{0, 0, -1}, {3, 0, at(3, 4, 0)}},
       {"roll 6", "move 0"}, {"rolled 0 6", "moved 0:0 -1->0", "extra 0"}},
      {"a lone candidate is the pawn to move", Variant::Classic, 2, {{0, 0, 20}}, {"roll 2", "lone"},
       {"rolled 0 2", "moved 0:0 20->22", "turn 0->1"}},
      {"a roll with nothing to move passes the turn, a six too", Variant::Classic, 2, {{0, 0, 53}}, {"roll 6"},
       {"rolled 0 6", "turn 0->1"}},
      {"the third six forfeits the turn", Variant::Classic, 2, {{0, 0, 10}},
       {"~roll 6", "~move 0", "~roll 6", "~move 0", "roll 6"}, {"rolled 0 6", "turn 0->1"}},
      {"a non-six in between starts the count of sixes again", Variant::Classic, 2, {{0, 0, 1}, {1, 0, at(1, 2, 9)}},
       {"~roll 6", "~move 0", "roll 2", "move 0", "~roll 6", "~move 0", "roll 6"},
       {"rolled 0 2", "moved 0:0 7->9", "captured 1:0", "extra 0", "rolled 0 6"}},
      {"a single pawn joins its own in Master", Variant::Master, 4, {{0, 0, 10}, {0, 1, 7}}, {"roll 3", "move 1"},
       {"rolled 0 3", "moved 0:1 7->10", "joined 0:0+1", "turn 0->1"}},
      {"no joint in Classic", Variant::Classic, 4, {{0, 0, 10}, {0, 1, 7}}, {"roll 3", "move 1"},
       {"rolled 0 3", "moved 0:1 7->10", "turn 0->1"}},
      {"a joint moves half the roll through its second member", Variant::Master, 4, {{0, 0, 10}, {0, 1, 10, 0}},
       {"roll 4", "lone"}, {"rolled 0 4", "moved 0:0 10->12", "moved 0:1 10->12", "turn 0->1"}},
      {"a joint does not move on an odd roll", Variant::Master, 4, {{0, 0, 10}, {0, 1, 10, 0}}, {"roll 3"},
       {"rolled 0 3", "turn 0->1"}},
      {"a joint splits on a star", Variant::Master, 4, {{0, 0, 6}, {0, 1, 6, 0}}, {"roll 4", "lone"},
       {"rolled 0 4", "moved 0:0 6->8", "moved 0:1 6->8", "split 0:1+0", "turn 0->1"}},
      {"a joint captures another colour's joint and lifts the home lock", Variant::Master, 4,
       {{0, 0, 10}, {0, 1, 10, 0}, {2, 0, at(2, 4, 12)}, {2, 1, at(2, 4, 12), 0}}, {"roll 4", "lone"},
       {"rolled 0 4", "moved 0:0 10->12", "moved 0:1 10->12", "captured 2:1", "captured 2:0", "unlocked 0",
        "extra 0"}},
      {"a single pawn may not land on another colour's joint", Variant::Master, 4,
       {{0, 0, 10}, {2, 0, at(2, 4, 12)}, {2, 1, at(2, 4, 12), 0}}, {"roll 2"}, {"rolled 0 2", "turn 0->1"}},
      {"a joint blocks the way past it", Variant::Master, 4,
       {{0, 0, 10}, {2, 0, at(2, 4, 12)}, {2, 1, at(2, 4, 12), 0}}, {"roll 5"}, {"rolled 0 5", "turn 0->1"}},
      {"every other colour on the square is captured in Master", Variant::Master, 4,
       {{0, 0, 10}, {1, 0, at(1, 4, S1)}, {2, 0, at(2, 4, S1)}}, {"roll 4", "move 0"},
       {"rolled 0 4", "moved 0:0 10->14", "captured 2:0", "captured 1:0", "unlocked 0", "extra 0"}},
      {"the home column is locked until a capture", Variant::Master, 2, {{0, 0, 48}}, {"roll 4"},
       {"rolled 0 4", "turn 0->1"}},
      {"short of the home column a locked pawn still moves", Variant::Quick, 2, {{0, 0, 48}}, {"roll 2", "move 0"},
       {"rolled 0 2", "moved 0:0 48->50", "turn 0->1"}},
      {"a pawn home earns another roll", Variant::Classic, 2, {{0, 0, 53}, {0, 1, 20}}, {"roll 3", "move 0"},
       {"rolled 0 3", "moved 0:0 53->56", "home 0:0", "extra 0"}, false, 2},
      {"the fourth pawn home finishes Classic, and the last seat takes the last place", Variant::Classic, 2,
       {{0, 0, 53}}, {"roll 3", "move 0"},
       {"rolled 0 3", "moved 0:0 53->56", "home 0:0", "finished 0 1", "finished 1 2", "over"}, false, 3},
      {"the first pawn home finishes Quick", Variant::Quick, 4, {{0, 0, 53}, {0, 1, 3}, {0, 2, 4}, {0, 3, 5}},
       {"roll 3", "move 0"}, {"rolled 0 3", "moved 0:0 53->56", "home 0:0", "finished 0 1", "turn 0->1"}, true},
      {"a joint home counts both pawns and finishes Master", Variant::Master, 4, {{0, 0, 54}, {0, 1, 54, 0}},
       {"roll 4", "lone"},
       {"rolled 0 4", "moved 0:0 54->56", "moved 0:1 54->56", "split 0:1+0", "home 0:1", "home 0:0", "finished 0 1",
        "turn 0->1"},
       true, 2},
      {"a seat that leaves loses its pawns and the turn", Variant::Classic, 4, {{0, 0, 20}}, {"leave 0"},
       {"left 0", "turn 0->1"}},
      {"the last seat left in play wins when the other leaves", Variant::Classic, 2, {{0, 0, 20}}, {"leave 1"},
       {"left 1", "finished 0 1", "over"}},
      {"a clock run-out passes the turn, also with a move pending", Variant::Classic, 4, {{0, 0, 20}, {0, 1, 30}},
       {"~roll 3", "timeout"}, {"turn 0->1"}},
      {"a removed pawn goes back to its base and the turn stays", Variant::Classic, 4, {{0, 0, 20}, {1, 0, 5}},
       {"remove 1 0", "remove 0 0", "roll 6", "move 0"},
       {"removed 1:0", "removed 0:0", "rolled 0 6", "moved 0:0 -1->0", "extra 0"}},
      {"a removed joint member takes its partner along", Variant::Master, 4, {{0, 0, 10}, {0, 1, 10, 0}},
       {"remove 0 1", "roll 3"}, {"removed 0:1", "removed 0:0", "rolled 0 3", "turn 0->1"}},
      {"a removal is refused for a pawn at home or in its base, and between a roll and its move", Variant::Classic,
       4, {{0, 0, 20}, {0, 1, -1}}, {"remove 0 2", "remove 0 1", "remove 2 0", "remove 5 0", "~roll 3", "remove 0 0"},
       {}},
      {"a turn end from another seat is refused", Variant::Classic, 4, {{0, 0, 20}}, {"end 2"}, {}},
      {"a roll out of range is refused", Variant::Classic, 4, {{0, 0, 20}}, {"roll 7"}, {}},
      {"a move before the roll is refused", Variant::Classic, 4, {{0, 0, 20}}, {"move 0"}, {}},
      {"a move of a pawn that cannot move is refused", Variant::Classic, 4, {{0, 0, 20}, {0, 1, -1}},
       {"~roll 3", "move 1"}, {}},
      {"a bot prefers bringing a pawn home", Variant::Classic, 4, {{0, 0, 52}, {0, 1, 20}}, {"roll 4", "bot"},
       {"rolled 0 4", "moved 0:0 52->56", "home 0:0", "extra 0"}, false, 2},
      {"a bot prefers a capture to a plain move", Variant::Classic, 4,
       {{0, 0, 20}, {0, 1, 10}, {1, 0, at(1, 4, S1)}}, {"roll 4", "bot"},
       {"rolled 0 4", "moved 0:1 10->14", "captured 1:0", "extra 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for every case, so nothing carries over, neither the turn nor the count of
    // sixes.
    MatchModel m = Build(c);
    std::vector<std::string> seen;
    // Operations marked "~" are applied like the others and only their events are left out.
    // Refused ones add nothing either, so they can stand between accepted ones, as in the removal
    // cases.
    for (auto& op : c.ops)
      if (auto events = Apply(m, op); op[0] != '~' && !events.empty()) seen.push_back(events);
    // Both sides are flattened into one text, so it does not matter which operation an event came
    // from, only the sequence. It also makes a failure readable as two lines.
    EXPECT_EQ(Join(seen), Join(c.expected)) << c.name;
  }
}

TEST(RulesTable, NobodyAbleToMoveLiftsEveryHomeLock) {
  // Every pawn waits just before a locked home column and nobody is left to capture.
  MatchModel m(Variant::Master, 2, 0);
  // From 50 the rolls 1 to 6 lead to 51 to 56, all inside the home column, so while it is locked
  // no roll moves any pawn.
  for (int s = 0; s < 2; ++s)
    for (int p = 0; p < model::kPawns; ++p) m.Place(s, p, 50);
  auto start = m.Start();
  // Asserted before the elements are read, since indexing a shorter list would be undefined.
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(model::Describe(start[0]), "turn -1->0");
  // Here -1 stands for all seats at once, where a capture reports the single seat that earned it,
  // as in "unlocked 0".
  EXPECT_EQ(model::Describe(start[1]), "unlocked -1");
  EXPECT_TRUE(m.seat(0).canEnterHome);
  EXPECT_TRUE(m.seat(1).canEnterHome);
  // 50 + 6 = 56, the final square: the lifted lock really changes which moves are possible, not
  // only the flag.
  EXPECT_EQ(m.Destination(0, 3, 6), 56);

  // With one move left to anybody the locks stay.
  MatchModel k(Variant::Master, 2, 0);
  for (int s = 0; s < 2; ++s)
    for (int p = 0; p < model::kPawns; ++p) k.Place(s, p, 50);
  // Moves one pawn of seat 1 back to 20, where any roll can move it. Seat 0 has the turn and is
  // still stuck, so the check has to look at every seat and not just the current one.
  k.Place(1, 0, 20);
  // The one event is the start of the turn; an unlocking would be a second.
  EXPECT_EQ(k.Start().size(), 1u);
  EXPECT_FALSE(k.seat(0).canEnterHome);
}

// Four refusals for different reasons: a move before the roll, a turn end for a seat that is not
// current, a roll below 1 and a seat that does not exist. Phase and current seat are checked
// afterwards because an empty event list alone would not show a silent change.
TEST(RulesTable, ARefusedOperationChangesNothing) {
  MatchModel m(Variant::Master, 4, 1);
  m.Start();
  ASSERT_EQ(m.current(), 1);
  EXPECT_TRUE(m.Move(0).empty());
  EXPECT_TRUE(m.EndTurn(0).empty());
  EXPECT_TRUE(m.Roll(0).empty());
  EXPECT_TRUE(m.Leave(7).empty());
  EXPECT_EQ(m.phase(), model::Phase::AwaitRoll);
  EXPECT_EQ(m.current(), 1);
  // The model still accepts a valid roll after the refusals, so they left it usable.
  EXPECT_FALSE(m.Roll(6).empty());
  EXPECT_EQ(m.movable(), (std::vector<int>{0, 1, 2, 3})) << "every base pawn may leave on a six";
  // Nothing has been moved since the six, so the model is waiting for a move and a second roll
  // must not replace the first.
  EXPECT_TRUE(m.Roll(6).empty()) << "a roll while a move is awaited";
}

// Two players sit across from each other, so seat 1 takes colour 2. With three, the seats go round
// in order and colour 2 belongs to seat 2.
TEST(RulesTable, SeatsSitOnTheirColoursAcrossOrAround) {
  MatchModel two(Variant::Classic, 2, 0);
  EXPECT_EQ(two.seat(1).colour, 2);
  MatchModel three(Variant::Classic, 3, 0);
  EXPECT_EQ(three.seat(2).colour, 2);
  MatchModel four(Variant::Classic, 4, 9);
  EXPECT_EQ(four.current(), 0) << "a first seat out of range falls back to the first";
  // Route index 0 is the start square of the seat's colour and the last index its final square.
  // With four seats, seat 3 has colour 3, so the same number serves as seat and as colour here.
  four.Place(3, 0, 0);
  EXPECT_EQ(four.squareOf(3, 0), model::StartSquare(3));
  four.Place(3, 0, model::kPathLength - 1);
  EXPECT_EQ(four.squareOf(3, 0), model::FinalSquare(3));
}

}  // namespace
