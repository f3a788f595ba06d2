// A short notice near the bottom of the screen, over everything and over scene changes, gone
// after a few seconds ("Copied", "Request sent", "Purchase complete: +10 000"): how an action
// that has nothing else to show tells the player it happened. One at a time: a new notice
// replaces the one showing. It never takes a press.
#pragma once

#include <string>

#include "services/engine.h"

namespace match {

inline constexpr float kToastSeconds = 2.5f;

void ShowToast(eng::Device& device, const std::string& text, float seconds = kToastSeconds);
// The notice showing now ("" when none): for tests and scripts.
std::string ToastText(eng::Device& device);

}  // namespace match
