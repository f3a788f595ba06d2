// What the hub asks of the room screens. Those screens sit above the hub, so they implement
// these, register in GameManager's references when their scene makes them and clear themselves
// on destroy; the hub never needs their classes.
#pragma once

#include <string>

#include "match/MyGameType.h"
#include "match/StaticStrings.h"

// Seats a room of this kind waits for; the hub needs it even with no waiting screen up.
inline int RoomSeatsFor(MyGameType type) {
  if (type == MyGameType::TwoPlayer) return 2;
  return StaticStrings::isFourPlayerModeEnabled ? 4 : 2;
}

// The waiting screen "MatchPlayers".
class IWaitingScreen {
 public:
  virtual void PlayerJoined(int index, const std::string& id) = 0;
  virtual void PlayerDisconnected(int index) = 0;
  virtual void setCancelButton() = 0;
  virtual void updateRoomID(const std::string& id) = 0;
  virtual void ShowJoinFailed(const std::string& error) = 0;
  // The private room's "Start": usable only while someone besides the owner is in.
  virtual void setStartPrivateInteractable(bool interactable) = 0;

 protected:
  ~IWaitingScreen() = default;
};

// What opens the waiting screen for a new search or private room.
class IWaitingScreenOpener {
 public:
  virtual void MatchPlayer() = 0;
  virtual void setBackButton(bool active) = 0;

 protected:
  ~IWaitingScreenOpener() = default;
};

// The persistent connection-lost dialog.
class IConnectionLostDialog {
 public:
  virtual void showDialog() = 0;
  virtual void destroy() = 0;

 protected:
  ~IConnectionLostDialog() = default;
};
