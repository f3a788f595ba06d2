// A room's referee: the rooms service hands it every event a member raises, every member who
// leaves, and the passing of time, and it decides what is relayed. The service itself knows no
// game; a referee is made for each room by `RoomsConfig::referee` (none: events pass unchecked).
//
// A referee runs on its room's lane, one call at a time, so it needs no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/core.h"

namespace srv {

class RoomReferee {
 public:
  struct Member {
    int actor = 0;
    std::string userId;
  };
  // What the room looks like when the referee is asked.
  struct RoomView {
    const std::string& name;
    const json& props;
    int maxPlayers = 0;
    const std::vector<Member>& members;  // in order of entry
    int master = 0;
    bool isOpen = true;  // others may still join
    std::string_view version = {};  // the members' app version
  };
  // An event the referee has the service deliver: as raised by `sender` (0: the referee's own).
  struct Out {
    int code = 0;
    json content;
    int sender = 0;
    bool toSender = true;  // also to the member whose event it stands for
    bool onlySender = false;  // to that member alone (a rejoiner's snapshot)
  };
  // What became of a member's event.
  struct Verdict {
    bool refused = false;
    std::string error, message;  // a refusal's code ("Refused") and why
    std::vector<Out> deliver;    // in order; an accepted event usually stands in it
  };

  virtual ~RoomReferee() = default;
  virtual Verdict onEvent(const RoomView& room, int actor, int code, const json& content, double now) = 0;
  virtual std::vector<Out> onLeave(const RoomView& room, int actor, double now) = 0;
  // Regular calls with the time, for clocks that run out.
  virtual std::vector<Out> onTime(const RoomView& room, double now) = 0;

  // Rejoining. A member whose connection ended while the referee holds a seat for it stays in
  // the room, away, for `graceSeconds`: `onAway` says what the others are told. Within the
  // grace it may come back on a new connection with the same actor number: `onBack` says what
  // to deliver (to the others, and `onlySender` to the rejoiner). Past the grace it leaves
  // (`onLeave`). A referee that holds no seat keeps the service's old way: a drop is a leave.
  virtual bool holdsSeat(const RoomView& /*room*/, int /*actor*/) const { return false; }
  virtual std::vector<Out> onAway(const RoomView& /*room*/, int /*actor*/, double /*graceSeconds*/, double /*now*/) {
    return {};
  }
  virtual std::vector<Out> onBack(const RoomView& /*room*/, int /*actor*/, double /*now*/) { return {}; }
  // The room is removed: its last member left, or the service stops (`serviceStops`; the
  // members' connections that close then change nothing more).
  virtual void onClosed(double now, bool serviceStops) = 0;
};

// Made when a room is created; it may set properties of the room the creator may not choose
// (`props`, before anyone sees the room). Null: the room has no referee.
struct RefereeFactory {
  virtual ~RefereeFactory() = default;
  virtual std::unique_ptr<RoomReferee> make(const std::string& room, json& props, int maxPlayers) = 0;

  // A match its referee kept as it went (the node stopped or died) taken up again: the referee,
  // and `room` as it was (its name, app version, properties, maximum, master and members).
  // Null when `saved` cannot be taken up.
  struct RestoredRoom {
    std::string name, version;
    json props = json::object();
    int maxPlayers = 0, master = 0;
    std::vector<RoomReferee::Member> members;
  };
  virtual std::unique_ptr<RoomReferee> restore(const json& /*saved*/, RestoredRoom& /*room*/, double /*now*/) {
    return nullptr;
  }
};

}  // namespace srv
