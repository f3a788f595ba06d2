// What the nodes tell each other through Redis besides the rooms, on a private Redis server:
// the chat's statuses and private messages (a dead node's users go offline; a message is
// handed to the node that has the user; what comes from Redis malformed is dropped), one
// session per account (the newer login ends the older, also when the news of it comes before
// the older one was recorded), and rate limits whose buckets all nodes share (and that fall
// back to the node's own while Redis is away). Skipped, saying why, where Redis is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <hiredis/hiredis.h>

#include "server/cluster/chat_relay.h"
#include "server/cluster/redis_link.h"
#include "server/cluster/redis_subscriber.h"
#include "server/cluster/session_claims.h"
#include "server/cluster/shared_limits.h"
#include "tests/support/redis_instance.h"

namespace clustertest {
namespace {

using Clock = std::chrono::steady_clock;
using srv::json;

bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  for (auto end = Clock::now() + std::chrono::duration<double>(seconds); Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class AcrossNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testsupport::RedisMissing(); !why.empty()) GTEST_SKIP() << why;
    redis = std::make_unique<testsupport::RedisInstance>();
  }
  srv::RedisAddress address() const { return *srv::ParseRedisAddress(redis->url()); }
  std::unique_ptr<testsupport::RedisInstance> redis;
};

// One node's chat relay with its own link and subscriber; what it was told, under a lock.
struct ChatNode {
  struct Heard {
    std::vector<std::pair<std::string, srv::RelayedStatus>> statuses;
    std::vector<std::pair<std::string, json>> messages;
    std::vector<std::string> gone;
  };
  std::mutex mu;
  Heard heard;
  srv::RedisLink link;
  srv::ChatRelay relay;
  std::unique_ptr<srv::RedisSubscriber> subscriber;

  ChatNode(const srv::RedisAddress& address, const std::string& name, int64_t ttlMs)
      : link(address), relay(link, name, ttlMs, deliver()) {
    relay.beat();
    subscriber = std::make_unique<srv::RedisSubscriber>(
        address, relay.channels(),
        srv::RedisSubscriber::Callbacks{[this](const std::string& ch, const std::string& m) { relay.heard(ch, m); },
                                        [this] { relay.subscribed(); }, [this] { relay.beat(); }},
        std::chrono::milliseconds(ttlMs / 3));
    EXPECT_TRUE(WaitFor([&] { return subscriber->subscribed(); }));
  }
  srv::ChatRelay::Deliver deliver() {
    srv::ChatRelay::Deliver d;
    d.status = [this](const std::string& user, const srv::RelayedStatus& s, bool) {
      std::lock_guard lock(mu);
      heard.statuses.emplace_back(user, s);
    };
    d.message = [this](const std::string& to, const json& push) {
      std::lock_guard lock(mu);
      heard.messages.emplace_back(to, push);
    };
    d.nodeGone = [this](const std::string& node) {
      std::lock_guard lock(mu);
      heard.gone.push_back(node);
    };
    return d;
  }
  Heard now() {
    std::lock_guard lock(mu);
    return heard;
  }
};

srv::RelayedStatus Status(int status, uint64_t gen, const std::string& message = "") {
  srv::RelayedStatus s;
  s.gen = gen;
  s.status = status;
  s.hasMessage = !message.empty();
  s.message = message;
  return s;
}

TEST_F(AcrossNodes, ChatStatusesAndMessagesGoToTheNodesThatNeedThem) {
  ChatNode a(address(), "node-a", 600), b(address(), "node-b", 600), c(address(), "node-c", 600);
  // a follows bruno, c follows nobody: bruno's news reaches a alone.
  a.relay.follow({"bruno"}, true);
  b.relay.follow({"bruno"}, true);  // b's own users' follows of its own users: b hears nothing of them
  b.relay.publish("bruno", Status(2, 7, "in a match"), true);
  ASSERT_TRUE(WaitFor([&] { return a.now().statuses.size() == 1; }));
  auto [user, s] = a.now().statuses[0];
  EXPECT_EQ(user, "bruno");
  EXPECT_EQ(s.node, "node-b");
  EXPECT_EQ(s.gen, 7u);
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.message, "in a match");
  EXPECT_TRUE(b.now().statuses.empty()) << "a node hears its own news";
  srv::RedisLink raw(address());
  auto followers = raw.command({"ZRANGE", "parvani:chat:followers:bruno", "0", "-1"});
  ASSERT_EQ(followers->elements, 2u);
  auto ttl = raw.command({"PTTL", "parvani:chat:followers:bruno"});
  EXPECT_GT(ttl->integer, 0);
  EXPECT_LE(ttl->integer, srv::ChatRelay::kFollowKeepMs);

  // Looked up from a; a user of a itself and an unknown one are not "elsewhere".
  a.relay.publish("anna", Status(2, 3), false);
  auto found = a.relay.lookup({"bruno", "anna", "nobody"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at("bruno").node, "node-b");
  EXPECT_EQ(found.at("bruno").status, 2);

  // A private message for bruno goes to b, and only there; one for a user nobody has fails.
  json push = {{"push", "privateMessage"}, {"sender", "anna"}, {"message", "join 48213377"}, {"channel", "anna:bruno"}};
  EXPECT_TRUE(a.relay.send("bruno", push));
  ASSERT_TRUE(WaitFor([&] { return b.now().messages.size() == 1; }));
  EXPECT_EQ(b.now().messages[0], std::make_pair(std::string("bruno"), push));
  EXPECT_FALSE(a.relay.send("nobody", push));
  b.relay.leave("bruno", 7);
  EXPECT_FALSE(a.relay.send("bruno", push)) << "bruno left b";
  EXPECT_TRUE(a.relay.lookup({"bruno"}).empty());
  EXPECT_TRUE(a.now().messages.empty());
  // bruno's leaving reaches a too; c heard nothing of bruno all along.
  ASSERT_TRUE(WaitFor([&] { return a.now().statuses.size() == 2; }));
  EXPECT_EQ(a.now().statuses[1].second.status, 0);
  EXPECT_TRUE(c.now().statuses.empty());
  EXPECT_TRUE(c.now().messages.empty());
}

// What one client may make a node say of its follows is bounded: a follow dropped and taken up
// again within the renewal is not said again, and past the budget of a second the rest wait
// for the next beats.
TEST_F(AcrossNodes, FollowsAreSaidOnceWithinTheRenewalAndWithinABudgetASecond) {
  ChatNode a(address(), "node-a", 60'000);  // beats called here alone
  srv::RedisLink raw(address());
  auto score = [&] { return srv::RedisText(raw.command({"ZSCORE", "parvani:chat:followers:bruno", "node-a"}).get()); };
  a.relay.follow({"bruno"}, true);
  const std::string first = score();
  ASSERT_FALSE(first.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  a.relay.follow({"bruno"}, false);
  a.relay.follow({"bruno"}, true);
  EXPECT_EQ(score(), first) << "said again within the renewal";

  std::vector<std::string> many;
  for (int i = 0; i < srv::ChatRelay::kMaxFollowsSaidPerSecond + 2000; ++i) many.push_back("user-" + std::to_string(i));
  auto followed = [&] {
    auto r = raw.command({"EVAL", "return #redis.call('KEYS', 'parvani:chat:followers:user-*')", "0"});
    return r && r->type == REDIS_REPLY_INTEGER ? r->integer : -1;
  };
  a.relay.follow(many, true);
  EXPECT_GT(followed(), 0);
  EXPECT_LE(followed(), srv::ChatRelay::kMaxFollowsSaidPerSecond);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the next second's budget
  a.relay.beat();
  EXPECT_EQ(followed(), int64_t(many.size())) << "the beat says the rest";
}

// Redis started afresh (empty) under two nodes: once subscribed again, each says its users and
// its follows again, so a user of one is found, reached and heard of on the other.
TEST_F(AcrossNodes, AfterRedisStartedAfreshTheNodesUsersAndFollowsAreThereAgain) {
  ChatNode a(address(), "node-a", 600), b(address(), "node-b", 600);
  a.relay.follow({"bruno"}, true);
  b.relay.publish("bruno", Status(2, 7), false);
  ASSERT_TRUE(WaitFor([&] { return a.now().statuses.size() == 1; }));
  redis->stop();
  ASSERT_TRUE(WaitFor([&] { return !a.subscriber->subscribed() && !b.subscriber->subscribed(); }));
  redis->start();
  ASSERT_TRUE(WaitFor([&] { return a.subscriber->subscribed() && b.subscriber->subscribed(); }));
  ASSERT_TRUE(WaitFor([&] { return a.relay.lookup({"bruno"}).size() == 1; })) << "bruno is nowhere";
  EXPECT_EQ(a.relay.lookup({"bruno"}).at("bruno").status, 2);
  json push = {{"push", "privateMessage"}, {"sender", "anna"}, {"message", "join 1"}, {"channel", "anna:bruno"}};
  ASSERT_TRUE(WaitFor([&] { return a.relay.send("bruno", push); }));
  ASSERT_TRUE(WaitFor([&] { return b.now().messages.size() == 1; }));
  b.relay.publish("bruno", Status(3, 7), false);
  ASSERT_TRUE(WaitFor([&] { return !a.now().statuses.empty() && a.now().statuses.back().second.status == 3; }))
      << "a's follow of bruno was not said again";
}

// Cuts every subscriber's connection (as a network fault or Redis's output limit would).
void KillSubscriptions(srv::RedisLink& raw) { raw.command({"CLIENT", "KILL", "TYPE", "pubsub"}); }

// How many listen to a channel now.
long long Listeners(srv::RedisLink& raw, const std::string& channel) {
  auto r = raw.command({"PUBSUB", "NUMSUB", channel});
  return r && r->type == REDIS_REPLY_ARRAY && r->elements == 2 ? r->element[1]->integer : -1;
}

json Invitation(int i) {
  return {{"push", "privateMessage"}, {"sender", "anna"}, {"message", "join " + std::to_string(i)}, {"channel", "anna:bruno"}};
}

TEST_F(AcrossNodes, PrivateMessagesSentWhileTheRecipientsNodeWasUnsubscribedArriveOnce) {
  ChatNode a(address(), "node-a", 600), b(address(), "node-b", 600);
  b.relay.publish("bruno", Status(2, 7), false);
  srv::RedisLink raw(address());
  const std::string bChannel = "parvani:chat:to:node-b";
  // Messages go out all along while b's subscription is cut three times; some of them are
  // sent while nobody listens on b's channel.
  int sent = 0, sentUnheard = 0;
  for (int cut = 0; cut < 3; ++cut) {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.relay.send("bruno", Invitation(sent++)));
    KillSubscriptions(raw);
    ASSERT_TRUE(WaitFor([&] { return Listeners(raw, bChannel) == 0; }, 5)) << "the connection was not cut";
    for (int i = 0; i < 20 && Listeners(raw, bChannel) == 0; ++i, ++sentUnheard)
      ASSERT_TRUE(a.relay.send("bruno", Invitation(sent++))) << "bruno is still on b";
    ASSERT_TRUE(WaitFor([&] { return b.subscriber->subscribed(); }, 5));
  }
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.relay.send("bruno", Invitation(sent++)));
  EXPECT_GT(sentUnheard, 0) << "the subscription came back before anything could be missed";
  ASSERT_TRUE(WaitFor([&] { return int(b.now().messages.size()) >= sent; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more comes
  auto got = b.now().messages;
  ASSERT_EQ(int(got.size()), sent);
  for (int i = 0; i < sent; ++i) EXPECT_EQ(got[i].second, Invitation(i)) << "once each and in order, at " << i;
  EXPECT_TRUE(a.now().messages.empty());

  // What the inbox holds is bounded and lives no longer than it keeps.
  auto length = raw.command({"XLEN", "parvani:chat:inbox:node-b"});
  auto ttl = raw.command({"PTTL", "parvani:chat:inbox:node-b"});
  EXPECT_EQ(length->integer, sent);
  EXPECT_GT(ttl->integer, 0);
  EXPECT_LE(ttl->integer, srv::ChatRelay::kInboxKeepMs);
  // A node that stops cleanly takes its inbox with it.
  b.relay.withdraw();
  EXPECT_EQ(raw.command({"EXISTS", "parvani:chat:inbox:node-b"})->integer, 0);
}

// The recipient's node subscribes again while its own link to Redis is broken too: it reads
// its inbox at a later beat, and what comes on its channel meanwhile waits for that, in order.
TEST_F(AcrossNodes, AnInboxThatCouldNotBeReadAtOnceIsReadAtTheNextBeatInOrder) {
  ChatNode a(address(), "node-a", 600), b(address(), "node-b", 60'000);  // b's beats called here alone
  b.relay.publish("bruno", Status(2, 7), false);
  srv::RedisLink raw(address());
  auto id = b.link.command({"CLIENT", "ID"});
  ASSERT_TRUE(id && id->type == REDIS_REPLY_INTEGER);
  KillSubscriptions(raw);
  ASSERT_TRUE(WaitFor([&] { return Listeners(raw, "parvani:chat:to:node-b") == 0; }, 5));
  raw.command({"CLIENT", "KILL", "ID", std::to_string(id->integer)});
  ASSERT_TRUE(a.relay.send("bruno", Invitation(0)));
  ASSERT_TRUE(WaitFor([&] { return b.subscriber->subscribed(); }, 5));
  ASSERT_TRUE(a.relay.send("bruno", Invitation(1)));  // heard on the channel: waits for 0
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the link's first wait
  EXPECT_TRUE(b.now().messages.empty()) << "delivered out of order, or the link was not broken";
  b.relay.beat();
  ASSERT_EQ(b.now().messages.size(), 2u);
  EXPECT_EQ(b.now().messages[0].second, Invitation(0));
  EXPECT_EQ(b.now().messages[1].second, Invitation(1));
  ASSERT_TRUE(a.relay.send("bruno", Invitation(2)));  // and then on at once
  ASSERT_TRUE(WaitFor([&] { return b.now().messages.size() == 3; }));
  EXPECT_EQ(b.now().messages[2].second, Invitation(2));
}

TEST_F(AcrossNodes, MalformedNewsFromRedisIsDropped) {
  ChatNode a(address(), "node-a", 600);
  srv::RedisLink raw(address());
  for (const char* bad : {"not json", "[]", R"({"node":"x","user":"u"})",
                          R"({"node":"x","user":"u","gen":1,"status":500,"hasMessage":false,"message":"","announce":false})",
                          R"({"node":"x","user":"","gen":1,"status":2,"hasMessage":false,"message":"","announce":false})",
                          R"({"node":"x","user":"u","gen":-1,"status":2,"hasMessage":false,"message":"","announce":false})"})
    raw.command({"PUBLISH", srv::ChatRelay::kStatusChannel, bad});
  for (const char* bad : {"{}", R"({"to":"u","push":{"push":"status"}})", R"({"to":"u","push":{"push":"privateMessage","sender":1}})",
                          R"({"to":"u","push":{"push":"privateMessage","sender":"x","message":"m","channel":"y:u"}})"})
    raw.command({"PUBLISH", "parvani:chat:to:node-a", bad});
  raw.command({"PUBLISH", "parvani:chat:to:node-a",
               R"({"to":"u","push":{"push":"privateMessage","sender":"x","message":"m","channel":"x:u","extra":1}})"});
  // The one good status and the one good message after them arrive, alone.
  raw.command({"PUBLISH", srv::ChatRelay::kStatusChannel,
               R"({"node":"x","user":"u","gen":1,"status":2,"hasMessage":false,"message":"","announce":false})"});
  ASSERT_TRUE(WaitFor([&] { return !a.now().statuses.empty() && !a.now().messages.empty(); }));
  EXPECT_EQ(a.now().statuses.size(), 1u);
  // The good message, with nothing but its four fields.
  ASSERT_EQ(a.now().messages.size(), 1u);
  EXPECT_EQ(a.now().messages[0].second,
            (json{{"push", "privateMessage"}, {"sender", "x"}, {"message", "m"}, {"channel", "x:u"}}));

  // The same from a's inbox, read once the subscription stands again: an entry too old, one
  // without the field, malformed ones and a huge one are passed over; the one good entry comes.
  const std::string inbox = "parvani:chat:inbox:node-a";
  const std::string good = R"({"to":"u","push":{"push":"privateMessage","sender":"y","message":"n","channel":"y:u"}})";
  raw.command({"XADD", inbox, "1-1", "m", good});  // a minute is long gone
  for (const std::string& bad : {std::string("not json"), std::string(R"({"to":"u"})"),
                                 std::string(R"({"to":"u","push":{"push":"privateMessage","sender":"y","message":")") +
                                     std::string(1 << 20, 'x') + R"(","channel":"y:u"}})"})
    raw.command({"XADD", inbox, "*", "m", bad});
  raw.command({"XADD", inbox, "*", "other", good});
  raw.command({"XADD", inbox, "*", "m", good});
  raw.command({"PUBLISH", "parvani:chat:to:node-a", R"({"id":"x-1",)" + good.substr(1)});  // no such ID: dropped
  KillSubscriptions(raw);
  ASSERT_TRUE(WaitFor([&] { return a.now().messages.size() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(a.now().messages.size(), 2u);
  EXPECT_EQ(a.now().messages[1].second,
            (json{{"push", "privateMessage"}, {"sender", "y"}, {"message", "n"}, {"channel", "y:u"}}));
}

TEST_F(AcrossNodes, ANodeThatDiesIsGoneForTheNodesThatHeardOfItsUsers) {
  ChatNode a(address(), "node-a", 600);
  auto b = std::make_unique<ChatNode>(address(), "node-b", 600);
  a.relay.follow({"bruno"}, true);
  b->relay.publish("bruno", Status(2, 1), false);
  ASSERT_TRUE(WaitFor([&] { return a.now().statuses.size() == 1; }));
  // A few beats later b still lives.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(a.now().gone.empty());
  // b dies: no more beats, no clean withdrawal.
  b->subscriber->stop();
  b.reset();
  ASSERT_TRUE(WaitFor([&] { return !a.now().gone.empty(); }, 5));
  EXPECT_EQ(a.now().gone, std::vector<std::string>{"node-b"});
  EXPECT_TRUE(a.relay.lookup({"bruno"}).empty()) << "a dead node's users are found nowhere";
}

// Session claims of one service on two nodes, each with what it ended.
struct ClaimsNode {
  std::mutex mu;
  std::vector<std::pair<srv::ConnId, std::string>> ended;
  srv::RedisLink link;
  srv::SessionClaims claims;
  std::unique_ptr<srv::RedisSubscriber> subscriber;
  ClaimsNode(const srv::RedisAddress& address, const std::string& name)
      : link(address), claims(link, "realtime", name, [this](srv::ConnId c, const std::string& u) {
          std::lock_guard lock(mu);
          ended.emplace_back(c, u);
        }) {
    subscriber = std::make_unique<srv::RedisSubscriber>(
        address, std::vector<std::string>{srv::SessionClaims::kChannel},
        srv::RedisSubscriber::Callbacks{[this](const std::string&, const std::string& m) { claims.heard(m); }, {}, {}},
        std::chrono::milliseconds(1000));
    EXPECT_TRUE(WaitFor([&] { return subscriber->subscribed(); }));
  }
  std::vector<std::pair<srv::ConnId, std::string>> endedNow() {
    std::lock_guard lock(mu);
    return ended;
  }
};

TEST_F(AcrossNodes, TheNewerLoginOfAnAccountEndsTheOlderOnAnyNode) {
  ClaimsNode a(address(), "node-a"), b(address(), "node-b");
  uint64_t first = a.claims.started("anna", 11);
  ASSERT_GT(first, 0u);
  a.claims.started("bruno", 12);
  uint64_t second = b.claims.started("anna", 21);
  EXPECT_GT(second, first);
  using Ended = std::vector<std::pair<srv::ConnId, std::string>>;
  ASSERT_TRUE(WaitFor([&] { return !a.endedNow().empty(); }));
  EXPECT_EQ(a.endedNow(), (Ended{{11, "anna"}}));
  EXPECT_EQ(a.claims.generation("bruno", 12) > 0, true) << "another account's session stays";
  EXPECT_EQ(a.claims.generation("anna", 11), 0u);
  // Back to a: b's connection ends, a's own new one does not.
  a.claims.started("anna", 13);
  ASSERT_TRUE(WaitFor([&] { return !b.endedNow().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(b.endedNow(), (Ended{{21, "anna"}}));
  EXPECT_EQ(a.endedNow(), (Ended{{11, "anna"}}));
  // A closed connection is forgotten: a later login elsewhere ends nothing more here.
  a.claims.ended("anna", 13);
  EXPECT_EQ(a.claims.sessions(), 1u);
}

TEST_F(AcrossNodes, ALoginHeardBeforeTheOlderOneWasRecordedStillEndsIt) {
  ClaimsNode a(address(), "node-a");
  // Node b's login got a later generation, but its news reached a before a recorded its own.
  json later = {{"service", "realtime"}, {"user", "anna"}, {"node", "node-b"}, {"gen", uint64_t(1) << 62}};
  a.claims.heard(later.dump());
  EXPECT_TRUE(a.endedNow().empty());
  a.claims.started("anna", 11);
  EXPECT_EQ(a.endedNow(), (std::vector<std::pair<srv::ConnId, std::string>>{{11, "anna"}}));
  EXPECT_EQ(a.claims.sessions(), 0u);
  // Another service's news and this node's own are not for these claims.
  json chat = {{"service", "chat"}, {"user", "bruno"}, {"node", "node-b"}, {"gen", uint64_t(1) << 62}};
  json own = {{"service", "realtime"}, {"user", "bruno"}, {"node", "node-a"}, {"gen", uint64_t(1) << 62}};
  a.claims.started("bruno", 12);
  a.claims.heard(chat.dump());
  a.claims.heard(own.dump());
  a.claims.heard("garbage");
  EXPECT_GT(a.claims.generation("bruno", 12), 0u);
}

// A node that heard nothing for a while (its subscription was lost) checks its sessions again.
TEST_F(AcrossNodes, ALoginNotHeardIsFoundWhenTheNodeChecksAgain) {
  srv::RedisLink link(address());
  std::vector<srv::ConnId> ended;
  srv::SessionClaims deaf(link, "realtime", "node-a", [&](srv::ConnId c, const std::string&) { ended.push_back(c); });
  ClaimsNode b(address(), "node-b");
  deaf.started("anna", 11);
  deaf.started("bruno", 12);
  b.claims.started("anna", 21);
  EXPECT_TRUE(ended.empty());
  deaf.recheck();
  EXPECT_EQ(ended, std::vector<srv::ConnId>{11});
  EXPECT_EQ(deaf.sessions(), 1u);
  deaf.recheck();
  EXPECT_EQ(ended, std::vector<srv::ConnId>{11});
}

TEST_F(AcrossNodes, RateLimitsHoldOverAllNodesAndFallBackToTheNodesOwnWhileRedisIsAway) {
  srv::RateLimit limit;
  limit.count = 3;
  limit.seconds = 3600;
  limit.scope = "test.joins";
  // Two nodes, each with its own link and its own limiter of the same limit.
  auto sharedLimit = [&] {
    srv::RateLimit l = limit;
    l.shared = std::make_shared<srv::RedisBuckets>(std::make_unique<srv::RedisLink>(address()));
    return l;
  };
  srv::RateLimiter a(sharedLimit()), b(sharedLimit());
  EXPECT_EQ(a.take("203.0.113.7", 0), 0);
  EXPECT_EQ(b.take("203.0.113.7", 0), 0);
  EXPECT_EQ(a.take("203.0.113.7", 0), 0);
  double wait = b.take("203.0.113.7", 0);
  EXPECT_GT(wait, 1000) << "the fourth try on either node waits for a refill (20 min for one of 3/h)";
  EXPECT_LE(wait, 1200);
  EXPECT_GT(a.take("203.0.113.7", 0), 0);
  EXPECT_EQ(a.take("198.51.100.1", 0), 0) << "another key has its own bucket";
  srv::RateLimit other = sharedLimit();
  other.scope = "test.logins";
  EXPECT_EQ(srv::RateLimiter(other).take("203.0.113.7", 0), 0) << "another limit has its own buckets";

  // Redis away: each node's own bucket holds (3 here, as if alone).
  redis->stop();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.take("203.0.113.7", 0), 0) << i;
  EXPECT_GT(a.take("203.0.113.7", 0), 0);
  // Back (empty: it keeps nothing on disk), and asked again once a second has passed: the
  // shared bucket counts again, though a's own is empty now.
  redis->start();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(a.take("203.0.113.7", 0), 0);
  EXPECT_EQ(b.take("203.0.113.7", 0), 0);
}

// Buckets that count failures only (guesses of private codes): looking takes nothing, and each
// failure is spent on whichever node it came, past empty into a debt that the next ones wait out.
TEST_F(AcrossNodes, FailureBucketsAreLookedAtForFreeAndSpentIntoDebtOverAllNodes) {
  auto sharedLimit = [&] {
    srv::RateLimit l = srv::RateLimit::Of(2, 3600);
    l.scope = "test.guesses";
    l.shared = std::make_shared<srv::RedisBuckets>(std::make_unique<srv::RedisLink>(address()));
    return l;
  };
  srv::RateLimiter a(sharedLimit()), b(sharedLimit());
  const std::string key = "203.0.113.9";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.wait(key, 0), 0) << i;
  EXPECT_EQ(a.spend(key, 0), 0) << "one left";
  EXPECT_EQ(b.wait(key, 0), 0);
  struct Step {
    srv::RateLimiter* on;
    double wait;  // after the failure, for the next try on either node (30 min a token)
  } steps[] = {{&b, 1800}, {&a, 3600}, {&b, 5400}};
  for (const auto& st : steps) {
    EXPECT_NEAR(st.on->spend(key, 0), st.wait, 5);
    EXPECT_NEAR(a.wait(key, 0), st.wait, 5);
    EXPECT_NEAR(b.wait(key, 0), st.wait, 5);
  }
}

}  // namespace
}  // namespace clustertest
