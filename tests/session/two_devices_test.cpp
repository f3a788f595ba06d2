// Two devices' sessions over one room, played as the match screen plays them: the seat shown
// moves on when a turn end is taken (or when this device ends its own or a bot's turn), and
// every device plays the bot's turns by itself from the shared values. Seats _BOT0 (0), alice
// (1) and bob (2).
#include <gtest/gtest.h>

#include <memory>

#include "session/MatchSession.h"

namespace {

using session::Code;
using session::MatchSession;
using session::Payload;
using session::Verdict;

struct Screen : session::Progress {
  int seat = 1;
  bool begun() const override { return true; }
  bool ended() const override { return false; }
  int shownSeat() const override { return seat; }
  bool walking() const override { return false; }
};

struct Device {
  int local;
  Screen screen;
  MatchSession session;
  std::vector<session::Decision> refused;
  explicit Device(int seat)
      : local(seat),
        session(model::Variant::Classic, {{"_BOT0", true, 0}, {"alice", false, 1}, {"bob", false, 2}}, 1, seat, &screen) {
    session.Start();
  }
  const model::MatchModel& m() const { return session.model(); }
  void take(const session::WireEvent& e, int sender) {
    auto d = session.Receive(e.code, e.payload, sender);
    if (d.outcome.verdict == Verdict::Refused) refused.push_back(d);
    while (auto next = session.Next()) {
      if (next->outcome.verdict == Verdict::Refused) refused.push_back(*next);
      for (auto& show : next->shows)
        if (show.kind == session::Show::Kind::TurnEnd) screen.seat = m().current();
    }
  }
};

struct Room {
  Device alice{1}, bob{2};
  Device& other(Device& d) { return &d == &alice ? bob : alice; }
  void send(Device& from, const session::RoomEvent& e) { other(from).take(session::Encode(e), from.local); }
  // The device plays its own seat's turn (or the bot's, which both play alike) with `value`:
  // the roll, the bot's choice of move, and the turn end once the turn has passed.
  void play(Device& d, int value) {
    const int seat = d.m().current();
    const bool own = seat == d.local;
    ASSERT_EQ(d.screen.seat, seat);
    ASSERT_FALSE(d.session.Roll(seat, value).empty());
    if (own) send(d, session::Roll{value, seat});
    if (d.m().phase() == model::Phase::AwaitMove && d.m().current() == seat) {
      int pawn = d.m().botChoice();
      ASSERT_FALSE(d.session.Move(seat, pawn).empty());
      if (own) send(d, session::Move{pawn, seat, value});
    }
    if (d.m().current() != seat) {
      if (own) send(d, session::TurnEnd{seat});
      d.screen.seat = d.m().current();
    }
  }
  void expectSameBoard() {
    ASSERT_EQ(alice.m().current(), bob.m().current());
    for (int s = 0; s < 3; ++s)
      for (int p = 0; p < model::kPawns; ++p) EXPECT_EQ(alice.m().pawn(s, p).position, bob.m().pawn(s, p).position);
  }
};

TEST(TwoDevices, AForgedTurnEndIsRefusedAndBothFollowTheClockRunOut) {
  Room room;
  // Bob says his turn is over while it is alice's.
  room.send(room.bob, session::TurnEnd{2});
  ASSERT_EQ(room.alice.refused.size(), 1u);
  EXPECT_EQ(room.alice.refused[0].outcome.reason, session::Reason::NotItsTurn);
  EXPECT_EQ(room.alice.session.waiting(), 0u);
  // Alice's clock runs out on her device: the turn is bob's on both, and stays his.
  ASSERT_FALSE(room.alice.session.TimeOut(1).empty());
  room.send(room.alice, session::TurnEnd{1});
  room.alice.screen.seat = room.alice.m().current();
  for (auto* d : {&room.alice, &room.bob}) {
    EXPECT_EQ(d->m().current(), 2);
    EXPECT_EQ(d->screen.seat, 2);
  }
  EXPECT_TRUE(room.bob.refused.empty());
  // Bob plays on and both boards stay one.
  room.play(room.bob, 6);
  room.play(room.bob, 2);
  room.expectSameBoard();
  EXPECT_EQ(room.alice.refused.size(), 1u);  // the forged one alone
}

TEST(TwoDevices, AnHonestExchangeKeepsOneBoardAndRefusesNothing) {
  Room room;
  const int values[] = {6, 3, 5, 6, 6, 1, 2, 4, 6, 5, 3, 3, 1, 6, 2, 6, 4, 4, 5, 2, 6, 6, 1, 3, 5, 4, 2, 6};
  int bot = 0;
  for (int v : values) {
    int seat = room.alice.m().current();
    if (room.alice.m().over()) break;
    if (seat == 0) {
      // Both devices play the bot's turn by themselves, from the same shared value.
      room.play(room.alice, v);
      room.play(room.bob, v);
      ++bot;
    } else {
      room.play(seat == 1 ? room.alice : room.bob, v);
    }
    if (HasFatalFailure()) return;
    room.expectSameBoard();
    EXPECT_EQ(room.alice.screen.seat, room.bob.screen.seat);
  }
  EXPECT_GT(bot, 0);
  EXPECT_TRUE(room.alice.refused.empty());
  EXPECT_TRUE(room.bob.refused.empty());
}

TEST(TwoDevices, ReadinessCountsEachSeatedMemberOnce) {
  MatchSession s(model::Variant::Quick, {{"_BOT0", true, 0}, {"alice", false, 1}, {"bob", false, 2}, {"carol", false, 0}},
                 0, 1);
  EXPECT_EQ(s.ReadySeats({}), 2);         // alice herself and the bot
  EXPECT_EQ(s.ReadySeats({2, 9, 1}), 3);  // bob; a stranger and alice's own number count nothing
  s.BindMember(3, 2);                     // the room says member 2 is carol after all
  EXPECT_EQ(s.ReadySeats({2}), 3);
  EXPECT_EQ(s.SeatOfMember(2), 3);
  EXPECT_EQ(s.SeatOfMember(1), -1);
}

TEST(TwoDevices, BotsTakeTheSharedListsStepByStepOrFixedValuesWithout) {
  MatchSession s(model::Variant::Classic, {{"_BOT0", true, 0}, {"alice", false, 1}}, 0, 1);
  // Without lists every device takes the same fixed rolls and thinking time.
  EXPECT_FALSE(s.hasBotLists());
  for (int step : {0, 4, 5, 11}) {
    EXPECT_EQ(s.BotRoll(step), 1 + (step + 1) % 6) << step;
    EXPECT_FLOAT_EQ(s.BotDelay(step), 2.0f) << step;
  }
  // With them, step k takes the entry after k, around the lists.
  s.SetBotLists({6, 5, 4, 3}, {2.0f, 2.1f, 2.2f, 2.3f});
  ASSERT_TRUE(s.hasBotLists());
  const int rolls[] = {5, 4, 3, 6, 5};
  const float delays[] = {2.1f, 2.2f, 2.3f, 2.0f, 2.1f};
  for (int step = 0; step < 5; ++step) {
    EXPECT_EQ(s.BotRoll(step), rolls[step]) << step;
    EXPECT_FLOAT_EQ(s.BotDelay(step), delays[step]) << step;
  }
}

TEST(TwoDevices, AFullInboxRefusesMoreButNeverALeave) {
  MatchSession s(model::Variant::Classic, {{"alice", false, 1}, {"bob", false, 2}}, 0, 0);  // not begun: all waits
  for (size_t i = 0; i < MatchSession::kMostWaiting; ++i)
    ASSERT_EQ(s.Receive(session::Wire(Code::DiceRoll), Payload("3;1"), 2).outcome.verdict, Verdict::Waits);
  EXPECT_EQ(s.Receive(session::Wire(Code::DiceRoll), Payload("3;1"), 2).outcome.reason, session::Reason::InboxFull);
  EXPECT_EQ(s.ReceiveLeave(1).outcome.verdict, Verdict::Waits);
}

}  // namespace
