// The main menu's controller: fills the top bar (name, avatar, coins, reward texts), registers
// the menu's shared objects in the game state, and carries the menu's own actions: rating, the
// social link, the name dialog, switching user and the free-coins video, and the game-start
// actions of the table screen (MainMenu_tables.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "services/engine.h"

class MainMenu : public eng::Component {
 public:
  eng::GameObject* rateWindow = nullptr;
  eng::GameObject* FacebookLinkReward = nullptr;  // text
  eng::GameObject* rewardDialogText = nullptr;    // text
  eng::GameObject* SocialLinkButton = nullptr;
  eng::GameObject* playerName = nullptr;       // text
  eng::GameObject* videoRewardText = nullptr;  // text
  eng::GameObject* playerAvatar = nullptr;     // image
  eng::GameObject* menuCanvas = nullptr;    // the menu's buttons, hidden under the table screen
  eng::GameObject* tablesCanvas = nullptr;  // the table screen
  eng::GameObject* TheMillButton = nullptr;  // the table screen's quick play, online only
  eng::GameObject* quickGameText = nullptr;  // text: what quick play will search for
  eng::GameObject* gameTitle = nullptr;
  eng::GameObject* changeDialog = nullptr;
  eng::InputField* inputNewName = nullptr;
  eng::GameObject* tooShortText = nullptr;  // the name dialog's warning
  eng::GameObject* coinsText = nullptr;     // text
  eng::GameObject* coinsTextShop = nullptr;
  // "+1 000" / "-500" beside the purse while it counts to what a match left (text).
  eng::GameObject* coinsDelta = nullptr;
  static constexpr float kCountSeconds = 0.8f;
  eng::GameObject* coinsTab = nullptr;
  eng::GameObject* dialog = nullptr;  // not enough coins
  eng::GameObject* FourPlayerMenuButton = nullptr;
  eng::GameObject* switchUserWindow = nullptr;  // asks before the account is left
  eng::GameObject* linkTakenWindow = nullptr;   // the social account belongs to another player
  eng::GameObject* busyText = nullptr;          // "Linking..." while the link runs

  void Start() override;
  void OnDestroy() override;
  void Update() override;

  void QuitApp();
  void LinkSocialLogin();
  void TakeScreenshot();
  void switchUser();         // asks first
  void ConfirmSwitchUser();  // leaves for the login scene
  void showChangeDialog();
  void changeUserName();
  void ShowRewardedAd();
  void OnFreeCoinVideoCompleted(bool result);

  // Game start from the table screen.
  void showSelectTableScene();
  void backToMenuFromTableSelect();
  void playOffline();
  // A public search with the last choice of kind, variant and bid (a private kind or a bid
  // that is none of the game's bids searches two players at the first bid).
  void startQuickGame();
  void startQuickGameTableNumer(int tableNumer, int fee);
  // The kind of the next public search by its seats: 2 two players, anything else four.
  void setTableNumber(int tableNumber);
  // "Classic, 2 Players, 500": what startQuickGame would search for now.
  static std::string quickGameLabel();
  // The player chose to log in to the account that already has the social account.
  void LoginToLinkedAccount();
  void CancelLinkTaken();

  // The free-coins video, set by the ad layer when it exists, and whether one is loaded.
  std::function<void(std::function<void(bool)>)> showRewardedVideo;
  std::function<bool()> rewardedVideoReady;

 private:
  void refreshCoins();
  void setLinkUsable(bool usable);
  bool linking_ = false;
  void refreshQuickGameText();
  int shownCoins_ = -1;
  // The purse counting from what the menu showed before a match to what it is now.
  int countFrom_ = 0;
  double countStart_ = -1;
  void showCount();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // answers check it
};
