#include "social/EditProfileController.h"

#include <charconv>

#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "social/PlayerNameRule.h"

namespace {

void Tint(eng::GameObject* frame, eng::Color c) {
  if (frame)
    if (auto* img = frame->GetComponent<eng::Image>()) img->color = c;
}

}  // namespace

void EditProfileController::OnEnable() {
  auto& gm = GameManager::Instance();
  if (changeName) changeName->setText(gm.local.nameMy, false);
  if (errorText) errorText->SetActive(false);
  avatarIndex = gm.local.myPlayerData.GetAvatarIndex();
  if (!built_) build();
  // Frames follow the stored choice each time the window opens.
  for (auto* frame : buttons) {
    // The choice is matched through the name build() gives each button: index "3" lights the frame
    // whose parent is "Avatar_3", so both places must keep the same prefix.
    auto* owner = frame ? frame->parent() : nullptr;
    Tint(frame, owner && owner->name() == "Avatar_" + avatarIndex ? kChosen : kNotChosen);
  }
}

// Save replies still under way hold a weak reference to this flag and return before touching the
// destroyed controller.
void EditProfileController::OnDestroy() { *alive_ = false; }

void EditProfileController::build() {
  built_ = true;
  staticController = StaticGameVariablesController::Find();
  if (!gridView || !buttonTemplate) return;
  auto& gm = GameManager::Instance();
  std::vector<std::pair<std::string, eng::PicturePtr>> choices;
  if (gm.local.socialAvatar) choices.push_back({"fb", gm.local.socialAvatar});
  if (staticController)
    for (size_t i = 0; i < staticController->avatars.size(); ++i) choices.push_back({std::to_string(i), staticController->avatars[i]});
  int slot = 0;
  for (auto& [index, picture] : choices) {
    auto* button = buttonTemplate(gridView, slot++);
    if (!button) continue;
    button->gameObject()->setName("Avatar_" + index);
    if (auto* img = button->picture ? button->picture->GetComponent<eng::Image>() : nullptr) img->sprite = picture;
    auto* frame = button->frame;
    Tint(frame, index == avatarIndex ? kChosen : kNotChosen);
    if (auto* b = button->GetComponent<eng::Button>())
      b->onClick.AddListener([this, index = index, frame] { ClickButton(index, frame); });
    buttons.push_back(frame);
  }
}

void EditProfileController::ClickButton(const std::string& index, eng::GameObject* frame) {
  avatarIndex = index;
  for (auto* f : buttons) Tint(f, kNotChosen);
  Tint(frame, kChosen);
}

void EditProfileController::showError(const std::string& text) {
  if (!errorText) return;
  if (auto* t = errorText->GetComponent<eng::Text>()) t->text = text;
  errorText->SetActive(true);
}

void EditProfileController::Save() {
  std::string why;
  auto name = names::CheckPlayerName(changeName ? changeName->text() : std::string(), &why);
  if (!name) return showError(why);
  if (errorText) errorText->SetActive(false);
  auto& gm = GameManager::Instance();
  std::weak_ptr<bool> alive = alive_;
  std::string index = avatarIndex;
  gm.local.myPlayerData.UpdateUserData(
      {{"AvatarIndex", index}, {"PlayerName", *name}}, [this, alive, index, name = *name](bool ok) {
        auto a = alive.lock();
        if (!a || !*a) return;
        if (!ok) return showError("The profile was not saved. Try again.");
        auto& g = GameManager::Instance();
        g.local.nameMy = name;
        if (PlayerNameMain)
          if (auto* t = PlayerNameMain->GetComponent<eng::Text>()) t->text = name;
        eng::PicturePtr picture;
        if (index == "fb") {
          picture = g.local.socialAvatar;
        } else {
          int i = 0;
          std::from_chars(index.data(), index.data() + index.size(), i);
          picture = StaticGameVariablesController::AvatarPicture(i);
        }
        g.local.avatarMy = picture;
        if (PlayerAvatarMain && picture)
          if (auto* img = PlayerAvatarMain->GetComponent<eng::Image>()) img->sprite = picture;
        if (window) window->SetActive(false);
      });
}
