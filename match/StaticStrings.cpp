#include "match/StaticStrings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/fields.h"

ServiceSettings ServiceSettings::LoadFile(const std::string& path, bool* ok) {
  ServiceSettings s;
  if (ok) *ok = false;
  std::ifstream in(path);
  if (!in) return s;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return s;
  auto take = [&](const char* key, std::string& field) {
    if (msg::HasText(j, key)) field = msg::TextField(j, key);
  };
  take("AndroidPackageName", s.AndroidPackageName);
  take("PlayFabTitleID", s.BackendTitleId);
  take("PhotonAppID", s.RealtimeAppId);
  take("PhotonChatID", s.ChatAppId);
  take("PhotonAppVersion", s.RealtimeAppVersion);
  take("StoreWebPage", s.StoreWebPage);
  take("StoreAppLink", s.StoreAppLink);
  take("AdmobAppID", s.AdmobAppID);
  take("AdmobInterstitialUnit", s.AdmobInterstitialUnit);
  take("AdmobRewardedUnit", s.AdmobRewardedUnit);
  take("VideoNetworkGameId", s.VideoNetworkGameId);
  take("ApplovinSdkKey", s.ApplovinSdkKey);
  take("ApplovinInterstitialUnit", s.ApplovinInterstitialUnit);
  take("ApplovinRewardedUnit", s.ApplovinRewardedUnit);
  take("ApplovinBannerUnit", s.ApplovinBannerUnit);
  if (j.contains("InterstitialMinSeconds") && j["InterstitialMinSeconds"].is_number())
    s.InterstitialMinSeconds = std::max(0.0, msg::RealField(j, "InterstitialMinSeconds", s.InterstitialMinSeconds));
  if (ok) *ok = true;
  return s;
}

std::string ServiceSettings::Path() {
  const char* env = std::getenv("PARVANI_SETTINGS");
  return env && *env ? env : "parvani-settings.json";
}

ServiceSettings ServiceSettings::Load() { return LoadFile(Path()); }

const ServiceSettings& StaticStrings::Settings() {
  static const ServiceSettings settings = ServiceSettings::Load();
  return settings;
}
