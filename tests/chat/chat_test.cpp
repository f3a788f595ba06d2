// Chat and presence through the client adapter over the in-process transport, devices stepped
// frame by frame.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "platform/chat/chat_client.h"
#include "platform/transport/inprocess.h"
#include "server/chat/chat_core.h"
#include "server/common/token.h"

namespace {

using net::json;
using svc::ChatState;

constexpr const char* kSecret = "chat-test-secret";
constexpr const char* kApp = "chat-app-id";

using Status = std::tuple<std::string, int, bool, std::string>;       // user, status, gotMessage, message
using Private = std::tuple<std::string, std::string, std::string>;   // sender, message, channel

// The members are built in this order: the core gets a clock that reads this object, and the host
// refers to the core. Because the core keeps a pointer to the World, a World must stay where it
// was built.
struct World {
  // Time stands still unless a test changes this value, so token expiry does not depend on the
  // real clock.
  int64_t clock = 1'700'000'000;
  srv::ChatCore core;
  net::InProcessConnectionHost host;
  explicit World(srv::ChatConfig cfg = {}) : core(withDefaults(std::move(cfg), this)), host(core) {}

  // Only the app id, the secret and the clock are replaced. Limits that a test has put into the
  // config are kept.
  static srv::ChatConfig withDefaults(srv::ChatConfig cfg, World* w) {
    cfg.appId = kApp;
    cfg.tokenSecret = kSecret;
    cfg.now = [w] { return w->clock; };
    return cfg;
  }
  // The defaults give a token that is accepted, and each argument spoils one property. A negative
  // ttl puts the expiry before the current time of the World.
  std::string token(const std::string& user, int64_t ttl = 3600, const std::string& secret = kSecret,
                    const std::string& app = kApp) {
    return srv::SignToken(secret, {user, app, clock + ttl});
  }
};

// One player: a device, its chat client and everything the client reported.
struct Player {
  // The client works on the device, so the device is declared first and is destroyed last.
  eng::Device device;
  plat::ChatClient client;
  std::vector<Status> statuses;
  std::vector<Private> privates;
  std::vector<std::tuple<std::string, std::string>> errors;  // operation, code
  std::vector<ChatState> states;
  std::vector<std::string> disconnects;
  std::vector<std::string> notices;  // channel events as text
  int connected = 0;

  // The callbacks hold a pointer to this player, so it must not be moved or copied. The connection
  // comes from the World's host, which is why tests declare the World first.
  Player(World& w, const std::string& name) : device({name, 1, nullptr}), client(device, w.host.connect()) {
    svc::ChatListener l;
    l.OnConnected = [this] { ++connected; };
    l.OnDisconnected = [this](const std::string& cause) { disconnects.push_back(cause); };
    l.OnChatStateChange = [this](ChatState s) { states.push_back(s); };
    l.OnStatusUpdate = [this](const std::string& u, int s, bool got, const std::string& m) {
      statuses.emplace_back(u, s, got, m);
    };
    l.OnPrivateMessage = [this](const std::string& s, const std::string& m, const std::string& c) {
      privates.emplace_back(s, m, c);
    };
    l.OnError = [this](const std::string& op, const std::string& code, const std::string&) { errors.emplace_back(op, code); };
    // Only the first channel of a reply is noted, which is enough because the tests subscribe to
    // one channel at a time.
    l.OnSubscribed = [this](const std::vector<std::string>& ch, const std::vector<bool>& r) {
      notices.push_back("subscribed " + ch.at(0) + (r.at(0) ? " ok" : " failed"));
    };
    l.OnUserSubscribed = [this](const std::string& ch, const std::string& u) { notices.push_back(u + " joined " + ch); };
    l.OnUserUnsubscribed = [this](const std::string& ch, const std::string& u) { notices.push_back(u + " left " + ch); };
    l.OnGetMessages = [this](const std::string& ch, const std::vector<std::string>& s, const std::vector<std::string>& m) {
      notices.push_back(s.at(0) + "@" + ch + ": " + m.at(0));
    };
    client.SetListener(l);
  }

  // The user name is sent twice, as the id and as a parameter. The server refuses the login when
  // the two differ.
  svc::ChatAuthValues auth(const std::string& user, const std::string& token) {
    return {user, {{"username", user}, {"Token", token}}};
  }
};

// Devices take turns frame by frame, so that a request, its reply and the news for other players
// have several rounds in which to arrive.
void frames(std::initializer_list<Player*> players, int n = 3) {
  for (int i = 0; i < n; ++i)
    for (auto* p : players) p->device.Frame(1.f / 60);
}

// The list must include the player itself, or its login would never be processed. A failed ASSERT
// leaves only this helper, not the test that called it.
void connect(World& w, Player& p, const std::string& user, std::initializer_list<Player*> all) {
  ASSERT_TRUE(p.client.Connect(kApp, "1.1", p.auth(user, w.token(user))));
  frames(all);
  ASSERT_EQ(p.client.State(), ChatState::Connected) << user;
}

// A bare connection to the core, for exact wire messages.
struct RawLink {
  std::unique_ptr<net::MessageLink> link;
  int64_t rid = 0;
  std::vector<json> pushes;
  explicit RawLink(World& w) : link(w.host.connect()) { link->open(); }
  json call(json m) {
    json expected = nullptr;  // what a request without an id is answered with
    // A string key can only be set on an object, so a message such as an array goes out without an
    // id and its reply is recognised by a null "re".
    if (m.is_object()) expected = m["rid"] = ++rid;
    link->send(m);
    json reply;
    // A single poll is enough because the in-process transport has the answer ready when send
    // returns. Pushes that arrive with it are kept apart, so they cannot be mistaken for the
    // reply.
    for (auto& ev : link->poll()) {
      if (ev.kind != net::MessageLink::Event::Kind::Message) continue;
      if (ev.message.contains("re") && ev.message["re"] == expected)
        reply = ev.message;
      else if (ev.message.contains("push"))
        pushes.push_back(ev.message);
    }
    return reply;
  }
  // Turns a reply into one comparable word: the error code, or "(ok)" when it has no error.
  static std::string code(const json& reply) {
    return reply.contains("error") ? reply["error"].value("code", std::string()) : std::string("(ok)");
  }
};

TEST(ChatPresence, StatusFollowsConnectChangeAndDisconnect) {
  World w;
  Player ann(w, "ann"), bob(w, "bob"), carl(w, "carl"), dan(w, "dan");
  auto all = {&ann, &bob, &carl, &dan};
  connect(w, ann, "ann", all);
  connect(w, bob, "bob", all);

  // Following reports the current status of each user once, although bob is named twice. Both
  // start at 0: carl is not connected, and bob is connected but has not set a status.
  ann.client.AddFriends({"bob", "carl", "bob"});  // carl is not connected yet
  frames(all);
  bob.client.SetOnlineStatus(svc::kChatOnline);
  frames(all);
  bob.client.SetOnlineStatus(svc::kChatOnline);  // no change, nothing to tell
  frames(all);
  // The status stays at 2, but a new message counts as a change, and followers get it with the
  // message flag set.
  bob.client.SetOnlineStatus(svc::kChatOnline, "in the menu");
  frames(all);
  connect(w, dan, "dan", all);
  dan.client.AddFriends({"bob"});  // following starts with the current status and message
  frames(all);
  // Followers see an invisible user as 0, just like one who is offline. The message is dropped
  // too, so the next change to online arrives without it.
  bob.client.SetOnlineStatus(svc::kChatInvisible);
  frames(all);
  bob.client.SetOnlineStatus(svc::kChatOnline);
  frames(all);
  // Connecting alone tells followers nothing. The first news of carl is the status 3 that he sets
  // afterwards.
  connect(w, carl, "carl", all);
  carl.client.SetOnlineStatus(3);
  frames(all);
  ann.client.RemoveFriends({"carl"});
  frames(all);
  // After the removal ann hears no more of carl, so her last word on him stays 3 while the core
  // already holds 2.
  carl.client.SetOnlineStatus(svc::kChatOnline);
  frames(all);
  bob.client.Disconnect();
  frames(all);

  std::vector<Status> expectAnn = {
      {"bob", 0, false, ""},  {"carl", 0, false, ""},           {"bob", 2, false, ""},
      {"bob", 2, true, "in the menu"}, {"bob", 0, false, ""}, {"bob", 2, false, ""},
      {"carl", 3, false, ""}, {"bob", 0, false, ""},
  };
  EXPECT_EQ(ann.statuses, expectAnn);
  std::vector<Status> expectDan = {
      {"bob", 2, true, "in the menu"}, {"bob", 0, false, ""}, {"bob", 2, false, ""}, {"bob", 0, false, ""}};
  EXPECT_EQ(dan.statuses, expectDan);
  EXPECT_FALSE(w.core.isOnline("bob"));
  EXPECT_EQ(w.core.visibleStatus("carl"), 2);
}

TEST(ChatAuth, BadTokensAreRefusedAndTheConnectionEnds) {
  struct Case {
    const char* name;
    // The values are made by a function because the token has to be signed with the clock of the
    // World that each case creates for itself.
    std::function<svc::ChatAuthValues(World&)> auth;
    std::string appId;
    // This is a prefix of the reported cause, so a case can leave out details that follow the
    // code.
    std::string cause;
  };
  auto values = [](std::string user, std::string token) {
    return svc::ChatAuthValues{user, {{"username", user}, {"Token", token}}};
  };
  // Each case spoils one thing and keeps the rest right. In the last one the token itself is good,
  // and only the app id given to Connect differs.
  std::vector<Case> cases = {
      {"forged", [&](World& w) { return values("eve", w.token("eve", 3600, "guessed-secret")); }, kApp,
       "InvalidToken: BadSignature"},
      {"expired", [&](World& w) { return values("eve", w.token("eve", -1)); }, kApp, "InvalidToken: Expired"},
      {"other service", [&](World& w) { return values("eve", w.token("eve", 3600, kSecret, "rooms-app")); }, kApp,
       "InvalidToken: WrongApp"},
      {"someone else's", [&](World& w) { return values("eve", w.token("ann")); }, kApp, "InvalidToken: WrongUser"},
      {"garbage", [&](World&) { return values("eve", "not.a-token"); }, kApp, "InvalidToken"},
      {"no token", [&](World&) { return svc::ChatAuthValues{"eve", {{"username", "eve"}}}; }, kApp, "InvalidToken"},
      {"other username", [&](World& w) { return svc::ChatAuthValues{"eve", {{"username", "ann"}, {"Token", w.token("eve")}}}; },
       kApp, "BadRequest"},
      {"wrong app", [&](World& w) { return values("eve", w.token("eve")); }, "rooms-app", "WrongApp"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    Player ann(w, "ann"), eve(w, "eve");
    connect(w, ann, "ann", {&ann, &eve});
    // Ann follows eve, so a refused login that still changed eve's presence would show up among
    // ann's statuses.
    ann.client.AddFriends({"eve"});
    ann.client.SetOnlineStatus(svc::kChatOnline);
    frames({&ann, &eve});

    // Connect only starts the attempt and returns true even here. The refusal comes later, as a
    // disconnect with its cause.
    ASSERT_TRUE(eve.client.Connect(c.appId, "1.1", c.auth(w)));
    frames({&ann, &eve});
    EXPECT_EQ(eve.connected, 0);
    EXPECT_EQ(eve.client.State(), ChatState::Disconnected);
    ASSERT_EQ(eve.disconnects.size(), 1u);
    // Finding the text at position 0 means that the cause starts with it.
    EXPECT_EQ(eve.disconnects[0].rfind(c.cause, 0), 0u) << eve.disconnects[0];
    EXPECT_FALSE(w.core.isOnline("eve"));
    EXPECT_EQ(w.core.connectionCount(), 1u);
    // Nothing can be done on the refused connection.
    EXPECT_FALSE(eve.client.SendPrivateMessage("ann", "hi"));
    frames({&ann, &eve});
    EXPECT_TRUE(ann.privates.empty());
    // The one entry is the answer to AddFriends, so the refused login caused no update.
    EXPECT_EQ(ann.statuses, (std::vector<Status>{{"eve", 0, false, ""}}));
  }
}

TEST(ChatAuth, ReconnectFromTheDisconnectCallbackWorks) {
  World w;
  Player bob(w, "bob");
  int attempts = 0;
  svc::ChatListener l;
  // This listener replaces the one that the Player installed, so it has to keep the counts itself.
  l.OnConnected = [&] { ++bob.connected; };
  l.OnDisconnected = [&](const std::string& cause) {
    bob.disconnects.push_back(cause);
    ++attempts;
    // The client must already count as disconnected when the callback runs, since Connect returns
    // false on a connected client.
    EXPECT_TRUE(bob.client.Connect(kApp, "1.1", bob.auth("bob", w.token("bob"))));
  };
  bob.client.SetListener(l);
  // This token expired five seconds ago, so the first attempt fails. The callback then signs a
  // fresh one, and a single retry is expected.
  ASSERT_TRUE(bob.client.Connect(kApp, "1.1", bob.auth("bob", w.token("bob", -5))));
  frames({&bob}, 5);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(bob.connected, 1);
  EXPECT_EQ(bob.client.State(), ChatState::Connected);
  EXPECT_TRUE(w.core.isOnline("bob"));
}

TEST(ChatConnection, StatesAndClientDisconnect) {
  World w;
  Player ann(w, "ann");
  EXPECT_FALSE(ann.client.SetOnlineStatus(2));  // not connected: nothing sent
  connect(w, ann, "ann", {&ann});
  // A second Connect on a live connection is turned down and leaves it as it was.
  EXPECT_FALSE(ann.client.Connect(kApp, "1.1", ann.auth("ann", w.token("ann"))));
  ann.client.Disconnect();
  // The state changes at once, while the callback waits for the next frame.
  EXPECT_EQ(ann.client.State(), ChatState::Disconnected);
  EXPECT_TRUE(ann.disconnects.empty());  // reported on the frame loop
  frames({&ann});
  EXPECT_EQ(ann.disconnects, (std::vector<std::string>{"DisconnectByClient"}));
  EXPECT_EQ(ann.states, (std::vector<ChatState>{ChatState::Connecting, ChatState::Authenticating, ChatState::Connected,
                                                ChatState::Disconnecting, ChatState::Disconnected}));
  EXPECT_EQ(w.core.connectionCount(), 0u);
  EXPECT_FALSE(ann.client.AddFriends({"bob"}));
}

TEST(ChatConnection, ANewConnectionOfTheSameUserReplacesTheOld) {
  World w;
  Player ann(w, "ann"), bob1(w, "bob1"), bob2(w, "bob2");
  auto all = {&ann, &bob1, &bob2};
  connect(w, ann, "ann", all);
  // Both clients log in as "bob"; bob1 and bob2 are only the device names.
  connect(w, bob1, "bob", all);
  bob1.client.SetOnlineStatus(2);
  ann.client.AddFriends({"bob"});
  frames(all);
  connect(w, bob2, "bob", all);
  ASSERT_EQ(bob1.disconnects.size(), 1u);
  EXPECT_EQ(bob1.disconnects[0].rfind("LoggedInElsewhere", 0), 0u);
  EXPECT_EQ(bob1.client.State(), ChatState::Disconnected);
  // The new connection does not inherit the old status. Ann sees bob go to 0 when he is replaced,
  // and back to 2 only after this call.
  bob2.client.SetOnlineStatus(2);
  frames(all);
  EXPECT_EQ(ann.statuses, (std::vector<Status>{{"bob", 2, false, ""}, {"bob", 0, false, ""}, {"bob", 2, false, ""}}));
  // Ann and the second bob remain, so the replaced connection is really gone from the core.
  EXPECT_EQ(w.core.connectionCount(), 2u);
}

TEST(ChatMessages, PrivateMessagesReachTheTargetAndEchoToTheSender) {
  World w;
  Player ann(w, "ann"), bob(w, "bob");
  auto all = {&ann, &bob};
  connect(w, ann, "ann", all);
  connect(w, bob, "bob", all);
  const std::string invite = "INVITE_TO_PLAY_PRIVATE;Ann;2000;12345678";
  ann.client.SendPrivateMessage("bob", invite);
  // An offline target gives the sender an error and no echo, so ann ends up with just the one
  // message that was delivered.
  ann.client.SendPrivateMessage("carl", "are you there?");  // not connected
  frames(all);
  EXPECT_EQ(bob.privates, (std::vector<Private>{{"ann", invite, "ann:bob"}}));
  EXPECT_EQ(ann.privates, (std::vector<Private>{{"ann", invite, "ann:bob"}}));
  EXPECT_EQ(ann.errors, (std::vector<std::tuple<std::string, std::string>>{{"privateMessage", "UserOffline"}}));
  EXPECT_TRUE(bob.errors.empty());

  // The sender is the connection's user, whatever the message claims.
  RawLink eve(w);
  // The user name parameter is left out here and the login still succeeds, so it is only checked
  // when it is present.
  ASSERT_EQ(RawLink::code(eve.call({{"op", "auth"}, {"appId", kApp}, {"userId", "eve"},
                                    {"params", {{"Token", w.token("eve")}}}})), "(ok)");
  ASSERT_EQ(RawLink::code(eve.call({{"op", "privateMessage"}, {"to", "bob"}, {"message", "x"}, {"sender", "ann"}})), "(ok)");
  frames(all);
  ASSERT_EQ(bob.privates.size(), 2u);
  // The made-up sender field is ignored, and the name comes from the login.
  EXPECT_EQ(std::get<0>(bob.privates[1]), "eve");
}

TEST(ChatMessages, ChannelsDeliverToSubscribersAndTellWhoComesAndGoes) {
  World w;
  Player ann(w, "ann"), bob(w, "bob");
  auto all = {&ann, &bob};
  connect(w, ann, "ann", all);
  connect(w, bob, "bob", all);
  ann.client.Subscribe({"lobby"});
  frames(all);
  bob.client.Subscribe({"lobby"});
  frames(all);
  // The publisher is a subscriber too and gets its own message back.
  bob.client.PublishMessage("lobby", "hello");
  // Publishing needs a subscription to that channel, so this ends as an error for ann and reaches
  // nobody.
  ann.client.PublishMessage("elsewhere", "lost");
  frames(all);
  // Losing the connection counts as leaving the channel, without an unsubscribe.
  bob.client.Disconnect();
  frames(all);
  EXPECT_EQ(ann.notices, (std::vector<std::string>{"subscribed lobby ok", "bob joined lobby", "bob@lobby: hello", "bob left lobby"}));
  // Bob is told neither of his own arrival nor that ann was there before him.
  EXPECT_EQ(bob.notices, (std::vector<std::string>{"subscribed lobby ok", "bob@lobby: hello"}));
  EXPECT_EQ(ann.errors, (std::vector<std::tuple<std::string, std::string>>{{"publish", "NotSubscribed"}}));
}

TEST(ChatCoreInput, BadRequestsGetAnErrorAndChangeNothing) {
  srv::ChatConfig cfg;
  // The limits are small so that the cases can pass them by one: eve already follows one user, and
  // three more make four, while 65 and 17 characters exceed 64 and 16.
  cfg.maxFriends = 3;
  cfg.maxMessageBytes = 64;
  cfg.maxStatusMessageBytes = 16;
  World w(cfg);
  Player bob(w, "bob");
  connect(w, bob, "bob", {&bob});
  // Bob follows eve, so a bad request that changed her status after all would reach him.
  bob.client.AddFriends({"eve"});
  frames({&bob});

  RawLink eve(w);
  // Before the login even a well-formed request is refused.
  EXPECT_EQ(RawLink::code(eve.call({{"op", "setStatus"}, {"status", 2}})), "NotAuthenticated");
  ASSERT_EQ(RawLink::code(eve.call({{"op", "auth"}, {"appId", kApp}, {"userId", "eve"},
                                    {"params", {{"Token", w.token("eve")}}}})), "(ok)");
  ASSERT_EQ(RawLink::code(eve.call({{"op", "setStatus"}, {"status", 2}, {"message", "hi"}})), "(ok)");
  ASSERT_EQ(RawLink::code(eve.call({{"op", "addFriends"}, {"users", {"ann"}}})), "(ok)");
  frames({&bob});
  const auto statusesBefore = bob.statuses;

  struct Case {
    json request;
    const char* code;
  };
  // Several lists mix good entries with a bad one, and such a request must fail as a whole. The
  // last case relies on this: publishing to "ok" is refused because the subscription to "ok" and
  // an empty name took neither.
  std::vector<Case> cases = {
      {json::array({1, 2}), "BadRequest"},
      {{{"op", 7}}, "BadRequest"},
      {{{"op", "nope"}}, "UnknownOperation"},
      {{{"op", "auth"}, {"appId", kApp}, {"userId", "eve"}, {"params", {{"Token", w.token("eve")}}}}, "AlreadyAuthenticated"},
      {{{"op", "setStatus"}, {"status", "2"}}, "BadRequest"},
      {{{"op", "setStatus"}, {"status", 500}}, "BadRequest"},
      {{{"op", "setStatus"}, {"status", -1}}, "BadRequest"},
      {{{"op", "setStatus"}, {"status", 0}, {"message", 42}}, "BadRequest"},
      {{{"op", "setStatus"}, {"status", 0}, {"message", std::string(17, 'x')}}, "TooLarge"},
      {{{"op", "addFriends"}, {"users", "bob"}}, "BadRequest"},
      {{{"op", "addFriends"}, {"users", {"bob", ""}}}, "BadRequest"},
      {{{"op", "addFriends"}, {"users", {"bob", 5}}}, "BadRequest"},
      {{{"op", "addFriends"}, {"users", {std::string(129, 'u')}}}, "BadRequest"},
      {{{"op", "addFriends"}, {"users", {"b", "c", "d"}}}, "TooManyFriends"},
      {{{"op", "removeFriends"}, {"users", {"ann", 3}}}, "BadRequest"},
      {{{"op", "privateMessage"}, {"to", "bob"}, {"message", std::string(65, 'm')}}, "TooLarge"},
      {{{"op", "privateMessage"}, {"to", "bob"}}, "BadRequest"},
      {{{"op", "privateMessage"}, {"to", ""}, {"message", "hi"}}, "BadRequest"},
      {{{"op", "subscribe"}, {"channels", {"ok", ""}}}, "BadRequest"},
      {{{"op", "publish"}, {"channel", "ok"}, {"message", "hi"}}, "NotSubscribed"},
  };
  for (auto& c : cases) {
    // The start of the request names the failing case, cut to 80 characters because some requests
    // carry long texts or tokens.
    SCOPED_TRACE(c.request.dump().substr(0, 80));
    json reply = eve.call(c.request);
    EXPECT_EQ(RawLink::code(reply), c.code);
    // Besides the code, every error must carry a text that is not empty. The check for the error
    // comes first, so the fields are read only when it is there.
    EXPECT_TRUE(reply.contains("error") && reply["error"]["message"].is_string() &&
                !reply["error"]["message"].get<std::string>().empty());
  }
  frames({&bob});
  // Neither the valid names in refused lists nor the removal of ann next to a bad entry may have
  // taken effect.
  EXPECT_EQ(w.core.following("eve"), (std::vector<std::string>{"ann"}));
  // Two of the refused requests asked for status 0 with a bad message, so a 2 here shows that the
  // status was not changed before the message was checked.
  EXPECT_EQ(w.core.visibleStatus("eve"), 2);
  EXPECT_EQ(bob.statuses, statusesBefore);
  EXPECT_TRUE(bob.privates.empty());
  // Errors after the login leave the connection open, unlike a refused login.
  EXPECT_TRUE(w.core.isOnline("eve"));
}

}  // namespace
