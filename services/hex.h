// The one hex encoder, for game code (the same one the server and the clients use).
#pragma once

#include "common/core/hex.h"
