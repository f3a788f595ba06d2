// The match screen: seats the players, charges the bid, runs the turn cycle and the clocks,
// shows the finishers and pays the prizes, handles members leaving, room events, chat bubbles,
// friend requests, sharing and leaving. The match model decides the turn, the places and the end
// of the match; the screen shows them when their moment has come here.
//
// The screen is the match's one listener of the room: it hands every match event to the match
// session's inbox and shows what the session applies (the board shows rolls and moves); what the
// session refuses is logged with the reason. It tells the session how far it has shown the match.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "match/IMatchScreen.h"
#include "match/FairDice.h"
#include "match/MatchSetup.h"
#include "services/engine.h"
#include "services/realtime.h"
#include "session/MatchSession.h"
#include "session/MatchSnapshot.h"

class PlayerObject;

// A plain holder of one array of scene objects, so that arrays of arrays can be laid out.
struct PawnGroup {
  std::vector<eng::GameObject*> objectsArray;
};

class MatchScreen : public eng::Component,
                          public IMatchScreen,
                          public svc::IRealtimeListener,
                          public session::Progress {
 public:
  // --- layout, by screen seat (0 is the local player)
  std::array<eng::GameObject*, 4> Players{};
  std::array<eng::GameObject*, 4> PlayersTimers{};
  std::array<eng::GameObject*, 4> PlayersChatBubbles{};
  std::array<eng::GameObject*, 4> PlayersChatBubblesText{};
  std::array<eng::GameObject*, 4> PlayersChatBubblesImage{};
  std::array<eng::GameObject*, 4> PlayersAvatarsButton{};
  std::array<eng::GameObject*, 4> PlayersDices{};
  std::array<PawnGroup, 4> PlayersPawns{};
  std::array<eng::GameObject*, 4> HomeLockObjects{};
  std::array<eng::GameObject*, 4> diceBackgrounds{};
  std::array<PawnGroup, 4> playersPawnsColors{};
  std::array<PawnGroup, 4> playersPawnsMultiple{};

  eng::GameObject* ludoBoard = nullptr;
  eng::GameObject* firstPrizeObject = nullptr;
  eng::GameObject* SecondPrizeObject = nullptr;
  eng::GameObject* firstPrizeText = nullptr;
  eng::GameObject* secondPrizeText = nullptr;
  eng::GameObject* TIPButtonObject = nullptr;
  eng::GameObject* TIPObject = nullptr;
  eng::GameObject* GameFinishWindow = nullptr;
  eng::GameObject* ScreenShotController = nullptr;
  eng::GameObject* invitiationDialog = nullptr;
  eng::GameObject* addedFriendWindow = nullptr;
  eng::GameObject* addFriendFailedWindow = nullptr;  // says that the backend refused the friend
  eng::GameObject* PlayerInfoWindow = nullptr;
  eng::GameObject* ChatWindow = nullptr;
  eng::GameObject* ChatButton = nullptr;
  eng::AudioSource* WinSound = nullptr;
  eng::AudioSource* myTurnSource = nullptr;
  eng::AudioSource* oppoTurnSource = nullptr;

  // --- settings
  bool SecondPlayerOnDiagonal = true;
  eng::Color colorRed{250 / 255.f, 12 / 255.f, 12 / 255.f, 1};
  eng::Color colorBlue{0, 86 / 255.f, 1, 1};
  eng::Color colorYellow{1, 163 / 255.f, 0, 1};
  eng::Color colorGreen{8 / 255.f, 174 / 255.f, 30 / 255.f, 1};

  // --- match state
  std::vector<std::shared_ptr<PlayerObject>> playerObjects;  // turn order
  std::vector<std::string> PlayersIDs;
  std::vector<std::string> names;
  std::vector<eng::PicturePtr> avatars;
  int myIndex = 0;
  std::string myId;
  int currentPlayerIndex = 0;
  int ActivePlayersInRoom = 0;
  int requiredToStart = 0;
  bool AllPlayersReady = false;
  int firstPlacePrize = 0;
  int secondPlacePrize = 0;
  std::vector<std::shared_ptr<PlayerObject>> playersFinished;
  bool iFinished = false;
  bool FinishWindowActive = false;
  std::string infoPlayerId;
  std::vector<eng::PicturePtr> emojiSprites;
  std::vector<eng::GameObject*> ActivePlayers;
  int colorRow = 0;  // the colour row drawn for this device (0 to 3)

  // --- lifecycle
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // --- setup
  eng::Routine waitForPlayersToStart();

  // --- turns and clocks
  void setCurrentPlayerIndex(int from);
  void SetTurn();
  void SetMyTurn();
  void SetOpponentTurn();
  void BotTurn();
  void SendFinishTurn() override;
  void BotDelay();
  void StartTimer();
  void StopTimers();
  void PauseTimers() override;
  void restartTimer() override;
  // The board's reports of a turn this device plays: the next step is the session's.
  void RollShown(int seat, int value) override;
  void WalkShown(int seat, const model::Events& events) override;
  void ClockRanOut() override;

  // --- finishing, ranking, leaving
  void FinishedGame() override;
  // `announce`: the local player's finish goes to the room (not when the room has it already).
  void SetFinishGame(const std::string& id, bool me, bool announce = true);
  int GetPlayerPosition(const std::string& id) const;
  void CheckPlayersIfShouldFinishGame();
  bool CheckIfOtherPlayerIsBot();
  void AddBotToListOfWinners();
  void StopAndFinishGame();
  void ShowGameFinishWindow();
  void setPlayerDisconnected(int seat);
  void LeaveGame(bool finishWindow);
  void ButtonClick(const std::string& id);
  void AddFriendButtonClick();
  void TIPButton();
  void SocialShare();
  void ShareScreenShot();
  void ShowHideChatWindow();

  // --- room
  // The seat (turn index) of the member with this number, or -1.
  int SeatOfMember(int actorNumber) const;
  int getCurrentPlayerIndex() const override { return currentPlayerIndex; }
  eng::AudioSource* getMyTurnSource() const override { return myTurnSource; }
  void OnEvent(uint8_t code, const nlohmann::json& content, int senderActorNumber) override;
  void Update() override;
  int IdleFrames(float, int most) const override;
  void OnPlayerLeftRoom(const svc::RoomMember& member) override;

  // --- how far the match is shown here (session::Progress)
  bool begun() const override { return AllPlayersReady; }
  bool ended() const override { return FinishWindowActive; }
  int shownSeat() const override { return currentPlayerIndex; }
  bool walking() const override;

  // Seat helpers, as the match model has the seats.
  bool isPlaying(int seat) const;    // neither placed nor gone
  bool hasFinished(int seat) const;  // has a place
  int placeOf(int seat) const;       // 0 without a place
  class PlayerAvatarController* avatarOf(int seat) const;
  int seatCount() const { return int(playerObjects.size()); }
  // Screen seat of a turn index, or -1.
  int screenSeatOf(int seat) const;
  // Seat colours by screen seat for a colour row.
  std::array<eng::Color, 4> colorsForRow(int row) const;

 private:
  // Match setup, in the order it runs.
  void setup();
  // The same for a match taken back from the referee's snapshot (MatchScreen_rejoin.cpp): the
  // seats, the session rebuilt from the snapshot, the board as its model has it, the places,
  // and the turn it stands at; then the room's events that came after the snapshot.
  void setupRejoined(const session::MatchSnapshot& snap);
  void resumeTurn(const session::MatchSnapshot& snap);
  void resumeTurnAsItStood(const session::MatchSnapshot& snap);
  void announceReadiness();
  void paintColours();
  void chargeBid();
  void seatPlayers();
  void placeSeatsOnScreen();
  void startWithRoomsFirstSeat();
  void showPrizes();
  void lockHomes();
  void countReadySeats();
  void UnlockHomesIfStuck();
  // Decides what the session's inbox can decide now and shows it.
  void pumpInbox();
  void take(const session::Decision& decision);
  void show(const session::Show& show);
  void applyLeave(int seat, const model::Events& events);
  bool pumping_ = false;
  void showChat(int seat, const std::string& text, int emojiIndex);
  void showFriendRequest(int seat, const session::FriendRequest& request);
  std::string nicknameOfMember(int actorNumber) const;
  eng::Routine shareScreenshotRoutine(std::string path, std::string text);
  eng::Routine waitLoop();

  MatchSetup setup_;  // what the menu and the room chose, taken when the match starts
 public:
  FairDice fairDice_;  // the referee's dice as this device saw them
  const FairDice& fairDice() const { return fairDice_; }
 private:
  // The referee's own events: the dice's commitment and seed, a match it could not start.
  void takeRefereeEvent(uint8_t code, const nlohmann::json& content);
  void showFairDice();
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // answers after the scene is gone are dropped
  bool listening_ = false;
  bool setupDone_ = false;
  bool leaving_ = false;
  std::vector<int> screenSeatOfSeat_;
  // What the panels show of a seat: the model may be ahead of them while a move still walks or
  // a remote player's own finish is still on its way.
  enum class Shown { InPlay, Finished, Left };
  std::vector<Shown> seatShown_;
  bool shownInPlay(int seat) const;
  void countActivePlayers();  // ActivePlayersInRoom from the model
  bool remoteFinishToCome() const;
  mutable std::map<int, std::string> memberNames_;  // member number -> nickname, as last seen
};
