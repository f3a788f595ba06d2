// The menu's economy entries: "Wheel" and "Shop" open their windows, the free-coins button plays
// a rewarded video through the ad layer.
#include "economy/AdsManager.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/menu/economy_windows.h"
#include "social/MainMenu.h"

namespace menu_scene {

void BuildEconomyWindows(Menu& menu) {
  auto* wheel = BuildWheelWindow(menu.canvas);
  auto* shop = BuildShopWindow(menu.canvas);
  eng::Device* d = &menu.device;
  menu.entries->Set(kWheelEntry, [wheel] { wheel->SetActive(true); });
  menu.entries->Set(kShopEntry, [shop] { shop->SetActive(true); });
  menu.script->showRewardedVideo = [d](std::function<void(bool)> done) { AdsManager::Instance(*d)->ShowRewardedVideo(std::move(done)); };
  menu.script->rewardedVideoReady = [d] { return AdsManager::Instance(*d)->IsRewaredVideoReady(); };
  auto* script = menu.script;
  menu.entries->Set(kFreeCoinsEntry, [script] { script->ShowRewardedAd(); });
}

}  // namespace menu_scene
