// The waiting screen "MatchPlayers": the local player, one panel per opponent slot (searching,
// filled with a member's name and picture, or an invitation), the private room's code with
// "Share", "Start" for the owner, and "Cancel". It also counts the members whose seats are
// filled and, on the master member, starts the match when the room is complete.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "match/MyGameType.h"
#include "online/RoomScreens.h"
#include "services/engine.h"

class WaitingScreen : public eng::Component, public IWaitingScreen {
 public:
  // Seats a room of this kind waits for.
  static int RequiredPlayersFor(MyGameType type);

  eng::AudioSource* playerJoin = nullptr;
  eng::AudioSource* playerLeft = nullptr;
  eng::GameObject* FailedToJoinRoomWindow = nullptr;
  eng::GameObject* CancelButton = nullptr;
  eng::GameObject* startButtonPrivate = nullptr;  // carries a Button
  eng::GameObject* RoomIDObject = nullptr;
  eng::Text* RoomIDText = nullptr;
  eng::Button* ShareButton = nullptr;  // usable once the code is known
  std::array<eng::GameObject*, 3> OppoProgressBar{};
  std::array<eng::GameObject*, 3> OppoAvatar{};
  std::array<eng::Image*, 3> OppoAvatarImage{};
  std::array<eng::Text*, 3> OppoNameText{};
  std::array<eng::GameObject*, 3> InviteToJoinButtons{};
  eng::GameObject* cancelGameButton = nullptr;
  eng::GameObject* matchPlayersCanvas = nullptr;
  eng::GameObject* leftcoins = nullptr;
  eng::GameObject* rightCoins = nullptr;
  eng::Text* coinsText = nullptr;    // the bid at stake
  eng::Text* myCoinsText = nullptr;  // the player's own coins
  eng::Text* TitleText = nullptr;
  eng::GameObject* cantPlayNowOppo = nullptr;
  eng::GameObject* longTimeMessage = nullptr;
  eng::GameObject* messageBubble = nullptr;
  eng::Text* bubbleText = nullptr;          // what the wait is for
  std::array<eng::Text*, 3> slotTexts{};    // the caption of each empty seat
  eng::Text* elapsedText = nullptr;         // "Searching 0:12" while a search runs
  eng::GameObject* cancellingText = nullptr;  // shown from Cancel until the screen goes

  void Awake() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;
  void Update() override;

  // --- called by the hub and the screen opener
  void reset();
  void PlayerJoined(int index, const std::string& id) override;
  void PlayerDisconnected(int index) override;
  void setCancelButton() override;
  void updateRoomID(const std::string& id) override;
  void ShowJoinFailed(const std::string& error) override;
  void setStartPrivateInteractable(bool interactable) override;

  // --- the screen's controls
  void StartGamePrivate();
  void CancelWaitingForPlayer();
  void cancelMatching();
  void playerDisconnected();
  void ShareCode();
  void showLongTimeMessage();
  void hideLongTimeMessage();
  void hideMessageBubble();
  // The join-failed window's button: back to where the player chose the match.
  void CloseJoinFailed();
  // A friend invited to this private room: a free seat reads "Invited <name>" until they come.
  void markInvited(const std::string& accountId, const std::string& name);

  bool seatFilled(int index) const { return index >= 0 && index < 3 && filled_[size_t(index)]; }

 private:
  void cancelGameInvoke();
  void cancelGame();
  void hideScreen();
  std::array<bool, 3> filled_{};
  void refreshWaitTexts();
  std::vector<std::pair<std::string, std::string>> invited_;  // account ID and name, in order
  bool cancelling_ = false;
  double searchStartedAt_ = 0;
  int shownSeconds_ = -1;
};
