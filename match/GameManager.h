// The shared game record of one device: the match the player chose, who is in the room, the
// match in progress, the local player, and references to long-lived components. It is created
// on first use and lives as long as its device; every scene meets in it.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "accounts/LocalPlayer.h"
#include "match/IBoardTurns.h"
#include "match/MyGameType.h"
#include "session/MatchSession.h"
#include "session/MatchSnapshot.h"
#include <nlohmann/json.hpp>
#include "services/engine.h"

class IBoardLink;
class PlayerObject;
class OnlineHub;
class IWaitingScreen;
class IWaitingScreenOpener;
class IConnectionLostDialog;
class SocialLogin;
class MainMenu;
class IAPController;
namespace svc {
class IChat;
}

// What the player chose in the menu; read when the room is made and the match is set up.
struct MatchChoice {
  MyGameType type = MyGameType::TwoPlayer;
  MyGameMode mode = MyGameMode::Classic;
  int32_t payoutCoins = 15000000;
  int32_t requiredPlayers = 4;
  std::string privateRoomID;
  bool JoinedByID = false;
  bool roomOwner = false;
  bool offlineMode = false;
};

// Who is in the room and the shared data of the start; written by the room handling.
struct RoomRoster {
  std::vector<std::string> opponentsIDs = std::vector<std::string>(3);
  std::vector<std::string> opponentsNames = std::vector<std::string>(3);
  std::vector<eng::PicturePtr> opponentsAvatars = std::vector<eng::PicturePtr>(3);
  int32_t currentPlayersCount = 0;
  // The members who said they are ready to play (room member numbers); the match session counts
  // the seated ones.
  std::set<int> readyMembers;
  int32_t firstPlayerInGame = 0;
  std::string GameScene = "GameScene";
  bool gameSceneStarted = false;
  std::vector<int32_t> botDiceValues;
  std::vector<float> botDelays;
};

// The match being played; written by the match screen and the board.
struct MatchInProgress {
  std::vector<std::shared_ptr<PlayerObject>> playerObjects;  // turn order
  std::shared_ptr<PlayerObject> currentPlayer;
  int32_t myPlayerIndex = 0;
  bool needToKillOpponentToEnterHome = false;
  IBoardTurns* boardTurns = nullptr;
  IBoardLink* board = nullptr;  // the board's pawns and dice, registered with `boardTurns`
  float playerTime = 20.0f;
  // The match itself (its seats, its model, its inbox of room events), which decides its turns,
  // places and end: made by match setup, fed by the board and the match screen with every roll,
  // move, clock run-out and leave of this device, and by the room's events through its inbox.
  std::shared_ptr<session::MatchSession> session;
  // A match taken back from the referee's snapshot after the connection came back (or the
  // device started again): the match screen sets itself up from it instead of waiting for the
  // start, then takes the room's events that came after the snapshot, in order.
  std::shared_ptr<const session::MatchSnapshot> rejoined;
  struct HeldEvent {
    uint8_t code = 0;
    nlohmann::json content;
    int sender = 0;
  };
  std::vector<HeldEvent> heldEvents;
};

// Long-lived components and shared screens, registered by themselves; valid only while their
// scene is loaded. A component that other scenes must reach adds its reference here.
struct ComponentRefs {
  OnlineHub* onlineHub = nullptr;
  IWaitingScreen* waitingScreen = nullptr;            // the waiting screen, in the menu
  IConnectionLostDialog* connectionLost = nullptr;     // persistent
  SocialLogin* socialLogin = nullptr;          // persistent, made by the login scene
  MainMenu* mainMenu = nullptr;            // the menu
  IAPController* IAPControl = nullptr;  // the coin packs' store link
  eng::GameObject* dialog = nullptr;
  eng::GameObject* invitationDialog = nullptr;     // the menu's private-room invitation
  svc::IChat* chatClient = nullptr;                // the hub's chat client while it has one
  eng::GameObject* matchPlayerObject = nullptr;
  IWaitingScreenOpener* waitingScreenOpener = nullptr;  // on `matchPlayerObject`
  eng::GameObject* reconnectingWindow = nullptr;
  eng::GameObject* backButtonMatchPlayers = nullptr;
  eng::GameObject* SocialLinkButton = nullptr;
  eng::GameObject* avatarMyObject = nullptr;  // the menu's avatar element
  eng::GameObject* nameMyObject = nullptr;    // the menu's name element
};

class GameManager {
 public:
  // The record of the current device.
  static GameManager& Instance();

  // Back to "not in a room": keeps the match choice, the local player and the references.
  void resetAllData();

  MatchChoice choice;
  RoomRoster roster;
  MatchInProgress match;
  LocalPlayer& local = LocalPlayer::Instance();  // the device's own, see accounts/LocalPlayer.h
  ComponentRefs refs;
};
