// Holder of the built-in avatar pictures and the emoji sets, kept for the whole login
// (found by the object name "StaticGameVariablesContainer").
#pragma once

#include <vector>

#include "services/engine.h"

class StaticGameVariablesController : public eng::Component {
 public:
  static constexpr int emojiPerPack = 12;
  static constexpr int emojiPacks = 6;

  std::vector<eng::PicturePtr> avatars;
  std::vector<eng::PicturePtr> emoji;  // emojiPacks * emojiPerPack, set-major

  void Awake() override;

  // The avatar at `index` from the device's holder, or from the built-in set when no holder
  // exists (tests, tools); nothing for an index out of range.
  static eng::PicturePtr AvatarPicture(int index);
  static StaticGameVariablesController* Find();
  // The holder object of `device`, made to outlive scene loads; call it inside a build scope.
  static StaticGameVariablesController* Create(eng::Device& device);
};
