// The menu's economy windows: the fortune wheel, the shop (coin packs, emoji packs, chat sets)
// with its not-enough-coins dialog, and the two full-screen sheets of the simulated store and ad
// networks. Each window is built inactive under the menu's canvas; the menu shows it.
#pragma once

#include <functional>
#include <string>

#include "services/ads.h"
#include "services/engine.h"
#include "services/purchasing.h"

namespace menu_scene {

// "WheelWindow": the wheel, its countdown, "Spin" / "Spin for 300" and "Close".
eng::GameObject* BuildWheelWindow(eng::GameObject* canvas);
// "ShopWindow": tabs "Coins", "Emojis", "Chats", each item's price as its button, "Close".
eng::GameObject* BuildShopWindow(eng::GameObject* canvas);
// "NotEnoughCoins": the dialog other windows show when a price is above the purse; registered
// as the menu's dialog when the menu has none.
eng::GameObject* BuildNotEnoughCoinsDialog(eng::GameObject* canvas);

// The store's confirmation sheet over everything: the product, its price, "Buy" and "Cancel".
// `answer(buy)` runs once.
void ShowStoreSheet(eng::Device& device, const svc::ProductInfo& product, std::function<void(bool buy)> answer);
// A simulated ad over everything, with a countdown and "Close"; `closed(watchedToEnd)` runs once.
void ShowSimulatedAd(eng::Device& device, svc::AdFormat format, const std::string& network, double seconds,
                     std::function<void(bool watchedToEnd)> closed);

}  // namespace menu_scene
