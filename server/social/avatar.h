// Profile pictures drawn in code: a mirrored 5 x 5 pattern in a colour, both taken from a hash
// of the account ID, so every account has its own recognisable picture.
#pragma once

#include <string>

#include "common/picture/picture.h"

namespace srv {

eng::Picture DrawAvatar(const std::string& id, int width, int height);

}  // namespace srv
