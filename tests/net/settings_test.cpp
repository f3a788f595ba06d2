// The server's settings table: every setting takes its default from a file and the command line,
// shows in --help and --print-config, and refuses a value its check does not take.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "server/net/config.h"

namespace {

bool Names(const std::string& error, const char* key) { return error.find(key) != std::string::npos; }

std::string TomlValue(const srv::ConfigKey& k) {
  if (std::holds_alternative<std::string>(k.byDefault)) return "'" + k.defaultText() + "'";
  return k.defaultText();
}

TEST(Settings, EveryDefaultReadsBackFromAFileAndTheCommandLineAndPasses) {
  const srv::ServerConfig defaults;
  EXPECT_EQ(defaults.validate(), "");
  auto file = std::filesystem::temp_directory_path() / ("parvani-settings-" + std::to_string(::getpid()) + ".toml");
  {
    std::ofstream out(file);
    for (auto& k : srv::ConfigKeys()) out << k.key << " = " << TomlValue(k) << "\n";
  }
  srv::ServerConfig fromFile;
  fromFile.realtimePort = 1;  // so that the file is seen to set it
  EXPECT_EQ(srv::LoadConfigFile(file.string(), fromFile), "");
  std::filesystem::remove(file);
  EXPECT_EQ(srv::DescribeConfig(fromFile), srv::DescribeConfig(defaults));

  std::set<std::string> keys, flags;
  std::string described = srv::DescribeConfig(defaults);
  for (auto& k : srv::ConfigKeys()) {
    EXPECT_TRUE(keys.insert(k.key).second) << k.key << " twice";
    EXPECT_TRUE(flags.insert(srv::CommandLineName(k.key)).second) << k.key;
    srv::ServerConfig c;
    EXPECT_EQ(srv::SetConfigValue(c, k, k.defaultText()), "") << k.key;
    EXPECT_EQ(srv::DescribeConfig(c), described) << k.key;
    EXPECT_EQ(described.find(std::string(k.key) + " = ") != std::string::npos, !k.secret) << k.key;
  }
}

TEST(Settings, HelpNamesEveryFlagWithItsDefault) {
  std::string program = std::string(PARVANI_BINARY_DIR) + "/parvani-server";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "parvani-server was not built";
  FILE* out = ::popen((program + " --help 2>&1").c_str(), "r");
  ASSERT_TRUE(out);
  std::string help;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) help.append(buffer, n);
  EXPECT_EQ(::pclose(out), 0);
  for (auto& k : srv::ConfigKeys()) {
    auto at = help.find(srv::CommandLineName(k.key) + " ");
    ASSERT_NE(at, std::string::npos) << k.key;
    // CLI11 writes TYPE=DEFAULT after the flag, then the description.
    std::string line = help.substr(at, help.find('\n', at) - at) + " ";
    if (!k.secret && !k.defaultText().empty()) {
      EXPECT_NE(line.find("=" + k.defaultText() + " "), std::string::npos) << line;
    }
  }
}

TEST(Settings, EverySettingRefusesABadValueAndNamesItself) {
  // A value each text setting with a check refuses; the text settings without one are listed.
  const std::map<std::string, std::string> badText = {
      {"realtime_extra_ports", "5057,x"},
      {"database", ""},
      {"database_sync", "sometimes"},
      {"token_secret", "short"},
      {"realtime_app_id", ""},
      {"chat_app_id", ""},
      {"backend_title", ""},
      {"trusted_proxies", "10.0.0.0/99"},
      {"connection_rate", "often"},
      {"store_secret", "short"},
      {"ad_notice_secret", "short"},
      {"account_creation_rate", "20"},
      {"login_rate", "30/fortnight"},
      {"login_account_rate", "10/0s"},
      {"join_by_name_rate", "x/min"},
      {"join_by_name_address_rate", "often"},
      {"failed_guess_rate", "automatic"},
      {"room_creation_rate", "often"},
      {"room_creation_address_rate", "often"},
      {"friend_request_rate", "often"},
      {"message_rate", "often"},
      {"message_address_rate", "often"},
      {"log_level", "loud"},
      {"node_name", "node one"},
      {"public_address", "game.example/path"},
      {"redis", "http://127.0.0.1:6379"},
  };
  const std::set<std::string> freeText = {"bind_address", "public_url", "token_secret_file", "social_accounts"};
  for (auto& k : srv::ConfigKeys()) {
    srv::ServerConfig c;
    if (std::holds_alternative<int srv::ServerConfig::*>(k.field)) {
      EXPECT_TRUE(Names(srv::SetConfigValue(c, k, "12x"), k.key)) << k.key;
      ASSERT_TRUE(k.min != INT_MIN || k.max != INT_MAX) << k.key << " takes every integer";
      std::string out = k.min != INT_MIN ? std::to_string(int64_t(k.min) - 1) : std::to_string(int64_t(k.max) + 1);
      EXPECT_EQ(srv::SetConfigValue(c, k, out), "") << k.key;
      EXPECT_TRUE(Names(c.validate(), k.key)) << k.key << " = " << out << ": " << c.validate();
    } else if (std::holds_alternative<bool srv::ServerConfig::*>(k.field)) {
      EXPECT_TRUE(Names(srv::SetConfigValue(c, k, "maybe"), k.key)) << k.key;
    } else if (auto bad = badText.find(k.key); bad != badText.end()) {
      ASSERT_TRUE(k.accepts) << k.key << " has no check";
      EXPECT_EQ(srv::SetConfigValue(c, k, bad->second), "") << k.key;
      EXPECT_TRUE(Names(c.validate(), k.key)) << k.key << " = " << bad->second << ": " << c.validate();
    } else {
      EXPECT_TRUE(freeText.count(k.key)) << k.key << ": a checked text setting without a bad value here";
      EXPECT_FALSE(k.accepts) << k.key;
    }
  }
  // A file's value of the wrong type, and an unknown key.
  auto file = std::filesystem::temp_directory_path() / ("parvani-settings-bad-" + std::to_string(::getpid()) + ".toml");
  for (auto [text, key] : {std::pair{"max_rooms = 'many'", "max_rooms"}, {"bind_adress = '0.0.0.0'", "bind_adress"},
                           {"client_limits = 1", "client_limits"}}) {
    std::ofstream(file) << text << "\n";
    srv::ServerConfig c;
    EXPECT_TRUE(Names(srv::LoadConfigFile(file.string(), c), key)) << text;
  }
  std::filesystem::remove(file);
}

}  // namespace
