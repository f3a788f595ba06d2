/*
 * Fills two picture lists from the art library and looks avatars up by index. The lists live on a
 * named object of the device, so Find works only with the name Create gives it.
 */
#include "accounts/StaticGameVariablesController.h"

#include "art/art.h"

// Lists that already hold pictures are left alone.
void StaticGameVariablesController::Awake() {
  if (avatars.empty())
    for (int i = 0; i < art::AvatarCount(); ++i) avatars.push_back(art::Avatar(i));
  // Picture i of set s lands at s * 12 + i, so set 2, picture 5 is at 29.
  if (emoji.empty())
    for (int s = 0; s < emojiPacks; ++s)
      for (int i = 0; i < emojiPerPack; ++i) emoji.push_back(art::Emoji(s, i));
}

StaticGameVariablesController* StaticGameVariablesController::Find() {
  auto* go = eng::Device::current().Find("StaticGameVariablesContainer");
  return go ? go->GetComponent<StaticGameVariablesController>() : nullptr;
}

StaticGameVariablesController* StaticGameVariablesController::Create(eng::Device& device) {
  auto* holder = device.CreateObject("StaticGameVariablesContainer");
  auto* variables = holder->AddComponent<StaticGameVariablesController>();
  holder->DontDestroyOnLoad();
  return variables;
}

eng::PicturePtr StaticGameVariablesController::AvatarPicture(int index) {
  // An existing holder decides alone: an index beyond its list gives null, without a try at the
  // built-in set.
  if (auto* holder = Find()) {
    if (index >= 0 && index < int(holder->avatars.size())) return holder->avatars[size_t(index)];
    return nullptr;
  }
  return index >= 0 && index < art::AvatarCount() ? art::Avatar(index) : nullptr;
}
