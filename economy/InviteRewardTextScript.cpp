#include "economy/InviteRewardTextScript.h"

#include <string>

#include "accounts/CoinsText.h"
#include "match/StaticStrings.h"

void InviteRewardTextScript::OnEnable() {
  if (auto* t = gameObject()->GetComponentInChildren<eng::Text>())
    t->text = "Earn " + accounts::CoinsText(StaticStrings::rewardCoinsForFriendInvite) + " coins";
}
