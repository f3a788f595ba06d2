// The backend through its client adapter over the in-process link, on each store.
#include "server/common/token.h"
#include "tests/backend/backend_fixture.h"

namespace backend_test {
namespace {

using svc::UserDataPermission;

BACKEND_STORE_SUITE(BackendLogin);
BACKEND_STORE_SUITE(BackendSession);
BACKEND_STORE_SUITE(BackendData);
BACKEND_STORE_SUITE(BackendDisplayName);
BACKEND_STORE_SUITE(BackendFriends);
BACKEND_STORE_SUITE(BackendSocial);
BACKEND_STORE_SUITE(BackendToken);
BACKEND_STORE_SUITE(BackendStorage);

TEST_P(BackendLogin, CreatesOnceThenFindsTheSameAccount) {
  World w(GetParam());
  Phone a(w), b(w);
  auto first = a.guest("guid-a");
  ASSERT_TRUE(first.result) << first.code();
  EXPECT_TRUE(first.result->NewlyCreated);
  EXPECT_FALSE(first.result->AccountId.empty());
  EXPECT_TRUE(a.backend->IsLoggedIn());

  auto again = b.guest("guid-a");
  ASSERT_TRUE(again.result);
  EXPECT_FALSE(again.result->NewlyCreated);
  EXPECT_EQ(again.result->AccountId, first.result->AccountId);

  auto other = b.guest("guid-b");
  ASSERT_TRUE(other.result);
  EXPECT_NE(other.result->AccountId, first.result->AccountId);

  Phone c(w);
  EXPECT_EQ(c.guest("guid-c", /*create=*/false).code(), "AccountNotFound");
  EXPECT_FALSE(c.backend->IsLoggedIn());
  EXPECT_EQ(c.guest("guid-c", true).result->NewlyCreated, true);
}

TEST_P(BackendLogin, WrongTitleIsRefused) {
  World w(GetParam());
  Phone a(w);
  a.backend->SetTitleId("OTHER");
  auto o = a.guest("guid-a");
  EXPECT_EQ(o.code(), "InvalidTitle");
  EXPECT_FALSE(a.backend->IsLoggedIn());
}

TEST_P(BackendSession, CallsNeedALiveSession) {
  World w(GetParam());
  Phone a(w);
  EXPECT_EQ(a.read().code(), "NotAuthenticated");
  EXPECT_EQ(a.write({{"Motto", "1"}}).code(), "NotAuthenticated");
  ASSERT_TRUE(a.guest("guid-a").result);
  EXPECT_TRUE(a.read().result);
  w.clock += w.config.sessionTtlSeconds;
  auto late = a.read();
  EXPECT_EQ(late.code(), "SessionExpired");
  EXPECT_FALSE(late.error->errorMessage.empty());
  ASSERT_TRUE(a.guest("guid-a").result);  // a new login opens a new session
  EXPECT_TRUE(a.read().result);
}

TEST_P(BackendData, OwnerSeesAllOthersSeePublicOnlyAndWritesStayHome) {
  World w(GetParam());
  Phone a(w), b(w);
  ASSERT_TRUE(a.guest("guid-a").result);
  ASSERT_TRUE(b.guest("guid-b").result);
  ASSERT_TRUE(a.write({{"Motto", "5000"}, {"PlayerName", "Anna"}}).result);
  ASSERT_TRUE(a.write({{"Secret", "s"}}, UserDataPermission::Private).result);
  ASSERT_TRUE(b.write({{"Motto", "20000"}}).result);

  auto own = a.read();
  ASSERT_TRUE(own.result);
  EXPECT_EQ(own.result->AccountId, a.id);
  EXPECT_EQ(values(own.result->Data), (std::map<std::string, std::string>{{"Motto", "5000"}, {"PlayerName", "Anna"}, {"Secret", "s"}}));
  EXPECT_EQ(own.result->Data.at("Secret").Permission, UserDataPermission::Private);
  EXPECT_EQ(own.result->Data.at("Motto").Permission, UserDataPermission::Public);

  auto seen = b.read(a.id);
  ASSERT_TRUE(seen.result);
  EXPECT_EQ(values(seen.result->Data), (std::map<std::string, std::string>{{"Motto", "5000"}, {"PlayerName", "Anna"}}));
  // Asking for a private key by name does not reveal it either.
  EXPECT_TRUE(b.read(a.id, std::vector<std::string>{"Secret"}).result->Data.empty());
  EXPECT_EQ(values(a.read({}, std::vector<std::string>{"Motto", "Missing"}).result->Data),
            (std::map<std::string, std::string>{{"Motto", "5000"}}));

  // B's write of the same key changed only B's record.
  EXPECT_EQ(values(a.read().result->Data).at("Motto"), "5000");
  EXPECT_EQ(values(b.read().result->Data).at("Motto"), "20000");

  // A private key turned public by a later write is readable by others.
  ASSERT_TRUE(a.write({{"Secret", "now public"}}).result);
  EXPECT_EQ(values(b.read(a.id).result->Data).at("Secret"), "now public");
}

TEST_P(BackendData, ValuesComeBackExactlyAsSent) {
  World w(GetParam());
  Phone a(w), b(w);
  ASSERT_TRUE(a.guest("guid-a").result);
  ASSERT_TRUE(b.guest("guid-b").result);
  const std::map<std::string, std::string> sent = {
      {"Empty", ""},
      {"Zero", "0"},
      {"Negative", "-200"},
      {"LeadingZeros", "007"},
      {"Exponent", "1e3"},
      {"Owned", ";'2';'5'"},
      {"Quotes", "say \"hi\" \\ back\\slash"},
      {"Spaces", "  two  spaces  "},
      {"Lines", "one\ntwo\r\nthree\t"},
      {"Unicode", "Åsa 🎲 ludo ñ"},
      {"Big", std::string(w.config.maxValueBytes, 'x')},
      {"Ticks", "638400000000000000"},
      {"Nul", std::string("a\0b", 3)},
  };
  ASSERT_TRUE(a.write(sent).result);
  EXPECT_EQ(values(a.read().result->Data), sent);
  EXPECT_EQ(values(b.read(a.id).result->Data), sent);

  // A rewrite replaces the value, also with an empty one.
  ASSERT_TRUE(a.write({{"Owned", ""}}).result);
  EXPECT_EQ(values(a.read().result->Data).at("Owned"), "");
}

TEST_P(BackendDisplayName, UniqueAndUsableForLookups) {
  World w(GetParam());
  Phone a(w), b(w);
  ASSERT_TRUE(a.guest("guid-a").result);
  ASSERT_TRUE(b.guest("guid-b").result);
  ASSERT_TRUE(a.write({{"PlayerName", "Anna"}}).result);
  ASSERT_TRUE(a.write({{"Hidden", "h"}}, UserDataPermission::Private).result);

  // B may not take A's account ID as its name, in any case, even before A claims it.
  std::string lower = a.id;
  for (auto& c : lower) c = char(std::tolower(c));
  EXPECT_EQ(b.setName(lower).code(), "NameNotAvailable");

  auto set = a.setName(a.id);
  ASSERT_TRUE(set.result) << set.code();
  EXPECT_EQ(set.result->DisplayName, a.id);
  auto got = b.run<svc::DisplayNameResult>([&](auto ok, auto fail) { b.backend->GetDisplayName({a.id}, ok, fail); });
  ASSERT_TRUE(got.result);
  EXPECT_EQ(got.result->DisplayName, a.id);
  EXPECT_EQ(b.setName(a.id).code(), "NameNotAvailable");
  ASSERT_TRUE(a.setName(a.id).result);  // setting one's own name again is fine

  auto byName = b.run<svc::GetUserDataResult>(
      [&](auto ok, auto fail) { b.backend->GetUserDataByDisplayName({lower, std::nullopt}, ok, fail); });
  ASSERT_TRUE(byName.result) << byName.code();
  EXPECT_EQ(byName.result->AccountId, a.id);
  EXPECT_EQ(values(byName.result->Data), (std::map<std::string, std::string>{{"PlayerName", "Anna"}}));

  auto none = b.run<svc::GetUserDataResult>(
      [&](auto ok, auto fail) { b.backend->GetUserDataByDisplayName({"nobody", std::nullopt}, ok, fail); });
  EXPECT_EQ(none.code(), "AccountNotFound");
}

TEST_P(BackendFriends, AddListRemoveWithNames) {
  World w(GetParam());
  Phone a(w), b(w), c(w), d(w);
  ASSERT_TRUE(a.guest("guid-a").result);
  ASSERT_TRUE(b.guest("guid-b").result);
  ASSERT_TRUE(c.guest("guid-c").result);
  ASSERT_TRUE(d.guest("guid-d").result);
  ASSERT_TRUE(b.setName(b.id).result);
  ASSERT_TRUE(c.setName("Chen").result);

  // Added in an order that is neither ascending nor descending by ID: the list keeps it.
  std::vector<Phone*> order = {&b, &c, &d};
  std::sort(order.begin(), order.end(), [](Phone* x, Phone* y) { return x->id < y->id; });
  order = {order[1], order[2], order[0]};
  std::vector<std::string> expected;
  for (Phone* p : order) {
    EXPECT_TRUE(a.addFriend(p->id).result->Created);
    expected.push_back(p->id + ":" + (p == &b ? b.id : p == &c ? "Chen" : ""));
  }
  EXPECT_FALSE(a.addFriend(b.id).result->Created);
  EXPECT_EQ(listed(*a.friends().result), expected);
  EXPECT_TRUE(b.friends().result->Friends.empty());  // one-way

  EXPECT_EQ(a.addFriend(a.id).code(), "InvalidFriend");
  EXPECT_EQ(a.addFriend("FFFFFFFFFFFFFFFF").code(), "AccountNotFound");

  ASSERT_TRUE(a.removeFriend(c.id).result);
  std::erase(expected, c.id + ":Chen");
  EXPECT_EQ(listed(*a.friends().result), expected);
  EXPECT_EQ(a.removeFriend(c.id).code(), "FriendNotFound");
}

struct SocialWorld : World {
  explicit SocialWorld(Store kind) : World(kind) {
    social.tokens["tok-anna"] = {"s-anna", "Anna"};
    social.tokens["tok-bruno"] = {"s-bruno", "Bruno"};
    social.tokens["tok-chen"] = {"s-chen", "Chen"};
    social.friends["s-anna"] = {"s-bruno", "s-nobody", "s-chen"};
  }
};

TEST_P(BackendSocial, LoginCreatesOnceAndRejectsBadTokens) {
  SocialWorld w(GetParam());
  Phone a(w), again(w);
  auto first = a.socialLogin("tok-anna");
  ASSERT_TRUE(first.result) << first.code();
  EXPECT_TRUE(first.result->NewlyCreated);
  auto second = again.socialLogin("tok-anna");
  ASSERT_TRUE(second.result);
  EXPECT_FALSE(second.result->NewlyCreated);
  EXPECT_EQ(second.result->AccountId, first.result->AccountId);

  Phone bad(w);
  auto refused = bad.socialLogin("tok-forged");
  EXPECT_EQ(refused.code(), "InvalidSocialToken");
  EXPECT_EQ(refused.error->errorDetails.count("accessToken"), 1u);
  EXPECT_EQ(bad.socialLogin("tok-bruno", /*create=*/false).code(), "AccountNotFound");
}

TEST_P(BackendSocial, LinkMovesTheSocialAccountOnlyWhenForced) {
  SocialWorld w(GetParam());
  Phone owner(w), guest(w);
  ASSERT_TRUE(owner.socialLogin("tok-anna").result);
  ASSERT_TRUE(guest.guest("guid-g").result);

  EXPECT_EQ(guest.link("tok-anna", false).code(), "LinkedToAnotherAccount");
  Phone probe(w);
  EXPECT_EQ(probe.socialLogin("tok-anna").result->AccountId, owner.id);

  EXPECT_EQ(guest.link("tok-forged", true).code(), "InvalidSocialToken");
  ASSERT_TRUE(guest.link("tok-anna", true).result);
  EXPECT_EQ(probe.socialLogin("tok-anna", false).result->AccountId, guest.id);
  ASSERT_TRUE(guest.link("tok-anna", false).result);  // already its own

  // Linking another social account replaces the first one.
  ASSERT_TRUE(guest.link("tok-bruno", false).result);
  EXPECT_EQ(probe.socialLogin("tok-bruno", false).result->AccountId, guest.id);
  EXPECT_EQ(probe.socialLogin("tok-anna", false).code(), "AccountNotFound");
}

TEST_P(BackendSocial, FriendsListIncludesSocialFriendsThatPlay) {
  SocialWorld w(GetParam());
  Phone anna(w), bruno(w), chen(w), dara(w);
  ASSERT_TRUE(anna.socialLogin("tok-anna").result);
  ASSERT_TRUE(bruno.socialLogin("tok-bruno").result);
  ASSERT_TRUE(chen.socialLogin("tok-chen").result);
  ASSERT_TRUE(dara.guest("guid-dara").result);
  ASSERT_TRUE(bruno.setName(bruno.id).result);
  ASSERT_TRUE(anna.addFriend(dara.id).result);
  ASSERT_TRUE(anna.addFriend(chen.id).result);

  EXPECT_EQ(listed(*anna.friends(false).result), (std::vector<std::string>{dara.id + ":", chen.id + ":"}));
  // Chen is listed once, as a friend added here; "s-nobody" has no account.
  EXPECT_EQ(listed(*anna.friends(true).result),
            (std::vector<std::string>{dara.id + ":", chen.id + ":", bruno.id + ":" + bruno.id + ":social"}));

  // Removing a social friend leaves it out of the list until it is added here.
  ASSERT_TRUE(anna.removeFriend(bruno.id).result);
  ASSERT_TRUE(anna.removeFriend(chen.id).result);
  EXPECT_EQ(listed(*anna.friends(true).result), (std::vector<std::string>{dara.id + ":"}));
  ASSERT_TRUE(anna.addFriend(bruno.id).result->Created);
  EXPECT_EQ(listed(*anna.friends(true).result), (std::vector<std::string>{dara.id + ":", bruno.id + ":" + bruno.id}));
}

TEST_P(BackendToken, SignedForTheAccountAndAppAndCheckable) {
  World w(GetParam());
  Phone a(w);
  EXPECT_EQ(a.token(kRealtimeApp).code(), "NotAuthenticated");
  ASSERT_TRUE(a.guest("guid-a").result);

  auto t = a.token(kRealtimeApp);
  ASSERT_TRUE(t.result) << t.code();
  EXPECT_EQ(t.result->Expires, w.clock + w.config.tokenTtlSeconds);
  srv::TokenClaims claims;
  EXPECT_EQ(srv::VerifyToken(kSecret, t.result->Token, kRealtimeApp, w.clock, a.id, &claims), srv::TokenCheck::Valid);
  EXPECT_EQ(claims.userId, a.id);
  EXPECT_EQ(srv::VerifyToken(kSecret, t.result->Token, kChatApp, w.clock), srv::TokenCheck::WrongApp);
  EXPECT_EQ(srv::VerifyToken(kSecret, t.result->Token, kRealtimeApp, w.clock + w.config.tokenTtlSeconds),
            srv::TokenCheck::Expired);
  EXPECT_EQ(srv::VerifyToken("another-secret", t.result->Token, kRealtimeApp, w.clock), srv::TokenCheck::BadSignature);

  // The same claims signed with another secret do not pass.
  std::string forged = srv::SignToken("guessed-secret", {a.id, kRealtimeApp, w.clock + 600});
  EXPECT_EQ(srv::VerifyToken(kSecret, forged, kRealtimeApp, w.clock), srv::TokenCheck::BadSignature);

  auto chat = a.token(kChatApp);
  ASSERT_TRUE(chat.result);
  EXPECT_EQ(srv::VerifyToken(kSecret, chat.result->Token, kChatApp, w.clock, a.id), srv::TokenCheck::Valid);
  EXPECT_EQ(a.token("some-other-app").code(), "AppNotAllowed");
}

TEST_P(BackendStorage, DataFriendsNamesAndSessionsSurviveARestart) {
  SocialWorld w(GetParam());
  Phone a(w), b(w);
  ASSERT_TRUE(a.socialLogin("tok-anna").result);
  ASSERT_TRUE(b.guest("guid-b").result);
  ASSERT_TRUE(a.write({{"Motto", "4200"}, {"Motif", ";'1'"}}).result);
  ASSERT_TRUE(a.write({{"Secret", "x"}}, UserDataPermission::Private).result);
  ASSERT_TRUE(a.setName(a.id).result);
  ASSERT_TRUE(a.addFriend(b.id).result);
  auto before = a.read();

  w.restart();

  // The clients keep their sessions across the restart.
  auto after = a.read();
  ASSERT_TRUE(after.result) << after.code();
  EXPECT_EQ(values(after.result->Data), values(before.result->Data));
  EXPECT_EQ(after.result->Data.at("Secret").Permission, UserDataPermission::Private);
  EXPECT_EQ(listed(*a.friends().result), (std::vector<std::string>{b.id + ":"}));
  EXPECT_EQ(b.setName(a.id).code(), "NameNotAvailable");

  Phone fresh(w);
  auto login = fresh.socialLogin("tok-anna", false);
  ASSERT_TRUE(login.result);
  EXPECT_EQ(login.result->AccountId, a.id);
  EXPECT_EQ(fresh.guest("guid-b", false).result->AccountId, b.id);
}

TEST(BackendClientAdapter, ResultsWaitForTheFrameAndStopWithTheClient) {
  World w;
  Phone a(w);
  int answered = 0;
  // Both callbacks raise the same counter, so any answer, good or bad, would be noticed. The call
  // itself must return before either one runs.
  a.backend->LoginWithCustomID({"", "guid-a", true}, [&](const svc::LoginResult&) { ++answered; },
                               [&](const svc::BackendError&) { ++answered; });
  EXPECT_EQ(answered, 0);
  // Destroying the client drops the waiting answer. The callbacks refer to objects of the caller,
  // so running them after the client is gone could reach something that no longer exists.
  a.backend.reset();  // the pump goes with the client
  a.device.Frame(1.f / 60);
  EXPECT_EQ(answered, 0);
}

}  // namespace
}  // namespace backend_test
