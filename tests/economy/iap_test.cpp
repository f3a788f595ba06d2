// Coin packs through the simulated store: the sheet's "Buy" and "Cancel", declined and
// unavailable purchases, a store that fails to start, and each transaction credited once by the
// backend for the store's receipt, also across a restart mid-purchase, before the record is
// read, and with two listeners; a pending purchase the device made up is never credited.
#include "economy/IAPController.h"
#include "economy_fixture.h"
#include "scenes/menu/economy_windows.h"

namespace economy_test {
namespace {

using plat::StoreOutcome;
using Failure = svc::PurchaseFailureReason;

const std::string kPacks = "Canvas/ShopWindow/Panel/Pages/Coins";
// Pack numbers count from zero, so PackBuy(3) is the path ending in "/Pack3/Buy", the fourth pack.
// The tests both press this path and read the price from it.
std::string PackBuy(int i) { return kPacks + "/Pack" + std::to_string(i) + "/Buy"; }

struct IapTest : ::testing::Test {
  World w;
  std::vector<svc::PurchaseFailureReason> failures;  // as the store reported them, in order
  void open(int coins = 5000, bool readRecord = true) {
    w.boot(coins, readRecord);
    svc::IPurchasing::Listener recorder;
    recorder.PurchaseFailed = [this](const std::string&, svc::PurchaseFailureReason reason, const std::string&) {
      failures.push_back(reason);
    };
    w.purchasing->AddListener(std::move(recorder));
    w.purchasing->SetSheet([this](const svc::ProductInfo& p, std::function<void(bool)> answer) {
      menu_scene::ShowStoreSheet(*w.device, p, std::move(answer));
    });
    auto* canvas = w.device->CreateObject("Canvas");
    canvas->transform().Stretch();
    menu_scene::BuildShopWindow(canvas);
    w.find("Canvas/ShopWindow")->SetActive(true);
    w.press("Canvas/ShopWindow/Panel/Tabs/Coins");
    w.run(1.0);
  }
  void buyThroughScript(int pack, StoreOutcome outcome) {
    w.purchasing->Script({outcome});
    ASSERT_TRUE(w.press(PackBuy(pack)));
    w.run(1.0);
  }
};

TEST_F(IapTest, TheSheetsBuyCreditsThePackAndConfirmsItAfterTheCredit) {
  open();
  EXPECT_EQ(w.text(PackBuy(3)), "9,99 €");
  ASSERT_TRUE(w.press(PackBuy(3)));
  w.run(0.2);
  ASSERT_TRUE(w.active("StoreSheet"));
  EXPECT_EQ(w.text("StoreSheet/Panel/Title"), "75 000 coins");
  ASSERT_TRUE(w.press("StoreSheet/Panel/Buy"));
  w.run(1.0);
  EXPECT_FALSE(w.find("StoreSheet"));
  // Pack 3 adds 75 000 to the 5000 of the new account; the backend, the phone's record and the
  // counter in the window must all show 80 000.
  EXPECT_EQ(w.serverCoins(), 5000 + 75000);
  EXPECT_EQ(w.localCoins(), 80000);
  EXPECT_TRUE(w.purchasing->Pending().empty());
  EXPECT_EQ(w.text("Canvas/ShopWindow/Panel/Coins/Value"), "80 000");
}

TEST_F(IapTest, CancelledDeclinedAndUnavailablePurchasesCreditNothing) {
  open();
  ASSERT_TRUE(w.press(PackBuy(0)));
  w.run(0.2);
  ASSERT_TRUE(w.press("StoreSheet/Panel/Cancel"));
  w.run(1.0);
  buyThroughScript(1, StoreOutcome::Declined);
  buyThroughScript(2, StoreOutcome::Unavailable);
  EXPECT_EQ(w.serverCoins(), 5000);
  EXPECT_TRUE(w.purchasing->Pending().empty());
  EXPECT_EQ(failures, (std::vector<Failure>{Failure::UserCancelled, Failure::PaymentDeclined, Failure::ProductUnavailable}));
}

TEST_F(IapTest, AStoreThatDoesNotStartSellsNothing) {
  w.storeSettings.initError = "store unreachable";
  open();
  EXPECT_EQ(w.text(PackBuy(0)), "...");
  ASSERT_TRUE(w.press(PackBuy(0)));
  w.run(1.0);
  EXPECT_FALSE(w.find("StoreSheet"));
  EXPECT_EQ(w.serverCoins(), 5000);
  EXPECT_EQ(failures, std::vector<Failure>{Failure::PurchasingUnavailable});
}

TEST_F(IapTest, AFailedCreditStaysPendingAndIsCreditedOnceAfterARestart) {
  open();
  // Refused from here on, not earlier: open() needs a working write to create the new account's
  // record.
  w.flaky.failWrites = true;
  buyThroughScript(0, StoreOutcome::Completed);
  EXPECT_EQ(w.serverCoins(), 5000);
  EXPECT_EQ(w.localCoins(), 5000);
  // The store still holds the purchase because it was not confirmed; that is what lets the restart
  // below deliver it again.
  ASSERT_EQ(w.purchasing->Pending().size(), 1u);
  w.flaky.failWrites = false;
  open();  // the app starts again: the store delivers the pending purchase
  EXPECT_EQ(w.serverCoins(), 10000);
  EXPECT_TRUE(w.purchasing->Pending().empty());
  // Another restart finds nothing pending, so the purse stays at 5000 + 5000 instead of growing to
  // 15 000.
  open();
  EXPECT_EQ(w.serverCoins(), 10000);
}

TEST_F(IapTest, ARestartBetweenCreditAndConfirmationDoesNotCreditTwice) {
  open();
  // The store's receipt of a purchase the backend credited, as if the app had stopped before it
  // could confirm it: the store still holds the purchase.
  const std::string account = GameManager::Instance().local.accountId;
  auto bought = w.storeServer->handle("purchase", {{"productId", "iap.parvani.coin.pack.five"}, {"accountId", account}}, "");
  std::string receipt = bought.at("receipt"), tx = bought.at("transactionId");
  ASSERT_TRUE(svc::DeviceServices(*w.device).backend);
  bool credited = false;
  svc::DeviceServices(*w.device).backend->Economy({"creditPurchase", {{"receipt", receipt}}, {}, {}},
                                                  [&](const svc::EconomyResult&) { credited = true; }, [](auto&) {});
  w.run(0.2);
  ASSERT_TRUE(credited);
  ASSERT_EQ(w.serverCoins(), 205000);
  w.store->SetString(plat::SimulatedStore::kPendingKey,
                     json::array({{{"productId", "iap.parvani.coin.pack.five"}, {"transactionId", tx}, {"receipt", receipt}}}).dump());
  open();
  EXPECT_EQ(w.serverCoins(), 205000);
  EXPECT_TRUE(w.purchasing->Pending().empty());
}

TEST_F(IapTest, APendingPurchaseMadeUpOnTheDeviceIsNeverCredited) {
  open();
  // A device store edited by hand: a purchase without a receipt, and one with a forged receipt.
  w.store->SetString(plat::SimulatedStore::kPendingKey,
                     json::array({{{"productId", "iap.parvani.coin.pack.five"}, {"transactionId", "SIM.MADEUP1"}},
                                  {{"productId", "iap.parvani.coin.pack.four"}, {"transactionId", "SIM.MADEUP2"},
                                   {"receipt", "eyJ0eCI6IlNJTS5NQURFVVAyIn0.c2lnbmF0dXJl"}}})
                         .dump());
  open();
  open();  // and again: nothing is credited, however often the device asks
  EXPECT_EQ(w.serverCoins(), 5000);
  EXPECT_EQ(w.localCoins(), 5000);
  EXPECT_TRUE(w.purchasing->Pending().empty()) << "a receipt the backend will never take is dropped";
}

TEST_F(IapTest, ACompletionBeforeTheRecordIsReadIsCreditedAndReadWithIt) {
  open();
  w.flaky.failWrites = true;
  buyThroughScript(1, StoreOutcome::Completed);
  w.flaky.failWrites = false;
  open(5000, false);  // the store delivers before the login road has read the record
  EXPECT_EQ(w.serverCoins(), 15000);
  EXPECT_TRUE(w.purchasing->Pending().empty());
  w.readRecordNow();
  EXPECT_EQ(w.localCoins(), 15000);
}

TEST_F(IapTest, TwoListenersCreditAPurchaseOnce) {
  open();
  w.device->CreateObject("SecondIAPController")->AddComponent<IAPController>();
  w.run(0.1);
  buyThroughScript(2, StoreOutcome::Completed);
  // Pack 2 adds 25 000 once; if both controllers credited it, the purse would hold 55 000.
  EXPECT_EQ(w.serverCoins(), 30000);
  EXPECT_TRUE(w.purchasing->Pending().empty());
}

TEST_F(IapTest, APendingPurchaseBlocksASecondOfTheSameProduct) {
  open();
  w.flaky.failWrites = true;
  buyThroughScript(0, StoreOutcome::Completed);
  buyThroughScript(0, StoreOutcome::Completed);
  EXPECT_EQ(w.purchasing->Pending().size(), 1u);
  EXPECT_EQ(failures, std::vector<Failure>{Failure::ExistingPurchasePending});
}

}  // namespace
}  // namespace economy_test
