#include "match/StaticStrings.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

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
    if (auto it = j.find(key); it != j.end() && it->is_string()) field = it->get<std::string>();
  };
  take("AndroidPackageName", s.AndroidPackageName);
  take("PlayFabTitleID", s.PlayFabTitleID);
  take("PhotonAppID", s.PhotonAppID);
  take("PhotonChatID", s.PhotonChatID);
  take("PhotonAppVersion", s.PhotonAppVersion);
  take("StoreWebPage", s.StoreWebPage);
  take("StoreAppLink", s.StoreAppLink);
  if (ok) *ok = true;
  return s;
}

ServiceSettings ServiceSettings::Load() {
  const char* env = std::getenv("PARVANI_SETTINGS");
  return LoadFile(env && *env ? env : "parvani-settings.json");
}

const ServiceSettings& StaticStrings::Settings() {
  static const ServiceSettings settings = ServiceSettings::Load();
  return settings;
}
