// What kind of match and which rule variant.
#pragma once

#include <cstdint>
#include <string>

enum class MyGameType : int32_t { TwoPlayer = 0, FourPlayer = 1, Private = 2 };
enum class MyGameMode : int32_t { Classic = 0, Master = 1, Quick = 2 };

// The enumerator names as text ("TwoPlayer", "Classic"): the match key of a room is built from them.
std::string ToString(MyGameType type);
std::string ToString(MyGameMode mode);
