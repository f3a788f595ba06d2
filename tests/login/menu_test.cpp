// The menu's windows and what they change: settings in the device store, the name dialog and
// the profile editor in the record, the rating prompt, the player information; the name rule.
#include <gtest/gtest.h>

#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "social/EditProfileController.h"
#include "social/PlayerNameRule.h"
#include "tests/login/login_rig.h"

namespace {

using logintest::LoginRig;

GameManager& GM(LoginRig& rig) { return rig.device().Singleton<GameManager>(); }

// Every test here begins in the menu as a new guest. GoogleTest makes a fresh fixture object for
// each test, so the rig with its store and backend is not shared, and a failed ASSERT_ in SetUp
// keeps the test body from running.
class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Start();
    ASSERT_TRUE(rig.Click("Play as Guest"));
    ASSERT_TRUE(rig.InScene("MenuScene"));
  }
  std::string Record(const std::string& key) {
    auto& data = GM(rig).local.myPlayerData.data;
    return data && data->count(key) ? data->at(key) : "<none>";
  }
  LoginRig rig;
};

TEST_F(Menu, SettingsSwitchesAreStoredAndSoundStaysOffAtTheNextStart) {
  ASSERT_TRUE(rig.Click("Settings"));
  struct Row {
    const char* toggle;
    const std::string& key;
  };
  const Row rows[] = {{"Sounds", StaticStrings::SoundsKey},
                      {"Vibrations", StaticStrings::VibrationsKey},
                      {"Notifications", StaticStrings::NotificationsKey},
                      {"FriendsRequests", StaticStrings::FriendsRequestesKey},
                      {"PrivateRoomRequests", StaticStrings::PrivateRoomKey}};
  for (auto& r : rows) {
    EXPECT_EQ(rig.store->GetInt(r.key, 0), 0) << r.toggle;
    ASSERT_TRUE(rig.Click(r.toggle)) << r.toggle;
    EXPECT_EQ(rig.store->GetInt(r.key, 0), 1) << r.toggle;
  }
  EXPECT_EQ(rig.device().masterVolume, 0.f);
  ASSERT_TRUE(rig.Click("Vibrations"));
  EXPECT_EQ(rig.store->GetInt(StaticStrings::VibrationsKey, 1), 0);

  rig.Start();
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(rig.device().masterVolume, 0.f);
  ASSERT_TRUE(rig.Click("Settings"));
  auto* sounds = rig.device().Find("Sounds")->GetComponent<eng::Toggle>();
  EXPECT_FALSE(sounds->isOn());
  ASSERT_TRUE(rig.Click("Sounds"));
  EXPECT_EQ(rig.device().masterVolume, 1.f);
}

TEST_F(Menu, TheNameDialogKeepsToTheRuleAndClosesOnlyWhenStored) {
  ASSERT_TRUE(rig.Click("Edit name"));
  // Three blanks are trimmed to an empty name, which is why they count as too short.
  rig.Type("NewName", "   ");
  ASSERT_TRUE(rig.Click("Save"));
  EXPECT_TRUE(rig.Shows("The name is too short"));
  EXPECT_TRUE(rig.Visible("ChangeNameDialog"));
  rig.Type("NewName", "a;b");
  ASSERT_TRUE(rig.Click("Save"));
  EXPECT_TRUE(rig.Shows("may not hold ';'"));

  // The backend is made to fail only now, after the two names that the rule itself refuses.
  rig.backend->failing = {"updateUserData"};
  rig.Type("NewName", "  Bob  ");
  ASSERT_TRUE(rig.Click("Save"));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Shows("The name was not saved"); }, 5));
  EXPECT_TRUE(rig.Visible("ChangeNameDialog"));
  // The menu must not show the new name before the record has taken it.
  EXPECT_NE(rig.Text("PlayerName"), "Bob");

  rig.backend->failing.clear();
  // Nothing is typed again: the dialog has to keep the text across the failed write.
  ASSERT_TRUE(rig.Click("Save"));
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.Visible("ChangeNameDialog"); }, 5));
  EXPECT_EQ(rig.Text("PlayerName"), "Bob");
  EXPECT_EQ(Record("PlayerName"), "Bob");
  // A guest's name is also kept in the device store, besides the record.
  EXPECT_EQ(rig.store->GetString("GuestPlayerName"), "Bob");
  rig.Start();
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_EQ(rig.Text("PlayerName"), "Bob");
}

TEST_F(Menu, TheProfileEditorStoresNameAndAvatar) {
  ASSERT_TRUE(rig.Click("PlayerInfoButton"));
  ASSERT_TRUE(rig.Click("Edit"));
  EXPECT_TRUE(rig.Visible("EditProfileWindow"));
  EXPECT_FALSE(rig.Visible("MenuCanvas/PlayerInfo/Window"));
  // The stored choice is framed green; a press moves the frame.
  auto frameColor = [&](const std::string& avatar) {
    return rig.device().Find(avatar)->Find("Frame")->GetComponent<eng::Image>()->color;
  };
  // A new guest starts with avatar 0, so its frame is the green one before any press.
  EXPECT_EQ(frameColor("Avatar_0"), EditProfileController::kChosen);
  ASSERT_TRUE(rig.Click("Avatar_3"));
  EXPECT_EQ(frameColor("Avatar_3"), EditProfileController::kChosen);
  EXPECT_EQ(frameColor("Avatar_0"), EditProfileController::kNotChosen);
  rig.Type("ProfileName", "Ivy");
  ASSERT_TRUE(rig.Click("Save"));
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.Visible("EditProfileWindow"); }, 5));
  // The record holds the index as text, while the picture is looked up below by the number 3.
  EXPECT_EQ(Record("AvatarIndex"), "3");
  EXPECT_EQ(Record("PlayerName"), "Ivy");
  EXPECT_EQ(rig.Text("PlayerName"), "Ivy");
  eng::DeviceScope scope(rig.device());
  EXPECT_EQ(rig.device().Find("PlayerInfoButton")->GetComponent<eng::Image>()->sprite,
            StaticGameVariablesController::AvatarPicture(3));
}

TEST_F(Menu, ThePlayerInformationShowsTheRecordsStatistics) {
  {
    // Three matches the server counted: two won of two seats, one of four, five lost.
    eng::DeviceScope scope(rig.device());
    const std::string me = GM(rig).local.accountId;
    auto& backend = rig.cores->backend;
    for (int i = 0; i < 8; ++i) {
      std::string match = "room#" + std::to_string(i);
      const char* kind = i < 2 ? "TwoPlayer" : i == 2 ? "FourPlayer" : "Private";
      ASSERT_TRUE(backend.takeMatchBids({match, kind, 0, {me}}).taken);
      ASSERT_TRUE(backend.settleMatch({match, kind, {me}, {}, {}}));
    }
    GM(rig).local.myPlayerData.RefreshPurse();
  }
  ASSERT_TRUE(rig.RunUntil([&] { return !GM(rig).local.myPlayerData.writing(); }, 5));
  ASSERT_TRUE(rig.Click("PlayerInfoButton"));
  EXPECT_EQ(rig.Text("Games playedValue"), "8");
  EXPECT_EQ(rig.Text("Games wonValue"), "3");
  EXPECT_EQ(rig.Text("Win rateValue"), "38%");
  EXPECT_EQ(rig.Text("CoinsValue"), "5 000");
  EXPECT_FALSE(rig.Visible("AddFriend"));
}

TEST_F(Menu, TheRatingPromptComesEveryEightMatchesUntilRated) {
  EXPECT_FALSE(rig.Visible("RateWindow"));
  // This is the count in the device store, not the record's entry of the same name.
  rig.store->SetInt("GamesPlayed", 8);
  rig.Start();
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_TRUE(rig.Visible("RateWindow"));
  // The start that shows the prompt also moves the count on, from 8 to 9.
  EXPECT_EQ(rig.store->GetInt("GamesPlayed"), 9);
  ASSERT_TRUE(rig.Click("Rate now"));
  EXPECT_EQ(rig.store->GetInt("GameRated"), 1);
  // Must stop the test when the list is empty, since back() needs at least one entry.
  ASSERT_FALSE(rig.device().openedURLs().empty());
  EXPECT_EQ(rig.device().openedURLs().back(), StaticStrings::StoreAppAddress());
  // 16 is a multiple of eight again, so only the stored "GameRated" can keep the prompt away.
  rig.store->SetInt("GamesPlayed", 16);
  rig.Start();
  ASSERT_TRUE(rig.InScene("MenuScene"));
  EXPECT_FALSE(rig.Visible("RateWindow"));
}

// CheckPlayerName gives the trimmed name, or nothing and a reason in `why`.
TEST(NameRule, TrimsAndRefusesWithAReason) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
    const char* why;
  };
  // After trimming, 1 to 16 characters are allowed: the letters a to p pass, and one more, q, is
  // refused. A tab at the end is trimmed away, but one inside the name is refused, as is a control
  // character that takes two bytes.
  const Case cases[] = {
      {"Bob", "Bob", ""},
      {"  Bob \t", "Bob", ""},
      {"A", "A", ""},
      {"abcdefghijklmnop", "abcdefghijklmnop", ""},
      {"Zoë Ångström", "Zoë Ångström", ""},  // counted in characters, not bytes
      {"", nullptr, "too short"},
      {"   ", nullptr, "too short"},
      {"abcdefghijklmnopq", nullptr, "at most 16"},
      {"semi;colon", nullptr, "';'"},
      {"tab\tinside", nullptr, "control"},
      {"new\nline", nullptr, "control"},
      {"c1\xc2\x85", nullptr, "control"},
  };
  for (auto& c : cases) {
    // Fresh for each case, so a reason left by an earlier name cannot satisfy a later check.
    std::string why;
    auto name = names::CheckPlayerName(c.typed, &why);
    if (c.stored) {
      // Must come before the dereference below, which needs a name to be there.
      ASSERT_TRUE(name) << c.typed << ": " << why;
      EXPECT_EQ(*name, c.stored);
    } else {
      EXPECT_FALSE(name) << c.typed;
      // Looks for a fragment only, so the rest of the message may be reworded freely.
      EXPECT_NE(why.find(c.why), std::string::npos) << c.typed << ": " << why;
    }
  }
}

}  // namespace
