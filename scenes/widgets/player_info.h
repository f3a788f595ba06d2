// The player information window of the match screen and the menu: avatar, name, the record's
// statistics with the win rate, an add-friend and an edit button, and "Close".
#pragma once

#include <functional>

#include "services/engine.h"

class PlayerInfoController;

namespace widgets {

// Builds the window under `host` (which carries `info`), fills the controller's fields and
// returns the window's panel. The window starts hidden; the edit button starts hidden.
eng::GameObject* BuildPlayerInfo(eng::GameObject* host, PlayerInfoController* info, std::function<void()> onAddFriend,
                                 std::function<void()> onEdit);

}  // namespace widgets
