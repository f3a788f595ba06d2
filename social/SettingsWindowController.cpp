#include "social/SettingsWindowController.h"

#include "match/StaticStrings.h"

void SettingsWindowController::OnEnable() {
  if (wired_) return;
  wired_ = true;
  auto& store = device().store();
  struct Switch {
    eng::Toggle* toggle;
    const std::string& key;
  };
  const Switch switches[] = {{Sounds, StaticStrings::SoundsKey},
                             {Notifications, StaticStrings::NotificationsKey},
                             {Vibrations, StaticStrings::VibrationsKey},
                             {FriendsRequests, StaticStrings::FriendsRequestesKey},
                             {PrivateRoomRequests, StaticStrings::PrivateRoomKey}};
  for (auto& s : switches)
    if (s.toggle) s.toggle->setIsOn(store.GetInt(s.key, 0) != 1, false);
  eng::Device* d = &device();
  for (auto& s : switches) {
    if (!s.toggle) continue;
    s.toggle->onValueChanged.RemoveAllListeners();
    const std::string key = s.key;
    s.toggle->onValueChanged.AddListener([d, key](bool on) {
      d->store().SetInt(key, on ? 0 : 1);
      d->store().Save();  // a file store keeps it only when saved
      if (key == StaticStrings::SoundsKey) d->masterVolume = on ? 1.f : 0.f;
    });
  }
}
