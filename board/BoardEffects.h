// Short effects on the board for what a move did: a pawn sent back to its base, a pawn reaching
// its home, a player's finish. Each is a few pictures that grow, fly apart and fade, then are
// gone; they only show, they take no press and decide nothing, and they draw no random numbers
// (every piece's way is fixed), so a match goes exactly as it would without them.
#pragma once

#include "services/engine.h"

class BoardEffect;

namespace board_fx {

enum class Kind {
  Capture,  // a ring of the sent pawn's colour bursts where it stood, pieces fly off
  Home,     // a gold ring and sparks rise from the home square
  Finish,   // the player's finish: rings, confetti and the place over the middle of the board
};

// How long each kind shows.
float Seconds(Kind kind);

// Plays `kind` at `position` of `layer` (a node in the pawns' frame, drawn over them) in
// `colour`; a finish shows the `place` taken (1 to 4). Nothing without a layer.
void Play(eng::GameObject* layer, Kind kind, eng::Vector2 position, eng::Color colour, int place = 0);

// The effects of `kind` showing under `layer` now (for tests).
int Showing(eng::GameObject* layer, Kind kind);

}  // namespace board_fx

// One effect under way: moves its pieces with the progress and removes its object at the end.
class BoardEffect : public eng::Component {
 public:
  board_fx::Kind kind = board_fx::Kind::Capture;
  void begin(float seconds);

 private:
  void pose(float t);
};
