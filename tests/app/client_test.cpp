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
expect-text 20000
expect-text 5000
click Play as Guest
wait-scene MenuScene
wait-text 5000
dump menu.json
)");
  ASSERT_EQ(first.status, 0) << first.output;
  auto name = apptest::TextOf(home.path / "menu.json", "PlayerName");
  EXPECT_TRUE(std::regex_match(name, std::regex("Guest[0-8]{6}"))) << name;
  EXPECT_EQ(apptest::TextOf(home.path / "menu.json", "CoinsText"), "5000");

  // A restart lands in the same account without a button.
  auto again = home.Script(R"(
wait-scene MenuScene 20
dump again.json
)");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(apptest::TextOf(home.path / "again.json", "PlayerName"), name);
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
