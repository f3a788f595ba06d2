// The shop window: coin packs through the store, emoji packs and chat sets for coins.
#include "accounts/StaticGameVariablesController.h"
#include "economy/BuyItemControl.h"
#include "economy/ChangeStoreTabsColor.h"
#include "economy/ChatShopController.h"
#include "economy/EmojiShopController.h"
#include "economy/IAPController.h"
#include "accounts/CoinsText.h"
#include "economy/UpdateCoinsFrameValue.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "art/art.h"
#include "scenes/game/ui.h"
#include "scenes/menu/economy_windows.h"

namespace menu_scene {

namespace {

using eng::GameObject;
using eng::Vector2;
using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Coins per pack. The position in this array is also the store index and the picture number of the
// row, so reordering or inserting an amount shifts all three together.
constexpr std::array<int, 5> kPackCoins = {5000, 10000, 25000, 75000, 200000};
constexpr float kFirstRow = 545;  // the first row's centre on a page, just under the tabs

GameObject* BuildCoinsTab(GameObject* page) {
  for (int i = 0; i < int(kPackCoins.size()); ++i) {
    auto* row = Panel(page, "Pack" + std::to_string(i), {0, kFirstRow - 240.f * float(i)}, {900, 220}, pal::kWindow, 36);
    Picture(row, "Picture", {-330, 0}, {192, 160}, art::CoinPack(i));
    Label(row, "Title", {-20, 0}, {360, 100}, accounts::CoinsText(kPackCoins[size_t(i)]) + " coins", 44, pal::kInk, true,
          eng::TextAnchor::MiddleLeft);
    auto* control = row->AddComponent<BuyItemControl>();
    control->index = i;
    auto* buy = TextButton(row, "Buy", {290, 0}, {250, 110}, "...", pal::kGreen, [control] { control->buyItem(); }, 40);
    control->priceText = buy->Find("Text");
  }
  return page;
}

GameObject* BuildEmojisTab(GameObject* page, GameObject* notEnoughCoins) {
  for (int i = 0; i < StaticGameVariablesController::emojiPacks - 1; ++i) {
    auto* row = Panel(page, "Pack" + std::to_string(i), {0, kFirstRow - 10 - 250.f * float(i)}, {900, 236}, pal::kWindow, 36);
    auto* item = row->AddComponent<EmojiShopController>();
    item->notEnoughCoins = notEnoughCoins;
    item->parent = Node(row, "Preview", {-150, 0}, {560, 200});
    item->emojiSprites = art::Emojis();
    item->emojiTemplate = [](GameObject* parent) {
      int n = int(parent->childCount());
      auto* go = Node(parent, "Emoji" + std::to_string(n), {-225.f + 90.f * float(n % 6), n < 6 ? 48.f : -48.f}, {84, 84});
      AddImage(go, nullptr)->preserveAspect = true;
      return go;
    };
    auto* buy = TextButton(row, "Buy", {320, 0}, {220, 110}, "", pal::kGreen, [item] { item->buyEmoji(); }, 40);
    item->button = buy;
    item->buttonText = buy->Find("Text");
    item->priceText = buy->Find("Text");
    item->fillData(i);
  }
  return page;
}

GameObject* BuildChatsTab(GameObject* page, GameObject* notEnoughCoins) {
  for (int i = 0; i < int(StaticStrings::chatNames.size()); ++i) {
    auto* row = Panel(page, "Set" + std::to_string(i), {0, kFirstRow - 205.f * float(i)}, {900, 190}, pal::kWindow, 34);
    auto* item = row->AddComponent<ChatShopController>();
    item->notEnoughCoins = notEnoughCoins;
    item->chatName = Label(row, "Name", {-265, 58}, {260, 60}, "", 36, pal::kInk, true, eng::TextAnchor::MiddleLeft);
    for (int k = 0; k < 6; ++k) {
      Vector2 at{-310.f + 190.f * float(k % 3), k < 3 ? -2.f : -60.f};
      auto* bubble = Panel(row, "Bubble" + std::to_string(k), at, {180, 52}, pal::kBlue, 22);
      AddText(Node(bubble, "Text", {0, 0}, {172, 48}), "", 20, pal::kWhite, true);
      item->bubbles.push_back(bubble);
    }
    auto* buy = TextButton(row, "Buy", {330, 0}, {200, 110}, "", pal::kGreen, [item] { item->buyChat(); }, 38);
    item->button = buy;
    item->buttonText = buy->Find("Text");
    item->priceText = buy->Find("Text");
    item->fillData(i);
  }
  return page;
}

}  // namespace

GameObject* BuildNotEnoughCoinsDialog(GameObject* canvas) {
  auto* dialog = Dimmer(canvas, "NotEnoughCoins");
  auto* panel = Panel(dialog, "Panel", {0, 0}, {820, 520}, pal::kWindow, 40);
  Picture(panel, "Icon", {0, 170}, {110, 110}, art::Icon(art::IconKind::Coin));
  Label(panel, "Title", {0, 60}, {760, 80}, "Not enough coins", 50, pal::kInk, true);
  Label(panel, "Text", {0, -30}, {760, 80}, "You need more coins for this purchase.", 36, pal::kInk);
  TextButton(panel, "Close", {0, -170}, {300, 100}, "Close", pal::kRed, [dialog] { dialog->SetActive(false); }, 42);
  dialog->SetActive(false);
  auto& refs = GameManager::Instance().refs;
  if (!refs.dialog) refs.dialog = dialog;
  return dialog;
}

GameObject* BuildShopWindow(GameObject* canvas) {
  auto& device = canvas->device();
  // The store link outlives the menu once it exists.
  if (!GameManager::Instance().refs.IAPControl) device.CreateObject("IAPController")->AddComponent<IAPController>();

  auto* root = Dimmer(canvas, "ShopWindow");
  auto* panel = Panel(root, "Panel", {0, 0}, {1000, 1700}, pal::kBackground, 48);
  Label(panel, "Title", {0, 770}, {600, 100}, "Shop", 64, pal::kWhite, true);
  auto* coins = Panel(panel, "Coins", {300, 770}, {320, 90}, pal::kPanel, 40);
  Picture(coins, "Icon", {-110, 0}, {64, 64}, art::Icon(art::IconKind::Coin));
  auto* coinsText = Label(coins, "Value", {30, 0}, {230, 80}, "0", 40, pal::kGold, true);
  coinsText->AddComponent<UpdateCoinsFrameValue>()->text = coinsText;

  // The shop's own dialog, over the shop (it is the window's last child, and goes over its
  // siblings when shown).
  auto* notEnoughCoins = BuildNotEnoughCoinsDialog(root);
  auto* pages = Node(panel, "Pages", {0, -60}, {1000, 1300});
  GameObject* pageList[3] = {BuildCoinsTab(Node(pages, "Coins", {0, 0}, {1000, 1300})),
                             BuildEmojisTab(Node(pages, "Emojis", {0, 0}, {1000, 1300}), notEnoughCoins),
                             BuildChatsTab(Node(pages, "Chats", {0, 0}, {1000, 1300}), notEnoughCoins)};
  if (StaticStrings::hideCoinsTabInShop) pageList[0]->SetActive(false);

  auto* tabsObject = Node(panel, "Tabs", {0, 655}, {960, 110});
  auto* tabs = tabsObject->AddComponent<ChangeStoreTabsColor>();
  const char* names[3] = {"Coins", "Emojis", "Chats"};
  for (int t = 0; t < 3; ++t) {
    auto* tab = Node(tabsObject, names[t], {-320.f + 320.f * float(t), 0}, {300, 100});
    AddImage(tab, art::RoundedRect(300, 100, 36, pal::kWhite), pal::kGreen, true);
    AddButton(tab, [tabs, pageList, t] {
      tabs->SetSelectectedTab(t);
      for (int p = 0; p < 3; ++p) pageList[p]->SetActive(p == t);
    });
    AddText(Node(tab, "Text", {0, 0}, {290, 90}), names[t], 42, pal::kWhite, true);
    tabs->tabs.push_back(tab);
    if (t == 0 && StaticStrings::hideCoinsTabInShop) tab->SetActive(false);
  }
  // The shop opens on its third tab, as the tab colours start.
  for (int p = 0; p < 3; ++p) pageList[p]->SetActive(p == 2);

  TextButton(panel, "Close", {0, -770}, {320, 100}, "Close", pal::kRed, [root] { root->SetActive(false); }, 44);
  root->SetActive(false);
  return root;
}

}  // namespace menu_scene
