// Devices with realtime clients on one in-process room service, stepped frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/realtime/realtime_client.h"
#include "platform/transport/inprocess.h"
#include "server/common/token.h"
#include "server/rooms/rooms_core.h"

namespace roomstest {

using json = nlohmann::json;

// The core is configured with this secret and token() signs with it, so tokens made here carry a
// signature the server can check.
inline const std::string kSecret = "test-secret";
inline const std::string kApp = "11111111-2222-3333-4444-555555555555";

// Everything a client reported, in order.
struct Recorder : svc::IRealtimeListener {
  struct Ev {
    int code;
    json content;
    int sender;
  };
  // One string per callback, with the error code, nickname or cause after a colon. Events and list
  // updates are stored apart, so their order relative to these calls is not kept.
  std::vector<std::string> calls;
  std::vector<Ev> events;
  std::vector<svc::RoomListEntry> lastList;
  int listUpdates = 0;

  // Matches the whole string, suffix included. Nothing here clears calls, so a match from an
  // earlier stage of a test still counts.
  bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  void OnConnectedToMaster() override { calls.push_back("master"); }
  void OnJoinedLobby() override { calls.push_back("lobby"); }
  void OnLeftLobby() override { calls.push_back("leftLobby"); }
  void OnRoomListUpdate(const std::vector<svc::RoomListEntry>& rooms) override {
    // Each update replaces the previous list; listUpdates tells an empty list that arrived from
    // one that never came.
    lastList = rooms;
    ++listUpdates;
  }
  void OnCreatedRoom() override { calls.push_back("created"); }
  void OnCreateRoomFailed(const std::string& code, const std::string&) override { calls.push_back("createFailed:" + code); }
  void OnJoinedRoom() override { calls.push_back("joined"); }
  void OnJoinRoomFailed(const std::string& code, const std::string&) override { calls.push_back("joinFailed:" + code); }
  void OnJoinRandomFailed(const std::string& code, const std::string&) override { calls.push_back("randomFailed:" + code); }
  void OnLeftRoom() override { calls.push_back("left"); }
  void OnPlayerEnteredRoom(const svc::RoomMember& m) override { calls.push_back("entered:" + m.nickname); }
  void OnPlayerLeftRoom(const svc::RoomMember& m) override { calls.push_back("playerLeft:" + m.nickname); }
  void OnMasterClientSwitched(const svc::RoomMember& m) override { calls.push_back("newMaster:" + m.nickname); }
  void OnEvent(uint8_t code, const json& content, int sender) override { events.push_back({code, content, sender}); }
  void OnDisconnected(svc::DisconnectCause c) override { calls.push_back(std::string("disconnected:") + svc::DisconnectCauseName(c)); }
};

struct Player {
  std::string user;
  // The client is built from *device and declared after it, so its reference is released first on
  // destruction.
  std::unique_ptr<eng::Device> device;
  std::shared_ptr<plat::RealtimeClient> client;
  Recorder rec;
  svc::IRealtime& rt() { return *client; }
  int actor() const { return client->LocalActorNumber(); }
};

// A connection that speaks the messages directly, for what a well-behaved client never sends.
struct RawConn {
  explicit RawConn(std::unique_ptr<net::MessageLink> l) : link(std::move(l)) {}
  std::unique_ptr<net::MessageLink> link;
  std::vector<json> received;
  bool closed = false;

  // Returns only what one poll finds right after sending; anything arriving later has to be
  // fetched with take().
  std::vector<json> send(const json& m) {
    link->send(m);
    return take();
  }
  std::vector<json> take() {
    std::vector<json> out;
    // Polling drains the link for both uses: the new messages are returned and also appended to
    // received. Once closed is set it stays set.
    for (auto& ev : link->poll()) {
      if (ev.kind == net::MessageLink::Event::Kind::Message) out.push_back(ev.message);
      if (ev.kind == net::MessageLink::Event::Kind::Closed) closed = true;
    }
    received.insert(received.end(), out.begin(), out.end());
    return out;
  }
};

class RoomsFixture : public ::testing::Test {
 protected:
  // The core reads this through a lambda, so changing it moves the server's clock at once.
  // Stepping frames does not advance it.
  int64_t now = 1'700'000'000;
  // The inner lambda keeps this, so the clock follows the fixture's own field. Members are
  // destroyed in reverse order: players first, then the host, then the core they depend on.
  srv::RoomsCore core{[this] {
    srv::RoomsConfig c;
    c.tokenSecret = kSecret;
    c.appId = kApp;
    c.now = [this] { return now; };
    return c;
  }()};
  net::InProcessConnectionHost host{core};
  // Held by pointer so that a Player& given to a test, and the recorder address given to its
  // client, survive growth of the vector.
  std::vector<std::unique_ptr<Player>> players;

  // The expiry is relative to the fixture's clock: with the initial now and the default ttl it is
  // 1700003600. A negative ttl gives an expiry already past.
  std::string token(const std::string& user, int64_t ttl = 3600) { return srv::SignToken(kSecret, {user, kApp, now + ttl}); }

  void step(int frames = 1) {
    // Devices run in creation order within each frame, and a player whose device was reset is
    // skipped.
    for (int i = 0; i < frames; ++i)
      for (auto& p : players)
        if (p->device) p->device->Frame(1.f / 30.f);
  }
  // The condition is tested before each frame and once more after the last, so one that already
  // holds costs no frame. The default limit of 30 frames is one second of device time.
  template <class Pred>
  bool stepUntil(Pred pred, int maxFrames = 30) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      step();
    }
    return pred();
  }

  // A device whose client starts connecting with the given credentials.
  Player& device(const std::string& user) {
    auto p = std::make_unique<Player>();
    p->user = user;
    p->device = std::make_unique<eng::Device>(eng::DeviceOptions{user, uint64_t(players.size() + 1), nullptr});
    p->client = std::make_shared<plat::RealtimeClient>(*p->device, host.connect());
    // The recorder lives inside the heap-allocated Player, so moving the pointer into the vector
    // below leaves this address valid.
    p->client->AddListener(&p->rec);
    players.push_back(std::move(p));
    return *players.back();
  }
  void startConnect(Player& p, const std::string& tok, const std::string& app = kApp, const std::string& userId = {}) {
    svc::RealtimeAuthValues auth;
    // An empty userId means the player's own name, so this helper cannot send an empty id. The
    // username parameter stays p.user, which lets a test make the two disagree.
    auth.userId = userId.empty() ? p.user : userId;
    auth.AddAuthParameter("username", p.user);
    auth.AddAuthParameter("Token", tok);
    p.rt().SetAuthValues(auth);
    p.rt().Connect({app, "1.0"});
    p.rt().SetNickName(p.user);
  }
  // Connected, nicknamed and in the lobby.
  Player& online(const std::string& user) {
    Player& p = device(user);
    startConnect(p, token(user));
    // EXPECT is used because ASSERT needs a function returning void; after a failure the remaining
    // steps still run.
    EXPECT_TRUE(stepUntil([&] { return p.rt().State() == svc::RealtimeState::ConnectedToMaster; })) << user;
    p.rt().JoinLobby();
    // Waiting for a list update as well means callers start with the first room list already
    // received.
    EXPECT_TRUE(stepUntil([&] { return p.rt().InLobby() && p.rec.listUpdates > 0; })) << user;
    return p;
  }
  bool createRoom(Player& p, const std::string& name, const svc::RoomOptions& o) {
    p.rt().CreateRoom(name, o);
    // Leaving JoiningRoom can mean success or refusal, so InRoom decides. This relies on
    // CreateRoom entering that state at once, because stepUntil tests the condition before any
    // frame. A timeout also gives false.
    return stepUntil([&] { return p.rt().State() != svc::RealtimeState::JoiningRoom; }) && p.rt().InRoom();
  }
  bool joinRoom(Player& p, const std::string& name) {
    p.rt().JoinRoom(name);
    return stepUntil([&] { return p.rt().State() != svc::RealtimeState::JoiningRoom; }) && p.rt().InRoom();
  }
  bool joinRandom(Player& p, const json& expected, int maxPlayers = 0) {
    p.rt().JoinRandomRoom(expected, maxPlayers);
    return stepUntil([&] { return p.rt().State() != svc::RealtimeState::JoiningRoom; }) && p.rt().InRoom();
  }
  std::string roomName(Player& p) { return p.rt().CurrentRoom() ? p.rt().CurrentRoom()->name : std::string(); }

  // An authenticated raw connection.
  RawConn raw(const std::string& user) {
    RawConn r(host.connect());
    r.link->open();
    // The reply goes into received and is not checked here, so a test that depends on it must look
    // there.
    r.send({{"op", "auth"}, {"rid", 1}, {"userId", user}, {"params", {{"username", user}, {"Token", token(user)}}},
            {"appId", kApp}, {"appVersion", "1.0"}});
    return r;
  }
};

inline svc::RoomOptions publicRoom(const std::string& key, int maxPlayers = 2) {
  svc::RoomOptions o;
  o.maxPlayers = maxPlayers;
  // The key is stored as m, one of the names listed for the lobby; bt and fp are set on the room
  // without being listed.
  o.customRoomProperties = {{"m", key}, {"bt", "1,2;2.0,2.1"}, {"fp", 1}};
  o.customRoomPropertiesForLobby = {"m", "v"};
  return o;
}

inline svc::RoomOptions privateRoom(int bid) {
  svc::RoomOptions o;
  o.maxPlayers = 4;
  o.customRoomProperties = {{"pc", bid}};
  o.customRoomPropertiesForLobby = {"pc"};
  return o;
}

}  // namespace roomstest
