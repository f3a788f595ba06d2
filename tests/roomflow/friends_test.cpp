// Friends over the chat service: presence, the private-room invitation (its parser, forged and
// valid ones, the device setting, a match in progress, too few coins, answering while waiting in
// a public room) and the chat connection's reconnect waits.
#include <map>

#include "match/StaticStrings.h"
#include "match/Toast.h"
#include "online/Invitation.h"
#include "friends_fixture.h"
#include "services/backend.h"
#include "services/chat.h"
#include "services/services.h"
#include "match/FriendAcceptance.h"
#include "match/FriendRequestDialog.h"
#include "scenes/menu/MenuScene.h"
#include "social/FriendsMenu.h"
#include "social/RoomInvitationDialog.h"

namespace roomflow {
namespace {

const std::string kDialog = "MenuCanvas/Invitation/InvitationDialog";
const std::string kDialogText = kDialog + "/Panel/Text";

// The accepted shape is four fields split by ";": the marker, the sender's name, a bid the game
// offers and an eight-digit room code. Parse and Compose are checked against the same literal, so
// a change to one side of the format alone fails here.
TEST(InvitationText, OnlyTheExactShapeFromTheGameIsTaken) {
  auto ok = invitation::Parse("INVITE_TO_PLAY_PRIVATE;Ann;2000;12345678");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->senderName, "Ann");
  EXPECT_EQ(ok->bid, 2000);
  EXPECT_EQ(ok->room, "12345678");
  EXPECT_EQ(invitation::Compose("Ann", 2000, "12345678"), "INVITE_TO_PLAY_PRIVATE;Ann;2000;12345678");
  // A ";" in the sender's own name must not shift the fields on the way out.
  EXPECT_TRUE(invitation::Parse(invitation::Compose("A;nn", 500, "00000001")));

  // Each text breaks one rule, and the reason is compared word for word, so rewording a reason in
  // the parser means changing it here too. "-500" and the twenty-digit number, which is too big
  // for 64 bits, both count as "not a number" rather than as a bid not offered. "../12345" has the
  // right length of eight, so only the check for digits can turn it down.
  const std::map<std::string, std::string> forged = {
      {"hello INVITE_TO_PLAY_PRIVATE;Ann;2000;12345678", "marker not first"},
      {"INVITE_TO_PLAY_PRIVATE;Ann;2000", "not four fields"},
      {"INVITE_TO_PLAY_PRIVATE;A;nn;2000;12345678", "not four fields"},
      {"INVITE_TO_PLAY_PRIVATE;Ann;1234;12345678", "not one of the bids"},
      {"INVITE_TO_PLAY_PRIVATE;Ann;-500;12345678", "bid is not a number"},
      {"INVITE_TO_PLAY_PRIVATE;Ann;99999999999999999999;12345678", "bid is not a number"},
      {"INVITE_TO_PLAY_PRIVATE;Ann;2000;1234567", "bad room"},
      {"INVITE_TO_PLAY_PRIVATE;Ann;2000;../12345", "bad room"},
      {"INVITE_TO_PLAY_PRIVATE;;2000;12345678", "bad name"},
      {"INVITE_TO_PLAY_PRIVATE;" + std::string(300, 'x') + ";2000;12345678", "too long"},
  };
  for (auto& [text, reason] : forged) {
    std::string why;
    EXPECT_FALSE(invitation::Parse(text, &why)) << text;
    EXPECT_EQ(why, reason) << text;
  }
}

class Friends : public FriendsFlow {
 protected:
  std::string Status(Dev& of, const std::string& friendId) {
    for (auto& e : of.gm().local.friendsStatuses)
      if (e[0] == friendId) return e[1];
    return "";
  }
  // Ana's private room for 2000 and its code.
  std::string PrivateRoom(Dev& ana) {
    ana.choose(2, 0, 1);
    EXPECT_TRUE(ana.press(kCreate));
    EXPECT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 3));
    return ana.roomName();
  }
  void Invite(Dev& from, Dev& to, const std::string& code) {
    eng::DeviceScope scope(from.d());
    from.hub()->challengeFriend(to.id, std::to_string(from.gm().choice.payoutCoins) + ";" + code);
  }
  // Ana and Ben, friends both ways, on the chat service.
  void Pair(int benCoins = 100000) {
    ana_ = &AddDevice("Ana");
    ben_ = &AddDevice("Ben", benCoins);
    MakeFriends(*ana_, *ben_);
    ConnectChat(*ana_);
    ConnectChat(*ben_);
  }
  Dev* ana_ = nullptr;
  Dev* ben_ = nullptr;
};

TEST_F(Friends, FriendsSeeEachOtherComeAndGo) {
  Pair();
  // "2" is online and "0" offline. The status is read without running any frames, so Pair may
  // return only after both sides have heard of each other.
  EXPECT_EQ(Status(*ana_, ben_->id), "2");
  EXPECT_EQ(Status(*ben_, ana_->id), "2");
  EXPECT_EQ(ana_->gm().local.friendsIDForStatus, std::vector<std::string>{ben_->id});
  {
    eng::DeviceScope scope(ben_->d());
    ben_->hub()->chatClient->Disconnect();
  }
  ASSERT_TRUE(RunUntil([&] { return Status(*ana_, ben_->id) == "0"; }, 3));
  // A user who is nobody's friend is not followed: no status of Cid reaches Ana.
  auto& cid = AddDevice("Cid");
  ConnectChat(cid);
  // Empty rather than "0": Ana must hold no entry for Cid at all, not even an offline one.
  EXPECT_EQ(Status(*ana_, cid.id), "");
}

TEST_F(Friends, AnInvitationFromAFriendOpensTheDialogAndAcceptingJoinsTheRoom) {
  Pair();
  const std::string code = PrivateRoom(*ana_);
  ben_->gm().choice.payoutCoins = 500;
  Invite(*ana_, *ben_, code);
  ASSERT_TRUE(RunUntil([&] { return ben_->active(kDialog); }, 3));
  EXPECT_EQ(ben_->text(kDialogText), "Ana invites you to a private room.");
  EXPECT_EQ(ben_->text(kDialog + "/Panel/BidRow/Bid"), "2 000");
  EXPECT_EQ(ben_->gm().choice.payoutCoins, 500);  // nothing changes before the answer
  ASSERT_TRUE(ben_->press(kDialog + "/Panel/Accept"));
  EXPECT_FALSE(ben_->active(kDialog));
  ASSERT_TRUE(RunUntil([&] { return ben_->roomName() == code && ana_->gm().roster.currentPlayersCount == 2; }, 3));
  EXPECT_EQ(ben_->gm().choice.payoutCoins, 2000);  // the room's own bid
  EXPECT_EQ(ben_->gm().choice.type, MyGameType::Private);
}

// Every case but the last expects silence. The last one sends an ordinary invitation over the same
// path and must open the dialog, which shows that the earlier silence came from the refusals and
// not from a dead connection.
TEST_F(Friends, ForgedOrUnwantedInvitationsShowNothing) {
  Pair();
  auto& cid = AddDevice("Cid");
  ConnectChat(cid);
  const std::string code = PrivateRoom(*ana_);
  // Nothing signals that a message was ignored, so this gives it a full second to arrive before
  // looking.
  auto expectNoDialog = [&](const char* what) {
    Run(1);
    EXPECT_FALSE(ben_->active(kDialog)) << what;
  };
  Invite(cid, *ben_, code);  // a valid text from somebody who is not a friend
  expectNoDialog("not a friend");
  // Ana is a friend and the shape is right, so the bid of 777 is the only ground for refusal.
  SendRaw(*ana_, *ben_, "INVITE_TO_PLAY_PRIVATE;Ana;777;" + code);
  expectNoDialog("bid not offered");
  SendRaw(*ana_, *ben_, "INVITE_TO_PLAY_PRIVATE;Ana;2000;" + code + ";extra");
  expectNoDialog("five fields");
  // Ben has chosen no game in this test, so this is still the value his device started with.
  EXPECT_EQ(ben_->gm().choice.payoutCoins, 15000000);  // untouched by any of them

  // The setting is stored inverted: 1 turns private invitations off and 0 lets them through.
  ben_->d().store().SetInt(StaticStrings::PrivateRoomKey, 1);
  Invite(*ana_, *ben_, code);
  expectNoDialog("switched off");
  ben_->d().store().SetInt(StaticStrings::PrivateRoomKey, 0);

  // The flag is set by hand, with no match scene loaded, and has to be cleared again before the
  // final invitation can succeed.
  ben_->gm().roster.gameSceneStarted = true;  // a match in progress
  Invite(*ana_, *ben_, code);
  expectNoDialog("during a match");
  ben_->gm().roster.gameSceneStarted = false;

  Invite(*ana_, *ben_, code);
  ASSERT_TRUE(RunUntil([&] { return ben_->active(kDialog); }, 3)) << "the same invitation, now wanted";
}

// Ben's 1000 coins cover the public bid of 500 but not Ana's 2000, so the same invitation can be
// tried with both answers while he waits.
TEST_F(Friends, AnsweringWhileWaitingInAPublicRoom) {
  Pair(1000);
  const std::string code = PrivateRoom(*ana_);
  ben_->choose(0);  // 500, which Ben can pay
  ASSERT_TRUE(ben_->play());
  ASSERT_TRUE(RunUntil([&] { return ben_->rt().InRoom(); }, 3));
  const std::string waiting = ben_->roomName();

  // Rejecting keeps Ben where he is.
  Invite(*ana_, *ben_, code);
  ASSERT_TRUE(RunUntil([&] { return ben_->active(kDialog); }, 3));
  ASSERT_TRUE(ben_->press(kDialog + "/Panel/Reject"));
  // A room change would need some frames to show, so time passes before the room name is compared.
  Run(1);
  EXPECT_EQ(ben_->roomName(), waiting);

  // Accepting with 1000 coins for a bid of 2000: the coins dialog, and Ben still waits.
  Invite(*ana_, *ben_, code);
  ASSERT_TRUE(RunUntil([&] { return ben_->active(kDialog); }, 3));
  ASSERT_TRUE(ben_->press(kDialog + "/Panel/Accept"));
  Run(1);
  EXPECT_TRUE(ben_->active(kCoinsDialog));
  // The coins have to be checked before the public room is given up. Otherwise Ben would lose his
  // place for a room he cannot enter.
  EXPECT_EQ(ben_->roomName(), waiting);
}

TEST_F(Friends, AcceptingWhileWaitingLeavesThatRoomForTheInvitedOne) {
  Pair();
  const std::string code = PrivateRoom(*ana_);
  ben_->choose(0);
  ASSERT_TRUE(ben_->play());
  ASSERT_TRUE(RunUntil([&] { return ben_->rt().InRoom(); }, 3));
  Invite(*ana_, *ben_, code);
  ASSERT_TRUE(RunUntil([&] { return ben_->active(kDialog); }, 3));
  ASSERT_TRUE(ben_->press(kDialog + "/Panel/Accept"));
  auto* dialog = ben_->d().FindPath("MenuCanvas/Invitation")->GetComponent<RoomInvitationDialog>();
  EXPECT_TRUE(dialog->leftRoom);
  ASSERT_TRUE(RunUntil([&] { return ben_->roomName() == code; }, 5));
  EXPECT_TRUE(RunUntil([&] { return ana_->gm().roster.currentPlayersCount == 2; }, 3));
  EXPECT_EQ(ben_->bots(), 0);
}

// A chat client that only records connections, so that the waits can be read off the clock.
class RecordingChat : public svc::IChat {
 public:
  std::vector<float> connects;
  // Must be set before the first Connect, because calling an empty std::function throws.
  std::function<float()> clock;
  svc::ChatListener listener;
  svc::ChatState state = svc::ChatState::Uninitialized;
  std::string user;
  void SetListener(svc::ChatListener l) override { listener = std::move(l); }
  // Reports success but stays at Connecting and never tells the listener that it is connected, so
  // each attempt ends only when the test calls Drop.
  bool Connect(const std::string&, const std::string&, const svc::ChatAuthValues& auth) override {
    connects.push_back(clock());
    user = auth.userId;
    state = svc::ChatState::Connecting;
    return true;
  }
  void Service() override {}
  // Changes the state without telling the listener, so a disconnect asked for by the hub is not
  // mistaken for a drop.
  void Disconnect() override { state = svc::ChatState::Disconnected; }
  svc::ChatState State() const override { return state; }
  const std::string& UserId() const override { return user; }
  bool SetOnlineStatus(int) override { return false; }
  bool SetOnlineStatus(int, const std::string&) override { return false; }
  bool AddFriends(const std::vector<std::string>&) override { return false; }
  bool RemoveFriends(const std::vector<std::string>&) override { return false; }
  bool SendPrivateMessage(const std::string&, const std::string&) override { return false; }
  bool Subscribe(const std::vector<std::string>&) override { return false; }
  bool Unsubscribe(const std::vector<std::string>&) override { return false; }
  bool PublishMessage(const std::string&, const std::string&) override { return false; }
  // The state changes first, so a listener that asks for it sees Disconnected. The listener runs
  // inside this call, which is why the test opens the device's scope around it.
  void Drop(const std::string& cause) {
    state = svc::ChatState::Disconnected;
    listener.OnDisconnected(cause);
  }
};

TEST_F(Friends, ReconnectsWaitLongerEachTimeAndStopWhenTheLoginIsRefused) {
  auto& ana = AddDevice("Ana");
  auto chat = std::make_shared<RecordingChat>();
  chat->clock = [this] { return now(); };
  // Replaced before connectToChat, so that even the first connection is recorded.
  svc::DeviceServices(ana.d()).chat = chat;
  {
    eng::DeviceScope scope(ana.d());
    ana.hub()->connectToChat();
  }
  ASSERT_TRUE(RunUntil([&] { return chat->connects.size() == 1; }, 2));
  // Each drop comes right after a connection; the next comes after 1, 2, 4 ... 60, 60 s.
  const std::vector<float> waits = {1, 2, 4, 8, 16, 32, 60, 60};
  for (float wait : waits) {
    const size_t n = chat->connects.size();
    const float dropped = now();
    {
      eng::DeviceScope scope(ana.d());
      chat->Drop("ConnectionClosed");
    }
    // The limit of 70 s leaves room for the longest wait of 60.
    ASSERT_TRUE(RunUntil([&] { return chat->connects.size() == n + 1; }, 70));
    // The tolerance allows for time moving in whole frames, so a connection falls on a frame and
    // not exactly on the second.
    EXPECT_NEAR(chat->connects.back() - dropped, wait, 0.2f);
  }
  {
    eng::DeviceScope scope(ana.d());
    chat->Drop("InvalidToken: Expired");
  }
  // More than twice the longest wait, so a retry still pending would show up.
  Run(130);
  // One first connection and one after each of the eight drops make nine. The refused login adds
  // none.
  EXPECT_EQ(chat->connects.size(), waits.size() + 1);
  EXPECT_TRUE(ana.hub()->chatGaveUp());
}

}  // namespace
}  // namespace roomflow

namespace roomflow {
namespace {

// The match's friend-request dialog on its own, answered against the real backend.
struct RequestDialog {
  FriendRequestDialog* dialog = nullptr;
  eng::GameObject* added = nullptr;
  eng::GameObject* failed = nullptr;
};

RequestDialog MakeRequestDialog(Dev& d) {
  eng::DeviceScope scope(d.d());
  RequestDialog r;
  auto* go = d.d().CreateObject("FriendRequest");
  r.dialog = go->AddComponent<FriendRequestDialog>();
  r.added = d.d().CreateObject("Added");
  r.failed = d.d().CreateObject("Failed");
  r.added->SetActive(false);
  r.failed->SetActive(false);
  r.dialog->addedFriendWindow = r.added;
  r.dialog->addFriendFailedWindow = r.failed;
  return r;
}

class FriendRequests : public FriendsFlow {
 protected:
  // `from` lists `to` on the backend (one way), as sending or accepting a request does.
  void AddOneWay(Dev& from, Dev& to) {
    bool done = false;
    eng::DeviceScope scope(from.d());
    svc::DeviceServices(from.d()).backend->AddFriend(
        {to.id}, [&](const svc::AddFriendResult&) { done = true; }, [](const svc::BackendError& e) { FAIL() << e.errorName; });
    ASSERT_TRUE(RunUntil([&] { return done; }, 3));
  }
  std::vector<std::string> FriendsOf(Dev& d) {
    std::vector<std::string> ids;
    bool done = false;
    eng::DeviceScope scope(d.d());
    svc::DeviceServices(d.d()).backend->GetFriendsList(
        {}, [&](const svc::GetFriendsListResult& r) {
          for (auto& f : r.Friends) ids.push_back(f.FriendAccountId);
          done = true;
        },
        [&](const svc::BackendError&) { done = true; });
    EXPECT_TRUE(RunUntil([&] { return done; }, 3));
    return ids;
  }
};

// The same dialog object is used twice. After a rejection a late accept must do nothing, yet
// showing the dialog again must make accept work again.
TEST_F(FriendRequests, AcceptingMakesTheFriendshipRejectingMakesNone) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  auto r = MakeRequestDialog(ben);
  {
    eng::DeviceScope scope(ben.d());
    r.dialog->showInvitationDialog(ana.id, "Ana", "");
    r.dialog->hideDialog("rejected");
    r.dialog->accept();  // a late press on a dialog already answered
  }
  // Gives a request sent by mistake the time to reach the backend before the friend list is read.
  Run(1);
  EXPECT_TRUE(FriendsOf(ben).empty());
  EXPECT_FALSE(r.added->activeSelf());
  {
    eng::DeviceScope scope(ben.d());
    r.dialog->showInvitationDialog(ana.id, "Ana", "");
    r.dialog->accept();
  }
  ASSERT_TRUE(RunUntil([&] { return r.added->activeSelf(); }, 3));
  EXPECT_FALSE(r.failed->activeSelf());
  EXPECT_EQ(FriendsOf(ben), std::vector<std::string>{ana.id});
}

// The asker hears "Friend added!" only once the asked player accepted: not before, not from a
// player it never asked, and not from one who says so without having made the friendship.
TEST_F(FriendRequests, TheAskerIsToldOfTheAcceptanceOnlyOnceTheFriendshipExists) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  auto& cid = AddDevice("Cid");
  // Ana asks Ben as the match's "Add friend" does: her side on the backend, the request kept.
  AddOneWay(ana, ben);
  friendrequest::Sent::Of(ana.d()).Asked(ben.id, "Ben");
  // Ana and Cid are friends both ways already; she never asked him anything.
  AddOneWay(ana, cid);
  AddOneWay(cid, ana);
  for (auto* d : {&ana, &ben, &cid}) ConnectChat(*d);
  Run(1);
  EXPECT_EQ(match::ToastText(ana.d()), "");
  SendRaw(cid, ana, friendrequest::kAcceptedText);
  SendRaw(ben, ana, friendrequest::kAcceptedText);  // Ben has not added Ana
  Run(2);
  EXPECT_EQ(match::ToastText(ana.d()), "");
  EXPECT_TRUE(friendrequest::Sent::Of(ana.d()).NameOf(ben.id));  // still unanswered

  auto r = MakeRequestDialog(ben);
  {
    eng::DeviceScope scope(ben.d());
    r.dialog->showInvitationDialog(ana.id, "Ana", "");
    r.dialog->accept();
  }
  ASSERT_TRUE(RunUntil([&] { return match::ToastText(ana.d()) == "Friend added! Ben"; }, 3));
  EXPECT_TRUE(r.added->activeSelf());  // and Ben sees his own notice
  EXPECT_FALSE(friendrequest::Sent::Of(ana.d()).NameOf(ben.id));
  EXPECT_EQ(match::ToastText(cid.d()), "");
}

// The accepter's word is lost when the asker is not on the chat service at that moment; the
// asker learns it the next time it sees the accepter, who shows to it only as a friend.
TEST_F(FriendRequests, AnAcceptanceWhoseWordWasLostShowsWhenTheAskerNextSeesTheOther) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  AddOneWay(ana, ben);
  friendrequest::Sent::Of(ana.d()).Asked(ben.id, "Ben");
  ConnectChat(ben);
  auto r = MakeRequestDialog(ben);
  {
    eng::DeviceScope scope(ben.d());
    r.dialog->showInvitationDialog(ana.id, "Ana", "");
    r.dialog->accept();
  }
  ASSERT_TRUE(RunUntil([&] { return r.added->activeSelf(); }, 3));
  Run(1);
  EXPECT_EQ(match::ToastText(ana.d()), "");
  ConnectChat(ana);
  EXPECT_TRUE(RunUntil([&] { return match::ToastText(ana.d()) == "Friend added! Ben"; }, 3));
}

// No device signs in under this id, so the backend has no account to add and the failure callback
// has to run.
TEST_F(FriendRequests, AFailedAddSaysSoInsteadOfTheAddedNotice) {
  auto& ben = AddDevice("Ben");
  auto r = MakeRequestDialog(ben);
  {
    eng::DeviceScope scope(ben.d());
    r.dialog->showInvitationDialog("NO-SUCH-ACCOUNT", "Nobody", "");
    r.dialog->accept();
  }
  ASSERT_TRUE(RunUntil([&] { return r.failed->activeSelf(); }, 3));
  EXPECT_FALSE(r.added->activeSelf());
  EXPECT_TRUE(FriendsOf(ben).empty());
}

}  // namespace
}  // namespace roomflow

namespace roomflow {
namespace {

TEST_F(Friends, TheFriendsWindowListsRemovesAndOffersInviteOnlyToAHost) {
  Pair();
  BuildFriends(*ana_);
  const std::string row = kFriendsList + "Friend0";
  auto open = [&] { OpenFriends(*ana_); };
  open();
  ASSERT_TRUE(RunUntil([&] { return ana_->active(row); }, 3));
  EXPECT_EQ(ana_->text(row + "/FriendName"), "Ben");
  EXPECT_EQ(ana_->text(row + "/Status"), "Online");
  EXPECT_FALSE(ana_->active(row + "/InviteFriendButton"));  // Ana hosts no private room
  ASSERT_TRUE(ana_->press("MenuCanvas/FriendsWindow/Panel/Close"));

  // While she hosts one, "Invite" sends that room.
  const std::string code = PrivateRoom(*ana_);
  open();
  ASSERT_TRUE(RunUntil([&] { return ana_->active(row) && ana_->active(row + "/InviteFriendButton"); }, 3));
  ASSERT_TRUE(ana_->press(row + "/InviteFriendButton"));
  EXPECT_FALSE(ana_->active("MenuCanvas/FriendsWindow"));
  // The host is told, and a free seat waits for Ben by name until he is in.
  EXPECT_EQ(match::ToastText(ana_->d()), "Invitation sent to Ben");
  const std::string seat = "MenuCanvas/MatchPlayers/Canvas/Slot0/Searching/Text";
  EXPECT_EQ(ana_->text(seat), "Invited Ben");
  EXPECT_EQ(ana_->text("MenuCanvas/MatchPlayers/Canvas/Slot1/Searching/Text"), "Free seat");
  ASSERT_TRUE(RunUntil([&] { return ben_->active(kDialog); }, 3));
  ASSERT_TRUE(ben_->press(kDialog + "/Panel/Accept"));
  ASSERT_TRUE(RunUntil([&] { return ben_->roomName() == code; }, 3));
  ASSERT_TRUE(RunUntil([&] { return ana_->active("MenuCanvas/MatchPlayers/Canvas/Slot0/Member"); }, 3));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ana_->text("MenuCanvas/MatchPlayers/Canvas/Slot" + std::to_string(i) + "/Searching/Text"), "Free seat") << i;
  open();
  ASSERT_TRUE(RunUntil([&] { return ana_->active(row); }, 3));
  {
    eng::DeviceScope scope(ben_->d());
    ben_->hub()->chatClient->Disconnect();
  }
  ASSERT_TRUE(RunUntil([&] { return ana_->text(row + "/Status") == "Offline"; }, 3));

  ASSERT_TRUE(ana_->press(row + "/DeleteFriend"));
  EXPECT_EQ(ana_->text("MenuCanvas/RemoveFriendWindow/Panel/Text"), "Remove Ben from your friends?");
  ASSERT_TRUE(ana_->press("MenuCanvas/RemoveFriendWindow/Panel/Remove"));
  ASSERT_TRUE(RunUntil([&] { return !ana_->active(row); }, 3));
  ASSERT_TRUE(ana_->press("MenuCanvas/FriendsWindow/Panel/Close"));
  EXPECT_FALSE(ana_->active("MenuCanvas/FriendsWindow"));
  open();
  Run(1);
  EXPECT_TRUE(ana_->active("MenuCanvas/FriendsWindow"));
  EXPECT_FALSE(ana_->active(row));  // gone for good
}

}  // namespace
}  // namespace roomflow

namespace roomflow {
namespace {

TEST_F(Friends, ReopeningAndFilteringKeepEveryNameOnItsOwnFriend) {
  Pair();
  auto& joanne = AddDevice("JOANNE");
  auto& bob = AddDevice("Bob");
  MakeFriends(*ana_, joanne);
  MakeFriends(*ana_, bob);
  FriendsMenu* window = BuildFriends(*ana_);
  // Opened, closed and opened again before any record arrived.
  OpenFriends(*ana_);
  Run(kFrame);
  {
    eng::DeviceScope scope(ana_->d());
    window->hideFriends();
  }
  OpenFriends(*ana_);
  const std::string list = kFriendsList;
  ASSERT_TRUE(RunUntil([&] { return window->friendsObjects.size() == 3 && ana_->active(list + "Friend2"); }, 3));
  Run(1);
  std::map<std::string, std::string> names;
  for (auto& e : window->friendsObjects) names[e.accountId] = ana_->text(list + e.object->name() + "/FriendName");
  EXPECT_EQ(names[ben_->id], "Ben");
  EXPECT_EQ(names[joanne.id], "JOANNE");
  EXPECT_EQ(names[bob.id], "Bob");

  ana_->type("MenuCanvas/FriendsWindow/Panel/Filter", "ann");
  auto shown = [&](const std::string& id) {
    for (auto& e : window->friendsObjects)
      if (e.accountId == id) return e.object->activeSelf();
    return false;
  };
  EXPECT_TRUE(shown(joanne.id));
  EXPECT_FALSE(shown(ben_->id));
  EXPECT_FALSE(shown(bob.id));
  ana_->type("MenuCanvas/FriendsWindow/Panel/Filter", "");
  EXPECT_TRUE(shown(ben_->id) && shown(bob.id) && shown(joanne.id));
}

}  // namespace
}  // namespace roomflow
