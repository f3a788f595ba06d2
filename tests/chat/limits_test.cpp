// What one chat user may send others: private messages (invitations) at a bounded rate.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/transport/inprocess.h"
#include "server/chat/chat_core.h"
#include "server/common/rate_limit.h"
#include "server/common/token.h"

namespace {

using json = nlohmann::json;

constexpr const char* kSecret = "chat-limits-secret";
constexpr const char* kApp = "chat-app-id";

// A connection that speaks the messages itself.
struct Raw {
  std::unique_ptr<net::MessageLink> link;
  std::vector<json> got;
  bool closed = false;
  std::vector<json> take() {
    std::vector<json> out;
    for (auto& ev : link->poll()) {
      if (ev.kind == net::MessageLink::Event::Kind::Message) out.push_back(ev.message);
      if (ev.kind == net::MessageLink::Event::Kind::Closed) closed = true;
    }
    got.insert(got.end(), out.begin(), out.end());
    return out;
  }
  json request(json m) {
    int rid = m.value("rid", 0);
    link->send(m);
    for (auto& r : take())
      if (r.value("re", -1) == rid) return r;
    return nullptr;
  }
  size_t pushes(const std::string& kind) {
    take();
    size_t n = 0;
    for (auto& m : got) n += m.value("push", "") == kind;
    return n;
  }
};

struct ChatWorld {
  int64_t clock = 1'700'000'000;
  srv::ChatCore core;
  net::InProcessConnectionHost host;
  explicit ChatWorld(srv::ChatConfig c) : core(prepared(std::move(c), this)), host(core) {}
  static srv::ChatConfig prepared(srv::ChatConfig c, ChatWorld* w) {
    c.appId = kApp;
    c.tokenSecret = kSecret;
    c.now = [w] { return w->clock; };
    return c;
  }
  Raw connect(const std::string& user) {
    Raw r{host.connect(), {}};
    r.link->open();
    json ok = r.request({{"op", "auth"}, {"rid", 1}, {"userId", user}, {"appId", kApp},
                         {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, kApp, clock + 3600})}}}});
    EXPECT_EQ(ok.value("ok", false), true) << user << " " << ok.dump();
    return r;
  }
};

TEST(ChatLimits, PrivateMessagesPerAccountAreBounded) {
  srv::ChatConfig c;
  c.messagesPerAccount = *srv::ParseRateLimit("3/min");
  ChatWorld w(c);
  Raw anna = w.connect("anna"), bruno = w.connect("bruno");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(anna.request({{"op", "privateMessage"}, {"rid", 10 + i}, {"to", "bruno"}, {"message", "hi"}}).value("ok", false), true);
  json over = anna.request({{"op", "privateMessage"}, {"rid", 20}, {"to", "bruno"}, {"message", "spam"}});
  EXPECT_EQ(over["error"]["code"], "RateLimited") << over.dump();
  EXPECT_EQ(over["error"]["details"]["limit"], "messagesPerAccount");
  EXPECT_EQ(over["re"], 20);
  EXPECT_EQ(bruno.pushes("privateMessage"), 3u) << "the refused message went nowhere";
  // A new connection of the same account does not start afresh.
  Raw again = w.connect("anna");
  EXPECT_EQ(again.request({{"op", "privateMessage"}, {"rid", 21}, {"to", "bruno"}, {"message", "x"}})["error"]["code"], "RateLimited");
  w.clock += 20;
  EXPECT_EQ(again.request({{"op", "privateMessage"}, {"rid", 22}, {"to", "bruno"}, {"message", "x"}}).value("ok", false), true);
}

// Who lists whom, as the backend would say.
struct Lists {
  std::set<std::pair<std::string, std::string>> pairs;  // owner, other
  bool operator()(const std::string& owner, const std::string& other) const { return pairs.count({owner, other}) > 0; }
};

json lastStatus(Raw& r, const std::string& user) {
  r.take();
  json last;
  for (auto& m : r.got)
    if (m.value("push", "") == "status" && m.value("user", "") == user) last = m;
  return last;
}

TEST(ChatFriends, PresenceReachesOnlyThoseTheUserListsAndFollowsFriendshipsAsTheyChange) {
  auto lists = std::make_shared<Lists>();
  srv::ChatConfig c;
  c.listsAsFriend = [lists](const std::string& o, const std::string& x) { return (*lists)(o, x); };
  ChatWorld w(c);
  lists->pairs = {{"anna", "bruno"}};  // anna lists bruno; nobody lists the stranger
  Raw anna = w.connect("anna"), bruno = w.connect("bruno"), stranger = w.connect("stranger");
  ASSERT_EQ(anna.request({{"op", "setStatus"}, {"rid", 2}, {"status", 2}, {"message", "playing"}}).value("ok", false), true);
  for (Raw* r : {&bruno, &stranger})
    ASSERT_EQ(r->request({{"op", "addFriends"}, {"rid", 3}, {"users", {"anna"}}}).value("ok", false), true);
  EXPECT_EQ(lastStatus(bruno, "anna")["status"], 2);
  EXPECT_EQ(lastStatus(bruno, "anna")["message"], "playing");
  json seen = lastStatus(stranger, "anna");
  EXPECT_EQ(seen["status"], 0) << "a stranger sees anna as offline";
  EXPECT_EQ(seen["gotMessage"], false);
  anna.request({{"op", "setStatus"}, {"rid", 4}, {"status", 3}});
  EXPECT_EQ(lastStatus(bruno, "anna")["status"], 3);
  EXPECT_EQ(lastStatus(stranger, "anna")["status"], 0) << "and hears nothing of the change";

  // Once anna lists the stranger its next change reaches the stranger; once she removes bruno, he
  // hears no more.
  lists->pairs = {{"anna", "stranger"}};
  anna.request({{"op", "setStatus"}, {"rid", 5}, {"status", 4}});
  EXPECT_EQ(lastStatus(stranger, "anna")["status"], 4);
  EXPECT_EQ(lastStatus(bruno, "anna")["status"], 3);
}

TEST(ChatFriends, PrivateMessagesAndInvitationsGoOnlyToUsersWhoListTheSender) {
  auto lists = std::make_shared<Lists>();
  lists->pairs = {{"bruno", "anna"}};
  srv::ChatConfig c;
  c.listsAsFriend = [lists](const std::string& o, const std::string& x) { return (*lists)(o, x); };
  ChatWorld w(c);
  Raw anna = w.connect("anna"), bruno = w.connect("bruno");
  EXPECT_EQ(anna.request({{"op", "privateMessage"}, {"rid", 2}, {"to", "bruno"}, {"message", "join me"}}).value("ok", false), true);
  EXPECT_EQ(bruno.pushes("privateMessage"), 1u);
  json back = bruno.request({{"op", "privateMessage"}, {"rid", 3}, {"to", "anna"}, {"message", "spam"}});
  EXPECT_EQ(back["error"]["code"], "NotAFriend") << back.dump();
  EXPECT_EQ(anna.pushes("privateMessage"), 1u) << "only her own message's copy";
  // Whether the user is online is not told to a stranger either.
  json offline = bruno.request({{"op", "privateMessage"}, {"rid", 4}, {"to", "nobody"}, {"message", "x"}});
  EXPECT_EQ(offline["error"]["code"], "NotAFriend");
}

TEST(ChatFriends, PublicChannelsCanBeTurnedOff) {
  srv::ChatConfig c;
  c.channels = false;
  ChatWorld w(c);
  Raw anna = w.connect("anna");
  EXPECT_EQ(anna.request({{"op", "subscribe"}, {"rid", 2}, {"channels", {"lobby"}}})["error"]["code"], "ChannelsOff");
  EXPECT_EQ(anna.request({{"op", "publish"}, {"rid", 3}, {"channel", "lobby"}, {"message", "hi"}})["error"]["code"], "ChannelsOff");
}

}  // namespace
