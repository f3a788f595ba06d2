// The match scene "GameScene": the board with its pawns, four screen seats around it (panel,
// avatar, clock, dice, chat bubble), the prize panels, the tip, chat, player information,
// friend-request, finish and leave windows, and the match screen's components wired together.
#pragma once

#include "services/engine.h"

namespace game_scene {

inline constexpr const char* kSceneName = "GameScene";

// Registers the builder under "GameScene".
void RegisterGameScene(eng::Device& device);
// Builds the scene into the device (the scene loader calls it).
void BuildGameScene(eng::Device& device);

}  // namespace game_scene
