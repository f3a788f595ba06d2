// The backend core's own checks, through its request handler: refused requests change nothing,
// concurrent handlers, the database file's schema version.
#include <functional>
#include <future>
#include <thread>

#include "tests/backend/backend_fixture.h"

namespace backend_test {
namespace {

BACKEND_STORE_SUITE(BackendCore);

// Two logged-in accounts with some data, friends and names, talking to the core directly.
struct Seeded : World {
  std::string a, b, sessionA, sessionB;
  explicit Seeded(Store kind) : World(kind) {
    social.tokens["tok-anna"] = {"s-anna", "Anna"};
    social.tokens["tok-bruno"] = {"s-bruno", "Bruno"};
    auto la = core->handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", "guid-a"}, {"createAccount", true}}, "");
    auto lb = core->handle("loginWithSocial", {{"titleId", kTitle}, {"accessToken", "tok-bruno"}, {"createAccount", true}}, "");
    a = la.at("playFabId"), sessionA = la.at("sessionTicket");
    b = lb.at("playFabId"), sessionB = lb.at("sessionTicket");
    expectOk("updateUserData", {{"data", {{"Motto", "5000"}, {"PlayerName", "Anna"}}}, {"permission", "Public"}}, sessionA);
    expectOk("updateUserData", {{"data", {{"Motto", "20000"}}}, {"permission", "Public"}}, sessionB);
    expectOk("updateDisplayName", {{"displayName", a}}, sessionA);
    expectOk("addFriend", {{"playFabId", b}}, sessionA);
  }
  void expectOk(const std::string& op, const json& body, const std::string& session) {
    auto r = core->handle(op, body, session);
    ASSERT_EQ(r.value("ok", false), true) << op << ": " << r.dump();
  }
};

// One refused request and the answer it must get. Nested braces of name and value pairs in body
// become a JSON object.
struct BadCase {
  const char* name;
  const char* op;
  json body;
  char who;            // 'A', 'B' or '-' (no session), 'x' (a made-up session)
  const char* code;    // expected error code
  const char* detail;  // a field the details must name, or ""
};

TEST_P(BackendCore, BadRequestsGetTheirErrorAndChangeNothing) {
  Seeded w(GetParam());
  std::string big(w.config.maxValueBytes + 1, 'v');
  json manyKeys = json::object();
  for (size_t i = 0; i <= w.config.maxKeysPerUpdate; ++i) manyKeys["K" + std::to_string(i)] = "1";
  const std::string badUtf8 = "\xC3\x28";

  const std::vector<BadCase> cases = {
      {"unknown op", "dropTables", json::object(), 'A', "UnknownOperation", ""},
      {"body not an object", "getUserData", json::array(), 'A', "InvalidRequest", ""},
      {"no session", "getUserData", json::object(), '-', "NotAuthenticated", ""},
      {"made-up session", "updateUserData", {{"data", {{"Motto", "1"}}}}, 'x', "NotAuthenticated", ""},
      {"login without custom ID", "loginWithCustomId", {{"titleId", kTitle}, {"createAccount", true}}, '-', "InvalidRequest", "customId"},
      {"custom ID a number", "loginWithCustomId", {{"titleId", kTitle}, {"customId", 7}, {"createAccount", true}}, '-', "InvalidRequest", "customId"},
      {"custom ID too long", "loginWithCustomId", {{"titleId", kTitle}, {"customId", std::string(101, 'c')}, {"createAccount", true}}, '-', "InvalidParams", "customId"},
      {"createAccount a text", "loginWithCustomId", {{"titleId", kTitle}, {"customId", "new"}, {"createAccount", "yes"}}, '-', "InvalidRequest", "createAccount"},
      {"wrong title", "loginWithCustomId", {{"titleId", "NOPE"}, {"customId", "new"}, {"createAccount", true}}, '-', "InvalidTitle", "titleId"},
      {"social token unknown", "loginWithSocial", {{"titleId", kTitle}, {"accessToken", "tok-x"}, {"createAccount", true}}, '-', "InvalidSocialToken", "accessToken"},
      {"write without data", "updateUserData", {{"permission", "Public"}}, 'A', "InvalidRequest", "data"},
      {"write data a list", "updateUserData", {{"data", json::array({"Motto", "1"})}}, 'A', "InvalidRequest", "data"},
      {"value a number", "updateUserData", {{"data", {{"Motto", 1}}}}, 'A', "InvalidRequest", "data.Motto"},
      {"value null", "updateUserData", {{"data", {{"Motto", nullptr}}}}, 'A', "InvalidRequest", "data.Motto"},
      {"empty key", "updateUserData", {{"data", {{"", "1"}}}}, 'A', "InvalidParams", "data"},
      {"key too long", "updateUserData", {{"data", {{std::string(101, 'k'), "1"}}}}, 'A', "InvalidParams", "data"},
      {"key with a control character", "updateUserData", {{"data", {{"Co\x01ins", "1"}}}}, 'A', "InvalidParams", "data"},
      {"value too big", "updateUserData", {{"data", {{"Motto", big}}}}, 'A', "InvalidParams", "data.Motto"},
      {"value not UTF-8", "updateUserData", {{"data", {{"Motto", badUtf8}}}}, 'A', "InvalidParams", "data.Motto"},
      {"good key beside a bad one", "updateUserData", {{"data", {{"Fresh", "1"}, {"Motto", big}}}}, 'A', "InvalidParams", "data.Motto"},
      {"too many keys", "updateUserData", {{"data", manyKeys}}, 'A', "InvalidParams", "data"},
      {"unknown permission", "updateUserData", {{"data", {{"Motto", "1"}}}, {"permission", "Everyone"}}, 'A', "InvalidParams", "permission"},
      {"write into another account", "updateUserData", {{"playFabId", "TARGET"}, {"data", {{"Motto", "1"}}}}, 'B', "NotAllowed", "playFabId"},
      {"read of an unknown account", "getUserData", {{"playFabId", "FFFFFFFFFFFFFFFF"}}, 'A', "AccountNotFound", "playFabId"},
      {"keys not a list", "getUserData", {{"keys", "Motto"}}, 'A', "InvalidRequest", "keys"},
      {"keys of numbers", "getUserData", {{"keys", {1, 2}}}, 'A', "InvalidRequest", "keys"},
      {"display name missing", "updateDisplayName", json::object(), 'B', "InvalidRequest", "displayName"},
      {"display name too short", "updateDisplayName", {{"displayName", "ab"}}, 'B', "InvalidParams", "displayName"},
      {"display name too long", "updateDisplayName", {{"displayName", std::string(26, 'n')}}, 'B', "InvalidParams", "displayName"},
      {"display name with a newline", "updateDisplayName", {{"displayName", "Bad\nName"}}, 'B', "InvalidParams", "displayName"},
      {"display name taken", "updateDisplayName", {{"displayName", "TARGET"}}, 'B', "NameNotAvailable", "displayName"},
      {"another's ID after a space", "updateDisplayName", {{"displayName", "SPACED"}}, 'B', "NameNotAvailable", "displayName"},
      {"another's ID in lower case and spaces", "updateDisplayName", {{"displayName", "LOWERSPACED"}}, 'B', "NameNotAvailable", "displayName"},
      {"friend missing", "addFriend", json::object(), 'A', "InvalidRequest", "playFabId"},
      {"friend unknown", "addFriend", {{"playFabId", "FFFFFFFFFFFFFFFF"}}, 'A', "AccountNotFound", "playFabId"},
      {"befriend oneself", "addFriend", {{"playFabId", "SELF"}}, 'A', "InvalidFriend", "playFabId"},
      {"remove a non-friend", "removeFriend", {{"playFabId", "TARGET"}}, 'B', "FriendNotFound", "playFabId"},
      {"token for an unknown app", "getServiceToken", {{"appId", "elsewhere"}}, 'A', "AppNotAllowed", "appId"},
      {"token without app", "getServiceToken", json::object(), 'A', "InvalidRequest", "appId"},
      {"link a bad token", "linkSocial", {{"accessToken", "tok-x"}, {"forceLink", true}}, 'A', "InvalidSocialToken", "accessToken"},
      {"link someone else's without force", "linkSocial", {{"accessToken", "tok-bruno"}}, 'A', "LinkedToAnotherAccount", "accessToken"},
      {"forceLink a text", "linkSocial", {{"accessToken", "tok-bruno"}, {"forceLink", "true"}}, 'A', "InvalidRequest", "forceLink"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "TARGET" and "SELF" stand for the first seeded account's ID.
    std::function<json(json)> subst = [&](json j) {
      if (j.is_string() && (j == "TARGET" || j == "SELF")) return json(w.a);
      if (j == "SPACED") return json(" " + w.a);
      if (j == "LOWERSPACED") {
        std::string lower = w.a;
        for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return json("\xe3\x80\x80" + lower + "  ");  // an ideographic space before
      }
      if (j.is_structured())
        for (auto& v : j) v = subst(v);
      return j;
    };
    json body = subst(c.body);
    std::string session = c.who == 'A' ? w.sessionA : c.who == 'B' ? w.sessionB : c.who == 'x' ? std::string(64, 'a') : "";

    std::string before = w.dump();
    json reply = w.core->handle(c.op, body, session);
    EXPECT_EQ(reply.value("ok", true), false);
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    const json& e = reply.at("error");
    EXPECT_EQ(e.at("code"), c.code);
    EXPECT_FALSE(e.at("message").get<std::string>().empty());
    if (*c.detail) {
      EXPECT_TRUE(e.at("details").contains(c.detail)) << e.dump();
    }
    EXPECT_EQ(w.dump(), before);
    // Every reply must go on the wire as JSON text.
    EXPECT_NO_THROW(reply.dump());
  }
}

TEST_P(BackendCore, AccountKeyLimitRefusesTheWholeWrite) {
  World w(GetParam());
  w.config.maxKeysPerAccount = 3;
  w.restart();
  auto login = w.core->handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", "guid-a"}, {"createAccount", true}}, "");
  std::string s = login.at("sessionTicket");
  ASSERT_EQ(w.core->handle("updateUserData", {{"data", {{"A", "1"}, {"B", "2"}}}}, s).value("ok", false), true);
  std::string before = w.dump();
  auto over = w.core->handle("updateUserData", {{"data", {{"B", "22"}, {"C", "3"}, {"D", "4"}}}}, s);
  EXPECT_EQ(over.at("error").at("code"), "LimitExceeded");
  EXPECT_EQ(w.dump(), before);
  // Rewriting existing keys and filling up to the limit still works.
  EXPECT_EQ(w.core->handle("updateUserData", {{"data", {{"B", "22"}, {"C", "3"}}}}, s).value("ok", false), true);
}

TEST_P(BackendCore, ConcurrentHandlersLoseNothing) {
  World w(GetParam());
  constexpr int kThreads = 4, kWrites = 40;
  std::vector<std::string> sessions, ids;
  for (int t = 0; t < kThreads; ++t) {
    auto r = w.core->handle("loginWithCustomId",
                            {{"titleId", kTitle}, {"customId", "guid-" + std::to_string(t)}, {"createAccount", true}}, "");
    sessions.push_back(r.at("sessionTicket"));
    ids.push_back(r.at("playFabId"));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        // Each thread writes its own record and befriends the next account, while reading others.
        json data = {{"K" + std::to_string(i % 10), std::to_string(i)}, {"Last", std::to_string(i)}};
        if (!w.core->handle("updateUserData", {{"data", data}, {"permission", "Public"}}, sessions[t]).value("ok", false)) ++failures;
        // Reads run on connections of their own: each must see every write acknowledged before it.
        auto own = w.core->handle("getUserData", {{"keys", {"Last"}}}, sessions[t]);
        if (own.value("data", json::object()).value("Last", json::object()).value("value", "") != std::to_string(i)) ++failures;
        if (!w.core->handle("getUserData", {{"playFabId", ids[(t + 1) % kThreads]}}, sessions[t]).value("ok", false)) ++failures;
        if (!w.core->handle("addFriend", {{"playFabId", ids[(t + 1) % kThreads]}}, sessions[t]).value("ok", false)) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    auto r = w.core->handle("getUserData", json::object(), sessions[t]);
    EXPECT_EQ(r.at("data").size(), 11u + srv::ServerOwnedKeys().size() - 3);  // less the memories no account has yet
    EXPECT_EQ(r.at("data").at("Last").at("value"), std::to_string(kWrites - 1));
    auto f = w.core->handle("getFriends", json::object(), sessions[t]);
    ASSERT_EQ(f.at("friends").size(), 1u);
    EXPECT_EQ(f.at("friends").at(0).at("playFabId"), ids[(t + 1) % kThreads]);
  }
}

// A social network whose token check waits at a gate: a login held there keeps the writer busy
// while other writes queue up behind it and then commit together.
struct GatedSocial : FakeSocial {
  // The core's thread fulfils entered once it has reached the token check, and the test fulfils
  // open to let it go on. The gate below is made from open, so open must be declared first. A
  // promise can be fulfilled only once, so "tok-gate" may be checked once per object.
  std::promise<void> entered, open;
  std::shared_future<void> gate = open.get_future().share();
  std::optional<srv::SocialIdentity> checkAccessToken(const std::string& t) override {
    if (t == "tok-gate") {
      entered.set_value();
      gate.wait();
    }
    return FakeSocial::checkAccessToken(t);
  }
};

TEST_P(BackendCore, WritesCommittedTogetherStandOrFallAlone) {
  World w(GetParam());
  GatedSocial social;
  social.tokens["tok-gate"] = {"s-gate", "Gate"};
  w.core = std::make_unique<srv::BackendCore>(w.config, &social);
  constexpr int kWriters = 6, kBad = 3;
  std::vector<std::string> sessions, ids;
  for (int i = 0; i < kWriters; ++i) {
    auto r = w.core->handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", "w-" + std::to_string(i)}, {"createAccount", true}}, "");
    sessions.push_back(r.at("sessionTicket"));
    ids.push_back(r.at("playFabId"));
  }
  // The database itself refuses one value, as a full disk or a broken file would refuse a write.
  if (w.store == Store::Sqlite)
    w.sql("CREATE TRIGGER refuse BEFORE INSERT ON user_data WHEN NEW.value = 'boom' BEGIN SELECT RAISE(ABORT, 'boom'); END");
  else
    w.sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.value = 'boom'::bytea THEN "
          "RAISE EXCEPTION 'boom'; END IF; RETURN NEW; END $$; "
          "CREATE TRIGGER refuse BEFORE INSERT ON user_data FOR EACH ROW EXECUTE FUNCTION refuse()");

  std::thread login([&] {
    auto r = w.core->handle("loginWithSocial", {{"titleId", kTitle}, {"accessToken", "tok-gate"}, {"createAccount", true}}, "");
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
  });
  social.entered.get_future().wait();
  std::vector<json> replies(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      // The bad write's first key is fine: it must go with the rest of its request.
      json data = i == kBad ? json{{"A", "fine"}, {"B", "boom"}} : json{{"A", "v" + std::to_string(i)}};
      replies[size_t(i)] = w.core->handle("updateUserData", {{"data", data}}, sessions[size_t(i)]);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let them queue behind the login
  social.open.set_value();
  login.join();
  for (auto& t : writers) t.join();

  for (int i = 0; i < kWriters; ++i) {
    if (i == kBad) {
      EXPECT_EQ(replies[size_t(i)].at("error").at("code"), "InternalError");
    } else {
      EXPECT_TRUE(replies[size_t(i)].value("ok", false)) << i << ": " << replies[size_t(i)].dump();
    }
  }
  // What was acknowledged is in the database for any other connection; the refused request left nothing.
  for (int i = 0; i < kWriters; ++i) {
    auto rows = w.sql(std::string("SELECT ") + (w.store == Store::Sqlite ? "value" : "convert_from(value, 'UTF8')") +
                      " FROM user_data WHERE account_id = '" + ids[size_t(i)] + "' AND key = 'A'");
    if (i == kBad)
      EXPECT_TRUE(rows.empty());
    else
      EXPECT_EQ(rows, std::vector<std::string>{"v" + std::to_string(i)});
  }
  auto again = w.core->handle("updateUserData", {{"data", {{"A", "later"}}}}, sessions[kBad]);
  EXPECT_TRUE(again.value("ok", false)) << again.dump();
}

TEST_P(BackendCore, RefusesADatabaseFromANewerProgram) {
  World w(GetParam());
  w.core.reset();
  w.sql("UPDATE schema_version SET version = 99");
  EXPECT_THROW(w.start(), srv::StoreError);
}

}  // namespace
}  // namespace backend_test
