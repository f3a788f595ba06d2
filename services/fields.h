// Reading fields of JSON that came from outside (a settings file, a social network's answer, a
// room's properties) without trusting their types, for game code: the same reader the service
// clients and cores use.
#pragma once

#include "common/core/fields.h"
