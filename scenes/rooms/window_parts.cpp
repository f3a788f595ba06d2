/*
 * Builds the show/hide animation and the one-button dialog of the room windows. A dialog is a
 * full-screen veil with a panel on it; the animation sits on the veil but scales just the panel,
 * which it finds by name, so the dimming keeps its full size.
 */
#include "scenes/rooms/window_parts.h"

#include <algorithm>

#include "rooms/WindowTransitionController.h"
#include "scenes/game/ui.h"

namespace rooms_scene::parts {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void AddTransition(eng::GameObject* window, const std::string& bodyName) {
  auto* anim = window->AddComponent<eng::Animator>();
  auto scaleState = [bodyName](float from, float to) {
    eng::Animator::State st;
    st.length = 0.15f;
    // The name is captured by value because the sampler outlives this call. Halfway through
    // ShowScreen, at t = 0.075, the scale is 0.925.
    st.sample = [bodyName, from, to](eng::GameObject& host, float t) {
      if (auto* body = host.Find(bodyName)) {
        float s = from + (to - from) * std::clamp(t / 0.15f, 0.f, 1.f);
        body->transform().localScale = {s, s, 1};
      }
    };
    return st;
  };
  anim->states["ShowScreen"] = scaleState(0.85f, 1.f);
  anim->states["HideScreen"] = scaleState(1.f, 0.85f);
  window->AddComponent<WindowTransitionController>();
}

eng::GameObject* MessageDialog(eng::GameObject* parent, const std::string& name, const std::string& title,
                               const std::string& line, const std::string& button, std::function<void()> onPress) {
  auto* dialog = Dimmer(parent, name);
  auto* panel = Panel(dialog, "Panel", {0, 0}, {860, 560}, pal::kWindow, 44);
  Label(panel, "Title", {0, 170}, {780, 90}, title, 54, pal::kInk, true);
  Label(panel, "Text", {0, 30}, {780, 150}, line, 36, pal::kInk);
  auto* transition = (AddTransition(dialog, "Panel"), dialog->GetComponent<WindowTransitionController>());
  // The default needs the transition controller, so AddTransition has to come first. A caller's
  // own `onPress` replaces the hiding and must close the dialog itself.
  if (!onPress) onPress = [transition] { transition->HideScreen(); };
  TextButton(panel, "OK", {0, -170}, {320, 110}, button, pal::kGreen, std::move(onPress));
  dialog->SetActive(false);
  return dialog;
}

}  // namespace rooms_scene::parts
