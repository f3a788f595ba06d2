// The game client program as a person starts it, and driven by `parvani --script`: offscreen,
// with a fresh home folder, against its own services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <unistd.h>

#include "tests/app/client_run.h"
#include "tests/netsim/process.h"

namespace {

namespace fs = std::filesystem;
using apptest::ClientHome;

TEST(Client, StartsItsServicesAndShowsTheLoginScreen) {
  ClientHome home("plain");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  fs::path shot = home.path / "shot.png";
  auto run = home.Run("--screenshot '" + shot.string() + "' --screenshot-after 1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Parvani services on 127.0.0.1:"), std::string::npos) << run.output;
  // The services keep their database and secret in the profile's folder.
  fs::path profile = home.path / ".local" / "share" / "parvani" / "default";
  EXPECT_TRUE(fs::exists(profile / "services.db"));
  EXPECT_TRUE(fs::exists(profile / "services.secret"));
  auto pic = apptest::ReadPNG(shot);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 1080);
  EXPECT_EQ(pic->height, 1920);
}

TEST(Client, StartsQuietlyWithoutASoundDevice) {
  ClientHome home("quiet");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  // A window (offscreen here) opens the sound output; the machine's own audio choice is left.
  auto run = home.Script("wait-scene LoginSplash\nwait 1\n", "--window", "");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("ALSA"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("audio"), std::string::npos) << run.output;
}

TEST(Client, GuestReachesTheMenuAndComesBackToTheSameAccount) {
  ClientHome home("guest");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto first = home.Script(R"(
wait-scene LoginSplash
expect-text "20 000"
expect-text "5 000"
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
dump menu.json
)");
  ASSERT_EQ(first.status, 0) << first.output;
  auto name = apptest::TextOf(home.path / "menu.json", "PlayerName");
  EXPECT_TRUE(std::regex_match(name, std::regex("Guest[0-8]{6}"))) << name;
  EXPECT_EQ(apptest::TextOf(home.path / "menu.json", "CoinsText"), "5 000");

  // A restart lands in the same account without a button.
  auto again = home.Script(R"(
wait-scene MenuScene 20
dump again.json
)");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(apptest::TextOf(home.path / "again.json", "PlayerName"), name);
}

// Dumps hold the texts a player reads; these read one object's text.
std::string Dumped(ClientHome& home, const std::string& file, const std::string& name) {
  return apptest::TextOf(home.path / file, name);
}

TEST(Client, SocialLoginAndLinkingThroughTheSignInSheet) {
  ClientHome social("social");
  if (!social.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = social.Script(R"(
click Social Login
type Account 100001
click Sign in
wait-scene MenuScene
wait-text Anna Lind
dump menu.json
)");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Dumped(social, "menu.json", "CoinsText"), "20 000");

  ClientHome guest("link");
  auto linked = guest.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
click + 15 000
type Account 100002
click Sign in
wait-text Bruno Costa
wait-text "20 000"
)");
  ASSERT_EQ(linked.status, 0) << linked.output;
  // Once: the next start is the social road into the same account, with the same purse.
  auto again = guest.Script("wait-scene MenuScene\nwait-text Bruno Costa\nwait 2\ndump again.json\n");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Dumped(guest, "again.json", "CoinsText"), "20 000");
  // After switching user, "Play as Guest" is a new guest: the linked account is the social
  // login's, and its link bonus is not offered again.
  auto guestAgain = guest.Script(R"(
wait-scene MenuScene
wait-text Bruno Costa
click Switch user
click Switch
wait-scene LoginSplash
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
wait 2
expect-no-text Bruno Costa
dump new_guest.json
)");
  ASSERT_EQ(guestAgain.status, 0) << guestAgain.output;
  EXPECT_EQ(Dumped(guest, "new_guest.json", "CoinsText"), "5 000");
  EXPECT_NE(Dumped(guest, "new_guest.json", "PlayerName").find("Guest"), std::string::npos);
}

TEST(Client, AMatchAgainstTheComputerPlaysToTheEndAndLeavesTheCoins) {
  ClientHome home("vs");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
wait 2
click vs Computer
click Quick
click Practice
wait-scene GameScene
wait-scene MenuScene 3000
click Close
click PlayerInfoButton
wait-text Win rate
dump info.json
)", "--autoplay");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Dumped(home, "info.json", "CoinsText"), "5 000");
  // Practice against the computer: the server counts only the matches it referees.
  EXPECT_EQ(Dumped(home, "info.json", "Games playedValue"), "0");
}

TEST(Client, TheSameRoadsAgainstAServerOverTheNetwork) {
  ClientHome home("net");
  if (!home.built() || !fs::exists(ClientHome::Program("parvani-server"))) GTEST_SKIP() << "parvani or parvani-server is not built";
  netsim::Server server(home.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  // Login steps have 20 s of game time each: at most 5 times wall time leaves every step 4 s
  // on a busy machine; the match itself runs faster.
  const std::string at = "--server " + server.address() + " --pace 5";
  auto guest = home.Script(R"(
expect-text "20 000"
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
dump menu.json
)", at + " --log log.txt");
  ASSERT_EQ(guest.status, 0) << guest.output << server.log() << apptest::ReadAll(home.path / "log.txt");
  auto name = Dumped(home, "menu.json", "PlayerName");
  EXPECT_TRUE(std::regex_match(name, std::regex("Guest[0-8]{6}"))) << name;

  // Back into the same account by itself, a match against the computer, the link bonus once.
  auto again = home.Script(R"(
wait-scene MenuScene
wait-text )" + name + R"(
wait 2
click vs Computer
click Quick
click Practice
wait-scene GameScene
pace 200
wait-scene MenuScene 3000
pace 5
click Close
wait-text "5 000"
click + 15 000
type Account 100004
click Sign in
wait-text Dara Okafor
wait-text "20 000"
)", at + " --autoplay");
  ASSERT_EQ(again.status, 0) << again.output << server.log();

  ClientHome social("netsocial");
  auto other = social.Script(R"(
click Social Login
type Account 100001
click Sign in
wait-scene MenuScene
wait-text Anna Lind
wait-text "20 000"
)", at);
  ASSERT_EQ(other.status, 0) << other.output << server.log();
  EXPECT_EQ(server.stop(), 0);
}

// Every screen and window of the login road and the menu, as PNG files in the build folder's
// screens/ (to be looked at; the test checks that each was written whole).
TEST(Client, ScreenshotsOfEveryLoginAndMenuScreen) {
  ClientHome home("screens");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  fs::path dir = fs::path(PARVANI_BINARY_DIR) / "screens";
  fs::create_directories(dir);
  std::string d = dir.string() + "/";
  auto run = home.Script(R"(
wait-scene LoginSplash
shot )" + d + R"(login.png
click Log in with ID
shot )" + d + R"(id_login.png
click Register
shot )" + d + R"(register.png
click Back
click Log in with ID
click Forgot?
shot )" + d + R"(forgot_password.png
click Back
click Social Login
type Account 100001
shot )" + d + R"(social_sheet.png
click Cancel
wait-text User cancelled login
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
shot )" + d + R"(menu.png
click Edit name
type NewName "no;pe"
click Save
wait-text may not hold
shot )" + d + R"(name_dialog.png
click Cancel
click PlayerInfoButton
wait-text Win rate
shot )" + d + R"(player_info.png
click Edit
shot )" + d + R"(edit_profile.png
click Close
click Settings
click Sounds
shot )" + d + R"(settings.png
click Close
wait 2
click vs Computer
click 4 Players
click Master
shot )" + d + R"(vs_computer.png
click Close
wait 2
click Tables
wait-text Online: bots
shot )" + d + R"(tables.png
click Close
click Rate us
shot )" + d + R"(rate.png
click Later
click Switch user
shot )" + d + R"(switch_user.png
click Stay
click + 15 000
shot )" + d + R"(link_sheet.png
click Cancel
)");
  ASSERT_EQ(run.status, 0) << run.output;
  // The stored login shows the splash while it runs.
  auto again = home.Script("shot " + d + "splash.png\nwait-scene MenuScene\n");
  ASSERT_EQ(again.status, 0) << again.output;
  for (const char* name : {"login", "id_login", "register", "forgot_password", "social_sheet", "menu", "name_dialog",
                           "player_info", "edit_profile", "settings", "vs_computer", "tables", "rate", "switch_user", "link_sheet",
                           "splash"}) {
    auto pic = apptest::ReadPNG(dir / (std::string(name) + ".png"));
    ASSERT_TRUE(pic) << name;
    EXPECT_EQ(pic->width, 1080) << name;
    EXPECT_EQ(pic->height, 1920) << name;
  }
}

TEST(Client, ScriptFailuresNameTheLine) {
  ClientHome home("fail");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto missing = home.Script("wait-scene LoginSplash\nclick No Such Button\n", "");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("line 2: no button \"No Such Button\""), std::string::npos) << missing.output;
  auto bad = home.Script("wait-scene LoginSplash\nfly away\n", "");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("line 2: unknown command fly"), std::string::npos) << bad.output;
}

}  // namespace
