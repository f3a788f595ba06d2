// The chat core's side of a game on several nodes, with the hooks played by the test: what it
// tells other nodes (sessions, statuses), what it asks of them (statuses when following starts,
// messages for users not here), and what it makes of their news (a newer session's news wins
// over an older one's, a dead node's users go offline, strangers still hear nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/transport/inprocess.h"
#include "server/chat/chat_core.h"
#include "server/common/token.h"

namespace {

using net::json;
constexpr const char* kSecret = "chat-elsewhere-secret";
constexpr const char* kApp = "chat-app-id";

// The other nodes, as the core sees them through its hooks.
struct OtherNodes {
  std::map<std::string, srv::ChatPresence> there;  // users on other nodes
  std::vector<std::string> told;                  // "user status" of every status told
  std::vector<std::string> sessions;              // "+user" and "-user"
  std::vector<std::pair<std::string, json>> sent;
  std::set<std::pair<std::string, std::string>> strangers;  // (owner, other) that owner does not list
  std::vector<std::string> follows;                         // "+user" followed, "-user" followed no more
};

struct Node {
  OtherNodes others;
  srv::ChatCore core;
  net::InProcessConnectionHost host;
  explicit Node(srv::RateLimit lookups = srv::RateLimit::Of(2000, 60)) : core(config(others, lookups)), host(core) {}
  static srv::ChatConfig config(OtherNodes& o, srv::RateLimit lookups) {
    srv::ChatConfig c;
    c.elsewhereLookupsPerAccount = lookups;
    c.appId = kApp;
    c.tokenSecret = kSecret;
    c.listsAsFriend = [&o](const std::string& owner, const std::string& other) { return !o.strangers.count({owner, other}); };
    c.sessionStarted = [&o](const std::string& user, srv::ConnId) { o.sessions.push_back("+" + user); };
    c.sessionEnded = [&o](const std::string& user, srv::ConnId) { o.sessions.push_back("-" + user); };
    c.statusChanged = [&o](const std::string& user, srv::ConnId, const srv::ChatPresence& p, bool) {
      o.told.push_back(user + " " + std::to_string(p.status));
    };
    c.statusElsewhere = [&o](const std::vector<std::string>& users) {
      std::map<std::string, srv::ChatPresence> out;
      for (auto& u : users)
        if (o.there.count(u)) out[u] = o.there.at(u);
      return out;
    };
    c.deliverElsewhere = [&o](const std::string& to, const json& push) {
      if (!o.there.count(to)) return false;
      o.sent.emplace_back(to, push);
      return true;
    };
    c.followedElsewhere = [&o](const std::vector<std::string>& users, bool followed) {
      for (auto& u : users) o.follows.push_back((followed ? "+" : "-") + u);
    };
    return c;
  }
};

struct Conn {
  std::unique_ptr<net::MessageLink> link;
  std::vector<json> got;
  int rid = 0;
  Conn(Node& node, const std::string& user) : link(node.host.connect()) {
    link->open();
    call({{"op", "auth"}, {"userId", user}, {"appId", kApp},
          {"params", {{"Token", srv::SignToken(kSecret, {user, kApp, srv::UnixNow() + 600})}}}});
  }
  json call(json m) {
    m["rid"] = ++rid;
    link->send(m);
    pump();
    for (auto& g : got)
      if (g.value("re", -1) == rid) return g;
    return nullptr;
  }
  void pump() {
    for (auto& ev : link->poll())
      if (ev.kind == net::MessageLink::Event::Kind::Message) got.push_back(ev.message);
  }
  std::vector<int> statusesOf(const std::string& user) {
    pump();
    std::vector<int> out;
    for (auto& m : got)
      if (m.value("push", "") == "status" && m.value("user", "") == user) out.push_back(m.value("status", -1));
    return out;
  }
};

srv::ChatPresence On(const std::string& node, uint64_t gen, int status, const std::string& message = "") {
  return {status, !message.empty(), message, node, gen};
}

TEST(ChatElsewhere, AUserOnAnotherNodeIsSeenAsItsNewestSessionSaysAndAsLongAsItsNodeLives) {
  Node n;
  n.others.there["bruno"] = On("node-b", 5, 2, "in the menu");
  Conn anna(n, "anna");
  anna.call({{"op", "addFriends"}, {"users", {"bruno"}}});
  EXPECT_EQ(anna.statusesOf("bruno"), std::vector<int>{2});
  EXPECT_EQ(anna.got.back().value("message", ""), "in the menu");

  n.core.statusFromElsewhere("bruno", On("node-b", 5, 3), false);
  // An older session's news (bruno left node c for b) changes nothing.
  n.core.statusFromElsewhere("bruno", On("node-c", 4, 0), false);
  // A newer session on c.
  n.core.statusFromElsewhere("bruno", On("node-c", 6, 4, "playing"), true);
  EXPECT_EQ(anna.statusesOf("bruno"), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(anna.got.back().value("message", ""), "playing");
  n.core.nodeGone("node-b");  // not bruno's node any more
  n.core.nodeGone("node-c");
  n.core.nodeGone("node-c");
  EXPECT_EQ(anna.statusesOf("bruno"), (std::vector<int>{2, 3, 4, 0}));

  // News of a user nobody here follows is not kept.
  n.core.statusFromElsewhere("carl", On("node-b", 1, 2), false);
  Conn dara(n, "dara");
  dara.call({{"op", "addFriends"}, {"users", {"carl"}}});
  EXPECT_EQ(dara.statusesOf("carl"), std::vector<int>{0});
}

// The other nodes learn which users somebody here follows: once when the first follower here
// begins (a user of this node too, who may move), and when the last one leaves or drops it.
TEST(ChatElsewhere, TheOtherNodesAreToldWhomThisNodeFollows) {
  Node n;
  n.others.there["bruno"] = On("node-b", 1, 2);
  auto anna = std::make_unique<Conn>(n, "anna");
  Conn carl(n, "carl");
  anna->call({{"op", "addFriends"}, {"users", {"bruno", "carl"}}});
  carl.call({{"op", "addFriends"}, {"users", {"bruno"}}});
  EXPECT_EQ(n.others.follows, (std::vector<std::string>{"+bruno", "+carl"}));
  carl.call({{"op", "removeFriends"}, {"users", {"bruno"}}});
  EXPECT_EQ(n.others.follows.size(), 2u) << "anna still follows bruno";
  anna->link->close();
  anna.reset();
  carl.pump();
  std::sort(n.others.follows.begin() + 2, n.others.follows.end());
  EXPECT_EQ(n.others.follows, (std::vector<std::string>{"+bruno", "+carl", "-bruno", "-carl"}));
}

TEST(ChatElsewhere, StrangersHearNothingOfUsersOnOtherNodesAndCannotWriteToThem) {
  Node n;
  n.others.there["bruno"] = On("node-b", 1, 2);
  n.others.strangers.insert({"bruno", "carl"});
  Conn anna(n, "anna"), carl(n, "carl");
  anna.call({{"op", "addFriends"}, {"users", {"bruno"}}});
  carl.call({{"op", "addFriends"}, {"users", {"bruno"}}});
  n.core.statusFromElsewhere("bruno", On("node-b", 1, 3), false);
  EXPECT_EQ(anna.statusesOf("bruno"), (std::vector<int>{2, 3}));
  EXPECT_EQ(carl.statusesOf("bruno"), std::vector<int>{0});
  EXPECT_EQ(carl.call({{"op", "privateMessage"}, {"to", "bruno"}, {"message", "hi"}})["error"].value("code", ""), "NotAFriend");
  EXPECT_EQ(anna.call({{"op", "privateMessage"}, {"to", "bruno"}, {"message", "join"}}).value("ok", false), true);
  EXPECT_EQ(anna.call({{"op", "privateMessage"}, {"to", "nobody"}, {"message", "join"}})["error"].value("code", ""), "UserOffline");
  ASSERT_EQ(n.others.sent.size(), 1u);
  EXPECT_EQ(n.others.sent[0].first, "bruno");
  EXPECT_EQ(n.others.sent[0].second,
            (json{{"push", "privateMessage"}, {"sender", "anna"}, {"message", "join"}, {"channel", "anna:bruno"}}));
}

// Following and dropping the same users again and again asks the other nodes no more than the
// account's share; the rest show offline until their nodes tell of a change.
TEST(ChatElsewhere, LookupsOfOtherNodesAreBoundedPerAccount) {
  Node n(srv::RateLimit::Of(3, 60));
  for (const char* u : {"u1", "u2", "u3", "u4"}) n.others.there[u] = On("node-b", 1, 2);
  Conn anna(n, "anna");
  anna.call({{"op", "addFriends"}, {"users", {"u1", "u2"}}});
  anna.call({{"op", "removeFriends"}, {"users", {"u1", "u2"}}});
  anna.call({{"op", "addFriends"}, {"users", {"u1", "u2"}}});
  EXPECT_EQ(anna.statusesOf("u1"), (std::vector<int>{2, 2}));
  EXPECT_EQ(anna.statusesOf("u2"), (std::vector<int>{2, 0}));
  n.core.statusFromElsewhere("u2", On("node-b", 1, 3), false);
  EXPECT_EQ(anna.statusesOf("u2"), (std::vector<int>{2, 0, 3}));
}

TEST(ChatElsewhere, ItTellsOtherNodesOfItsSessionsAndStatusesAndTakesTheirMessagesAndTakeovers) {
  Node n;
  auto anna = std::make_unique<Conn>(n, "anna");
  Conn bruno(n, "bruno");
  bruno.call({{"op", "addFriends"}, {"users", {"anna"}}});
  anna->call({{"op", "setStatus"}, {"status", 1}});  // invisible: followers see no change
  anna->call({{"op", "setStatus"}, {"status", 2}});
  anna->call({{"op", "setStatus"}, {"status", 2}});
  EXPECT_EQ(n.others.told, (std::vector<std::string>{"anna 2"}));

  json push = {{"push", "privateMessage"}, {"sender", "dara"}, {"message", "join 1"}, {"channel", "dara:anna"}};
  n.core.messageFromElsewhere("anna", push);
  n.core.messageFromElsewhere("nobody", push);
  anna->pump();
  EXPECT_EQ(anna->got.back(), push);

  // Anna logged in on another node: her connection here ends, her followers here see her as
  // the other node says.
  n.core.statusFromElsewhere("anna", On("node-b", 9, 4), false);  // (she is still here)
  n.core.endSession(1234, "anna");  // not her connection: nothing
  EXPECT_EQ(n.core.isOnline("anna"), true);
  n.core.endSession(1, "anna");  // the in-process host numbers its connections from 1
  EXPECT_FALSE(n.core.isOnline("anna"));
  EXPECT_EQ(bruno.statusesOf("anna"), (std::vector<int>{0, 2, 0, 4}));
  EXPECT_EQ(n.others.sessions, (std::vector<std::string>{"+anna", "+bruno", "-anna"}));
}

// A later login elsewhere, heard before this node's claim of its own login was recorded, ends
// the connection inside its authentication: the answer still comes first, then the close.
TEST(ChatElsewhere, ALoginEndedByItsOwnClaimIsAnsweredThenClosed) {
  srv::ChatCore* self = nullptr;
  srv::ChatConfig c;
  c.appId = kApp;
  c.tokenSecret = kSecret;
  c.sessionStarted = [&self](const std::string& user, srv::ConnId conn) { self->endSession(conn, user); };
  srv::ChatCore core(c);
  self = &core;
  net::InProcessConnectionHost host(core);
  auto link = host.connect();
  link->open();
  link->send({{"op", "auth"}, {"rid", 1}, {"userId", "anna"}, {"appId", kApp},
              {"params", {{"Token", srv::SignToken(kSecret, {"anna", kApp, srv::UnixNow() + 600})}}}});
  std::vector<json> got;
  bool closed = false;
  for (int i = 0; i < 5 && !closed; ++i)
    for (auto& ev : link->poll()) {
      if (ev.kind == net::MessageLink::Event::Kind::Message) got.push_back(ev.message);
      if (ev.kind == net::MessageLink::Event::Kind::Closed) closed = true;
    }
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().value("re", 0), 1);
  EXPECT_EQ(got.front().value("ok", false), true) << got.front().dump();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(core.isOnline("anna"));
}

}  // namespace
