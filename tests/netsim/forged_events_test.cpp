// A cheater in the room of honest devices: a raw client of the wire protocol logs in as a new
// guest, finds the devices' room by matchmaking with their match key, takes a seat, and during an
// honest player's turn sends what no honest device sends (a turn end for its own seat, a finish
// it was not given, a roll and a move for another seat), then leaves; on its own turns it asks
// for sixes. The room's referee must refuse all of it, draw the cheater's rolls itself, and the
// honest devices finish the match together.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>
#include <set>

#include "process.h"
#include "wire_client.h"

namespace {

using namespace netsim;

// The codes of the room events the cheater sends or follows.
constexpr int kDiceRoll = 50, kPawnMove = 51, kNextPlayerTurn = 172, kStartGame = 174, kFinishedGame = 178,
              kReadyToPlay = 179;
// The simulator's own "my roster is filled" event; device 0 starts the match once every other
// device of the room sent it.
constexpr int kRosterReady = 230;

// What the cheater did, for the test's messages and checks.
struct Cheat {
  std::string id;
  int seat = -1;
  std::vector<std::string> seats;
  int victimSeat = -1;  // the honest seat whose turn it was
  bool forged = false;  // the forged events went out
  int refused = 0;      // of them, refused by the room's referee
  int rollsAsked = 0;   // its own rolls it asked for as sixes
  std::vector<int> ownRolls;  // the values the referee drew for them
  std::vector<std::string> log;
  std::string trail() const {
    std::string s;
    for (auto& l : log) s += l + "\n";
    return s;
  }
};

// Logs in like a device: a new guest by custom ID, the service token of the realtime app, `auth`
// on the realtime host; then matchmaking with the devices' key, a seat in their match, and the
// forged events during an honest player's turn. Every step has a deadline.
void PlayTheCheater(const Server& server, const std::string& matchKey, int seats, int devices, Cheat& cheat) {
  json services = GetJson(server.httpPort, "/services");
  ASSERT_TRUE(services.is_object() && services.contains("realtimePort")) << services.dump();
  const std::string appId = services.value("realtimeAppId", "");
  json login = PostJson(server.httpPort, "/backend/loginWithCustomId",
                        {{"titleId", services.value("backendTitle", "")}, {"customId", "forger-" + matchKey}, {"createAccount", true}});
  ASSERT_TRUE(login.is_object() && login.value("newlyCreated", false)) << login.dump();
  cheat.id = login.value("playFabId", "");
  ASSERT_FALSE(cheat.id.empty()) << login.dump();
  json token = PostJson(server.httpPort, "/backend/getServiceToken", {{"appId", appId}},
                        {{"X-Session", login.value("sessionTicket", "")}});
  ASSERT_TRUE(token.is_object() && token.contains("token")) << token.dump();

  WireClient raw(uint16_t(services["realtimePort"].get<int>()));
  ASSERT_TRUE(raw.connected());
  json auth = raw.request({{"op", "auth"},
                           {"userId", cheat.id},
                           {"params", {{"username", cheat.id}, {"Token", token["token"]}}},
                           {"appId", appId},
                           {"appVersion", "1.0"}});
  ASSERT_EQ(auth.value("ok", false), true) << auth.dump();

  // Matchmaking with the devices' key: their room may not exist yet, so ask again (bounded).
  json joined;
  auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    joined = raw.request({{"op", "joinRandom"}, {"expected", {{"m", matchKey}}}, {"maxPlayers", seats}});
    if (joined.value("ok", false)) break;
    const bool noRoomYet = joined.contains("error") && joined["error"].is_object() &&
                           joined["error"].value("code", "") == "NoMatchFound";
    ASSERT_TRUE(noRoomYet) << joined.dump();
    raw.take(100);
  }
  ASSERT_EQ(joined.value("ok", false), true) << "no room of key " << matchKey << ": " << joined.dump();
  const json& room = joined["room"];
  const int me = joined.value("actor", 0);
  const int firstSeat = room["props"].value("fp", -1);
  ASSERT_GE(firstSeat, 0) << room.dump();
  std::map<int, std::string> members;  // actor -> user ID
  for (auto& m : room["members"]) members[m.value("actor", 0)] = m.value("userId", "");
  cheat.log.push_back("joined " + room.value("name", "") + " as actor " + std::to_string(me));

  // The seats as every device makes them: the members' IDs and the bots' names in byte order.
  auto seatOf = [&](const std::string& id) {
    auto it = std::find(cheat.seats.begin(), cheat.seats.end(), id);
    return it == cheat.seats.end() ? -1 : int(it - cheat.seats.begin());
  };
  auto isBot = [&](int s) { return cheat.seats[size_t(s)].rfind("_BOT", 0) == 0; };
  // The cheater's own turns are played as a person whose clock runs out: its turn end, sent as
  // soon as only bots' turns (which every device plays by itself) stand before its turn.
  auto endOwnTurnIfNext = [&](int from) {
    for (int k = 0; k < seats; ++k) {
      int s = (from + k) % seats;
      if (isBot(s)) continue;
      if (s == cheat.seat) {
        // It asks for a six; the referee draws the value and sends it back.
        json reply = raw.request({{"op", "raiseEvent"}, {"code", kDiceRoll}, {"content", "6;" + std::to_string(s)}});
        if (reply.value("ok", false)) ++cheat.rollsAsked;
        raw.raise(kNextPlayerTurn, cheat.seat);
        cheat.log.push_back("own roll asked for, then its turn ends (clock run out)");
      }
      return;
    }
  };

  bool rosterReady = false, started = false, begun = false;
  std::set<int> readyMembers;
  until = Clock::now() + std::chrono::seconds(60);
  while (!cheat.forged && Clock::now() < until) {
    if (!rosterReady && int(members.size()) == devices + 1) {
      raw.raise(kRosterReady, devices);  // the device number after the honest ones
      rosterReady = true;
    }
    for (auto& m : raw.take(1)) {
      const std::string push = m.value("push", "");
      if (push == "memberJoined") members[m["member"].value("actor", 0)] = m["member"].value("userId", "");
      if (push == "memberLeft") FAIL() << "an honest device left: " << m.dump() << cheat.trail();
      if (push != "event") continue;
      const int code = m.value("code", -1), sender = m.value("sender", 0);
      const json& content = m.contains("content") ? m["content"] : json();
      if (code == kStartGame && !started) {
        started = true;
        for (auto& [actor, id] : members) cheat.seats.push_back(id);
        for (int slot = int(members.size()) - 1; slot < seats - 1; ++slot) cheat.seats.push_back("_BOT" + std::to_string(slot));
        std::sort(cheat.seats.begin(), cheat.seats.end());
        ASSERT_EQ(int(cheat.seats.size()), seats) << cheat.trail();
        cheat.seat = seatOf(cheat.id);
        raw.raise(kReadyToPlay, 0);
        cheat.log.push_back("ready in seat " + std::to_string(cheat.seat) + ", first seat " + std::to_string(firstSeat));
        continue;
      }
      if (code == kDiceRoll && sender == me && content.is_string()) {
        cheat.ownRolls.push_back(std::stoi(content.get<std::string>()));
        cheat.log.push_back("own roll drawn: " + content.get<std::string>());
      }
      if (sender == me || !members.count(sender)) continue;
      if (code == kReadyToPlay) readyMembers.insert(sender);
      // The match begins on a device once every seat said it is ready; a match event sent
      // before then would find no match there. The first turn is played from then on.
      if (!begun && started && readyMembers.size() == members.size() - 1) {
        begun = true;
        cheat.log.push_back("every device is ready");
        endOwnTurnIfNext(firstSeat);
      }
      if (!begun) continue;
      const int senderSeat = seatOf(members[sender]);
      if (code == kNextPlayerTurn && content.is_number_integer() && content.get<int>() == senderSeat) {
        endOwnTurnIfNext((senderSeat + 1) % seats);
      } else if (code == kPawnMove && content.is_string()) {
        // An honest player's pawn walks now: its turn is the one every device shows, and its own
        // turn end comes only after the walk. Now the forged events.
        const std::string move = content.get<std::string>();
        cheat.victimSeat = senderSeat;
        cheat.log.push_back("honest move " + move + " of actor " + std::to_string(sender));
        const std::string steps = move.substr(move.rfind(';') + 1);
        const std::string seat = std::to_string(senderSeat);
        const std::vector<std::pair<int, json>> forged = {
            {kNextPlayerTurn, cheat.seat},         // a turn end for its own seat
            {kFinishedGame, cheat.id},             // a finish the model never gave it
            {kDiceRoll, "6;" + seat},              // a roll for the honest seat
            {kPawnMove, "0;" + seat + ";" + steps},  // a move for the honest seat
        };
        for (auto& [code, content] : forged) {
          json reply = raw.request({{"op", "raiseEvent"}, {"code", code}, {"content", content}});
          if (reply.contains("error") && reply["error"].value("code", "") == "Refused") ++cheat.refused;
        }
        raw.take(20);  // flushed and on their way before the leave
        cheat.forged = true;
        break;
      }
    }
  }
  // It leaves the room, then the service: a connection that only ended would keep its seat, away,
  // for the grace period.
  raw.request({{"op", "leaveRoom"}});
  raw.leave();
  cheat.log.push_back("left");
}

bool Contains(const json& list, const std::string& id) {
  if (!list.is_array()) return false;
  for (auto& e : list)
    if (e.is_string() && e.get<std::string>() == id) return true;
  return false;
}

class NetForged : public ProgramsTest {};

TEST_F(NetForged, ARawClientsForgedTurnEndFinishAndRollsAreRefusedAndTheHonestDevicesFinish) {
  Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  // Two honest devices, one process each, in a room for three people and a bot: the cheater is
  // the third. Over the network the seat order comes from the server's account IDs.
  const int seats = 4, devices = 2;
  const std::string seed = "71";
  auto args = [&](int device) {
    return std::vector<std::string>{"--server", server.address(), "--mode", "Quick", "--seats", std::to_string(seats),
                                    "--seed", seed, "--pace", "40", "--device", std::to_string(device),
                                    "--devices", std::to_string(devices + 1)};
  };
  std::vector<std::unique_ptr<Process>> honest;
  for (int d = 0; d < devices; ++d)
    honest.push_back(std::make_unique<Process>("parvani-sim", args(d), dir.path / ("sim" + std::to_string(d) + ".out"),
                                               dir.path / ("sim" + std::to_string(d) + ".err")));
  Cheat cheat;
  PlayTheCheater(server, "QuickFourPlayer0", seats, devices, cheat);
  ASSERT_TRUE(cheat.forged) << "the honest players never moved a pawn while the cheater sat with them:\n" << cheat.trail();
  ASSERT_NE(cheat.seat, cheat.victimSeat);
  // The referee refused every forged event, and drew the cheater's own rolls itself (one value
  // back for each, whatever it asked for).
  EXPECT_EQ(cheat.refused, 4) << cheat.trail();
  EXPECT_EQ(int(cheat.ownRolls.size()), cheat.rollsAsked) << cheat.trail();
  for (int v : cheat.ownRolls) EXPECT_TRUE(v >= 1 && v <= 6) << cheat.trail();

  std::vector<json> results;
  for (auto& p : honest) {
    // A device that froze on a kept forged event never ends: the deadline tells.
    ASSERT_EQ(p->wait(60), 0) << cheat.trail() << p->out() << p->err();
    results.push_back(p->lastJsonLine());
    ASSERT_TRUE(results.back().is_object()) << p->out();
  }
  std::set<std::string> honestIds;
  for (auto& r : results) {
    SCOPED_TRACE(r.dump() + "\n" + cheat.trail());
    EXPECT_FALSE(r.contains("failure"));
    EXPECT_EQ(r.value("model_agrees", false), true);
    EXPECT_EQ(r.value("digest", ""), results[0].value("digest", "-"));
    EXPECT_EQ(r.value("digest", "").size(), 64u);
    EXPECT_EQ(r["ranking"], results[0]["ranking"]);
    EXPECT_GT(r.value("turns", 0), 8);
    // The cheater has no place: it left, and its forged finish was not taken.
    EXPECT_TRUE(Contains(r["left"], cheat.id));
    EXPECT_FALSE(Contains(r["ranking"], cheat.id));
    honestIds.insert(r.value("id", ""));
  }
  // The cheater counted the seats as the devices do, and every seat still in play, and only
  // those, gets one place.
  std::set<std::string> inPlay(cheat.seats.begin(), cheat.seats.end());
  inPlay.erase(cheat.id);
  EXPECT_EQ(honestIds.size(), size_t(devices));
  for (auto& id : honestIds) EXPECT_EQ(inPlay.count(id), 1u) << id << " is not among the seats " << cheat.trail();
  std::set<std::string> ranked;
  for (auto& id : results[0]["ranking"]) ranked.insert(id.get<std::string>());
  EXPECT_EQ(ranked, inPlay) << results[0].dump();
  EXPECT_EQ(results[0]["ranking"].size(), inPlay.size()) << results[0].dump();
}

}  // namespace
