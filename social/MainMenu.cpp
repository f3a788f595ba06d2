#include "social/MainMenu.h"

#include <cmath>
#include <optional>

#include "accounts/CoinsText.h"
#include "economy/PurseDisplay.h"

#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "match/Toast.h"
#include "online/OnlineHub.h"
#include "services/backend.h"
#include "services/services.h"
#include "services/social.h"
#include "social/SocialLogin.h"
#include "social/PlayerNameRule.h"

namespace {

void SetText(eng::GameObject* go, const std::string& s) {
  if (go)
    if (auto* t = go->GetComponent<eng::Text>()) t->text = s;
}

}  // namespace

void MainMenu::Start() {
  auto& d = device();
  auto& store = d.store();
  auto& gm = GameManager::Instance();
  d.masterVolume = store.GetInt(StaticStrings::SoundsKey, 0) != 0 ? 0.f : 1.f;
  SetText(FacebookLinkReward, "+ " + accounts::CoinsText(StaticStrings::CoinsForLinkToFacebook));
  SetText(videoRewardText, "+" + std::to_string(StaticStrings::rewardForVideoAd));
  SetText(rewardDialogText, "1 Video = " + std::to_string(StaticStrings::rewardForVideoAd) + " Coins");
  if (!StaticStrings::isFourPlayerModeEnabled) eng::SetActive(FourPlayerMenuButton, false);
  if (StaticStrings::hideCoinsTabInShop) eng::SetActive(coinsTab, false);

  gm.refs.SocialLinkButton = SocialLinkButton;
  gm.refs.dialog = dialog;
  gm.refs.avatarMyObject = playerAvatar;
  gm.refs.nameMyObject = playerName;
  gm.refs.mainMenu = this;

  SetText(playerName, gm.local.nameMy);
  if (gm.local.avatarMy && playerAvatar)
    if (auto* img = playerAvatar->GetComponent<eng::Image>()) img->sprite = gm.local.avatarMy;
  if (store.GetString("LoggedType") == "Facebook") eng::SetActive(SocialLinkButton, false);
  // After an online match the server's bids and prizes are read.
  if (gm.local.purseStale && gm.local.myPlayerData.data) {
    gm.local.purseStale = false;
    gm.local.myPlayerData.RefreshPurse();
  }
  refreshCoins();

  // The rating prompt comes back only after eight more matches.
  int played = store.GetInt("GamesPlayed", 1);
  if (played % 8 == 0 && store.GetInt("GameRated", 0) == 0) {
    eng::SetActive(rateWindow, true);
    store.SetInt("GamesPlayed", played + 1);
    store.Save();
  }

  if (auto* fb = gm.refs.socialLogin) {
    fb->onLinkTaken = [this] {
      eng::SetActive(busyText, false);
      linking_ = false;
      setLinkUsable(true);
      eng::SetActive(linkTakenWindow, true);
    };
    fb->onLinkDone = [this](bool) {
      eng::SetActive(busyText, false);
      linking_ = false;
      setLinkUsable(true);
    };
  }
}

void MainMenu::OnDestroy() {
  *alive_ = false;
  auto& gm = GameManager::Instance();
  if (gm.refs.mainMenu != this) return;
  gm.refs.mainMenu = nullptr;
  gm.refs.SocialLinkButton = nullptr;
  gm.refs.dialog = nullptr;
  gm.refs.avatarMyObject = nullptr;
  gm.refs.nameMyObject = nullptr;
  if (auto* fb = gm.refs.socialLogin) {
    fb->onLinkTaken = nullptr;
    fb->onLinkDone = nullptr;
  }
}

// The purse changes under the menu (link bonus, videos, shops): the top bar follows it; so
// does quick play's caption, after a table's search.
void MainMenu::Update() {
  refreshCoins();
  refreshQuickGameText();
}

namespace {
// What the menu's purse showed last, across scenes: a menu after a match counts from it.
struct MenuPurse {
  std::string account;
  std::optional<int> shown;
};
}  // namespace

void MainMenu::refreshCoins() {
  int coins = economy::ShownCoins(device());
  if (coins == shownCoins_) return showCount();
  auto& last = device().Singleton<MenuPurse>();
  auto* hub = GameManager::Instance().refs.onlineHub;
  const std::string account = hub ? hub->AccountId : std::string();
  if (account != last.account) last = {account, std::nullopt};  // another player's purse is no start
  const bool firstInThisMenu = shownCoins_ < 0;
  shownCoins_ = coins;
  SetText(coinsTextShop, accounts::CoinsText(coins));
  if (firstInThisMenu && last.shown && *last.shown != coins && !account.empty()) {
    // Back from a match: the win or the loss counts in, and says how much.
    countFrom_ = *last.shown;
    countStart_ = device().realTimeAsDouble();
    const int delta = coins - countFrom_;
    SetText(coinsDelta, (delta > 0 ? "+" : "-") + accounts::CoinsText(delta > 0 ? delta : -int64_t(delta)));
    if (auto* t = coinsDelta ? coinsDelta->GetComponent<eng::Text>() : nullptr)
      t->color = delta > 0 ? eng::Color::RGB(0x2fae4e) : eng::Color::RGB(0xd9473b);
    eng::SetActive(coinsDelta, true);
    Invoke("HideCoinsDelta", kCountSeconds + 1.5f, [this] { eng::SetActive(coinsDelta, false); });
  } else {
    countStart_ = -1;
  }
  last.shown = coins;
  showCount();
}

void MainMenu::showCount() {
  if (countStart_ < 0) {
    if (shownCoins_ >= 0) SetText(coinsText, accounts::CoinsText(shownCoins_));
    return;
  }
  double t = (device().realTimeAsDouble() - countStart_) / kCountSeconds;
  if (t >= 1) {
    countStart_ = -1;
    SetText(coinsText, accounts::CoinsText(shownCoins_));
    return;
  }
  SetText(coinsText, accounts::CoinsText(countFrom_ + int64_t(std::llround(double(shownCoins_ - countFrom_) * t))));
}

void MainMenu::QuitApp() {
  auto& store = device().store();
  store.SetInt("GameRated", 1);
  store.Save();
  eng::SetActive(rateWindow, false);
  // A desktop has no store to rate in: said, rather than nothing happening.
  if (!device().OpenURL(StaticStrings::StoreAppAddress())) match::ShowToast(device(), "Not available yet");
}

void MainMenu::LinkSocialLogin() {
  auto* fb = GameManager::Instance().refs.socialLogin;
  if (!fb || linking_) return;
  // One link at a time: the button waits, greyed, until this one ended.
  linking_ = true;
  setLinkUsable(false);
  eng::SetActive(busyText, true);
  fb->StartLink();
}

void MainMenu::setLinkUsable(bool usable) {
  if (auto* b = SocialLinkButton ? SocialLinkButton->GetComponent<eng::Button>() : nullptr) b->interactable = usable;
}

void MainMenu::TakeScreenshot() { device().CaptureScreenshot("TestScreenshot.png"); }

void MainMenu::switchUser() { eng::SetActive(switchUserWindow, true); }

void MainMenu::ConfirmSwitchUser() {
  eng::SetActive(switchUserWindow, false);
  if (auto* hub = GameManager::Instance().refs.onlineHub) hub->SwitchUserFromMenu();
}

void MainMenu::showChangeDialog() {
  eng::SetActive(tooShortText, false);
  if (inputNewName) inputNewName->setText(GameManager::Instance().local.nameMy, false);
  eng::SetActive(changeDialog, true);
}

void MainMenu::changeUserName() {
  eng::Log("Change Nickname");
  std::string why;
  auto name = names::CheckPlayerName(inputNewName ? inputNewName->text() : std::string(), &why);
  auto warn = [this](const std::string& text) {
    SetText(tooShortText, text);
    eng::SetActive(tooShortText, true);
  };
  if (!name) return warn(why);
  auto& gm = GameManager::Instance();
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend || !gm.refs.onlineHub) return warn("Not connected");
  eng::SetActive(tooShortText, false);
  std::weak_ptr<bool> alive = alive_;
  auto gone = [alive] {
    auto a = alive.lock();
    return !a || !*a;
  };
  svc::UpdateDisplayNameRequest req;
  req.DisplayName = gm.refs.onlineHub->AccountId;
  // The window stays until the name is stored; a failure is shown in it.
  backend->UpdateDisplayName(
      req,
      [this, name = *name, warn, gone](const svc::DisplayNameResult&) {
        eng::Log("Title Display name updated successfully");
        if (gone()) return;
        GameManager::Instance().local.myPlayerData.UpdateUserData(
            {{"PlayerName", name}}, [this, name, warn, gone](bool ok) {
              if (gone()) return;
              if (!ok) return warn("The name was not saved. Try again.");
              auto& g = GameManager::Instance();
              device().store().SetString("GuestPlayerName", name);
              device().store().Save();
              g.local.nameMy = name;
              SetText(playerName, name);
              eng::SetActive(changeDialog, false);
            });
      },
      [warn, gone](const svc::BackendError& e) {
        eng::Log("Title Display name updated error: " + e.errorName);
        if (!gone()) warn("The name was not saved. Try again.");
      });
  (void)alive;
}

void MainMenu::ShowRewardedAd() {
  if (!showRewardedVideo || (rewardedVideoReady && !rewardedVideoReady())) {
    match::ShowToast(device(), "No video yet. Try again in a moment.");
    return;
  }
  showRewardedVideo([this](bool ok) { OnFreeCoinVideoCompleted(ok); });
}

void MainMenu::OnFreeCoinVideoCompleted(bool result) {
  if (!result) {
    match::ShowToast(device(), "Watch the video to the end to earn the coins");
    return;
  }
  eng::Log("The ad was successfully shown.");
  // The ad network told the game's server, which paid the video (within its daily cap).
  GameManager::Instance().local.myPlayerData.RefreshPurse();
}

void MainMenu::LoginToLinkedAccount() {
  // The social login is kept: the login scene takes the social road into that account.
  eng::SetActive(linkTakenWindow, false);
  device().store().SetString("LoggedType", "Facebook");
  device().store().Save();
  if (auto* hub = GameManager::Instance().refs.onlineHub) hub->switchUser();
}

void MainMenu::CancelLinkTaken() {
  eng::SetActive(linkTakenWindow, false);
  if (auto social = svc::DeviceServices(device()).social) social->LogOut();
}
