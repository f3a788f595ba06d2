#include "apps/parvani/economy_wiring.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "economy/AdsManager.h"
#include "economy/IAPController.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "platform/client/service_wiring.h"
#include "platform/monetization/simulated_ad_network.h"
#include "platform/monetization/simulated_store.h"
#include "scenes/menu/economy_windows.h"
#include "services/services.h"

namespace app {

namespace {

// Parsing runs without exceptions: broken JSON gives a discarded value, which is no object, so it
// ends as an empty object just like a missing file.
nlohmann::json SettingsFile() {
  std::ifstream in(ServiceSettings::Path());
  if (!in) return nlohmann::json::object();
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

nlohmann::json Section(const nlohmann::json& j, const char* key) {
  return j.contains(key) && j.at(key).is_object() ? j.at(key) : nlohmann::json::object();
}

}  // namespace

void WireEconomy(eng::Device& device) {
  const auto settings = SettingsFile();
  auto& services = svc::DeviceServices(device);
  eng::Device* d = &device;

  auto store = std::make_shared<plat::SimulatedStore>(device, plat::SimulatedStoreSettings::FromJson(Section(settings, "SimulatedStore")));
  store->SetSheet([d](const svc::ProductInfo& p, std::function<void(bool)> answer) { menu_scene::ShowStoreSheet(*d, p, std::move(answer)); });
  auto& links = client::DeviceMonetizationLinks(device);
  if (links.make) store->SetServer(links.make("store"));
  services.purchasing = store;

  const auto ads = Section(settings, "SimulatedAds");
  const char* kinds[3] = {"classic", "video", "mediation"};
  for (size_t k = 0; k < 3; ++k) {
    auto network = std::make_shared<plat::SimulatedAdNetwork>(device, plat::SimulatedAdSettings::FromJson(kinds[k], Section(ads, kinds[k])));
    network->SetOverlay([d](svc::AdFormat f, const std::string& name, double seconds, std::function<void(bool)> closed) {
      menu_scene::ShowSimulatedAd(*d, f, name, seconds, std::move(closed));
    });
    if (links.make) network->SetServer(links.make("ads"));
    services.ads[k] = network;
  }

  // Both live for the run: the store link delivers purchases left pending by an earlier run.
  eng::BuildScope build(device);
  if (!GameManager::Instance().refs.IAPControl) device.CreateObject("IAPController")->AddComponent<IAPController>();
  AdsManager::Instance(device);
}

}  // namespace app
