// Sets the text of a text object (nothing when the object is missing or shows no text), for the
// controllers of this folder, which fill the labels their layouts made.
#pragma once

#include <string>

#include "services/engine.h"

namespace history {

inline void ShowText(eng::GameObject* go, const std::string& text) {
  if (go)
    if (auto* t = go->GetComponent<eng::Text>()) t->text = text;
}

}  // namespace history
