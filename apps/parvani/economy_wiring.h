// The desktop's store and ad networks: the simulated ones, with their settings from the
// settings file, their sheet and ad drawn by the menu's windows.
#pragma once

#include "services/engine.h"

namespace app {

// Puts the simulated store and the three ad networks on `device`, and makes the coin packs'
// store link and the ad manager, which live for the whole run.
void WireEconomy(eng::Device& device);

}  // namespace app
