// The main menu's controller: fills the top bar (name, avatar, coins, reward texts), registers
// the menu's shared objects in the game state, and carries the menu's own actions: rating, the
// social link, the name dialog, switching user and the free-coins video.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "services/engine.h"

class InitMenuScript : public eng::Component {
 public:
  eng::GameObject* rateWindow = nullptr;
  eng::GameObject* FacebookLinkReward = nullptr;  // text
  eng::GameObject* rewardDialogText = nullptr;    // text
  eng::GameObject* FacebookLinkButton = nullptr;
  eng::GameObject* playerName = nullptr;       // text
  eng::GameObject* videoRewardText = nullptr;  // text
  eng::GameObject* playerAvatar = nullptr;     // image
  eng::GameObject* menuCanvas = nullptr;
  eng::GameObject* tablesCanvas = nullptr;
  eng::GameObject* gameTitle = nullptr;
  eng::GameObject* changeDialog = nullptr;
  eng::InputField* inputNewName = nullptr;
  eng::GameObject* tooShortText = nullptr;  // the name dialog's warning
  eng::GameObject* coinsText = nullptr;     // text
  eng::GameObject* coinsTextShop = nullptr;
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
  void LinkToFacebook();
  void TakeScreenshot();
  void switchUser();         // asks first
  void ConfirmSwitchUser();  // leaves for the login scene
  void showChangeDialog();
  void changeUserName();
  void ShowRewardedAd();
  void OnFreeCoinVideoCompleted(bool result);
  // The player chose to log in to the account that already has the social account.
  void LoginToLinkedAccount();
  void CancelLinkTaken();

  // The free-coins video, set by the ad layer when it exists.
  std::function<void(std::function<void(bool)>)> showRewardedVideo;

 private:
  void refreshCoins();
  int shownCoins_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // answers check it
};
