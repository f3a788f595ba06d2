/*
 * Fills the label with the invitation reward on enable, and does nothing without a text element.
 */
#include "economy/InviteRewardTextScript.h"

#include <string>

#include "match/StaticStrings.h"

void InviteRewardTextScript::OnEnable() {
  if (auto* t = gameObject()->GetComponentInChildren<eng::Text>())
    t->text = "Earn " + std::to_string(StaticStrings::rewardCoinsForFriendInvite) + " coins";
}
