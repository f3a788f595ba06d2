// Events, authentication, disconnects and bad requests.
#include <SDL.h>

#include <cstdlib>

#include "platform/sdl/presenter.h"
#include "tests/rooms/rooms_fixture.h"

namespace roomstest {
namespace {

using svc::RealtimeState;

class Protocol : public RoomsFixture {};

TEST_F(Protocol, EventsReachTheOtherMembersInOrderStampedWithTheTrueSender) {
  auto& a = online("a");
  auto& b = online("b");
  ASSERT_TRUE(createRoom(a, "r", publicRoom("ClassicFourPlayer500", 4)));
  ASSERT_TRUE(joinRoom(b, "r"));
  step(2);
  // The contents cover text, numbers, null and an object holding an array, so a value that changed
  // its type on the way would show up in the comparison below.
  const std::vector<std::pair<int, json>> sent = {
      {50, "4;1"}, {51, "2;1;4"}, {178, "a"}, {172, 1}, {179, 0}, {173, nullptr}, {177, json{{"x", {1, 2}}}}};
  for (auto& [code, content] : sent) ASSERT_TRUE(a.rt().RaiseEvent(uint8_t(code), content));
  // One event in the other direction lets Ana's list be checked too: it must hold Ben's event and
  // none of her own seven.
  ASSERT_TRUE(b.rt().RaiseEvent(175, "Hi;b"));
  step(3);

  // An ASSERT, because the loop below indexes the received events by the position of the sent
  // ones.
  ASSERT_EQ(b.rec.events.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(b.rec.events[i].code, sent[i].first);
    EXPECT_EQ(b.rec.events[i].content, sent[i].second);
    EXPECT_EQ(b.rec.events[i].sender, a.actor());
  }
  ASSERT_EQ(a.rec.events.size(), 1u);  // never its own
  EXPECT_EQ(a.rec.events[0].code, 175);
  EXPECT_EQ(a.rec.events[0].sender, b.actor());

  // A later joiner gets nothing of what came before, then what follows.
  auto& c = online("c");
  ASSERT_TRUE(joinRoom(c, "r"));
  step(2);
  EXPECT_TRUE(c.rec.events.empty());
  a.rt().RaiseEvent(172, 2);
  step(2);
  ASSERT_EQ(c.rec.events.size(), 1u);
  EXPECT_EQ(c.rec.events[0].content, 2);
  // Ben, who was there all along, now holds the seven events and the new one, while Cai holds just
  // the new one.
  EXPECT_EQ(b.rec.events.size(), sent.size() + 1);

  // A sender number written into the request is ignored.
  RawConn forger = raw("d");
  // A raw connection writes its own requests, so it can add a "sender" field, for which RaiseEvent
  // has no argument.
  auto reply = forger.send({{"op", "joinRoom"}, {"rid", 2}, {"name", "r"}});
  ASSERT_TRUE(reply.back().value("ok", false));
  int forgerActor = reply.back().at("actor");
  forger.send({{"op", "raiseEvent"}, {"code", 50}, {"content", "6;0"}, {"sender", a.actor()}});
  step(2);
  ASSERT_EQ(b.rec.events.size(), sent.size() + 2);
  EXPECT_EQ(b.rec.events.back().sender, forgerActor);
  // Were the two numbers equal, the check above could not tell the true sender from the forged
  // one.
  EXPECT_NE(forgerActor, a.actor());
}

TEST_F(Protocol, QueuedCommandsGoOutWithTheFrameOrAtOnceWhenFlushed) {
  auto& a = online("a");
  auto& b = online("b");
  ASSERT_TRUE(createRoom(a, "r", publicRoom("ClassicTwoPlayer500")));
  ASSERT_TRUE(joinRoom(b, "r"));
  step(2);
  // This only queues the event. From here on Ana's device gets no frame, so nothing but the
  // explicit flush below can send it.
  a.rt().RaiseEvent(179, 0);
  b.device->Frame(0.03f);  // only the receiver runs: nothing was sent yet
  EXPECT_TRUE(b.rec.events.empty());
  a.rt().SendOutgoingCommands();
  b.device->Frame(0.03f);
  EXPECT_EQ(b.rec.events.size(), 1u);
}

TEST_F(Protocol, ForgedOrExpiredCredentialsAreRefusedAndTheConnectionCloses) {
  // The underscore is there because `signed` is a C++ keyword. The helper takes all the token's
  // parts, so that a case can spoil one and keep the rest good.
  auto signed_ = [](std::string secret, std::string user, std::string app, int64_t exp) {
    return srv::SignToken(secret, {user, app, exp});
  };
  struct Case {
    const char* what;
    // A function of the time and not a finished string, so that the expiry is counted from the
    // clock at the moment of connecting: t - 1 has just passed, t + 60 is still good.
    std::function<std::string(int64_t now)> token;
    std::string app;
    std::string userId;  // empty: the username
  };
  // The first four cases each spoil one part of an otherwise good token. The last two send a good
  // token for "p" and spoil what goes with it: the app ID in the settings or the user ID.
  const std::vector<Case> cases = {
      {"other secret", [&](int64_t t) { return signed_("guess", "p", kApp, t + 60); }, kApp, ""},
      {"expired", [&](int64_t t) { return signed_(kSecret, "p", kApp, t - 1); }, kApp, ""},
      {"other app", [&](int64_t t) { return signed_(kSecret, "p", "other-app", t + 60); }, kApp, ""},
      {"other user", [&](int64_t t) { return signed_(kSecret, "q", kApp, t + 60); }, kApp, ""},
      {"garbage", [](int64_t) { return std::string("not-a-token"); }, kApp, ""},
      {"empty", [](int64_t) { return std::string(); }, kApp, ""},
      {"settings name another app", [&](int64_t t) { return signed_(kSecret, "p", kApp, t + 60); }, "other-app", ""},
      {"user ID differs from username", [&](int64_t t) { return signed_(kSecret, "p", kApp, t + 60); }, kApp, "q"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& p = device("p");
    startConnect(p, c.token(now), c.app, c.userId);
    ASSERT_TRUE(stepUntil([&] { return p.rt().State() == RealtimeState::Disconnected; }));
    EXPECT_FALSE(p.rec.saw("master"));
    EXPECT_TRUE(p.rec.saw("disconnected:AuthenticationFailed"));
    // Nobody else is connected in this test, so zero means that the service has dropped the
    // refused connection as well.
    EXPECT_EQ(core.connectionCount(), 0u);
    // Takes this case's player away, so that the next case starts with a new device and client.
    // The reference p must not be used after this.
    players.pop_back();
  }
  // The same client connects once the token is good.
  auto& p = device("p");
  // The control for the cases above: the same user with a good token gets through, so the refusals
  // came from the credentials and not from the setup.
  startConnect(p, token("p"));
  EXPECT_TRUE(stepUntil([&] { return p.rec.saw("master"); }));
  EXPECT_EQ(p.rt().UserId(), "p");
}

TEST_F(Protocol, LeavingTheConnectionLeavesTheRoomAndIsAnnounced) {
  enum class How { Disconnect, BackgroundTooLong, ClientGone };
  struct Case {
    How how;
    // Null when the client itself is destroyed: nothing is left then that could report a cause or
    // be asked for its state.
    const char* cause;
  };
  const std::vector<Case> cases = {
      {How::Disconnect, "disconnected:DisconnectByClient"},
      {How::BackgroundTooLong, "disconnected:BackgroundTimeout"},
      {How::ClientGone, nullptr},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string name = "r" + std::to_string(n++);
    auto& stay = online("stay" + name);
    auto& go = online("go" + name);
    ASSERT_TRUE(createRoom(stay, name, publicRoom("ClassicTwoPlayer500")));
    ASSERT_TRUE(joinRoom(go, name));
    step(2);
    if (c.how == How::Disconnect) go.rt().Disconnect();
    if (c.how == How::BackgroundTooLong) {
      // Three steps take 0.1 s, so the device is still in its room at the first check. Six more
      // bring the pause to 0.3 s, past the 0.2 s allowed.
      go.rt().SetKeepAliveInBackground(0.2f);
      go.device->SetPaused(true);
      step(3);  // 0.1 s: still within the keep-alive
      EXPECT_TRUE(go.rt().InRoom());
      step(6);
      go.device->SetPaused(false);
    }
    // No Disconnect() is called first, so the service has to learn of the loss from the connection
    // itself. From here on go.rt() must not be used in this case.
    if (c.how == How::ClientGone) go.client.reset();
    step(3);
    EXPECT_TRUE(stay.rec.saw("playerLeft:go" + name));
    // The room is checked twice, as the remaining member sees it and as the service holds it,
    // because a lost announcement would leave the two different.
    EXPECT_EQ(stay.rt().CurrentRoom()->playerCount(), 1);
    EXPECT_EQ(core.roomSnapshot(name)->at("members").size(), 1u);
    // This test also keeps the go.rt() calls below away from the case whose client is gone.
    if (c.cause) {
      EXPECT_TRUE(go.rec.saw(c.cause));
      EXPECT_EQ(go.rt().State(), RealtimeState::Disconnected);
      EXPECT_EQ(go.rt().CurrentRoom(), nullptr);
    }
  }
  // A long keep-alive keeps a paused device in its room.
  auto& owner = online("owner");
  ASSERT_TRUE(createRoom(owner, "private", privateRoom(500)));
  owner.rt().SetKeepAliveInBackground(300.f);
  owner.device->SetPaused(true);
  // 30 * 120 = 3600 steps of a thirtieth of a second are 120 s, well within the 300 s allowed.
  step(30 * 120);
  owner.device->SetPaused(false);
  step(2);
  EXPECT_TRUE(owner.rt().InRoom());
}

TEST_F(Protocol, AStalledFrameLoopStillCountsAsTimeInTheBackground) {
  auto& p = online("p");
  p.rt().SetKeepAliveInBackground(0.2f);
  p.device->SetPaused(true);
  p.device->Frame(0.01f);
  p.device->SetPaused(false);
  // The single paused frame lasted 0.01 s, far less than the 0.2 s allowed. The rest of the pause
  // shows up as the length of this frame, so these 5 s must count as background time or the
  // timeout would be missed.
  p.device->Frame(5.f);  // the first frame after a long pause
  step(2);
  EXPECT_TRUE(p.rec.saw("disconnected:BackgroundTimeout"));
}

// The window's events reach the keep-alive as the player's desktop sends them: a window that
// only lost the keyboard focus stays connected however long, a minimised one is dropped.
TEST_F(Protocol, AFocusChangeDoesNotStartTheBackgroundClock) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto& p = online("p");
  eng::sdl::PresenterOptions o;
  o.offscreen = true;
  o.audio = false;
  o.installHooks = false;
  auto presenter = eng::sdl::Presenter::Create(*p.device, o);
  ASSERT_TRUE(presenter);
  auto window = [&](Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    presenter->ProcessEvent(e);
  };
  ASSERT_TRUE(createRoom(p, "r", publicRoom("ClassicTwoPlayer500")));
  p.rt().SetKeepAliveInBackground(0.2f);
  window(SDL_WINDOWEVENT_FOCUS_LOST);
  step(30);
  p.device->Frame(5.f);  // a long frame, as after a stall
  step(2);
  EXPECT_TRUE(p.rt().InRoom());
  EXPECT_FALSE(p.rec.saw("disconnected:BackgroundTimeout"));
  window(SDL_WINDOWEVENT_FOCUS_GAINED);
  window(SDL_WINDOWEVENT_MINIMIZED);
  step(30);
  EXPECT_TRUE(p.rec.saw("disconnected:BackgroundTimeout"));
}

// The hub of a device goes away from inside a callback when the connection drops.
TEST_F(Protocol, CallbacksMayRemoveListenersOrEndTheClient) {
  auto& a = online("a");
  struct Remover : svc::IRealtimeListener {
    svc::IRealtime* rt = nullptr;
    svc::IRealtimeListener* victim = nullptr;
    // Removes a listener that is still waiting for its turn in the same round of callbacks.
    void OnCreatedRoom() override { rt->RemoveListener(victim); }
  } remover;
  Recorder later;
  remover.rt = &a.rt();
  remover.victim = &later;
  // The order of registration is the point here. The recorder is taken off and added again at the
  // end, so that the remover runs first, its victim would be next, and the recorder shows that the
  // callbacks go on past the removed one.
  a.rt().RemoveListener(&a.rec);
  a.rt().AddListener(&remover);
  a.rt().AddListener(&later);
  a.rt().AddListener(&a.rec);
  ASSERT_TRUE(createRoom(a, "r", privateRoom(500)));
  EXPECT_TRUE(later.calls.empty());
  EXPECT_TRUE(a.rec.saw("joined"));

  struct Ender : svc::IRealtimeListener {
    Player* p = nullptr;
    // Destroys the client from inside its own callback, while listeners are still waiting for
    // their turn.
    void OnDisconnected(svc::DisconnectCause) override { p->client.reset(); }
  } ender;
  ender.p = &a;
  a.rt().AddListener(&ender);
  a.rt().RemoveListener(&a.rec);
  a.rt().AddListener(&a.rec);  // now after the ender: must not be called on a dead client
  a.rt().Disconnect();
  step(3);
  // Just the pointer, the recorder and the service are looked at from here on, since a.rt() needs
  // a living client.
  EXPECT_EQ(a.client, nullptr);
  EXPECT_FALSE(a.rec.saw("disconnected:DisconnectByClient"));
  EXPECT_EQ(core.connectionCount(), 0u);
}

// Bad requests: each gets its error and changes nothing.
// Arrays inside arrays, `depth` levels in all.
json nested(size_t depth) {
  json v = 0;
  // Each round wraps the value once more: depth 2 gives [[0]]. Moving it in keeps a round cheap,
  // whereas a copy would walk all the levels built so far.
  for (size_t i = 0; i < depth; ++i) v = json::array({std::move(v)});
  return v;
}

// Straight into the core, as no transport would carry it: the check must come before anything
// walks the value (encoding it for its size recursed once per level).
TEST(RoomValues, NestingFarBeyondTheLimitIsRefusedWithoutWalkingIt) {
  // The config gets no clock here, so the token's expiry below is counted from srv::UnixNow() and
  // not from a test's own time.
  srv::RoomsConfig config;
  config.tokenSecret = kSecret;
  config.appId = kApp;
  srv::RoomsCore core(config);
  std::vector<json> replies;
  core.setSender([&](srv::ConnId, const json& m) { replies.push_back(m); });
  core.onConnect(1);
  core.onMessage(1, {{"op", "auth"}, {"rid", 1}, {"appId", kApp}, {"appVersion", "1.0"},
                     {"params", {{"username", "deep"}, {"Token", srv::SignToken(kSecret, {"deep", kApp, srv::UnixNow() + 60})}}}});
  // Without a successful login the requests below would be refused as NotAuthenticated and would
  // say nothing about nesting.
  ASSERT_EQ(replies.back().value("ok", false), true) << replies.back().dump();
  // Moved into place: a copy of such a value would recurse as deep.
  json create = {{"op", "createRoom"}, {"rid", 2}};
  create["options"]["props"]["p"] = nested(200000);
  core.onMessage(1, create);
  EXPECT_EQ(replies.back()["error"]["code"], "TooLarge");
  // A plain creation shows that the connection still works after the refusal. It also puts the
  // connection in a room, without which the event below could be answered with NotInRoom.
  core.onMessage(1, {{"op", "createRoom"}, {"rid", 3}});
  ASSERT_EQ(replies.back().value("ok", false), true);
  json event = {{"op", "raiseEvent"}, {"rid", 4}, {"code", 1}};
  event["content"] = nested(200000);
  core.onMessage(1, event);
  EXPECT_EQ(replies.back()["error"]["code"], "TooLarge");
}

TEST_F(Protocol, BadRequestsGetTheirErrorAndChangeNothing) {
  auto& owner = online("owner");
  ASSERT_TRUE(createRoom(owner, "r", publicRoom("ClassicFourPlayer500", 4)));
  // The three connections stand for the states a request can arrive in: logged in without a room,
  // logged in as a member of "r", and open but not logged in.
  RawConn outside = raw("outside");
  RawConn inside = raw("inside");
  ASSERT_TRUE(inside.send({{"op", "joinRoom"}, {"rid", 2}, {"name", "r"}}).back().value("ok", false));
  RawConn anonymous(host.connect());
  anonymous.link->open();
  anonymous.take();
  step(2);
  // The later checks compare with this count, so an event that leaks out of a refused request is
  // noticed in the case that caused it.
  const size_t ownerEvents = owner.rec.events.size();

  json bigProps = json::object();
  bigProps["big"] = std::string(5000, 'x');
  // Seventeen tiny entries, so that just their number can be at fault; bigProps is the opposite, a
  // single entry that is too long.
  json manyProps = json::object();
  for (int i = 0; i < 17; ++i) manyProps["k" + std::to_string(i)] = i;

  struct Case {
    const char* what;
    // The cases share the three connections above and run in order, so a case that moved its
    // connection into another state would spoil those after it.
    RawConn* conn;
    json request;
    std::string code;
  };
  // A case should have one fault, with the rest of the request in order, or another check may
  // answer first. The bad events therefore come from the member, as outside a room even a good
  // event gets NotInRoom. Code 256 is the first number that no longer fits in the one byte a
  // client's RaiseEvent takes.
  const std::vector<Case> cases = {
      {"not an object", &outside, json::array({1, 2}), "BadRequest"},
      {"no op", &outside, {{"rid", 5}}, "BadRequest"},
      {"op not a string", &outside, {{"op", 7}, {"rid", 5}}, "BadRequest"},
      {"unknown op", &outside, {{"op", "dropTable"}, {"rid", 5}}, "UnknownOp"},
      {"rid not a number", &outside, {{"op", "joinLobby"}, {"rid", "5"}}, "BadRequest"},
      {"before authentication", &anonymous, {{"op", "createRoom"}, {"rid", 5}, {"name", "x"}}, "NotAuthenticated"},
      {"lobby before authentication", &anonymous, {{"op", "joinLobby"}, {"rid", 5}}, "NotAuthenticated"},
      {"second authentication", &outside,
       {{"op", "auth"}, {"rid", 5}, {"params", {{"username", "owner"}, {"Token", token("owner")}}}, {"appId", kApp}},
       "AlreadyAuthenticated"},
      {"join without name", &outside, {{"op", "joinRoom"}, {"rid", 5}}, "BadRequest"},
      {"join name not text", &outside, {{"op", "joinRoom"}, {"rid", 5}, {"name", 12345678}}, "BadRequest"},
      {"join unknown room", &outside, {{"op", "joinRoom"}, {"rid", 5}, {"name", "nope"}}, "NotFound"},
      {"join name too long", &outside, {{"op", "joinRoom"}, {"rid", 5}, {"name", std::string(65, 'r')}}, "TooLarge"},
      {"create name with control character", &outside, {{"op", "createRoom"}, {"rid", 5}, {"name", "a\nb"}}, "BadRequest"},
      {"create options not object", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", 4}}, "BadRequest"},
      {"create too many members", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"maxPlayers", 17}}}}, "BadRequest"},
      {"create negative members", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"maxPlayers", -1}}}}, "BadRequest"},
      {"create members as text", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"maxPlayers", "4"}}}}, "BadRequest"},
      {"create open flag as text", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"isOpen", "yes"}}}}, "BadRequest"},
      {"create props not object", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"props", {1, 2}}}}}, "BadRequest"},
      {"create props too large", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"props", bigProps}}}}, "TooLarge"},
      {"create props nested too deep", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"props", {{"p", nested(17)}}}}}},
       "TooLarge"},
      {"random filter nested too deep", &outside, {{"op", "joinRandom"}, {"rid", 5}, {"expected", {{"m", nested(17)}}}}, "TooLarge"},
      {"event nested too deep", &inside, {{"op", "raiseEvent"}, {"rid", 5}, {"code", 50}, {"content", nested(17)}}, "TooLarge"},
      {"create too many props", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"props", manyProps}}}}, "TooLarge"},
      {"create empty prop key", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"props", {{"", 1}}}}}}, "BadRequest"},
      {"create lobby keys not list", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"lobbyProps", "m"}}}}, "BadRequest"},
      {"create lobby key not text", &outside, {{"op", "createRoom"}, {"rid", 5}, {"options", {{"lobbyProps", {1}}}}}, "BadRequest"},
      {"create taken name", &outside, {{"op", "createRoom"}, {"rid", 5}, {"name", "r"}}, "NameTaken"},
      {"random filter not object", &outside, {{"op", "joinRandom"}, {"rid", 5}, {"expected", "m"}}, "BadRequest"},
      {"random negative size", &outside, {{"op", "joinRandom"}, {"rid", 5}, {"maxPlayers", -2}}, "BadRequest"},
      {"event outside a room", &outside, {{"op", "raiseEvent"}, {"code", 50}, {"content", "1;0"}}, "NotInRoom"},
      {"flags outside a room", &outside, {{"op", "setRoomFlags"}, {"isOpen", false}}, "NotInRoom"},
      {"leave outside a room", &outside, {{"op", "leaveRoom"}, {"rid", 5}}, "NotInRoom"},
      {"nickname of someone else", &outside, {{"op", "setNickname"}, {"rid", 5}, {"nickname", "owner"}}, "NicknameMismatch"},
      {"nickname not text", &outside, {{"op", "setNickname"}, {"rid", 5}, {"nickname", 7}}, "BadRequest"},
      {"event code too high", &inside, {{"op", "raiseEvent"}, {"code", 256}}, "BadRequest"},
      {"event code negative", &inside, {{"op", "raiseEvent"}, {"code", -1}}, "BadRequest"},
      {"event code as text", &inside, {{"op", "raiseEvent"}, {"code", "50"}}, "BadRequest"},
      {"event without code", &inside, {{"op", "raiseEvent"}, {"content", "x"}}, "BadRequest"},
      {"event too large", &inside, {{"op", "raiseEvent"}, {"code", 175}, {"content", std::string(9000, 'x')}}, "TooLarge"},
      {"event reliable as text", &inside, {{"op", "raiseEvent"}, {"code", 175}, {"reliable", "yes"}}, "BadRequest"},
      {"flags with nothing", &inside, {{"op", "setRoomFlags"}, {"rid", 5}}, "BadRequest"},
      {"flags as number", &inside, {{"op", "setRoomFlags"}, {"isOpen", 0}}, "BadRequest"},
      {"create while in a room", &inside, {{"op", "createRoom"}, {"rid", 5}}, "AlreadyInRoom"},
      {"random while in a room", &inside, {{"op", "joinRandom"}, {"rid", 5}}, "AlreadyInRoom"},
      {"join while in a room", &inside, {{"op", "joinRoom"}, {"rid", 5}, {"name", "r"}}, "AlreadyInRoom"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case and compared after the reply, so a change anywhere in the dumped
    // state is pinned to the request that made it, even when the error code was right.
    json before = core.stateDump();
    auto replies = c.conn->send(c.request);
    // Exactly one message: the error, with no push beside it that would hint at a change.
    ASSERT_EQ(replies.size(), 1u);
    const json& r = replies[0];
    // The default is true, so a reply without "ok" fails here too.
    EXPECT_FALSE(r.value("ok", true));
    ASSERT_TRUE(r.contains("error"));
    EXPECT_EQ(r["error"].value("code", ""), c.code);
    EXPECT_FALSE(r["error"].value("message", "").empty());
    // The reply names the request when it carried an integer rid.
    if (c.request.is_object() && c.request.contains("rid") && c.request["rid"].is_number_integer()) {
      // Requests without a rid are passed over, and so is the one whose rid is the text "5", since
      // it has no integer to be named by.
      EXPECT_EQ(r["re"], c.request["rid"]);
    }
    EXPECT_EQ(core.stateDump(), before);
    // Unlike a failed login, a bad request does not cost the connection, not even a second "auth"
    // on one that is already logged in.
    EXPECT_FALSE(c.conn->closed);
    // Gives anything wrongly sent to the room the time to reach the owner before the events are
    // counted.
    step();
    EXPECT_EQ(owner.rec.events.size(), ownerEvents);
  }
  // Nothing above reached the room's members.
  EXPECT_EQ(owner.rt().CurrentRoom()->playerCount(), 2);
  // The two members counted above are the owner and "inside"; "outside" asked for this room's name
  // several times and must not have been let in.
  EXPECT_FALSE(owner.rec.saw("entered:outside"));
}

}  // namespace
}  // namespace roomstest

namespace roomstest {
namespace {

// A later login of the account on another node can be heard before this node's own claim of
// it is recorded: the claim then ends the connection at once, inside its authentication. The
// client still gets the answer to its auth, then the close.
TEST(Sessions, ALoginEndedByItsOwnClaimIsAnsweredThenClosed) {
  srv::RoomsCore* self = nullptr;
  srv::RoomsConfig c;
  c.tokenSecret = kSecret;
  c.appId = kApp;
  c.sessionStarted = [&self](const std::string& user, srv::ConnId conn) { self->endSession(conn, user); };
  srv::RoomsCore core(c);
  self = &core;
  net::InProcessConnectionHost host(core);
  RawConn raw(host.connect());
  raw.link->open();
  raw.take();
  raw.send({{"op", "auth"}, {"rid", 1}, {"appId", kApp},
            {"params", {{"username", "anna"}, {"Token", srv::SignToken(kSecret, {"anna", kApp, srv::UnixNow() + 600})}}}});
  for (int i = 0; i < 5 && !raw.closed; ++i) raw.take();
  ASSERT_FALSE(raw.received.empty());
  EXPECT_EQ(raw.received.front().value("re", 0), 1);
  EXPECT_EQ(raw.received.front().value("ok", false), true) << raw.received.front().dump();
  EXPECT_TRUE(raw.closed);
  EXPECT_EQ(core.connectionCount(), 0u);
}

}  // namespace
}  // namespace roomstest
