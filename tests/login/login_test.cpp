// The road from the login scene to the menu and back, on the virtual clock, through the
// screens: first start, stored logins, the social login and its cancel, linking, refused links,
// failures and time limits, the realtime connection lost, switching user.
#include <gtest/gtest.h>

#include <regex>

#include "match/GameManager.h"
#include "online/OnlineHub.h"
#include "services/realtime.h"
#include "services/services.h"
#include "services/social.h"
#include "tests/login/login_rig.h"

namespace {

using logintest::LoginRig;

GameManager& GM(LoginRig& rig) { return rig.device().Singleton<GameManager>(); }
std::string AccountId(LoginRig& rig) {
  auto* hub = GM(rig).refs.onlineHub;
  return hub ? hub->AccountId : std::string();
}
std::string RecordValue(LoginRig& rig, const std::string& key) {
  auto& data = GM(rig).local.myPlayerData.data;
  if (!data || !data->count(key)) return "<none>";
  return data->at(key);
}

// Returns void because the ASSERT_ macros can only be used in such a function. A failure ends this
// helper and marks the test as failed.
void GuestIntoMenu(LoginRig& rig) {
  rig.Start();
  ASSERT_TRUE(rig.Click("Play as Guest"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
}

void SocialIntoMenu(LoginRig& rig, const std::string& account) {
  rig.Start();
  ASSERT_TRUE(rig.Click("Social Login"));
  rig.Type("Account", account);
  ASSERT_TRUE(rig.Click("Sign in"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
}

TEST(LoginRoad, FirstStartAsGuestThenTheStoredLoginNeedsNoButton) {
  LoginRig rig;
  rig.Start();
  EXPECT_TRUE(rig.Visible("LoginCanvas"));
  EXPECT_FALSE(rig.Visible("SplashCanvas"));
  EXPECT_EQ(rig.Text("FbLoginCoinText"), "20 000");
  EXPECT_EQ(rig.Text("GuestLoginCoinText"), "5 000");
  ASSERT_TRUE(rig.Click("Play as Guest"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
  std::string name = rig.Text("PlayerName");
  EXPECT_TRUE(std::regex_match(name, std::regex("Guest[0-8]{6}"))) << name;
  EXPECT_EQ(rig.Text("CoinsText"), "5 000");
  EXPECT_EQ(RecordValue(rig, "TitleFirstLogin"), "1");
  EXPECT_EQ(RecordValue(rig, "LoggedType"), "Guest");
  EXPECT_EQ(rig.store->GetString("LoggedType"), "Guest");
  EXPECT_EQ(rig.store->GetString("unique_identifier").size(), 36u);
  std::string id = AccountId(rig);

  rig.Start();
  EXPECT_TRUE(rig.Visible("SplashCanvas"));
  EXPECT_FALSE(rig.Visible("LoginCanvas"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(AccountId(rig), id);
  EXPECT_EQ(rig.Text("PlayerName"), name);
  // The initial values are not written again over the record.
  EXPECT_EQ(rig.Text("CoinsText"), "5 000");
}

TEST(LoginRoad, AStoredGuestLoginGoesOnWhenTheSocialLibraryDoesNotStart) {
  LoginRig rig;
  GuestIntoMenu(rig);
  std::string id = AccountId(rig);
  rig.social->failing = {"init"};
  rig.Start();
  ASSERT_TRUE(rig.InScene("MenuScene"));
  auto social = svc::DeviceServices(rig.device()).social;
  ASSERT_TRUE(social);
  EXPECT_FALSE(social->IsInitialized());
  EXPECT_EQ(AccountId(rig), id);
}

TEST(LoginRoad, ALaterLoginKeepsTheRecordsCoins) {
  LoginRig rig;
  GuestIntoMenu(rig);
  {
    eng::DeviceScope scope(rig.device());
    GM(rig).local.myPlayerData.ServerAction("Shop purchase", {"buyItem", {{"item", "Chats"}}, {{"index", 0}}, {}});
  }
  rig.Run(1);
  rig.Start();
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(rig.Text("CoinsText"), "4 000");
}

TEST(LoginRoad, SocialLoginGivesTheNetworksNameAndPictureAndIsStored) {
  LoginRig rig;
  SocialIntoMenu(rig, "100001");
  EXPECT_EQ(rig.Text("PlayerName"), "Anna Lind");
  EXPECT_EQ(rig.Text("CoinsText"), "20 000");
  EXPECT_EQ(RecordValue(rig, "AvatarIndex"), "fb");
  EXPECT_EQ(RecordValue(rig, "FacebookID"), "100001");
  EXPECT_NE(RecordValue(rig, "PlayerAvatarUrl"), "<none>");
  ASSERT_TRUE(GM(rig).local.socialAvatar);
  EXPECT_EQ(GM(rig).local.avatarMy, GM(rig).local.socialAvatar);
  EXPECT_FALSE(rig.Visible("FacebookLinkButton"));
  std::string id = AccountId(rig);

  rig.Start();
  EXPECT_TRUE(rig.Visible("SplashCanvas"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(AccountId(rig), id);
  EXPECT_EQ(rig.Text("CoinsText"), "20 000");
}

TEST(LoginRoad, ACancelledSocialLoginLeavesBothButtonsUsable) {
  LoginRig rig;
  rig.Start();
  ASSERT_TRUE(rig.Click("Social Login"));
  ASSERT_TRUE(rig.Click("Cancel"));
  EXPECT_TRUE(rig.Shows("User cancelled login"));
  EXPECT_FALSE(rig.store->HasKey("LoggedType"));
  EXPECT_EQ(rig.device().activeScene(), "LoginSplash");
  // A wrong password keeps the sheet open with the network's answer.
  ASSERT_TRUE(rig.Click("Social Login"));
  rig.Type("Account", "no-such-account");
  ASSERT_TRUE(rig.Click("Sign in"));
  EXPECT_TRUE(rig.RunUntil([&] { return rig.Shows("Sign in failed"); }, 5));
  ASSERT_TRUE(rig.Click("Cancel"));
  ASSERT_TRUE(rig.Click("Play as Guest"));
  EXPECT_TRUE(rig.InScene("MenuScene"));
}

TEST(LoginRoad, AGuestLinksOnceAndKeepsTheBonus) {
  LoginRig rig;
  GuestIntoMenu(rig);
  std::string id = AccountId(rig);
  ASSERT_TRUE(rig.Click("Link social account"));
  rig.Type("Account", "100002");
  ASSERT_TRUE(rig.Click("Sign in"));
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.Visible("FacebookLinkButton"); }, 10));
  // The backend pays the bonus once the link is written.
  EXPECT_TRUE(rig.RunUntil([&] { return rig.Text("CoinsText") == "20 000"; }, 5));
  EXPECT_EQ(rig.Text("PlayerName"), "Bruno Costa");
  EXPECT_EQ(rig.store->GetString("LoggedType"), "Facebook");
  EXPECT_EQ(RecordValue(rig, "AvatarIndex"), "fb");
  EXPECT_EQ(RecordValue(rig, "LinkBonusPaid"), "100002");

  // The next start takes the social road into the same account, and pays nothing again.
  rig.Start();
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(AccountId(rig), id);
  EXPECT_EQ(rig.Text("CoinsText"), "20 000");
}

TEST(LoginRoad, ALinkToATakenSocialAccountTakesNothingAndOffersThatAccount) {
  LoginRig rig;
  SocialIntoMenu(rig, "100003");
  std::string owner = AccountId(rig);

  rig.NewStore();
  GuestIntoMenu(rig);
  std::string guest = AccountId(rig);
  ASSERT_TRUE(rig.Click("Link social account"));
  rig.Type("Account", "100003");
  ASSERT_TRUE(rig.Click("Sign in"));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Visible("LinkTakenWindow"); }, 10));
  rig.Run(1);
  EXPECT_TRUE(rig.Shot("link_taken"));
  EXPECT_EQ(rig.Text("CoinsText"), "5 000");
  EXPECT_EQ(rig.store->GetString("LoggedType"), "Guest");
  EXPECT_TRUE(rig.Visible("FacebookLinkButton"));

  ASSERT_TRUE(rig.Click("Log in"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
  ASSERT_TRUE(rig.RunUntil([&] { return AccountId(rig) == owner; }, 10));
  EXPECT_EQ(rig.Text("PlayerName"), "Chen Wei");
  EXPECT_EQ(rig.Text("CoinsText"), "20 000");
  EXPECT_NE(owner, guest);
}

TEST(LoginRoad, AFailedFirstLoginWriteShowsTheDialogAndTheRetryGoesOn) {
  LoginRig rig;
  rig.backend->failing = {"updateUserData"};
  rig.Start();
  ASSERT_TRUE(rig.Click("Play as Guest"));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Visible("ConnectionLost") && rig.Shows("Connection lost"); }, 5));
  EXPECT_EQ(rig.device().activeScene(), "LoginSplash");
  EXPECT_TRUE(rig.Shot("connection_lost"));
  // Nothing half-written: the next attempt finds no record and writes it whole.
  rig.backend->failing.clear();
  ASSERT_TRUE(rig.Click("Retry"));
  ASSERT_TRUE(rig.Click("Play as Guest"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(rig.Text("CoinsText"), "5 000");
  EXPECT_EQ(RecordValue(rig, "TitleFirstLogin"), "1");
}

TEST(LoginRoad, ALobbyThatNeverComesEndsInTheDialogAfterTheTimeLimit) {
  LoginRig rig;
  rig.silentRealtime = true;
  rig.Start();
  ASSERT_TRUE(rig.Click("Play as Guest"));
  rig.Run(OnlineHub::kStepLimitSeconds - 3);
  EXPECT_FALSE(rig.Shows("Connection lost"));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Shows("Connection lost"); }, 6));
  EXPECT_EQ(rig.device().activeScene(), "LoginSplash");
  // The road stopped at the lobby: the account and its token came, the lobby never did.
  auto* hub = GM(rig).refs.onlineHub;
  ASSERT_TRUE(hub);
  EXPECT_FALSE(hub->AccountId.empty());
  EXPECT_FALSE(hub->authToken.empty());
  EXPECT_FALSE(hub->isInLobby);
}

TEST(LoginRoad, ALostRealtimeConnectionGoesBackToTheLoginAndInAgain) {
  LoginRig rig;
  GuestIntoMenu(rig);
  std::string id = AccountId(rig);
  svc::DeviceServices(rig.device()).realtime->Disconnect();
  ASSERT_TRUE(rig.InScene("LoginSplash", 5));
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(AccountId(rig), id);
  EXPECT_EQ(rig.Text("CoinsText"), "5 000");
}

TEST(LoginRoad, SwitchUserAsksFirstAndKeepsTheGuestAccountReachable) {
  LoginRig rig;
  GuestIntoMenu(rig);
  std::string id = AccountId(rig);
  std::string name = rig.Text("PlayerName");
  ASSERT_TRUE(rig.Click("Switch user"));
  // Declining must change nothing; the second press on "Switch user" then shows that the question
  // can be asked again.
  ASSERT_TRUE(rig.Click("Stay"));
  EXPECT_EQ(rig.device().activeScene(), "MenuScene");
  ASSERT_TRUE(rig.Click("Switch user"));
  ASSERT_TRUE(rig.Click("Switch"));
  ASSERT_TRUE(rig.InScene("LoginSplash", 5));
  EXPECT_TRUE(rig.Visible("LoginCanvas"));
  // Only without the stored type does the login scene stop at its buttons.
  EXPECT_FALSE(rig.store->HasKey("LoggedType"));
  EXPECT_TRUE(GM(rig).local.nameMy.empty());
  ASSERT_TRUE(rig.Click("Play as Guest"));
  ASSERT_TRUE(rig.InScene("MenuScene"));
  // The switch forgets the type of login but not what identifies the guest, so the same button
  // leads back to the same account.
  EXPECT_EQ(AccountId(rig), id);
  EXPECT_EQ(rig.Text("PlayerName"), name);
}

}  // namespace
