// Parts shared by the room windows: a dimmed full-screen layer, a dialog with a title, a line of
// text and one button, and the show/hide animation.
#pragma once

#include <functional>
#include <string>

#include "scenes/game/ui.h"
#include "services/engine.h"

namespace rooms_scene::parts {

using game_scene::ui::Dimmer;
// Pops in when shown, shrinks away on HideScreen.
void AddTransition(eng::GameObject* window, const std::string& bodyName);
// A hidden dimmed dialog: `title`, `line`, and one button that runs `onPress` (nothing: hides the
// dialog). Returns the dialog's root.
eng::GameObject* MessageDialog(eng::GameObject* parent, const std::string& name, const std::string& title,
                               const std::string& line, const std::string& button, std::function<void()> onPress = {});

}  // namespace rooms_scene::parts
