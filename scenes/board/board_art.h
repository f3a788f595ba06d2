// Pictures of the board, drawn in code: the board itself, the pawn heads, the ring of a pawn
// that may be chosen, the home lock, and the dice faces.
//
// Pawn heads are drawn in white and greys so that an image colour tints them to any seat colour
// (the match screen recolours the pawns of each screen seat).
#pragma once

#include <array>

#include "services/engine.h"

namespace board_scene {

// Colours of the four colour slots as the board is laid out: bottom-left yellow, top-left
// green, top-right red, bottom-right blue.
std::array<eng::Color, 4> SlotColours();

// The board, `pixels` square, slot colours as above.
eng::PicturePtr BoardPicture(int pixels = 960);
// A single pawn (white, for tinting), 3 : 4.
eng::PicturePtr PawnSingleHead();
// Two pawns stacked, for a joint (white, for tinting), 3 : 4.
eng::PicturePtr PawnJointHead();
// The ring shown under a pawn that may be chosen.
eng::PicturePtr HighlightRing();
// A padlock over a locked home column.
eng::PicturePtr HomeLock();
// Dice face 1 to 6.
eng::PicturePtr DiceFace(int value);
// The dice while it rolls (a face with motion marks).
eng::PicturePtr DiceRolling();
// The arrow pointing at a dice that may be rolled.
eng::PicturePtr DiceArrow();

}  // namespace board_scene
