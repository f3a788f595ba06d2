// The social network through the client adapter over the in-process transport, devices stepped
// frame by frame; the core's own checks through its request handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/memory_store.h"
#include "platform/social/social_client.h"
#include "platform/transport/inprocess.h"
#include "server/social/social_core.h"

namespace {

using net::json;

// World sets this as the core's picture address, so the picture links in graph answers start with
// it. No connection is made to it: the phones' fetch link hands each address straight to the core.
constexpr const char* kBase = "http://social.example";
// These four accounts are what a core holds without an accounts file, in this order and all
// friends of one another. Anna comes first, which makes her the default for a login that names no
// account.
constexpr const char* kAnna = "100001";
constexpr const char* kBruno = "100002";
constexpr const char* kChen = "100003";
constexpr const char* kDara = "100004";

// One service with a clock that moves only when a test changes it. The core and the phones read
// the same clock, so expiry can be tested without waiting. The core's time function keeps a
// pointer to this object, so a World has to stay where it was built; clock is declared before core
// so that it has its value by the time the core is constructed.
struct World {
  int64_t clock = 1'700'000'000;
  srv::SocialCore core;
  explicit World(srv::SocialConfig cfg = {}) : core(withClock(std::move(cfg), this)) {}
  static srv::SocialConfig withClock(srv::SocialConfig cfg, World* w) {
    // Address, lifetime and clock replace whatever the caller put in the configuration; the tests
    // count on the 3600 seconds. Only the secret is kept if the caller set one, which lets two
    // worlds share or differ in it.
    cfg.pictureBaseUrl = kBase;
    cfg.tokenTtlSeconds = 3600;
    if (cfg.tokenSecret.empty()) cfg.tokenSecret = "social-test-secret";
    cfg.now = [w] { return w->clock; };
    return cfg;
  }
};

srv::SocialConfig withSecret(std::string secret) {
  srv::SocialConfig c;
  c.tokenSecret = std::move(secret);
  return c;
}

// The path has to name a finished file before World is built, since the tests look at loadError
// right after construction.
srv::SocialConfig withFile(std::string path) {
  srv::SocialConfig c;
  c.accountsFile = std::move(path);
  return c;
}

// A device with its social client; the store can be shared to play a restart of the app.
struct Phone {
  std::shared_ptr<eng::MemoryStore> store;
  // The client is built on this device, so the device is declared first: it is constructed before
  // the client and destroyed after it.
  eng::Device device;
  std::unique_ptr<plat::SocialClient> social;
  std::vector<bool> shown;  // what the client told about the game being covered

  // The default store is created anew at each call, so phones share saved data only when a test
  // passes the same store twice. The lambdas hold a reference to the World, which therefore has to
  // outlive the phone.
  Phone(World& w, std::string account = {}, std::shared_ptr<eng::MemoryStore> s = std::make_shared<eng::MemoryStore>())
      : store(s), device({"phone", 1, s}) {
    plat::SocialClientOptions o;
    o.loginAccount = std::move(account);
    o.now = [&w] { return w.clock; };
    social = std::make_unique<plat::SocialClient>(
        device, std::make_unique<net::InProcessRequestLink>(w.core),
        std::make_unique<net::InProcessFetchLink>([&w](const std::string& url) { return w.core.picturePNG(url); }), o);
  }
  // Answers reach the callbacks while frames are played, not inside the call that asked. The
  // helpers below let their callbacks write into local variables, so an answer has to arrive
  // within the frames the helper plays, two by default.
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) device.Frame(1.f / 60);
  }
  // Counts the calls instead of setting a flag, so a callback that runs twice fails just as one
  // that doesn't run at all.
  bool init() {
    int calls = 0;
    social->Init([&] { ++calls; }, [this](bool s) { shown.push_back(s); });
    frames();
    return calls == 1 && social->IsInitialized();
  }
  svc::SocialLoginResult login(std::vector<std::string> perms = {"public_profile", "email"}) {
    svc::SocialLoginResult out;
    // Set beforehand so that a callback that doesn't run looks like an error. A real answer
    // replaces the whole result, including this text. The other helpers do the same.
    out.error = "no answer";
    social->LogInWithReadPermissions(perms, [&](const svc::SocialLoginResult& r) { out = r; });
    frames();
    return out;
  }
  svc::GraphResult graph(const std::string& q) {
    svc::GraphResult out;
    out.error = "no answer";
    social->GraphQuery(q, [&](const svc::GraphResult& r) { out = r; });
    frames();
    return out;
  }
  std::pair<eng::PicturePtr, std::string> picture(const std::string& url) {
    std::pair<eng::PicturePtr, std::string> out{nullptr, "no answer"};
    social->DownloadPicture(url, [&](eng::PicturePtr p, const std::string& e) { out = {p, e}; });
    frames();
    return out;
  }
};

// Follows one token through its life: granted at login, kept in the store, picked up by a second
// phone on that store, then ended by logout both on the device and in the service.
TEST(SocialLogin, TokenIsGrantedKeptAcrossRestartsAndRevokedByLogout) {
  World w;
  auto store = std::make_shared<eng::MemoryStore>();
  Phone phone(w, kBruno, store);
  EXPECT_FALSE(phone.social->IsInitialized());
  ASSERT_TRUE(phone.init());

  // Asks for one permission more than the service grants. The login still succeeds, and the extra
  // one has to come back as declined.
  auto r = phone.login({"public_profile", "email", "user_birthday"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_FALSE(r.cancelled);
  ASSERT_TRUE(r.accessToken);
  EXPECT_EQ(r.accessToken->userId, kBruno);
  EXPECT_EQ(r.accessToken->permissions, (std::vector<std::string>{"public_profile", "email"}));
  EXPECT_EQ(r.accessToken->declinedPermissions, (std::vector<std::string>{"user_birthday"}));
  EXPECT_EQ(r.accessToken->expirationTime, w.clock + 3600);
  EXPECT_EQ(r.rawResult.find(r.accessToken->tokenString), std::string::npos);  // raw text may be logged
  // The client reports false when its dialog covers the game and true when the game is back, so
  // one login gives exactly this pair.
  EXPECT_EQ(phone.shown, (std::vector<bool>{false, true}));
  ASSERT_TRUE(phone.social->IsLoggedIn());
  EXPECT_EQ(phone.social->CurrentAccessToken()->tokenString, r.accessToken->tokenString);
  auto who = w.core.checkAccessToken(r.accessToken->tokenString);
  ASSERT_TRUE(who);
  EXPECT_EQ(who->userId, kBruno);
  EXPECT_EQ(who->name, "Bruno Costa");

  {
    // This phone names no account, and a fresh login would make it Anna. Getting Bruno's name back
    // proves that the session came from the store. Before Init the stored token must not show.
    Phone restarted(w, {}, store);
    EXPECT_FALSE(restarted.social->CurrentAccessToken());
    ASSERT_TRUE(restarted.init());
    ASSERT_TRUE(restarted.social->CurrentAccessToken());
    EXPECT_EQ(restarted.social->CurrentAccessToken()->tokenString, r.accessToken->tokenString);
    EXPECT_EQ(restarted.graph("me?fields=name").resultDictionary.value("name", ""), "Bruno Costa");
  }

  phone.social->LogOut();
  phone.frames();
  EXPECT_FALSE(phone.social->IsLoggedIn());
  // Asks the core itself: forgetting the token on the device is not enough, the service has to
  // refuse it as well.
  EXPECT_FALSE(w.core.checkAccessToken(r.accessToken->tokenString));
  EXPECT_FALSE(store->HasKey("SocialAccessToken"));
  Phone again(w, {}, store);
  ASSERT_TRUE(again.init());
  EXPECT_FALSE(again.social->CurrentAccessToken());
}

// Runs one login per row and checks that result, client state and store tell the same story: a
// token exists in all three places or in none.
TEST(SocialLogin, CancelledRefusedAndUnstartedLoginsGiveNoToken) {
  World w;
  ASSERT_EQ(w.core.addAccounts({{"lara", "Lara Keep", {kAnna}, srv::HashSocialPassword("open sesame", 1000)}}), "");
  // The rows below fill these fields by position. confirm is the player's answer to the dialog and
  // init tells whether the client is started first; cancelled and ok are the expected outcome. A
  // row with both false expects an error.
  struct Case {
    const char* name;
    std::string account, password;
    bool confirm, init, cancelled, ok;
  };
  std::vector<Case> cases = {
      {"first account by default", "", "", true, true, false, true},
      {"player cancels", kAnna, "", false, true, true, false},
      {"unknown account", "999999", "", true, true, false, false},
      {"before start-up", kAnna, "", true, false, false, false},
      {"password needed", "lara", "", true, true, false, false},
      {"wrong password", "lara", "open says me", true, true, false, false},
      {"right password", "lara", "open sesame", true, true, false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new phone with its own store for each row, so a token saved by an earlier successful row
    // can't make a later one look logged in.
    Phone phone(w, c.account);
    phone.social->options().loginPassword = c.password;
    phone.social->options().confirm = [&](const std::string& dialog) {
      EXPECT_EQ(dialog, "login");
      return c.confirm;
    };
    if (c.init) {
      ASSERT_TRUE(phone.init());
    }
    auto r = phone.login();
    EXPECT_EQ(r.cancelled, c.cancelled);
    // A cancelled login is not an error: the text stays empty for it as for a success, and only a
    // refusal fills it.
    EXPECT_EQ(r.error.empty(), c.ok || c.cancelled) << r.error;
    EXPECT_EQ(bool(r.accessToken), c.ok);
    EXPECT_EQ(phone.social->IsLoggedIn(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.accessToken->userId, c.account.empty() ? kAnna : c.account);
    }
    EXPECT_EQ(phone.store->HasKey("SocialAccessToken"), c.ok);
    if (c.init) {
      // Pairs of false and true leave an even count that ends in true. A login without any dialog
      // is accepted too, and the empty check comes first because back() needs an element.
      EXPECT_TRUE(phone.shown.size() % 2 == 0 && (phone.shown.empty() || phone.shown.back()));
    }
  }
}

// A friend who has logged in counts as a player and moves from the invitable list to the friends
// list. With Chen logged in, Anna sees Bruno and Dara in the first and only Chen in the second.
TEST(SocialGraph, AnswersHaveTheShapesTheGameReads) {
  World w;
  Phone chen(w, kChen);  // Chen plays already, so Anna cannot invite him
  ASSERT_TRUE(chen.init());
  ASSERT_TRUE(chen.login().accessToken);
  Phone anna(w, kAnna);
  ASSERT_TRUE(anna.init());
  ASSERT_TRUE(anna.login().accessToken);

  auto name = anna.graph("me?fields=name");
  ASSERT_TRUE(name.error.empty()) << name.error;
  EXPECT_EQ(name.resultDictionary.value("name", ""), "Anna Lind");
  EXPECT_EQ(json::parse(name.rawResult), name.resultDictionary);

  auto pic = anna.graph("/me?fields=picture.width(200).height(200)");
  ASSERT_TRUE(pic.error.empty()) << pic.error;
  // With exceptions turned off, broken text gives a discarded value in which contains() is false,
  // so the check below fails cleanly instead of throwing.
  json raw = json::parse(pic.rawResult, nullptr, false);
  ASSERT_TRUE(raw.contains("picture") && raw["picture"].contains("data") && raw["picture"]["data"]["url"].is_string());
  // rfind from position 0 tests only the beginning. What follows the .png, such as a query with
  // the size, is left open.
  EXPECT_EQ(raw["picture"]["data"]["url"].get<std::string>().rfind(std::string(kBase) + "/pictures/100001.png", 0), 0u);
  EXPECT_EQ(raw["picture"]["data"]["width"], 200);

  auto friends = anna.graph("/me/invitable_friends?limit=5000&fields=id,name,picture.width(100).height(100)");
  ASSERT_TRUE(friends.error.empty()) << friends.error;
  json list = json::parse(friends.rawResult, nullptr, false);
  ASSERT_TRUE(list.contains("data") && list["data"].is_array());
  std::vector<std::string> ids, names;
  for (auto& e : list["data"]) {
    ids.push_back(e.value("id", ""));
    names.push_back(e.value("name", ""));
    ASSERT_TRUE(e.contains("picture") && e["picture"]["data"]["url"].is_string());
    EXPECT_EQ(e["picture"]["data"]["height"], 100);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{kBruno, kDara}));
  EXPECT_EQ(names, (std::vector<std::string>{"Bruno Costa", "Dara Okafor"}));
  // Two friends can be invited here, so a single entry shows that the limit cuts the list.
  EXPECT_EQ(anna.graph("/me/invitable_friends?limit=1").resultDictionary["data"].size(), 1u);

  auto players = anna.graph("me/friends");
  ASSERT_EQ(players.resultDictionary["data"].size(), 1u);
  EXPECT_EQ(players.resultDictionary["data"][0]["id"], kChen);
}

// Takes the addresses from the graph answers and downloads them unchanged, so the links the
// service writes and the ones it accepts have to match, size included.
TEST(SocialGraph, PicturesDownloadByTheirAddressAndDifferPerAccount) {
  World w;
  Phone anna(w, kAnna);
  ASSERT_TRUE(anna.init());
  ASSERT_TRUE(anna.login().accessToken);
  auto mine = anna.graph("/me?fields=picture.width(200).height(200)").resultDictionary;
  auto friends = anna.graph("/me/invitable_friends?fields=id,picture.width(200).height(200)").resultDictionary;

  auto [a, errA] = anna.picture(mine["picture"]["data"]["url"].get<std::string>());
  ASSERT_TRUE(a) << errA;
  EXPECT_EQ(a->width, 200);
  EXPECT_EQ(a->height, 200);
  for (auto& f : friends["data"]) {
    auto [b, errB] = anna.picture(f["picture"]["data"]["url"].get<std::string>());
    ASSERT_TRUE(b) << errB;
    EXPECT_NE(a->rgba, b->rgba) << f["id"];
  }
  // An account that doesn't exist, a path that climbs out of its folder, a file outside the
  // pictures, and widths of zero and far too large. Each has to give an error text and no picture.
  for (const char* bad : {"http://social.example/pictures/999999.png", "/pictures/../100001.png", "/etc/passwd",
                          "/pictures/100001.png?width=0", "/pictures/100001.png?width=99999"}) {
    auto [p, err] = anna.picture(bad);
    EXPECT_FALSE(p) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

// Anna is logged in for the list below, so those errors come from the query and not from a missing
// session.
TEST(SocialGraph, BadQueriesAndMissingLoginsGetErrors) {
  World w;
  Phone anna(w, kAnna);
  ASSERT_TRUE(anna.init());
  EXPECT_FALSE(anna.graph("me?fields=name").error.empty());  // not logged in
  ASSERT_TRUE(anna.login().accessToken);
  // Covers unknown fields and modifiers, a zero size, an open bracket, a size on a field that has
  // none, an empty field list, an unknown list name, limits that are no positive number and an
  // empty query. Bruno's ID is refused as well, although he is Anna's friend.
  for (const char* q : {"me?fields=nickname", "me?fields=picture.width(0)", "me?fields=picture.depth(3)",
                        "me?fields=name(", "me?fields=name.width(2)", "me?fields=,", "/me/enemies", "/100002",
                        "/me/invitable_friends?limit=abc", "/me/invitable_friends?limit=0",
                        "/me/invitable_friends?fields=nickname", ""}) {
    auto r = anna.graph(q);
    EXPECT_FALSE(r.error.empty()) << q;
    // A refused query must not hand over part of an answer next to its error.
    EXPECT_FALSE(r.resultDictionary.contains("data") || r.resultDictionary.contains("name")) << q;
  }
}

TEST(SocialRequests, AppRequestsGoToFriendsAndAreRecorded) {
  World w;
  // This account has no friends, so a request to it fails for that reason and not because the ID
  // is unknown.
  ASSERT_EQ(w.core.addAccounts({{"stranger", "Sam Stranger", {}, {}}}), "");
  Phone anna(w, kAnna);
  ASSERT_TRUE(anna.init());
  ASSERT_TRUE(anna.login().accessToken);
  bool confirm = true;
  // confirm is captured by reference, so changing the variable later changes the player's answer.
  // Any dialog other than the app request would count as cancelled.
  anna.social->options().confirm = [&](const std::string& d) { return d == "appRequest" && confirm; };
  auto send = [&](std::vector<std::string> to) {
    svc::AppRequestResult out;
    out.error = "no answer";
    anna.social->AppRequest("Come play this great game!", to, "", [&](const svc::AppRequestResult& r) { out = r; });
    anna.frames();
    return out;
  };

  auto sent = send({kBruno});
  EXPECT_FALSE(sent.cancelled);
  EXPECT_TRUE(sent.error.empty()) << sent.error;
  EXPECT_FALSE(sent.requestId.empty());
  EXPECT_EQ(sent.to, (std::vector<std::string>{kBruno}));
  EXPECT_NE(sent.rawResult.find(sent.requestId), std::string::npos);

  confirm = false;
  auto cancelled = send({kDara});
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(cancelled.error.empty());
  confirm = true;
  // One unknown recipient refuses the whole request, even with Bruno beside it, and an empty list
  // is refused too. The single record checked below shows that Bruno got nothing from the second
  // try.
  for (auto to : std::vector<std::vector<std::string>>{{"stranger"}, {kBruno, "999999"}, {}}) {
    auto r = send(to);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.error.empty());
  }

  auto recorded = w.core.appRequests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].from, kAnna);
  EXPECT_EQ(recorded[0].to, (std::vector<std::string>{kBruno}));
  EXPECT_EQ(recorded[0].message, "Come play this great game!");
  EXPECT_EQ(anna.shown.back(), true);  // every dialog gave the game back
}

// Four shares are tried: without a login, properly, with an address that isn't a web link, and
// cancelled by the player. Only the second may be recorded, and it succeeds although its post ID
// is empty.
TEST(SocialRequests, LinkSharesAreRecordedWithoutAPostId) {
  World w;
  Phone anna(w, kAnna);
  ASSERT_TRUE(anna.init());
  auto share = [&](const std::string& url) {
    svc::ShareResult out;
    out.error = "no answer";
    anna.social->ShareLink(url, "I'm playing Parvani!. Available on Android.", "", "", [&](const svc::ShareResult& r) { out = r; });
    anna.frames();
    return out;
  };
  const std::string store = "https://store.example/details?id=com.parvani.ludo";
  EXPECT_FALSE(share(store).error.empty());  // not logged in
  ASSERT_TRUE(anna.login().accessToken);
  auto r = share(store);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_FALSE(r.cancelled);
  EXPECT_TRUE(r.postId.empty());
  EXPECT_FALSE(share("javascript:alert(1)").error.empty());
  anna.social->options().confirm = [](const std::string&) { return false; };
  EXPECT_TRUE(share(store).cancelled);

  auto shares = w.core.shares();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].from, kAnna);
  EXPECT_EQ(shares[0].url, store);
  EXPECT_EQ(shares[0].title, "I'm playing Parvani!. Available on Android.");
}

// Speaks to the request handler directly, without a phone. Of the 50 rounds, numbered 0 to 49, the
// limits of 3 and 2 leave shares 47 to 49 and requests 48 and 49, oldest first.
TEST(SocialRequests, OnlyTheNewestSharesAndRequestsAreKept) {
  srv::SocialConfig cfg;
  cfg.maxKeptShares = 3;
  cfg.maxKeptAppRequests = 2;
  World w(cfg);
  json login = w.core.handle("login", json::object(), "");
  ASSERT_EQ(login.value("ok", false), true) << login.dump();
  std::string session = login["accessToken"], me = login["userId"];
  auto friends = w.core.friendsOf(me);
  ASSERT_FALSE(friends.empty());
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    ASSERT_EQ(w.core.handle("shareLink", {{"url", "https://example.com/" + n}}, session).value("ok", false), true);
    ASSERT_EQ(w.core.handle("appRequest", {{"message", "game " + n}, {"to", {friends[0]}}}, session).value("ok", false), true);
  }
  auto shares = w.core.shares();
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares.front().url, "https://example.com/47");
  EXPECT_EQ(shares.back().url, "https://example.com/49");
  auto requests = w.core.appRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests.back().message, "game 49");
}

TEST(SocialTokens, LogoutsPastTheRememberedLimitStillEndTheirTokens) {
  srv::SocialConfig cfg;
  cfg.maxRevokedTokens = 3;
  World w(cfg);
  auto login = [&] { return w.core.handle("login", {{"account", kAnna}}, "")["accessToken"].get<std::string>(); };
  std::vector<std::string> ended;
  for (int i = 0; i < 8; ++i) {
    std::string other = login();  // another device of the same account, still logged in
    std::string token = login();
    ASSERT_EQ(w.core.handle("logout", json::object(), token).value("ok", false), true);
    ended.push_back(token);
    if (i < 3) {
      EXPECT_TRUE(w.core.checkAccessToken(other)) << "below the limit a logout ends only its own token";
    }
    w.clock += 10;
  }
  EXPECT_LE(w.core.revokedTokenCount(), 3u);
  for (auto& token : ended) EXPECT_FALSE(w.core.checkAccessToken(token));
  // A login right after still gets a token that works, and its logout ends it.
  std::string fresh = login();
  ASSERT_TRUE(w.core.checkAccessToken(fresh));
  EXPECT_EQ(w.core.handle("graph", {{"query", "me"}}, fresh).value("ok", false), true);
  ASSERT_EQ(w.core.handle("logout", json::object(), fresh).value("ok", false), true);
  EXPECT_FALSE(w.core.checkAccessToken(fresh));
}

TEST(SocialTokens, TokensExpireAndForgeriesAreRefused) {
  World w;
  Phone anna(w, kAnna);
  ASSERT_TRUE(anna.init());
  auto token = anna.login().accessToken->tokenString;
  ASSERT_TRUE(w.core.checkAccessToken(token));

  // Same secret: a restarted service still knows the token; another secret does not.
  World same(withSecret("social-test-secret"));
  World other(withSecret("another-secret"));
  EXPECT_TRUE(same.core.checkAccessToken(token));
  EXPECT_FALSE(other.core.checkAccessToken(token));

  std::string tampered = token;
  // Picks a letter that differs from the one in place, so the token is changed whatever it held
  // before. The list below also tries a longer token, a short word, an empty text and only the
  // part before the first dot.
  tampered[3] = tampered[3] == 'A' ? 'B' : 'A';
  for (const std::string& t : {tampered, token + "x", std::string("abc"), std::string(), token.substr(0, token.find('.'))})
    EXPECT_FALSE(w.core.checkAccessToken(t)) << t;

  // One second past the 3600 of the lifetime. No frame is played before the next checks, so the
  // client has to notice the expiry from its own clock, without an answer from the service.
  w.clock += 3601;
  EXPECT_FALSE(anna.social->IsLoggedIn());
  EXPECT_FALSE(anna.social->CurrentAccessToken());
  EXPECT_FALSE(w.core.checkAccessToken(token));
  EXPECT_EQ(w.core.handle("graph", {{"query", "me?fields=name"}}, token)["error"]["code"], "InvalidToken");
}

// Sends requests that are wrong in one way each and checks the error code, then makes sure that
// accounts, records and the valid token are as before.
TEST(SocialCoreInput, BadRequestsGetAnErrorAndChangeNothing) {
  World w;
  auto login = w.core.handle("login", {{"account", kAnna}}, {});
  ASSERT_EQ(login["ok"], true);
  const std::string token = login["accessToken"];
  auto accountsBefore = w.core.accountIds();

  struct Case {
    const char* op;
    json body;
    std::string session;
    const char* code;
  };
  // Each entry is a real friend of Anna's, so the refusal is about the list itself and not about
  // who is in it.
  std::vector<std::string> many(51, kBruno);
  // The codes don't simply follow the type of a value: a number as the message is BadRequest, but
  // a plain string in place of the recipient list is BadParameter. A change to the handler's
  // checks has to keep this difference.
  std::vector<Case> cases = {
      {"drop", json::object(), token, "UnknownOperation"},
      {"graph", json::array({1}), token, "BadRequest"},
      {"graph", {{"query", 5}}, token, "BadRequest"},
      {"graph", {{"query", std::string(3000, 'm')}}, token, "BadRequest"},
      {"login", {{"permissions", "email"}}, {}, "BadRequest"},
      {"login", {{"permissions", {"email", 3}}}, {}, "BadRequest"},
      {"login", {{"account", 100001}}, {}, "BadRequest"},
      {"logout", json::object(), "not-a-token", "InvalidToken"},
      {"appRequest", {{"message", 5}, {"to", {kBruno}}}, token, "BadRequest"},
      {"appRequest", {{"message", ""}, {"to", {kBruno}}}, token, "BadParameter"},
      {"appRequest", {{"message", "hi"}, {"to", kBruno}}, token, "BadParameter"},
      {"appRequest", {{"message", "hi"}, {"to", many}}, token, "BadParameter"},
      {"appRequest", {{"message", "hi"}, {"to", {kBruno}}}, "forged", "InvalidToken"},
      {"appRequest", {{"message", "hi"}, {"to", {kBruno}}, {"title", std::string(301, 't')}}, token, "TooLarge"},
      {"shareLink", {{"url", "ftp://x"}}, token, "BadParameter"},
      {"shareLink", {{"url", "https://ok.example"}, {"picture", "file:///x"}}, token, "BadParameter"},
      {"shareLink", {{"url", "https://ok.example"}, {"description", std::string(1001, 'd')}}, token, "TooLarge"},
      {"shareLink", {{"url", "https://ok.example"}, {"title", 1}}, token, "BadRequest"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.body.dump().substr(0, 60));
    json reply = w.core.handle(c.op, c.body, c.session);
    // The fallback is the opposite of what is expected, so a reply without the ok field fails as
    // well.
    EXPECT_EQ(reply.value("ok", true), false);
    ASSERT_TRUE(reply.contains("error"));
    EXPECT_EQ(reply["error"].value("code", ""), c.code);
    EXPECT_FALSE(reply["error"].value("message", "").empty());
  }
  EXPECT_TRUE(w.core.appRequests().empty());
  EXPECT_TRUE(w.core.shares().empty());
  EXPECT_EQ(w.core.accountIds(), accountsBefore);
  EXPECT_TRUE(w.core.checkAccessToken(token));
}

class SocialAccountsFile : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("parvani-social-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // when the path is returned and a core can read it at once.
  std::string write(const std::string& text) {
    auto p = (dir / "accounts.json").string();
    std::ofstream(p) << text;
    return p;
  }
};

// The first checks fix the built-in friendships. The file then adds two accounts that each name
// only one friend, and the links have to appear on the other side as well.
TEST_F(SocialAccountsFile, AddsAccountsWithFriendshipBothWays) {
  World demo;
  EXPECT_EQ(demo.core.friendsOf(kAnna), (std::vector<std::string>{kBruno, kChen, kDara}));
  EXPECT_EQ(demo.core.friendsOf(kDara), (std::vector<std::string>{kAnna, kBruno, kChen}));

  json file = {{"accounts",
                {{{"id", "200001"}, {"name", "Eva Rossi"}, {"friends", {kAnna}},
                  {"passwordHash", srv::HashSocialPassword("eva's secret", 1000)}},
                 {{"id", "200002"}, {"name", "Femi Ade"}, {"friends", {"200001"}}}}}};
  World w(withFile(write(file.dump())));
  EXPECT_EQ(w.core.loadError(), "");
  // Eva's own record names only Anna. Femi is in her list because Femi's record names her, and
  // Anna gains Eva the same way although Anna isn't in the file.
  EXPECT_EQ(w.core.friendsOf("200001"), (std::vector<std::string>{kAnna, "200002"}));
  EXPECT_EQ(w.core.friendsOf(kAnna).back(), "200001");
  // The account has a password hash, so naming it without a password is not enough.
  EXPECT_EQ(w.core.handle("login", {{"account", "200001"}}, {})["error"]["code"], "LoginFailed");
  auto ok = w.core.handle("login", {{"account", "200001"}, {"password", "eva's secret"}}, {});
  ASSERT_EQ(ok["ok"], true);
  EXPECT_EQ(w.core.checkAccessToken(ok["accessToken"])->name, "Eva Rossi");
}

// A file counts as a whole: one bad record also keeps out the good ones before it, as in the rows
// where 300001 is fine and the second record is not.
TEST_F(SocialAccountsFile, ABadFileAddsNothing) {
  // After broken text and a missing accounts list come a record without a name, an unknown friend,
  // an ID used twice, an ID already taken, an ID with path characters, an account befriending
  // itself, a password that isn't a hash and a friend given as a number.
  const std::vector<std::string> bad = {
      "not json",
      R"({"people": []})",
      R"({"accounts": [{"id": "300001"}]})",
      R"({"accounts": [{"id": "300001", "name": "Ok"}, {"id": "300002", "name": "Bad", "friends": ["nobody"]}]})",
      R"({"accounts": [{"id": "300001", "name": "Ok"}, {"id": "300001", "name": "Twice"}]})",
      R"({"accounts": [{"id": "100001", "name": "Taken"}]})",
      R"({"accounts": [{"id": "../etc", "name": "Path"}]})",
      R"({"accounts": [{"id": "300001", "name": "Self", "friends": ["300001"]}]})",
      R"({"accounts": [{"id": "300001", "name": "Clear", "passwordHash": "hunter2"}]})",
      R"({"accounts": [{"id": "300001", "name": "Num", "friends": [100001]}]})",
  };
  for (auto& text : bad) {
    SCOPED_TRACE(text);
    World w(withFile(write(text)));
    EXPECT_FALSE(w.core.loadError().empty());
    // The built-in accounts must still be there, in order and with nothing added, so a bad file
    // leaves the service usable.
    EXPECT_EQ(w.core.accountIds(), (std::vector<std::string>{kAnna, kBruno, kChen, kDara}));
  }
  World missing(withFile((dir / "none.json").string()));
  EXPECT_FALSE(missing.core.loadError().empty());
}

}  // namespace
