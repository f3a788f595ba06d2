// The label that tells what inviting a friend pays.
#pragma once

#include "services/engine.h"

class InviteRewardTextScript : public eng::Component {
 public:
  void OnEnable() override;
};
