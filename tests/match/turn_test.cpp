// The turn cycle, the clocks and the room events that drive them.
#include <gtest/gtest.h>

#include "match/ChatWindowController.h"
#include "session/RoomEvents.h"
#include "match/SeatClock.h"
#include "match_rig.h"

namespace matchtest {
namespace {

int Sent(const fake::FakeRealtime& rt, session::Code code) {
  int n = 0;
  for (auto& e : rt.sent) n += e.code == session::Wire(code);
  return n;
}

// Two humans and a bot: sorted _BOT1, alice, bob.
struct ThreeSeats : ::testing::Test {
  Rig rig;
  void SetUp() override {
    rig.Start({"alice", "bob"}, 1, {.type = MyGameType::FourPlayer, .first = 1});
    ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady && rig[1].gui()->AllPlayersReady; }));
  }
  Player& alice() { return rig[0]; }
  Player& bob() { return rig[1]; }
  SeatClock* clock(Player& p, const std::string& id) {
    return p.gui()->playerObjects[size_t(p.seatOf(id))]->timer->GetComponent<SeatClock>();
  }
};

TEST_F(ThreeSeats, ARunOutClockEndsTheTurnOnceAndEveryDeviceFollows) {
  ASSERT_EQ(alice().gui()->currentPlayerIndex, 1);  // alice
  auto* warning = clock(alice(), "alice")->audioSources[0];
  rig.Run(14.5f);
  EXPECT_EQ(warning->playCount(), 0);
  rig.Run(1.0f);  // three quarters of 20 s have gone
  EXPECT_EQ(warning->playCount(), 1);
  rig.Run(5.0f);
  EXPECT_EQ(Sent(*alice().realtime, session::Code::NextPlayerTurn), 1);
  EXPECT_EQ(alice().realtime->sent.back().content, 1);
  // bob's own clock does not end alice's turn: bob's device only follows the event.
  EXPECT_EQ(Sent(*bob().realtime, session::Code::NextPlayerTurn), 0);
  rig.Run(0.1f);
  for (auto* p : {&alice(), &bob()}) EXPECT_EQ(p->gui()->currentPlayerIndex, 2) << p->id;
  EXPECT_EQ(bob().board.count("my"), 1);
  EXPECT_EQ(alice().board.count("opponent"), 1);
  // bob lets his clock run out too; the bot's turn follows on both devices without an event.
  rig.Run(20.2f);
  for (auto* p : {&alice(), &bob()}) {
    EXPECT_EQ(p->gui()->currentPlayerIndex, 0) << p->id;
    EXPECT_EQ(p->board.count("bot"), 1) << p->id;
  }
  // The bot's turn ends on every device by itself (the board calls SendFinishTurn).
  for (auto* p : {&alice(), &bob()}) {
    p->modelEndsCurrentTurn();
    eng::DeviceScope scope(*p->device);
    p->gui()->SendFinishTurn();
  }
  for (auto* p : {&alice(), &bob()}) EXPECT_EQ(p->gui()->currentPlayerIndex, 1) << p->id;
  // A warning sounds once per seat and match.
  rig.Run(19.0f);
  EXPECT_EQ(warning->playCount(), 1);
}

TEST_F(ThreeSeats, ASecondRollRestartsTheClockWithoutPassingTheTurn) {
  rig.Run(12.f);
  auto* c = clock(alice(), "alice");
  EXPECT_LT(c->timer->fillAmount, 0.5f);
  {
    eng::DeviceScope scope(*alice().device);
    alice().gui()->PauseTimers();
    rig.Run(10.f);
    EXPECT_TRUE(c->paused);
    alice().gui()->restartTimer();
  }
  EXPECT_FLOAT_EQ(c->timer->fillAmount, 1.f);
  rig.Run(19.f);
  EXPECT_EQ(alice().gui()->currentPlayerIndex, 1);
  EXPECT_EQ(Sent(*alice().realtime, session::Code::NextPlayerTurn), 0);
}

// Events a member may not send, or that do not have the expected shape: each is ignored.
struct BadEvent {
  const char* what;
  session::Code code;
  nlohmann::json content;
  bool fromStranger;  // sent by a member with no seat instead of bob
  session::Reason reason;
};

// gtest finds this by argument lookup, so it must stay in the namespace of `BadEvent`. Failures
// then print the description instead of raw bytes.
void PrintTo(const BadEvent& e, std::ostream* os) { *os << e.what; }

// `ThreeSeats` is already a `Test`, so only the parameter interface is added. `TestWithParam`
// would bring in a second `Test` base.
class IgnoredEvents : public ThreeSeats, public ::testing::WithParamInterface<BadEvent> {};

TEST_P(IgnoredEvents, ChangeNothing) {
  const auto& e = GetParam();
  int sender = bob().realtime->actor;
  if (e.fromStranger) sender = 99;
  rig.room.Deliver(session::Wire(e.code), e.content, sender);
  rig.Run(0.1f);
  auto* gui = alice().gui();
  EXPECT_EQ(gui->currentPlayerIndex, 1);
  EXPECT_EQ(gui->ActivePlayersInRoom, 3);
  EXPECT_TRUE(gui->playersFinished.empty());
  EXPECT_FALSE(gui->PlayersChatBubbles[0]->Find("Body")->activeSelf());
  for (int s = 1; s < 4; ++s) EXPECT_FALSE(gui->PlayersChatBubbles[size_t(s)]->Find("Body")->activeSelf());
  ASSERT_EQ(alice().refused.size(), 1u) << e.what;
  EXPECT_EQ(alice().refused[0].first, session::Wire(e.code));
  EXPECT_EQ(alice().refused[0].second, e.reason) << session::ToString(alice().refused[0].second);
}

INSTANTIATE_TEST_SUITE_P(
    Events, IgnoredEvents,
    ::testing::Values(
        BadEvent{"bob ends alice's turn", session::Code::NextPlayerTurn, 1, false, session::Reason::WrongSender},
        BadEvent{"a stranger ends alice's turn", session::Code::NextPlayerTurn, 1, true, session::Reason::Stranger},
        BadEvent{"turn end as text", session::Code::NextPlayerTurn, "1", false, session::Reason::BadPayload},
        BadEvent{"turn end of no seat", session::Code::NextPlayerTurn, 7, false, session::Reason::BadPayload},
        BadEvent{"negative seat", session::Code::NextPlayerTurn, -1, false, session::Reason::BadPayload},
        BadEvent{"bob finishes alice", session::Code::FinishedGame, "alice", false, session::Reason::WrongSender},
        BadEvent{"a stranger finishes bob", session::Code::FinishedGame, "bob", true, session::Reason::Stranger},
        BadEvent{"bob finishes the bot", session::Code::FinishedGame, "_BOT1", false, session::Reason::WrongSender},
        BadEvent{"finish without text", session::Code::FinishedGame, 5, false, session::Reason::BadPayload},
        BadEvent{"chat without nickname", session::Code::SendChatMessage, "Hello", false, session::Reason::BadPayload},
        BadEvent{"chat in alice's name", session::Code::SendChatMessage, "Hello;alice", false, session::Reason::WrongSender},
        BadEvent{"chat from a stranger", session::Code::SendChatMessage, "Hello;bob", true, session::Reason::Stranger},
        BadEvent{"chat as a number", session::Code::SendChatMessage, 3, false, session::Reason::BadPayload},
        BadEvent{"emoji that is no number", session::Code::SendChatEmojiMessage, "x1;bob", false, session::Reason::BadPayload},
        BadEvent{"emoji past the last", session::Code::SendChatEmojiMessage, "72;bob", false, session::Reason::BadPayload},
        BadEvent{"negative emoji", session::Code::SendChatEmojiMessage, "-1;bob", false, session::Reason::BadPayload},
        BadEvent{"friend request of two fields", session::Code::AddFriend, "bob;alice", false, session::Reason::BadPayload},
        BadEvent{"friend request in carol's name", session::Code::AddFriend, "carol;Carol;alice", false,
                 session::Reason::WrongSender}),
    [](const auto& info) {
      std::string s = info.param.what;
      for (auto& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST_F(ThreeSeats, ATurnEndForASeatThatIsNotCurrentIsRefusedNotKeptForItsTurn) {
  // bob says his turn is over while it is alice's.
  rig.room.Deliver(session::Wire(session::Code::NextPlayerTurn), 2, bob().realtime->actor);
  rig.Run(0.1f);
  EXPECT_EQ(alice().gui()->currentPlayerIndex, 1);
  // Alice's clock runs out: the turn is bob's on both devices, and stays his until his own clock
  // runs out (the forged turn end did not wait for his turn to end it at once).
  rig.Run(20.5f);
  for (auto* p : {&alice(), &bob()}) EXPECT_EQ(p->gui()->currentPlayerIndex, 2) << p->id;
  rig.Run(10.f);
  for (auto* p : {&alice(), &bob()}) EXPECT_EQ(p->gui()->currentPlayerIndex, 2) << p->id;
}

TEST_F(ThreeSeats, ChatLinesShowWholeInTheSendersBubble) {
  // ";D" holds the separator itself.
  for (std::string text : {";D", "Hi", "O'RLY?!"}) {
    {
      eng::DeviceScope scope(*bob().device);
      bob().gui()->ChatWindow->SetActive(true);
      bob().device->FindObjectOfType<ChatWindowController>()->SendMessageEvent(text);
      EXPECT_FALSE(bob().gui()->ChatWindow->activeSelf());
      EXPECT_EQ(bob().gui()->ChatButton->Find("Text")->GetComponent<eng::Text>()->text, "CHAT");
      // Checked before the rig runs on: bob's own bubble, index 0 on his device, shows the line at
      // once without waiting for the room.
      EXPECT_EQ(bob().gui()->PlayersChatBubblesText[0]->GetComponent<eng::Text>()->text, text);
    }
    rig.Run(0.1f);
    auto& seat = *alice().gui()->playerObjects[size_t(alice().seatOf("bob"))];
    EXPECT_TRUE(seat.ChatBubble->Find("Body")->activeSelf());
    EXPECT_TRUE(seat.ChatBubbleText->activeSelf());
    EXPECT_EQ(seat.ChatBubbleText->GetComponent<eng::Text>()->text, text);
  }
  // An emoji replaces the text and restarts the animation; the bubble goes after it.
  rig.Run(1.0f);
  {
    eng::DeviceScope scope(*bob().device);
    bob().device->FindObjectOfType<ChatWindowController>()->SendMessageEventEmoji(37);
  }
  rig.Run(0.1f);
  auto& seat = *alice().gui()->playerObjects[size_t(alice().seatOf("bob"))];
  EXPECT_FALSE(seat.ChatBubbleText->activeSelf());
  EXPECT_TRUE(seat.ChatbubbleImage->activeSelf());
  EXPECT_EQ(seat.ChatbubbleImage->GetComponent<eng::Image>()->sprite, alice().gui()->emojiSprites[37]);
  // The last text began its animation more than a second earlier, so a time below 0.2 s is
  // possible only if the emoji started it anew.
  EXPECT_LT(seat.ChatBubble->GetComponent<eng::Animator>()->stateTime(), 0.2f);
  rig.Run(3.0f);
  EXPECT_FALSE(seat.ChatBubble->Find("Body")->activeSelf());
}

TEST(ChatOffline, ShowsOnlyLocallyAndSendsNothing) {
  Rig rig;
  rig.Start({"alice"}, 1, {.offline = true});
  rig.Run(0.2f);
  eng::DeviceScope scope(*rig[0].device);
  rig[0].gui()->ShowHideChatWindow();
  EXPECT_TRUE(rig[0].gui()->ChatWindow->activeSelf());
  EXPECT_EQ(rig[0].gui()->ChatButton->Find("Text")->GetComponent<eng::Text>()->text, "X");
  ASSERT_TRUE(rig[0].press("Canvas/ChatController/ChatWindow/Texts/ChatText"));  // the first text
  EXPECT_EQ(rig[0].gui()->PlayersChatBubblesText[0]->GetComponent<eng::Text>()->text, "Please don't kill");
  // The log covers the whole match so far, so neither the setup nor the chat line reached the
  // room.
  EXPECT_TRUE(rig.room.log.empty());
}

}  // namespace
}  // namespace matchtest
