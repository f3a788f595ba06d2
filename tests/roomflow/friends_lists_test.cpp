// The friends window's lists: backend friends' pictures, the empty list, pages, and a social
// network player's invitable friends with the app-request reward paid once per account.
#include "accounts/BackendCalls.h"
#include "accounts/StaticGameVariablesController.h"
#include "friends_fixture.h"
#include "platform/social/social_client.h"
#include "services/services.h"
#include "social/InvitableFriends.h"

namespace roomflow {
namespace {

class FriendsLists : public FriendsFlow {
 protected:
  // Only success sets `done`; an error fails the test with its message.
  void WriteRecord(Dev& d, const MyPlayerData::DataMap& values) {
    bool done = false;
    {
      eng::DeviceScope scope(d.d());
      records::SendUserDataUpdate(values, [&] { done = true; }, [](const std::string& m, const std::string&) { FAIL() << m; });
    }
    ASSERT_TRUE(RunUntil([&] { return done; }, 3));
  }
  // An error also ends the wait and leaves the map empty, so a failed read shows up in the
  // caller's comparison. EXPECT is used because the function returns a value.
  MyPlayerData::DataMap ReadRecord(Dev& d) {
    MyPlayerData::DataMap out;
    bool done = false;
    {
      eng::DeviceScope scope(d.d());
      records::RequestUserData(d.id, [&](MyPlayerData::DataMap m) { out = std::move(m), done = true; },
                               [&](const std::string&) { done = true; });
    }
    EXPECT_TRUE(RunUntil([&] { return done; }, 3));
    return out;
  }
  // Gives null when the row is not in the scene, so a test can assert on the picture itself.
  eng::PicturePtr Avatar(Dev& d, const std::string& row) {
    auto* go = d.d().FindPath(kFriendsList + row + "/Avatar/FriendAvatar");
    return go ? go->GetComponent<eng::Image>()->sprite : nullptr;
  }
  // The device's own copy of the balance; ReadRecord gives what the backend holds.
  int Coins(Dev& d) { return d.gm().local.myPlayerData.GetCoins(); }
};

TEST_F(FriendsLists, PicturesComeFromTheRecordAndAnEmptyListSaysSo) {
  auto& ana = AddDevice("Ana");
  auto* window = BuildFriends(ana);
  OpenFriends(ana);
  ASSERT_TRUE(RunUntil([&] { return ana.active("MenuCanvas/FriendsWindow/Panel/Empty"); }, 3));
  EXPECT_EQ(ana.text("MenuCanvas/FriendsWindow/Panel/Empty"), "No friends yet. Add players you meet in a match.");
  ASSERT_TRUE(ana.press("MenuCanvas/FriendsWindow/Panel/Close"));

  auto& ben = AddDevice("Ben");
  auto& cid = AddDevice("Cid");
  auto& dan = AddDevice("Dan");
  WriteRecord(ben, {{"AvatarIndex", "fb"}, {"PlayerAvatarUrl", "/pictures/100002.png?width=100&height=100"}});
  WriteRecord(cid, {{"AvatarIndex", "3"}});
  WriteRecord(dan, {{"AvatarIndex", "fb"}, {"PlayerAvatarUrl", "/pictures/no-such-picture"}});
  for (Dev* f : {&ben, &cid, &dan}) MakeFriends(ana, *f);
  OpenFriends(ana);
  ASSERT_TRUE(RunUntil([&] { return window->friendsObjects.size() == 3 && ana.active(kFriendsList + "Friend2"); }, 3));
  Run(1);  // the downloads
  EXPECT_FALSE(ana.active("MenuCanvas/FriendsWindow/Panel/Empty"));
  std::map<std::string, std::string> rowOf;
  for (auto& e : window->friendsObjects) rowOf[e.accountId] = e.object->name();
  auto bens = Avatar(ana, rowOf[ben.id]);
  ASSERT_TRUE(bens);
  EXPECT_EQ(bens->width, 100);  // the social network's picture, at the size asked for
  EXPECT_EQ(bens->rgba[3], 0);   // drawn as a disc, like every avatar: its corner is clear
  eng::DeviceScope scope(ana.d());
  EXPECT_EQ(Avatar(ana, rowOf[cid.id]), StaticGameVariablesController::AvatarPicture(3));
  // A picture that cannot be fetched falls back to the first built-in avatar.
  EXPECT_EQ(Avatar(ana, rowOf[dan.id]), StaticGameVariablesController::AvatarPicture(0));

  ana.type("MenuCanvas/FriendsWindow/Panel/Filter", "zz");
  EXPECT_EQ(ana.text("MenuCanvas/FriendsWindow/Panel/Empty"), "No friend of that name.");
  EXPECT_TRUE(ana.active("MenuCanvas/FriendsWindow/Panel/Empty"));
}

TEST_F(FriendsLists, ManyEntriesGoOnPagesAndTheFilterStartsAtTheFirst) {
  auto& ana = AddDevice("Ana");
  auto* window = BuildFriends(ana);
  OpenFriends(ana);
  ASSERT_TRUE(RunUntil([&] { return ana.active("MenuCanvas/FriendsWindow"); }, 3));
  {
    eng::DeviceScope scope(ana.d());
    for (int i = 0; i < 8; ++i) window->AddSocialFriend(i < 7 ? "Friend " + std::to_string(i) : "Zed", std::to_string(200 + i), "");
  }
  auto onScreen = [&] {
    std::vector<std::string> names;
    for (auto& e : window->friendsObjects)
      if (e.object->activeSelf()) names.push_back(e.name);
    return names;
  };
  EXPECT_EQ(onScreen().size(), 6u);
  EXPECT_FALSE(ana.active("MenuCanvas/FriendsWindow/Panel/Previous"));
  ASSERT_TRUE(ana.press("MenuCanvas/FriendsWindow/Panel/Next"));
  EXPECT_EQ(onScreen(), (std::vector<std::string>{"Friend 6", "Zed"}));
  EXPECT_FALSE(ana.active("MenuCanvas/FriendsWindow/Panel/Next"));
  // The first of a page sits where the first of every page does.
  EXPECT_EQ(window->friendsObjects[6].object->transform().anchoredPosition.y,
            window->friendsObjects[0].object->transform().anchoredPosition.y);
  ana.type("MenuCanvas/FriendsWindow/Panel/Filter", "zed");
  EXPECT_EQ(onScreen(), std::vector<std::string>{"Zed"});
  EXPECT_FALSE(ana.active("MenuCanvas/FriendsWindow/Panel/Previous"));
}

// A network friend who already is a friend here is listed once, as the friend (with "Remove"),
// not a second time among the friends to invite.
TEST_F(FriendsLists, ANetworkFriendWhoIsAFriendHereIsListedOnce) {
  auto& ben = AddDevice("Ben");
  auto& ana = AddDevice("Ana");
  // Ben's account is the social network's user 100002 (Bruno Costa), one of Ana's friends there.
  WriteRecord(ben, {{MyPlayerData::FacebookIDKey, "100002"}});
  MakeFriends(ana, ben);
  SocialLogin(ana, "100001");
  auto* window = BuildFriends(ana);
  OpenFriends(ana);
  ASSERT_TRUE(RunUntil([&] { return window->friendsObjects.size() == 4 && ana.active(kFriendsList + "Friend0"); }, 3));
  Run(0.5f);
  std::vector<std::string> shown;
  for (auto& e : window->friendsObjects)
    if (e.shown) shown.push_back(ana.text(kFriendsList + e.object->name() + "/FriendName"));
  EXPECT_EQ(shown, (std::vector<std::string>{"Ben", "Chen Wei", "Dara Okafor"}));
  EXPECT_TRUE(ana.active(kFriendsList + "Friend0/DeleteFriend"));
}

TEST_F(FriendsLists, ASocialPlayerInvitesNetworkFriendsAndEachAccountPaysOnce) {
  auto& ben = AddDevice("Ben");
  // The starting balance of 1000 is the base for the sums below: one paid request makes 1250, two
  // make 1500.
  auto& ana = AddDevice("Ana", 1000);
  MakeFriends(ana, ben);
  SocialLogin(ana, "100001");
  auto* window = BuildFriends(ana);
  OpenFriends(ana);
  // Backend friends first, then the network's friends who do not play yet.
  ASSERT_TRUE(RunUntil([&] { return window->friendsObjects.size() == 4 && ana.active(kFriendsList + "Friend0"); }, 3));
  std::vector<std::string> names;
  // The names are taken from the labels on the rows, which checks what the player sees and not
  // just the window's own list.
  for (auto& e : window->friendsObjects) names.push_back(ana.text(kFriendsList + e.object->name() + "/FriendName"));
  EXPECT_EQ(names, (std::vector<std::string>{"Ben", "Bruno Costa", "Chen Wei", "Dara Okafor"}));
  const std::string bruno = kFriendsList + "Friend1/";
  EXPECT_EQ(ana.text(bruno + "Reward"), "Earn 250 coins");
  EXPECT_TRUE(ana.active(bruno + "Reward"));

  ASSERT_TRUE(ana.press(bruno + "InviteFriendButton"));
  // The reward arrives some frames after the press, so the balance is waited for; the checks after
  // it then read the settled state.
  ASSERT_TRUE(RunUntil([&] { return Coins(ana) == 1250; }, 3));
  EXPECT_FALSE(ana.active(bruno + "Reward"));
  // The backend is asked afresh, which shows that the reward and the paid account were saved and
  // not only changed on the device.
  EXPECT_EQ(ReadRecord(ana)["Coins"], "1250");
  EXPECT_EQ(ReadRecord(ana)[invitable::InvitedFriendsKey], "100002");

  // The same account again: the request goes, the coins do not.
  ASSERT_TRUE(ana.press(bruno + "InviteFriendButton"));
  // Nothing is expected to change, so there is no condition to wait for; a second passes to give a
  // wrong payment time to appear.
  Run(1);
  EXPECT_EQ(Coins(ana), 1250);
  // Both presses reached the network, though only the first was paid.
  EXPECT_EQ(cores_->social.appRequests().size(), 2u);

  // A request the player cancels pays nothing; another account pays once more.
  auto* client = dynamic_cast<plat::SocialClient*>(svc::DeviceServices(ana.d()).social.get());
  ASSERT_TRUE(client);
  // Answering false plays the part of a player who cancels. The empty function set afterwards
  // takes this answer away again before the next request.
  client->options().confirm = [](const std::string&) { return false; };
  ASSERT_TRUE(ana.press(kFriendsList + "Friend2/InviteFriendButton"));
  Run(1);
  EXPECT_EQ(Coins(ana), 1250);
  client->options().confirm = {};
  ASSERT_TRUE(ana.press(kFriendsList + "Friend3/InviteFriendButton"));
  ASSERT_TRUE(RunUntil([&] { return Coins(ana) == 1500; }, 3));
  // Paid accounts are joined with semicolons in the order they were paid. The cancelled request
  // left no entry, so Friend2 can still earn the reward after the window is reopened.
  EXPECT_EQ(ReadRecord(ana)[invitable::InvitedFriendsKey], "100002;100004");

  // Reopened, the accounts paid for no longer offer the reward.
  ASSERT_TRUE(ana.press("MenuCanvas/FriendsWindow/Panel/Close"));
  OpenFriends(ana);
  ASSERT_TRUE(RunUntil([&] { return window->friendsObjects.size() == 4; }, 3));
  EXPECT_FALSE(ana.active(bruno + "Reward"));
  EXPECT_TRUE(ana.active(kFriendsList + "Friend2/Reward"));
}

TEST(InvitableFriendsAnswer, OnlyUsableEntriesAreRead) {
  auto answer = nlohmann::json::parse(R"({"data": [
    {"id": "1", "name": "Anna", "picture": {"data": {"url": "http://x/pictures/1.png"}}},
    {"id": "2"},
    {"id": "../3", "name": "Dots"},
    {"id": "4", "name": "No picture", "picture": "oops"},
    7,
    {"id": "5", "name": "Past the limit"}
  ]})");
  size_t skipped = 0;
  // Of six entries, three are usable: "1", "4" and "5". The one without a name, the one with a
  // path in its ID and the bare number are skipped, which makes 3. The last entry is sixth in the
  // list but still read with a limit of 3, so skipped entries do not use up the limit.
  auto friends = invitable::Read(answer, 3, &skipped);
  ASSERT_EQ(friends.size(), 3u);
  EXPECT_EQ(friends[0].picture, "http://x/pictures/1.png");
  EXPECT_EQ(friends[1].name, "No picture");
  // A picture of the wrong shape costs only the picture; the friend is kept with an empty address.
  EXPECT_EQ(friends[1].picture, "");
  EXPECT_EQ(friends[2].name, "Past the limit");
  EXPECT_EQ(skipped, 3u);
  // An answer whose data is not a list, or that is not an object at all, gives no friends instead
  // of an error.
  EXPECT_TRUE(invitable::Read(nlohmann::json::parse(R"({"data": {"id": "1"}})"), 10).empty());
  EXPECT_TRUE(invitable::Read(nlohmann::json::array(), 10).empty());
}

}  // namespace
}  // namespace roomflow
