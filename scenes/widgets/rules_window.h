// The rules window "RulesWindow": each variant ("Classic", "Quick", "Master") in a few sentences
// with a small board picture of what sets it apart, one page a variant. The menu's "How to play"
// and the configuration window's "?" open it.
#pragma once

#include "services/engine.h"

namespace widgets {

// Under `canvas`, hidden.
eng::GameObject* BuildRulesWindow(eng::GameObject* canvas);
// Shows the rules window under `canvas` (built when missing) on the page of `variant` (0
// Classic, 1 Quick, 2 Master).
void ShowRules(eng::GameObject* canvas, int variant = 0);

}  // namespace widgets
