// The realtime room service: authentication by service token, a master connection with a
// default lobby and its room list, matchmaking, rooms with members, a master member, flags and
// custom properties, and events relayed between the members of a room. The full message set and
// the limits are in README.md beside this file.
//
// Threads: without lanes one thread (the in-process transport's caller) drives a core. Given
// lanes (a network host's worker threads) every room belongs to one lane, which handles all of
// its traffic (events, joins, leaves, flags, master changes) one message at a time, so every
// member sees one order; a connection's messages go to the lane of its room (outside a room:
// the lane it was last on). Rooms of different lanes proceed in parallel. What all lanes share
// (the directory of rooms with their names, flags and player counts, the lobby's members, the
// room cap) sits behind one short lock; a room's events take no shared lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/core/core.h"
#include "server/common/rate_limit.h"
#include "server/rooms/room_referee.h"

namespace srv {

struct RoomsConfig {
  std::string tokenSecret;  // the key the backend signs service tokens with
  std::string appId;        // the realtime application ID the tokens must name
  std::function<int64_t()> now;  // seconds since the epoch; empty: the system clock
  // Other members fetch a member's data under its nickname, so by default a nickname must be the
  // member's authenticated user ID.
  bool nicknameIsUserId = true;

  size_t maxNameLength = 64;          // room names
  size_t maxNicknameLength = 64;
  size_t maxUserIdLength = 128;
  size_t maxVersionLength = 32;
  int maxPlayersPerRoom = 16;         // also what maxPlayers 0 means
  size_t maxProperties = 16;          // custom properties and lobby-listed keys of a room
  size_t maxPropertyKeyLength = 32;
  size_t maxPropertiesBytes = 4096;   // custom properties (or a join filter) as MessagePack
  size_t maxEventBytes = 8192;        // an event's content as MessagePack
  size_t maxValueDepth = 16;          // nesting of properties, filters and event contents
  size_t maxRooms = 10000;            // rooms on this host
  size_t maxListedRooms = 100;        // entries of one room list push (the oldest rooms)
  size_t maxRoomListBytes = 16384;    // one room list push as MessagePack: entries past it are left out
  size_t maxListedPropertiesBytes = 256;  // a room's lobby-listed properties as MessagePack
  // Lobby lists go out at most this often (by the host's tick), however often rooms change;
  // 0 sends one after every request that changed the list (hosts without a tick).
  double lobbyListSeconds = 0;

  // How often one client may do these (off by default: the server's settings turn them on).
  // A join by name is how a private room's code is tried, so its limits bound guessing.
  RateLimit joinsByNamePerAccount, joinsByNamePerAddress;
  RateLimit roomsCreatedPerAccount, roomsCreatedPerAddress;

  // Rooms of other nodes (all empty: this node alone). A random join that matches no room
  // here asks `remoteSeat` (before creating one) for a held seat in a matching room elsewhere
  // and, given one, answers with that node's realtime address, the room's name and the
  // reservation's ticket. A join by name counts the seats other nodes hold in the room
  // (`heldSeats`) as taken, less the one its `ticket` claims (`claimSeat`, true when the ticket
  // held a seat of that room for that user).
  struct RemoteSearch {
    std::string version, userId;
    json expected;
    int64_t maxPlayers = 0;
    // A search that creates a room when nothing matches: the name it will have (empty when the
    // client named it) and the request's create object (as sent: not checked yet), so that
    // searches on other nodes at the same moment can find the room about to be made here.
    std::string createName;
    json create;
  };
  struct RemoteSeat {
    std::string host, room, ticket;
  };
  std::function<std::optional<RemoteSeat>(const RemoteSearch&)> remoteSeat;
  // A join by name (a private room's code, say) of a room that is not here: a held seat in the
  // room of that name on another node, answered as for a random join.
  std::function<std::optional<RemoteSeat>(const std::string& room, const std::string& version, const std::string& userId)>
      remoteNamed;
  // `visible`: whether the room is listed (hidden rooms are kept apart by the directory).
  std::function<int(const std::string& room, bool visible)> heldSeats;
  std::function<bool(const std::string& ticket, const std::string& room, bool visible, const std::string& userId)> claimSeat;
  // Called (on any lane, no lock held) after a room was made, removed, entered, left or had its
  // flags changed, so that other nodes learn of it soon.
  std::function<void()> roomsChanged;

  // Referees for the rooms' matches (room_referee.h); null: events pass unchecked. Their clock
  // is `steadyClock` (seconds; empty: the system's steady clock); hosts with a tick let it run
  // their clocks out.
  std::shared_ptr<RefereeFactory> referees;
  std::function<double()> steadyClock;
  // Names for rooms created without one (the dice of a refereed room depend on its name);
  // empty: 32 random hex digits. Simulations give a seeded source so that their runs repeat.
  std::function<std::string()> newRoomName;
  // One session per account across nodes: a connection authenticated as `userId`, or an
  // authenticated connection closed (on its lane, no lock held). A login on another node ends
  // the connection here through endSession.
  std::function<void(const std::string& userId, ConnId conn)> sessionStarted, sessionEnded;

  // Rejoining a match: a member whose connection ends while its room's referee holds a seat for
  // it stays in the room, away, this long, and may come back with `rejoinMatch` (0: a dropped
  // member leaves at once). The grace runs out on the host's tick, so hosts without one keep 0.
  double rejoinGraceSeconds = 0;
};

class RoomsCore : public ConnectionCore {
 public:
  explicit RoomsCore(RoomsConfig config);

  void onConnect(ConnId conn) override;
  void onMessage(ConnId conn, const json& message) override;
  void onDisconnect(ConnId conn) override;
  void tick(double now) override;
  bool useLanes(Lanes* lanes) override;
  // Joins: the room may belong to another lane.
  bool mayMove(const json& message) const override;

  // Read-only views (tests, monitoring); these two from any thread.
  size_t connectionCount() const { return connections_.load(); }
  size_t roomCount() const;
  // The room as join replies describe it; nothing when there is no such room. This and the
  // dump only while no lane runs (tests).
  std::optional<json> roomSnapshot(const std::string& name) const;
  // Everything the core holds, for comparing before and after.
  json stateDump() const;

  // The rooms of the directory as other nodes may see them, oldest first (from any thread).
  struct ListedRoom {
    std::string name, version;
    int players = 0, maxPlayers = 0;
    bool isOpen = true, isVisible = true;
    json props;  // the lobby-listed properties that have a value
  };
  std::vector<ListedRoom> listedRooms() const;

  // The service stops: every room's referee hears it first (a match in play gives its bids
  // back), and the connections that close afterwards change no match. Call it while the lanes
  // still run (from any thread but a lane's); it waits for them, at most a few seconds.
  void shutdown();
  ~RoomsCore() override;

  // Members' events a referee refused (from any thread).
  uint64_t refereeRefusals() const { return refereeRefusals_.load(); }
  // Rejoining (from any thread): seats away now, seats that went away, came back, and whose
  // grace ran out.
  size_t awaySeats() const;
  uint64_t awayTotal() const { return awayTotal_.load(); }
  uint64_t rejoins() const { return rejoins_.load(); }
  uint64_t gracesExpired() const { return gracesExpired_.load(); }

  // A node about to stop makes no new rooms (creations are refused with ServerFull); joins of
  // the rooms it holds go on. From any thread.
  void setDraining(bool draining) { draining_ = draining; }
  // A match its referee kept (the node stopped or died) taken up again
  // (`RefereeFactory::restore`): its room comes back with every member away for the grace
  // period, counted from when the host's next tick puts it in place. False (nothing kept) when
  // it cannot be taken up, the grace is 0, or a room of that name is here. From the thread that
  // starts the service, before clients come.
  bool restoreRoom(const json& saved);

  // The account logged in on another node: its connection here closes ("LoggedInElsewhere"),
  // if it is still the account's. From the transport's thread that may close connections.
  void endSession(ConnId conn, const std::string& userId);

 private:
  struct Conn {
    bool authenticated = false;
    std::string userId, nickname, version;
    bool inLobby = false;
    std::string room;  // empty: not in a room
    int actor = 0;
  };
  struct Member {
    ConnId conn = 0;  // 0 while away
    int actor = 0;
    std::string userId, nickname;
    bool away = false;
    double awayUntil = 0;  // the steady clock's time the grace ends
  };
  struct Room {
    std::string name, version;
    uint64_t seq = 0;  // creation order: random joins fill the oldest room first
    int maxPlayers = 0;
    bool isOpen = true, isVisible = true;
    json props = json::object();
    std::vector<std::string> lobbyProps;
    std::vector<Member> members;
    int master = 0;
    int nextActor = 1;
    std::shared_ptr<RoomReferee> referee;
    std::vector<RoomReferee::Member> refereeMembers;  // what the referee sees of the members, kept as they come and go
  };
  struct Failure {
    std::string code, message;
  };
  // What every lane may see of a room (under mu_); the room itself lives on its lane.
  struct Listing {
    size_t lane = 0;
    std::string version;
    uint64_t seq = 0;
    int maxPlayers = 0, players = 0;
    bool isOpen = true, isVisible = true;
    json listed = json::object();  // the lobby-listed properties that have a value
  };
  // A lobby member (under mu_), for the room lists.
  struct Listener {
    std::string version;
    bool inRoom = false;
  };
  // What one lane holds: its rooms and the connections whose messages it handles.
  struct Lane {
    std::unordered_map<ConnId, Conn> conns;
    std::map<std::string, Room> rooms;
    bool handedOff = false;  // the message in hand moved its connection to another lane
  };
  using Handler = void (RoomsCore::*)(ConnId, Conn&, const json&);

  // Handlers: each validates first, then changes state.
  void opAuth(ConnId id, Conn& c, const json& req);
  void opSetNickname(ConnId id, Conn& c, const json& req);
  void opJoinLobby(ConnId id, Conn& c, const json& req);
  void opLeaveLobby(ConnId id, Conn& c, const json& req);
  void opJoinRandom(ConnId id, Conn& c, const json& req);
  void opCreateRoom(ConnId id, Conn& c, const json& req);
  void opJoinRoom(ConnId id, Conn& c, const json& req);
  void opLeaveRoom(ConnId id, Conn& c, const json& req);
  void opSetRoomFlags(ConnId id, Conn& c, const json& req);
  void opRaiseEvent(ConnId id, Conn& c, const json& req);
  void opRejoinMatch(ConnId id, Conn& c, const json& req);

  void replyOk(ConnId id, const json& req, json fields = json::object());
  void replyError(ConnId id, const json& req, const std::string& code, const std::string& message,
                  const json& details = json::object());
  // False (and the refusal sent) when the connection's account or address is over `account`'s
  // or `address`'s limit.
  struct Limit {
    const char* name;  // in the refusal's details
    mutable RateLimiter limiter;
  };
  bool withinLimits(ConnId id, const Conn& c, const json& req, const Limit& account, const Limit& address,
                    const char* what);
  // The room name `field` of a join by name or a rejoin, from a connection outside any room and
  // within the joins' limits; null (and the refusal sent) otherwise.
  const std::string* roomNamed(ConnId id, const Conn& c, const json& req, const char* field);
  void seekRandom(ConnId id, Conn& c, const json& req, const json& expected, int64_t maxPlayers, int hops);
  void joinNamed(ConnId id, Conn& c, const std::string& name, const json& req, int hops);
  // Hands the connection to `lane`, where `then` goes on with it; the lane tells the transport.
  void handOff(ConnId id, size_t lane, std::function<void(Conn&)> then);
  // Runs `then` with the connection on this lane and tells the transport where it ended up.
  void settleAfter(ConnId id, const std::function<void()>& then);
  void enterRoom(ConnId id, Conn& c, Room& room, const json& req);
  void leaveRoom(ConnId id, Conn& c);
  // Takes the member out of the room (a leave, a closed connection, a grace that ran out):
  // `leaver` is its connection when it has one.
  void removeMember(std::map<std::string, Room>::iterator it, int actor, std::optional<ConnId> leaver);
  // The auth reply, on the lane of the room the account's previous connection is in (if any):
  // that connection's seat goes away first, so that the reply can name it.
  void finishAuth(ConnId id, Conn& c, const json& req, std::optional<ConnId> previous);
  // The connection's member stays in its room, away, when the referee holds its seat.
  bool goAway(ConnId id, Conn& c);
  void rejoinHere(ConnId id, Conn& c, const std::string& name, const json& req);
  // Away members whose grace ended, or whose seat the referee no longer holds, leave.
  void expireAway(double now);
  void expireAwayOf(const std::string& room, const std::string& userId);
  // Puts the restored rooms in place (lane 0).
  void installRestored();
  void setListenerInRoom(ConnId id, bool inRoom);
  Lane& here();
  size_t laneHere() const;
  void pushToRoom(const Room& room, const json& push, std::optional<ConnId> except = std::nullopt);
  // The room as its referee sees it, and what the referee has the room deliver.
  static RoomReferee::RoomView refereeView(const Room& room) {
    return {room.name, room.props, room.maxPlayers, room.refereeMembers, room.master, room.isOpen, room.version};
  }
  void deliver(const Room& room, const std::vector<RoomReferee::Out>& out, std::optional<ConnId> sender);
  // Runs the referees' clocks of this lane's rooms.
  void runRefereeClocks();
  double steadyNow() const;
  void lobbyChanged(const std::string& version, std::optional<ConnId> except = std::nullopt);
  void pushLobbyList(const std::string& version, std::optional<ConnId> except);
  void sendRoomList(ConnId id, const std::string& version);
  json roomList(const std::string& version) const;  // under mu_
  json snapshot(const Room& room) const;
  static json memberJson(const Member& m);
  void dispatch(ConnId conn, const json& message);

  std::optional<Failure> checkText(const json& v, const char* field, size_t maxLen, bool allowEmpty) const;
  std::optional<Failure> checkProps(const json& v, const char* field) const;
  int64_t now() const;

  RoomsConfig config_;
  Lanes* lanes_ = nullptr;
  std::vector<Lane> lanesHeld_{1};  // one per lane; each touched only by its lane's thread
  std::atomic<size_t> connections_{0};

  std::atomic<bool> draining_{false};
  std::atomic<uint64_t> refereeRefusals_{0};
  std::atomic<uint64_t> awayTotal_{0}, rejoins_{0}, gracesExpired_{0};
  mutable std::mutex mu_;  // what every lane shares, below
  std::map<std::string, Listing> directory_;
  std::unordered_map<ConnId, Listener> listeners_;
  // The one connection of each authenticated account: a second login takes over, and the first
  // is closed ("LoggedInElsewhere").
  std::unordered_map<std::string, ConnId> sessions_;
  // The room of every connection in a refereed room (a newer login finds the seat it takes
  // over), and the one away seat an account may hold, with the end of its grace.
  std::unordered_map<ConnId, std::string> refereedRoomOf_;
  struct AwaySeat {
    std::string room;
    double until = 0;
  };
  std::unordered_map<std::string, AwaySeat> away_;
  std::vector<Room> restored_;  // taken up again, waiting for the next tick
  uint64_t nextSeq_ = 1;
  std::set<std::string> lobbyDirty_;  // app versions whose list changed since it was last sent
  double lastLobbyPush_ = -1e18;

  Limit joinsByAccount_, joinsByAddress_, createsByAccount_, createsByAddress_;

  static const std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace srv
