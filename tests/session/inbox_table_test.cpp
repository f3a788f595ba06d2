// The match session's inbox, event by event: every code of the match with a valid, an early,
// a late, a wrong-sender, a wrong-seat and a never-valid case, each applied, waiting or refused
// for a reason. Two devices' sessions over one room, no engine: seats _BOT0 (0), alice (1, member
// 1) and bob (2, member 2); alice's turn comes first.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "session/MatchSession.h"

namespace {

using session::Code;
using session::Decision;
using session::MatchSession;
using session::Payload;
using session::Reason;
using session::Verdict;

constexpr int kAlice = 1, kBob = 2;  // member numbers, seats alike

struct View : session::Progress {
  bool started = true, over = false, walks = false;
  int seat = 1;
  bool begun() const override { return started; }
  bool ended() const override { return over; }
  int shownSeat() const override { return seat; }
  bool walking() const override { return walks; }
};

struct Device {
  View view;
  std::unique_ptr<MatchSession> session;
  int local;
  Device(int localSeat, int first) : local(localSeat) { reset(first); }
  Device(const Device&) = delete;
  // A new match on this device, not begun yet, whose first turn is `first`'s.
  void reset(int first) {
    std::vector<session::SeatSetup> seats = {{"_BOT0", true, 0}, {"alice", false, kAlice}, {"bob", false, kBob}};
    session = std::make_unique<MatchSession>(model::Variant::Classic, seats, first, local, &view);
    view.seat = first;
  }
  MatchSession& operator*() { return *session; }
  MatchSession* operator->() { return session.get(); }
  // The event as the room delivers it here, and what became of it once the inbox ran.
  Decision take(Code code, Payload payload, int sender) {
    auto d = session->Receive(session::Wire(code), payload, sender);
    if (d.outcome.verdict != Verdict::Waits) return d;
    for (auto& later : session->Pump())
      if (later.arrival == d.arrival) return later;
    return d;
  }
};

// Alice's device and bob's, the match begun on both at alice's turn.
struct Room {
  Device alice{kAlice, 1}, bob{kBob, 1};
  Room() {
    for (auto* d : {&alice, &bob}) (*d)->Start();
  }
};

struct Case {
  const char* name;
  std::function<void(Room&)> before;  // brings bob's device (the receiver) to the case's point
  Code code;
  Payload payload;
  int sender;
  Verdict verdict;
  Reason reason = Reason::None;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void Nothing(Room&) {}
// Bob's device has not begun the match (it still waits for readiness).
void NotBegunHere(Room& r) {
  r.bob.reset(1);
  r.bob.view.started = false;
}
// Alice rolled a six on bob's device: she owes a move.
void AliceRolledSix(Room& r) { ASSERT_EQ(r.bob.take(Code::DiceRoll, "6;1", kAlice).outcome.verdict, Verdict::Applied); }
// Alice's pawn 0 stands on her start square and it is her turn to roll.
void AlicePawnOut(Room& r) { r.bob->position().Place(1, 0, 0); }
// The bot's turn is shown on bob's device (the screen plays it by itself).
void BotsTurn(Room& r) {
  r.bob.reset(0);
  r.bob->Start();
}
// Bob's own turn.
void BobsTurn(Room& r) {
  r.bob.reset(2);
  r.bob->Start();
}
void Walking(Room& r) { r.bob.view.walks = true; }
// Alice has taken her place: her last pawn came home with the move of her roll.
void AlicePlaced(Room& r) {
  auto& m = r.bob->position();
  for (int p = 0; p < 3; ++p) m.Place(1, p, 56);
  m.SetFinishedPawns(1, 3);
  m.Place(1, 3, 52);
  ASSERT_EQ(r.bob.take(Code::DiceRoll, "4;1", kAlice).outcome.verdict, Verdict::Applied);
  ASSERT_EQ(r.bob.take(Code::PawnMove, "3;1;4", kAlice).outcome.verdict, Verdict::Applied);
  ASSERT_EQ(r.bob->model().seat(1).place, 1);
}
void AliceLeft(Room& r) { r.bob->Leave(1); }
void MatchOver(Room& r) {
  r.bob->Leave(1);
  r.bob->Leave(0);
  r.bob.view.over = true;
  ASSERT_TRUE(r.bob->model().over());
}

const Case kCases[] = {
    // DiceRoll "value;seat"
    {"roll valid", Nothing, Code::DiceRoll, "4;1", kAlice, Verdict::Applied},
    {"roll before the match began here", NotBegunHere, Code::DiceRoll, "4;1", kAlice, Verdict::Waits},
    {"roll while the bot's turn is still played here", BotsTurn, Code::DiceRoll, "4;1", kAlice, Verdict::Waits},
    {"roll while a pawn walks", Walking, Code::DiceRoll, "4;1", kAlice, Verdict::Waits},
    {"second roll before the move", AliceRolledSix, Code::DiceRoll, "4;1", kAlice, Verdict::Refused, Reason::AlreadyRolled},
    {"roll on the receiver's own turn", BobsTurn, Code::DiceRoll, "4;1", kAlice, Verdict::Refused, Reason::NotItsTurn},
    {"roll for another seat", Nothing, Code::DiceRoll, "4;2", kAlice, Verdict::Refused, Reason::WrongSender},
    {"roll for the bot", Nothing, Code::DiceRoll, "4;0", kAlice, Verdict::Refused, Reason::WrongSender},
    {"roll for a seat past the match's", Nothing, Code::DiceRoll, "4;3", kAlice, Verdict::Refused, Reason::NoSuchSeat},
    {"roll from a stranger", Nothing, Code::DiceRoll, "4;1", 9, Verdict::Refused, Reason::Stranger},
    {"roll from the receiver's own number", Nothing, Code::DiceRoll, "4;2", kBob, Verdict::Refused, Reason::Stranger},
    {"roll of seven", Nothing, Code::DiceRoll, "7;1", kAlice, Verdict::Refused, Reason::BadPayload},
    {"roll as a number", Nothing, Code::DiceRoll, int64_t(4), kAlice, Verdict::Refused, Reason::BadPayload},
    {"roll with a third field", Nothing, Code::DiceRoll, "4;1;0", kAlice, Verdict::Refused, Reason::BadPayload},
    {"roll after the leave", AliceLeft, Code::DiceRoll, "4;1", kAlice, Verdict::Refused, Reason::SeatOutOfPlay},
    {"roll after the end", MatchOver, Code::DiceRoll, "4;1", kAlice, Verdict::Refused, Reason::MatchOver},
    // PawnMove "pawn;seat;steps"
    {"move valid", AliceRolledSix, Code::PawnMove, "0;1;6", kAlice, Verdict::Applied},
    {"move before the match began here", NotBegunHere, Code::PawnMove, "0;1;6", kAlice, Verdict::Waits},
    {"move while a pawn walks", [](Room& r) { AliceRolledSix(r), Walking(r); }, Code::PawnMove, "0;1;6", kAlice,
     Verdict::Waits},
    {"move without a roll", Nothing, Code::PawnMove, "0;1;6", kAlice, Verdict::Refused, Reason::NotRolled},
    {"move with another value", AliceRolledSix, Code::PawnMove, "0;1;5", kAlice, Verdict::Refused, Reason::WrongSteps},
    {"move out of the base with a four",
     [](Room& r) {
       AlicePawnOut(r);
       ASSERT_EQ(r.bob.take(Code::DiceRoll, "4;1", kAlice).outcome.verdict, Verdict::Applied);
     },
     Code::PawnMove, "1;1;4", kAlice, Verdict::Refused, Reason::MoveNotAllowed},
    {"move on another seat's turn", BobsTurn, Code::PawnMove, "0;1;6", kAlice, Verdict::Refused, Reason::NotItsTurn},
    {"move for another seat", AliceRolledSix, Code::PawnMove, "0;2;6", kAlice, Verdict::Refused, Reason::WrongSender},
    {"move of pawn four", AliceRolledSix, Code::PawnMove, "4;1;6", kAlice, Verdict::Refused, Reason::BadPayload},
    {"move after the end", MatchOver, Code::PawnMove, "0;1;6", kAlice, Verdict::Refused, Reason::MatchOver},
    // PawnRemove "seat;pawn"
    {"removal valid", AlicePawnOut, Code::PawnRemove, "1;0", kAlice, Verdict::Applied},
    {"removal between a roll and its move", AliceRolledSix, Code::PawnRemove, "1;0", kAlice, Verdict::Waits},
    {"removal of a pawn in its base", Nothing, Code::PawnRemove, "1;0", kAlice, Verdict::Refused, Reason::CannotRemove},
    {"removal of another seat's pawn", AlicePawnOut, Code::PawnRemove, "2;0", kAlice, Verdict::Refused,
     Reason::WrongSender},
    {"removal as text of one field", Nothing, Code::PawnRemove, "1", kAlice, Verdict::Refused, Reason::BadPayload},
    // NextPlayerTurn int seat
    {"turn end valid (the sender's clock ran out)", Nothing, Code::NextPlayerTurn, int64_t(1), kAlice, Verdict::Applied},
    {"turn end before the match began here", NotBegunHere, Code::NextPlayerTurn, int64_t(1), kAlice, Verdict::Waits},
    {"turn end while a pawn walks", Walking, Code::NextPlayerTurn, int64_t(1), kAlice, Verdict::Waits},
    {"turn end while the bot's turn is played here", BotsTurn, Code::NextPlayerTurn, int64_t(1), kAlice, Verdict::Waits},
    {"turn end on the receiver's own turn", BobsTurn, Code::NextPlayerTurn, int64_t(1), kAlice, Verdict::Refused,
     Reason::NotItsTurn},
    {"turn end for another seat", Nothing, Code::NextPlayerTurn, int64_t(2), kAlice, Verdict::Refused,
     Reason::WrongSender},
    {"turn end for a seat past the match's", Nothing, Code::NextPlayerTurn, int64_t(3), kAlice, Verdict::Refused,
     Reason::NoSuchSeat},
    {"turn end as text", Nothing, Code::NextPlayerTurn, "1", kAlice, Verdict::Refused, Reason::BadPayload},
    {"turn end of seat -1", Nothing, Code::NextPlayerTurn, int64_t(-1), kAlice, Verdict::Refused, Reason::BadPayload},
    {"turn end after the leave", AliceLeft, Code::NextPlayerTurn, int64_t(1), kAlice, Verdict::Refused,
     Reason::SeatOutOfPlay},
    {"turn end after the end", MatchOver, Code::NextPlayerTurn, int64_t(1), kAlice, Verdict::Refused, Reason::MatchOver},
    // FinishedGame "nickname"
    {"finish valid", AlicePlaced, Code::FinishedGame, "alice", kAlice, Verdict::Applied},
    {"finish while its move still walks", [](Room& r) { AlicePlaced(r), Walking(r); }, Code::FinishedGame, "alice",
     kAlice, Verdict::Waits},
    {"finish while the bot's turn is played here", BotsTurn, Code::FinishedGame, "alice", kAlice, Verdict::Waits},
    {"finish the model has not decided", Nothing, Code::FinishedGame, "alice", kAlice, Verdict::Refused,
     Reason::NotDecided},
    {"finish of another seat", AlicePlaced, Code::FinishedGame, "bob", kAlice, Verdict::Refused, Reason::WrongSender},
    {"finish of the bot", Nothing, Code::FinishedGame, "_BOT0", kAlice, Verdict::Refused, Reason::WrongSender},
    {"finish after the leave", AliceLeft, Code::FinishedGame, "alice", kAlice, Verdict::Refused, Reason::SeatOutOfPlay},
    {"finish as a number", Nothing, Code::FinishedGame, int64_t(5), kAlice, Verdict::Refused, Reason::BadPayload},
    // Chat lines, emojis, friend requests: no point of the match, applied at once.
    {"chat valid", Nothing, Code::SendChatMessage, ";D;alice", kAlice, Verdict::Applied},
    {"chat during a walk", Walking, Code::SendChatMessage, "Hi;alice", kAlice, Verdict::Applied},
    {"chat in another's name", Nothing, Code::SendChatMessage, "Hi;bob", kAlice, Verdict::Refused, Reason::WrongSender},
    {"chat without nickname", Nothing, Code::SendChatMessage, "Hi", kAlice, Verdict::Refused, Reason::BadPayload},
    {"emoji valid", Nothing, Code::SendChatEmojiMessage, "37;alice", kAlice, Verdict::Applied},
    {"emoji of no number", Nothing, Code::SendChatEmojiMessage, "x1;alice", kAlice, Verdict::Refused, Reason::BadPayload},
    {"emoji from a stranger", Nothing, Code::SendChatEmojiMessage, "3;alice", 9, Verdict::Refused, Reason::Stranger},
    {"friend request valid", Nothing, Code::AddFriend, "alice;Alice A;bob", kAlice, Verdict::Applied},
    {"friend request of two fields", Nothing, Code::AddFriend, "alice;bob", kAlice, Verdict::Refused, Reason::BadPayload},
    {"friend request in another's name", Nothing, Code::AddFriend, "carol;Carol;bob", kAlice, Verdict::Refused,
     Reason::WrongSender},
    // The menu's events are the online hub's, not the match's.
    {"readiness", Nothing, Code::ReadyToPlay, int64_t(0), kAlice, Verdict::Refused, Reason::NotMatchEvent},
    {"start", Nothing, Code::StartGame, std::monostate{}, kAlice, Verdict::Refused, Reason::NotMatchEvent},
};

class Inbox : public ::testing::TestWithParam<Case> {};

TEST_P(Inbox, DecidesEachEvent) {
  const Case& c = GetParam();
  Room room;
  c.before(room);
  if (HasFatalFailure()) return;
  auto d = room.bob.take(c.code, c.payload, c.sender);
  EXPECT_EQ(d.outcome.verdict, c.verdict) << d.outcome.detail;
  EXPECT_EQ(d.outcome.reason, c.reason) << session::ToString(d.outcome.reason) << ": " << d.outcome.detail;
  EXPECT_EQ(d.shows.size(), c.verdict == Verdict::Applied ? 1u : 0u);
  // What waits holds back what comes after it; what is decided leaves nothing behind.
  EXPECT_EQ(room.bob->waiting(), c.verdict == Verdict::Waits ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Events, Inbox, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string s = info.param.name;
  for (auto& ch : s)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
});

}  // namespace
