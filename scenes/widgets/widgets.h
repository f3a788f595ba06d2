// Pieces of the menu and login screens, in the match screen's style: dimmed windows with a
// title, text fields, coin amounts and labelled toggles (canvas units, y up, positions from the
// parent's centre).
#pragma once

#include <functional>
#include <string>

#include "scenes/game/ui.h"
#include "services/engine.h"

namespace widgets {

struct Window {
  eng::GameObject* root = nullptr;   // the veil; SetActive shows and hides the window
  eng::GameObject* panel = nullptr;  // the window's body
  eng::GameObject* title = nullptr;  // text
};
// A window of `size` with its title along the top, inactive until shown.
Window MakeWindow(eng::GameObject* parent, const std::string& name, const std::string& title, eng::Vector2 size,
                  eng::Vector2 pos = {0, 0});

// A one-line text field: a white rounded box whose placeholder shows while it is empty. A
// password field shows stars.
eng::InputField* Field(eng::GameObject* parent, const std::string& name, const std::string& placeholder,
                       eng::Vector2 pos, eng::Vector2 size, bool password = false, int characterLimit = 0);

// A coin and an amount beside it; returns the amount's text object.
eng::GameObject* CoinAmount(eng::GameObject* parent, const std::string& name, eng::Vector2 pos, const std::string& amount,
                            int fontSize, eng::Color color = game_scene::ui::palette::kGold);

// A labelled switch: the label on the left, a round check on the right that shows while on.
eng::Toggle* ToggleRow(eng::GameObject* parent, const std::string& name, const std::string& label, eng::Vector2 pos,
                       float width);

// Text of a text object (empty when it has none), and setting it.
void SetText(eng::GameObject* go, const std::string& text);

}  // namespace widgets
