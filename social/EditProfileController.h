// The profile editor: the player's name and a grid of avatars (the social network picture
// first when there is one). Save stores both and closes only once the record took them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/engine.h"

class StaticGameVariablesController;

// One avatar button: its picture and its frame (green when chosen).
class ProfilePictureController : public eng::Component {
 public:
  eng::GameObject* picture = nullptr;  // image
  eng::GameObject* frame = nullptr;    // image
};

class EditProfileController : public eng::Component {
 public:
  eng::InputField* changeName = nullptr;
  eng::GameObject* gridView = nullptr;
  // Makes one avatar button under the grid (the layout's template).
  std::function<ProfilePictureController*(eng::GameObject* grid, int slot)> buttonTemplate;
  std::string avatarIndex;
  eng::GameObject* PlayerNameMain = nullptr;    // the menu's name text
  eng::GameObject* PlayerAvatarMain = nullptr;  // the menu's avatar image
  eng::GameObject* window = nullptr;            // what Save hides
  eng::GameObject* errorText = nullptr;         // why a save did not go through
  StaticGameVariablesController* staticController = nullptr;
  std::vector<eng::GameObject*> buttons;  // the frames

  void OnEnable() override;
  void OnDestroy() override;
  void ClickButton(const std::string& index, eng::GameObject* frame);
  void Save();

  static inline const eng::Color kChosen = eng::Color::RGB(0x2fae4e);
  static inline const eng::Color kNotChosen{1, 1, 1, 1};

 private:
  void build();
  void showError(const std::string& text);
  bool built_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
