#include "match/MatchSetup.h"

#include "match/GameManager.h"

MatchSetup MatchSetup::Of(const GameManager& gm) {
  MatchSetup s;
  s.type = gm.choice.type;
  s.mode = gm.choice.mode;
  s.bid = gm.choice.payoutCoins;
  // A private room starts once two are ready: its host starts it with whoever came.
  s.requiredToStart = gm.choice.type == MyGameType::Private ? 2 : gm.choice.requiredPlayers;
  s.offline = gm.choice.offlineMode;
  const auto& r = gm.roster;
  for (size_t k = 0; k < r.opponentsIDs.size(); ++k)
    s.opponents.push_back({r.opponentsIDs[k], k < r.opponentsNames.size() ? r.opponentsNames[k] : std::string(),
                           k < r.opponentsAvatars.size() ? r.opponentsAvatars[k] : nullptr});
  s.firstSeat = r.firstPlayerInGame;
  s.botRolls = r.botDiceValues;
  s.botDelays = r.botDelays;
  return s;
}
