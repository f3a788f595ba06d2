// The login scene "LoginSplash": the login screen (social and guest login with their starting
// coins, the ID login, register and forgotten-password dialogs), the splash with its progress
// ring, and the long-lived objects of the login road (hub, social manager with its sign-in
// sheet, connection-lost dialog, picture holder) when they do not exist yet.
#pragma once

#include "services/engine.h"

namespace login_scene {

inline constexpr const char* kSceneName = "LoginSplash";

void RegisterLoginScene(eng::Device& device);
void BuildLoginScene(eng::Device& device);

// The long-lived objects (kept across scenes); each is made only when missing.
void BuildLongLived(eng::Device& device);

}  // namespace login_scene
