// Devices that log in to in-process service cores, each with the online hub and the menu's room
// windows, stepped together on one virtual clock. Tests press the windows' buttons by path, as
// a player would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "match/GameManager.h"
#include "online/OnlineHub.h"
#include "platform/client/service_wiring.h"
#include "rooms/WaitingScreen.h"
#include "rooms/EnterPrivateCodeDialogController.h"
#include "rooms/MatchConfigWindow.h"
#include "server/bundle/service_cores.h"
#include "services/realtime.h"

namespace roomflow {

// Where the menu's windows sit.
inline const std::string kConfig = "MenuCanvas/GameConfiguration";
inline const std::string kPlay = kConfig + "/Panel/Play";
inline const std::string kCreate = kConfig + "/Panel/Create";
inline const std::string kPlus = kConfig + "/Panel/Bid/Plus";
inline const std::string kCodeField = kConfig + "/CodeEntry/Field";
inline const std::string kJoin = kConfig + "/CodeEntry/Join";
inline const std::string kRoomNotFound = kConfig + "/RoomNotFound";
inline const std::string kScreen = "MenuCanvas/MatchPlayers/Canvas";
inline const std::string kCancel = kScreen + "/Cancel";
inline const std::string kLeave = kScreen + "/Leave";
inline const std::string kStart = kScreen + "/Start";
inline const std::string kJoinFailed = kScreen + "/JoinFailed";
inline const std::string kCoinsDialog = "MenuCanvas/NotEnoughCoins";

struct Dev {
  std::string name, id;
  std::unique_ptr<eng::Device> device;
  eng::Device& d() { return *device; }
  GameManager& gm() { return device->Singleton<GameManager>(); }
  OnlineHub* hub() { return gm().refs.onlineHub; }
  svc::IRealtime& rt();
  const svc::RoomInfo* room() { return rt().CurrentRoom(); }
  std::string roomName() { return room() ? room()->name : std::string(); }
  bool active(const std::string& path) const;
  bool press(const std::string& path);
  bool interactable(const std::string& path) const;
  std::string text(const std::string& path) const;
  void type(const std::string& path, const std::string& text);
  // The configuration window for a kind (0 two players, 1 four players, 2 private room), the
  // variant toggle (0 Classic, 1 Quick, 2 Master) and the bid index, then "Play".
  void choose(int kind, int variant = 0, int bidIndex = 0);
  bool play() { return press(kPlay); }
  int bots() const;
};

class Flow : public ::testing::Test {
 protected:
  // Cores and devices are made by the test (some tune the cores first).
  void MakeCores(size_t maxRooms = srv::CoreSettings{}.maxRooms);
  Dev& AddDevice(const std::string& name, int coins = 100000);
  void Run(float seconds);
  bool RunUntil(const std::function<bool()>& done, float limit = 30.f);
  // `first` searches a four-seat Classic room, `second` half a second later; true once both
  // see the other in the roster.
  bool MeetInFourSeatRoom(Dev& first, Dev& second);
  float now() const { return clock_; }

  std::unique_ptr<srv::ServiceCores> cores_;
  std::unique_ptr<client::InProcessServices> services_;
  std::vector<std::unique_ptr<Dev>> devs_;
  float clock_ = 0;
  static constexpr float kFrame = 0.05f;

  void TearDown() override;
};

}  // namespace roomflow
