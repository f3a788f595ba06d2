#include "economy/UpdateCoinsFrameValue.h"

#include "accounts/CoinsText.h"
#include "economy/PurseDisplay.h"
#include "match/GameManager.h"

void UpdateCoinsFrameValue::OnEnable() {
  if (!text) text = gameObject();
  // Shown at once, so a purse of 0 does not leave the layout's placeholder standing.
  currentValue = economy::ShownCoins(device());
  if (auto* t = text->GetComponentInChildren<eng::Text>()) t->text = accounts::CoinsText(currentValue);
  CancelInvoke("Refresh");
  Invoke("Refresh", 0.2f, [this] { Refresh(); }, 0.2f);
}

void UpdateCoinsFrameValue::Refresh() {
  int coins = economy::ShownCoins(device());
  if (coins == currentValue) return;
  currentValue = coins;
  if (auto* t = text->GetComponentInChildren<eng::Text>()) t->text = accounts::CoinsText(currentValue);
}
