// Players on different nodes of one game: friends see each other's status and get each
// other's invitations whichever node each is on (strangers still get neither), an account has
// one realtime and one chat session over all nodes (the newer login ends the older, and two at
// the same moment leave exactly one), and the limits that bound guessing hold over all nodes
// together. Skipped, saying why, where PostgreSQL 15 or Redis is not installed.
#include <hiredis/hiredis.h>

#include "nodes_fixture.h"
#include "server/cluster/redis_link.h"

namespace nettest {
namespace {

// A raw connection to a realtime or chat host: what was sent back, and why it closed.
struct Wire {
  std::unique_ptr<net::EnetMessageLink> link;
  std::vector<json> got;
  std::string closed;
  bool opened = false;
  int rid = 0;
  explicit Wire(uint16_t port) : link(std::make_unique<net::EnetMessageLink>("127.0.0.1", port)) { link->open(); }
  void pump() {
    for (auto& ev : link->poll()) {
      if (ev.kind == net::MessageLink::Event::Kind::Opened) opened = true;
      if (ev.kind == net::MessageLink::Event::Kind::Message) got.push_back(ev.message);
      if (ev.kind == net::MessageLink::Event::Kind::Closed) closed = ev.reason.empty() ? "closed" : ev.reason;
    }
  }
  std::optional<json> reply(int r) const {
    for (auto& m : got)
      if (m.value("re", -1) == r) return m;
    return std::nullopt;
  }
  // Sends once the link is open; the reply (nothing when none came in time).
  std::optional<json> call(json m) {
    if (!waitFor([&] { return opened || !closed.empty(); }, [&] { pump(); }) || !opened) return std::nullopt;
    int r = ++rid;
    m["rid"] = r;
    link->send(m);
    waitFor([&] { return reply(r).has_value() || !closed.empty(); }, [&] { pump(); });
    return reply(r);
  }
  // The status pushes for `user`, in order.
  std::vector<int> statusesOf(const std::string& user) const {
    std::vector<int> out;
    for (auto& m : got)
      if (m.value("push", "") == "status" && m.value("user", "") == user) out.push_back(m.value("status", -1));
    return out;
  }
  std::vector<json> privates() const {
    std::vector<json> out;
    for (auto& m : got)
      if (m.value("push", "") == "privateMessage") out.push_back(m);
    return out;
  }
};

bool Ok(const std::optional<json>& r) { return r && r->value("ok", false); }
std::string CodeOf(const std::optional<json>& r) {
  return !r ? "no reply" : r->value("ok", false) ? "ok" : (*r)["error"].value("code", "?");
}

// An account, logged in through one node's backend.
struct Account {
  std::string id, ticket;
  Account(srv::ParvaniServer& node, const std::string& device) {
    auto login = post(node, "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", device}, {"createAccount", true}});
    id = login.value("playFabId", "");
    ticket = login.value("sessionTicket", "");
  }
  std::string token(srv::ParvaniServer& node, const std::string& app) const {
    return post(node, "getServiceToken", {{"appId", app}}, ticket).value("token", "");
  }
  void befriend(srv::ParvaniServer& node, const Account& other) const {
    ASSERT_TRUE(post(node, "addFriend", {{"playFabId", other.id}}, ticket).value("ok", false));
  }
  // A chat connection to `node`, authenticated.
  std::unique_ptr<Wire> chat(srv::ParvaniServer& node) const {
    auto w = std::make_unique<Wire>(node.chatPort());
    const std::string app = node.config().chatAppId;
    auto r = w->call({{"op", "auth"}, {"userId", id}, {"appId", app}, {"params", {{"username", id}, {"Token", token(node, app)}}}});
    EXPECT_TRUE(Ok(r)) << CodeOf(r);
    return w;
  }
  std::unique_ptr<Wire> realtime(srv::ParvaniServer& node) const {
    auto w = std::make_unique<Wire>(node.realtimePort());
    const std::string app = node.config().realtimeAppId;
    auto r = w->call({{"op", "auth"}, {"appId", app}, {"appVersion", "1.0"}, {"params", {{"username", id}, {"Token", token(node, app)}}}});
    EXPECT_TRUE(Ok(r)) << CodeOf(r);
    return w;
  }
};

TEST_F(TwoNodes, FriendsOnTwoNodesSeeEachOthersStatusAndInvitationsReachThem) {
  auto [a, b] = start();
  if (HasFailure()) return;  // a node did not start
  Account anna(a, "anna"), bruno(b, "bruno"), carl(a, "carl");
  anna.befriend(a, bruno);
  bruno.befriend(b, anna);

  auto annaChat = anna.chat(a);
  ASSERT_TRUE(Ok(annaChat->call({{"op", "setStatus"}, {"status", 2}, {"message", "in the menu"}})));
  ASSERT_TRUE(Ok(annaChat->call({{"op", "addFriends"}, {"users", {bruno.id}}})));
  auto all = [&](std::initializer_list<Wire*> wires) {
    return [wires] {
      for (Wire* w : wires) w->pump();
    };
  };
  // Bruno comes online on b: anna, on a, hears it; he follows her and sees her status and its
  // message as she set it on a.
  auto brunoChat = bruno.chat(b);
  ASSERT_TRUE(Ok(brunoChat->call({{"op", "setStatus"}, {"status", 2}})));
  EXPECT_TRUE(waitFor([&] { return annaChat->statusesOf(bruno.id) == std::vector<int>{0, 2}; }, all({annaChat.get()})))
      << testing::PrintToString(annaChat->statusesOf(bruno.id));
  ASSERT_TRUE(Ok(brunoChat->call({{"op", "addFriends"}, {"users", {anna.id}}})));
  ASSERT_TRUE(waitFor([&] { return !brunoChat->statusesOf(anna.id).empty(); }, all({brunoChat.get()})));
  for (auto& m : brunoChat->got)
    if (m.value("push", "") == "status" && m.value("user", "") == anna.id) {
      EXPECT_EQ(m.value("status", -1), 2);
      EXPECT_EQ(m.value("message", ""), "in the menu");
    }

  // An invitation from a to b, copied to its sender.
  auto sent = annaChat->call({{"op", "privateMessage"}, {"to", bruno.id}, {"message", "join table 48213377"}});
  ASSERT_TRUE(Ok(sent)) << CodeOf(sent);
  ASSERT_TRUE(waitFor([&] { return brunoChat->privates().size() == 1; }, all({brunoChat.get(), annaChat.get()})));
  EXPECT_EQ(brunoChat->privates()[0],
            (json{{"push", "privateMessage"}, {"sender", anna.id}, {"message", "join table 48213377"},
                  {"channel", anna.id + ":" + bruno.id}}));
  EXPECT_TRUE(waitFor([&] { return annaChat->privates().size() == 1; }, all({annaChat.get()})));

  // Carl on a is no friend of bruno's: bruno shows offline to him, and his message is refused.
  auto carlChat = carl.chat(a);
  ASSERT_TRUE(Ok(carlChat->call({{"op", "addFriends"}, {"users", {bruno.id}}})));
  ASSERT_TRUE(waitFor([&] { return !carlChat->statusesOf(bruno.id).empty(); }, all({carlChat.get()})));
  EXPECT_EQ(carlChat->statusesOf(bruno.id), std::vector<int>{0});
  EXPECT_EQ(CodeOf(carlChat->call({{"op", "privateMessage"}, {"to", bruno.id}, {"message", "hi"}})), "NotAFriend");

  // Bruno goes: anna sees him offline, and a message to him is UserOffline.
  ASSERT_TRUE(Ok(brunoChat->call({{"op", "setStatus"}, {"status", 3}})));
  brunoChat.reset();
  EXPECT_TRUE(waitFor([&] { return annaChat->statusesOf(bruno.id) == std::vector<int>{0, 2, 3, 0}; },
                      all({annaChat.get(), carlChat.get()})))
      << testing::PrintToString(annaChat->statusesOf(bruno.id));
  EXPECT_EQ(CodeOf(annaChat->call({{"op", "privateMessage"}, {"to", bruno.id}, {"message", "still there?"}})), "UserOffline");
  EXPECT_EQ(carlChat->statusesOf(bruno.id), std::vector<int>{0}) << "a stranger heard of bruno's changes";
}

// Invitations sent while the recipient's node has lost its subscription to Redis (cut as a
// network fault would) reach the recipient once each when it stands again.
TEST_F(TwoNodes, InvitationsSentWhileTheRecipientsNodeHeardNothingArriveOnce) {
  auto [a, b] = start();
  if (HasFailure()) return;
  Account anna(a, "anna"), bruno(b, "bruno");
  anna.befriend(a, bruno);
  bruno.befriend(b, anna);
  auto annaChat = anna.chat(a), brunoChat = bruno.chat(b);
  ASSERT_TRUE(Ok(brunoChat->call({{"op", "setStatus"}, {"status", 2}})));
  srv::RedisLink raw(*srv::ParseRedisAddress(redisUrl()));
  auto listeners = [&] {
    auto r = raw.command({"PUBSUB", "NUMSUB", "parvani:chat:to:" + b.nodeName()});
    return r && r->type == REDIS_REPLY_ARRAY && r->elements == 2 ? r->element[1]->integer : -1;
  };
  raw.command({"CLIENT", "KILL", "TYPE", "pubsub"});
  ASSERT_TRUE(waitFor([&] { return listeners() == 0; }));
  std::vector<std::string> sent;
  for (int i = 0; i < 3 && listeners() == 0; ++i) {
    sent.push_back("join table " + std::to_string(48213377 + i));
    auto r = annaChat->call({{"op", "privateMessage"}, {"to", bruno.id}, {"message", sent.back()}});
    ASSERT_TRUE(Ok(r)) << CodeOf(r);
  }
  ASSERT_FALSE(sent.empty()) << "b subscribed again before anything was sent";
  ASSERT_TRUE(waitFor([&] { return brunoChat->privates().size() >= sent.size(); }, [&] { brunoChat->pump(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  brunoChat->pump();
  ASSERT_EQ(brunoChat->privates().size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(brunoChat->privates()[i].value("message", ""), sent[i]);
}

// A friend whose node is killed (no clean stop, nothing said) is seen offline once its node's
// entries expire.
TEST_F(NodeAndProcess, AFriendOnANodeThatDiesIsSeenOffline) {
  ASSERT_TRUE(startB());
  int chatPort = bPorts.chat;
  Account anna(*a, "anna"), bruno(*a, "bruno");
  anna.befriend(*a, bruno);
  bruno.befriend(*a, anna);
  auto annaChat = anna.chat(*a);
  ASSERT_TRUE(Ok(annaChat->call({{"op", "addFriends"}, {"users", {bruno.id}}})));

  // Bruno's chat on b, with a token from a (they share the secret).
  Wire brunoChat{uint16_t(chatPort)};
  const std::string app = config.chatAppId;
  ASSERT_TRUE(Ok(brunoChat.call(
      {{"op", "auth"}, {"userId", bruno.id}, {"appId", app}, {"params", {{"username", bruno.id}, {"Token", bruno.token(*a, app)}}}})));
  ASSERT_TRUE(Ok(brunoChat.call({{"op", "setStatus"}, {"status", 2}})));
  auto frames = [&] {
    annaChat->pump();
    brunoChat.pump();
  };
  ASSERT_TRUE(waitFor([&] { return annaChat->statusesOf(bruno.id) == std::vector<int>{0, 2}; }, frames));
  killB();
  EXPECT_TRUE(waitFor([&] { return annaChat->statusesOf(bruno.id) == std::vector<int>{0, 2, 0}; }, frames, 5))
      << testing::PrintToString(annaChat->statusesOf(bruno.id));
}

// A login on the other node ends the first session, for the realtime service and the chat alike,
// and the players following the account see it online through the new one.
TEST_F(TwoNodes, ASecondLoginOnAnotherNodeEndsTheFirst) {
  auto [a, b] = start();
  if (HasFailure()) return;  // a node did not start
  Account anna(a, "anna"), bruno(a, "bruno");
  anna.befriend(a, bruno);
  bruno.befriend(a, anna);

  auto first = anna.realtime(a);
  auto second = anna.realtime(b);
  ASSERT_TRUE(waitFor([&] { return !first->closed.empty(); }, [&] {
    first->pump();
    second->pump();
  }));
  EXPECT_EQ(first->closed.rfind("LoggedInElsewhere", 0), 0u) << first->closed;
  EXPECT_TRUE(second->closed.empty()) << second->closed;

  auto brunoChat = bruno.chat(a);
  ASSERT_TRUE(Ok(brunoChat->call({{"op", "addFriends"}, {"users", {anna.id}}})));
  auto chatA = anna.chat(a);
  ASSERT_TRUE(Ok(chatA->call({{"op", "setStatus"}, {"status", 2}})));
  auto chatB = anna.chat(b);
  ASSERT_TRUE(waitFor([&] { return !chatA->closed.empty(); }, [&] {
    chatA->pump();
    chatB->pump();
  }));
  EXPECT_EQ(chatA->closed.rfind("LoggedInElsewhere", 0), 0u) << chatA->closed;
  ASSERT_TRUE(Ok(chatB->call({{"op", "setStatus"}, {"status", 4}})));
  EXPECT_TRUE(waitFor([&] {
    auto s = brunoChat->statusesOf(anna.id);
    return !s.empty() && s.back() == 4;
  }, [&] { brunoChat->pump(); })) << testing::PrintToString(brunoChat->statusesOf(anna.id));
  EXPECT_TRUE(chatB->closed.empty()) << chatB->closed;
}

// Logins of one account on two nodes at the same moment leave exactly one session.
TEST_F(TwoNodes, TwoLoginsAtOnceOnTwoNodesLeaveOneSession) {
  auto [a, b] = start();
  if (HasFailure()) return;  // a node did not start
  Account anna(a, "anna");
  const std::string app = a.config().realtimeAppId;
  std::string tokenA = anna.token(a, app), tokenB = anna.token(b, app);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Wire onA(a.realtimePort()), onB(b.realtimePort());
    auto both = [&] {
      onA.pump();
      onB.pump();
    };
    ASSERT_TRUE(waitFor([&] { return onA.opened && onB.opened; }, both));
    auto auth = [&](Wire& w, const std::string& token) {
      w.link->send({{"op", "auth"}, {"rid", 1}, {"appId", app}, {"appVersion", "1.0"}, {"params", {{"username", anna.id}, {"Token", token}}}});
      w.link->flush();
    };
    auth(onA, tokenA);
    auth(onB, tokenB);
    ASSERT_TRUE(waitFor([&] { return onA.reply(1) && onB.reply(1); }, both));
    EXPECT_TRUE(Ok(onA.reply(1)) && Ok(onB.reply(1)));
    // One of them closes; then, for a while, the other stays.
    ASSERT_TRUE(waitFor([&] { return !onA.closed.empty() || !onB.closed.empty(); }, both));
    waitFor([] { return false; }, both, 0.3);
    EXPECT_NE(onA.closed.empty(), onB.closed.empty()) << "a: " << onA.closed << "; b: " << onB.closed;
  }
}

// Joins by name (how private codes are guessed) and logins count over both nodes together.
TEST_F(TwoNodes, TheGuessingLimitsHoldOverBothNodes) {
  auto [a, b] = start(0, [](srv::ServerConfig& c) {
    c.joinByNameRate = "3/min";
    c.loginRate = "6/min";
  });
  if (HasFailure()) return;  // a node did not start
  Account anna(a, "anna");  // login 1 from this address
  auto onA = anna.realtime(a);
  auto join = [](Wire& w, const std::string& code) {
    return CodeOf(w.call({{"op", "joinRoom"}, {"name", code}}));
  };
  EXPECT_EQ(join(*onA, "10000001"), "NotFound");
  EXPECT_EQ(join(*onA, "10000002"), "NotFound");
  onA.reset();
  auto onB = anna.realtime(b);
  EXPECT_EQ(join(*onB, "10000003"), "NotFound");
  auto over = onB->call({{"op", "joinRoom"}, {"name", "10000004"}});
  ASSERT_EQ(CodeOf(over), "RateLimited");
  EXPECT_EQ((*over)["error"]["details"].value("limit", ""), "joinsByNamePerAccount");

  // Logins per address: 1 above, 5 more spread over the nodes, then none on either.
  for (int i = 0; i < 5; ++i) {
    auto r = post(i % 2 ? a : b, "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", "anna"}});
    EXPECT_TRUE(r.value("ok", false)) << i << ": " << r.dump();
  }
  for (srv::ParvaniServer* node : {&a, &b}) {
    auto r = post(*node, "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", "anna"}});
    EXPECT_EQ(r["error"].value("code", ""), "RateLimited") << r.dump();
  }
}

}  // namespace
}  // namespace nettest
