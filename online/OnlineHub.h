// The online hub: the backend, realtime room service and chat client's one place in the game.
// It lives across scene loads. It holds the login road from the login scene to the menu and
// back (OnlineHub_login.cpp), the player-record operations, the room events that reach it
// in every scene (readiness, match start, bots), and the bot string.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accounts/MyPlayerData.h"
#include "services/chat.h"
#include "services/engine.h"
#include "services/realtime.h"
#include "session/MatchSnapshot.h"

class OnlineHub : public eng::Component, public svc::IRealtimeListener {
 public:
  // The logged-in account's ID (also the room nickname and the seat id).
  std::string AccountId;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // --- login road (OnlineHub_login.cpp)
  // Every step of the road has this many seconds; past them the connection-lost dialog offers
  // a retry instead of an endless splash.
  static constexpr float kStepLimitSeconds = 20;
  std::string authToken;  // for the realtime and chat services
  // Set by the login scene's social manager: hides the login screen behind the splash.
  std::function<void()> showLoadingCanvas;

  // The guest road: custom ID login, first-login data, display name, token, record, lobby.
  void Login();
  // The social road with the social network's current access token.
  void LoginWithSocialAccount();
  // Links the social network's current access token to the logged-in guest account. A social
  // account that belongs to another account is refused; `onTaken` then runs.
  void LinkAccount(std::function<void(bool linked)> done = {}, std::function<void()> onTaken = {});
  void UpdateTitleDisplayName();
  void GetRealtimeToken();
  // The menu's switch user: the same, but the player's login state on the device is cleared
  // (all but the guest identifier) and the login screen waits for a button.
  void SwitchUserFromMenu();
  void destroy();

  // Road bookkeeping, shared with the social manager's part of the road. A road is one attempt;
  // answers of an abandoned attempt are dropped.
  uint64_t BeginRoad();
  uint64_t road() const { return road_; }
  bool roadDone() const { return roadDone_; }
  // (Re)starts the time limit of the current step.
  void StepLimit(const std::string& step);
  // Stops the road, logs `line` and shows the connection-lost dialog (which tries the road again).
  void RoadFailed(const std::string& line);
  // Whether a callback made for road `r` may still act.
  bool OnRoad(uint64_t r) const { return r == road_; }
  std::weak_ptr<bool> aliveFlag() const { return alive_; }

  // --- player record (all act on GameManager.myPlayerData)
  void addCoinsRequest(int count);
  // Reads the whole record of the logged-in account; `then` runs after a successful read.
  void getPlayerDataRequest(std::function<void()> then = {});

  // --- bots
  std::string generateBotMoves();
  void extractBotMoves(const std::string& data);

  // --- room events in every scene
  void OnEvent(uint8_t code, const nlohmann::json& content, int senderActorNumber) override;

  // Loads the match scene unless it was already requested.
  void LoadGameScene();

  // --- rooms (OnlineHub_rooms.cpp): connection state, search, creation, start
  std::vector<eng::PicturePtr> avatarSprites;  // the built-in avatars; bots draw from them
  bool roomOwner = false;                      // this device created the room it is in
  bool isInLobby = false;
  bool isInMaster = false;
  std::vector<svc::RoomListEntry> rooms;       // the lobby's last room list

  // The match key of the current choice: mode, kind and bid, e.g. ClassicTwoPlayer500.
  static std::string MatchKey();
  // The public search with the current choice: opens the waiting screen, then joins or creates.
  void startRandomGame();
  void JoinRoomAndStartGame();
  void OnRandomJoinFailed();
  void CreatePrivateRoom();
  // Enters the private room named `code`; its bid is checked once inside.
  // `notFound` runs when no room has that name (or it cannot be entered). False when `code` is
  // not 8 digits.
  bool JoinPrivateRoomByCode(const std::string& code, std::function<void()> notFound = {});
  // Ends the current search for good: no further joins or creations, and a room entered later
  // is left at once.
  void CancelSearch();
  bool searchCancelled() const { return searchCancelled_; }
  void LeaveCurrentRoom();
  svc::IRealtime* realtimeClient() const { return realtime_.get(); }
  void StartGame();
  void startGameScene();
  void DisconnectFromRealtime();
  // Back to the login scene, which logs the same player in again: the hub, the social network
  // manager and the connection-lost dialog go, the room part of the game state is reset.
  void switchUser();

  // --- bots (OnlineHub_bots.cpp)
  void WaitForNewPlayer();
  void StartGameWithBots();
  void LoadBots();
  void AddBots();

  // --- roster (OnlineHub_roster.cpp)
  int GetFirstFreeSlot() const;
  void getOpponentData(const MyPlayerData::DataMap& data, int index, bool fbAvatar, int avatarIndex,
                       const std::string& id);

  // --- chat and presence (OnlineHub_chat.cpp)
  // Connects the chat client with the backend's token (authToken); a lost connection is tried
  // again after 1 s, doubling up to 60 s, and not at all once the service refused the login.
  void connectToChat();
  static constexpr float kChatFirstWait = 1;
  static constexpr float kChatMaxWait = 60;
  std::shared_ptr<svc::IChat> chatClient;
  float chatReconnectWait() const { return chatWait_; }
  bool chatGaveUp() const { return chatGaveUp_; }
  // Sends the invitation "INVITE_TO_PLAY_PRIVATE;<name>;" + message to `id`; message is
  // "<bid>;<room>".
  void challengeFriend(const std::string& id, const std::string& message);
  // The backend friends (account IDs) invitations are taken from, refreshed at every chat
  // connection and by the friends list; follows them on the chat client.
  void setFriends(const std::vector<std::string>& ids);
  const std::vector<std::string>& friends() const { return friends_; }
  // Reads the backend friends list again; `then` runs after the answer, also on a failure.
  void refreshFriends(std::function<void()> then = {});
  // The friends window's status hook: (status, account ID) on every report.
  std::function<void(int, const std::string&)> onFriendStatus;

  void OnChatConnected();
  void OnChatDisconnected(const std::string& cause);
  void OnStatusUpdate(const std::string& user, int status, bool gotMessage, const std::string& message);
  void OnPrivateMessage(const std::string& sender, const std::string& message, const std::string& channelName);
  void Update() override;
  int IdleFrames(float, int most) const override { return !chatClient || chatClient->Idle() ? most : 0; }

  // Realtime callbacks.
  void OnConnectedToMaster() override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnRoomListUpdate(const std::vector<svc::RoomListEntry>& list) override;
  void OnCreatedRoom() override;
  void OnCreateRoomFailed(const std::string& code, const std::string& message) override;
  void OnJoinedRoom() override;
  void OnJoinRoomFailed(const std::string& code, const std::string& message) override;
  void OnJoinRandomFailed(const std::string& code, const std::string& message) override;
  void OnLeftRoom() override;
  void OnPlayerEnteredRoom(const svc::RoomMember& member) override;
  void OnPlayerLeftRoom(const svc::RoomMember& member) override;
  void OnMasterClientSwitched(const svc::RoomMember& newMaster) override;
  void OnDisconnected(svc::DisconnectCause cause) override;

  // --- back into a refereed match after a drop (OnlineHub_rejoin.cpp)
  // How long a device tries to reconnect before the service has told it its grace period (the
  // service's default), the first wait between tries and the longest, and how long the match's
  // snapshot may take after the seat was given back.
  static constexpr float kRejoinTrySeconds = 90;
  static constexpr float kRejoinFirstWait = 1;
  static constexpr float kRejoinMostWait = 8;
  static constexpr float kRejoinSnapshotSeconds = 10;
  static constexpr float kRejoinNamesSeconds = 3;  // for the other players' records
  bool rejoining() const { return rejoin_.active; }
  // Logged in (the login road, or a tool that logs in by itself): when the service holds a seat
  // of this account in a match, asks for it back and goes into that match; false when none.
  bool RejoinHeldMatch() { return askForHeldMatch(); }
  int rejoinTries() const { return rejoin_.tries; }

  // Retries of a failed public creation, a second apart, before the join-failed window.
  static constexpr int kPublicCreateRetries = 3;
  // Creations tried again in the current search (a public retry).
  int createRetries() const { return createAttempts_; }
  // Extra backend reads of a member's record before it counts with a placeholder.
  static constexpr int kRosterReadRetries = 2;

 private:
  void firstLoginData(bool fb, const std::map<std::string, std::string>& record, std::map<std::string, std::string> extra,
                      std::function<void()> then);
  void OnInitNewAccountDataCompleted();
  void OnRealtimeTokenReceived(const std::string& token);
  eng::Routine loadSceneMenu(uint64_t r);
  void leaveForLogin(bool keepLogin);

  std::shared_ptr<svc::IRealtime> realtime_;  // kept alive while the hub listens

  // The way back into a match (OnlineHub_rejoin.cpp).
  struct Rejoin {
    bool active = false;
    bool fromLogin = false;        // asked on the login road: the menu, not the login scene, on failure
    bool asked = false;            // rejoinMatch sent on the current connection
    bool awaitingSnapshot = false; // the seat is back; the referee's snapshot comes next
    float until = 0;               // device time after which the seat is gone
    float wait = kRejoinFirstWait; // before the next try
    int tries = 0;
  } rejoin_;
  bool matchToKeep() const;
  void keepMatch();
  void nextRejoinTry();
  void tryRejoin();
  bool askForHeldMatch();
  void giveUpRejoin(const std::string& why);
  bool rejoinJoined();
  bool rejoinFailed(const std::string& code);
  bool takeRejoinEvent(uint8_t code, const nlohmann::json& content, int sender);
  void takeSnapshotRoster(const session::MatchSnapshot& snap, const svc::RoomInfo& room);
  eng::Routine loadRejoinedMatch();

  // What the request in flight was for, so its failure takes the right road.
  enum class Entering { None, Random, Public, Private, ByCode };
  eng::Routine TryToJoinRandomRoom(svc::json roomOptions);
  eng::Routine TryToCreateGameAfterFailedToJoinRandom(svc::RoomOptions roomOptions);
  eng::Routine TryToCreatePrivateRoom(svc::RoomOptions roomOptions);
  eng::Routine AddBot(int i);
  eng::Routine loadImageOpponent(std::string url, int index, std::string id, uint64_t ticket);
  bool connectionReady() const;
  svc::RoomOptions publicRoomOptions();  // "m", "bt" and "fp" of a new public room
  void BeginSearch();
  void StopSearchRoutines();
  void searchAgainByCreating();
  void closeRoom();
  void roomEntrySteps();
  bool acceptPrivateBid();
  void showJoinFailed();
  void reserveSlot(const std::string& nickname);
  void requestMemberData(int slot, const std::string& id, uint64_t ticket, int attempt);
  void fillWithPlaceholder(int slot, const std::string& id, uint64_t ticket);
  bool ticketValid(int slot, const std::string& id, uint64_t ticket) const;
  void freeSlot(int slot);

  void showInvitation(const std::string& sender, const std::string& text);
  // A friend request this device sent was accepted, the sender says: the friends are followed
  // again, and the sender's status, which the chat service shows only to the players the sender
  // lists, confirms it (OnStatusUpdate).
  void takeAcceptance(const std::string& sender);
  std::vector<std::string> friends_;
  float chatWait_ = kChatFirstWait;
  bool chatGaveUp_ = false;
  bool chatWanted_ = false;  // connectToChat() ran; reconnects only then

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed: late replies stop
  Entering entering_ = Entering::None;
  bool hubRoom_ = false;  // the current room was entered through the hub (others: tools, tests)
  bool searchCancelled_ = false;
  int createAttempts_ = 0;
  svc::RoomOptions publicOptions_;  // kept for the retries of a failed public creation
  std::string pendingCode_;         // the code being joined
  std::function<void()> codeNotFound_;
  bool researching_ = false;        // left a room with a bad bot string; a new search follows
  std::vector<eng::RoutineId> searchRoutines_;
  std::array<uint64_t, 3> slotTicket_{};  // changes whenever a slot is reserved or freed
  uint64_t nextTicket_ = 0;
  uint64_t road_ = 0;
  bool roadDone_ = false;
  bool inFrameLeave_ = false;  // the way back to the login scene is on its way
};
