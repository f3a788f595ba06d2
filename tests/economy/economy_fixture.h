// A phone of one player on a virtual clock, logged in to a backend core (in memory) whose clock
// runs with the phone's, with the simulated store and ad networks. The backend can be made to
// refuse writes, and the phone can be "restarted": a new device on the same device store and
// the same backend, as after the app was closed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "accounts/MyPlayerData.h"
#include "match/GameManager.h"
#include "platform/backend/backend_client.h"
#include "platform/engine/input.h"
#include "platform/engine/memory_store.h"
#include "platform/monetization/simulated_ad_network.h"
#include "platform/monetization/simulated_store.h"
#include "platform/transport/inprocess.h"
#include "server/backend/backend_core.h"
#include "server/monetization/ad_server.h"
#include "server/monetization/store_server.h"
#include "services/services.h"

namespace economy_test {

using net::json;

// Passes requests to the backend, refusing writes (of data and of coins) while `failWrites` is set.
struct FlakyBackend : srv::RequestCore {
  srv::RequestCore* target = nullptr;
  bool failWrites = false;
  int writes = 0;
  json handle(const std::string& op, const json& body, const std::string& session) override {
    static const std::set<std::string> kWrites = {"updateUserData", "buyItem",           "spinWheel",       "creditPurchase",
                                                  "claimLinkBonus", "claimInviteReward", "claimShareReward"};
    if (kWrites.count(op)) {
      ++writes;
      if (failWrites) return srv::errorBody("InternalError", "the backend could not complete the request");
    }
    return target->handle(op, body, session);
  }
};

struct World {
  static constexpr int64_t kStartSeconds = 1'767'182'400;  // 2025-12-31 12:00:00 UTC
  double elapsed = 0;         // virtual seconds since the world began
  int64_t serverSkew = 0;     // seconds added to the backend's clock
  srv::BackendConfig config;
  std::unique_ptr<srv::BackendCore> core;
  FlakyBackend flaky;
  // The store's and the ad networks' servers, which the backend trusts.
  std::unique_ptr<srv::StoreServer> storeServer;
  std::unique_ptr<srv::AdServer> adServer;
  bool accountMade = false;
  std::shared_ptr<eng::MemoryStore> store = std::make_shared<eng::MemoryStore>();
  std::unique_ptr<eng::Device> device;
  std::unique_ptr<eng::DeviceScope> scope;
  std::shared_ptr<plat::SimulatedStore> purchasing;
  std::array<std::shared_ptr<plat::SimulatedAdNetwork>, 3> ads;
  plat::SimulatedStoreSettings storeSettings = plat::SimulatedStoreSettings::FromJson(json::object());
  std::string customId = "phone-1";

  World() {
    config.now = [this] { return kStartSeconds + serverSkew + int64_t(elapsed); };
    config.adNoticeSecret = "ad-secret";
    srv::StoreServerConfig sc{"store-secret", {}, config.now};
    for (const auto& [product, coins] : config.economy.coinPacks) sc.products.push_back(product);
    storeServer = std::make_unique<srv::StoreServer>(sc);
    srv::AdServerConfig ac;
    ac.secret = "ad-secret";
    ac.now = config.now;
    ac.maxViews = 1000;
    ac.deliver = [this](const std::string& notice) { return core->adRewardNotice(notice); };
    adServer = std::make_unique<srv::AdServer>(ac);
    makeCore();
  }
  void makeCore() {
    core = std::make_unique<srv::BackendCore>(config, nullptr);
    core->setPurchaseVerifier(storeServer.get());
    flaky.target = core.get();
  }
  ~World() { shutdown(); }

  void shutdown() {
    if (!device) return;
    scope.reset();
    { eng::DeviceScope s(*device); device->LoadScene("Empty"); device->Frame(0.01f); }
    svc::DeviceServices(*device) = {};
    purchasing.reset();
    for (auto& a : ads) a.reset();
    device.reset();
  }

  // A new device on the same device store, logged in with the same custom ID, its record read.
  // The first boot makes the account, which the backend opens with `coins`.
  void boot(int coins = 5000, bool readRecord = true) {
    shutdown();
    if (!accountMade) {
      config.economy.guestStartCoins = coins;
      makeCore();
      accountMade = true;
    }
    eng::DeviceOptions o;
    o.name = "phone";
    o.seed = 11;
    o.store = store;
    device = std::make_unique<eng::Device>(o);
    scope = std::make_unique<eng::DeviceScope>(*device);
    device->RegisterScene("Empty", [](eng::Device&) {});
    auto& s = svc::DeviceServices(*device);
    s.backend = std::make_shared<plat::BackendClient>(*device, std::make_unique<net::InProcessRequestLink>(flaky));
    purchasing = std::make_shared<plat::SimulatedStore>(*device, storeSettings);
    purchasing->SetServer(std::make_unique<net::InProcessRequestLink>(*storeServer));
    s.purchasing = purchasing;
    const char* kinds[3] = {"classic", "video", "mediation"};
    for (size_t k = 0; k < 3; ++k) {
      auto settings = plat::SimulatedAdSettings::FromJson(kinds[k], json::object());
      settings.fillRate = 0;  // tests script their loads
      ads[k] = std::make_shared<plat::SimulatedAdNetwork>(*device, settings);
      ads[k]->SetServer(std::make_unique<net::InProcessRequestLink>(*adServer));
      s.ads[k] = ads[k];
    }
    bool loggedIn = false;
    s.backend->LoginWithCustomID({"", customId, true},
                                 [&](const svc::LoginResult& r) {
                                   loggedIn = true;
                                   GameManager::Instance().local.accountId = r.AccountId;
                                 },
                                 [](const svc::BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); });
    run(0.1);
    EXPECT_TRUE(loggedIn);
    if (readRecord) readRecordNow();
  }

  void readRecordNow() {
    auto map = serverRecord();
    GameManager::Instance().local.myPlayerData = MyPlayerData(map);
  }

  // The record as the backend has it.
  MyPlayerData::DataMap serverRecord() {
    MyPlayerData::DataMap out;
    bool done = false;
    svc::DeviceServices(*device).backend->GetUserData({}, [&](const svc::GetUserDataResult& r) {
      for (auto& [k, v] : r.Data) out[k] = v.Value;
      done = true;
    }, [&](const svc::BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    for (int i = 0; i < 10 && !done; ++i) frame(0.01);
    return out;
  }
  std::optional<std::string> record(const std::string& key) {
    auto r = serverRecord();
    auto it = r.find(key);
    return it == r.end() ? std::nullopt : std::optional(it->second);
  }
  int serverCoins() { return std::stoi(record("Coins").value_or("0")); }
  int localCoins() { return GameManager::Instance().local.myPlayerData.GetCoins(); }

  void frame(double dt) {
    elapsed += dt;
    device->Frame(float(dt));
  }
  void run(double seconds, double dt = 0.05) {
    for (double t = 0; t < seconds - 1e-9; t += dt) frame(dt);
  }
  bool runUntil(const std::function<bool()>& done, double limit = 30, double dt = 0.05) {
    for (double t = 0; t < limit; t += dt) {
      if (done()) return true;
      frame(dt);
    }
    return done();
  }

  eng::GameObject* find(const std::string& path) { return device->FindPath(path); }
  bool press(const std::string& path) { return eng::PressPath(*device, path); }
  std::string text(const std::string& path) {
    auto* go = find(path);
    auto* t = go ? go->GetComponentInChildren<eng::Text>() : nullptr;
    return t ? t->text : "<none>";
  }
  bool active(const std::string& path) {
    auto* go = find(path);
    return go && go->activeInHierarchy();
  }
  bool pressable(const std::string& path) {
    auto* go = find(path);
    auto* b = go ? go->GetComponent<eng::Button>() : nullptr;
    return go && go->activeInHierarchy() && b && b->interactable;
  }
};

}  // namespace economy_test
