// Sounds of the board, synthesized: pawn steps, a pawn sent home, a pawn reaching home, and
// the rolling dice.
#pragma once

#include <vector>

#include "services/engine.h"

namespace board_scene {

// A few short step clicks of slightly different pitch, played in turn.
std::vector<eng::SoundPtr> StepSounds();
eng::SoundPtr KilledPawnSound();
eng::SoundPtr InHomeSound();
eng::SoundPtr DiceRollSound();

}  // namespace board_scene
