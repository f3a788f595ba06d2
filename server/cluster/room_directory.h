// The directory of rooms shared by the nodes of one game in Redis: each node publishes its
// rooms (with a time to live, so that the rooms of a node that died drop out by themselves),
// any node reads the rooms of all live nodes, finds a private room by its code, and reserves a
// free seat in another node's room, atomically, so that two nodes never hand out one seat.
//
// What Redis holds (keys under "parvani:"):
//   nodes                    set of node names that published (a name whose node key is gone
//                            is dropped by the next reader)
//   node:<node>              JSON {"realtime": address of its realtime host, "http": address of
//                            its HTTP front}, expires after the time to live
//   rooms:<node>             hash, one field per room: the room's name, or for a hidden
//                            (private) room "code:" and the SHA-256 of its name, so that codes
//                            are not listed; the value is JSON {"version", "players",
//                            "maxPlayers", "isOpen", "props"}; replaced whole at every
//                            publication, expires after the time to live
//   held:<node>:<field>      sorted set of the reservation tokens held in that room, scored by
//                            their expiry (milliseconds, Redis's clock)
//   seat:<token>             JSON {"node", "field", "user"} of one reservation, expires with it
//   match:<key>              sorted set of "node|field" of the rooms searches made, by the
//                            moment they were made; key: SHA-256 of the app version, the
//                            maximum and the search's properties; entries whose room is gone
//                            or closed are dropped by the next search, the set expires ten
//                            times the time to live after the last room went in
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/core/core.h"  // json
#include "server/cluster/redis_link.h"

namespace srv {

struct DirectoryRoom {
  std::string node;
  std::string realtime;  // the node's realtime address
  std::string field;     // the room's entry: its name, or "code:<hash>" for a hidden room
  std::string name;      // empty for a hidden room
  std::string version;
  int players = 0, maxPlayers = 0;
  bool isOpen = true;
  json props = json::object();
  int freeSeats() const { return maxPlayers - players; }
};

struct PublishedRoom {
  std::string name, version;
  int players = 0, maxPlayers = 0;
  bool isOpen = true, isVisible = true;
  json props = json::object();
};

class RoomDirectory {
 public:
  // `node` publishes as this name; `realtime` and `http` are its addresses for other nodes.
  RoomDirectory(RedisLink& link, std::string node, std::string realtime, std::string http, int64_t ttlMs);

  // Replaces this node's rooms; false when Redis could not be reached.
  bool publish(const std::vector<PublishedRoom>& rooms);
  // Takes this node's rooms out at once (a node that stops cleanly).
  void withdraw();
  // The rooms of every live node, this one's included; nothing when Redis is away.
  std::vector<DirectoryRoom> rooms();
  // The HTTP addresses of the live nodes (those whose node entry has not expired), this one's
  // included once it published.
  std::vector<std::string> nodeAddresses();
  // The hidden room with this code, on whichever node holds it.
  std::optional<DirectoryRoom> findByCode(const std::string& code);
  // Holds one free seat of `room` for `user` for `ttlMs`: its token, or nothing when the room
  // is full counting the seats already held, gone, or Redis is away.
  std::optional<std::string> reserveSeat(const DirectoryRoom& room, const std::string& user, int64_t ttlMs);
  // Takes a reservation made for `user` in the room `field` of this node (once: a second claim
  // finds nothing); a token of another room, node or user is left as it is.
  bool claim(const std::string& token, const std::string& field, const std::string& user);
  // Seats held now in one of this node's rooms (by its field).
  int heldSeats(const std::string& field);

  // Searches of several nodes at the same moment meet: in one step, a seat held in the oldest
  // open room another node made for the same search (`key`) with a seat free, or else `created`
  // (the room this node is about to make for it) goes into the directory at once, where the
  // next search finds it. Nothing when Redis is away.
  struct Match {
    bool registered = false;  // no room found: `created` is listed
    std::string node, realtime, room, ticket;
  };
  std::optional<Match> matchOrRegister(const std::string& key, const PublishedRoom& created, const std::string& user,
                                       int64_t holdMs);
  static std::string MatchKey(const std::string& version, int64_t maxPlayers, const json& expected);

  static std::string FieldOf(const std::string& name, bool visible);

 private:
  RedisLink& link_;
  std::string node_, realtime_, http_;
  int64_t ttlMs_;
};

}  // namespace srv
