// The token secret: made at random on the first start and kept beside the database, readable by
// its owner only; a short one given for a server beyond loopback is refused.
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "net_fixture.h"
#include "server/common/secret_file.h"
#include "server/net/server.h"

namespace nettest {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("parvani_secret_" + std::to_string(::getpid()) + "_" + srv::RandomHex(4));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

json post(uint16_t port, const std::string& path, const json& body, const std::string& session = {}) {
  httplib::Client c("127.0.0.1", port);
  httplib::Headers h;
  if (!session.empty()) h.emplace(srv::kSessionHeader, session);
  auto r = c.Post(path, h, body.dump(), "application/json");
  return r ? json::parse(r->body, nullptr, false) : json();
}

TEST(SecretFile, IsMadeOnceOwnerOnlyAndRefusedWhenOthersMayReadIt) {
  TempDir dir;
  fs::path file = dir.path / "a.secret";
  std::string why;
  auto first = srv::LoadOrCreateSecretFile(file.string(), &why);
  ASSERT_TRUE(first) << why;
  EXPECT_GE(first->size(), srv::kMinSecretFileChars);
  EXPECT_EQ(modeOf(file), 0600u);
  auto again = srv::LoadOrCreateSecretFile(file.string(), &why);
  ASSERT_TRUE(again) << why;
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "no temporary file is left";

  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(srv::LoadOrCreateSecretFile(file.string(), &why));
  EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;

  fs::path shortFile = dir.path / "short.secret";
  std::ofstream(shortFile) << "tooshort\n";
  fs::permissions(shortFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_FALSE(srv::LoadOrCreateSecretFile(shortFile.string(), &why));
  EXPECT_NE(why.find("fewer than"), std::string::npos) << why;
}

TEST(SecretFile, AShortSecretIsRefusedBeyondLoopbackAndNoSecretIsFineAnywhere) {
  srv::ServerConfig c;
  c.tokenSecret = "twenty-characters-ok";
  EXPECT_EQ(c.validate(), "");
  c.bindAddress = "0.0.0.0";
  EXPECT_NE(c.validate().find("at least 32 characters"), std::string::npos) << c.validate();
  c.tokenSecret = std::string(32, 'k');
  EXPECT_EQ(c.validate(), "");
  c.tokenSecret.clear();
  EXPECT_EQ(c.validate(), "") << "the server then keeps a random secret beside the database";
  c.bindAddress = "127.0.0.2";
  c.tokenSecret = "short";
  EXPECT_NE(c.validate(), "") << "shorter than 16 is refused everywhere";
}

TEST(SecretFile, TheServerMakesItsSecretBesideTheDatabaseAndKeepsItAcrossARestart) {
  TempDir dir;
  srv::ServerConfig c;
  c.realtimePort = c.chatPort = c.httpPort = 0;
  c.database = (dir.path / "parvani.db").string();
  c.httpThreads = 4;
  std::string token;
  {
    srv::ParvaniServer server(c);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    fs::path file = dir.path / "parvani.db.secret";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    json login = post(server.httpPort(), "/backend/loginWithCustomId",
                      {{"titleId", c.backendTitle}, {"customId", "secret-test"}, {"createAccount", true}});
    ASSERT_EQ(login.value("ok", false), true) << login.dump();
    json t = post(server.httpPort(), "/backend/getServiceToken", {{"appId", c.realtimeAppId}}, login.value("sessionTicket", ""));
    ASSERT_EQ(t.value("ok", false), true) << t.dump();
    token = t.value("token", "");
    std::string secret;
    std::getline(std::ifstream(file), secret);
    srv::TokenClaims claims;
    EXPECT_EQ(srv::VerifyToken(secret, token, c.realtimeAppId, srv::UnixNow(), "", &claims), srv::TokenCheck::Valid);
  }
  // The same secret after the restart: a token of the first run still opens a realtime session.
  srv::ParvaniServer server(c);
  ASSERT_TRUE(server.start());
  srv::TokenClaims claims;
  std::string secret;
  std::getline(std::ifstream(dir.path / "parvani.db.secret"), secret);
  ASSERT_EQ(srv::VerifyToken(secret, token, c.realtimeAppId, srv::UnixNow(), "", &claims), srv::TokenCheck::Valid);
  RawEnet raw(server.realtimePort());
  ASSERT_TRUE(raw.connected());
  raw.send({{"op", "auth"}, {"rid", 1}, {"userId", claims.userId}, {"params", {{"username", claims.userId}, {"Token", token}}},
            {"appId", c.realtimeAppId}});
  auto r = raw.reply(1);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true) << r->dump();
}

TEST(SecretFile, ADatabaseThatIsNoFileNeedsASecretGiven) {
  srv::ServerConfig c;
  c.database = "postgresql:///parvani?host=/nowhere";
  EXPECT_EQ(c.secretFilePath(), "");
  srv::ParvaniServer server(c);
  std::string why;
  EXPECT_FALSE(server.start(&why));
  EXPECT_NE(why.find("set token_secret or token_secret_file"), std::string::npos) << why;
}

TEST(SecretFile, AServerWhoseSecretFileOthersMayReadDoesNotStart) {
  TempDir dir;
  srv::ServerConfig c;
  c.realtimePort = c.chatPort = c.httpPort = 0;
  c.database = (dir.path / "parvani.db").string();
  c.tokenSecretFile = (dir.path / "kept.secret").string();
  std::ofstream(c.tokenSecretFile) << std::string(64, 'a') << "\n";
  fs::permissions(c.tokenSecretFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                  fs::perm_options::replace);
  srv::ParvaniServer server(c);
  std::string why;
  EXPECT_FALSE(server.start(&why));
  EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
  EXPECT_EQ(server.httpPort(), 0);
}

}  // namespace
}  // namespace nettest
